// The music a slideshow plays: a WAV, MIDI or MP3 file, told by its content
// (the saver opens it through MCI, whose device follows from the extension
// make gives it).
#pragma once

#include "authoring/request.h"

#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

// The largest music file make packs.
constexpr uint64_t MUSIC_FILE_LIMIT = 64u << 20;

// The extension the saver is to open `bytes` by: ".WAV" for RIFF with a
// WAVE form, ".MID" for a standard MIDI file (an MThd chunk of 6 bytes
// first), ".MP3" for an ID3v2 tag or an MPEG audio frame header at the
// start. nullptr for anything else, with `why` saying what it is, for a
// message after the file's name.
const char* MusicExtension(const std::vector<uint8_t>& bytes, std::string* why);

// The music file at `path` read whole, without waiting on what is no regular
// file, and checked by MusicExtension: OK with its bytes and extension, or
// BAD_INPUT once it has reported why it cannot be used.
Status ReadMusicFile(const std::string& path, std::vector<uint8_t>* bytes, const char** extension);

}  // namespace authoring
