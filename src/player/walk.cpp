#include "player/walk.hpp"

namespace player::walk {

// The eye stands 44 served-game units (0.88 engine units) above the centre.
constexpr float EYE_ABOVE_CENTER = 0.88f;

const char* mode_name(MoveMode mode)
{
    return mode == MoveMode::Walk ? "Walk" : "Fly";
}

Walker walker_below_eye(glm::vec3 eye)
{
    Walker walker;
    walker.center = eye - glm::vec3(0.0f, EYE_ABOVE_CENTER, 0.0f);
    return walker;
}

} // namespace player::walk
