#pragma once
// The projector material: the projected texture mixed with the receiving
// surface's texture by the projector's material op, and laid over the frame
// by its framebuffer op (none, modulate, alpha blend, add).
#include <glm/glm.hpp>

#include <cstdint>
#include <optional>

#include "core/app.hpp"
#include "render/gpu/components.hpp"

namespace render::projectors {

// The served game's projector blending ops.
inline constexpr std::uint8_t OP_NONE = 0;
inline constexpr std::uint8_t OP_MODULATE = 1;
inline constexpr std::uint8_t OP_ALPHA_BLEND = 2;
inline constexpr std::uint8_t OP_ADD = 3;

struct ProjectorMaterial {
    glm::vec4 params{0.0f, 1.0f, 0.0f, 0.0f}; // material op, framebuffer op, alpha-test threshold, 0
    glm::vec4 tint{1.0f};                     // the receiving surface's colour
    core::Handle<render::gpu::Image> projected_texture;
    std::optional<core::Handle<render::gpu::Image>> base_texture; // white when absent
    std::uint8_t framebuffer_op = OP_MODULATE;
    std::uint32_t version = 0;
    void modified() { ++version; }
};

// Culling off, depth written never (tested still), and the colour blend of
// the framebuffer op; the target's alpha is kept.
render::gpu::PipelineKey projector_pipeline_key(std::uint8_t framebuffer_op);

// The projector shader: the fragment stage of the "projector" material kind.
extern const char* const projector_fragment_source;

// Registers the material type (and its kind where a GPU is present).
// The projector kind: its fragment shader and bindings.
render::gpu::MaterialKindDesc projector_kind();

void add_projector_material(core::App& app);

} // namespace render::projectors
