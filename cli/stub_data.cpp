// The stub's bytes, taken into the executable by the assembler at build
// time. This file holds nothing else, so the section switch cannot catch
// any compiled code. The symbols are named in assembler terms on both
// sides (see embedded_stub.cpp), so the leading underscore some targets
// give C names plays no part.
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl vorelta_stub_begin\n"
    "vorelta_stub_begin:\n"
    ".incbin \"" VORELTA_STUB_FILE "\"\n"
    ".globl vorelta_stub_end\n"
    "vorelta_stub_end:\n");
