// Whole files as bytes, for tests that write their fixtures and read back
// what the tool wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testpe {

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
// Writes the bytes as the whole file, replacing one that is there.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace testpe
