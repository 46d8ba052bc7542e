// POSIX side of arguments.h: argv is taken as it stands.
#include "system/arguments.h"

namespace sys {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
}

}  // namespace sys
