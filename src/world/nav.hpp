#pragma once
// The level's navigation network: points, links, jump pads and kickers, built
// at map load from the level's reach specs.
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "pkg_assets/nav.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/properties.hpp"

namespace world::nav {

struct NavPoint {
    std::string name;
    glm::vec3 location{0.0f}; // engine units
};

struct NavLink {
    std::uint32_t to = 0;
    float cost = 1.0f;
};

struct JumpPad {
    std::uint32_t point = 0;
    std::uint32_t target = 0;
    glm::vec3 velocity{0.0f}; // engine units per second
    float radius = 0.0f;
    float height = 0.0f;
};

struct Kicker {
    std::string name;
    glm::vec3 location{0.0f};
    float radius = 0.0f;
    float height = 0.0f;
    glm::vec3 kick_velocity{0.0f};
    bool kill_velocity = false;
};

// Per map: inserted by the level loader, reset at unload.
struct NavNetwork {
    std::vector<NavPoint> points;
    std::vector<std::vector<NavLink>> links; // per point, its outgoing links
    std::vector<float> extra_cost;           // per point
    std::vector<JumpPad> jump_pads;
    std::vector<Kicker> kickers;
};

// The network of the level's navigation record: its points, the links its
// own pawns could walk at a zed's size, zero extra costs; logs "nav_loaded".
NavNetwork log_nav_loaded(const pkg_assets::nav::NavData& data);
// Adds the level's jump pads (with a link from each pad to its target) and
// kickers; logs "nav_jump_pads", "nav_kicker" and "nav_kicker_skipped".
NavNetwork load_jump_pads(NavNetwork network, const pkg_assets::package::Package& level);

// Jump pads and kickers share one index space, pads first.
using SpecialIndex = std::uint32_t;

// The first pad, else kicker, whose cylinder a point stands strictly inside,
// its radius and half height grown by the margins (served-game units).
std::optional<SpecialIndex> touching_jump_pad(const NavNetwork& network, glm::vec3 point, float radius_margin,
                                              float height_margin);
// A pad's own point name, or a kicker's name. The index must be in range.
const std::string& special_node_name(const NavNetwork& network, SpecialIndex index);
// What a pad or kicker throws with, given the pawn's horizontal velocity
// (x, z); engine units per second. The index must be in range.
glm::vec3 launch_velocity(const NavNetwork& network, SpecialIndex index, glm::vec2 horizontal);

// Registers the network, empties it at every unload and checks its links
// once after each load.
struct NavPlugin {
    void build(core::App& app) const;
};

// One element of a "SoundEmitters" list: the sound (an import's dotted path)
// with its interval and variance in seconds; none without an imported sound.
struct EmitSound {
    std::string sound;
    float interval = 0.0f;
    float variance = 0.0f;
};
std::optional<EmitSound> level_emit_sound(const pkg_assets::package::Package& level,
                                          const pkg_assets::properties::PropertyList& element);

// True for a "BHSPLevelInfo" export whose own bUseVisionOverlay is false.
bool level_vision_overlay(const pkg_assets::package::Package& level, std::size_t export_index);

} // namespace world::nav
