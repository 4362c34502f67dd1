// The real program spawns zeds on the sample map: one by --zed, a line of
// three by a scripted command; they chase the player and animate, and a
// killed zed becomes its ragdoll.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(SampleZedAiRun, ZedsSpawnChaseAndAnimate)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 160x90 --frames 150 --zed --input 60:zed_line", FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    const auto spawned = run.fields_of("zed_spawned");
    ASSERT_THAT(spawned, SizeIs(4));
    EXPECT_THAT(spawned, Each(HasSubstr(" class=BHChar.ZombieClot_STANDARD ")));
    EXPECT_THAT(spawned[0], StartsWith("id=0 "));
    EXPECT_THAT(spawned[3], StartsWith("id=3 "));
    EXPECT_THAT(spawned, Each(HasSubstr(" puppet=false difficulty=normal ")));
    EXPECT_THAT(run.fields_of("zed_state"), Contains(HasSubstr("from=Idle to=Chase")));
    EXPECT_THAT(run.fields_of("zed_anim"), Not(IsEmpty()));
    EXPECT_THAT(run.fields_of("zed"), Contains(HasSubstr(" state=Chase ")));
    EXPECT_THAT(run.fields_of("zed_spawn_failed"), IsEmpty());
    // The far zed of the line may stand where no route leads (the frame times vary).
    std::vector<std::string> complaints = run.complaints();
    std::erase_if(complaints, [](const std::string& line) { return line.find("event=zed_route_failed ") != std::string::npos; });
    EXPECT_TRUE(complaints.empty()) << complaints.front();
}

TEST(SampleZedAiRun, AKilledZedBecomesItsRagdollOnce)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --frames 60 --zed --input 40:kill_zeds");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("zed_died"), ElementsAre("id=0 decapitated=false"));
    const auto started = run.fields_of("ragdoll_started");
    ASSERT_THAT(started, SizeIs(1));
    EXPECT_THAT(started[0], StartsWith("id=0 ragdoll=BH_Zed velocity_gu="));
    EXPECT_THAT(started[0], HasSubstr(" angular_velocity=1.7 hit=false")) << "a test kill spins it at random";
}

// The height of a "ragdoll" line's root_gu=(x, y, z).
float root_height(const std::string& fields)
{
    const std::size_t at = fields.find("root_gu=(");
    const std::size_t last = fields.rfind(", ", fields.find(')', at));
    return at == std::string::npos || last == std::string::npos ? -1e9f : std::stof(fields.substr(last + 2));
}

TEST(SampleZedAiRun, AKilledZedsRagdollStaysAboveTheFloor)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 160x90 --frames 250 --zed --input 40:kill_zeds", FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    const auto reports = run.fields_of("ragdoll");
    ASSERT_THAT(reports, Not(IsEmpty()));
    // The sample floor is at height 0; the parts are balls of 8.
    for (const std::string& report : reports)
        EXPECT_GT(root_height(report), 0.0f) << report;
}

} // namespace
} // namespace havenrun::sample

namespace havenrun::sample {
namespace {

// A ragdoll asset whose scale gives no finite, positive size is refused when
// the classes load; a zed of such a class dies by its death sequence.
TEST(SampleZedAiRun, ARagdollWithoutAUsableScaleIsRefused)
{
    for (const char* scale : {"0", "-2", "inf", "nan"}) {
        SCOPED_TRACE(scale);
        const pkg_assets::testing::TempDir temp;
        const std::filesystem::path install = temp.path() / "sample";
        ASSERT_TRUE(write_sample_install(install).has_value());
        const std::filesystem::path file = install / "KarmaData" / "BH_Characters_Fenn.ka";
        std::string text;
        {
            std::ifstream in(file, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::string asset = "<ASSET id=\"BH_Zed\"";
        const std::size_t at = text.find(asset);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + asset.size(), fmt::format(" scale=\"{}\"", scale));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        const ProgramRun run =
            run_program(temp.path(), "--map Sample --window 160x90 --frames 90 --zed --input 40:kill_zeds", FIXED_STEP);
        ASSERT_EQ(run.status, 0) << run.console;
        const auto errors = run.fields_of("ragdoll_error");
        ASSERT_THAT(errors, SizeIs(10));
        EXPECT_THAT(errors[0], StartsWith("class=BHChar.ZombieClot_STANDARD ragdoll=BH_Zed error=\"ragdoll scale "));
        EXPECT_THAT(errors, Each(HasSubstr(" is not a positive finite number\"")));
        EXPECT_THAT(run.fields_of("ragdoll_loaded"), IsEmpty());
        EXPECT_THAT(run.fields_of("zed_died"), ElementsAre("id=0 decapitated=false"));
        EXPECT_THAT(run.fields_of("ragdoll_started"), IsEmpty());
    }
}

} // namespace
} // namespace havenrun::sample
