// The real program on the sample install loads the body of the chosen
// character (the default one when none is chosen or the name has no record)
// and spawns the local pawn's body; the sample rifle has an attachment.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "player/body/load.hpp"
#include "sample_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the whole program three times and reads the outcome from its event log, while the
// attachment test further down calls the loader in the test's own process. The cases differ only
// in the --character option and the name the log repeats, so the same character, skins and bone
// count are expected of each run.
TEST(SampleBodyRun, LoadsTheChosenCharacterOrTheDefault)
{
    struct Case {
        const char* name;
        std::string options;
        std::string want_wanted;
    };
    // The wanted field repeats the option as typed, or a dash for no choice: --character
    // veverede_rariv logs wanted=veverede_rariv beside character=Veverede_Rariv.
    const Case cases[] = {
        {"no choice", "", "wanted=-"},
        {"a name without a record falls back", "--character Nobody", "wanted=Nobody"},
        {"the default by case", "--character veverede_rariv", "wanted=veverede_rariv"},
    };
    const pkg_assets::testing::TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --frames 3 " + c.options);
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_THAT(run.fields_of("body_record"),
                    ElementsAre("character=Veverede_Rariv mesh=BH_Characters.Fenn body_skin=SampleCharacterSkins.FennSkin "
                                "(found) face_skin=SampleCharacterSkins.FennSkin (found)"));
        EXPECT_THAT(run.fields_of("body_ragdoll_loaded"), ElementsAre(StartsWith("character=Veverede_Rariv ")));
        const auto loaded = run.fields_of("body_loaded");
        // loaded[0] is read below, so any other count ends the test here, along with the cases not
        // yet run.
        ASSERT_EQ(loaded.size(), 1u);
        // The space after 17 keeps a count such as 170 from matching.
        EXPECT_THAT(loaded[0], StartsWith("character=Veverede_Rariv " + c.want_wanted + " bones=17 "));
        EXPECT_THAT(loaded[0], HasSubstr("weapon_bone=Some(\"WeaponR_Bone\")"));
        EXPECT_TRUE(run.fields_of("body_anims_missing").empty()) << "the body plays every sequence the pawn names";
        EXPECT_THAT(run.fields_of("body_spawned"),
                    ElementsAre(StartsWith("character=Veverede_Rariv local=true parts=1 pawn=")));
        EXPECT_TRUE(run.fields_of("option_waiting").empty());
        // front() is evaluated only when the check fails, so it is not called on an empty list.
        EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
    }
}

TEST(SampleBodyRun, TheSampleRifleHasAnAttachment)
{
    const pkg_assets::testing::TempDir temp;
    // The install has to be on disk before the package set is opened on the same folder; the class
    // index is then built from that set.
    ASSERT_TRUE(write_sample_install(temp.path()).has_value());
    const auto set = pkg_assets::package_set::open(temp.path());
    const auto classes = pkg_assets::class_defaults::build_class_index(set);
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
    const auto attachment =
        player::body::load::load_attachment(set, classes, "BHMod.SampleRifle", {meshes, images, materials});
    ASSERT_TRUE(attachment) << attachment.error();
    // The comparison is exact: the package part comes back in lower case, although the weapon was
    // asked for as BHMod.SampleRifle.
    EXPECT_EQ(attachment->path, "bhmod.SampleRifleAttachment");
    EXPECT_TRUE(attachment->model);
    EXPECT_TRUE(attachment->tip);
    EXPECT_TRUE(attachment->anims);
    EXPECT_EQ(attachment->muzzle_flash, "bhmod.SampleMuzzleFlash");
    EXPECT_TRUE(attachment->fires_effects);
    EXPECT_EQ(attachment->fire_sounds[0].fire_sound, "SampleSounds.Hum");
}

} // namespace
} // namespace havenrun::sample
