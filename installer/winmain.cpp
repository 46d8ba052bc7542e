#include "installer/installer.h"

// The start-up code ends the process with what this returns.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
    return InstallerMain(instance, previous, command_line, show);
}
