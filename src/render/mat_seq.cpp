/*
 * Advances the map's material sequences once per frame and puts the outcome on the additive
 * materials that follow them. tick_sequences runs first and stores one pick per sequence in
 * MapSequences; apply_additive, chained behind it, turns those picks into a key, the key into a
 * variant, and the variant into a texture and UV transform. The states, picks and event counters
 * run parallel to the sequence list, so one index addresses all of them. resolve_sequence touches
 * no shared state and can serve other callers with their own bindings.
 */
#include "render/mat_seq.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "world/map_change.hpp"

namespace render::mat_seq {
namespace {

namespace mat = pkg_assets::material;

// Budgets of the per-frame log lines.
constexpr std::uint64_t state_events_per_sequence = 60;
constexpr float tick_log_seconds = 60.0f;
constexpr std::size_t tick_log_sequences = 12;

// Any kind other than 0 counts as a fade, so `to` and `fade` matter only then.
bool is_fade(const SequencePick& pick)
{
    return pick.kind != 0;
}

std::string pick_fields(const std::optional<SequencePick>& pick)
{
    if (!pick)
        return "item=none";
    if (!is_fade(*pick))
        return fmt::format("item={} fade=none", pick->from);
    return fmt::format("item={} fade_from={} alpha={} weight={:.3f}", pick->to, pick->from, pick->fade,
                       static_cast<float>(pick->fade) / 255.0f);
}

void log_state(const MapSequences& all, std::size_t i, float t)
{
    havenrun::write_event("mat_seq_state",
                          fmt::format("seq={} frame={} t={:.3f} current={:.4f} {}", havenrun::field_value(all.sequences[i].path), all.frame,
                                      t, all.states[i].current_time, pick_fields(all.picks[i])));
}

// Logs at most once per whole second of the clock: 3.2 and 3.9 both floor to 3, so the later call
// returns early. The negated comparison also turns away a NaN clock, which `t >= tick_log_seconds`
// would let through.
void log_ticks(MapSequences& all, float t)
{
    if (!(t < tick_log_seconds))
        return;
    const std::int64_t second = pkg_assets::saturating_cast<std::int64_t>(std::floor(t));
    if (all.last_tick_second == second)
        return;
    all.last_tick_second = second;
    for (std::size_t i = 0; i < std::min(all.sequences.size(), tick_log_sequences); ++i)
        havenrun::write_event("mat_seq_tick",
                              fmt::format("seq={} frame={} t={:.3f} current={:.4f} pick={}", havenrun::field_value(all.sequences[i].path),
                                          all.frame, t, all.states[i].current_time, pick_debug_text(all.picks[i])));
}

// The key the picks give, and the first fading position with its faded-from key.
struct PickedKey {
    SequenceKey key;
    std::optional<SequenceKey> faded_from;
    std::uint8_t alpha = 0;
};

// Starts from the default key and overwrites each position whose sequence has a pick. With default
// {0, 0}, a first sequence showing 2 and a second fading from 1 to 3 at alpha 64, the key is {2,
// 3}, the faded-from key {2, 1} and the alpha 64.
PickedKey picked_key(const SequenceBinding& binding, const std::vector<std::optional<SequencePick>>& picks)
{
    PickedKey picked{binding.default_key, std::nullopt, 0};
    std::optional<std::pair<std::size_t, std::size_t>> fading; // position, from item
    const std::size_t positions = std::min(binding.followed.size(), picked.key.size());
    for (std::size_t k = 0; k < positions; ++k) {
        const std::size_t s = binding.followed[k];
        // An index past the picks, or a sequence without a pick, leaves the default item in place.
        if (s >= picks.size() || !picks[s])
            continue;
        const SequencePick& pick = *picks[s];
        if (!is_fade(pick)) {
            picked.key[k] = pick.from;
            continue;
        }
        picked.key[k] = pick.to;
        // Only one fade can be expressed, so the first position wins; a later fading position
        // stands at its target item in both keys.
        if (!fading) {
            fading = {k, pick.from};
            picked.alpha = pick.fade;
        }
    }
    // Copied after the loop so that the faded-from key also holds the picks of the positions
    // behind the fading one.
    if (fading) {
        picked.faded_from = picked.key;
        (*picked.faded_from)[fading->first] = fading->second;
    }
    return picked;
}

void write_transform(particles::BlendMaterial& material, const mat::UvTransform& uv)
{
    material.uv_linear = {uv.a, uv.b, uv.c, uv.d};
    material.uv_offset = {uv.e, uv.f, 0.0f, 0.0f};
    material.modified();
}

// Exact float comparison is enough here: an unchanged transform is evaluated to the same values,
// and then the material is not reported modified.
bool same_transform(const particles::BlendMaterial& material, const mat::UvTransform& uv)
{
    return material.uv_linear == glm::vec4(uv.a, uv.b, uv.c, uv.d) &&
           material.uv_offset == glm::vec4(uv.e, uv.f, 0.0f, 0.0f);
}

void apply_entry(AdditiveSequence& entry, const std::vector<std::optional<SequencePick>>& picks, float t,
                 core::Assets<particles::BlendMaterial>& materials)
{
    const ResolvedVariant resolved = resolve_sequence(entry.binding, picks);
    // An additive surface cannot blend two frames: it shows the faded-from
    // frame until the fade is half done.
    const std::size_t h = resolved.fade_from && resolved.alpha < 128 ? *resolved.fade_from : resolved.variant;
    // Also covers an entry without variants, because an unresolved key gives variant 0.
    if (h >= entry.variants.size())
        return;
    const AdditiveVariant& v = entry.variants[h];
    const mat::UvTransform uv = mat::eval_modifiers(v.mods, t);
    particles::BlendMaterial* material = materials.get_mut(entry.material);
    // Returning before last_variant is set means the full switch is still carried out once the
    // material can be found.
    if (!material)
        return;
    // Within one variant only the modifiers move with the clock, so the texture is left alone and
    // nothing is logged.
    if (entry.last_variant == h) {
        if (!same_transform(*material, uv))
            write_transform(*material, uv);
        return;
    }
    entry.last_variant = h;
    if (v.texture.valid())
        material->texture = v.texture;
    havenrun::write_event("mat_seq_additive",
                          fmt::format("material={} variant={} texture={}", havenrun::field_value(entry.name), h,
                                      v.texture.valid()));
    // Needs no comparison: the modified() call inside also reports the texture assigned above.
    write_transform(*material, uv);
}

} // namespace

// The parallel lists are sized from `sequences` before it is moved into the result; moving it
// earlier would leave them empty.
MapSequences map_sequences(std::vector<mat::MaterialSequence> sequences, std::vector<AdditiveSequence> additive)
{
    MapSequences all;
    all.states.resize(sequences.size());
    for (std::size_t i = 0; i < sequences.size(); ++i)
        all.states[i].paused = sequences[i].paused;
    all.picks.resize(sequences.size());
    all.state_events.resize(sequences.size(), 0);
    all.sequences = std::move(sequences);
    all.additive = std::move(additive);
    return all;
}

// Looks up the picked key, then the default key, and otherwise keeps variant 0. The fade is
// reported only when the faded-from key has a variant of its own. With {0} mapped to 0 and {1} to
// 1, a fade from 0 to 1 at alpha 100 gives variant 1, fade_from 0, alpha 100, and apply_entry
// still shows variant 0 because 100 is below 128.
ResolvedVariant resolve_sequence(const SequenceBinding& binding, const std::vector<std::optional<SequencePick>>& picks)
{
    const PickedKey picked = picked_key(binding, picks);
    const auto& map = binding.key_map;
    ResolvedVariant resolved;
    if (const auto found = map.find(picked.key); found != map.end())
        resolved.variant = found->second;
    else if (const auto fallback = map.find(binding.default_key); fallback != map.end())
        resolved.variant = fallback->second;
    if (picked.faded_from && !map.empty())
        if (const auto from = map.find(*picked.faded_from); from != map.end()) {
            resolved.fade_from = from->second;
            resolved.alpha = picked.alpha;
        }
    return resolved;
}

std::string pick_debug_text(const std::optional<SequencePick>& pick)
{
    if (!pick)
        return "None";
    if (!is_fade(*pick))
        return fmt::format("Some(Show({}))", pick->from);
    return fmt::format("Some(Fade {{ from: {}, to: {}, alpha: {} }})", pick->from, pick->to, pick->fade);
}

void tick_sequences_at(float t, MapSequences& all)
{
    if (all.sequences.empty())
        return;
    ++all.frame;
    for (std::size_t i = 0; i < all.sequences.size(); ++i) {
        const std::optional<SequencePick> p = mat::advance_sequence(all.states[i], all.sequences[i], t);
        // Compared before the old pick is overwritten, and stored before log_state, which reads
        // the pick from the list. The event budget limits only the logging; picks keep updating
        // after it is spent.
        const bool changed = p != all.picks[i];
        all.picks[i] = p;
        if (changed && all.state_events[i] < state_events_per_sequence) {
            ++all.state_events[i];
            log_state(all, i, t);
        }
    }
    log_ticks(all, t);
}

void apply_additive_at(float t, MapSequences& all, core::Assets<particles::BlendMaterial>& materials)
{
    for (AdditiveSequence& entry : all.additive)
        apply_entry(entry, all.picks, t, materials);
}

void tick_sequences(core::Res<core::Time<core::Virtual>> time, core::ResMut<MapSequences> sequences)
{
    tick_sequences_at(time->elapsed_seconds(), *sequences);
}

void apply_additive(core::Res<core::Time<core::Virtual>> time, core::ResMut<MapSequences> sequences,
                    core::ResMut<core::Assets<particles::BlendMaterial>> materials)
{
    if (sequences->additive.empty())
        return;
    apply_additive_at(time->elapsed_seconds(), *sequences, *materials);
}

void MatSeqPlugin::build(core::App& app) const
{
    app.init_asset<particles::BlendMaterial>();
    app.init_resource<MapSequences>();
    world::map_change::reset_on_map_unload<MapSequences>(app);
    // The chain makes the materials use this frame's picks instead of those of the frame before.
    app.add_systems(core::Update, core::chain(tick_sequences, apply_additive));
}

} // namespace render::mat_seq
