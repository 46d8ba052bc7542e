// Encode throughput per level and decode throughput, per corpus file and for
// the whole corpus, in bytes of uncompressed data per second. Decoding runs
// the installer's own path: DecodeEntryStream over stdio streams, here on
// memory (fmemopen) so that no disk time is counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "decoder/decoder.h"
#include "encoder/encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One corpus file with the stream it packs to. Main makes the stream once, before any benchmark
// runs, so decoding is timed without any compression.
struct Sample {
    std::string name;
    Bytes data;
    Bytes stream;  // at the best level, as packages are made
};

// Filled by main and then left alone: the registered benchmarks hold pointers into this vector
// until they have run.
std::vector<Sample>& Samples() {
    static std::vector<Sample> samples;
    return samples;
}

// Each iteration compresses the whole set once. Input bytes are counted, not output, so the levels
// compare on equal terms however small their streams are.
void Encode(benchmark::State& state, const std::vector<const Sample*>& set, encoder::Level level) {
    size_t bytes = 0;
    for (auto _ : state) {
        for (const Sample* s : set) {
            Bytes out = encoder::Compress(s->data.data(), s->data.size(), level);
            // Without this the compiler could drop work whose result nobody reads.
            benchmark::DoNotOptimize(out.data());
            bytes += s->data.size();
        }
    }
    // kIsRate divides the value by the measured time, so 50,000,000 bytes in 2 seconds show as 25.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, const std::vector<const Sample*>& set) {
    // One buffer, sized for the largest sample, serves the whole set, so its allocation stays out
    // of the timed loop.
    size_t largest = 0;
    for (const Sample* s : set) largest = s->data.size() > largest ? s->data.size() : largest;
    Bytes sink(largest + 1);  // a memory stream keeps a byte for its closing zero
    size_t bytes = 0;
    for (auto _ : state) {
        for (const Sample* s : set) {
            std::FILE* in = fmemopen(const_cast<uint8_t*>(s->stream.data()), s->stream.size(), "rb");
            std::FILE* out = fmemopen(sink.data(), sink.size(), "wb");
            if (!in || !out) {
                state.SkipWithError("fmemopen failed");
                return;
            }
            ResetEntryStreams();
            int32_t n = DecodeEntryStream(in, out, static_cast<int32_t>(s->data.size()),
                                          static_cast<uint32_t>(s->stream.size()))
                            .produced;
            std::fclose(in);
            std::fclose(out);
            // A decode that stops short ends the benchmark with an error, so no rate is shown for
            // work that was not done.
            if (n != static_cast<int32_t>(s->data.size())) {
                state.SkipWithError("decoded size differs");
                return;
            }
            bytes += s->data.size();
        }
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                benchmark::Counter::kIsRate);
}

// Adds four benchmarks for one set: a decode and an encode at each level, with names such as
// "EncodeBest/zlib1.dll".
void Register(const std::string& name, const std::vector<const Sample*>& set) {
    benchmark::RegisterBenchmark(("Decode/" + name).c_str(), Decode, set)->Unit(benchmark::kMillisecond);
    static const struct { encoder::Level level; const char* name; } kLevels[] = {
        {encoder::Level::Fast, "EncodeFast/"},
        {encoder::Level::Default, "EncodeDefault/"},
        {encoder::Level::Best, "EncodeBest/"},
    };
    for (const auto& l : kLevels) {
        benchmark::RegisterBenchmark((l.name + name).c_str(), Encode, set, l.level)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = bench::CorpusDir();
    for (const char* file : bench::kCorpusFiles) {
        Sample s;
        s.name = file;
        if (!bench::ReadWholeFile(dir + "/" + file, &s.data)) {
            std::fprintf(stderr, "codec_bench: cannot read %s/%s (run bench/fetch-corpus)\n",
                         dir.c_str(), file);
            return 1;
        }
        s.stream = encoder::Compress(s.data.data(), s.data.size(), encoder::Level::Best);
        Samples().push_back(std::move(s));
    }
    // Pointers are taken in a second loop because push_back may move the samples: one taken in the
    // loop above could dangle after the next file.
    std::vector<const Sample*> all;
    for (const Sample& s : Samples()) {
        Register(s.name, {&s});
        all.push_back(&s);
    }
    Register("corpus", all);
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv; anything left over is reported here and
    // ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
