// Built when no installer stub was available: pack then asks for --stub.
#include "cli/embedded_stub.h"

namespace cli {

bool EmbeddedStub(const uint8_t**, size_t*) { return false; }

}  // namespace cli
