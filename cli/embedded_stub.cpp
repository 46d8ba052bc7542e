// The stub that stub_data.cpp takes into the executable.
#include "cli/embedded_stub.h"

extern "C" const uint8_t vorelta_stub_begin[] asm("vorelta_stub_begin");
extern "C" const uint8_t vorelta_stub_end[] asm("vorelta_stub_end");

namespace cli {

bool EmbeddedStub(const uint8_t** data, size_t* size) {
    *data = vorelta_stub_begin;
    *size = size_t(vorelta_stub_end - vorelta_stub_begin);
    return true;
}

}  // namespace cli
