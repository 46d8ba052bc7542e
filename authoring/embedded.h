// The programs built into the tool, when the build had them: the installer
// stub and the slideshow saver (saver/), which make packs as entry 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace authoring {

// True with the program's bytes; false when this build embeds none.
bool EmbeddedStub(const uint8_t** data, size_t* size);
bool EmbeddedSaver(const uint8_t** data, size_t* size);

}  // namespace authoring
