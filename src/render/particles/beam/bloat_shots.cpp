/*
 * Aims three globs from a zed's mouth at a target and writes them as spawn messages. Positions
 * arrive in engine units and are converted first, so the aiming and the resulting messages use
 * served-game units. The outer two globs start to the sides and turn away from the centre one, all
 * with the same pitch and speed.
 */
#include "render/particles/beam/bloat_shots.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace render::particles::beam {

namespace {

// Engine (1, 2, 3) becomes (-3, 1, 2) / 0.02 = (-150, 50, 100).
glm::vec3 served_point(glm::vec3 engine)
{
    return glm::vec3(-engine.z, engine.x, engine.y) / 0.02f;
}

// 1200 rotator units.
constexpr float fan_angle = 0.11504856f;
constexpr float glob_speed = 400.0f;

} // namespace

std::array<zeds::vomit::SpawnVomit, 3> aim_bloat_shots(const SpittingZed& zed, float size_factor, float spread,
                                                       glm::vec3 target)
{
    const glm::vec3 position = served_point(zed.position);
    const glm::vec3 aim_at = served_point(target);
    // A full turn is 65536, so a yaw of 16384 gives a quarter turn.
    const float theta = zed.yaw * 2.0f * std::numbers::pi_v<float> / 65536.0f;
    const glm::vec3 start = position + glm::vec3(30.0f * size_factor * std::cos(theta),
                                                 30.0f * size_factor * std::sin(theta), 64.0f * size_factor);
    const glm::vec3 d = aim_at - start;
    const float yaw = std::atan2(d.y, d.x);
    const float pitch = std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y));
    // Level and square to the zed's facing, not to the line of aim; the side offsets follow the
    // body while the fan turns about the aim yaw.
    const glm::vec3 side(-std::sin(theta), std::cos(theta), 0.0f);
    const auto velocity = [pitch](float beta) {
        return glob_speed * glm::vec3(std::cos(pitch) * std::cos(beta), std::cos(pitch) * std::sin(beta),
                                      std::sin(pitch));
    };
    havenrun::write_event("bloat_shots", fmt::format("id={} start_gu=({:.0f}, {:.0f}, {:.0f}) pitch_deg={:.1f}", zed.id,
                                                     start.x, start.y, start.z, pitch * 57.29578f));
    return {zeds::vomit::SpawnVomit{zed.id, start, velocity(yaw)},
            zeds::vomit::SpawnVomit{zed.id, start - 0.5f * spread * side, velocity(yaw - fan_angle)},
            zeds::vomit::SpawnVomit{zed.id, start + 0.5f * spread * side, velocity(yaw + fan_angle)}};
}

void bloat_shots(const SpittingZed& zed, float size_factor, float spread, glm::vec3 target,
                 core::MessageWriter<zeds::vomit::SpawnVomit>& vomit)
{
    for (const zeds::vomit::SpawnVomit& glob : aim_bloat_shots(zed, size_factor, spread, target))
        vomit.write(glob);
}

} // namespace render::particles::beam
