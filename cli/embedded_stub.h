// The installer stub built into the tool, when the build had one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cli {

// True with the stub's bytes; false when this build embeds none.
bool EmbeddedStub(const uint8_t** data, size_t* size);

}  // namespace cli
