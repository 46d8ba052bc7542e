// The inverse DCTs of the tool's JPEG decoder (jpeg_reader.h), in integer
// arithmetic alone, so that both builds give the same samples: libjpeg's
// accurate one, and its reductions to 4 x 4, 2 x 2 and 1 x 1 samples from
// the lowest 4 x 4, 2 x 2 and 1 x 1 coefficients of a block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace authoring {

// A dequantized coefficient is given within +-this; the transforms' sums
// stay within 32 bits for any block of such coefficients.
constexpr int32_t JPEG_COEFFICIENT_LIMIT = 8191;

// `in`, the lowest side x side dequantized coefficients of a block in rows
// of side, into side x side samples at `out`, rows `stride` bytes apart;
// side is 8 >> reduction.
using JpegBlockTransform = void (*)(const int32_t* in, uint8_t* out, size_t stride);

// The transform of `reduction` (0 to 3); `vector` false keeps to the plain
// loops, which the SSE2 ones must match byte for byte.
JpegBlockTransform JpegInverseDct(int reduction, bool vector = true);

// The one level of every sample JpegInverseDct(reduction) makes of a block
// whose coefficients are all zero but the dequantized DC `dc`.
uint8_t JpegFlatLevel(int32_t dc, int reduction);

}  // namespace authoring
