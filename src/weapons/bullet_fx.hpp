#pragma once
// Bullet impacts and tracers: a shot that meets the level shows an effect
// chosen by the surface it struck, leaves a bullet hole and plays an impact
// sound; a shot with a tracer start sends a streak from the gun toward its
// hit point on the shooter's one tracer effect. Served-game units and axes.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/app.hpp"
#include "core/entity.hpp"
#include "render/decals.hpp"

namespace render::particles {
struct ParticleEffect;
}

namespace weapons::bullet_fx {

// Who fired: keys the shooter's tracer effect.
struct Shooter {
    enum class Kind : std::uint8_t { Player, PlayerPellet, Zed };
    Kind kind = Kind::Player;
    std::uint64_t payload = 0; // the pellet index 0..31, or the zed's id

    static Shooter player() { return {}; }
    static Shooter pellet(std::uint8_t index) { return {Kind::PlayerPellet, index}; }
    static Shooter zed(std::uint64_t id) { return {Kind::Zed, id}; }
    friend bool operator==(const Shooter&, const Shooter&) = default;
};
// "Player", "PlayerPellet(3)", "Zed(12)".
std::string shooter_text(const Shooter& shooter);

struct ShooterHash {
    std::size_t operator()(const Shooter& s) const noexcept
    {
        return std::hash<std::uint64_t>{}(s.payload * 4 + static_cast<std::uint64_t>(s.kind));
    }
};

// An impact or tracer at a hit point.
struct BulletFx {
    std::optional<glm::vec3> tracer_start; // absent: no tracer
    Shooter shooter;
    glm::vec3 hit{0.0f}; // writers put it two units back from the surface
    glm::vec3 dir{0.0f}; // into the surface; any length
    float tracer_speed = 0.0f;
    float tracer_margin = 0.0f; // drawn only beyond 50 + margin units
    bool impact = false;
};

// Resource: tracers waiting for their effect, and each shooter's effect.
struct Tracers {
    std::vector<BulletFx> pending;
    std::unordered_map<Shooter, core::Entity, ShooterHash> by_shooter;
    // When each effect was spawned (the bullet_fx run count), until it is seen
    // live: an effect that never shows, or is gone, is retired.
    std::unordered_map<Shooter, std::uint64_t, ShooterHash> spawned_at;
    std::uint64_t runs = 0;
};

// One row of the surface-impact table.
struct SurfaceImpact {
    std::string_view surface;
    std::string_view sound_group;
    std::string_view effect;
    std::optional<render::decals::DecalKind> decal;
};
// The row of a surface kind; 20 and above share the "Custom" row.
const SurfaceImpact& surface_impact(std::uint8_t kind);

// What an impact probe found; served units.
struct Probe {
    bool found = false;
    glm::vec3 point{0.0f};  // P′
    glm::vec3 facing{0.0f}; // the normal toward the shooter, or the shot's direction
    std::uint8_t kind = 0;
};

// The effect axes of an orientation vector, through whole rotation units.
std::array<glm::vec3, 3> impact_axes(glm::vec3 facing);

inline constexpr std::string_view TRACER_CLASS = "BHMod.BHNewTracer";

// What firing a tracer does to its effect: none when it is too short.
struct TracerShot {
    glm::vec3 velocity{0.0f};
    float lifetime = 0.0f;
};
std::optional<TracerShot> tracer_shot(const BulletFx& fx);
// Fires a tracer on a live effect and logs "tracer".
void fire_tracer(render::particles::ParticleEffect& effect, const BulletFx& fx, const TracerShot& shot);

struct BulletFxPlugin {
    void build(core::App& app) const;
};

} // namespace weapons::bullet_fx
