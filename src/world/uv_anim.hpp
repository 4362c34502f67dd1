#pragma once
// UV animation: texture transforms of the map's materials moved over time.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "core/asset.hpp"
#include "core/time.hpp"
#include "pkg_assets/tex_modifier.hpp"
#include "render/gpu/components.hpp"
#include "render/baked.hpp"
#include "render/gpu/standard.hpp"
#include "render/particles/blend_material.hpp"

namespace world::uv_anim {

// A render material that shows an animated served-game material, by kind:
// 0 a standard material, 1 a baked-light material, 2 a blend material.
struct MaterialRef {
    std::uint64_t kind = 0;
    std::variant<core::Handle<render::gpu::StandardMaterial>, core::Handle<render::particles::BlendMaterial>,
                 core::Handle<render::baked::BakedMaterial>>
        handle;
};

struct UvTransformValue {
    std::array<float, 4> linear{1.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 2> offset{0.0f, 0.0f};
};

struct UvAnimEntry {
    std::optional<UvTransformValue> current;
    std::string name;
    std::vector<pkg_assets::material::TexModifier> modifiers;
    std::vector<MaterialRef> targets;
};

// Per map: the translator's entries, reset at unload.
struct MapUvAnims {
    std::vector<UvAnimEntry> entries;
    std::optional<float> start_time;
    std::optional<float> last_log_time;
};

// Diagnostics cover this many entries, in the first seconds of each map.
inline constexpr std::size_t LOGGED_ENTRIES = 40;
inline constexpr float LOG_WINDOW_SECONDS = 3.0f;
inline constexpr float LOG_INTERVAL_SECONDS = 0.5f;

// The stores the targets live in; a missing store skips its targets.
struct UvStores {
    core::Assets<render::gpu::StandardMaterial>* standards = nullptr;
    core::Assets<render::baked::BakedMaterial>* baked = nullptr;
    core::Assets<render::particles::BlendMaterial>* blends = nullptr;
};

// The transform of a modifier chain at time t, in the form the entries keep.
UvTransformValue chain_transform(const std::vector<pkg_assets::material::TexModifier>& modifiers, float t);

// Writes the transform into every target still in its store.
void write_targets(const UvAnimEntry& entry, const UvTransformValue& value, const UvStores& stores);

// One frame at clock time t: every entry whose transform changed is written,
// and the diagnostics of the first seconds are logged.
void animate_at(float t, MapUvAnims& anims, const UvStores& stores);

void animate(core::Res<core::Time<>> time, core::ResMut<MapUvAnims> anims,
             std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> standards,
             std::optional<core::ResMut<core::Assets<render::baked::BakedMaterial>>> baked,
             std::optional<core::ResMut<core::Assets<render::particles::BlendMaterial>>> blends);

struct UvAnimPlugin {
    void build(core::App& app) const;
};

} // namespace world::uv_anim
