/*
 * Builds package entries whose second field is the decoded size, with 0 marking stored data, so an
 * empty string passed to Compressed gives the same entry as Stored.
 */
#include "entries.h"

#include <cstdint>
#include <vector>

namespace testpe {

std::string Compress(const std::string& data, encoder::Level level) {
    std::vector<uint8_t> s =
        encoder::Compress(reinterpret_cast<const uint8_t*>(data.data()), data.size(), level);
    return std::string(s.begin(), s.end());
}

Entry Stored(const std::string& data, const std::string& extension) {
    return Entry{data, 0, extension};
}

Entry Compressed(const std::string& data, const std::string& extension) {
    return Entry{Compress(data), uint32_t(data.size()), extension};
}

}  // namespace testpe
