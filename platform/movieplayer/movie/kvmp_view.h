// Where the stage lands inside a bounds rectangle under a scale mode, and back.
#ifndef KVMP_VIEW_H
#define KVMP_VIEW_H

#include <windows.h>

struct KVMPView {
    int stage_w = 1, stage_h = 1;
    RECT bounds = {0, 0, 0, 0};
    int ox = 0, oy = 0;  // device position of the stage's origin
    int vw = 1, vh = 1;  // device size of the whole stage

    POINT to_stage(POINT device) const;
};

KVMPView kvmp_view(const RECT& bounds, int stage_w, int stage_h, int scale_mode);

#endif
