// Scale modes: fit, fill, stretch or 1:1.
#include "kvmp_view.h"

#include <algorithm>

#include "kvpmovie.h"

// Places the stage in a rectangle and maps points back. The scale mode first gives the stage's
// device size, then its origin follows: centred, or the top left corner when unscaled. Drawing
// uses these numbers forwards and to_stage backwards, so both agree. Sizes are kept at 1 or more
// because they serve as divisors.
KVMPView kvmp_view(const RECT& bounds, int stage_w, int stage_h, int scale_mode) {
    KVMPView v;
    v.stage_w = std::max(stage_w, 1);
    v.stage_h = std::max(stage_h, 1);
    v.bounds = bounds;
    int bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
    switch (scale_mode) {
        case KVPMOVIE_SCALE_NOSCALE:
            v.vw = v.stage_w;
            v.vh = v.stage_h;
            break;
        case KVPMOVIE_SCALE_EXACTFIT:
            v.vw = bw;
            v.vh = bh;
            break;
        default: {
            double sx = (double)bw / v.stage_w, sy = (double)bh / v.stage_h;
            // A 100 x 50 stage in 200 x 200 gives 2 and 4: the larger covers the bounds, the
            // smaller fits inside.
            double s = scale_mode == KVPMOVIE_SCALE_NOBORDER ? std::max(sx, sy) : std::min(sx, sy);
            v.vw = (int)(v.stage_w * s + 0.5);
            v.vh = (int)(v.stage_h * s + 0.5);
            break;
        }
    }
    v.vw = std::max(v.vw, 1);
    v.vh = std::max(v.vh, 1);
    bool centred = scale_mode != KVPMOVIE_SCALE_NOSCALE;
    v.ox = bounds.left + (centred ? (bw - v.vw) / 2 : 0);
    v.oy = bounds.top + (centred ? (bh - v.vh) / 2 : 0);
    return v;
}

POINT KVMPView::to_stage(POINT p) const {
    POINT s;
    // Multiplies in 64 bits before dividing, to keep precision without overflow.
    s.x = (LONG)((long long)(p.x - ox) * stage_w / vw);
    s.y = (LONG)((long long)(p.y - oy) * stage_h / vh);
    // Round toward minus infinity so that points left of the stage stay outside.
    if (p.x < ox) s.x -= 1;
    if (p.y < oy) s.y -= 1;
    return s;
}
