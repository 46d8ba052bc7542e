# Writes OUT, the C++ source of FUNCTION (authoring/embedded.h: EmbeddedStub or
# EmbeddedSaver), with the bytes of FILE when that file exists and without
# any when it does not. Run at every build, so a file built after the
# tool's tree was configured is still taken in; OUT is rewritten only when
# the file changes, and then the tool relinks.
if(FILE AND EXISTS "${FILE}")
  file(SHA256 "${FILE}" hash)
else()
  set(hash "none")
endif()
set(stamp "// ${FUNCTION}: ${hash}")
if(EXISTS "${OUT}")
  file(STRINGS "${OUT}" first LIMIT_COUNT 1)
  if(first STREQUAL stamp)
    return()
  endif()
endif()

if(hash STREQUAL "none")
  set(body "bool ${FUNCTION}(const uint8_t**, size_t*) { return false; }\n")
else()
  file(READ "${FILE}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(body "namespace {\nconst uint8_t BYTES[] = {\n${bytes}\n};\n}  // namespace\n\n"
           "bool ${FUNCTION}(const uint8_t** data, size_t* size) {\n"
           "    *data = BYTES;\n    *size = sizeof BYTES;\n    return true;\n}\n")
endif()
file(WRITE "${OUT}.tmp" "${stamp}\n// Generated from ${FILE} by authoring/embed_file.cmake.\n"
     "#include \"authoring/embedded.h\"\n\nnamespace authoring {\n\n${body}\n}  // namespace authoring\n")
file(RENAME "${OUT}.tmp" "${OUT}")
