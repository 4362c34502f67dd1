/*
 * Turns the runs and the left-out table into one Markdown string between two marker lines. The
 * section's renderer gathers the runs, unites their events into a set to count them, prints each
 * run's command and then groups the left-out events by reason. The README test compares the result
 * with the README's section character for character, so a change of wording or order here, or in
 * either list, calls for rendering the README again.
 */
#pragma once
// The README's summary of what the sample shows, rendered from the coverage
// runs and the events they leave out, so that it says what the tests check.
#include "sample_coverage_left_out.hpp"
#include "sample_coverage_runs.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havenrun::sample {

// The test searches for this exact text, newline included, before it compares or writes. After a
// change to either marker the README's own line must be edited by hand, because write mode cannot
// find the old section without it.
inline constexpr std::string_view README_BEGIN =
    "<!-- The summary below is rendered from tests/sample/sample_coverage_*.hpp: after changing them, run "
    "HAVENRUN_WRITE_README=1 build/tests/sample_tests --gtest_filter=SampleCoverage.TheReadmeTellsWhatTheSampleShows "
    "-->\n";
inline constexpr std::string_view README_END = "<!-- end of the rendered summary -->\n";

// The words of a blank-separated list.
inline std::vector<std::string> words_of(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        // Without a further blank, find gives npos and min cuts it to the text's size, so the last
        // word is kept and the loop then ends. In "a  b" the second blank gives end == at == 2,
        // and the empty word is skipped.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Every event a run must log.
inline std::set<std::string> events_of(const CoverageRun& run)
{
    std::set<std::string> out;
    for (const auto& [event, text] : run.expected)
        out.insert(event);
    for (std::string& event : words_of(run.also))
        out.insert(std::move(event));
    return out;
}

// Holds pointers into the two lists, so both functions must return lists that outlive the call.
// The order here is the order of the runs in the README.
inline std::vector<const CoverageRun*> all_coverage_runs()
{
    std::vector<const CoverageRun*> out;
    for (const CoverageRun& run : zed_and_arena_runs())
        out.push_back(&run);
    for (const CoverageRun& run : weapon_family_runs())
        out.push_back(&run);
    return out;
}

// The command line a user types for the run, without the tests' tiny window.
inline std::string user_command(const CoverageRun& run)
{
    std::string options = run.options;
    // The patterns include the blank that follows, so an option at the very end of the text is not
    // removed. "--window 160x90 --fps 30 --x" becomes "--x".
    for (const std::string_view drop : {"--window 160x90 ", "--fps 30 "})
        if (const auto at = options.find(drop); at != std::string::npos)
            options.erase(at, drop.size());
    return fmt::format("BH_FIXED_STEP=30 {} build/src/havenrun {}", run.environment, options);
}

inline std::string coverage_readme_section()
{
    std::set<std::string> covered;
    for (const CoverageRun* run : all_coverage_runs())
        for (const std::string& event : events_of(*run))
            covered.insert(event);
    std::string out(README_BEGIN);
    out += fmt::format("The tests `SampleCoverageRun` and `SampleWeaponFamiliesRun` play {} scripted runs of the program on "
                       "the sample install at a fixed step and seed, and check that each logs its events: {} events of "
                       "the game's modules in all. Each run below can be tried as it stands, with `BH_ROOT` set as "
                       "above (a long scripted input is only in `tests/sample/sample_coverage_runs.hpp`):\n\n",
                       all_coverage_runs().size(), covered.size());
    for (const CoverageRun* run : all_coverage_runs()) {
        const std::string command = user_command(*run);
        // A command of 200 characters is still printed; from 201 on, the run's name stands in for
        // it.
        if (command.size() <= 200)
            out += fmt::format("- {}:\n\n      {}\n\n", run->what, command);
        else
            out += fmt::format("- {} (`{}`).\n\n", run->what, run->name);
    }
    std::map<std::string_view, std::vector<std::string_view>> by_reason;
    for (const LeftOut& left : COVERAGE_LEFT_OUT)
        by_reason[left.reason].push_back(left.event);
    out += fmt::format("The {} events that no run logs are listed with why in "
                       "`tests/sample/sample_coverage_left_out.hpp`:\n\n",
                       COVERAGE_LEFT_OUT.size());
    // Large groups by their size, small ones by their events' names.
    for (const auto& [reason, events] : by_reason) {
        // Four menu events are printed by name, while the five test-only ones become "5 events".
        if (events.size() > 4) {
            out += fmt::format("- {} events: {}.\n", events.size(), reason);
            continue;
        }
        std::string names;
        for (const std::string_view event : events)
            names += fmt::format("{}`{}`", names.empty() ? "" : ", ", event);
        out += fmt::format("- {}: {}.\n", names, reason);
    }
    out += README_END;
    return out;
}

} // namespace havenrun::sample
