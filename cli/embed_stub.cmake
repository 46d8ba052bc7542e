# Writes OUT, the C++ source of EmbeddedStub (cli/embedded_stub.h), with the
# bytes of STUB when that file exists and without any when it does not. Run
# at every build, so a stub built after the tool's tree was configured is
# still taken in; OUT is rewritten only when the stub changes, and then the
# tool relinks.
if(STUB AND EXISTS "${STUB}")
  file(SHA256 "${STUB}" hash)
else()
  set(hash "none")
endif()
set(stamp "// stub: ${hash}")
if(EXISTS "${OUT}")
  file(STRINGS "${OUT}" first LIMIT_COUNT 1)
  if(first STREQUAL stamp)
    return()
  endif()
endif()

if(hash STREQUAL "none")
  set(body "bool EmbeddedStub(const uint8_t**, size_t*) { return false; }\n")
else()
  file(READ "${STUB}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(body "namespace {\nconst uint8_t STUB[] = {\n${bytes}\n};\n}  // namespace\n\n"
           "bool EmbeddedStub(const uint8_t** data, size_t* size) {\n"
           "    *data = STUB;\n    *size = sizeof STUB;\n    return true;\n}\n")
endif()
file(WRITE "${OUT}.tmp" "${stamp}\n// Generated from the installer stub by cli/embed_stub.cmake.\n"
     "#include \"cli/embedded_stub.h\"\n\nnamespace cli {\n\n${body}\n}  // namespace cli\n")
file(RENAME "${OUT}.tmp" "${OUT}")
