/*
 * Replaces the standard material of meshes whose material has a glow entry with an extended
 * material that adds glow, mask, detail and combiner layers. A newly added mesh is looked up by
 * its material's key in MapGlow; the first one to use a key builds the glow material from the
 * entry, and later ones share it. Materials whose entry moves are also listed in MapGlow for the
 * animation, which runs after the sequences have ticked. For an entry with a sequence, hidden
 * meshes are spawned that show its other looks ahead of time. MapGlow is reset when the map
 * unloads.
 */
#include "render/glow.hpp"

#include "base/event_log.hpp"
#include "render/env_map.hpp"
#include "render/glow_combiner.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace render::glow {
namespace {

// Exact comparison with no tolerance, so the smallest change counts as a difference; a NaN
// component makes a vector unequal even to itself.
bool same(const glm::vec4& a, const glm::vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Both alpha modes equal, and the cut-off too in mask mode.
bool same_alpha_mode(const gpu::StandardMaterial& a, const gpu::StandardMaterial& b)
{
    if (a.alpha_mode != b.alpha_mode)
        return false;
    return a.alpha_mode != gpu::BlendMode::Mask || a.alpha_cutoff == b.alpha_cutoff;
}

// Logs the position with the engine's scale and axes undone: a translation of (2, 1, -4) is
// written as (200, 100, 50). A mesh without a transform is logged at the origin.
void log_mesh_at(const GlowEntry& entry, const core::Transform* transform)
{
    const glm::vec3 p = transform ? transform->translation : glm::vec3{0.0f};
    havenrun::write_event("glow_mesh_at", fmt::format("material={} gu=({:.0f}, {:.0f}, {:.0f})", havenrun::field_value(entry.name),
                                                      -p.z / 0.02f, p.x / 0.02f, p.y / 0.02f));
}

// The textures and blend a look binds: two looks that agree on them run the
// same shader variants on a driver that specializes them by bound state.
std::vector<std::uint64_t> look_key(const GlowMaterial& material)
{
    auto image = [](const ImageHandle& handle) {
        const auto id = handle.id();
        // The added 1 keeps a valid handle of generation 0 and index 0 apart from an invalid one,
        // which gives 0.
        return handle.valid() ? (std::uint64_t{id.generation} << 32 | id.index) + 1 : 0;
    };
    // Colours, offsets and other plain numbers stay out of the key, so looks that differ in those
    // alone count as one.
    const GlowExt& e = material.extension;
    return {static_cast<std::uint64_t>(material.base.alpha_mode),
            image(material.base.base_color_texture),
            image(e.glow),
            image(e.mask),
            image(e.fade_from),
            image(e.fade_to),
            image(e.comb_tex0),
            image(e.comb_tex1),
            image(e.comb_tex2),
            image(e.comb_tex3),
            image(e.comb_cube)};
}

// At most this many looks of one entry are warmed (every variant and every
// cross-fade between two textured ones, the distinct ones).
constexpr std::size_t looks_per_entry = 32;

// The looks a material that follows `sequence` can take besides the one it
// starts with, built on `start`.
std::vector<GlowMaterial> sequence_looks(const GlowMaterial& start, const GlowSequence& sequence)
{
    // Lists each variant alone, then each ordered pair of textured variants as a cross-fade, since
    // fading from A to B binds the textures the other way round from B to A. Three textured
    // variants give 3 + 6 = 9 states.
    std::vector<mat_seq::ResolvedVariant> states;
    for (std::size_t to = 0; to < sequence.variants.size(); ++to) {
        states.push_back({to, std::nullopt, 0});
        for (std::size_t from = 0; from < sequence.variants.size(); ++from)
            if (from != to && sequence.variants[from].texture.valid() && sequence.variants[to].texture.valid())
                states.push_back({to, from, 128});
    }
    // Starting with the key of the start look keeps that look out of the result, as the real mesh
    // already shows it.
    std::vector<std::vector<std::uint64_t>> seen{look_key(start)};
    std::vector<GlowMaterial> looks;
    for (const mat_seq::ResolvedVariant& state : states) {
        // The limit counts distinct looks, not states tried, so duplicates do not use it up. Six
        // textured variants give 6 + 30 = 36 states, and if all differ the last ones are left out.
        if (looks.size() == looks_per_entry)
            break;
        GlowMaterial look = variant_material(start, sequence, state, 0.0f);
        std::vector<std::uint64_t> key = look_key(look);
        if (std::ranges::find(seen, key) != seen.end())
            continue;
        seen.push_back(std::move(key));
        looks.push_back(std::move(look));
    }
    return looks;
}

// Meshes that show each other look of a material following sequences, drawn
// only out of sight in the first frame with the first mesh's lightmap.
void spawn_looks(core::Commands& commands, const GlowMaterial& start, const GlowSequence& sequence,
                 core::Assets<GlowMaterial>& materials, const gpu::Mesh3d& mesh, const gpu::Lightmap* lightmap)
{
    // The whole list is built before the first add, so start may refer to a material in the same
    // store that the loop adds to.
    for (GlowMaterial& look : sequence_looks(start, sequence)) {
        const core::Entity entity =
            commands
                .spawn(gpu::Mesh3d{mesh.mesh}, gpu::MeshMaterial3d<GlowMaterial>{materials.add(std::move(look))},
                       core::Transform{}, gpu::WarmUpOnly{}, world::map_change::MapScoped{})
                .id();
        if (lightmap)
            commands.entity(entity).insert(*lightmap);
    }
}

// The glow material of standard material `key` for entry `index`, made on
// first use; none when the standard material is not in its store.
std::optional<core::Handle<GlowMaterial>> glow_material_for(MapGlow& glow, MaterialKey key, std::size_t index,
                                                           const core::Handle<gpu::StandardMaterial>& standard,
                                                           const core::Assets<gpu::StandardMaterial>& standards,
                                                           core::Assets<GlowMaterial>& materials)
{
    // Meshes that share a standard material share one glow material, so a change to it shows on
    // all of them.
    if (const auto made = glow.made.find(key); made != glow.made.end())
        return made->second;
    const GlowEntry& entry = glow.entries[index];
    const gpu::StandardMaterial* base = standards.get(standard);
    // A refusal is not stored in made, so a mesh added later with the same material tries again;
    // missing_logged limits just the event.
    if (!base) {
        // Said once, so a material that never glows is not a silent mystery.
        if (glow.missing_logged.insert(key).second)
            havenrun::write_event("glow_material_refused",
                                  fmt::format("material={} reason=standard_material_missing", havenrun::field_value(entry.name)));
        return std::nullopt;
    }
    GlowMaterial material;
    // The base is a copy: the standard material stays as it was, and later changes to it do not
    // reach the glow material.
    material.base = *base;
    material.extension = glow_params(entry);
    core::Handle<GlowMaterial> handle = materials.add(std::move(material));
    glow.made.emplace(key, handle);
    const bool moves = entry_moves(entry);
    havenrun::write_event("glow_material_made",
                          fmt::format("material={} masked={} moves={}", havenrun::field_value(entry.name), entry.mask.valid(), moves));
    // Materials whose entry does not move stay out of items and keep the values glow_params gave
    // them.
    if (moves)
        glow.items.push_back({handle, index});
    return handle;
}

} // namespace

bool same_uv_transform(const gpu::UvTransform& a, const gpu::UvTransform& b)
{
    return a.matrix[0][0] == b.matrix[0][0] && a.matrix[0][1] == b.matrix[0][1] && a.matrix[1][0] == b.matrix[1][0] &&
           a.matrix[1][1] == b.matrix[1][1] && a.offset.x == b.offset.x && a.offset.y == b.offset.y;
}

// glm::mat2 takes its values column by column, so a linear part of (1, 2, 3, 4) becomes the
// columns (1, 2) and (3, 4).
gpu::UvTransform uv_transform_of(const LayerTransform& layer)
{
    gpu::UvTransform out;
    out.matrix = glm::mat2(layer.linear.x, layer.linear.y, layer.linear.z, layer.linear.w);
    out.offset = layer.offset;
    return out;
}

// Fields are compared one by one, so a field added to GlowParams has to be added here too, or a
// change in it alone goes unnoticed.
bool same_params(const GlowParams& a, const GlowParams& b)
{
    return same(a.glow_linear, b.glow_linear) && same(a.mask_linear, b.mask_linear) && same(a.offsets, b.offsets) &&
           same(a.fade_from_linear, b.fade_from_linear) && same(a.fade_to_linear, b.fade_to_linear) &&
           same(a.fade_offsets, b.fade_offsets) && same(a.cmod, b.cmod) && a.flags == b.flags &&
           a.fade_alpha == b.fade_alpha && a.alpha_ref == b.alpha_ref && same(a.detail_linear, b.detail_linear) &&
           same(a.detail_offset, b.detail_offset);
}

// The combiner block for entries without a combiner. With count and flags both 0,
// GlowExt::specialize leaves the combiner part out of the shader.
combiner::CombParams identity_comb()
{
    combiner::CombParams off; // stages default to the neutral stage
    off.tfactor = {0.0f, 0.0f, 0.0f, 0.0f};
    off.cmod = {0.0f, 0.0f, 0.0f, 0.0f};
    off.count = 0;
    off.flags = 0;
    return off;
}

// The values carry no slot numbers, so their order has to follow glow_bindings: the parameter
// block, glow and mask first, then the two fade textures, the combiner's, and detail last.
void GlowExt::append_values(std::vector<gpu::MaterialValue>& values) const
{
    values.emplace_back(glow_block_bytes(params));
    for (const ImageHandle* image : {&glow, &mask, &fade_from, &fade_to})
        values.emplace_back(*image);
    combiner::append_comb_values(comb, {comb_tex0, comb_tex1, comb_tex2, comb_tex3}, comb_cube, values);
    values.emplace_back(detail);
}

void GlowExt::specialize(gpu::PipelineKey& key) const
{
    // These flags select the shader variant, so materials that differ in texture or offset alone
    // can share a pipeline. GLOW_ALPHA_TEST is not in the mask and does not enter parts.
    std::uint32_t parts = GLOW_PARTS_NAMED | (params.flags & (GLOW_LAYER | GLOW_MASKED | GLOW_FADE | GLOW_CMOD | GLOW_DETAIL));
    // Stages, or a combiner that colours the base or the glow (with none, by white).
    if (comb.count > 0 || (comb.flags & 5u) != 0) {
        // This assigns the whole constant set, so the parts constant has to be written after it;
        // set earlier, it would be overwritten.
        key.constants = combiner::comb_constants(comb);
        parts |= GLOW_PART_COMB;
    }
    key.constants[GLOW_PARTS_ID] = parts;
}

std::vector<gpu::BindingDesc> glow_bindings()
{
    std::vector<gpu::BindingDesc> bindings = glow_library_bindings();
    bindings.push_back({gpu::BindingKind::Texture2D, 0, 115});
    bindings.push_back({gpu::BindingKind::Texture2D, 0, 117});
    // The combiner's bindings sit between the fade textures and detail, the same place that
    // append_values gives their values.
    for (const gpu::BindingDesc& comb : combiner::comb_bindings())
        bindings.push_back(comb);
    bindings.push_back({gpu::BindingKind::Texture2D, 0, 128});
    return bindings;
}

void glow_layer_params(GlowExt& ext, const std::optional<combiner::CombSource>& source, float t)
{
    if (!source) {
        ext.comb = identity_comb();
        // The handles are cleared along with the parameters, so an extension that had a combiner
        // before does not keep its textures bound.
        ext.comb_tex0 = ext.comb_tex1 = ext.comb_tex2 = ext.comb_tex3 = ext.comb_cube = ImageHandle{};
        return;
    }
    ext.comb = comb_params_at(*source, t);
    ext.comb_tex0 = source->textures[0];
    ext.comb_tex1 = source->textures[1];
    ext.comb_tex2 = source->textures[2];
    ext.comb_tex3 = source->textures[3];
    ext.comb_cube = source->cube;
}

// The generation fills the high 32 bits, so a store slot used again under a new generation gets a
// different key: generation 2, index 5 gives 8589934597.
MaterialKey material_key(core::AssetId<gpu::StandardMaterial> id)
{
    return (MaterialKey{id.generation} << 32) | id.index;
}

// Judged by whether modifiers exist, not by what they evaluate to: a modifier with a constant
// result still counts as moving. A sequence alone is enough.
bool entry_moves(const GlowEntry& entry)
{
    const auto moving_stage = [](const Modifiers& mods) { return !mods.empty(); };
    const bool comb_moves = entry.comb && std::ranges::any_of(entry.comb->stage_mods, moving_stage);
    return entry.sequence || !entry.base_mods.empty() || !entry.glow_mods.empty() || !entry.mask_mods.empty() ||
           comb_moves;
}

// Evaluates the modifiers at time t and splits the result: a to d become the linear part, e and f
// the offset.
LayerTransform layer_at(const Modifiers& mods, float t)
{
    const pkg_assets::material::UvTransform m = pkg_assets::material::eval_modifiers(mods, t);
    return {{m.a, m.b, m.c, m.d}, {m.e, m.f}};
}

// Builds the extension as it stands at time 0. Optional values get a neutral default, and the
// flags record which ones the entry really has.
GlowExt glow_params(const GlowEntry& entry)
{
    GlowExt ext;
    GlowParams& p = ext.params;
    const LayerTransform glow_layer = layer_at(entry.glow_mods, 0.0f);
    const LayerTransform mask = layer_at(entry.mask_mods, 0.0f);
    p.glow_linear = glow_layer.linear;
    p.mask_linear = mask.linear;
    // The glow layer's offset goes in xy and the mask's in zw.
    p.offsets = {glow_layer.offset, mask.offset};
    p.cmod = entry.cmod.value_or(glm::vec4{1.0f});
    p.alpha_ref = entry.alpha_ref.value_or(0.0f);
    if (entry.detail) {
        p.detail_linear = entry.detail->linear;
        p.detail_offset = entry.detail->offset;
        ext.detail = entry.detail->texture;
    }
    // GLOW_MASKED is set only together with GLOW_LAYER; a mask without a glow texture sets
    // neither.
    if (entry.glow.valid())
        p.flags |= GLOW_LAYER | (entry.mask.valid() ? GLOW_MASKED : 0u);
    if (entry.cmod)
        p.flags |= GLOW_CMOD;
    // An alpha_ref of 0 and a missing one both store 0, so the flag alone tells them apart.
    if (entry.alpha_ref)
        p.flags |= GLOW_ALPHA_TEST;
    if (entry.detail)
        p.flags |= GLOW_DETAIL;
    ext.glow = entry.glow;
    ext.mask = entry.mask;
    glow_layer_params(ext, entry.comb, 0.0f);
    return ext;
}

bool variant_eq(const glm::vec4& a, const glm::vec4& b)
{
    return same(a, b);
}

// Of the base material, just the colour, alpha mode, texture and UV transform are compared; two
// materials that differ elsewhere in the base can still count as the same.
bool same_glow_material(const GlowMaterial& a, const GlowMaterial& b)
{
    const gpu::StandardMaterial& x = a.base;
    const gpu::StandardMaterial& y = b.base;
    const GlowExt& e = a.extension;
    const GlowExt& f = b.extension;
    const bool same_comb = e.comb == f.comb && e.comb_tex0 == f.comb_tex0 && e.comb_tex1 == f.comb_tex1 &&
                           e.comb_tex2 == f.comb_tex2 && e.comb_tex3 == f.comb_tex3 && e.comb_cube == f.comb_cube;
    return same_comb && variant_eq(x.base_color, y.base_color) && same_alpha_mode(x, y) &&
           x.base_color_texture == y.base_color_texture && same_uv_transform(x.uv_transform, y.uv_transform) &&
           same_params(e.params, f.params) && e.glow == f.glow && e.mask == f.mask && e.fade_from == f.fade_from &&
           e.fade_to == f.fade_to;
}

// The Added filter limits the work to meshes that have just received a standard material. Meshes
// made by spawn_looks carry a glow material from the start and do not come through here.
void apply_glow(core::Query<core::Entity, const gpu::MeshMaterial3d<gpu::StandardMaterial>&,
                            core::Maybe<const core::Transform&>, core::Maybe<const gpu::Mesh3d&>,
                            core::Maybe<const gpu::Lightmap&>, core::Added<gpu::MeshMaterial3d<gpu::StandardMaterial>>>
                    meshes,
                core::ResMut<MapGlow> glow, core::Res<core::Assets<gpu::StandardMaterial>> standards,
                core::ResMut<core::Assets<GlowMaterial>> materials, core::Commands commands)
{
    if (glow->by_material.empty())
        return;
    std::uint64_t swapped = 0;
    for (auto [entity, standard, transform, mesh, lightmap] : meshes) {
        const MaterialKey key = material_key(standard.material.id());
        const auto found = glow->by_material.find(key);
        if (found == glow->by_material.end())
            continue;
        const std::size_t index = found->second;
        // Counting from 0, the values 0, 1 and 2 pass, so three meshes of an entry are logged.
        // This comes before the material is made, so a mesh that is then refused is logged too.
        if (std::uint32_t& logged = glow->mesh_logs[index]; logged <= 2) {
            ++logged;
            log_mesh_at(glow->entries[index], transform);
        }
        // Has to be read before glow_material_for, which adds the key to made.
        const bool new_material = !glow->made.contains(key);
        const auto handle = glow_material_for(*glow, key, index, standard.material, *standards, *materials);
        // A refused mesh keeps its standard material and is drawn without glow.
        if (!handle)
            continue;
        const std::optional<GlowSequence>& sequence = glow->entries[index].sequence;
        // The looks belong to the material, not the mesh, so they are spawned just for the mesh
        // that caused the material to be made.
        if (new_material && sequence && mesh)
            spawn_looks(commands, *materials->get(*handle), *sequence, *materials, *mesh, lightmap);
        commands.entity(entity).remove<gpu::MeshMaterial3d<gpu::StandardMaterial>>().insert(
            gpu::MeshMaterial3d<GlowMaterial>{*handle});
        ++swapped;
    }
    // Without this, the event would be written on runs where no mesh changed.
    if (swapped == 0)
        return;
    glow->meshes_swapped += swapped;
    havenrun::write_event("glow_meshes", fmt::format("swapped={} total={} glow_materials={} moving={}", swapped,
                                                     glow->meshes_swapped, glow->made.size(), glow->items.size()));
}

void GlowPlugin::build(core::App& app) const
{
    gpu::add_standard_extension<GlowExt>(app, "glow", assemble_glow_shader(glow_fragment_source()), glow_bindings());
    app.init_resource<MapGlow>();
    // The sequences' own plugin resets them with the map; the glow animation
    // only reads them, so it runs also where no sequences are loaded.
    app.init_resource<mat_seq::MapSequences>();
    // The reset also empties made, so a key from the old map cannot lead to a glow material built
    // for it.
    world::map_change::reset_on_map_unload<MapGlow>(app);
    // A material made here shows its time 0 state until animate_glow reaches it in a later Update.
    app.add_systems(core::PostUpdate, apply_glow);
    // Running after tick_sequences lets the animation read the sequence state of the same frame,
    // not that of the frame before.
    app.add_systems(core::Update, core::systems(animate_glow).after(mat_seq::tick_sequences));
}

} // namespace render::glow
