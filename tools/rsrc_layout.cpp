// rsrc_layout: lays out the resource section of the linked installer so that a
// package appended to the file starts at the data of its "LASTRES" resource.
//
//   rsrc_layout <installer.exe>
//
// The installer finds its package by walking the resource directory on disk,
// taking the first entry at each of the three levels, and reads on from that
// data to the end of the file. windres keeps the string-named type "LASTRES"
// first in the root directory but writes its data first as well, so the data
// of the icon and the dialogs would follow it. This tool rebuilds the section
// with the same resources, every other resource's data first and the
// "LASTRES" data last, the way vorelta's pack rebuilds it for an author's
// icon (cli/resources.h), then cuts the file at the end of the section's raw
// data and checks the result as pack checks a stub. It refuses, and leaves
// the file alone, when the image is not a 32-bit PE, the resource section is
// not the last one, or the result is no usable stub. Running it again on its
// own output changes nothing.
#include "authoring/resource_writer.h"
#include "reading/resources.h"
#include "authoring/stub_layout.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* image_path = "";

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "rsrc_layout: %s: %s\n", image_path, what.c_str());
    std::exit(1);
}

std::vector<uint8_t> ReadFile(const char* path) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) Fail("cannot open");
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    bool failed = std::ferror(in);
    std::fclose(in);
    if (failed) Fail("cannot read");
    return bytes;
}

// Writes beside the image and renames, so a failure never leaves half a file.
void WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::string temporary = std::string(path) + ".layout";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) Fail("cannot create " + temporary);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        Fail("cannot write");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rsrc_layout <installer.exe>\n");
        return 2;
    }
    image_path = argv[1];
    std::vector<uint8_t> image = ReadFile(argv[1]);
    std::vector<reading::Resource> resources;
    std::string error;
    if (!reading::ReadResources(image, &resources, &error) ||
        !authoring::LayOutResources(&image, resources, &error))
        Fail(error);
    uint32_t start = 0;
    if (!authoring::CheckStubLayout(image, &start, &error)) Fail(error);
    WriteFile(argv[1], image);
    return 0;
}
