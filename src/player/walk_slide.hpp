#pragma once
// Moving a pawn's cylinder: the slide move (repeated sweeps, sliding along
// whatever blocks), the step move (a slide that climbs low obstacles) and the
// sweep against other pawns' cylinders, which are not level colliders. None
// keeps state or changes the world. Distances are engine units.
#include <glm/glm.hpp>

#include <cstddef>
#include <optional>
#include <vector>

#include "world/nav_sweep.hpp"

namespace player::walk {

struct SlideResult {
    glm::vec3 end{0.0f};
    std::vector<world::nav::SweepHit> hits; // in order, at most four
};

// Carries the cylinder from `position` by `motion`; `position` becomes the end.
SlideResult slide_move(const world::nav::SweepContext& context, glm::vec3& position, glm::vec3 motion);

struct StepResult {
    glm::vec3 end{0.0f};
    std::optional<world::nav::SweepHit> hit; // the last blocking hit; none after a step up
};

// A slide that steps up onto obstacles lower than 0.7 m when that gains ground.
StepResult step_move(const world::nav::SweepContext& context, glm::vec3 start, glm::vec3 motion);

// A pawn's vertical cylinder.
struct PawnCylinder {
    glm::vec3 center{0.0f};
    float radius = 0.0f;
    float half_height = 0.0f;
};

struct PawnSweep {
    glm::vec3 motion{0.0f};            // allowed; the vertical part passes unchanged
    std::optional<std::size_t> touched; // index of the last cylinder touched
};

// Stops and slides a moving cylinder's horizontal motion against the others.
PawnSweep sweep_pawn_cylinders(const PawnCylinder& mover, glm::vec3 motion, const std::vector<PawnCylinder>& others);

} // namespace player::walk
