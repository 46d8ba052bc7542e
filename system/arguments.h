// The command line in UTF-8, for a program's main. The build picks
// arguments_posix.cpp or arguments_win32.cpp.
#pragma once

#include <string>
#include <vector>

namespace sys {

// The command line's arguments in UTF-8, the program first, as `main` got
// them: on POSIX systems argv as it stands (taken for UTF-8; a name that
// is not stays its bytes); on Windows the wide command line the system
// keeps, split by the system's rules, each argument converted (an unpaired
// surrogate, which no UTF-8 can hold, becomes U+FFFD).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace sys
