#pragma once
// The first material: unlit, textured, tinted by the vertex colour, with the
// alpha modes opaque, mask, blend and additive. Also the worked example of a
// material kind for modules that add their own.
#include "render/gpu/standard.hpp"
#include "render/gpu/types.hpp"

namespace render::gpu {

struct UnlitParams {
    glm::vec4 base_color{1.0f}; // linear light; multiplies texture and vertex colour
    BlendMode alpha_mode = BlendMode::Opaque; // opaque and mask write alpha one
    float alpha_cutoff = 0.5f;                // for Mask
    TextureBinding texture;    // empty: white
    UvTransform uv_transform;  // of uv0, where the texture is read
    bool double_sided = false;
    bool fog = true;
    float sort_bias = 0;
};

MaterialKindDesc unlit_kind_desc();
MaterialDesc unlit_material(MaterialKindId kind, const UnlitParams& params);

} // namespace render::gpu
