// The real program on the sample install loads the body of the chosen
// character (the default one when none is chosen or the name has no record).
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(SampleBodyRun, LoadsTheChosenCharacterOrTheDefault)
{
    struct Case {
        const char* name;
        std::string options;
        std::string want_wanted;
    };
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
                    ElementsAre("character=Veverede_Rariv mesh=BH_Characters.Fenn body_skin=SampleTextures.Meadow "
                                "(found) face_skin=SampleTextures.Meadow (found)"));
        EXPECT_THAT(run.fields_of("body_ragdoll_loaded"), ElementsAre(StartsWith("character=Veverede_Rariv ")));
        const auto loaded = run.fields_of("body_loaded");
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_THAT(loaded[0], StartsWith("character=Veverede_Rariv " + c.want_wanted + " bones=4 "));
        EXPECT_THAT(loaded[0], HasSubstr("weapon_bone=Some(\"WeaponR_Bone\")"));
        EXPECT_TRUE(run.fields_of("option_waiting").empty());
        EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
    }
}

} // namespace
} // namespace havenrun::sample
