// The per-frame glow animation: materials that follow material sequences show
// the variant of the current sequence frames (with cross-fades), the others
// move their texture transforms and combiner stages. A rebuilt material is
// written back only when it differs, so unchanged materials are never
// prepared again by the renderer.
#include "render/glow.hpp"

#include "base/event_log.hpp"
#include "render/env_map.hpp"
#include "render/glow_combiner.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace render::glow {
namespace {

// The count lives in MapGlow's variant_log, so it spans the whole map and not one run. A running
// cross-fade changes alpha again and again, and each change costs one event, so a long fade can
// use up all 40 and later changes of that entry go unlogged.
constexpr std::uint32_t variant_events_per_entry = 40;
constexpr std::size_t combiner_uv_events_per_run = 40;
// Places are counted over the whole item list, including items that follow sequences: with three
// of those among the first ten, seven items write a glow_uv event.
constexpr std::size_t glow_uv_positions = 10;

// There is no tolerance, so even the smallest movement counts as a change; a NaN component makes
// the two differ on every run.
bool same(const glm::vec4& a, const glm::vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool same_state(const mat_seq::ResolvedVariant& a, const mat_seq::ResolvedVariant& b)
{
    if (a.variant != b.variant || a.fade_from.has_value() != b.fade_from.has_value())
        return false;
    // Both sides agree by now on whether a fade is running, so b's source can be read whenever a
    // has one. Alpha counts only during a fade.
    return !a.fade_from || (*a.fade_from == *b.fade_from && a.alpha == b.alpha);
}

std::string fade_text(const mat_seq::ResolvedVariant& state)
{
    if (!state.fade_from)
        return "none";
    return fmt::format("from_variant_{}_alpha_{}", *state.fade_from, state.alpha);
}

// Each entry logs its first state and then each change, within its budget.
void log_variant(MapGlow& glow, std::size_t index, const GlowVariant& shown, const mat_seq::ResolvedVariant& state,
                 float t)
{
    // An existing record is left alone by try_emplace. A new one already holds the current state,
    // so the comparison below finds no change, and the test for zero events is what lets the first
    // state be logged.
    auto [found, inserted] = glow.variant_log.try_emplace(index, VariantLog{state, 0});
    VariantLog& log = found->second;
    if ((!same_state(log.state, state) || log.events == 0) && log.events < variant_events_per_entry) {
        ++log.events;
        havenrun::write_event("glow_seq_variant",
                              fmt::format("material={} t={:.3f} variant={} fade={} glow={} texture={}",
                                          havenrun::field_value(glow.entries[index].name), t, state.variant, fade_text(state),
                                          shown.glow.has_value(), shown.texture.valid()));
    }
    // Stored even when nothing was written, so the next call compares with the last state seen.
    // When several items share an entry, the first one logs a change and the others find it equal.
    log.state = state;
}

// The base colour: a cross-fade of two variants' textures, or the shown
// variant's own texture with its transform.
void show_base(GlowMaterial& material, const GlowSequence& sequence, const mat_seq::ResolvedVariant& state,
               float t)
{
    const GlowVariant& shown = sequence.variants[state.variant];
    GlowParams& params = material.extension.params;
    // A fade source outside the list counts as no fade, and the shown variant then appears at
    // once.
    const GlowVariant* from = state.fade_from && *state.fade_from < sequence.variants.size()
                                  ? &sequence.variants[*state.fade_from]
                                  : nullptr;
    // Mixing needs both textures; if either is missing, the code falls through to the shown
    // variant alone.
    if (from && from->texture.valid() && shown.texture.valid()) {
        const LayerTransform first = layer_at(from->base_mods, t);
        const LayerTransform second = layer_at(shown.base_mods, t);
        // The shader multiplies the mixed colour into the standard base colour, so a texture left
        // here would enter the product as a further factor. The transforms go to the two fade
        // slots instead, which the shader applies to the mesh's own coordinates.
        material.base.base_color_texture = ImageHandle{};
        material.base.uv_transform = gpu::UvTransform{};
        material.extension.fade_from = from->texture;
        material.extension.fade_to = shown.texture;
        params.fade_from_linear = first.linear;
        params.fade_to_linear = second.linear;
        params.fade_offsets = {first.offset, second.offset};
        // An alpha of 255 means the shown variant alone. An alpha of 51 becomes 0.2, which mixes
        // 0.8 of the old texture with 0.2 of the new one.
        params.fade_alpha = static_cast<float>(state.alpha) / 255.0f;
        params.flags |= GLOW_FADE;
        return;
    }
    material.base.base_color_texture = shown.texture;
    material.base.uv_transform = uv_transform_of(layer_at(shown.base_mods, t));
    // Ends an earlier fade. Its transforms and weight stay in the block, where they have no effect
    // while GLOW_FADE is clear.
    material.extension.fade_from = ImageHandle{};
    material.extension.fade_to = ImageHandle{};
    params.flags &= ~GLOW_FADE;
}

// The glow layer and its mask; without a glow layer the transforms keep
// their values.
void show_glow(GlowParams& params, ImageHandle& glow, ImageHandle& mask, const GlowVariant& shown, float t)
{
    // The parameters are loose references and not a material, so that glow and environment
    // materials can share this function. The mask only weights the glow, so it goes when the layer
    // goes.
    if (!shown.glow) {
        params.flags &= ~(GLOW_LAYER | GLOW_MASKED);
        glow = ImageHandle{};
        mask = ImageHandle{};
        return;
    }
    const LayerTransform glow_layer = layer_at(shown.glow->mods, t);
    const LayerTransform mask_layer = shown.mask ? layer_at(shown.mask->mods, t) : LayerTransform{};
    params.flags |= GLOW_LAYER;
    // The bit is written both ways because the variant shown before may have left it in the other
    // state.
    params.flags = shown.mask ? params.flags | GLOW_MASKED : params.flags & ~GLOW_MASKED;
    params.glow_linear = glow_layer.linear;
    params.mask_linear = mask_layer.linear;
    params.offsets = {glow_layer.offset, mask_layer.offset};
    glow = shown.glow->texture;
    mask = shown.mask ? shown.mask->texture : ImageHandle{};
}

// Whether this run may write UV log events: within 3 seconds of the map's
// first run, at most every half second.
bool uv_log_gate(MapGlow& glow, float t)
{
    if (!glow.first_time)
        glow.first_time = t;
    // With a first run at t = 10.0, runs at 10.0 and 10.5 may log, one at 10.3 may not, and
    // nothing is logged after 13.0. An open answer restarts the half-second wait, so the gate must
    // be asked once per run: a second call at the same t returns false.
    const bool open = t - *glow.first_time <= 3.0f && (!glow.last_uv_log || t - *glow.last_uv_log >= 0.5f);
    if (open)
        glow.last_uv_log = t;
    return open;
}

// What a static item shows at t.
struct StaticLook {
    LayerTransform base;
    LayerTransform glow;
    LayerTransform mask;
    std::optional<combiner::CombParams> comb;
};

StaticLook static_look(const GlowEntry& entry, float t)
{
    // The empty braces leave comb unset, which tells move_layers to keep the material's combiner
    // block as it is.
    StaticLook look{layer_at(entry.base_mods, t), layer_at(entry.glow_mods, t), layer_at(entry.mask_mods, t), {}};
    if (entry.comb)
        look.comb = comb_params_at(*entry.comb, t);
    return look;
}

// Writes the look into the material when any compared value differs;
// textures, flags and the rest keep their values.
void move_layers(GlowMaterial& material, const StaticLook& look)
{
    const gpu::UvTransform uv = uv_transform_of(look.base);
    // Packed as the uniform block holds them, glow in xy and mask in zw, so one comparison covers
    // both.
    const glm::vec4 offsets{look.glow.offset, look.mask.offset};
    GlowParams& params = material.extension.params;
    const bool comb_same = !look.comb || material.extension.comb == *look.comb;
    // Every field written below must also be tested here; one left out would stay stale until some
    // other field moved.
    if (comb_same && same_uv_transform(material.base.uv_transform, uv) && same(params.glow_linear, look.glow.linear) &&
        same(params.mask_linear, look.mask.linear) && same(params.offsets, offsets))
        return;
    material.base.uv_transform = uv;
    params.glow_linear = look.glow.linear;
    params.mask_linear = look.mask.linear;
    params.offsets = offsets;
    if (look.comb)
        material.extension.comb = *look.comb;
    material.modified();
}

void log_combiner_uv(const GlowEntry& entry, float t, const combiner::CombParams& comb)
{
    havenrun::write_event("combiner_uv", fmt::format("kind=glow material={} t={:.2f} stages={} offsets=[{}]",
                                                     havenrun::field_value(entry.name), t, comb.count,
                                                     fmt::join(format_stage_offsets(comb, 0, comb.count), ",")));
}

void log_glow_uv(const GlowEntry& entry, float t, const StaticLook& look)
{
    const LayerTransform& g = look.glow;
    havenrun::write_event(
        "glow_uv",
        fmt::format("material={} t={:.2f} base_offset=({:.4f}, {:.4f}) glow_offset=({:.4f}, {:.4f}) "
                    "glow_linear=({:.4f}, {:.4f}, {:.4f}, {:.4f}) mask_offset=({:.4f}, {:.4f})",
                    havenrun::field_value(entry.name), t, look.base.offset.x, look.base.offset.y, g.offset.x, g.offset.y, g.linear.x,
                    g.linear.y, g.linear.z, g.linear.w, look.mask.offset.x, look.mask.offset.y));
}

} // namespace

// Starting from a copy carries over what a variant does not set, such as the colour modifier, the
// alpha reference and the detail layer. show_base and show_glow change only their own flag bits,
// so GLOW_CMOD, GLOW_ALPHA_TEST and GLOW_DETAIL survive them. The caller must have checked that
// state.variant lies inside sequence.variants, because it is used as an index without a test.
GlowMaterial variant_material(const GlowMaterial& stored, const GlowSequence& sequence,
                              const mat_seq::ResolvedVariant& state, float t)
{
    const GlowVariant& shown = sequence.variants[state.variant];
    GlowMaterial material = stored;
    material.base.base_color = shown.base_color;
    material.base.alpha_mode = shown.alpha_mode;
    material.base.alpha_cutoff = shown.alpha_cutoff;
    show_base(material, sequence, state, t);
    show_glow(material.extension.params, material.extension.glow, material.extension.mask, shown, t);
    glow_layer_params(material.extension, shown.comb, t);
    return material;
}

void animate_sequences(MapGlow& glow, const mat_seq::MapSequences& sequences, core::Assets<GlowMaterial>& materials,
                       float t)
{
    for (const GlowItem& item : glow.items) {
        // Items without a sequence are left to animate_static, which makes the opposite test, so
        // no item is changed by both passes.
        if (item.entry >= glow.entries.size() || !glow.entries[item.entry].sequence)
            continue;
        const GlowSequence& sequence = *glow.entries[item.entry].sequence;
        const mat_seq::ResolvedVariant state = mat_seq::resolve_sequence(sequence.binding, sequences.picks);
        // The resolver never names a variant outside the list; a table that
        // holds none has nothing to show.
        if (state.variant >= sequence.variants.size())
            continue;
        // Logged before the material is looked up, so the event is written even when the asset is
        // missing.
        log_variant(glow, item.entry, sequence.variants[state.variant], state, t);
        const GlowMaterial* stored = materials.get(item.material);
        if (!stored)
            continue;
        // Built as a separate value, so the stored material can still be compared with it and
        // stays untouched when they are equal.
        GlowMaterial rebuilt = variant_material(*stored, sequence, state, t);
        if (same_glow_material(rebuilt, *stored))
            continue;
        GlowMaterial& target = *materials.get_mut(item.material);
        target = std::move(rebuilt);
        target.modified();
    }
}

void animate_env(const MapGlow& glow, const mat_seq::MapSequences& sequences,
                 core::Assets<EnvMaterial>& env_materials, float t)
{
    // Walks the entries and not the items, so an environment material is updated even when its
    // entry has no glow item.
    for (const GlowEntry& entry : glow.entries) {
        if (!entry.sequence || !entry.env)
            continue;
        const mat_seq::ResolvedVariant state = mat_seq::resolve_sequence(entry.sequence->binding, sequences.picks);
        if (state.variant >= entry.sequence->variants.size())
            continue;
        // Looked up read-only first: an unchanged material is not touched.
        const EnvMaterial* stored = env_materials.get(*entry.env);
        if (!stored)
            continue;
        // show_glow works on copies of these three fields; the stored asset is opened for writing
        // only when one of them comes out different.
        GlowParams params = stored->extension.glow_params;
        ImageHandle glow_texture = stored->extension.glow;
        ImageHandle mask = stored->extension.glow_mask;
        show_glow(params, glow_texture, mask, entry.sequence->variants[state.variant], t);
        if (same_params(params, stored->extension.glow_params) && glow_texture == stored->extension.glow &&
            mask == stored->extension.glow_mask)
            continue;
        EnvMaterial& target = *env_materials.get_mut(*entry.env);
        target.extension.glow_params = params;
        target.extension.glow = glow_texture;
        target.extension.glow_mask = mask;
        target.modified();
    }
}

void animate_static(MapGlow& glow, core::Assets<GlowMaterial>& materials, float t)
{
    // Asked once ahead of the loop, so all items of a run share the same answer.
    const bool log = uv_log_gate(glow, t);
    std::size_t position = 0;
    std::size_t combiner_logs = 0;
    for (const GlowItem& item : glow.items) {
        ++position;
        if (item.entry >= glow.entries.size() || glow.entries[item.entry].sequence)
            continue;
        const GlowEntry& entry = glow.entries[item.entry];
        const StaticLook look = static_look(entry, t);
        // A material missing from the store is passed over, but its entry's transforms can still
        // be logged below.
        if (GlowMaterial* material = materials.get_mut(item.material))
            move_layers(*material, look);
        if (!log)
            continue;
        if (look.comb && combiner_logs < combiner_uv_events_per_run) {
            ++combiner_logs;
            log_combiner_uv(entry, t, *look.comb);
        }
        if (position <= glow_uv_positions)
            log_glow_uv(entry, t, look);
    }
}

void animate_glow_at(float t, MapGlow& glow, const mat_seq::MapSequences& sequences,
                     core::Assets<GlowMaterial>& materials, core::Assets<EnvMaterial>* env_materials)
{
    // Returning before the passes also keeps the log window from starting until the map has an
    // item or a sequence.
    if (glow.items.empty() && sequences.sequences.empty())
        return;
    animate_sequences(glow, sequences, materials, t);
    if (env_materials)
        animate_env(glow, sequences, *env_materials, t);
    animate_static(glow, materials, t);
}

void animate_glow(core::Res<core::Time<>> time, core::ResMut<MapGlow> glow,
                  core::Res<mat_seq::MapSequences> sequences, core::ResMut<core::Assets<GlowMaterial>> materials,
                  std::optional<core::ResMut<core::Assets<EnvMaterial>>> env_materials)
{
    // The inner star opens the optional and the outer one the resource, so the address is that of
    // the store itself. A null pointer makes animate_glow_at skip the environment pass.
    animate_glow_at(time->elapsed_seconds(), *glow, *sequences, *materials,
                    env_materials ? &**env_materials : nullptr);
}

} // namespace render::glow
