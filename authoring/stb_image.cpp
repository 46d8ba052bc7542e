// stb_image, compiled once for the tool. Its SSE2 paths (the inverse DCT,
// the colour conversion and the upsampling of JPEGs) give the same bytes
// as its C paths, which tests/make_test.cpp checks, so both builds decode
// alike; the Win32 build compiles this file alone with SSE2 and a stack
// that the SSE2 code may rely on being aligned (authoring/CMakeLists.txt). No
// HDR, which is floating point; pictures come from memory. Its failure
// reason is thread-local, so pictures may be decoded on several threads.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_MINGW_ENABLE_SSE2
#include <stb_image.h>
