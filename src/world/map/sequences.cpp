// Material sequences of the translation: the map's shared sequence clocks and,
// per material, one variant for every combination of the frames it may show
// (at most 64), drawn through the glow record or the additive blend material.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "base/event_log.hpp"
#include "render/srgb.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

using pkg_assets::package::PackageObject;

// Limits both the product of the candidate counts and the number of keys made from them.
constexpr std::size_t max_variants = 64;

// Says where the variants go. `glow` and `env` both end in the material's glow record, `env` with
// a link to its environment material as well; `additive` goes to a list of its own.
enum class SequencePath { glow, env, additive };

std::string path_or_none(const std::optional<PackageObject>& object)
{
    return object ? pkg_assets::package::object_path(*object) : "none";
}

// The items a sequence may show: those that last, the held last item of a
// sequence that does not loop, and the start item.
std::vector<std::size_t> candidate_items(const mat::MaterialSequence& sequence, std::size_t start)
{
    std::vector<std::size_t> items;
    // With times 0.5, 0, 0, no loop and start item 1, the result is [0, 2, 1]: item 0 lasts, item
    // 2 is held at the end, and the start item is appended.
    for (std::size_t i = 0; i < sequence.items.size(); ++i)
        if (sequence.items[i].time > 0.0f || (!sequence.loop && i + 1 == sequence.items.size()))
            items.push_back(i);
    // This also keeps the list from being empty, even for a sequence without items; combinations()
    // reads an element of each list and relies on that.
    if (std::find(items.begin(), items.end(), start) == items.end())
        items.push_back(start);
    return items;
}

struct Combinations {
    std::vector<std::vector<std::size_t>> keys; // item index per sequence
    // Set when a sequence was pinned to its start item or the key list was cut short, so some
    // reachable frames have no variant.
    bool capped = false;
};

// Every combination of one candidate per sequence, the first varying slowest;
// later sequences are pinned to their start item while the product exceeds the cap.
Combinations combinations(std::vector<std::vector<std::size_t>> candidates, const std::vector<std::size_t>& start)
{
    Combinations out;
    // The first sequence is never pinned. Candidate counts 10, 5 and 4 make 200, so the second is
    // pinned; the product is then 40, the third stays whole, and 40 keys result.
    for (std::size_t s = 1; s < candidates.size(); ++s) {
        // Recomputed for each sequence, because an earlier pin may already have brought it under
        // the cap. Clamping each step to 2^32 keeps long lists from overflowing it.
        std::size_t product = 1;
        for (const auto& items : candidates)
            product = std::min(product * items.size(), std::size_t{1} << 32);
        if (product > max_variants) {
            candidates[s] = {start[s]};
            out.capped = true;
        }
    }
    // Works like an odometer with one digit per sequence, each counting through that sequence's
    // candidates.
    std::vector<std::size_t> position(candidates.size(), 0);
    // Without sequences there are no keys at all, not one empty key.
    while (!candidates.empty()) {
        // Reached only if the first sequence alone has more than 64 candidates, since the pinning
        // above brings the other cases under the cap.
        if (out.keys.size() == max_variants) {
            out.capped = true;
            break;
        }
        std::vector<std::size_t> key;
        for (std::size_t s = 0; s < candidates.size(); ++s)
            key.push_back(candidates[s][position[s]]);
        out.keys.push_back(std::move(key));
        std::size_t s = candidates.size();
        // Advances the last digit, and on reaching the end of its list resets it and carries to
        // the left. Two lists of two run 00, 01, 10, 11; when the first digit wraps, `s` is 0 and
        // the walk ends.
        while (s > 0 && ++position[s - 1] == candidates[s - 1].size())
            position[--s] = 0;
        if (s == 0)
            break;
    }
    return out;
}

std::string alpha_mode_name(const AlphaMode& mode)
{
    switch (mode.mode) {
    case render::gpu::BlendMode::Opaque: return "Opaque";
    // The cutoff is part of the text, so two masked variants with different cutoffs show up as
    // separate modes in the log.
    case render::gpu::BlendMode::Mask: return fmt::format("Mask({})", mode.cutoff);
    default: return "Blend";
    }
}

// The variant's alpha mode: blended, masked with its reference, or opaque.
AlphaMode variant_alpha(const mat::MaterialDesc& desc)
{
    // Additive variants that reach the glow record are also drawn as blended; what remains is left
    // to alpha_mode.
    if (desc.blend == mat::MaterialBlend::AlphaBlend || desc.blend == mat::MaterialBlend::Additive)
        return {render::gpu::BlendMode::Blend, 0.5f};
    return alpha_mode(desc);
}

glm::vec4 srgb_colour(float r, float g, float b)
{
    return {render::srgb_to_linear(r), render::srgb_to_linear(g), render::srgb_to_linear(b), 1.0f};
}

// The sequence state of one material while its variants are made.
struct SequenceWork {
    // The references point at the arguments of sequence_step, so this object must not outlive that
    // call.
    const std::string& name;
    const PackageObject& owner;
    pkg_assets::package::ObjectRef ref;
    const mat::MaterialDesc& desc;
    // Runs parallel to `start` and to desc.sequences: the same position belongs to the same
    // sequence in all three, and in every key.
    std::vector<std::size_t> entries; // positions in the translator's sequences
    std::vector<std::size_t> start;   // start item per sequence
};

// Resolves the material again from its package with one item fixed per sequence, so whatever
// depends on the frame comes from that frame and not from the description the step began with.
mat::MaterialDesc variant_description(MaterialTranslator& translator, const SequenceWork& work,
                                      const std::vector<std::size_t>& key)
{
    std::vector<mat::SequenceChoice> choices;
    // Choices are matched by sequence path, so key[s] has to be the item for desc.sequences[s].
    for (std::size_t s = 0; s < key.size(); ++s)
        choices.push_back({work.desc.sequences[s].path, key[s]});
    mat::MaterialDesc desc = mat::material_stages(*translator.textures.set, work.owner.package, work.ref, choices);
    translucent_masked(translator, desc);
    return desc;
}

std::string key_text(const std::vector<std::size_t>& key)
{
    return fmt::format("[{}]", fmt::join(key, ", "));
}

// The glow table's binding of a material to its sequences.
render::glow::GlowSequence glow_sequence(const std::vector<std::size_t>& entries, const std::vector<std::size_t>& start,
                                         std::vector<render::glow::GlowVariant> variants,
                                         const std::map<std::vector<std::size_t>, std::size_t>& lookup)
{
    render::glow::GlowSequence sequence;
    sequence.binding.followed = entries;
    sequence.binding.default_key = start;
    // Leads from a key of item indices to a position in `variants`, so both must have been filled
    // in the same order.
    sequence.binding.key_map = lookup;
    sequence.variants = std::move(variants);
    return sequence;
}

// Builds one frame combination for the glow record, from a combiner program if possible and
// otherwise from a single base image. Layers that fail to load are left out; the variant itself is
// still returned, which keeps the positions in the lookup right.
render::glow::GlowVariant glow_variant(MaterialTranslator& translator, const SequenceWork& work,
                                       const std::vector<std::size_t>& key, const mat::MaterialDesc& desc)
{
    render::glow::GlowVariant variant;
    std::optional<CombProgram> combiner;
    // A modulated material does not try the combiner. If the build fails, `combiner` stays empty
    // and the base image below takes over.
    if (desc.stages && desc.stages->list && !desc.modulate)
        if (auto built = build_comb_program(translator, *desc.stages->list, desc.opacity_texture))
            combiner = std::move(*built);
    FetchResult base;
    if (!combiner)
        base = base_image(translator, desc);
    std::string glow_path = "none", mask_path = "none";
    if (desc.glow) {
        const auto [layer, mask] = glow_layer_images(translator, *desc.glow);
        if (layer) {
            variant.glow = render::glow::GlowLayer{layer->image, desc.glow->glow_modifiers};
            glow_path = pkg_assets::package::object_path(desc.glow->glow_texture);
        }
        // The path is noted even when the mask image could not be loaded, whereas the glow path
        // above is noted only for a loaded layer. The log can therefore name a mask that the
        // variant lacks.
        if (desc.glow->mask_texture) {
            mask_path = pkg_assets::package::object_path(*desc.glow->mask_texture);
            if (mask)
                variant.mask = render::glow::GlowLayer{
                    mask->image, desc.glow->mask_modifiers.value_or(std::vector<mat::TexModifier>{})};
        }
    }
    if (base)
        variant.texture = base->image;
    variant.base_mods = desc.modifiers;
    // Combiner output stays untinted, a missing base image shows as mid grey, and the material's
    // tint applies only to a loaded image. With an image and no tint the default colour stands.
    if (combiner)
        variant.base_color = glm::vec4(1.0f);
    else if (!base)
        variant.base_color = srgb_colour(0.5f, 0.5f, 0.5f);
    else if (desc.tint)
        variant.base_color = srgb_colour(desc.tint->r, desc.tint->g, desc.tint->b);
    const AlphaMode alpha = variant_alpha(desc);
    variant.alpha_mode = alpha.mode;
    variant.alpha_cutoff = alpha.cutoff;
    // Has to be read before the move on the next line, which leaves the program's contents
    // unspecified.
    const std::uint32_t stages = combiner ? combiner->params.count : 0;
    variant.comb = std::move(combiner);
    havenrun::write_event(
        "material_sequence_variant",
        fmt::format("material={} items={} combiner_stages={} texture={} opacity={} glow={} mask={} blend={} "
                    "glow_skipped={} chain={}",
                    havenrun::field_value(work.name), key_text(key), stages, havenrun::field_value(path_or_none(desc.texture)), havenrun::field_value(path_or_none(desc.opacity_texture)),
                    havenrun::field_value(glow_path), havenrun::field_value(mask_path), mat::blend_name(desc.blend), desc.reason.value_or("-"), havenrun::field_value(chain_text(desc))));
    return variant;
}

render::mat_seq::AdditiveVariant additive_variant(MaterialTranslator& translator, const SequenceWork& work,
                                                  const std::vector<std::size_t>& key, const mat::MaterialDesc& desc)
{
    const BlendTexture texture = blend_texture(translator, desc);
    havenrun::write_event("material_sequence_variant",
                          fmt::format("material={} items={} texture={} blend={} drawn_additive={}", havenrun::field_value(work.name),
                                      key_text(key), havenrun::field_value(path_or_none(desc.texture)), mat::blend_name(desc.blend),
                                      texture.image.has_value()));
    // Without an image the variant carries an empty handle but is still returned, so later
    // variants keep the positions the lookup gives them.
    return {texture.image ? texture.image->image : ImageHandle{}, desc.modifiers};
}

std::string describe_sequences(const mat::MaterialDesc& desc)
{
    std::vector<std::string> texts;
    for (const mat::MaterialSequence& sequence : desc.sequences) {
        const auto fades = std::count_if(sequence.items.begin(), sequence.items.end(),
                                         [](const mat::SequenceItem& item) { return item.fade; });
        texts.push_back(fmt::format("{}(items={} fades={} total={} loop={} paused={} trigger={})",
                                    havenrun::field_value(sequence.path),
                                    sequence.items.size(), fades, sequence.total_time, sequence.loop, sequence.paused,
                                    sequence.trigger_action));
    }
    return fmt::format("{}", fmt::join(texts, ","));
}

// The sequence data goes into the material's glow record; an environment-mapped
// material is linked so that its glow follows the sequences too.
void keep_glow_sequence(MaterialTranslator& translator, const SequenceWork& work, MaterialKey key,
                        render::glow::GlowSequence sequence, std::optional<EnvHandle> env)
{
    // An existing record keeps its name, modifiers and other layers and gains the sequence; its
    // environment link is replaced only when one is passed in.
    if (const auto found = translator.glow_index.find(key); found != translator.glow_index.end()) {
        render::glow::GlowEntry& record = translator.glow_records[found->second];
        record.sequence = std::move(sequence);
        if (env)
            record.env = env;
        return;
    }
    render::glow::GlowEntry record;
    record.name = work.name;
    record.base_mods = work.desc.modifiers;
    record.sequence = std::move(sequence);
    record.env = env;
    // The index is the size before the push, which is where the new record lands.
    translator.glow_index[key] = translator.glow_records.size();
    translator.glow_records.push_back(std::move(record));
}

} // namespace

// Gives the position of the map-wide entry for this sequence path. Materials naming the same path
// get the same position and so share one clock; the first one seen supplies the data.
std::size_t find_named(MaterialTranslator& translator, const mat::MaterialSequence& sequence)
{
    // The current size is offered as the position for a new name, which is right only because a
    // fresh name is followed at once by the push below.
    const auto [found, fresh] = translator.sequence_names.try_emplace(sequence.path, translator.sequences.size());
    if (fresh) {
        mat::MaterialSequence entry = sequence;
        // The entry is shared between materials, so the list taken from the first of them is
        // emptied.
        entry.materials.clear();
        translator.sequences.push_back(std::move(entry));
    }
    return found->second;
}

// Picks the longest-lasting item of each sequence. Equal times keep the earlier one: 0.2, 1, 1
// gives item 1. Sequences without items get no choice, so the result can be shorter than the
// sequence list.
std::vector<mat::SequenceChoice> sequence_choices(const mat::MaterialDesc& desc)
{
    std::vector<mat::SequenceChoice> choices;
    for (const mat::MaterialSequence& sequence : desc.sequences) {
        if (sequence.items.empty())
            continue;
        std::size_t best = 0;
        for (std::size_t i = 1; i < sequence.items.size(); ++i)
            if (sequence.items[i].time > sequence.items[best].time)
                best = i;
        choices.push_back({sequence.path, best});
    }
    return choices;
}

// Registers the material's sequences, builds one variant per frame combination and stores them
// where its way of drawing looks for them. Every exit records an outcome under the material's name
// and logs it.
void sequence_step(MaterialTranslator& translator, const std::string& name, const PackageObject& owner,
                   pkg_assets::package::ObjectRef ref, MaterialKey key, const mat::MaterialDesc& desc)
{
    const std::string seqs = describe_sequences(desc);
    const auto drawn = translator.drawn_as.find(key);
    const std::optional<DrawnAs> kind =
        drawn == translator.drawn_as.end() ? std::nullopt : std::optional(drawn->second.kind);
    // These materials get no variants, and the early return also leaves their sequences
    // unregistered by this call.
    if (kind == DrawnAs::comb_additive) {
        translator.sequence_outcome[name] = "additive_combiner";
        havenrun::write_event("material_sequence",
                              fmt::format("material={} drawn=false why=additive_combiner seqs=[{}]", havenrun::field_value(name), seqs));
        return;
    }
    // A material with no drawing record falls through to the glow path.
    const SequencePath path = kind == DrawnAs::env                            ? SequencePath::env
                              : kind == DrawnAs::modulate || kind == DrawnAs::additive ? SequencePath::additive
                                                                              : SequencePath::glow;
    SequenceWork work{name, owner, ref, desc, {}, {}};
    std::vector<std::vector<std::size_t>> candidates;
    for (const mat::MaterialSequence& sequence : desc.sequences) {
        work.entries.push_back(find_named(translator, sequence));
        // A sequence that reports no initial item starts at 0, so each key has a number for every
        // sequence.
        work.start.push_back(mat::initial_sequence_item(sequence).value_or(0));
        candidates.push_back(candidate_items(sequence, work.start.back()));
    }
    const Combinations made = combinations(std::move(candidates), work.start);

    std::vector<render::glow::GlowVariant> glow_variants;
    std::vector<render::mat_seq::AdditiveVariant> additive_variants;
    std::map<std::vector<std::size_t>, std::size_t> lookup;
    std::vector<std::string> alpha_modes;
    for (const auto& combination : made.keys) {
        // The right side of an assignment is evaluated first, so the size is read before the key
        // is inserted: the keys get 0, 1, 2 and so on, matching the order of the variants pushed
        // below.
        lookup[combination] = lookup.size();
        const mat::MaterialDesc variant_desc = variant_description(translator, work, combination);
        if (path == SequencePath::additive) {
            additive_variants.push_back(additive_variant(translator, work, combination, variant_desc));
            // Additive variants skip the alpha mode list, so it is empty in their log line.
            continue;
        }
        glow_variants.push_back(glow_variant(translator, work, combination, variant_desc));
        const std::string mode = alpha_mode_name(variant_alpha(variant_desc));
        if (std::find(alpha_modes.begin(), alpha_modes.end(), mode) == alpha_modes.end())
            alpha_modes.push_back(mode);
    }
    translator.variant_total += made.keys.size();

    std::string label;
    if (path == SequencePath::additive) {
        label = "additive";
        render::mat_seq::AdditiveSequence additive;
        additive.name = name;
        additive.binding = {work.entries, work.start, lookup};
        additive.variants = std::move(additive_variants);
        // `drawn` is certain to be a real entry here, because the additive path is chosen only
        // from a kind found through it; the same holds for the env link below.
        additive.material = drawn->second.blend;
        translator.additive_sequences.push_back(std::move(additive));
    } else {
        // Environment-mapped materials drive their glow through the same record.
        label = path == SequencePath::env ? "env_glow" : "glow_material";
        // The lookup is copied into the binding, while the variants are moved and must not be used
        // after this call.
        keep_glow_sequence(translator, work, key,
                           glow_sequence(work.entries, work.start, std::move(glow_variants), lookup),
                           path == SequencePath::env ? std::optional(drawn->second.env) : std::nullopt);
    }
    translator.sequence_outcome[name] = label;
    havenrun::write_event("material_sequence",
                          fmt::format("material={} drawn={} variants={} capped={} alpha_modes={} seqs=[{}]", havenrun::field_value(name),
                                      havenrun::field_value(label), made.keys.size(), made.capped, fmt::join(alpha_modes, "/"), seqs));
}

} // namespace world::map
