// Three real programs play the sample arena's co-op match to its end: a host
// and two clients on the loopback interface, who shoot the host's zeds, are
// credited their kills, and one of whom dies in the first wave and comes back
// at its end; a client that joins through a poor link (lost and late
// datagrams) and still sees the match won, and one whose relay stalls for
// seconds in the middle of a wave; and a full server, a host and five clients
// each through a poor link of its own (SampleSixMatch).
#include "program_run.hpp"
#include "udp_relay.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace havenrun::sample {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const char* const HOST_MATCH = "--map Sample-Waves --mode waves --length short --difficulty beginner --no-map-vote "
                               "--god --window 160x90 --fps 30";
// The host's match is won well within this many frames. The clients' count
// is only a bound: they leave when the host does, and under load a client
// that draws less than the host runs more frames in the same time.
constexpr int HOST_FRAMES = 3000;
constexpr int CLIENT_FRAMES = 3 * HOST_FRAMES;

// A look at the nearest zed and a shot a frame later, every six frames.
std::string shooting(int from, int to)
{
    std::string input;
    for (int at = from; at + 1 < to; at += 6)
        input += fmt::format(",{}:aim_zed,{}:fire", at, at + 1);
    return input;
}

// The host is ready at once, skips every countdown and, once the boss has
// come, shoots too.
std::string host_options(std::uint16_t port)
{
    std::string input = "30:lobby_ready";
    for (int at = 60; at < HOST_FRAMES; at += 30)
        input += fmt::format(",{}:next_wave", at);
    return fmt::format("--host {} {} --frames {} --input {}{} --log logs/latest.log", port, HOST_MATCH, HOST_FRAMES,
                       input, shooting(760, HOST_FRAMES));
}

// The environment of each side: the fixed step and a seed of its own.
std::string environment(int seed)
{
    return FIXED_STEP + " BH_SEED=" + std::to_string(seed);
}

// The peer id a client's "net_connected" line names.
std::string peer_of(const ProgramRun& client)
{
    std::smatch found;
    for (const std::string& line : client.fields_of("net_connected"))
        if (std::regex_search(line, found, std::regex(R"(my_peer=Some\(([0-9]+)\))")))
            return found[1];
    return "none";
}

// The zeds of an "at=[id:x,y,z;...]" or "zeds=[...]" list, by id.
std::map<std::uint32_t, std::array<double, 3>> zed_places(const std::string& fields, const std::string& key)
{
    std::map<std::uint32_t, std::array<double, 3>> out;
    const std::size_t at = fields.find(" " + key + "=[");
    if (at == std::string::npos)
        return out;
    const std::size_t from = at + key.size() + 3;
    std::stringstream list(fields.substr(from, fields.find(']', from) - from));
    for (std::string zed; std::getline(list, zed, ';');) {
        std::uint32_t id = 0;
        std::array<double, 3> p{};
        if (std::sscanf(zed.c_str(), "%u:%lf,%lf,%lf", &id, &p[0], &p[1], &p[2]) == 4)
            out[id] = p;
    }
    return out;
}

double number_after(const std::string& fields, const std::string& key)
{
    const std::size_t at = (" " + fields).find(" " + key + "=");
    return at == std::string::npos ? std::nan("") : std::atof(fields.c_str() + at + key.size() + 1);
}

struct Snapshot {
    double send_t;
    std::map<std::uint32_t, std::array<double, 3>> zeds;
};

// The client's "net_zed_shown" lines of the seconds in which its playback
// never ran past its newest snapshot (the "net_zed_receive_rate" line after
// each counts the second's late frames). Past it the puppets go on for 0.1 s
// and then wait: at a fixed step on a loaded machine the programs' clocks run
// at their own frame rates, and how far a waiting puppet falls behind says how
// far those clocks drift apart, not how true the playback is.
std::vector<std::string> shown_in_time(const ProgramRun& client)
{
    std::vector<std::string> out;
    std::optional<std::string> pending;
    for (const std::string& line : client.log) {
        if (const auto shown = sample::fields_of({line}, "net_zed_shown"); !shown.empty())
            pending = shown[0];
        const auto rate = sample::fields_of({line}, "net_zed_receive_rate");
        if (rate.empty() || !pending)
            continue;
        if (number_after(rate[0], "late_frames") == 0.0)
            out.push_back(*pending);
        pending.reset();
    }
    return out;
}

// How far each puppet a client showed at playback time p lies from where the
// host had the zed at p (between its two snapshots around p): the largest
// distance, how many puppets were compared, and where the farthest stood.
struct PuppetError {
    double worst = 0.0;
    int compared = 0;
    std::string farthest;
};

PuppetError puppet_error(const ProgramRun& host, const ProgramRun& client)
{
    std::vector<Snapshot> sent;
    for (const std::string& fields : host.fields_of("net_zed_snapshot"))
        sent.push_back({number_after(fields, "send_t"), zed_places(fields, "at")});
    PuppetError error;
    for (const std::string& fields : shown_in_time(client)) {
        const double p = number_after(fields, "at");
        const auto after = std::ranges::find_if(sent, [&](const Snapshot& s) { return s.send_t >= p; });
        if (after == sent.begin() || after == sent.end())
            continue;
        const Snapshot& a = *(after - 1);
        const Snapshot& b = *after;
        const double t = b.send_t > a.send_t ? (p - a.send_t) / (b.send_t - a.send_t) : 1.0;
        for (const auto& [id, shown] : zed_places(fields, "zeds")) {
            const auto from = a.zeds.find(id), to = b.zeds.find(id);
            if (from == a.zeds.end() || to == b.zeds.end())
                continue;
            double square = 0.0;
            for (int i = 0; i < 3; ++i) {
                const double there = from->second[i] + (to->second[i] - from->second[i]) * t;
                square += (shown[i] - there) * (shown[i] - there);
            }
            if (std::sqrt(square) > error.worst) {
                error.worst = std::sqrt(square);
                error.farthest = fmt::format("zed {} shown at ({}) at p={:.3f}, host ({}) at {:.3f} and ({}) at {:.3f}",
                                             id, fmt::join(shown, ", "), p, fmt::join(from->second, ", "), a.send_t,
                                             fmt::join(to->second, ", "), b.send_t);
            }
            error.compared += 1;
        }
    }
    return error;
}

// A client's kills and cash when the match was won: its last "dosh" line
// before then (a shot after the end asks for a new game, which pays anew).
std::pair<int, int> kills_and_cash(const ProgramRun& client)
{
    int kills = 0;
    double cash = 0.0;
    for (const std::string& line : client.log) {
        if (line.find(" event=wave_follow phase=Won ") != std::string::npos)
            break;
        const std::vector<std::string> dosh = sample::fields_of({line}, "dosh");
        if (dosh.empty())
            continue;
        cash = number_after(dosh[0], "total");
        if (dosh[0].starts_with("reason=kill_credit "))
            kills = static_cast<int>(number_after(dosh[0], "kills"));
    }
    return {kills, static_cast<int>(std::lround(cash))};
}

// What became of a client's shots, for a failure's message: its aims, its
// hits the host took or refused, and where its pawn started.
std::string shots_of(const ProgramRun& host, const ProgramRun& client)
{
    const auto aims = client.fields_of("scripted_aim");
    const auto no_zed = std::ranges::count_if(aims, [](const std::string& f) { return f.starts_with("zed=none"); });
    const std::string peer = peer_of(client);
    const std::size_t taken = host.peer_fields_of("net_zed_hit_applied", peer).size();
    std::string refused;
    for (const char* event : {"net_zed_hit_refused", "net_zed_hit_dropped"})
        for (const std::string& line : host.peer_fields_of(event, peer))
            if (refused.size() < 800)
                refused += fmt::format("\n  {}: {}", event, line.substr(0, 200));
    const auto starts = client.fields_of("net_moved_to_start");
    return fmt::format("aims {} ({} at no zed), hits sent {}, the host applied {}, start {}{}", aims.size(), no_zed,
                       client.fields_of("net_zed_hit_sent").size(), taken,
                       starts.empty() ? std::string("none") : starts.front().substr(0, 160), refused);
}

// The last lines of a run's log, for a failure's message: where it stopped.
std::string log_tail(const ProgramRun& run)
{
    std::string tail;
    for (std::size_t i = run.log.size() > 12 ? run.log.size() - 12 : 0; i < run.log.size(); ++i)
        tail += "\n" + run.log[i];
    return tail;
}

// The rows of the host's last "scoreboard" line but its own, as (kills, cash).
std::multiset<std::pair<int, int>> others_on_board(const ProgramRun& host)
{
    std::multiset<std::pair<int, int>> rows;
    const auto boards = host.fields_of("scoreboard");
    if (boards.empty())
        return rows;
    static const std::regex row(R"(([^ |:]*):kills=([0-9]+):dosh=(-?[0-9]+):)");
    const std::string& last = boards.back();
    for (auto it = std::sregex_iterator(last.begin(), last.end(), row); it != std::sregex_iterator(); ++it)
        if (!(*it)[1].str().ends_with("(me)"))
            rows.insert({std::stoi((*it)[2]), std::stoi((*it)[3])});
    return rows;
}

// Whether the board's rows are the clients' kills and cash in some order. A
// client's log prints its cash rounded to whole dosh, while the board shows it
// cut toward zero, as the pawn record carries it: a figure one below the
// log's is the same cash (a death's penalty leaves a fraction).
bool board_shows(const std::multiset<std::pair<int, int>>& board, std::vector<std::pair<int, int>> printed)
{
    const std::vector<std::pair<int, int>> rows(board.begin(), board.end());
    if (rows.size() != printed.size())
        return false;
    std::sort(printed.begin(), printed.end());
    const auto same = [](std::pair<int, int> row, std::pair<int, int> log) {
        return row.first == log.first && (row.second == log.second || row.second == log.second - 1);
    };
    do {
        if (std::equal(rows.begin(), rows.end(), printed.begin(), same))
            return true;
    } while (std::next_permutation(printed.begin(), printed.end()));
    return false;
}

std::string pairs_text(const std::vector<std::pair<int, int>>& pairs)
{
    std::string text;
    for (const auto& [kills, cash] : pairs)
        text += " kills=" + std::to_string(kills) + ":dosh=" + std::to_string(cash);
    return text;
}

// A client that must have killed a zed (`credited`) logs the host's credit;
// every client saw the match start, the zeds and its end.
void expect_client_saw_the_match(const ProgramRun& client, const char* who, bool credited = true)
{
    SCOPED_TRACE(who);
    EXPECT_THAT(client.fields_of("net_moved_to_start"), Contains(StartsWith("reason=match_start ")));
    EXPECT_THAT(client.fields_of("net_zed_puppet_spawn"), Not(IsEmpty()));
    if (credited)
        EXPECT_THAT(client.fields_of("dosh"), Contains(StartsWith("reason=kill_credit ")));
    const std::vector<Step> phases{{"wave_follow", "phase=Wave "}, {"wave_follow", "phase=BossWave "},
                                   {"wave_follow", "phase=Won "}};
    EXPECT_EQ(story_told(client.log, phases), whole_story(phases));
}

TEST(SampleCoopMatch, AHostAndTwoClientsPlayTheArenaMatchToItsEnd)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir first_dir;
    const pkg_assets::testing::TempDir second_dir;
    for (const auto* dir : {&host_dir, &first_dir, &second_dir})
        ASSERT_TRUE(write_sample_install(dir->path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    // The first client shoots the first zeds, then dies; the second shoots the
    // rest, and both shoot the boss once the first is back.
    const std::string join = fmt::format("--join 127.0.0.1:{} --window 160x90 --fps 30 --frames {}", port,
                                         CLIENT_FRAMES);
    const auto runs = run_host_then_clients(
        {host_dir.path(), host_options(port), environment(5)},
        {{first_dir.path(),
          fmt::format("{} --input 40:lobby_ready,400:kill_player{}{} --log logs/latest.log", join, shooting(30, 390),
                      shooting(420, CLIENT_FRAMES)),
          environment(6)},
         {second_dir.path(),
          fmt::format("{} --god --input 50:lobby_ready{} --log logs/latest.log", join, shooting(420, CLIENT_FRAMES)),
          environment(7)}});
    const ProgramRun& host = runs.host;
    const ProgramRun& first = runs.clients[0];
    const ProgramRun& second = runs.clients[1];
    ASSERT_EQ(host.status, 0) << host.console;
    ASSERT_EQ(first.status, 0) << first.console;
    ASSERT_EQ(second.status, 0) << second.console;
    const std::string first_peer = peer_of(first), second_peer = peer_of(second);

    const std::vector<Step> story{{"net_match_start", "players=3 "},
                                  {"net_start_assigned", "peer="},
                                  {"net_start_assigned", "peer="},
                                  {"net_start_assigned", "peer="},
                                  {"wave_start", "wave=1 "},
                                  {"net_respawn_check", "event=wave_end waves_ended=1 dead=[" + first_peer + "]"},
                                  {"net_start_assigned", " respawn=true reason=respawn ", true},
                                  {"game_end", "result=won"}};
    EXPECT_EQ(story_told(host.log, story), whole_story(story));
    for (const std::string& assigned : host.fields_of("net_start_assigned"))
        if (assigned.find(" respawn=true ") != std::string::npos) {
            EXPECT_THAT(assigned, StartsWith("peer=" + first_peer + " "));
        }
    for (const std::string& peer : {first_peer, second_peer}) {
        const std::vector<Step> credited{{"wave_start", "wave=1 "},
                                         {"net_kill_credit", "peer=" + peer + " "},
                                         {"game_end", "result=won"}};
        EXPECT_EQ(story_told(host.log, credited), whole_story(credited)) << peer;
    }
    EXPECT_THAT(host.fields_of("net_kill_credit"), Not(Contains(Not(HasSubstr(" sent=true")))));

    expect_client_saw_the_match(first, "first client");
    expect_client_saw_the_match(second, "second client");
    const std::vector<Step> death{{"net_dead_state", "dead=true deaths=1 "}, {"net_respawned", "health=100 "}};
    EXPECT_EQ(story_told(first.log, death), whole_story(death));

    // The puppets stand where the host's zeds stood at the playback time.
    for (const ProgramRun* client : {&first, &second}) {
        const PuppetError error = puppet_error(host, *client);
        // Once a second. On a loaded machine only a few seconds are in time, or
        // none when the host's frames lag the client's for the whole match:
        // then there is nothing to compare, and the run says so.
        RecordProperty(client == &first ? "first_puppets_compared" : "second_puppets_compared", error.compared);
        if (error.compared == 0)
            std::cout << "note: the client's playback never kept up with the host for a whole second; "
                         "its puppets were not compared\n";
        EXPECT_LE(error.worst, 20.0) << error.farthest;
    }

    // The host's board shows each client's kills and cash.
    const std::vector<std::pair<int, int>> logged{kills_and_cash(first), kills_and_cash(second)};
    EXPECT_TRUE(board_shows(others_on_board(host), logged))
        << host.fields_of("scoreboard").back() << " against the logs'" << pairs_text(logged);
}

// Lost datagrams hold reliable messages back, sometimes for seconds; the link
// lives on as long as datagrams still come through.
TEST(SampleCoopMatch, AClientOnALossyLinkStillSeesTheMatchWon)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    // A tenth of the datagrams lost each way, the rest 50 ms late.
    UdpRelay relay({.host_port = port, .drop = 0.1, .hold = std::chrono::milliseconds(50), .seed = 92,
                    .max_datagrams = 2'000'000, .max_time = std::chrono::seconds(900)});
    ASSERT_NE(relay.port(), 0);
    const auto [host, client] = run_host_then_client(
        {host_dir.path(), host_options(port), environment(5)},
        {client_dir.path(),
         fmt::format("--join 127.0.0.1:{} --god --window 160x90 --fps 30 --frames {} --input 40:lobby_ready{} "
                     "--log logs/latest.log",
                     relay.port(), CLIENT_FRAMES, shooting(30, CLIENT_FRAMES)),
         environment(6)});
    relay.stop();
    ASSERT_EQ(host.status, 0) << host.console;
    ASSERT_EQ(client.status, 0) << client.console;

    EXPECT_GT(relay.counts().dropped_to_host, 0u);
    EXPECT_GT(relay.counts().dropped_to_client, 0u);
    EXPECT_THAT(host.fields_of("net_kill_credit"), Contains(HasSubstr(" sent=true")));
    EXPECT_THAT(host.fields_of("game_end"), Contains("result=won"));
    expect_client_saw_the_match(client, "client through the relay");
}

// A program's event log as it grows: each look reads only what came since.
class LogTail {
public:
    explicit LogTail(std::filesystem::path path) : path_(std::move(path)) {}

    // Whether any line so far holds `text`.
    bool seen(const std::string& text)
    {
        if (found_)
            return true;
        std::ifstream in(path_, std::ios::binary);
        if (!in)
            return false;
        in.seekg(static_cast<std::streamoff>(read_));
        for (std::string line; std::getline(in, line);) {
            if (in.eof()) // a line still being written: read it whole next time
                break;
            read_ += line.size() + 1;
            if (line.find(text) != std::string::npos)
                return found_ = true;
        }
        return false;
    }

private:
    std::filesystem::path path_;
    std::size_t read_ = 0;
    bool found_ = false;
};

std::vector<std::string> with_prefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    std::ranges::copy_if(lines, std::back_inserter(out), [&](const std::string& l) { return l.starts_with(prefix); });
    return out;
}

// A relay that loses everything either way for 6 s, from the host's first kill
// credit on, in the first wave: both ends see the link interrupted and heard
// again, the host holds the client's pawn and its place on the board, and the
// client plays on to the end.
TEST(SampleCoopMatch, AClientWhoseRelayStallsSixSecondsMidWaveKeepsItsLinkAndSeesTheMatchWon)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    auto host_log = std::make_shared<LogTail>(host_dir.path() / "logs" / "latest.log");
    UdpRelay relay({.host_port = port, .seed = 93, .max_datagrams = 2'000'000, .max_time = std::chrono::seconds(900),
                    .stall_when = [host_log] { return host_log->seen(" event=net_kill_credit "); },
                    .stall_for = std::chrono::milliseconds(6000)});
    ASSERT_NE(relay.port(), 0);
    const auto [host, client] = run_host_then_client(
        {host_dir.path(), host_options(port), environment(5)},
        {client_dir.path(),
         fmt::format("--join 127.0.0.1:{} --god --window 160x90 --fps 30 --frames {} --input 40:lobby_ready{} "
                     "--log logs/latest.log",
                     relay.port(), CLIENT_FRAMES, shooting(30, CLIENT_FRAMES)),
         environment(6)});
    relay.stop();
    ASSERT_EQ(host.status, 0) << host.console;
    ASSERT_EQ(client.status, 0) << client.console;
    const std::string peer = peer_of(client);

    ASSERT_TRUE(relay.counts().stalled);
    EXPECT_GT(relay.counts().stalled_to_host, 0u);
    EXPECT_GT(relay.counts().stalled_to_client, 0u);
    // The stall came in the wave, and the link lived through it on both ends.
    const std::vector<Step> host_story{{"wave_start", "wave=1 "},
                                       {"net_kill_credit", "peer=" + peer + " "},
                                       {"net_link_interrupted", "peer=" + peer + " "},
                                       {"net_pawn_held", "peer=" + peer + " "},
                                       {"net_link_resumed", "peer=" + peer + " "},
                                       {"net_pawn_released", "peer=" + peer},
                                       {"game_end", "result=won"}};
    EXPECT_EQ(story_told(host.log, host_story), whole_story(host_story));
    const std::vector<Step> client_story{{"net_connected", "server="},
                                         {"net_link_interrupted", "peer="},
                                         {"net_link_resumed", "peer="},
                                         {"wave_follow", "phase=Won "}};
    EXPECT_EQ(story_told(client.log, client_story), whole_story(client_story));
    for (const ProgramRun* side : {&host, &client}) {
        for (const std::string& resumed : side->fields_of("net_link_resumed"))
            EXPECT_GE(number_after(resumed, "silent_ms"), 5000.0) << resumed;
        EXPECT_THAT(side->fields_of("net_link_closed"), Not(Contains(HasSubstr("reason=timed_out"))));
    }
    EXPECT_THAT(with_prefix(host.fields_of("net_player_left"), "peer=" + peer + " "), IsEmpty());
    EXPECT_THAT(client.fields_of("net_disconnected"), Not(Contains(HasSubstr("reason=timed_out"))));
    expect_client_saw_the_match(client, "client through the stalling relay");
    // The client kept its row on the host's board: it and the host.
    EXPECT_EQ(others_on_board(host).size(), 1u) << host.fields_of("scoreboard").back();
}

// The host of the rejoining run: it skips the countdowns but shoots only from
// frame 2400 on, so the match is still running when the player who lost the
// link has started the game again, and it runs long enough to finish it.
constexpr int LONG_HOST_FRAMES = 6000;

std::string late_host_options(std::uint16_t port)
{
    std::string input = "30:lobby_ready";
    for (int at = 60; at < LONG_HOST_FRAMES; at += 30)
        input += fmt::format(",{}:next_wave", at);
    return fmt::format("--host {} {} --frames {} --input {}{} --log logs/latest.log", port, HOST_MATCH,
                       LONG_HOST_FRAMES, input, shooting(2400, LONG_HOST_FRAMES));
}

// A relay that stalls longer than a link lives: both ends close the link, the
// client tells the player it lost the host and ends; the player starts the
// game again, joins the running match and is placed as a late joiner.
TEST(SampleCoopMatch, AClientWhoseLinkClosedInAStallJoinsTheRunningMatchAgain)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    const pkg_assets::testing::TempDir again_dir;
    for (const auto* dir : {&client_dir, &again_dir})
        ASSERT_TRUE(write_sample_install(dir->path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    auto host_log = std::make_shared<LogTail>(host_dir.path() / "logs" / "latest.log");
    UdpRelay relay({.host_port = port, .seed = 94, .max_datagrams = 4'000'000, .max_time = std::chrono::seconds(900),
                    .stall_when = [host_log] { return host_log->seen(" event=net_kill_credit "); },
                    .stall_for = std::chrono::milliseconds(17000)});
    ASSERT_NE(relay.port(), 0);
    const std::string join = fmt::format("--join 127.0.0.1:{} --god --window 160x90 --fps 30 --frames {}", relay.port(),
                                         3 * LONG_HOST_FRAMES);
    std::future<ProgramRun> hosting = start_host({host_dir.path(), late_host_options(port), environment(5)});
    const ProgramRun first =
        run_program(client_dir.path(),
                    fmt::format("{} --input 40:lobby_ready{} --log logs/latest.log", join, shooting(30, 3 * LONG_HOST_FRAMES)),
                    environment(6));
    const ProgramRun again =
        run_program(again_dir.path(),
                    fmt::format("{} --input 40:lobby_ready{} --log logs/latest.log", join, shooting(30, 3 * LONG_HOST_FRAMES)),
                    environment(7));
    const ProgramRun host = hosting.get();
    relay.stop();
    ASSERT_EQ(host.status, 0) << host.console;
    ASSERT_EQ(first.status, 0) << first.console;
    ASSERT_EQ(again.status, 0) << again.console;
    ASSERT_TRUE(relay.counts().stalled);
    const std::string first_peer = peer_of(first), again_peer = peer_of(again);

    // The first run lost the host for good and said so.
    const std::vector<Step> lost{{"net_link_interrupted", "peer="},
                                 {"net_link_closed", "peer=", true},
                                 {"net_disconnected", "server="}};
    EXPECT_EQ(story_told(first.log, lost), whole_story(lost));
    EXPECT_THAT(first.fields_of("net_link_closed"), Contains(HasSubstr(" reason=timed_out")));
    EXPECT_THAT(first.console, HasSubstr("Lost the connection to the host"));
    // The host held the player until the link closed, let it go, and placed
    // the new run in the running wave.
    const std::vector<Step> host_story{{"net_match_start", "players=2 "},
                                       {"net_kill_credit", "peer=" + first_peer + " "},
                                       {"net_link_interrupted", "peer=" + first_peer + " "},
                                       {"net_pawn_held", "peer=" + first_peer + " "},
                                       {"net_link_closed", "peer=" + first_peer + " "},
                                       {"net_player_left", "peer=" + first_peer + " "},
                                       {"net_player_joined", "peer=" + again_peer + " "},
                                       {"net_start_assigned", "peer=" + again_peer + " "},
                                       {"game_end", "result=won"}};
    EXPECT_EQ(story_told(host.log, host_story), whole_story(host_story));
    EXPECT_THAT(host.fields_of("net_link_closed"), Contains(AllOf(StartsWith("peer=" + first_peer + " "),
                                                                  HasSubstr(" reason=timed_out"))));
    EXPECT_THAT(host.fields_of("net_player_refused"), IsEmpty());
    const std::vector<Step> played{{"net_connected", "server="},
                                   {"net_moved_to_start", "reason=match_start "},
                                   {"wave_follow", "phase=Won "}};
    EXPECT_EQ(story_told(again.log, played), whole_story(played));
    EXPECT_EQ(others_on_board(host).size(), 1u) << host.fields_of("scoreboard").back();
}

// The lines before the first of `end` (an event and how its fields start) that
// tell of a link closed or a player gone.
std::vector<std::string> links_lost_before(const ProgramRun& run, const Step& end)
{
    std::vector<std::string> lost;
    for (const std::string& line : run.log) {
        const auto ending = sample::fields_of({line}, end.event);
        if (!ending.empty() && ending[0].starts_with(end.fields))
            break;
        for (const char* event : {"net_link_closed", "net_player_left", "net_disconnected"})
            if (!sample::fields_of({line}, event).empty())
                lost.push_back(line);
    }
    return lost;
}

// The rows of the host's last "scoreboard" line, its own among them.
std::size_t rows_on_board(const ProgramRun& host)
{
    const auto boards = host.fields_of("scoreboard");
    return boards.empty() ? 0 : static_cast<std::size_t>(std::ranges::count(boards.back(), '|') + 1);
}

constexpr int SIX_CLIENTS = 5;
// The host presses Ready only after ten seconds of its frames: every client
// joins by then however slowly the loaded machine starts it, and the lobby
// starts the match once all are ready. Then the match runs as for three.
constexpr int SIX_READY_AT = 300;
constexpr int SIX_HOST_FRAMES = SIX_READY_AT + HOST_FRAMES;

// The short game's wave and the boss's helpers bring fourteen zeds, most of
// which the player nearest to where they come kills: twenty more clots in the
// wave, spawned in front of the host, give every client some in its sight
// (with ten, one of five clients on a loaded machine now and then killed none).
constexpr int SIX_EXTRA_CLOTS = 20;
constexpr int SIX_CLOTS_AT = SIX_READY_AT + 300;

// The host skips every wave's countdown and shoots only once the boss may
// have come, so that the clients take the waves' kills.
std::string six_host_options(std::uint16_t port)
{
    std::string input = fmt::format("{}:lobby_ready", SIX_READY_AT);
    for (int at = SIX_READY_AT + 30; at < SIX_HOST_FRAMES; at += 30)
        input += fmt::format(",{}:next_wave", at);
    for (int i = 0; i < SIX_EXTRA_CLOTS; ++i)
        input += fmt::format(",{}:spawn_clot", SIX_CLOTS_AT + 3 * i);
    return fmt::format("--host {} {} --frames {} --input {}{} --log logs/latest.log", port, HOST_MATCH,
                       SIX_HOST_FRAMES, input, shooting(SIX_READY_AT + 1200, SIX_HOST_FRAMES));
}

// The last "scoreboard" line's fields, for a failure's message.
std::string last_board(const ProgramRun& host)
{
    const auto boards = host.fields_of("scoreboard");
    return boards.empty() ? std::string("(no scoreboard line)") : boards.back();
}

// The client whose relay stalls: 6 s of silence either way from the host's
// first kill credit on, in the middle of the wave.
constexpr int SIX_SILENT = 2;

// Five clients, each through a relay of its own that holds every datagram
// 100 ms each way and loses one in twenty, one of them silent for a while:
// they play the match to its end, keep their links, see the host's zeds where
// the host had them, and the host's board shows each one's kills and cash.
TEST(SampleSixMatch, AHostAndFiveClientsThroughPoorLinksPlayTheMatchToItsEnd)
{
    const pkg_assets::testing::TempDir host_dir;
    std::vector<std::unique_ptr<pkg_assets::testing::TempDir>> client_dirs;
    for (int i = 0; i < SIX_CLIENTS; ++i) {
        client_dirs.push_back(std::make_unique<pkg_assets::testing::TempDir>());
        ASSERT_TRUE(write_sample_install(client_dirs.back()->path() / "sample").has_value());
    }
    const std::uint16_t port = test_ports::free_game_port();
    const auto host_log = std::make_shared<LogTail>(host_dir.path() / "logs" / "latest.log");
    std::vector<std::unique_ptr<UdpRelay>> relays;
    std::vector<NetSide> clients;
    for (int i = 0; i < SIX_CLIENTS; ++i) {
        RelayOptions options{.host_port = port, .drop = 0.05, .hold = std::chrono::milliseconds(100),
                             .seed = static_cast<std::uint32_t>(60 + i), .max_datagrams = 4'000'000,
                             .max_time = std::chrono::seconds(1400)};
        if (i == SIX_SILENT) {
            options.stall_when = [host_log] { return host_log->seen(" event=net_kill_credit "); };
            options.stall_for = std::chrono::milliseconds(6000);
        }
        relays.push_back(std::make_unique<UdpRelay>(options));
        ASSERT_NE(relays.back()->port(), 0);
        clients.push_back({client_dirs[i]->path(),
                           fmt::format("--join 127.0.0.1:{} --god --window 160x90 --fps 30 --frames {} --input "
                                       "40:lobby_ready{} --log logs/latest.log",
                                       relays.back()->port(), 3 * SIX_HOST_FRAMES, shooting(30, 3 * SIX_HOST_FRAMES)),
                           environment(20 + i)});
    }
    const auto runs = run_host_then_clients({host_dir.path(), six_host_options(port), environment(5)}, clients);
    for (const auto& relay : relays)
        relay->stop();
    const ProgramRun& host = runs.host;
    ASSERT_EQ(host.status, 0) << host.console;
    for (std::size_t i = 0; i < runs.clients.size(); ++i)
        ASSERT_EQ(runs.clients[i].status, 0)
            << "client " << i << ": " << runs.clients[i].console << log_tail(runs.clients[i]);

    const std::vector<Step> story{{"net_match_start", "players=6 "}, {"wave_start", "wave=1 "},
                                  {"game_end", "result=won"}};
    EXPECT_EQ(story_told(host.log, story), whole_story(story));
    EXPECT_THAT(links_lost_before(host, {"game_end", "result=won"}), IsEmpty());
    std::vector<std::pair<int, int>> logged;
    int clients_credited = 0;
    for (int i = 0; i < SIX_CLIENTS; ++i) {
        const ProgramRun& client = runs.clients[i];
        SCOPED_TRACE(fmt::format("client {}", i));
        EXPECT_GT(relays[i]->counts().dropped_to_host, 0u);
        EXPECT_GT(relays[i]->counts().dropped_to_client, 0u);
        // Which client takes the killing shot is a race the machine's load
        // decides (one of the five starts in the hall's walled-in corner):
        // every client's hits count on the host, and a client the host
        // credited logs its credits.
        const bool credited = !host.peer_fields_of("net_kill_credit", peer_of(client)).empty();
        clients_credited += credited;
        expect_client_saw_the_match(client, "client", credited);
        EXPECT_THAT(links_lost_before(client, {"wave_follow", "phase=Won "}), IsEmpty());
        EXPECT_FALSE(host.peer_fields_of("net_zed_hit_applied", peer_of(client)).empty()) << shots_of(host, client);
        const PuppetError error = puppet_error(host, client);
        RecordProperty(fmt::format("client_{}_puppets_compared", i), error.compared);
        if (error.compared == 0)
            std::cout << "note: client " << i
                      << "'s playback never kept up with the host for a whole second; its puppets were not compared\n";
        EXPECT_LE(error.worst, 20.0) << error.farthest;
        logged.push_back(kills_and_cash(client));
    }
    // Kill credits crossed to most of the clients.
    EXPECT_GE(clients_credited, 3);

    // The silent client's link was interrupted on both ends and heard again,
    // in the wave; the host held its player all the while.
    const ProgramRun& silent = runs.clients[SIX_SILENT];
    const std::string peer = peer_of(silent);
    ASSERT_TRUE(relays[SIX_SILENT]->counts().stalled);
    EXPECT_GT(relays[SIX_SILENT]->counts().stalled_to_host, 0u);
    EXPECT_GT(relays[SIX_SILENT]->counts().stalled_to_client, 0u);
    const std::vector<Step> host_story{{"wave_start", "wave=1 "},
                                       {"net_kill_credit", "peer="},
                                       {"net_link_interrupted", "peer=" + peer + " "},
                                       {"net_pawn_held", "peer=" + peer + " "},
                                       {"net_link_resumed", "peer=" + peer + " "},
                                       {"wave_end", "wave=1"},
                                       {"game_end", "result=won"}};
    EXPECT_EQ(story_told(host.log, host_story), whole_story(host_story));
    const std::vector<Step> silent_story{{"net_link_interrupted", "peer="},
                                         {"net_link_resumed", "peer="},
                                         {"wave_follow", "phase=Won "}};
    EXPECT_EQ(story_told(silent.log, silent_story), whole_story(silent_story));
    // One of the silences each end heard of was the stall's (a loaded
    // machine's slow frames may have made shorter ones).
    for (const ProgramRun* side : {&host, &silent}) {
        double longest = 0.0;
        for (const std::string& resumed : side->fields_of("net_link_resumed"))
            if (side == &silent || resumed.starts_with("peer=" + peer + " "))
                longest = std::max(longest, number_after(resumed, "silent_ms"));
        EXPECT_GE(longest, 5000.0) << (side == &host ? "host" : "silent client");
    }

    // Six rows: the host's own and each client's kills and cash.
    EXPECT_EQ(rows_on_board(host), 6u) << last_board(host);
    EXPECT_TRUE(board_shows(others_on_board(host), logged)) << last_board(host) << " against the logs'"
                                                            << pairs_text(logged);
}

} // namespace
} // namespace havenrun::sample
