/*
 * Draws meshes with baked vertex colours through an extended standard material, and puts that
 * material on a mesh only while a dynamic light reaches it. BakedPlugin::build registers the
 * shader, a shared black lightmap and the swap_baked system. On each run the system gathers the
 * light spheres, tests them against every mesh's bounding sphere and changes components only where
 * the answer differs from the lit flag in BakedSwap. That record, made by baked_swap_for, also
 * holds both materials to switch between. The shader's bindings, baked_bindings and
 * BakedExt::append_values describe the same five slots and must change together.
 */
#include "render/baked.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/event_log.hpp"
#include "render/actor_light.hpp"
#include "render/glow.hpp"
#include "render/light_effects.hpp"
#include "render/gpu/shader.hpp"
#include "render/gpu/std140.hpp"
#include "world/map_change.hpp"

namespace render::baked {
namespace {

// The served game's stages worked on stored sRGB values clamped to 0..1, so
// the detail stage encodes, combines, clamps and decodes. Every texture is
// sampled before any flag test or discard.
constexpr std::string_view baked_fragment = R"(#version 450
//STANDARD_LIB
layout(set = 1, binding = 100) uniform BakedFlags {
    uint baked_flags;
};
layout(set = 1, binding = 101) uniform BakedFade {
    vec4 baked_fade;
};
layout(set = 1, binding = 102) uniform BakedDetailLinear {
    vec4 baked_detail_linear;
};
layout(set = 1, binding = 103) uniform BakedDetailOffset {
    vec4 baked_detail_offset;
};
layout(set = 1, binding = 104) uniform sampler2D baked_detail_texture;
//DETAIL_FN
vec3 baked_encode(vec3 c) {
    return linear_to_srgb(clamp(c, 0.0, 1.0));
}
vec3 baked_decode(vec3 c) {
    return srgb_to_linear(c);
}
bool baked_flag(uint bit) {
    return (branch_uint(baked_flags) & bit) != 0u;
}
vec3 baked_detail(vec3 c, vec3 d) {
    if (!baked_flag(8u))
        return c;
    return baked_decode(detail_stage(baked_encode(c), baked_encode(d)));
}
float dither4(vec2 p) {
    const float table[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
    int i = (int(p.x) & 3) + (int(p.y) & 3) * 4;
    return (table[i] + 0.5) / 16.0;
}
void main() {
    StandardInput s = standard_input_with(vec4(1.0));
    vec2 buv = branch_value(baked_detail_offset.z) > 0.5 ? v_uv0 : s.uv;
    vec4 dl = baked_detail_linear;
    vec2 duv = vec2(dl.x * buv.x + dl.z * buv.y + baked_detail_offset.x, dl.y * buv.x + dl.w * buv.y + baked_detail_offset.y);
    vec3 detail = texture(baked_detail_texture, duv).rgb;
    vec4 base = standard_alpha_discard(s.color);
    // The detail and the fog have one call site each: a software rasterizer
    // compiles each call's code again.
    bool faded = baked_flag(4u);
    vec3 baked = base.rgb * v_color.rgb;
    float alpha = base.a;
    if (faded) {
        vec3 centre = vec3(v_uv1.x, v_color.a, v_uv1.y);
        float d = distance(centre, u_view.camera_position.xyz);
        float fmin = branch_value(baked_fade.x);
        float fmax = branch_value(baked_fade.y);
        if (d > fmax)
            discard;
        float fade = 1.0;
        if (d > fmin && fmax > fmin)
            fade = 1.0 - (d - fmin) / (fmax - fmin);
        if (fade < dither4(gl_FragCoord.xy))
            discard;
    } else {
        alpha *= v_color.a;
        baked += standard_lighting(s, base.rgb);
    }
    vec4 color = vec4(baked_detail(baked, detail), alpha);
    if (!faded && baked_flag(1u))
        color = vec4(color.rgb * color.a, 1.0);
    if (standard_flag(2))
        color = apply_fog_or_black(color, !faded && baked_flag(2u), s.world_position);
    out_color = standard_output(color);
}
)";

constexpr std::string_view detail_fn = R"(
vec3 detail_stage(vec3 stored, vec3 detail) {
    return clamp(stored * detail * 2.0, 0.0, 1.0);
}
)";

// One uniform binding: a 16-byte std140 block.
constexpr std::uint32_t block_size = 16;

// Fills exactly one block, so the vector starts at offset 0.
std::vector<std::uint8_t> vec4_block(const glm::vec4& v)
{
    std::vector<std::uint8_t> bytes;
    gpu::std140::Writer(bytes, block_size).vec4(0, {v.x, v.y, v.z, v.w});
    return bytes;
}

} // namespace

// The values carry no binding number, so their order here must follow baked_bindings, from 100 to
// 104.
void BakedExt::append_values(std::vector<gpu::MaterialValue>& values) const
{
    std::vector<std::uint8_t> flag_bytes;
    // The shader reads four bits: 1 multiplies the colour by alpha and outputs alpha 1, 2 selects
    // the black fog variant, 4 turns on the distance fade and 8 the detail texture. Bits 1 and 2
    // have no effect while 4 is set.
    gpu::std140::Writer(flag_bytes, block_size).u32(0, flags);
    values.emplace_back(std::move(flag_bytes));
    // x and y are the distances where the fade starts and ends. With 10 and 20, a centre 15 away
    // has fade 0.5, and the dither drops 8 of every 16 pixels.
    values.emplace_back(vec4_block(fade));
    // A 2x2 matrix by columns: u takes x and z, v takes y and w, and the offset's x and y are
    // added after.
    values.emplace_back(vec4_block(detail_linear));
    // A z above 0.5 makes the detail start from the mesh's raw first UV set instead of the
    // material's UV.
    values.emplace_back(vec4_block(detail_offset));
    values.emplace_back(detail);
}

// Shares the shader text itself, so another shader that splices it in combines detail by the same
// formula.
std::string_view detail_function()
{
    return detail_fn;
}

// The numbers repeat the layout lines in baked_fragment. Each uniform is a single block; the
// texture has no block size.
std::vector<gpu::BindingDesc> baked_bindings()
{
    using gpu::BindingKind;
    return {{BindingKind::Uniform, block_size, 100},
            {BindingKind::Uniform, block_size, 101},
            {BindingKind::Uniform, block_size, 102},
            {BindingKind::Uniform, block_size, 103},
            {BindingKind::Texture2D, 0, 104}};
}

// Bounds the mesh by a sphere around its box, in the mesh's own space. The lit flag starts false,
// so the entity is expected to start with the plain material.
BakedSwap baked_swap_for(core::Handle<gpu::StandardMaterial> plain, core::Handle<BakedMaterial> lit,
                         const gpu::MeshData& mesh)
{
    // A mesh without positions keeps this huge radius, so practically any light sphere counts as
    // reaching it.
    BakedSwap swap{std::move(plain), std::move(lit), glm::vec3(0.0f), 1'000'000.0f, false};
    if (mesh.positions.empty())
        return swap;
    glm::vec3 low = mesh.positions.front();
    glm::vec3 high = low;
    for (const glm::vec3& p : mesh.positions) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    swap.centre = (low + high) * 0.5f;
    // Half the box diagonal: corners (0,0,0) and (2,4,4) give centre (1,2,2) and radius 3.
    swap.radius = glm::length((high - low) * 0.5f);
    return swap;
}

// Moves the bounding sphere into the world and tests it against each light sphere. No spheres
// means not reached.
bool reached(const std::vector<LightSphere>& spheres, const core::GlobalTransform& global, const BakedSwap& swap)
{
    const glm::mat4& m = global.matrix;
    const glm::vec3 x(m[0]), y(m[1]), z(m[2]);
    const glm::vec3 centre = x * swap.centre.x + y * swap.centre.y + z * swap.centre.z + glm::vec3(m[3]);
    // The longest axis scales the radius, so a mesh stretched 3 times along one axis gets a sphere
    // 3 times as large, which may count as reached a little early.
    const float radius = swap.radius * std::max({glm::length(x), glm::length(y), glm::length(z)});
    return std::any_of(spheres.begin(), spheres.end(), [&](const LightSphere& sphere) {
        // Strict, so spheres that merely touch do not count: 2 + 3 against a distance of 5 is not
        // reached.
        return sphere.radius + radius > glm::distance(sphere.position, centre);
    });
}

// Returns how many meshes are lit now, not how many were switched in this run.
std::uint64_t swap_meshes(const std::vector<LightSphere>& spheres, const BlackLightmap& black,
                          core::Query<core::Entity, const core::GlobalTransform&, core::Mut<BakedSwap>> meshes,
                          core::Commands& commands)
{
    std::uint64_t lit = 0;
    for (auto [entity, global, swap] : meshes) {
        const bool now = reached(spheres, global, *std::as_const(swap));
        lit += now ? 1 : 0;
        // Reads go through as_const, and the mutable access is used only when the state flips.
        // Unchanged meshes also queue no commands.
        if (now == std::as_const(swap)->lit)
            continue;
        swap->lit = now;
        // The old material comes off in the same step as the new one goes on, so the mesh is not
        // drawn with both. A glow material is removed here too, but the way back inserts only the
        // plain one.
        if (now)
            commands.entity(entity)
                .remove<gpu::MeshMaterial3d<gpu::StandardMaterial>>()
                .remove<gpu::MeshMaterial3d<glow::GlowMaterial>>()
                .insert(gpu::MeshMaterial3d<BakedMaterial>{swap->lit_material},
                        gpu::Lightmap{black.image, {0.0f, 0.0f, 1.0f, 1.0f}, false});
        else
            commands.entity(entity)
                .remove<gpu::MeshMaterial3d<BakedMaterial>>()
                .remove<gpu::Lightmap>()
                .insert(gpu::MeshMaterial3d<gpu::StandardMaterial>{swap->plain_material});
    }
    return lit;
}

// Writes only when the lit or doubled count changes; a change in the number of spheres alone logs
// nothing.
void log_swap(SwapLog& log, std::uint64_t lit_meshes, std::uint64_t doubled, std::size_t spheres)
{
    if (log.lit_meshes == lit_meshes && log.doubled == doubled)
        return;
    log = {lit_meshes, doubled};
    havenrun::write_event("baked_swap",
                          fmt::format("lit_meshes={} dynamic_lights={} doubled_materials={}", lit_meshes, spheres,
                                      doubled));
}

// Does nothing until the lights, the effects and the black lightmap all exist. The doubled query
// counts entities that carry the baked and glow materials at once.
void swap_baked(core::Commands commands, std::optional<core::Res<actor_light::DynamicLights>> dynamic,
                std::optional<core::Res<light_effects::LightEffects>> effects,
                std::optional<core::Res<BlackLightmap>> black,
                core::Query<core::Entity, const core::GlobalTransform&, core::Mut<BakedSwap>> meshes,
                core::Query<const gpu::MeshMaterial3d<BakedMaterial>&, const gpu::MeshMaterial3d<glow::GlowMaterial>&>
                    doubled,
                core::Local<SwapLog> log)
{
    if (!dynamic || !effects || !black)
        return;
    const std::vector<LightSphere> spheres = light_effects::light_spheres(**dynamic, **effects);
    const std::uint64_t lit = swap_meshes(spheres, **black, meshes, commands);
    log_swap(*log, lit, doubled.count(), spheres.size());
}

// Puts detail_stage in at the marker, which stands above baked_detail because GLSL needs a
// function declared before it is called.
std::string baked_kind_source()
{
    return gpu::splice_first(baked_fragment, DETAIL_FN_MARKER, detail_fn);
}

void BakedPlugin::build(core::App& app) const
{
    const std::vector<gpu::BindingDesc> bindings = baked_bindings();
    gpu::add_standard_extension<BakedExt>(app, "baked", baked_kind_source(), bindings);
    auto& images = app.world().resource_mut<core::Assets<gpu::Image>>();
    // One black image serves every lit mesh; swap_baked waits for this resource.
    app.insert_resource(BlackLightmap{images.add(gpu::black_image())});
    app.add_systems(core::PostUpdate, swap_baked);
    world::map_change::report_asset_store<BakedMaterial>(app, world::map_change::AssetStore::baked_materials);
}

} // namespace render::baked
