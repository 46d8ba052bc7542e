// Where a picture goes on the screen, for each way of fitting it. Portable,
// so the cases are tested on the host.
#pragma once

#include "saver/settings.h"

namespace slideshow {

struct Box {
    int left, top, right, bottom;
};

// The place of a picture of `width` x `height` pixels (both 1 or more) in
// `area`: for FIT_FIT the largest of its shape inside the area, for
// FIT_FILL the smallest of its shape that covers it (to be clipped to the
// area), for FIT_CENTRE its own size times scale_num / scale_den. Always
// centred on the area, at least 1 x 1, rounded to the nearest pixel, with
// no overflow for any int sizes.
Box PicturePlace(const Box& area, int width, int height, Fit fit, int scale_num, int scale_den);

}  // namespace slideshow
