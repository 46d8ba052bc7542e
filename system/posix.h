// What the POSIX sources of system/ share; nothing else includes it.
#pragma once

#include "system/files.h"

#include <sys/stat.h>

namespace sys {

inline FileId IdOfStat(const struct stat& st) {
    return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

}  // namespace sys
