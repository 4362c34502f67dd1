#pragma once
// UV animation: texture transforms of the map's materials moved over time.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/asset.hpp"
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

} // namespace world::uv_anim
