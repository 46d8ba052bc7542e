// The corpus driver for bench/run:
//   decode_corpus sizes [--classic DIR] [FILE...]
//                                       stored size per file and level, each
//                                       stream checked through the decoder;
//                                       with --classic also the size of
//                                       DIR/<file>.lzh, the classic encoder's
//                                       stream of the file, checked the same
//                                       way. Without FILEs, the corpus
//   decode_corpus time LEVEL RUNS FILE  the nanoseconds of the fastest of RUNS
//                                       encodings of FILE at LEVEL, in memory
//   decode_corpus pack LEVEL OUTDIR     writes OUTDIR/<file>.vlz: the unpacked
//                                       size (4 bytes, little-endian) and the
//                                       stream, LEVEL fast, default or best
//   decode_corpus decode [--setup-only] FILE.vlz...
//                                       decodes the files from memory; with
//                                       --setup-only does all but the decoding,
//                                       so that a run under callgrind minus a
//                                       setup-only run counts the decoder alone
// The corpus is read from $VORELTA_CORPUS_DIR (default build/corpus).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "decoder/decoder.h"
#include "encoder/encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct LevelName {
    encoder::Level level;
    const char* name;
};
const LevelName kLevels[] = {
    {encoder::Level::Fast, "fast"},
    {encoder::Level::Default, "default"},
    {encoder::Level::Best, "best"},
};

// Decodes `stream` into `out`, whose size is the unpacked size; returns the
// decoder's count, or -1 when the memory streams cannot be opened.
int32_t DecodeInMemory(const Bytes& stream, Bytes* out, bool setup_only) {
    // A memory stream open for writing keeps its last byte for a closing
    // zero, hence the one to spare.
    size_t size = out->size();
    out->resize(size + 1);
    std::FILE* in = fmemopen(const_cast<uint8_t*>(stream.data()), stream.size() ? stream.size() : 1, "rb");
    std::FILE* sink = fmemopen(out->data(), out->size(), "wb");
    if (!in || !sink) {
        if (in) std::fclose(in);
        if (sink) std::fclose(sink);
        return -1;
    }
    std::setvbuf(sink, nullptr, _IONBF, 0);
    ResetEntryStreams();
    int32_t n = 0;
    if (!setup_only) {
        n = DecodeEntryStream(in, sink, static_cast<int32_t>(size),
                              static_cast<uint32_t>(stream.size()))
                .produced;
    }
    std::fclose(in);
    std::fclose(sink);
    out->resize(size);
    return n;
}

bool WriteWholeFile(const std::string& path, const Bytes& head, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "decode_corpus: cannot write %s\n", path.c_str());
    return ok;
}

const LevelName* FindLevel(const char* name) {
    for (const auto& l : kLevels) {
        if (std::strcmp(l.name, name) == 0) return &l;
    }
    std::fprintf(stderr, "decode_corpus: level %s is not fast, default or best\n", name);
    return nullptr;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool DecodesTo(const Bytes& stream, const Bytes& data) {
    Bytes back(data.size());
    return DecodeInMemory(stream, &back, false) == static_cast<int32_t>(data.size()) && back == data;
}

int Sizes(int argc, char** argv) {
    const char* classic_dir = nullptr;
    if (argc >= 2 && std::strcmp(argv[0], "--classic") == 0) {
        classic_dir = argv[1];
        argc -= 2;
        argv += 2;
    }
    std::vector<std::string> paths(argv, argv + argc);
    if (paths.empty()) {
        for (const char* file : bench::kCorpusFiles) paths.push_back(bench::CorpusDir() + "/" + file);
    }
    size_t totals[4] = {0, 0, 0, 0};
    size_t total_in = 0;
    std::printf("%-24s %10s %10s %10s %10s", "file", "store", "fast", "default", "best");
    if (classic_dir) std::printf(" %10s %8s", "classic", "fast/cl.");
    std::printf("\n");
    for (const std::string& path : paths) {
        std::string name = BaseName(path);
        Bytes data;
        if (!bench::ReadWholeFile(path, &data)) {
            std::fprintf(stderr, "decode_corpus: cannot read %s\n", path.c_str());
            return 1;
        }
        std::printf("%-24s %10zu", name.c_str(), data.size());
        total_in += data.size();
        size_t fast = 0;
        for (int l = 0; l < 3; ++l) {
            Bytes stream = encoder::Compress(data.data(), data.size(), kLevels[l].level);
            if (!DecodesTo(stream, data)) {
                std::fprintf(stderr, "\ndecode_corpus: %s at level %s does not decode to itself\n",
                             name.c_str(), kLevels[l].name);
                return 1;
            }
            std::printf(" %10zu", stream.size());
            totals[l] += stream.size();
            if (l == 0) fast = stream.size();
        }
        if (classic_dir) {
            // The classic encoder writes the same stream format: our decoder
            // must turn its output back into the file.
            Bytes stream;
            std::string classic = std::string(classic_dir) + "/" + name + ".lzh";
            if (!bench::ReadWholeFile(classic, &stream) || !DecodesTo(stream, data)) {
                std::fprintf(stderr, "\ndecode_corpus: %s does not decode to %s\n", classic.c_str(),
                             name.c_str());
                return 1;
            }
            std::printf(" %10zu %8.4f", stream.size(), static_cast<double>(fast) / stream.size());
            totals[3] += stream.size();
        }
        std::printf("\n");
    }
    std::printf("%-24s %10zu %10zu %10zu %10zu", "total", total_in, totals[0], totals[1], totals[2]);
    if (classic_dir) {
        std::printf(" %10zu %8.4f", totals[3], static_cast<double>(totals[0]) / totals[3]);
    }
    std::printf("\n");
    return 0;
}

int Time(const char* level_name, const char* runs, const char* in) {
    const LevelName* level = FindLevel(level_name);
    if (!level) return 2;
    Bytes data;
    if (!bench::ReadWholeFile(in, &data)) {
        std::fprintf(stderr, "decode_corpus: cannot read %s\n", in);
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    long long fastest = -1;
    for (int run = std::atoi(runs); run > 0; --run) {
        Clock::time_point begun = Clock::now();
        Bytes stream = encoder::Compress(data.data(), data.size(), level->level);
        long long took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begun).count();
        if (fastest < 0 || took < fastest) fastest = took;
    }
    std::printf("%lld\n", fastest);
    return 0;
}

int Pack(const char* level_name, const char* out_dir) {
    const LevelName* level = FindLevel(level_name);
    if (!level) return 2;
    std::string dir = bench::CorpusDir();
    for (const char* file : bench::kCorpusFiles) {
        Bytes data;
        if (!bench::ReadWholeFile(dir + "/" + file, &data)) {
            std::fprintf(stderr, "decode_corpus: cannot read %s/%s\n", dir.c_str(), file);
            return 1;
        }
        Bytes size(4);
        for (int i = 0; i < 4; ++i) size[i] = static_cast<uint8_t>(data.size() >> (8 * i));
        Bytes stream = encoder::Compress(data.data(), data.size(), level->level);
        if (!WriteWholeFile(std::string(out_dir) + "/" + file + ".vlz", size, stream)) return 1;
    }
    return 0;
}

int Decode(int count, char** paths, bool setup_only) {
    struct Packed {
        Bytes stream;
        Bytes out;
    };
    std::vector<Packed> packed(count);
    for (int i = 0; i < count; ++i) {
        Bytes file;
        if (!bench::ReadWholeFile(paths[i], &file) || file.size() < 4) {
            std::fprintf(stderr, "decode_corpus: cannot read %s\n", paths[i]);
            return 1;
        }
        uint32_t size = file[0] | file[1] << 8 | file[2] << 16 | static_cast<uint32_t>(file[3]) << 24;
        packed[i].stream.assign(file.begin() + 4, file.end());
        packed[i].out.resize(size);
    }
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        int32_t n = DecodeInMemory(packed[i].stream, &packed[i].out, setup_only);
        if (!setup_only && n != static_cast<int32_t>(packed[i].out.size())) {
            std::fprintf(stderr, "decode_corpus: %s decodes to %d bytes, not %zu\n", paths[i],
                         static_cast<int>(n), packed[i].out.size());
            return 1;
        }
        total += packed[i].out.size();
    }
    std::printf("%zu bytes %s\n", total, setup_only ? "set up" : "decoded");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "sizes") == 0) return Sizes(argc - 2, argv + 2);
    if (argc == 5 && std::strcmp(argv[1], "time") == 0) return Time(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "pack") == 0) return Pack(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "decode") == 0) {
        bool setup_only = std::strcmp(argv[2], "--setup-only") == 0;
        int first = setup_only ? 3 : 2;
        return Decode(argc - first, argv + first, setup_only);
    }
    std::fprintf(stderr,
                 "usage: decode_corpus sizes [--classic DIR] [FILE...] | time LEVEL RUNS FILE |\n"
                 "       pack LEVEL OUTDIR | decode [--setup-only] FILE.vlz...\n");
    return 2;
}
