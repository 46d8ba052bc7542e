// The locator walk on arbitrary files: the input is the whole executable.
// The walk may land anywhere, but it must not crash, and it must leave
// nothing open behind it.
#include "package/package.h"
#include "platform/sim.h"
#include "fuzz/require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string file_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vorelta-locator-XXXXXX";
    Require(mkdtemp(dir) != nullptr, "mkdtemp");
    file_path = std::string(dir) + "/installer.exe";
    sim::Reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(file_path.c_str(), "wb");
    Require(f != nullptr, "temp file");
    Require(std::fwrite(data, 1, size, f) == size, "temp file write");
    std::fclose(f);

    HFILE file = _lopen(file_path.c_str(), OF_READ | OF_SHARE_DENY_NONE);
    Require(file != HFILE_ERROR, "_lopen");
    if (SeekPackageStart(file)) {
        // Whatever position the walk reached, reading on from it is defined.
        unsigned char title[package::TITLE_SIZE];
        _lread(file, title, sizeof title);
    }
    _lclose(file);
    Require(sim::open_file_handles() == 0, "a handle left open");
    return 0;
}
