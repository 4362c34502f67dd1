// The real program on the sample install starts armed: the base loadout, the
// command line's gifts in any letter case, the chosen character's sleeves,
// and the pistol coming up.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Starts the program for two or three frames with different gifts and characters and compares what
// it logs at startup with expected lines. The helper cuts each load event down to its class field,
// so the tests can check which classes loaded, and in which order, without the rest of the line. A
// class that cannot be loaded must leave both the exit status and the other weapons untouched.
std::vector<std::string> loaded_classes(const ProgramRun& run)
{
    std::vector<std::string> classes;
    // The cut is at the first space: "class=BHMod.Knife name=..." gives "class=BHMod.Knife". With
    // no space in the line, the whole of it is kept.
    for (const std::string& fields : run.fields_of("weapon_loaded"))
        classes.push_back(fields.substr(0, fields.find(' ')));
    return classes;
}

TEST(SampleWeaponsRun, StartsWithTheLoadoutAndThePistolUp)
{
    struct Case {
        const char* name;
        std::string options;
        std::vector<std::string> want_classes;
        std::string want_inventory;
        std::string want_character;
    };
    // In the second case both gifts are counted, but the knife is already carried, so five weapons
    // become six and not seven. The shotgun raises the weight from 1 to 9, within the limit of 15,
    // and its class keeps the letter case of the command line.
    const Case cases[] = {
        {"the base loadout", "",
         {"class=BHMod.Knife", "class=BHMod.Single", "class=BHMod.Frag", "class=BHMod.Syringe", "class=BHMod.Welder"},
         "character=Veverede_Rariv loaded=5 failed=0 failed_classes=[] weight=1 max_carry_weight=15 over_limit=false "
         "given_by_test_flag=0 order=[\"1:Knife\", \"2:9mm Tactical\", \"4:Frag Grenade\", \"5:Med-Syringe\", "
         "\"5:Welder\"]",
         "name=Veverede_Rariv requested=none species=bhmod.SPECIES_BHMaleHuman sleeve_texture=none records=2"},
        {"gifts in other letter case and a sleeved character", "--give KNIFE,shotgun --character sample_sleeved",
         {"class=BHMod.Knife", "class=BHMod.Single", "class=BHMod.Frag", "class=BHMod.Syringe", "class=BHMod.Welder",
          "class=BHMod.shotgun"},
         "character=Sample_Sleeved loaded=6 failed=0 failed_classes=[] weight=9 max_carry_weight=15 over_limit=false "
         "given_by_test_flag=2 order=[\"1:Knife\", \"2:9mm Tactical\", \"4:Frag Grenade\", \"5:Med-Syringe\", "
         "\"5:Welder\", \"3:Shotgun\"]",
         "name=Sample_Sleeved requested=sample_sleeved species=bhmod.SPECIES_SampleSleeved "
         "sleeve_texture=SampleTextures.Meadow records=2"},
    };
    const pkg_assets::testing::TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run =
            run_program(temp.path(), "--map Sample --window 160x90 --frames 3 --anisotropy 1 " + c.options);
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_THAT(loaded_classes(run), ElementsAreArray(c.want_classes));
        EXPECT_THAT(run.fields_of("inventory"), ElementsAre(c.want_inventory));
        EXPECT_THAT(run.fields_of("character"), ElementsAre(c.want_character));
        // Exactly one action is expected: neither the knife nor a given shotgun is raised beside
        // the pistol.
        EXPECT_THAT(run.fields_of("weapon_action"), ElementsAre("weapon=BHMod.Single action=Select anim=select"));
        // The time taken differs from run to run, so only the field's name is compared.
        EXPECT_THAT(run.fields_of("weapons_ready"), ElementsAre(StartsWith("seconds=")));
        EXPECT_TRUE(run.fields_of("option_waiting").empty());
        EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
    }
}

TEST(SampleWeaponsRun, AClassThatFailsIsReportedAndTheRestLoads)
{
    const pkg_assets::testing::TempDir temp;
    // The two names fail at different steps: "Nope" has no package and is looked up in BHMod,
    // where the class is not found, while "Pkg.Gun" names a package that is not found.
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 160x90 --frames 2 --anisotropy 1 --give Nope,Pkg.Gun");
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("weapon_error"),
                ElementsAre("class=BHMod.Nope error=\"class not found\"", "class=Pkg.Gun error=\"package not found\""));
    ASSERT_EQ(run.fields_of("inventory").size(), 1u);
    EXPECT_THAT(run.fields_of("inventory")[0],
                StartsWith("character=Veverede_Rariv loaded=5 failed=2 failed_classes=[\"BHMod.Nope\", \"Pkg.Gun\"] "));
    // The ready event still comes, and once, although two classes failed.
    EXPECT_EQ(run.fields_of("weapons_ready").size(), 1u);
}

} // namespace
} // namespace havenrun::sample
