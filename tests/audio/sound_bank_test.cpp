// The sound bank over synthetic installs: decoding, groups, misses, preload and release.
#include "audio/sound_bank.hpp"

#include "base/event_log.hpp"
#include "sound_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using audio_test::ExportDef;
using audio_test::sound_package;
using audio_test::wav;
using pkg_assets::testing::InstallWriter;
using pkg_assets::testing::TempDir;

struct BankRig {
    // Has to stay above install, which is built from its path.
    TempDir dir;
    InstallWriter install{dir.path()};

    // Returns the rig so that several packages can be written in one chain.
    BankRig& package(std::string_view file, const std::vector<ExportDef>& exports)
    {
        install.package("Sounds", file, sound_package(exports));
        return *this;
    }
    audio::SoundBank open() const { return audio::mixer::open_sound_bank(dir.path()); }
};

TEST(SoundBank, DecodesClipsOnceUnderAnyLetterCase)
{
    BankRig rig;
    const std::vector<std::int16_t> six(6 * 3, 0);
    // The thousands name the channel and the units the frame, so a sample shows where it came
    // from: 2001 is the second channel in frame 1.
    std::vector<std::int16_t> six_channels;
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 6; ++c)
            six_channels.push_back(static_cast<std::int16_t>(1000 * (c + 1) + f));
    rig.package("Noises.uax", {
                                  {.name = "Mono", .wav = wav(1, 22050, {-32768, 16384, 0, 1}, std::pair{1u, 3u})},
                                  {.name = "Stereo", .wav = wav(2, 44100, {100, -100, 200, -200})},
                                  {.name = "Six", .wav = wav(6, 48000, six_channels)},
                              });
    audio::SoundBank bank = rig.open();
    const auto events = havenrun::capture_events();

    const auto mono = audio::mixer::bank_sound(bank, "Noises.Mono");
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->variants.size(), 1u);
    const audio::SoundClip& clip = *mono->variants[0].clip;
    // 16-bit samples are divided by 32768, so -32768 becomes exactly -1 and 16384 becomes 0.5.
    EXPECT_EQ(clip.samples, (std::vector<float>{-1.0f, 0.5f, 0.0f, 1.0f / 32768.0f}));
    EXPECT_EQ(clip.channels, 1u);
    EXPECT_EQ(clip.sample_rate, 22050u);
    EXPECT_EQ(clip.loop_points, (std::pair{1u, 3u}));
    // Compares the pointers, not the contents: the name in other letter case has to find the entry
    // already decoded.
    EXPECT_EQ(audio::mixer::bank_sound(bank, "NOISES.mono"), mono);

    const auto six_clip = audio::mixer::bank_sound(bank, "noises.six")->variants[0].clip;
    EXPECT_EQ(six_clip->channels, 2u);
    // Three frames of two channels. The first two of the six channels are kept as they are and the
    // others are dropped, not mixed in: samples 2 and 3 are 1001 and 2001.
    EXPECT_EQ(six_clip->samples.size(), 6u);
    EXPECT_EQ(six_clip->samples[2], 1001.0f / 32768.0f);
    EXPECT_EQ(six_clip->samples[3], 2001.0f / 32768.0f);
    EXPECT_EQ(audio::mixer::sound_seconds(bank, "Noises.Six"), 3.0f / 48000.0f);
    // Length counts frames, not samples: four stereo samples are two frames.
    EXPECT_EQ(audio::mixer::sound_seconds(bank, "Noises.Stereo"), 2.0f / 44100.0f);
    EXPECT_TRUE(events.lines().empty());
}

TEST(SoundBank, RemembersMissesAndLogsThemOnce)
{
    BankRig rig;
    rig.package("Noises.uax", {{.name = "Bad", .wav = {1, 2, 3, 4}},
                               {.name = "Tex", .class_name = "Texture"}});
    audio::SoundBank bank = rig.open();
    const auto events = havenrun::capture_events();
    // Five ways to miss: no such export, no such package, a name without a dot, data that does not
    // decode, and an export of another class.
    for (const char* name : {"Noises.Nothing", "NoSuchPackage.Snd", "nodot", "Noises.Bad", "Noises.Tex"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(audio::mixer::bank_sound(bank, name));
        EXPECT_FALSE(audio::mixer::bank_sound(bank, name));
        // A third lookup of the same name, which also must not log the miss again.
        EXPECT_FALSE(audio::mixer::sound_seconds(bank, name));
    }
    EXPECT_EQ(events.fields_of("sound_missing"),
              (std::vector<std::string>{"sound=Noises.Nothing", "sound=NoSuchPackage.Snd", "sound=nodot",
                                        "sound=Noises.Bad", "sound=Noises.Tex"}));
    // Only the two names that lead to an existing export give an error with a reason; the others
    // are merely missing.
    EXPECT_EQ(events.fields_of("sound_error"),
              (std::vector<std::string>{"sound=Noises.Bad reason=\"not a RIFF/WAVE file\"",
                                        "sound=Noises.Tex reason=\"a Texture, not a sound\""}));
    // Misses are stored as entries of their own, which is why a repeated lookup stays quiet.
    EXPECT_EQ(bank.sounds.size(), 5u);
}

// A sound name from a package or a map stays one field of "sound_missing".
TEST(SoundBank, AMissingSoundsNameCannotForgeFields)
{
    BankRig rig;
    rig.package("Noises.uax", {{.name = "Tex", .class_name = "Texture"}});
    audio::SoundBank bank = rig.open();
    const auto events = havenrun::capture_events();
    // Written bare, the blank and the "=" would make the end of the name look like a field of its
    // own, so the log has to quote the whole name.
    EXPECT_FALSE(audio::mixer::bank_sound(bank, "Noises.Gone event=forged"));
    EXPECT_EQ(events.fields_of("sound_missing"), std::vector<std::string>{"sound=\"Noises.Gone event=forged\""});
}

TEST(SoundBank, GroupsGiveOneVariantPerSoundWithClampedWeights)
{
    BankRig rig;
    const auto tone = wav(1, 22050, {1, 2});
    // Members are indices into this same list. G1 stands at index 4, so its member 5 is G2, and G5
    // at index 8 ends the chain.
    rig.package("Group.uax", {
                                 {.name = "A", .wav = tone, .weight = 1.0f},
                                 {.name = "B", .wav = tone, .weight = 0.0f},
                                 {.name = "C", .wav = tone, .weight = -2.0f},
                                 {.name = "Mix", .class_name = "SoundGroup", .members = {0, 1, 2}},
                                 // a chain of five groups, each holding a sound and the next group
                                 {.name = "G1", .class_name = "SoundGroup", .members = {0, 5}},
                                 {.name = "G2", .class_name = "SoundGroup", .members = {0, 6}},
                                 {.name = "G3", .class_name = "SoundGroup", .members = {0, 7}},
                                 {.name = "G4", .class_name = "SoundGroup", .members = {0, 8}},
                                 {.name = "G5", .class_name = "SoundGroup", .members = {0}},
                             });
    audio::SoundBank bank = rig.open();
    const auto mix = audio::mixer::bank_sound(bank, "Group.Mix");
    ASSERT_TRUE(mix);
    ASSERT_EQ(mix->variants.size(), 3u);
    EXPECT_EQ(mix->variants[0].weight, 1.0f);
    EXPECT_EQ(mix->variants[1].weight, 0.0f);
    // The weight of -2 is raised to 0. Sounds of weight 0 keep their variant, so the group still
    // has three.
    EXPECT_EQ(mix->variants[2].weight, 0.0f);

    const auto events = havenrun::capture_events();
    const auto chain = audio::mixer::bank_sound(bank, "Group.G1");
    ASSERT_TRUE(chain);
    // G1 to G4 each add sound A, which makes four. G5 lies one level too deep and is refused with
    // an error, so its own A is absent, but the rest of the chain is still returned.
    EXPECT_EQ(chain->variants.size(), 4u);
    EXPECT_EQ(events.fields_of("sound_error"),
              (std::vector<std::string>{"sound=Group.G5 reason=\"a SoundGroup, not a sound\""}));
}

TEST(SoundBank, VariantPickFollowsTheWeights)
{
    audio::SoundBank bank;
    const auto clip = audio_test::constant_clip(0.1f, 10);
    const auto third = audio_test::constant_clip(0.3f, 10);
    const audio::BankSound weighted{{{clip, 0.0f}, {clip, 0.0f}, {third, 2.0f}}};
    // With no weight at all the pick falls on the last variant. The third clip is a separate
    // object so that the pick can be recognised by its pointer.
    const audio::BankSound all_zero{{{clip, 0.0f}, {clip, 0.0f}, {third, 0.0f}}};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(audio::mixer::pick_variant(bank, weighted).clip, third);
        EXPECT_EQ(audio::mixer::pick_variant(bank, all_zero).clip, third);
    }
    // One xorshift step per pick of a sound with several variants, none for a single one.
    audio::SoundBank fresh;
    const audio::BankSound single{{{clip, 1.0f}}};
    audio::mixer::pick_variant(fresh, single);
    // The start value of a new bank, unchanged because a sound with one variant needs no draw.
    EXPECT_EQ(fresh.variant_rng, 0x2545F491u);
    audio::mixer::pick_variant(fresh, weighted);
    // Works out the one step by hand. A second draw per pick, or other shifts, would change the
    // sequence of variants.
    std::uint32_t x = 0x2545F491u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    EXPECT_EQ(fresh.variant_rng, x);
}

TEST(SoundBank, MapPreloadsAreReleasedAtUnloadUnlessKept)
{
    BankRig rig;
    const auto tone = wav(1, 22050, std::vector<std::int16_t>(1000, 5));
    rig.package("Shared.uax", {{.name = "One", .wav = tone}, {.name = "Two", .wav = tone}})
        .package("MapOnly.uax", {{.name = "Three", .wav = tone}});
    core::World world;
    world.insert_non_send_resource(rig.open());
    world.add_message<audio::PreloadSounds>();
    auto preload = core::make_system(audio::mixer::preload_sounds);
    auto release = core::make_system(audio::mixer::release_map_sounds);
    const auto events = havenrun::capture_events();

    // The flag at the end ties the sounds to the map. Shared.Two is also asked for by the second
    // message without that flag, and this is what keeps it through the release.
    world.write_message(audio::PreloadSounds{"map Test", {"Shared.One", "MapOnly.Three", "Shared.Two", "Gone.X"}, true});
    world.write_message(audio::PreloadSounds{"trader", {"SHARED.TWO", "Shared.Two"}, false});
    preload->run(world);
    const auto preloads = events.fields_of("sound_preload");
    ASSERT_EQ(preloads.size(), 2u);
    // The count is of names asked for, so the miss is among the four, and the two spellings of one
    // sound in the next message count as two. The time varies, so only the start of the line is
    // compared.
    EXPECT_TRUE(preloads[0].starts_with("what=map Test sounds=4 missing=1 ms=")) << preloads[0];
    EXPECT_TRUE(preloads[1].starts_with("what=trader sounds=2 missing=0 ms=")) << preloads[1];
    EXPECT_EQ(events.count("sound_missing"), 1u);

    release->run(world);
    // One, Three and the miss go; Two is kept and holds its package.
    EXPECT_EQ(events.fields_of("sound_bank_release"),
              (std::vector<std::string>{"sounds=3 packages=1 sound_bank=1 sound_bank_mb=0 sound_packages=1"}));
    const auto& bank = world.resource<audio::SoundBank>();
    EXPECT_TRUE(bank.map_names.empty());
    // Entries are stored under the name in lower case, which is how lookups in any letter case
    // meet.
    EXPECT_TRUE(bank.sounds.contains("shared.two"));
    // 1000 samples as floats are 4000 bytes, far below one megabyte, so the size reads 0 although
    // a sound is held.
    EXPECT_EQ(audio::mixer::bank_status(bank), "sound_bank=1 sound_bank_mb=0 sound_packages=1");
}

} // namespace
