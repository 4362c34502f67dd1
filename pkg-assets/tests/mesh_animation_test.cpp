/*
 * Builds a small animation package in memory, reads it back with read_mesh_animation and checks
 * the decoded bones, sequences, tracks and notifies. A fixture owns the package writer and adds
 * the notify objects first, then the animation export last, so the tests find the animation at the
 * final export index. The spec and the package must come from the same fixture, because the spec
 * holds name indexes and object references that mean something just in that writer's tables. One
 * test reads a spec full of odd but accepted values, and the other damages one field of the same
 * spec per case and compares the error text.
 */
#include "pkg_assets/skeletal.hpp"

#include "asset_test_support.hpp"
#include "pkg_assets_testing/asset_builders.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::skeletal {
namespace {

using namespace asset_tests;
using testing::AnimationSpec;
using testing::ChunkSpec;
using testing::ExportSpec;
using testing::SequenceSpec;
using testing::TrackSpec;

// The stored numbers are object references into the writer's tables, so they are usable only with
// packages built by this same writer.
struct AnimationFixture {
    PackageWriter writer;
    std::int32_t sound_import = 0;
    std::int32_t effect_notify = 0;
    std::int32_t sound_notify = 0;
    std::int32_t both_notify = 0;
    std::int32_t broken_notify = 0;

    AnimationFixture()
    {
        // The first import is the outer package and its reference is then overwritten by that of
        // the sound inside it. The nesting is what makes the sound's path read "Claw1.ClawHit".
        sound_import = writer.add_import({"Engine", "Sound", 0, "Claw1"});
        sound_import = writer.add_import({"Engine", "Sound", sound_import, "ClawHit"});
        const std::int32_t effect_class = writer.add_import({"Core", "Class", 0, "BloodSpurt"});
        PropertyWriter effect(writer);
        effect.add_object("EffectClass", effect_class).add_name("Bone", "Hand").add_vector("OffsetLocation", 1, 2, 3);
        effect.add_rotator("OffsetRotation", 4, 5, 6).add_bool("Attach", true);
        PropertyWriter sound(writer);
        // Radius is an integer here and a float in the next notify. The reader is expected to take
        // 2000 from the integer and to treat the float as absent, giving 0.
        sound.add_name("NotifyName", "ClawHit").add_object("Sound", sound_import).add_int("Radius", 2000);
        PropertyWriter both(writer);
        both.add_object("Sound", sound_import).add_float("Volume", 0.5f).add_float("Radius", 10);
        // A null EffectClass still counts as an effect being present: the test expects an effect
        // with an empty class path and the stored draw scale of 3.
        both.add_object("EffectClass", 0).add_float("DrawScale", 3);
        effect_notify = add_object("AnimNotify_Effect", effect.bytes());
        sound_notify = add_object("AnimNotify_Sound", sound.bytes());
        both_notify = add_object("AnimNotify_Both", both.bytes());
        // These two bytes do not read as a property list. The notify must keep its class name and
        // come out with neither sound nor effect, without failing the whole animation.
        broken_notify = add_object("AnimNotify_Broken", {0xFF, 0xFF});
    }

    std::int32_t add_object(const char* class_name, const ByteVec& data)
    {
        return writer.add_export(
            ExportSpec{.class_ref = writer.import_class("Engine", class_name), .name = class_name, .data = data});
    }

    // Adds names to the writer as it goes, so it has to run before build turns the writer into
    // bytes.
    AnimationSpec two_sequences()
    {
        AnimationSpec spec;
        spec.bones = {writer.name("Root"), writer.name("Arm")};
        // Two rotation keys, one position key and three key times: the counts differ on purpose of
        // the check, since a reader that mixed up the arrays would return the wrong sizes.
        TrackSpec track{{{0, 0, 0, 1}, {0, 0, 1, 0}}, {{1, 2, 3}}, {0, 0.5f, 1}};
        // Chunks pair with sequences by position, so Attack gets length 2.5 and two tracks. The
        // second chunk has an empty track list and a track in its last field, which must not turn
        // up among Idle's tracks.
        spec.chunks = {ChunkSpec{2.5f, {track, track}, {}}, ChunkSpec{1, {}, track}};
        // Attack's last three notifies have bad or unusual objects: one with unreadable
        // properties, one that refers to an import instead of an export, and one whose reference
        // 5000 lies past the export table. The name index 9999 of the third notify is likewise
        // past the name table and must read as an empty function name.
        spec.sequences = {
            SequenceSpec{writer.name("Attack"), 30,
                         {{0.25f, writer.name("PlaySound"), sound_notify},
                          {0.5f, writer.name("Spawn"), effect_notify},
                          {0.6f, 9999, both_notify},
                          {0.7f, writer.name("Broken"), broken_notify},
                          {0.8f, writer.name("Import"), sound_import},
                          {0.9f, writer.name("Past"), 5000}},
                         15},
            SequenceSpec{writer.name("Idle"), -5, {}, 10},
        };
        return spec;
    }

    package::SharedPackage build(const AnimationSpec& spec)
    {
        PropertyWriter props(writer);
        props.add_float("RateScale", 1);
        const ByteVec properties = props.bytes();
        // The body follows directly on the tagged properties, so the reader has to consume the
        // property list exactly to find where the animation data starts. This export goes in after
        // the notifies, which keeps it last.
        writer.add_export(ExportSpec{.class_ref = writer.import_class("Engine", "MeshAnimation"), .name = "Anims",
                                     .data = join(properties, testing::animation_body(spec))});
        return load_bytes(writer.build());
    }
};

TEST(ReadMeshAnimation, SequencesTracksAndNotifies)
{
    AnimationFixture f;
    const auto package = f.build(f.two_sequences());
    const auto animation = read_mesh_animation(*package, package->exports.size() - 1);
    ASSERT_TRUE(animation) << error_text(animation);
    EXPECT_EQ(animation->bone_names, (std::vector<std::string>{"Root", "Arm"}));
    ASSERT_EQ(animation->sequences.size(), 2u);
    const AnimSequence& attack = animation->sequences[0];
    EXPECT_EQ(attack.name, "Attack");
    EXPECT_EQ(attack.frame_count, 30u);
    EXPECT_EQ(attack.rate, 15.0f);
    EXPECT_EQ(attack.track_length, 2.5f);
    ASSERT_EQ(attack.tracks.size(), 2u);
    EXPECT_EQ(attack.tracks[1].rotation_keys[1], (Quat{0, 0, 1, 0}));
    EXPECT_EQ(attack.tracks[1].key_times.size(), 3u);
    // A negative frame count is clamped to 0 and not wrapped to a huge unsigned number.
    EXPECT_EQ(animation->sequences[1].frame_count, 0u) << "stored -5";
    EXPECT_TRUE(animation->sequences[1].tracks.empty());

    ASSERT_EQ(attack.notifies.size(), 6u);
    const AnimNotify& sound = attack.notifies[0];
    EXPECT_EQ(sound.function, "PlaySound");
    EXPECT_EQ(sound.object_class, "AnimNotify_Sound");
    EXPECT_EQ(sound.notify_name, "ClawHit");
    ASSERT_TRUE(sound.sound);
    EXPECT_EQ(sound.sound->path, "Claw1.ClawHit");
    // The sound notify stores no Volume, so this 1 is the reader's default, as is the false
    // attenuate below. The draw scale of 1 in the effect notify is a default too.
    EXPECT_EQ(sound.sound->volume, 1.0f);
    EXPECT_EQ(sound.sound->radius, 2000.0f);
    EXPECT_FALSE(sound.sound->attenuate);
    EXPECT_FALSE(sound.effect);

    const AnimNotify& effect = attack.notifies[1];
    ASSERT_TRUE(effect.effect);
    EXPECT_EQ(effect.effect->class_path, "BloodSpurt");
    EXPECT_EQ(effect.effect->bone, "Hand");
    EXPECT_EQ(effect.effect->offset_location, (Vec3{1, 2, 3}));
    EXPECT_EQ(effect.effect->offset_rotation, (std::array<std::int32_t, 3>{4, 5, 6}));
    EXPECT_TRUE(effect.effect->attach);
    EXPECT_EQ(effect.effect->draw_scale, 1.0f);

    const AnimNotify& both = attack.notifies[2];
    EXPECT_EQ(both.function, "") << "name index past the table";
    ASSERT_TRUE(both.sound && both.effect);
    EXPECT_EQ(both.sound->volume, 0.5f);
    EXPECT_EQ(both.sound->radius, 0.0f) << "a float Radius counts as absent";
    EXPECT_EQ(both.effect->class_path, "");
    EXPECT_EQ(both.effect->draw_scale, 3.0f);

    const AnimNotify& broken = attack.notifies[3];
    EXPECT_EQ(broken.object_class, "AnimNotify_Broken");
    EXPECT_FALSE(broken.sound || broken.effect);
    // The import and the out-of-range reference give the same result: the notify stays in the
    // list, with no class name and no payload.
    for (const AnimNotify* objectless : {&attack.notifies[4], &attack.notifies[5]}) {
        EXPECT_EQ(objectless->object_class, "");
        EXPECT_FALSE(objectless->sound || objectless->effect);
    }
}

TEST(ReadMeshAnimation, RefusesDamagedData)
{
    struct Case {
        const char* name;
        std::function<void(AnimationFixture&, AnimationSpec&)> change;
        std::string want;
    };
    // Each case changes one thing, so the expected text points at one check. In the last case four
    // zero bytes come first and the byte 60 is then read as the rotation key count, with no bytes
    // behind it to hold 60 keys.
    const Case cases[] = {
        {"three sequences for two chunks",
         [](AnimationFixture&, AnimationSpec& s) { s.sequences.push_back(s.sequences[1]); },
         "3 sequences but 2 motion chunks"},
        {"one byte after the sequences", [](AnimationFixture&, AnimationSpec& s) { s.trailing = {0}; },
         "1 bytes left after sequences"},
        {"bone name past the table", [](AnimationFixture&, AnimationSpec& s) { s.bones[1] = 7000; },
         "animation bone name index 7000"},
        {"sequence name past the table", [](AnimationFixture&, AnimationSpec& s) { s.sequences[1].name = -3; },
         "sequence name index -3"},
        {"truncated extra track", [](AnimationFixture&, AnimationSpec& s) { s.chunks[0].extra_override = {0, 0, 0, 0, 60}; },
         "rotation key count 60 does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps names and exports of one case out of the next. The change
        // must come between making the spec and building, as the built bytes no longer follow the
        // spec.
        AnimationFixture f;
        AnimationSpec spec = f.two_sequences();
        c.change(f, spec);
        const auto package = f.build(spec);
        EXPECT_EQ(error_kind(read_mesh_animation(*package, package->exports.size() - 1)), c.want);
    }
}

} // namespace
} // namespace pkg_assets::skeletal
