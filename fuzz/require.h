// The targets' own checks: a broken promise is reported like a sanitizer
// finding, by aborting, so libFuzzer keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}
