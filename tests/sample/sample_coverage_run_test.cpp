// What the zeds and the arena of the sample do in scripted runs of the real
// program at a fixed step and seed: every event listed below appears at least
// once, and the events left out are listed with why beside this test.
#include "program_run.hpp"
#include "sample_coverage_left_out.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

// Each zed kind's moves, the gore, the arena's door, shop, volumes and pickups.
constexpr std::array<std::string_view, 30> COVERED{
    "zed_ranged_attack", "husk_shot",       "fireball_spawned", "vomit_spawned",    "bloat_burst",
    "siren_scream",      "boss_sneak",      "boss_charge",      "boss_chaingun",    "boss_mg_shot",
    "boss_knockdown",    "boss_escape",     "boss_heal",        "stalker_uncloak",  "decap_fx",
    "limb_severed",      "piece_spawned",   "zed_door_attack",  "zed_door_bash",    "weld_hit",
    "door_path_cost",    "squad_spawned",   "shop_selected",    "shopkeepers_ready", "pickup_setup",
    "dosh",              "zvolume_points",  "zed_melee_hit",    "crawler_pounce",   "scrake_sawing"};

// Scripted orders `action` at `from`, `from + step`, ... through `until`.
std::string every(int from, int until, int step, const std::string& action)
{
    std::string out;
    for (int at = from; at <= until; at += step)
        out += (out.empty() ? "" : ",") + std::to_string(at) + ":" + action;
    return out;
}

std::string shots(int from, int until, int step)
{
    std::string out;
    for (int at = from; at <= until; at += step)
        out += (out.empty() ? "" : ",") + std::to_string(at) + ":aim_zed," + std::to_string(at + 1) + ":fire";
    return out;
}

std::vector<std::string> runs()
{
    return {
        // The boss hurt again and again among a husk, a bloat, a siren and a stalker, all killed at the end.
        "--map Sample-Waves --window 160x90 --god --spawn patriarch --frames 1200 --input " +
            every(60, 540, 60, "hurt_zeds") + ",100:spawn_husk,160:spawn_bloat,220:spawn_siren,280:spawn_stalker,"
                                             "1150:kill_zeds",
        // A normal game's first wave while the player welds the corridor's door from the yard's side.
        "--map Sample-Waves --window 160x90 --mode waves --length normal --god --frames 1500 --input "
        "'10:next_wave,30:warp:90;0;50;180,40:5,50:5," +
            every(80, 400, 2, "fire") + "'",
        // A crawler that pounces, then a scrake and a fleshpound.
        "--map Sample-Waves --window 160x90 --god --spawn crawler --frames 500 --input 300:spawn_scrake,310:spawn_fleshpound",
        // A gorefast shot until it loses an arm, then a clot until it loses its head.
        "--map Sample --window 160x90 --god --spawn gorefast --always-sever --frames 440 --input " + shots(60, 300, 12) +
            ",320:spawn_clot," + shots(360, 420, 30),
    };
}

TEST(SampleCoverageRun, TheZedsAndTheArenaActInScriptedRuns)
{
    ::setenv("BH_FIXED_STEP", "30", 1);
    ::setenv("BH_SEED", "1", 1);
    const std::vector<std::string> options = runs();
    std::vector<pkg_assets::testing::TempDir> dirs(options.size());
    for (const auto& dir : dirs)
        ASSERT_TRUE(write_sample_install(dir.path() / "sample").has_value());
    std::vector<std::future<ProgramRun>> started;
    for (std::size_t i = 0; i < options.size(); ++i)
        started.push_back(std::async(std::launch::async, [&, i] { return run_program(dirs[i].path(), options[i]); }));
    std::set<std::string> seen;
    for (std::size_t i = 0; i < started.size(); ++i) {
        const ProgramRun run = started[i].get();
        EXPECT_EQ(run.status, 0) << options[i] << "\n" << run.console;
        for (const std::string& line : run.log)
            if (const auto at = line.find(" event="); at != std::string::npos)
                seen.insert(line.substr(at + 7, line.find(' ', at + 7) - at - 7));
    }
    for (std::string_view event : COVERED)
        EXPECT_TRUE(seen.contains(std::string(event))) << event;
    for (const LeftOut& left : COVERAGE_LEFT_OUT) {
        EXPECT_FALSE(left.reason.empty()) << left.event;
        EXPECT_EQ(std::ranges::find(COVERED, left.event), COVERED.end()) << left.event << " is both covered and left out";
    }
}

} // namespace
} // namespace havenrun::sample
