// A new user flies through both sample maps with the keys (--fly): the real
// program, driven by scripted key presses, moves its camera where the keys say.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

namespace havenrun::sample {
namespace {

struct Pose {
    glm::vec3 position{0.0f}; // engine units
    float yaw = 0.0f;
    float pitch = 0.0f;
};

// The "camera_pose" lines by frame.
std::map<std::uint32_t, Pose> poses(const ProgramRun& run)
{
    const std::regex form(R"(^frame=(\d+) vorn=\((\S+), (\S+), (\S+)\) gu=\(.*\) yaw=(\S+) pitch=(\S+)$)");
    std::map<std::uint32_t, Pose> out;
    for (const std::string& line : run.fields_of("camera_pose")) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, form)) << line;
        if (m.empty())
            continue;
        out[static_cast<std::uint32_t>(std::stoul(m[1]))] =
            Pose{{std::stof(m[2]), std::stof(m[3]), std::stof(m[4])}, std::stof(m[5]), std::stof(m[6])};
    }
    return out;
}

glm::vec3 forward_of(const Pose& pose)
{
    return {-std::sin(pose.yaw) * std::cos(pose.pitch), std::sin(pose.pitch), -std::cos(pose.yaw) * std::cos(pose.pitch)};
}

// W held from frame 10 to 30, then Space from 32 to 45; the pose is logged
// before, between and after. The frame limit keeps real time going between
// the presses, so each key has at least a third of a second to act.
constexpr const char* FLIGHT = "--input 9:log_camera,10:key_down:w,30:key_up:w,31:log_camera,"
                               "32:key_down:space,45:key_up:space,46:log_camera --fps 30 --frames 50 --window 160x90";

TEST(SampleFly, TheKeysFlyThroughBothSampleMaps)
{
    struct Case {
        const char* name;
        std::string options;
    };
    const Case cases[] = {
        {"the first map", fmt::format("--map {} --fly {}", SAMPLE_MAP, FLIGHT)},
        {"the second map", fmt::format("--map {} --fly {}", SECOND_MAP, FLIGHT)},
    };
    const pkg_assets::testing::TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = run_program(temp.path(), c.options);
        ASSERT_EQ(run.status, 0) << run.console;
        ASSERT_EQ(run.fields_of("map_loaded").size(), 1u);
        EXPECT_EQ(run.fields_of("move_mode"), std::vector<std::string>{});
        EXPECT_EQ(run.fields_of("scripted_key"),
                  (std::vector<std::string>{"key=\"W\" move=down", "key=\"W\" move=up", "key=\"Space\" move=down",
                                            "key=\"Space\" move=up"}));
        const auto by_frame = poses(run);
        ASSERT_EQ(by_frame.size(), 3u);
        const Pose start = by_frame.at(9), ahead = by_frame.at(31), up = by_frame.at(46);

        // W: straight ahead along the view, at least a third of a second at 8 units a second.
        const glm::vec3 flown = ahead.position - start.position;
        EXPECT_GT(glm::length(flown), 2.0f);
        EXPECT_GT(glm::dot(glm::normalize(flown), forward_of(start)), 0.99f);
        // Space: straight up.
        const glm::vec3 climbed = up.position - ahead.position;
        EXPECT_GT(climbed.y, 2.0f);
        EXPECT_LT(std::abs(climbed.x) + std::abs(climbed.z), 0.05f);
        EXPECT_EQ(up.yaw, start.yaw);
    }
}

TEST(SampleFly, AnUnknownKeyIsRefusedAndNothingMoves)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), fmt::format("--map {} --fly --window 160x90 --frames 20 "
                                                                "--input 5:log_camera,6:key_down:warp,15:log_camera",
                                                                SAMPLE_MAP));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.fields_of("scripted_key_refused"),
              std::vector<std::string>{"action=\"key_down:warp\" reason=unknown_key"});
    const auto by_frame = poses(run);
    ASSERT_EQ(by_frame.size(), 2u);
    EXPECT_EQ(by_frame.at(5).position, by_frame.at(15).position);
}

} // namespace
} // namespace havenrun::sample
