// The fresh names files are written under, with the system's random source
// replaced by one the test scripts: each name a run draws is known, so a
// file, a link or a FIFO can be put there first. None of them may be
// opened, truncated or followed; the next name is drawn instead.
#include "system/writing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {
// Draw n gives bytes of value n: the names .voreltaaaaaaa, .voreltabbbbbb...
unsigned draws = 0;
}  // namespace

// This program's getentropy, which the tool's RandomBytes calls.
extern "C" int getentropy(void* buffer, size_t size) {
    std::memset(buffer, int(draws++), size);
    return 0;
}

namespace {

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FreshNameTest, WhatIsPlantedAtADrawnNameIsLeftAlone) {
    char pattern[] = "/tmp/vorelta-fresh-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    ASSERT_EQ(sys::FreshName(), ".voreltaaaaaaa") << "the script is the random source";
    draws = 0;
    std::ofstream(dir / ".voreltaaaaaaa") << "planted";
    fs::create_symlink(dir / "elsewhere", dir / ".voreltabbbbbb");
    // Opened for writing, a FIFO would keep the run waiting for a reader.
    ASSERT_EQ(mkfifo((dir / ".voreltacccccc").c_str(), 0600), 0);

    sys::Directory handle;
    std::string error;
    ASSERT_TRUE(handle.Open(dir.string(), &error)) << error;
    sys::NewFile file;
    ASSERT_TRUE(file.Create(handle, &error)) << error;
    std::fputs("written", file.stream());
    bool taken = false;
    ASSERT_TRUE(file.Commit("out.bin", false, &taken, &error)) << error;

    EXPECT_EQ(draws, 4u) << "three names passed over, the fourth taken";
    EXPECT_EQ(Contents(dir / ".voreltaaaaaaa"), "planted");
    EXPECT_TRUE(fs::is_symlink(dir / ".voreltabbbbbb"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "nothing made through the link";
    EXPECT_TRUE(fs::is_fifo(dir / ".voreltacccccc"));
    EXPECT_FALSE(fs::exists(dir / ".voreltadddddd")) << "renamed into place";
    EXPECT_EQ(Contents(dir / "out.bin"), "written");
    fs::remove_all(dir);
}

}  // namespace
