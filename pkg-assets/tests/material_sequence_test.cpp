/*
 * Checks how a material sequence maps time to a frame and how a playing state moves through it.
 * sample_sequence is asked about a bare time, while advance_sequence carries a SequenceState from
 * call to call and stores its pick there. The sequences are built in memory, so no package is
 * read. Blocks within one test may share a state, so their order matters.
 */
#include "pkg_assets/material.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pkg_assets::material {
namespace {

// Sizes materials to the item count with default entries. total is stored as given, not summed
// from the items, so a test that wraps must pass it.
MaterialSequence sequence_of(std::vector<SequenceItem> items, bool loop, float total = 0)
{
    MaterialSequence s;
    s.items = std::move(items);
    s.loop = loop;
    s.total_time = total;
    s.materials.resize(s.items.size());
    return s;
}

TEST(MaterialSequence, ItemAtTimeZeroAndSampling)
{
    // The items end at 1, 3 and 3.5, so 1.5 falls in the second and 10 is past the end.
    const MaterialSequence held = sequence_of({{1, false}, {2, false}, {0.5f, false}}, false);
    const MaterialSequence fading = sequence_of({{1, true}, {2, false}}, true);
    struct Case {
        const char* name;
        const MaterialSequence& sequence;
        float time;
        std::optional<SequenceFrame> want;
    };
    const Case cases[] = {
        {"first item at 0", held, 0, SequenceFrame{0, 0, 0, 0}},
        {"second item", held, 1.5f, SequenceFrame{0, 0, 1, 1}},
        {"without loop the last item holds", held, 10, SequenceFrame{0, 0, 2, 2}},
        {"fade at a quarter gives 64", fading, 0.25f, SequenceFrame{1, 64, 1, 0}},
        {"looping sequence past its end shows nothing", fading, 10, std::nullopt},
        {"negative time shows nothing", fading, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sample_sequence(c.sequence, c.time), c.want);
    }
    EXPECT_EQ(initial_sequence_item(held), 0u);
    EXPECT_EQ(initial_sequence_item(fading), 1u) << "a fade item at zero shows the item before it (the last)";
    EXPECT_EQ(initial_sequence_item(sequence_of({{0, false}, {0, false}}, false)), 1u) << "held last item";
    EXPECT_EQ(initial_sequence_item(sequence_of({}, true)), std::nullopt);
    // The start item of held is 0, so the result 1 shows that a given choice wins.
    EXPECT_EQ(chosen_or_start_item(1, held), 1u);
}

TEST(MaterialSequence, AdvanceLoopsResetsAndPauses)
{
    const MaterialSequence looping = sequence_of({{1, false}, {2, false}, {0.5f, false}}, true, 3.5f);
    SequenceState state;
    state.last_time = 10;
    state.current_time = 3.9f;
    {
        SCOPED_TRACE("looping past the total continues in the first item");
        // 0.1 elapses, so 3.9 becomes 4.0 and wraps by 3.5 to 0.5, inside the first item.
        const std::optional<SequenceFrame> frame = advance_sequence(state, looping, 10.1f);
        EXPECT_NEAR(state.current_time, 0.5f, 1e-4);
        EXPECT_EQ(frame, (SequenceFrame{0, 0, 0, 0}));
        EXPECT_EQ(state.pick, frame);
    }
    {
        SCOPED_TRACE("an earlier time resets to 0");
        advance_sequence(state, looping, 5);
        EXPECT_EQ(state.current_time, 0);
        EXPECT_EQ(state.last_time, 5);
    }
    {
        SCOPED_TRACE("paused states stay");
        // Copied after the reset, so last_time is 5 here.
        SequenceState paused = state;
        paused.paused = true;
        advance_sequence(paused, looping, 7);
        EXPECT_EQ(paused.last_time, 5);
    }
    {
        SCOPED_TRACE("a first advance with last time 0 keeps the current time");
        SequenceState fresh;
        fresh.current_time = 1.5f;
        // Adding the 100 elapsed would move the time; instead 1.5 stays and lies in the second
        // item, which spans 1 to 3.
        EXPECT_EQ(advance_sequence(fresh, looping, 100), (SequenceFrame{0, 0, 1, 1}));
        fresh.paused = true;
        EXPECT_EQ(advance_sequence(fresh, looping, 101), (SequenceFrame{0, 0, 1, 1})) << "a paused state keeps its pick";
        EXPECT_EQ(fresh.current_time, 1.5f);
    }
}

TEST(MaterialSequence, NoItemNoPick)
{
    SequenceState empty;
    EXPECT_EQ(advance_sequence(empty, sequence_of({}, true), 1), std::nullopt);
    SequenceState zero_loop;
    EXPECT_EQ(advance_sequence(zero_loop, sequence_of({{0, false}, {0, false}}, true), 1), std::nullopt)
        << "a looping sequence of empty items never picks";
    SequenceState zero_held;
    EXPECT_EQ(advance_sequence(zero_held, sequence_of({{0, false}, {0, false}}, false), 1), (SequenceFrame{0, 0, 1, 1}))
        << "without loop the last item shows at once";
}

TEST(MaterialSequence, TinyOrHugeTotalsEndTheLoop)
{
    // A stored total far below the elapsed time must not make the wrap step spin.
    const MaterialSequence tiny = sequence_of({{1e-30f, false}}, true, 1e-30f);
    SequenceState state;
    state.last_time = 1;
    // In float, 1e30 minus 1e-30 is still 1e30, so wrapping by repeated subtraction would never
    // finish.
    state.current_time = 1e30f;
    advance_sequence(state, tiny, 2);
    EXPECT_GE(state.current_time, 0);
    EXPECT_LE(state.current_time, 1e-30f);

    SequenceState infinite;
    infinite.last_time = 1;
    // Infinity has no finite remainder to wrap to; the expected time is 0.
    infinite.current_time = INFINITY;
    advance_sequence(infinite, tiny, 2);
    EXPECT_EQ(infinite.current_time, 0);
}

} // namespace
} // namespace pkg_assets::material
