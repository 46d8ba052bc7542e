// The tool's JPEG decoder on arbitrary files, at the reduction the first
// byte picks, within a small memory limit: whatever it decodes has the size
// it says, and it neither reads outside the input nor takes long.
#include "authoring/jpeg_reader.h"
#include "fuzz/require.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int reduction = data[0] & 3;
    authoring::JpegLimits limits;
    limits.memory = 64u << 20;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    std::string reason;
    authoring::JpegOutcome outcome =
        authoring::DecodeJpeg(data + 1, size - 1, reduction, data[0] & 4 ? 4 : 3, limits, &rgb,
                        &width, &height, &reason);
    if (outcome == authoring::JpegOutcome::Decoded) {
        Require(width > 0 && height > 0, "a decoded picture has a size");
        Require(rgb.size() == size_t(width) * size_t(height) * (data[0] & 4 ? 4 : 3),
                "the bytes of every pixel");
    } else {
        Require(rgb.empty(), "nothing is given for a picture not decoded");
        Require((outcome == authoring::JpegOutcome::Refused || outcome == authoring::JpegOutcome::Beyond) ==
                    !reason.empty(),
                "a refusal, and only a refusal, says why");
    }
    return 0;
}
