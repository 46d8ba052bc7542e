// The stub's bytes, taken into the executable by the assembler at build
// time. The symbols are named in assembler terms on both sides, so the
// leading underscore some targets add to C names plays no part.
#include "cli/embedded_stub.h"

asm(".section .rodata\n"
    ".balign 16\n"
    ".globl vorelta_stub_begin\n"
    "vorelta_stub_begin:\n"
    ".incbin \"" VORELTA_STUB_FILE "\"\n"
    ".globl vorelta_stub_end\n"
    "vorelta_stub_end:\n"
    ".previous\n");

extern "C" const uint8_t vorelta_stub_begin[] asm("vorelta_stub_begin");
extern "C" const uint8_t vorelta_stub_end[] asm("vorelta_stub_end");

namespace cli {

bool EmbeddedStub(const uint8_t** data, size_t* size) {
    *data = vorelta_stub_begin;
    *size = size_t(vorelta_stub_end - vorelta_stub_begin);
    return true;
}

}  // namespace cli
