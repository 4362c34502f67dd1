#pragma once
// Bile globs: the zed projectile a bloat spits or sprays when it bursts.
// They fall under the volume's gravity, burn the players they touch and
// splash where they land.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/app.hpp"
#include "zeds/gore.hpp"

namespace zeds::vomit {

// Asks for one glob; served-game units and units per second.
struct SpawnVomit {
    std::uint64_t zed = 0; // the zed the bile comes from
    glm::vec3 origin{};
    glm::vec3 velocity{};
};

// A player a glob has touched: remote ones by id.
struct TouchedPlayer {
    bool remote = false;
    std::uint64_t id = 0;
    friend bool operator==(const TouchedPlayer&, const TouchedPlayer&) = default;
};

// A glob in flight; served-game units.
struct Glob {
    std::vector<TouchedPlayer> touched;
    std::uint64_t zed = 0;
    std::uint32_t id = 0;
    glm::vec3 pos{0.0f};
    glm::vec3 vel{0.0f}; // own velocity, without the zone's
    float age = 0.0f;
};

// Resource: the glob's model once loaded; empty: none.
struct GlobModel {
    std::optional<gore::ActorModel> model;
};

// A glob's touch and splash damage at the current difficulty.
float touch_damage();
float splash_damage();

struct VomitPlugin {
    void build(core::App& app) const;
};

} // namespace zeds::vomit
