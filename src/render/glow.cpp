#include "render/glow.hpp"

#include "main/event_log.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>

#include <utility>

namespace render::glow {
namespace {

bool same(const glm::vec4& a, const glm::vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool same_uv(const gpu::UvTransform& a, const gpu::UvTransform& b)
{
    return a.matrix[0][0] == b.matrix[0][0] && a.matrix[0][1] == b.matrix[0][1] && a.matrix[1][0] == b.matrix[1][0] &&
           a.matrix[1][1] == b.matrix[1][1] && a.offset.x == b.offset.x && a.offset.y == b.offset.y;
}

gpu::UvTransform as_uv_transform(const LayerTransform& layer)
{
    gpu::UvTransform out;
    out.matrix = glm::mat2(layer.linear.x, layer.linear.y, layer.linear.z, layer.linear.w);
    out.offset = layer.offset;
    return out;
}

// Both alpha modes equal, and the cut-off too in mask mode.
bool same_alpha_mode(const gpu::StandardMaterial& a, const gpu::StandardMaterial& b)
{
    if (a.alpha_mode != b.alpha_mode)
        return false;
    return a.alpha_mode != gpu::BlendMode::Mask || a.alpha_cutoff == b.alpha_cutoff;
}

void log_mesh_at(const GlowEntry& entry, const core::Transform* transform)
{
    const glm::vec3 p = transform ? transform->translation : glm::vec3{0.0f};
    havenrun::write_event("glow_mesh_at", fmt::format("material={} gu=({:.0f}, {:.0f}, {:.0f})", entry.name,
                                                      -p.z / 0.02f, p.x / 0.02f, p.y / 0.02f));
}

// The glow material of standard material `key` for entry `index`, made on
// first use; none when the standard material is not in its store.
std::optional<core::Handle<GlowMaterial>> glow_material_for(MapGlow& glow, MaterialKey key, std::size_t index,
                                                           const core::Handle<gpu::StandardMaterial>& standard,
                                                           const core::Assets<gpu::StandardMaterial>& standards,
                                                           core::Assets<GlowMaterial>& materials)
{
    if (const auto made = glow.made.find(key); made != glow.made.end())
        return made->second;
    const GlowEntry& entry = glow.entries[index];
    const gpu::StandardMaterial* base = standards.get(standard);
    if (!base) {
        // Said once, so a material that never glows is not a silent mystery.
        if (glow.missing_logged.insert(key).second)
            havenrun::write_event("glow_material_refused",
                                  fmt::format("material={} reason=standard_material_missing", entry.name));
        return std::nullopt;
    }
    GlowMaterial material;
    material.base = *base;
    material.extension = glow_params(entry);
    core::Handle<GlowMaterial> handle = materials.add(std::move(material));
    glow.made.emplace(key, handle);
    const bool moves = entry_moves(entry);
    havenrun::write_event("glow_material_made",
                          fmt::format("material={} masked={} moves={}", entry.name, entry.mask.valid(), moves));
    if (moves)
        glow.items.push_back({handle, index});
    return handle;
}

// The texture transforms of a static item at t written into its material
// when they changed.
void move_layers(GlowMaterial& material, const LayerTransform& base, const LayerTransform& glow_layer,
                 const LayerTransform& mask)
{
    const gpu::UvTransform uv = as_uv_transform(base);
    const glm::vec4 offsets{glow_layer.offset, mask.offset};
    GlowParams& params = material.extension.params;
    if (same_uv(material.base.uv_transform, uv) && same(params.glow_linear, glow_layer.linear) &&
        same(params.mask_linear, mask.linear) && same(params.offsets, offsets))
        return;
    material.base.uv_transform = uv;
    params.glow_linear = glow_layer.linear;
    params.mask_linear = mask.linear;
    params.offsets = offsets;
    material.modified();
}

void log_glow_uv(const GlowEntry& entry, float t, const LayerTransform& base, const LayerTransform& glow_layer,
                 const LayerTransform& mask)
{
    havenrun::write_event(
        "glow_uv",
        fmt::format("material={} t={:.2f} base_offset=({:.4f}, {:.4f}) glow_offset=({:.4f}, {:.4f}) "
                    "glow_linear=({:.4f}, {:.4f}, {:.4f}, {:.4f}) mask_offset=({:.4f}, {:.4f})",
                    entry.name, t, base.offset.x, base.offset.y, glow_layer.offset.x, glow_layer.offset.y,
                    glow_layer.linear.x, glow_layer.linear.y, glow_layer.linear.z, glow_layer.linear.w, mask.offset.x,
                    mask.offset.y));
}

// Whether this run may write UV log events: within 3 seconds of the map's
// first run, at most every half second.
bool uv_log_gate(MapGlow& glow, float t)
{
    if (!glow.first_time)
        glow.first_time = t;
    const bool open = t - *glow.first_time <= 3.0f && (!glow.last_uv_log || t - *glow.last_uv_log >= 0.5f);
    if (open)
        glow.last_uv_log = t;
    return open;
}

} // namespace

bool same_params(const GlowParams& a, const GlowParams& b)
{
    return same(a.glow_linear, b.glow_linear) && same(a.mask_linear, b.mask_linear) && same(a.offsets, b.offsets) &&
           same(a.fade_from_linear, b.fade_from_linear) && same(a.fade_to_linear, b.fade_to_linear) &&
           same(a.fade_offsets, b.fade_offsets) && same(a.cmod, b.cmod) && a.flags == b.flags &&
           a.fade_alpha == b.fade_alpha && a.alpha_ref == b.alpha_ref && same(a.detail_linear, b.detail_linear) &&
           same(a.detail_offset, b.detail_offset);
}

void GlowExt::append_values(std::vector<gpu::MaterialValue>& values) const
{
    values.emplace_back(glow_block_bytes(params));
    for (const ImageHandle* image : {&glow, &mask, &fade_from, &fade_to, &detail})
        values.emplace_back(*image);
}

MaterialKey material_key(core::AssetId<gpu::StandardMaterial> id)
{
    return (MaterialKey{id.generation} << 32) | id.index;
}

bool entry_moves(const GlowEntry& entry)
{
    return entry.sequence || !entry.base_mods.empty() || !entry.glow_mods.empty() || !entry.mask_mods.empty();
}

LayerTransform layer_at(const Modifiers& mods, float t)
{
    const pkg_assets::material::UvTransform m = pkg_assets::material::eval_modifiers(mods, t);
    return {{m.a, m.b, m.c, m.d}, {m.e, m.f}};
}

GlowExt glow_params(const GlowEntry& entry)
{
    GlowExt ext;
    GlowParams& p = ext.params;
    const LayerTransform glow_layer = layer_at(entry.glow_mods, 0.0f);
    const LayerTransform mask = layer_at(entry.mask_mods, 0.0f);
    p.glow_linear = glow_layer.linear;
    p.mask_linear = mask.linear;
    p.offsets = {glow_layer.offset, mask.offset};
    p.cmod = entry.cmod.value_or(glm::vec4{1.0f});
    p.alpha_ref = entry.alpha_ref.value_or(0.0f);
    if (entry.detail) {
        p.detail_linear = entry.detail->linear;
        p.detail_offset = entry.detail->offset;
        ext.detail = entry.detail->texture;
    }
    if (entry.glow.valid())
        p.flags |= GLOW_LAYER | (entry.mask.valid() ? GLOW_MASKED : 0u);
    if (entry.cmod)
        p.flags |= GLOW_CMOD;
    if (entry.alpha_ref)
        p.flags |= GLOW_ALPHA_TEST;
    if (entry.detail)
        p.flags |= GLOW_DETAIL;
    ext.glow = entry.glow;
    ext.mask = entry.mask;
    return ext;
}

bool variant_eq(const glm::vec4& a, const glm::vec4& b)
{
    return same(a, b);
}

bool same_glow_material(const GlowMaterial& a, const GlowMaterial& b)
{
    const gpu::StandardMaterial& x = a.base;
    const gpu::StandardMaterial& y = b.base;
    return variant_eq(x.base_color, y.base_color) && same_alpha_mode(x, y) &&
           x.base_color_texture == y.base_color_texture && same_uv(x.uv_transform, y.uv_transform) &&
           same_params(a.extension.params, b.extension.params) && a.extension.glow == b.extension.glow &&
           a.extension.mask == b.extension.mask && a.extension.fade_from == b.extension.fade_from &&
           a.extension.fade_to == b.extension.fade_to;
}

void apply_glow(core::Query<core::Entity, const gpu::MeshMaterial3d<gpu::StandardMaterial>&,
                            core::Maybe<const core::Transform&>, core::Added<gpu::MeshMaterial3d<gpu::StandardMaterial>>>
                    meshes,
                core::ResMut<MapGlow> glow, core::Res<core::Assets<gpu::StandardMaterial>> standards,
                core::ResMut<core::Assets<GlowMaterial>> materials, core::Commands commands)
{
    if (glow->by_material.empty())
        return;
    std::uint64_t swapped = 0;
    for (auto [entity, standard, transform] : meshes) {
        const MaterialKey key = material_key(standard.material.id());
        const auto found = glow->by_material.find(key);
        if (found == glow->by_material.end())
            continue;
        const std::size_t index = found->second;
        if (std::uint32_t& logged = glow->mesh_logs[index]; logged <= 2) {
            ++logged;
            log_mesh_at(glow->entries[index], transform);
        }
        const auto handle = glow_material_for(*glow, key, index, standard.material, *standards, *materials);
        if (!handle)
            continue;
        commands.entity(entity).remove<gpu::MeshMaterial3d<gpu::StandardMaterial>>().insert(
            gpu::MeshMaterial3d<GlowMaterial>{*handle});
        ++swapped;
    }
    if (swapped == 0)
        return;
    glow->meshes_swapped += swapped;
    havenrun::write_event("glow_meshes", fmt::format("swapped={} total={} glow_materials={} moving={}", swapped,
                                                     glow->meshes_swapped, glow->made.size(), glow->items.size()));
}

void animate_static(MapGlow& glow, core::Assets<GlowMaterial>& materials, float t)
{
    const bool log = uv_log_gate(glow, t);
    std::size_t position = 0;
    for (const GlowItem& item : glow.items) {
        ++position;
        const GlowEntry& entry = glow.entries[item.entry];
        if (entry.sequence)
            continue;
        const LayerTransform base = layer_at(entry.base_mods, t);
        const LayerTransform glow_layer = layer_at(entry.glow_mods, t);
        const LayerTransform mask = layer_at(entry.mask_mods, t);
        if (GlowMaterial* material = materials.get_mut(item.material))
            move_layers(*material, base, glow_layer, mask);
        if (log && position <= 10)
            log_glow_uv(entry, t, base, glow_layer, mask);
    }
}

void animate_glow(core::Res<core::Time<>> time, core::ResMut<MapGlow> glow,
                  core::ResMut<core::Assets<GlowMaterial>> materials)
{
    if (glow->items.empty())
        return;
    animate_static(*glow, *materials, time->elapsed_seconds());
}

void GlowPlugin::build(core::App& app) const
{
    std::vector<gpu::BindingDesc> extra = glow_library_bindings();
    extra.insert(extra.end(), {{gpu::BindingKind::Texture2D, 0, 115},
                               {gpu::BindingKind::Texture2D, 0, 117},
                               {gpu::BindingKind::Texture2D, 0, 128}});
    gpu::add_standard_extension<GlowExt>(app, "glow", assemble_glow_shader(glow_fragment_source()), extra);
    app.init_resource<MapGlow>();
    world::map_change::reset_on_map_unload<MapGlow>(app);
    app.add_systems(core::PostUpdate, apply_glow);
    app.add_systems(core::Update, animate_glow);
}

} // namespace render::glow
