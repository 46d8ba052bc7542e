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

}  // namespace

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
