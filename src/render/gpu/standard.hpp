#pragma once
// The standard material: base colour and texture with a 2x3 UV transform,
// vertex colour multiply, alpha modes, unlit or lit in physical light units
// (point, spot, directional and ambient light, or a lightmap in place of the
// ambient term), double-sided, roughness, reflectance, metallic and fog.
//
// Its fragment stage is the shader library "//STANDARD_LIB" plus a main that
// calls standard_fragment(). A material extension keeps the standard bindings
// (set 1, bindings 0 and 1), adds its own at other numbers and writes its own
// main, calling the library's steps:
//   StandardInput standard_input()       base x vertex colour x texture, normal, uvs
//   StandardInput standard_input_with(vec4 vertex_color)  the same with another vertex colour
//   vec4 standard_alpha_discard(vec4)    mask cut-off and opaque alpha
//   vec3 standard_lighting(StandardInput, vec3 albedo)   exposed linear light
//   vec4 standard_fog(vec4, vec3 world)  the camera's fog when the material has fog on
//   vec4 standard_output(vec4)           what the alpha mode's blend expects
#include "core/asset.hpp"
#include "render/gpu/types.hpp"

#include <span>
#include <string>
#include <string_view>

namespace render::gpu {

struct Image;

// (u, v) becomes matrix * (u, v) + offset; glm's matrix columns are
// (M00, M10) and (M01, M11).
struct UvTransform {
    glm::mat2 matrix{1.0f};
    glm::vec2 offset{0.0f};
    friend bool operator==(const UvTransform&, const UvTransform&) = default;
};

// The standard material as an asset. Edit fields, then call modified().
struct StandardMaterial {
    glm::vec4 base_color{1.0f}; // linear light
    core::Handle<Image> base_color_texture;
    UvTransform uv_transform;
    BlendMode alpha_mode = BlendMode::Opaque;
    float alpha_cutoff = 0.5f; // for BlendMode::Mask
    bool unlit = false;
    bool double_sided = false; // back faces are lit with the normal turned toward them
    CullMode cull = CullMode::Back;
    float perceptual_roughness = 0.5f;
    float reflectance = 0.5f; // 0.5 is a specular reflectance of 4 %
    float metallic = 0.0f;
    bool fog = true;
    float lightmap_exposure = 1.0f; // lightmap texels times this are the indirect light
    float depth_bias = 0.0f;        // added to the view depth when sorting translucent draws
    std::uint32_t version = 0;
    void modified() { ++version; }
};

// The shader library "//STANDARD_LIB".
std::string_view standard_library();

// The standard kind, and the kind of an extension: the standard bindings
// followed by `extra` (which should carry fixed binding numbers from 100 on).
MaterialKindDesc standard_kind_desc();
MaterialKindDesc extended_kind_desc(std::string name, std::string fragment_source, std::span<const BindingDesc> extra);

// The uniform bytes and pipeline state of a standard material; its values are
// {uniform block, base colour texture}.
std::vector<std::uint8_t> standard_uniform(const StandardMaterial& material);
PipelineKey standard_pipeline_key(const StandardMaterial& material);
MaterialDesc standard_material_desc(MaterialKindId kind, const StandardMaterial& material,
                                    TextureBinding base_color_texture = {});

} // namespace render::gpu
