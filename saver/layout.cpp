#include "saver/layout.h"

#include <cstdint>

namespace slideshow {

namespace {

// a * b / c rounded to the nearest, in 64 bits; kept within int.
int Scale(int a, int b, int c) {
    int64_t result = (int64_t(a) * b + c / 2) / c;
    if (result > INT32_MAX / 2) return INT32_MAX / 2;
    return result < 1 ? 1 : int(result);
}

// The start or the end of a picture's move, whichever is the plain one.
const Framing PLAIN = {1000, 500, 500};

// Ease in and out: the move starts and ends at rest. 0..1000 to 0..1000.
int Ease(int t) {
    int64_t x = t;
    return int((3 * x * x * 1000 - 2 * x * x * x) / 1000000);
}

int Between(int a, int b, int t) { return a + int((int64_t(b) - a) * t / 1000); }

}  // namespace

Framing MotionFraming(int index, int progress) {
    if (progress < 0) progress = 0;
    if (progress > 1000) progress = 1000;
    uint32_t mix = uint32_t(index) * 2654435761u;
    mix ^= mix >> 15;
    mix *= 2246822519u;
    mix ^= mix >> 13;
    // At MAX_ZOOM the view is 1000000 / MAX_ZOOM thousandths wide: its
    // middle may move that much less than half from the picture's middle.
    const int reach = 500 - 500000 / MAX_ZOOM;
    Framing near = {MAX_ZOOM, 500 + int(mix % uint32_t(2 * reach + 1)) - reach,
                    500 + int((mix >> 12) % uint32_t(2 * reach + 1)) - reach};
    bool zoom_in = (mix >> 28) & 1;
    const Framing& from = zoom_in ? PLAIN : near;
    const Framing& to = zoom_in ? near : PLAIN;
    int t = Ease(progress);
    return Framing{Between(from.zoom, to.zoom, t), Between(from.x, to.x, t),
                   Between(from.y, to.y, t)};
}

Box FramedPlace(const Box& place, const Framing& framing) {
    int64_t w = int64_t(place.right - place.left) * framing.zoom / 1000;
    int64_t h = int64_t(place.bottom - place.top) * framing.zoom / 1000;
    int64_t middle_x = (int64_t(place.left) + place.right) / 2;
    int64_t middle_y = (int64_t(place.top) + place.bottom) / 2;
    Box box;
    box.left = int(middle_x - w * framing.x / 1000);
    box.top = int(middle_y - h * framing.y / 1000);
    box.right = box.left + int(w);
    box.bottom = box.top + int(h);
    return box;
}

Box PicturePlace(const Box& area, int width, int height, Fit fit, int scale_num, int scale_den) {
    int aw = area.right - area.left, ah = area.bottom - area.top;
    if (aw < 1) aw = 1;
    if (ah < 1) ah = 1;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (scale_num < 1 || scale_den < 1) scale_num = scale_den = 1;
    // The picture is of a taller shape than the area when w/h < aw/ah.
    bool taller = int64_t(width) * ah < int64_t(height) * aw;
    int w, h;
    if (fit == FIT_CENTRE) {
        w = Scale(width, scale_num, scale_den);
        h = Scale(height, scale_num, scale_den);
    } else if (taller == (fit == FIT_FIT)) {
        // Fitted, a taller picture takes the area's height; filling, a
        // wider one does.
        h = ah;
        w = Scale(width, ah, height);
    } else {
        w = aw;
        h = Scale(height, aw, width);
    }
    Box place;
    place.left = area.left + int((int64_t(aw) - w) / 2);
    place.top = area.top + int((int64_t(ah) - h) / 2);
    place.right = place.left + w;
    place.bottom = place.top + h;
    return place;
}

}  // namespace slideshow
