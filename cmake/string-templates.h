// Read first by every C++ source of the Win32 build (-include, see the
// top CMakeLists.txt). libstdc++ declares its strings' members as
// instantiated in the library, whose objects then come whole, every member
// of std::string and std::wstring with its unwind table: on this target
// --gc-sections keeps every function an unwind table describes, so none of
// the unused ones go (60 KB). -1, what libstdc++ sets itself when its
// assertions are on, instantiates basic_string in each source instead, as
// any other template: only what is called, one copy of each kept.
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1
