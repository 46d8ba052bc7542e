/*
 * Names the corpus files, finds their folder and reads a file whole into a byte vector.
 */
#include "bench/corpus.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

const char* const kCorpusFiles[7] = {
    "notepad.exe", "winmm.dll", "zlib1.dll", "testyuv.bmp",
    "controllermap.bmp", "Front_Right.wav", "GPL-3",
};

std::string CorpusDir() {
    const char* dir = std::getenv("VORELTA_CORPUS_DIR");
    return dir && *dir ? dir : "build/corpus";
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
    // fread returns 0 both at the end and on an error; ferror tells them apart, so a partial read
    // gives false.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace bench
