// Two real programs on the sample's arena see each other: each shows the
// other player's body where it stands, and the host's zeds hurt the client on
// the client's machine.
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The mean colour of the 8 x 8 pixels around (x, y).
Rgb patch(const Picture& picture, std::uint32_t x, std::uint32_t y)
{
    int r = 0, g = 0, b = 0;
    for (std::uint32_t dy = 0; dy < 8; ++dy)
        for (std::uint32_t dx = 0; dx < 8; ++dx) {
            const Rgb p = pixel(picture, x - 4 + dx, y - 4 + dy);
            r += p.r, g += p.g, b += p.b;
        }
    return {r / 64, g / 64, b / 64};
}

int distance(Rgb a, Rgb b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Whether a screenshot's centre shows the other player: the green shirt of the
// sample's character, not the arena wall beside it (which the picture's sides
// show at the same height).
std::optional<std::string> body_missing_at_centre(const Picture& picture)
{
    const std::uint32_t cx = picture.width / 2, cy = picture.height / 2;
    const Rgb centre = patch(picture, cx, cy);
    const std::string seen = fmt::format("centre {},{},{}", centre.r, centre.g, centre.b);
    if (centre.g <= centre.r + 30 || centre.g <= centre.b + 30)
        return seen;
    for (const std::uint32_t x : {cx - picture.width / 3, cx + picture.width / 3}) {
        const Rgb side = patch(picture, x, cy);
        if (distance(centre, side) <= 60)
            return seen + fmt::format(" side {},{},{}", side.r, side.g, side.b);
    }
    return std::nullopt;
}

// Whether one of the run's screenshots but the last (which ends the run) shows
// the other player at its centre. The runs' frames are not in step, so each
// side looks several times.
void expect_body_at_centre(const std::filesystem::path& folder, const ProgramRun& run, const char* who,
                           std::size_t shots_taken)
{
    SCOPED_TRACE(who);
    const auto shots = run.fields_of("screenshot");
    ASSERT_THAT(shots, SizeIs(shots_taken));
    std::string missed;
    for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
        const Picture picture = read_png(folder / screenshot_file(shots[i]));
        ASSERT_EQ(picture.width, 320u);
        const auto missing = body_missing_at_centre(picture);
        if (!missing)
            return;
        missed += *missing + "; ";
    }
    ADD_FAILURE() << "no screenshot shows the other player: " << missed;
}

// The place of the first line of `event` in the log, or the log's length.
std::size_t line_of(const std::vector<std::string>& log, const std::string& event)
{
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].find(" event=" + event + " ") != std::string::npos)
            return i;
    return log.size();
}

// The place of the last line of `event` in the log, or the log's length.
std::size_t last_line_of(const std::vector<std::string>& log, const std::string& event)
{
    for (std::size_t i = log.size(); i-- > 0;)
        if (log[i].find(" event=" + event + " ") != std::string::npos)
            return i;
    return log.size();
}

// A look at the other player and a syringe jab a frame later, every ten frames.
std::string healing_input(int from, int to)
{
    std::string input;
    for (int at = from; at + 1 < to; at += 10)
        input += fmt::format(",{}:aim_player,{}:fire", at, at + 1);
    return input;
}

TEST(SamplePawnsNetRun, HostAndClientSeeEachOtherAndTheZedsHurtTheClient)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    // The host goes back to the arena's first start once its match has placed
    // it (twice, in case its match starts late), hurts itself (the syringe heals
    // only the hurt) and skips its trader countdown, and the wave's zeds come
    // to hurt both; the client stands 80 units in front of it, facing it (by
    // way of a spot east of the hall's short wall: its start may be behind the
    // wall, and the host refuses a move through it), and once both have looked
    // keeps walking up to it (the zeds' blows push it away) with its syringe. Each looks at the other before its screenshots;
    // its last one ends its run, the client's first. Both play at the fixed
    // step, so the zeds reach the host only long after the heal.
    const auto [hosted, client] = run_host_then_client(
        {host_dir.path(),
         fmt::format("--host {} --map Sample-Waves --mode waves --length short --window 320x240 "
                     "--fps 30 --anisotropy 1 --frames 1900 --screenshot 361,661,961,1261,1800 --input '30:lobby_ready,240:next_wave,"
                     "200:warp:-1500;0;100;0,300:warp:-1500;0;100;0,300:hurt_player,360:aim_player,660:aim_player,960:aim_player,1260:aim_player' --log logs/latest.log",
                     port),
         FIXED_STEP + " BH_SEED=7"},
        {client_dir.path(),
         fmt::format("--join 127.0.0.1:{} --god --window 320x240 --fps 30 --anisotropy 1 --frames 1500 --screenshot 301,361,1400 "
                     "--input '60:lobby_ready,250:warp:-1450;-560;100;180,270:warp:-1420;0;100;180,300:aim_player,320:5,450:walk_on{}' "
                     "--log logs/latest.log",
                     port, healing_input(330, 1400)),
         FIXED_STEP + " BH_SEED=8"});
    ASSERT_EQ(hosted.status, 0) << hosted.console;
    ASSERT_EQ(client.status, 0) << client.console;

    // Each one's (last) warp came after its placement at a start.
    for (const ProgramRun* run : {&hosted, &client}) {
        ASSERT_THAT(run->fields_of("net_moved_to_start"), Not(IsEmpty()));
        EXPECT_LT(line_of(run->log, "net_moved_to_start"), last_line_of(run->log, "scripted_warp"));
    }
    // Both send their own pawn; the host relays them as records.
    EXPECT_THAT(hosted.fields_of("net_pawn_sent"), Not(IsEmpty()));
    EXPECT_THAT(client.fields_of("net_pawn_sent"), Not(IsEmpty()));
    EXPECT_THAT(hosted.fields_of("net_pawn_created"), SizeIs(2));
    EXPECT_THAT(hosted.fields_of("net_pawn_relay"), Not(IsEmpty()));
    // Each shows the other, and the other's body stands in the middle of its view.
    EXPECT_THAT(hosted.fields_of("net_remote_pawn_spawned"), SizeIs(1));
    EXPECT_THAT(client.fields_of("net_remote_pawn_spawned"), SizeIs(1));
    EXPECT_THAT(hosted.fields_of("net_remote_pawn"), Not(IsEmpty()));
    EXPECT_THAT(client.fields_of("net_remote_pawn"), Not(IsEmpty()));
    EXPECT_THAT(hosted.fields_of("scripted_aim"), Contains(HasSubstr("player=nearest")));
    EXPECT_THAT(client.fields_of("scripted_aim"), Contains(HasSubstr("player=nearest")));
    expect_body_at_centre(host_dir.path(), hosted, "host", 5);
    expect_body_at_centre(client_dir.path(), client, "client", 3);
    // The host's zeds hurt the client, on the client's machine.
    EXPECT_THAT(hosted.fields_of("net_player_event_sent"), Contains(HasSubstr(" sent=true event=Hurt ")));
    EXPECT_THAT(client.fields_of("net_player_event"), Contains(HasSubstr("Hurt ")));
    // The client's syringe heals the host's own player through the host.
    EXPECT_THAT(client.fields_of("net_heal_sent"), Contains(HasSubstr("target=0 ")));
    EXPECT_THAT(client.fields_of("net_heal_sent"), Contains(HasSubstr(" sent=true")));
    EXPECT_THAT(hosted.fields_of("net_heal_routed"), Contains(HasSubstr("target=0 (host) ")));
    // The client's leaving takes its pawn away on the host.
    EXPECT_THAT(hosted.fields_of("net_remote_pawn_removed"), SizeIs(1));
}

} // namespace
} // namespace havenrun::sample
