#include "authoring/music.h"

#include "system/files.h"
#include "authoring/pack.h"

#include <cstring>

using namespace sys;

namespace authoring {
namespace {

bool StartsWith(const std::vector<uint8_t>& bytes, size_t at, const char* text) {
    size_t length = std::strlen(text);
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

// An MPEG audio frame header: eleven bits of sync, then a version, layer,
// bit rate and sample rate that are not the reserved or invalid ones. A
// file without an ID3 tag starts with its first frame.
bool IsMpegAudioFrame(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return false;
    int version = (bytes[1] >> 3) & 3, layer = (bytes[1] >> 1) & 3;
    int bit_rate = bytes[2] >> 4, sample_rate = (bytes[2] >> 2) & 3;
    return version != 1 && layer != 0 && bit_rate != 15 && sample_rate != 3;
}

}  // namespace

const char* MusicExtension(const std::vector<uint8_t>& bytes, std::string* why) {
    if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WAVE")) return ".WAV";
    static const uint8_t MIDI_HEADER[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    if (bytes.size() >= 14 && std::memcmp(bytes.data(), MIDI_HEADER, sizeof MIDI_HEADER) == 0)
        return ".MID";
    if (StartsWith(bytes, 0, "ID3") || IsMpegAudioFrame(bytes)) return ".MP3";
    // The sounds an author is likely to have otherwise, named so that the
    // message says what to do.
    const char* convert = ", which Windows 98 cannot play: convert it to MP3 or WAV";
    if (bytes.empty())
        *why = "is empty, no music";
    else if (StartsWith(bytes, 0, "OggS"))
        *why = std::string("is Ogg audio") + convert;
    else if (StartsWith(bytes, 0, "fLaC"))
        *why = std::string("is FLAC audio") + convert;
    else if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "RMID"))
        *why = "is a RIFF MIDI file: save it as a standard MIDI file";
    else
        *why = "is no WAV, MIDI or MP3 file (told by its content)";
    return nullptr;
}

Status ReadMusicFile(const std::string& path, std::vector<uint8_t>* bytes, const char** extension) {
    if (IsDirectory(path)) return Fail(path, "is a folder, not a music file");
    std::string error;
    if (!ReadInput(path, PipeRule::Unnamed, MUSIC_FILE_LIMIT, bytes, &error))
        return Fail(path, error);
    *extension = MusicExtension(*bytes, &error);
    return *extension ? OK : Fail(path, error);
}

}  // namespace authoring
