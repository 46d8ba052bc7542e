// Package entries for tests, stored or compressed with the real encoder.
#pragma once

#include "encoder/encoder.h"
#include "pe_writer.h"

#include <string>

namespace testpe {

// The encoder's stream for `data`.
std::string Compress(const std::string& data, encoder::Level level = encoder::Level::Default);

Entry Stored(const std::string& data, const std::string& extension = "");
Entry Compressed(const std::string& data, const std::string& extension = "");

}  // namespace testpe
