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

// Pan and zoom: how far the view of a picture is zoomed (in thousandths:
// 1000 is the picture at its place, MAX_ZOOM the most) and which point of
// the picture, in thousandths of its width and height, is at the middle of
// its place.
const int MAX_ZOOM = 1150;
struct Framing {
    int zoom;
    int x, y;
};

// The framing of the picture at `index` in the data file when `progress`
// thousandths of its time have gone (clamped to 0..1000): it eases from
// the start framing to the end one. Half the pictures zoom in, half out,
// each towards or from its own point, all of it from the index alone, so
// a data file always gives the same show. The view never leaves the
// picture.
Framing MotionFraming(int index, int progress);

// Where the whole picture is drawn so that `place` shows it in `framing`:
// `place` grown by the zoom, moved to put the framing's point at its
// middle. At zoom 1000 on the middle point, `place` itself.
Box FramedPlace(const Box& place, const Framing& framing);

}  // namespace slideshow
