#pragma once
// Material sequences: the map's served-game MaterialSequences keep their own
// clocks; the sequence frames a material follows pick one of the variants the
// level loader prepared for it. Additive surfaces that follow sequences get
// the current variant's texture and texture transform here; the glow
// animation resolves its own bindings with the same resolver.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/time.hpp"
#include "pkg_assets/material.hpp"
#include "render/gpu/components.hpp"
#include "render/particles/blend_material.hpp"

namespace render::mat_seq {

// What a sequence shows: item `from` fully (kind 0, from == to), or a fade
// from `from` to `to` by `fade` (0 only from, 255 only to).
using SequencePick = pkg_assets::material::SequenceFrame;

// One frame combination of an additive material: its texture (empty: keep the
// material's) and the texture modifiers of that frame.
struct AdditiveVariant {
    core::Handle<gpu::Image> texture;
    std::vector<pkg_assets::material::TexModifier> mods;
};

// A key: one item index per followed sequence.
using SequenceKey = std::vector<std::size_t>;

// How a material follows sequences: the followed sequence indices, the items
// used where a sequence has no pick, and the variant of each key.
struct SequenceBinding {
    std::vector<std::size_t> followed;
    SequenceKey default_key;
    std::map<SequenceKey, std::size_t> key_map;
};

// A served-game material drawn with the additive blend material whose texture
// follows sequences.
struct AdditiveSequence {
    std::string name;
    std::optional<std::size_t> last_variant;
    SequenceBinding binding;
    std::vector<AdditiveVariant> variants;
    core::Handle<particles::BlendMaterial> material;
};

// Per map: every sequence with its state, its pick after the last tick and
// its "mat_seq_state" count; the additive materials that follow them.
struct MapSequences {
    std::vector<pkg_assets::material::MaterialSequence> sequences;
    std::vector<pkg_assets::material::SequenceState> states;
    std::vector<std::optional<SequencePick>> picks;
    std::vector<std::uint64_t> state_events;
    std::vector<AdditiveSequence> additive;
    std::uint64_t frame = 0;
    std::optional<std::int64_t> last_tick_second;
};

// The map's sequences with fresh states (paused as the sequence says), no
// picks and no events, as the loader hands them over.
MapSequences map_sequences(std::vector<pkg_assets::material::MaterialSequence> sequences,
                           std::vector<AdditiveSequence> additive);

// The variant to show and, while a followed sequence fades, the variant faded
// from with the fade's alpha.
struct ResolvedVariant {
    std::size_t variant = 0;
    std::optional<std::size_t> fade_from;
    std::uint8_t alpha = 0;
    friend bool operator==(const ResolvedVariant&, const ResolvedVariant&) = default;
};
ResolvedVariant resolve_sequence(const SequenceBinding& binding, const std::vector<std::optional<SequencePick>>& picks);

// The picks' standard debug form: "None", "Some(Show(3))",
// "Some(Fade { from: 2, to: 3, alpha: 128 })".
std::string pick_debug_text(const std::optional<SequencePick>& pick);

// One frame at clock t: advances every sequence, logs changed picks, and then
// puts the current variants on the additive materials.
void tick_sequences_at(float t, MapSequences& sequences);
void apply_additive_at(float t, MapSequences& sequences, core::Assets<particles::BlendMaterial>& materials);

void tick_sequences(core::Res<core::Time<core::Virtual>> time, core::ResMut<MapSequences> sequences);
void apply_additive(core::Res<core::Time<core::Virtual>> time, core::ResMut<MapSequences> sequences,
                    core::ResMut<core::Assets<particles::BlendMaterial>> materials);

struct MatSeqPlugin {
    void build(core::App& app) const;
};

} // namespace render::mat_seq
