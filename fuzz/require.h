// The targets' own checks: a broken promise is reported like a sanitizer
// finding, by aborting, so libFuzzer keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sanitizer/common_interface_defs.h>

inline void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        // Also through the sanitizers' report channel, which stays open
        // when libFuzzer closes standard error (-close_fd_mask=2).
        __sanitizer_report_error_summary(what);
        std::abort();
    }
}
