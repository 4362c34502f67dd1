#pragma once
// A bloat's spit: a fan of three bile globs from its mouth at the target.
#include "core/system.hpp"
#include "zeds/vomit.hpp"

#include <array>

namespace render::particles::beam {

struct SpittingZed {
    std::uint64_t id = 0;
    glm::vec3 position{}; // engine units
    float yaw = 0.0f;     // rotator units
};

// The three globs, centre first, then to the zed's left and right; logs "bloat_shots".
// `size_factor` is the class's draw scale, `spread` its collision radius.
std::array<zeds::vomit::SpawnVomit, 3> aim_bloat_shots(const SpittingZed& zed, float size_factor, float spread,
                                                       glm::vec3 target);

// Writes the three globs of one spit.
void bloat_shots(const SpittingZed& zed, float size_factor, float spread, glm::vec3 target,
                 core::MessageWriter<zeds::vomit::SpawnVomit>& vomit);

} // namespace render::particles::beam
