#include "installer/installer.h"

#include "installer/shell.h"

INT_PTR CALLBACK OrderDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CenterDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        // OK, Enter, Esc and the close box all end it; nothing else does.
        if (wparam != IDOK && wparam != IDCANCEL) return FALSE;
        EndDialog(dialog, INT_PTR(wparam));
        return TRUE;
    }
    return FALSE;
}
