#pragma once
// The hit camera as the screen effects see it: the view blur that hits raise
// and that fades over time.
namespace player::hit_cam {

struct HitCam {
    float blur = 0.0f; // 0 means no blur
};

} // namespace player::hit_cam
