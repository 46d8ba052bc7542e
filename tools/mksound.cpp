// mksound: writes a small test sound, the same bytes on every machine, so
// that the test scripts need no sound editor.
//
//   mksound wav|mid MILLISECONDS OUT
//
//   wav   RIFF WAVE, PCM, 8000 samples a second of 8 bits, mono: a 440 Hz
//         tone for that long
//   mid   a standard MIDI file of format 0, one track: middle C and the
//         notes above it, each a quarter of a second, for about that long
// Exits 2 on a usage error, 1 when OUT cannot be written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int SAMPLE_RATE = 8000;
constexpr int NOTE_MS = 250;

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "mksound: %s\nusage: mksound wav|mid MILLISECONDS OUT\n", why);
    std::exit(2);
}

void Put(Bytes* out, const char* text) { out->insert(out->end(), text, text + std::strlen(text)); }

void PutLittle(Bytes* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

void PutBig(Bytes* out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out->push_back(uint8_t(value >> (8 * i)));
}

Bytes Wave(int milliseconds) {
    uint32_t samples = uint32_t(int64_t(milliseconds) * SAMPLE_RATE / 1000);
    Bytes out;
    Put(&out, "RIFF");
    PutLittle(&out, 36 + samples + (samples & 1), 4);
    Put(&out, "WAVEfmt ");
    PutLittle(&out, 16, 4);
    PutLittle(&out, 1, 2);            // PCM
    PutLittle(&out, 1, 2);            // mono
    PutLittle(&out, SAMPLE_RATE, 4);
    PutLittle(&out, SAMPLE_RATE, 4);  // bytes a second
    PutLittle(&out, 1, 2);            // bytes a sample
    PutLittle(&out, 8, 2);            // bits a sample
    Put(&out, "data");
    PutLittle(&out, samples, 4);
    // Rounded to whole steps, so no machine's sine differs in a byte.
    for (uint32_t i = 0; i < samples; ++i)
        out.push_back(uint8_t(128 + std::lround(60 * std::sin(2 * M_PI * 440 * i / SAMPLE_RATE))));
    if (samples & 1) out.push_back(0);
    return out;
}

// A delta time as MIDI writes it: seven bits a byte, the high bit on all
// but the last.
void PutDelta(Bytes* out, uint32_t ticks) {
    uint8_t bytes[5];
    int count = 0;
    do bytes[count++] = uint8_t(ticks & 0x7F);
    while ((ticks >>= 7) != 0);
    while (count-- > 0) out->push_back(uint8_t(bytes[count] | (count > 0 ? 0x80 : 0)));
}

Bytes Midi(int milliseconds) {
    const uint32_t ticks_per_quarter = 96;  // a quarter is NOTE_MS at 240 per minute
    Bytes track;
    PutDelta(&track, 0);
    Put(&track, "\xFF\x51\x03");             // tempo: microseconds a quarter
    PutBig(&track, NOTE_MS * 1000, 3);
    int notes = milliseconds / NOTE_MS > 0 ? milliseconds / NOTE_MS : 1;
    for (int i = 0; i < notes; ++i) {
        uint8_t key = uint8_t(60 + (i * 2) % 12);
        PutDelta(&track, 0);
        track.insert(track.end(), {0x90, key, 100});
        PutDelta(&track, ticks_per_quarter);
        track.insert(track.end(), {0x80, key, 0});
    }
    PutDelta(&track, 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});  // end of track

    Bytes out;
    Put(&out, "MThd");
    PutBig(&out, 6, 4);
    PutBig(&out, 0, 2);  // format 0
    PutBig(&out, 1, 2);  // one track
    PutBig(&out, ticks_per_quarter, 2);
    Put(&out, "MTrk");
    PutBig(&out, uint32_t(track.size()), 4);
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) Usage("three arguments wanted");
    std::string kind = argv[1];
    char* end = nullptr;
    long milliseconds = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || milliseconds < 1 || milliseconds > 600000)
        Usage("MILLISECONDS takes 1 to 600000");
    Bytes sound;
    if (kind == "wav") sound = Wave(int(milliseconds));
    else if (kind == "mid") sound = Midi(int(milliseconds));
    else Usage("the kind is wav or mid");
    std::FILE* file = std::fopen(argv[3], "wb");
    bool ok = file && std::fwrite(sound.data(), 1, sound.size(), file) == sound.size();
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) {
        std::perror(argv[3]);
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}
