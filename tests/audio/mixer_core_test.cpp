// The output thread's voice mixing, pulled buffer by buffer over hand-made clips.
#include "audio/output.hpp"

#include "sound_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using audio::MixState;
using audio::MixVoice;
using audio::SoundClip;
using Buffer = std::array<float, audio::mix_buffer_samples>;

// A mono clip whose frame f holds f × scale, so a mixed sample names its frame.
audio::SharedClip ramp_clip(std::size_t frames, float scale)
{
    // Only the samples are filled in, so the channel count and loop points stay at SoundClip's
    // defaults. A caller that needs loop points has to make its own copy of the clip.
    auto clip = std::make_shared<SoundClip>();
    for (std::size_t f = 0; f < frames; ++f)
        clip->samples.push_back(static_cast<float>(f) * scale);
    return clip;
}

// Gains start equal to their targets, so there is no ramp and the very first output frame already
// carries the clip's own sample values.
MixVoice audible(std::uint64_t id, audio::SharedClip clip, double step = 1.0)
{
    return MixVoice{.id = id, .step = step, .gains = {1.0f, 1.0f}, .targets = {1.0f, 1.0f}, .clip = std::move(clip)};
}

// One call moves the mix on by 256 output frames, which is 512 floats interleaved as left, right.
// Positions, gains and the finished list live in the mix, so a second call carries on where the
// first one ended.
Buffer refill(MixState& mix)
{
    Buffer buffer{};
    audio::refill_mix_buffer(mix, buffer);
    return buffer;
}

TEST(VoiceMixer, MonoPlaysOnBothSidesAndStereoKeepsThemApart)
{
    auto stereo = std::make_shared<SoundClip>();
    stereo->channels = 2;
    // 300 frames outlast the 256 that one buffer reads, so the last output frame still comes from
    // the clip.
    for (int f = 0; f < 300; ++f)
        stereo->samples.insert(stereo->samples.end(), {0.25f, -0.5f});
    MixState mix;
    mix.voices.push_back(audible(1, audio_test::constant_clip(0.5f, 300)));
    Buffer mono = refill(mix);
    EXPECT_EQ(mono[0], 0.5f);
    EXPECT_EQ(mono[1], 0.5f);
    EXPECT_EQ(mono[511], 0.5f);

    MixState mix2;
    mix2.voices.push_back(audible(2, stereo));
    Buffer apart = refill(mix2);
    EXPECT_EQ(apart[0], 0.25f);
    EXPECT_EQ(apart[1], -0.5f);
    EXPECT_EQ(apart[510], 0.25f);
    EXPECT_EQ(apart[511], -0.5f);
}

TEST(VoiceMixer, GainsRampLinearlyOverOneBufferThenHold)
{
    struct Case {
        std::size_t frame;
        float want_left;
        float want_right;
    };
    // Gains 0 → targets (1, 0.5) over 256 frames: left j/256, right j/512.
    const Case cases[] = {{0, 0.0f, 0.0f}, {64, 0.25f, 0.125f}, {128, 0.5f, 0.25f}, {255, 255.0f / 256.0f, 127.5f / 256.0f}};
    MixState mix;
    // The starting gains are left out and count as 0, so the ramp has the full way to go. The 2000
    // frames cover both buffers, 512 frames at step 1.
    mix.voices.push_back(
        MixVoice{.id = 1, .step = 1.0, .targets = {1.0f, 0.5f}, .clip = audio_test::constant_clip(1.0f, 2000)});
    const Buffer first = refill(mix);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // Output frame f has its left sample at 2f and its right one at 2f + 1.
        EXPECT_FLOAT_EQ(first[2 * c.frame], c.want_left);
        EXPECT_FLOAT_EQ(first[2 * c.frame + 1], c.want_right);
    }
    const Buffer second = refill(mix);
    // The ramp's last frame is still one step short, at 255/256. The target itself is first heard
    // on frame 0 of the next buffer, and exactly, hence the strict comparison.
    EXPECT_EQ(second[0], 1.0f);
    EXPECT_EQ(second[1], 0.5f);
    EXPECT_EQ(second[511], 0.5f);
}

TEST(VoiceMixer, HalfStepsInterpolateBetweenFrames)
{
    // A 22050 Hz clip at pitch 1 on a 44100 Hz mixer: half a frame per output frame.
    auto clip = std::make_shared<SoundClip>();
    clip->samples = {0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
    MixState mix;
    mix.voices.push_back(audible(1, clip, 0.5));
    const Buffer out = refill(mix);
    // Output frame j reads clip position j / 2. Frame 5 reads 2.5, halfway between 0 and -1, which
    // gives -0.5.
    const float want[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f};
    for (std::size_t j = 0; j < std::size(want); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(out[2 * j], want[j]);
    }
    // Frame 4 is the last: position 4.5 is past it, so the voice has ended.
    EXPECT_EQ(out[18], 0.0f);
    EXPECT_TRUE(mix.voices.empty());
    EXPECT_EQ(mix.finished, (std::vector<std::uint64_t>{1}));
}

TEST(VoiceMixer, LoopsWrapIntoTheirRegion)
{
    struct Case {
        const char* name;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;
        std::size_t frames;
        double start;
        std::size_t wrap_at; // output frame that reads the region's start
        std::uint32_t region_start;
        // Where the position stands after all 256 frames. In the first case 10 frames run from
        // 49990 to the loop end at 50000, and the other 246 count on from 100, giving 346.
        double end_position;
    };
    const Case cases[] = {
        {"loop points inside the clip", std::pair{100u, 50000u}, 80000, 49990.0, 10, 100, 346.0},
        {"loop end past the clip is cut to it", std::pair{100u, 90000u}, 80000, 79990.0, 10, 100, 346.0},
        {"start at or past the end loops the whole clip", std::pair{500u, 400u}, 1000, 999.0, 1, 0, 255.0},
        {"no loop points loop the whole clip", std::nullopt, 1000, 990.0, 10, 0, 246.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scale keeps even frame 79999 at about 0.8, below the clamp at 1, so each sample
        // still tells which frame it came from.
        auto clip = std::make_shared<SoundClip>(*ramp_clip(c.frames, 1e-5f));
        clip->loop_points = c.loop;
        MixState mix;
        MixVoice voice = audible(1, clip);
        voice.position = c.start;
        voice.looping = true;
        mix.voices.push_back(voice);
        const Buffer out = refill(mix);
        // The last output frame before the wrap must still read the region's last frame, for
        // example 49990 + 10 - 1 = 49999. Step 1 from a whole position needs no interpolation, so
        // exact equality holds.
        EXPECT_EQ(out[2 * (c.wrap_at - 1)], clip->samples[static_cast<std::size_t>(c.start) + c.wrap_at - 1]);
        EXPECT_EQ(out[2 * c.wrap_at], clip->samples[c.region_start]);
        ASSERT_EQ(mix.voices.size(), 1u);
        EXPECT_EQ(mix.voices[0].position, c.end_position);
    }
}

TEST(VoiceMixer, SilentVoicesOnlyMoveTheirPosition)
{
    MixState mix;
    // With neither gains nor targets given, all three voices are silent from start to end. Their
    // positions must still advance: this one by 256 × 0.5 = 128 frames.
    mix.voices.push_back(MixVoice{.id = 1, .step = 0.5, .clip = audio_test::constant_clip(1.0f, 1000)});
    MixVoice loop{.id = 2, .position = 900.0, .step = 1.0, .clip = audio_test::constant_clip(1.0f, 1000), .looping = true};
    mix.voices.push_back(loop);
    // 900 + 256 is past the clip's 1000 frames and this voice does not loop, so it ends even
    // though nobody could hear it.
    MixVoice ending{.id = 3, .position = 900.0, .step = 1.0, .clip = audio_test::constant_clip(1.0f, 1000)};
    mix.voices.push_back(ending);
    const Buffer out = refill(mix);
    EXPECT_TRUE(std::ranges::all_of(out, [](float s) { return s == 0.0f; }));
    ASSERT_EQ(mix.voices.size(), 2u);
    EXPECT_EQ(mix.voices[0].position, 128.0);
    EXPECT_EQ(mix.voices[1].position, 156.0); // 1156 wrapped by the clip's 1000 frames
    EXPECT_EQ(mix.finished, (std::vector<std::uint64_t>{3}));
}

TEST(VoiceMixer, AOneShotEndsAfterItsLastFrameAndAStopFadesOut)
{
    MixState mix;
    mix.voices.push_back(audible(7, audio_test::constant_clip(0.5f, 100)));
    MixVoice stopped = audible(8, audio_test::constant_clip(0.25f, 10000));
    // A stop fades the voice from its current gain to 0 over one buffer, then removes it, although
    // its clip has thousands of frames left.
    stopped.stop = true;
    mix.voices.push_back(stopped);
    const Buffer out = refill(mix);
    // Frame 99 is the one-shot's last, so both voices sound: 0.5 plus 0.25 × (1 - 99/256), about
    // 0.653. From frame 100 on only the fading voice is left.
    EXPECT_EQ(out[2 * 99], 0.5f + 0.25f * (1.0f - 99.0f / 256.0f));
    EXPECT_EQ(out[2 * 100], 0.25f * (1.0f - 100.0f / 256.0f));
    EXPECT_TRUE(mix.voices.empty());
    EXPECT_EQ(mix.finished, (std::vector<std::uint64_t>{7, 8}));
}

TEST(VoiceMixer, TheSumIsClampedAndReadsOutsideTheClipAreSilent)
{
    MixState mix;
    mix.voices.push_back(audible(1, audio_test::constant_clip(0.75f, 1000)));
    mix.voices.push_back(audible(2, audio_test::constant_clip(-0.75f, 1000)));
    // The negative voice is muted on the left. That side adds up to 0.75 + 0.75 = 1.5 and needs
    // the clamp, while the right side stays in range.
    mix.voices[1].gains = mix.voices[1].targets = {0.0f, 1.0f};
    mix.voices.push_back(audible(3, audio_test::constant_clip(0.75f, 1000)));
    const Buffer out = refill(mix);
    EXPECT_EQ(out[0], 1.0f);  // 1.5 clamped
    EXPECT_EQ(out[1], 0.75f); // 0.75 - 0.75 + 0.75

    // A loop's last frame interpolates towards the frame past the clip, which reads as 0.
    MixState edge;
    MixVoice voice = audible(4, audio_test::constant_clip(0.5f, 2), 0.5);
    // Position 1.5 lies between frame 1 (0.5) and the missing frame 2 (0), giving 0.25. The next
    // half step reaches 2.0, the clip's length, and wraps to 0.
    voice.position = 1.5;
    voice.looping = true;
    edge.voices.push_back(voice);
    const Buffer read = refill(edge);
    EXPECT_EQ(read[0], 0.25f);
    EXPECT_EQ(read[1], 0.25f);
    EXPECT_EQ(read[2], 0.5f); // wrapped to frame 0
}

TEST(VoiceMixer, ABrokenMixerPlaysSilence)
{
    MixState mix;
    mix.voices.push_back(audible(1, audio_test::constant_clip(0.5f, 1000)));
    // The voice would otherwise play at 0.5, so the zeros below can only come from this flag.
    mix.broken = true;
    const Buffer out = refill(mix);
    EXPECT_TRUE(std::ranges::all_of(out, [](float s) { return s == 0.0f; }));
}

} // namespace
