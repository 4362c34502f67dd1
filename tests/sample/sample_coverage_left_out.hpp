#pragma once
// The zed and arena events the coverage runs leave out, each with why. The
// README's summary of what the sample shows follows this list and the one
// of the events covered (sample_coverage_run_test.cpp).
#include <array>
#include <string_view>

namespace havenrun::sample {

struct LeftOut {
    std::string_view event;
    std::string_view reason;
};

inline constexpr std::array<LeftOut, 11> COVERAGE_LEFT_OUT{{
    {"boss_missile", "the boss fires rockets only from beyond 500 units on a roll; no scripted run holds it that far"},
    {"boss_rocket_shot", "follows boss_missile"},
    {"stalker_cloak", "a stalker cloaks again only after a Commando has spotted it; the runs play no Commando"},
    {"scrake_rage", "a scrake rages below half health while sawing; no scripted run hurts one that far"},
    {"fleshpound_rage", "a fleshpound rages after a hit past its threshold; the sample gives none"},
    {"door_broken", "the sample map's own door test breaks a door with a scripted order"},
    {"vomit_expired", "bile lying on the floor outlives the short runs"},
    {"net_zed_puppet_spawn", "network only"},
    {"net_kill_credit", "network only"},
    {"door_use_remote", "network only"},
    {"weld_hit_remote", "network only"},
}};

} // namespace havenrun::sample
