/*
 * Moves whole files between disk and byte vectors through binary streams, so that no line-end
 * translation on Windows alters a byte, and closes each stream on return.
 */
#include "file_bytes.h"

#include <fstream>
#include <iterator>

namespace testpe {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace testpe
