// Material sequences over time as tables: the clocks and picks, their log
// lines and budgets, the resolver, and the additive materials that follow.
#include "base/event_log.hpp"
#include "render/mat_seq.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace render::mat_seq {
namespace {

using pkg_assets::material::MaterialSequence;
using pkg_assets::material::SequenceItem;

// The defaults give a running, looping sequence without a total time. Each item is a duration in
// seconds and whether it fades in from the item before it.
MaterialSequence sequence(std::string path, std::vector<SequenceItem> items, bool loop = true, float total = 0,
                          bool paused = false)
{
    MaterialSequence s;
    s.path = std::move(path);
    s.items = std::move(items);
    s.loop = loop;
    s.total_time = total;
    s.paused = paused;
    return s;
}

// A steady pick names the same item as source and target and has alpha 0, so comparing whole picks
// also checks that no fade is left over.
SequencePick show(std::size_t item)
{
    return {0, 0, item, item};
}

// Alpha runs from 0, all of the from item, towards 255, all of the to item.
SequencePick fade(std::size_t from, std::size_t to, std::uint8_t alpha)
{
    return {1, alpha, from, to};
}

TEST(TickSequences, PicksFollowTheClock)
{
    // An empty want means that the sequence has no pick at that time, which differs from showing
    // item 0.
    struct Step {
        float t;
        std::optional<SequencePick> want;
    };
    struct Case {
        const char* name;
        MaterialSequence sequence;
        std::vector<Step> steps;
    };
    // The clock counts from the first tick: P.A is first ticked at 5.0, so 6.0 is one second in
    // and shows item 1. In P.B a two second fade is half done after one second, and 0.5 * 255
    // rounds to 128. P.I still shows its last item at exactly its total of 2.0 and has wrapped by
    // 2.5. P.K steps back to 2.0, which would be item 1 if still counted from 1.0; item 0 shows
    // that the start moved.
    const Case cases[] = {
        {"the first tick only records the clock, on the first item",
         sequence("P.A", {{1, false}, {1, false}}), {{5.0f, show(0)}, {5.5f, show(0)}, {6.0f, show(1)}}},
        {"a fading first item starts as a fade from the last at alpha 0",
         sequence("P.B", {{2, true}, {1, false}}), {{1.0f, fade(1, 0, 0)}, {2.0f, fade(1, 0, 128)}}},
        {"a boundary belongs to the later item", sequence("P.C", {{1, false}, {1, false}}, false),
         {{1.0f, show(0)}, {2.0f, show(1)}}},
        {"past its end a held sequence shows its last item", sequence("P.D", {{1, false}, {1, false}}, false),
         {{1.0f, show(0)}, {9.0f, show(1)}}},
        {"a paused sequence never picks", sequence("P.E", {{1, false}}, true, 0, true), {{1.0f, {}}, {3.0f, {}}}},
        {"no items, no pick", sequence("P.F", {}), {{1.0f, {}}, {2.0f, {}}}},
        {"looping zero durations never pick", sequence("P.G", {{0, false}, {0, false}}), {{1.0f, {}}}},
        {"held zero durations show the last at once", sequence("P.H", {{0, false}, {0, false}}, false),
         {{1.0f, show(1)}}},
        {"a looping sequence wraps at its total", sequence("P.I", {{1, false}, {1, false}}, true, 2.0f),
         {{1.0f, show(0)}, {2.5f, show(1)}, {3.0f, show(1)}, {3.5f, show(0)}}},
        {"without a total it stays once past its items", sequence("P.J", {{1, false}, {1, false}}, true, 0.0f),
         {{1.0f, show(0)}, {2.5f, show(1)}, {3.5f, show(1)}}},
        {"a clock running backwards restarts", sequence("P.K", {{1, false}, {1, false}}),
         {{1.0f, show(0)}, {2.5f, show(1)}, {2.0f, show(0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the start time and frame count are kept in it between
        // ticks.
        MapSequences all = map_sequences({c.sequence}, {});
        for (const Step& step : c.steps) {
            tick_sequences_at(step.t, all);
            EXPECT_EQ(all.picks[0], step.want) << "t=" << step.t;
        }
        // Ticks without a pick count as frames too, as the paused and empty cases show.
        EXPECT_EQ(all.frame, c.steps.size());
    }
}

TEST(TickSequences, NothingHappensWithoutSequences)
{
    // With no sequences the tick leaves even the frame counter alone.
    MapSequences all;
    const auto events = havenrun::capture_events();
    tick_sequences_at(1.0f, all);
    EXPECT_EQ(all.frame, 0u);
    EXPECT_TRUE(events.lines().empty());
}

TEST(TickSequences, StateAndTickLines)
{
    // A state line is written when the pick changes, a tick line at most once per whole second of
    // the clock. The tick at 0.75 changes nothing within second 0, so frame 2 has neither line. At
    // 1.5 item 1 is 0.25 s into its 2 s fade: 0.125 * 255 rounds to alpha 32. At 1.6 the alpha is
    // 45, a new state, but second 1 already has its tick line. The weight is alpha / 255, hence
    // 0.176 and not 0.175.
    const auto events = havenrun::capture_events();
    MapSequences all = map_sequences({sequence("Pkg.Glow.Seq", {{1, false}, {2, true}})}, {});
    tick_sequences_at(0.25f, all);
    tick_sequences_at(0.75f, all);
    tick_sequences_at(1.5f, all);
    tick_sequences_at(1.6f, all);
    EXPECT_EQ(events.fields_of("mat_seq_state"),
              (std::vector<std::string>{"seq=Pkg.Glow.Seq frame=1 t=0.250 current=0.0000 item=0 fade=none",
                                        "seq=Pkg.Glow.Seq frame=3 t=1.500 current=1.2500 item=1 fade_from=0 "
                                        "alpha=32 weight=0.125",
                                        "seq=Pkg.Glow.Seq frame=4 t=1.600 current=1.3500 item=1 fade_from=0 "
                                        "alpha=45 weight=0.176"}));
    EXPECT_EQ(events.fields_of("mat_seq_tick"),
              (std::vector<std::string>{"seq=Pkg.Glow.Seq frame=1 t=0.250 current=0.0000 pick=Some(Show(0))",
                                        "seq=Pkg.Glow.Seq frame=3 t=1.500 current=1.2500 pick=Some(Fade { from: 0, "
                                        "to: 1, alpha: 32 })"}));
}

TEST(TickSequences, LogBudgets)
{
    std::vector<MaterialSequence> many;
    // A single fading item of 100 s fades from itself, and its alpha grows by about 0.64 per
    // quarter second. Over 200 ticks that is some 127 changes, well past the 60 state lines
    // allowed.
    for (int i = 0; i < 14; ++i)
        many.push_back(sequence(fmt::format("P.S{}", i), {{100, true}}));
    MapSequences all = map_sequences(std::move(many), {});
    const auto events = havenrun::capture_events();
    for (int frame = 0; frame < 200; ++frame)
        tick_sequences_at(0.5f + 0.25f * static_cast<float>(frame), all);
    EXPECT_EQ(events.count("mat_seq_state"), 14u * 60u) << "60 state lines per sequence, though alpha keeps changing";
    // Checked on the last sequence: the state budget is counted for each sequence, while tick
    // lines stop after the first twelve.
    EXPECT_EQ(all.state_events[13], 60u);
    // The clock ran from 0.5 to 50.25: whole seconds 0 to 50, twelve sequences each.
    EXPECT_EQ(events.count("mat_seq_tick"), 51u * 12u);
    // 49.75 s after the first tick: 0.4975 * 255 = 126.9, rounded to 127. Running out of log lines
    // must not stop the picks themselves.
    EXPECT_EQ(all.picks[0], fade(0, 0, 127)) << "later changes are still picked up";
    // A second capture, so that the count below covers just the two late ticks.
    const auto late = havenrun::capture_events();
    tick_sequences_at(61.0f, all);
    tick_sequences_at(62.0f, all);
    EXPECT_EQ(late.count("mat_seq_tick"), 0u) << "only the first 60 seconds of the clock";
    EXPECT_EQ(pick_debug_text(std::nullopt), "None");
}

TEST(ResolveSequence, KeysFallBacksAndFades)
{
    // A key holds one item for each followed sequence, in the order of followed, and key_map turns
    // it into a variant index.
    SequenceBinding binding;
    binding.followed = {0, 1};
    binding.default_key = {0, 0};
    binding.key_map = {{{0, 0}, 0}, {{1, 0}, 1}, {{1, 1}, 2}, {{0, 1}, 3}, {{2, 0}, 4}};
    using Picks = std::vector<std::optional<SequencePick>>;
    struct Case {
        const char* name;
        Picks picks;
        ResolvedVariant want;
    };
    // The target key is looked up first, then the from key, which swaps in the from item at the
    // first fading position. With fade(0, 1, 77) and show(1) the target {1, 1} is variant 2 and
    // the from key {0, 1} is variant 3. With fade(2, 1, 10) first, the from key {2, 1} is unknown
    // and the fade is dropped; the second position is not tried, although its key {1, 0} exists.
    const Case cases[] = {
        {"no picks use the default key", {{}, {}}, {0, std::nullopt, 0}},
        {"out-of-range sequences keep their default item", {show(1)}, {1, std::nullopt, 0}},
        {"shown items", {show(1), show(1)}, {2, std::nullopt, 0}},
        {"a key without a variant falls back to the default's", {show(2), show(1)}, {0, std::nullopt, 0}},
        {"a fade carries the faded-from variant", {fade(0, 1, 77), show(1)}, {2, 3, 77}},
        {"a fade whose from key has no variant shows no fade", {fade(3, 2, 9), show(1)}, {0, std::nullopt, 0}},
        {"only the first fading position fades", {fade(2, 1, 10), fade(0, 1, 200)}, {2, std::nullopt, 0}},
        {"the first fading position with a variant", {fade(0, 1, 10), fade(0, 1, 200)}, {2, 3, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_sequence(binding, c.picks), c.want);
    }
    // Without variants to find, the result is still an index, 0, and the fade and its alpha are
    // dropped.
    SequenceBinding empty;
    empty.followed = {0};
    empty.default_key = {0};
    EXPECT_EQ(resolve_sequence(empty, {fade(0, 1, 5)}), (ResolvedVariant{0, std::nullopt, 0})) << "empty map: 0";
    // Neither {2, 2} nor the default {0, 0} is in the map now, so the last fallback applies.
    SequenceBinding no_default = binding;
    no_default.key_map.erase({0, 0});
    EXPECT_EQ(resolve_sequence(no_default, {show(2), show(2)}).variant, 0u) << "neither key: variant 0";
}

TEST(ApplyAdditive, VariantsTexturesAndTransforms)
{
    core::Assets<gpu::Image> images;
    const auto first = images.add(gpu::Image{});
    const auto second = images.add(gpu::Image{});
    core::Assets<particles::BlendMaterial> materials;
    const auto material = materials.add(particles::BlendMaterial{});

    AdditiveSequence entry;
    entry.name = "Pkg.Fire";
    // Follows sequence 0 with default item 0, and maps items 0, 1 and 2 to the variants of the
    // same number.
    entry.binding = {{0}, {0}, {{{0}, 0}, {{1}, 1}, {{2}, 2}}};
    // The variants differ in what they bring: a texture alone, a texture with a moving transform,
    // and neither.
    entry.variants = {{first, {}}, {second, {pkg_assets::material::Panner{1.0f, 1.0f, 0.0f}}}, {{}, {}}};
    entry.material = material;
    MapSequences all = map_sequences({sequence("P.Fire", {{1, false}, {1, true}, {1, false}})}, {entry});
    const auto events = havenrun::capture_events();
    // Sets the pick by hand, so the clock plays no part in which item shows and t drives just the
    // transforms. It returns a copy, which keeps its version for comparison after later frames.
    const auto frame_at = [&](float t, std::optional<SequencePick> pick) {
        all.picks[0] = pick;
        apply_additive_at(t, all, materials);
        return *materials.get(material);
    };

    particles::BlendMaterial m = frame_at(1.0f, show(0));
    EXPECT_EQ(m.texture, first);
    EXPECT_EQ(m.version, 1u);
    EXPECT_EQ(frame_at(1.0f, show(0)).version, 1u) << "nothing changed, nothing written";

    // 127 and 128 are the two sides of the switch: a blend material shows one texture at a time,
    // so a fade becomes a cut half way.
    m = frame_at(1.0f, fade(0, 1, 127));
    EXPECT_EQ(m.texture, first) << "until half way the faded-from frame shows";
    m = frame_at(1.25f, fade(0, 1, 128));
    EXPECT_EQ(m.texture, second);
    EXPECT_EQ(m.uv_offset, glm::vec4(1.25f, 0.0f, 0.0f, 0.0f));
    // The variant stays 1 in the next frame, so the version can rise there only because the panner
    // moved the offset from 1.25 to 1.5.
    const std::uint32_t version = m.version;
    m = frame_at(1.5f, fade(0, 1, 200));
    EXPECT_EQ(m.uv_offset.x, 1.5f) << "a moving transform is rewritten";
    EXPECT_EQ(m.version, version + 1);

    m = frame_at(2.0f, show(2));
    EXPECT_EQ(m.texture, second) << "a variant without texture keeps the material's";
    // A variant without transforms must clear the offset the panner left behind.
    EXPECT_EQ(m.uv_offset, glm::vec4(0.0f));
    // One line per change of variant: the fade at alpha 127 stays on variant 0 and the frame at
    // 1.5 on variant 1, so neither adds a line.
    EXPECT_EQ(events.fields_of("mat_seq_additive"),
              (std::vector<std::string>{"material=Pkg.Fire variant=0 texture=true",
                                        "material=Pkg.Fire variant=1 texture=true",
                                        "material=Pkg.Fire variant=2 texture=false"}));

    // With the material gone the change to variant 0 cannot be written. Recording it as done would
    // leave the material on the wrong variant if it came back.
    materials.remove(material.id());
    all.picks[0] = show(0);
    apply_additive_at(3.0f, all, materials);
    EXPECT_EQ(all.additive[0].last_variant, 2u) << "a missing material keeps the change for a later frame";
}

TEST(ApplyAdditive, MaterialNameFromThePackageCannotForgeFields)
{
    core::Assets<particles::BlendMaterial> materials;
    AdditiveSequence entry;
    // The blank and the equals sign are part of the name. Unquoted, the line would seem to have a
    // field variant=9 ahead of the real variant=0.
    entry.name = "Pkg.Fire variant=9";
    entry.binding = {{0}, {0}, {{{0}, 0}}};
    entry.variants = {{{}, {}}};
    entry.material = materials.add(particles::BlendMaterial{});
    MapSequences all = map_sequences({sequence("P.Fire", {{1, false}})}, {entry});
    const auto events = havenrun::capture_events();
    all.picks[0] = show(0);
    apply_additive_at(0.0f, all, materials);
    EXPECT_EQ(events.fields_of("mat_seq_additive"),
              (std::vector<std::string>{"material=\"Pkg.Fire variant=9\" variant=0 texture=false"}));
}

} // namespace
} // namespace render::mat_seq
