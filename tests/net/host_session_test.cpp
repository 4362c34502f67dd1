// The host session over real loopback links: admission, the lobby countdown,
// travels, the end of the match, leaving players and what the join query says.
#include "host_support.hpp"

#include "game/end_game.hpp"
#include "game/travel.hpp"
#include "base/event_log.hpp"
#include "net/query.hpp"

#include <gmock/gmock.h>

namespace net::server {
namespace {

using namespace testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Queries on the port one above the host's own. The call blocks without running a frame, so the
// reply cannot depend on the test stepping the host. A failed query is recorded as a non-fatal
// failure and yields a default HostInfo, so the caller's own comparisons still run and fail in
// turn.
query::HostInfo ask(const Host& host)
{
    const auto answer = query::ask_host(Ipv4SocketAddress{{127, 0, 0, 1}, static_cast<std::uint16_t>(host.port + 1)},
                                        5, 500ms);
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error());
    return answer ? answer->info : query::HostInfo{};
}

// Fills the host to six with clients 101 to 105 next to its own peer 0, then checks that one more
// is turned away without leaving a trace in the counts.
TEST(HostSession, StartsWithItsOwnPlayerAndRefusesASeventhWithServerFull)
{
    // Capturing has to begin before the Host is built, since the start-up events checked below are
    // logged during its construction.
    const auto log = havenrun::capture_events();
    Host host;
    EXPECT_THAT(log.fields_of("net_server_starting"),
                ElementsAre(fmt::format("addr=0.0.0.0:{} map=KF-Test max_players=6 protocol=0x485652000010", host.port)));
    EXPECT_THAT(log.fields_of("net_server_started"), ElementsAre(HasSubstr(fmt::format(" port={}", host.port))));
    EXPECT_THAT(log.fields_of("net_player_joined"), ElementsAre(HasSubstr("peer=0 host=true link=")));
    EXPECT_THAT(log.fields_of("net_mode"), ElementsAre(fmt::format("host port={}", host.port)));
    // The last value, -1, is the lobby timeout while no countdown runs.
    EXPECT_EQ(host.game(), (protocol::NetGame{"KF-Test", 0, "Waves", "Short", "Normal", false, false, -1}));

    auto five = join(host, 5, 101);
    EXPECT_THAT(log.fields_of("net_player_joined"), Contains(HasSubstr("peer=105 host=false link=")));
    EXPECT_THAT(log.fields_of("net_player_joined").back(), HasSubstr(" players=6"));
    EXPECT_EQ(ask(host).players, 6u);

    Client seventh(host.port, 107);
    // The seventh client is not among the joined five, so it is handed to run_until separately.
    // The assertion is fatal because the next check dereferences the event found here.
    ASSERT_TRUE(run_until(host, [&] { return seventh.events.first(link::LinkEvent::Kind::Disconnected); },
                          {&seventh}));
    EXPECT_EQ(seventh.events.first(link::LinkEvent::Kind::Disconnected)->reason, "server_full");
    EXPECT_THAT(log.fields_of("net_player_refused"), ElementsAre("peer=107 reason=server_full"));
    EXPECT_EQ(host.players(), 6u);
    EXPECT_EQ(host.records().size(), 6u);

    // A remote player's choices reach its record through the lobby channel.
    ASSERT_TRUE(five[0]->request(LobbyRequest{"Abcdefghijklmnopqrstuvwxyz0123", 4, 9, false, "Corporal", 0}));
    // The request arrives over a real link some frames later, so the test waits for the name to
    // change from the default. Index 0 is the host's own record and index 1 the first to join,
    // 101.
    ASSERT_TRUE(run_until(host, [&] { return host.records()[1].name != "Player"; }));
    // The 30-character name is cut to its first 20, a to t, and level 9 is lowered to 6.
    EXPECT_EQ(host.records()[1], (NetPlayer{101, "Abcdefghijklmnopqrst", 4, 6, false, "Corporal"}));
    // (The host's own player was ready on its first frame until the fixture took it back.)
    EXPECT_THAT(log.fields_of("net_lobby_update"),
                ElementsAre("peer=0 from=host ready=true character=Veverede_Rariv", "peer=0 from=host ready=false",
                            "peer=101 from=client name=\"Abcdefghijklmnopqrst\" perk=Some(4) level=6 character=Corporal"));
}

// Runs each lobby in frames of one second and compares the step at which each event first shows up
// in the log, together with its fields.
TEST(HostSession, TheLobbyCountsDownByItsPlayersAndTheirReadiness)
{
    // Steps count from 1, which leaves 0 free to mean that an event does not happen. The first
    // remote_ready of the remote clients press Ready before step 1.
    struct Case {
        const char* name;
        std::size_t remote;
        std::size_t remote_ready;
        int host_ready_from; // the step from which the host's own player is ready (0: never)
        int steps;
        int wait_over_at;
        const char* wait_over;
        int countdown_from; // step of the first countdown line (0: none)
        int timeout_at;     // (0: none)
        int start_at;       // (0: none)
        const char* start;
    };
    // In the second row the countdown starts at step 300, where the total wait is 301 s and so
    // past 300. It shows 19 there, falls by one a step and reaches 0 at step 300 + 19 = 319. That
    // step makes everyone ready, and the match starts one step later, at 320. The last row has the
    // same spacing: 1, 20, 21.
    const Case cases[] = {
        {"a host alone waits six steps, then starts once ready", 0, 0, 9, 10, 6, "elapsed=6 players=1", 0, 0, 9,
         "players=1 elapsed=6"},
        {"three with one ready count down only past 300 s, then all are made ready", 2, 0, 1, 322, 6,
         "elapsed=7 players=3", 300, 319, 320, "players=3 elapsed=321"},
        {"four with three ready count down as soon as the wait is over", 3, 2, 1, 8, 6, "elapsed=7 players=4", 6, 0,
         0, ""},
        {"six arrivals end the wait at once", 5, 0, 0, 3, 1, "elapsed=2 players=6", 0, 0, 0, ""},
        {"a host that never presses Ready is made ready with the rest when the countdown runs out", 5, 5, 0, 22, 1,
         "elapsed=2 players=6", 1, 20, 21, "players=6 elapsed=22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        auto clients = join(host, c.remote, 201);
        for (std::size_t i = 0; i < c.remote_ready; ++i)
            ASSERT_TRUE(clients[i]->ready_request());
        // Ready requests cross the links over several frames. Waiting for the exact count also
        // confirms that the host's own player is not ready yet, which the rows take as their
        // starting point.
        ASSERT_TRUE(run_until(host, [&] { return host.ready_players() == c.remote_ready; }));
        // Capturing starts after the joins and ready requests, so the log holds just what the
        // counted steps produce.
        const auto log = havenrun::capture_events();
        std::map<std::string, int> first_at;
        for (int step = 1; step <= c.steps; ++step) {
            // Pressed once, before that step's frame, so it counts in the same step: in the first
            // row the host is ready at step 9 and the match starts at step 9.
            if (c.host_ready_from != 0 && step == c.host_ready_from)
                host.host_request(true);
            host.frame(1.0);
            // The log keeps earlier events, so has() stays true on every later step. The
            // contains() check keeps the first step from being overwritten.
            for (const char* event : {"net_wait_over", "net_lobby_countdown", "net_lobby_timeout", "net_match_start"})
                if (log.has(event) && !first_at.contains(event))
                    first_at[event] = step;
        }
        // An event that was not seen gives 0, matching the table's value for none.
        auto at = [&](const char* event) { return first_at.contains(event) ? first_at[event] : 0; };
        EXPECT_EQ(at("net_wait_over"), c.wait_over_at);
        EXPECT_THAT(log.fields_of("net_wait_over"), ElementsAre(c.wait_over));
        EXPECT_EQ(at("net_lobby_countdown"), c.countdown_from);
        EXPECT_EQ(at("net_lobby_timeout"), c.timeout_at);
        EXPECT_EQ(at("net_match_start"), c.start_at);
        // The countdown begins at 20 and its first logged value has already lost a second, hence
        // 19.
        if (c.countdown_from != 0) {
            EXPECT_EQ(log.fields_of("net_lobby_countdown").front(), "lobby_timeout=19");
        }
        if (c.start_at != 0) {
            EXPECT_THAT(log.fields_of("net_match_start"), ElementsAre(c.start));
            EXPECT_TRUE(host.game().match_started);
            // Starting the match puts the timeout back to its idle value, even where a countdown
            // had run down to zero.
            EXPECT_EQ(host.game().lobby_timeout, -1);
        } else {
            EXPECT_FALSE(host.game().match_started);
        }
        if (c.timeout_at != 0) {
            EXPECT_THAT(log.fields_of("net_lobby_timeout"), ElementsAre("event=everyone_made_ready"));
            // The extra one is the host's own player, who is made ready along with the remote
            // ones.
            EXPECT_EQ(host.ready_players(), c.remote + 1);
        }
    }
}

// Calls apply_lobby_request directly on a plain record, without a host or links, to pin down how
// each field is cleaned and which changes get logged.
TEST(HostSession, LobbyRequestsKeepOnlyWhatEveryClientCanShow)
{
    // The row's travel is the host's current one and is compared with the travel number inside the
    // request. An empty updates list also means that the call must return false.
    struct Case {
        const char* name;
        LobbyRequest request;
        std::uint32_t travel;
        bool started;
        NetPlayer before;
        NetPlayer want;
        std::vector<std::string> updates;
        std::vector<std::string> ignored;
    };
    const NetPlayer fresh{5, "Player", std::nullopt, 0, false, ""};
    // Each of these characters takes two bytes in UTF-8, so the string is 20 characters but 40
    // bytes. A limit that counted bytes would cut it at a different place.
    const std::string twenty_e = [] {
        std::string s;
        for (int i = 0; i < 20; ++i)
            s += "\u00e9";
        return s;
    }();
    // 64 characters in 128 bytes, exactly at the limit for a character name. The row using it adds
    // a leading tab, which is dropped, and two more characters, which are cut.
    const std::string sixty_four_sz = [] {
        std::string s;
        for (int i = 0; i < 64; ++i)
            s += "\u00df";
        return s;
    }();
    // In the multi-byte row the leading space and the control characters go before the cut. What
    // remains begins with 8 characters, spaces included, so 12 of the twenty fit: 8 + 12 = 20, and
    // 2 * 12 is their length in bytes. Had the leading space counted, 11 would fit.
    const Case cases[] = {
        {"thirty characters are cut to twenty", {"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", {}, 0, false, "", 0}, 0, false,
         fresh, {5, "ABCDEFGHIJKLMNOPQRST", {}, 0, false, ""}, {"peer=5 from=client name=\"ABCDEFGHIJKLMNOPQRST\""}, {}},
        {"only spaces become Player", {"     ", {}, 0, false, "", 0}, 0, false, {5, "Zed", {}, 0, false, ""}, fresh,
         {"peer=5 from=client name=\"Player\""}, {}},
        {"control characters go and a multi-byte character counts as one",
         {" \x01Zo\u00eb\x7f \u00c5sa\u0085 " + twenty_e, {}, 0, false, "", 0}, 0, false, fresh,
         {5, "Zo\u00eb \u00c5sa " + twenty_e.substr(0, 2 * 12), {}, 0, false, ""},
         {"peer=5 from=client name=\"Zo\u00eb \u00c5sa " + twenty_e.substr(0, 2 * 12) + "\""}, {}},
        {"a quote or line feed cannot forge a field or a line",
         {"a\" ready=true\nx", {}, 0, false, "C\"\nx=1", 0}, 0, false, fresh,
         {5, "a\" ready=truex", {}, 0, false, "C\"x=1"},
         {"peer=5 from=client name=\"a\\\" ready=truex\" character=\"C\\\"x=1\""}, {}},
        {"a character loses control characters and is cut to 64",
         {"Player", {}, 0, false, "\t" + sixty_four_sz + "\u00df\u00df", 0}, 0, false, fresh,
         {5, "Player", {}, 0, false, sixty_four_sz}, {"peer=5 from=client character=" + sixty_four_sz}, {}},
        {"perk 7 is no perk and level 9 is 6", {"Player", 7, 9, false, "", 0}, 0, false,
         {5, "Player", 2, 1, false, ""}, {5, "Player", {}, 6, false, ""}, {"peer=5 from=client perk=None level=6"}, {}},
        {"a ready request of the current travel makes ready", {"Player", 3, 2, true, "", 1}, 1, false, fresh,
         {5, "Player", 3, 2, true, ""}, {"peer=5 from=client perk=Some(3) level=2 ready=true"}, {}},
        {"a stale ready leaves the player not ready", {"Player", {}, 0, true, "", 0}, 1, false, fresh, fresh, {},
         {"peer=5 from=client request_travel=0 host_travel=1"}},
        {"once the match runs, not ready keeps the player ready", {"Player", {}, 0, false, "", 1}, 1, true,
         {5, "Player", {}, 0, true, ""}, {5, "Player", {}, 0, true, ""}, {}, {}},
        {"before the match, not ready unreadies", {"Player", {}, 0, false, "", 1}, 1, false,
         {5, "Player", {}, 0, true, ""}, fresh, {"peer=5 from=client ready=false"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        NetPlayer player = c.before;
        // The return value says whether the record changed: a request that leaves it as it was, or
        // a stale ready that is ignored, returns false.
        EXPECT_EQ(apply_lobby_request(player, c.request, c.travel, c.started, "client"), !c.updates.empty());
        EXPECT_EQ(player, c.want);
        EXPECT_EQ(log.fields_of("net_lobby_update"), c.updates);
        EXPECT_EQ(log.fields_of("net_ready_ignored"), c.ignored);
        // The totals must match as well, so no event of another name may be logged.
        EXPECT_EQ(log.lines().size(), c.updates.size() + c.ignored.size());
    }
}

// Checks the two halves apart: changes_perk decides whether a request touches perk or level at
// all, and judge_perk_change whether such a change is allowed now.
TEST(HostSession, AClientsPerkChangesInAMatchOnlyBetweenWavesAndOnceAWave)
{
    const NetPlayer medic{5, "Player", 0, 6, false, ""};
    EXPECT_FALSE(changes_perk(medic, {"Player", 0, 6, false, "", 0}));
    EXPECT_TRUE(changes_perk(medic, {"Player", 3, 6, false, "", 0}));
    EXPECT_TRUE(changes_perk(medic, {"Player", 0, 5, false, "", 0}));
    EXPECT_FALSE(changes_perk(medic, {"Player", 0, 9, true, "x", 0})) << "level 9 is 6, the rest is no perk's";

    // The rules list, in order, whether the match has started, whether a wave is running, whether
    // this is the wave game, and the wave number. An empty want means the change is allowed;
    // otherwise it is the reason for refusal. changed_at is the wave noted for the last change,
    // and noted is its value after the call.
    struct Case {
        const char* name;
        PerkRules rules;
        std::optional<std::uint32_t> changed_at;
        std::optional<std::string_view> want;
        std::optional<std::uint32_t> noted;
    };
    const Case cases[] = {
        {"any change in the lobby", {false, false, true, 2}, 2, std::nullopt, 2},
        {"the first change between waves", {true, false, true, 2}, std::nullopt, std::nullopt, 2},
        {"a second one before the next wave's end", {true, false, true, 2}, 2, "once_per_wave", 2},
        {"the next trader time's", {true, false, true, 3}, 2, std::nullopt, 3},
        {"during a wave", {true, true, true, 3}, std::nullopt, "wave_in_progress", std::nullopt},
        {"outside the wave game, between waves", {true, false, false, 2}, 2, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The judge writes through this argument, so each row works on a copy. An allowed change
        // stores the current wave, as when 2 becomes 3 at the next trader time; a refusal leaves
        // it alone.
        std::optional<std::uint32_t> changed_at = c.changed_at;
        EXPECT_EQ(judge_perk_change(c.rules, changed_at), c.want);
        EXPECT_EQ(changed_at, c.noted);
    }
}

// Both players are made ready first, so that the reset on travel has something to undo.
TEST(HostSession, TravelsResetTheLobbyAndTheMatchIsOverOnlyWithoutAPendingTravel)
{
    Host host;
    auto clients = join(host, 1, 301);
    host.host_request(true);
    ASSERT_TRUE(clients[0]->ready_request());
    ASSERT_TRUE(run_until(host, [&] { return host.ready_players() == 2; }));

    const auto log = havenrun::capture_events();
    // Both messages are read in the same frame. The last one wins, and together they count as a
    // single travel, so the number goes from 0 to 1 and not to 2.
    host.world().write_message(game::travel::TravelStarted{"KF-Second", "vote", std::nullopt});
    host.world().write_message(game::travel::TravelStarted{"KF-Third", "map_vote", std::nullopt});
    host.frame();
    EXPECT_THAT(log.fields_of("net_travel_announce"),
                ElementsAre("travel=1 map=KF-Third reason=map_vote players=2 unready=[0,301] "
                            "clients_stay_connected=true"));
    EXPECT_EQ(host.game(), (protocol::NetGame{"KF-Third", 1, "Waves", "Short", "Normal", false, false, -1}));
    EXPECT_EQ(host.world().resource<NetTravel>().pending, 1u);
    // The host's own standing request is cleared too, not just the ready flag in its record.
    EXPECT_FALSE(host.world().resource<NetLobby>().request->ready);
    EXPECT_EQ(host.ready_players(), 0u);
    const PendingMatchTimer& timer = host.world().resource<PendingMatchTimer>();
    EXPECT_TRUE(timer.waiting);
    EXPECT_EQ(timer.countdown, 20);

    // The old map's ready request does not count on the new one.
    ASSERT_TRUE(clients[0]->ready_request());
    // The client still stamps its request with travel 0. Waiting for the log line shows that the
    // request did arrive and was turned down, which an unchanged ready count alone would not
    // prove.
    ASSERT_TRUE(run_until(host, [&] { return log.has("net_ready_ignored"); }));
    EXPECT_THAT(log.fields_of("net_ready_ignored"), ElementsAre("peer=301 from=client request_travel=0 host_travel=1"));
    EXPECT_EQ(host.ready_players(), 0u);

    // The join query follows the game record.
    host.frame();
    EXPECT_THAT(log.fields_of("net_query_map"), ElementsAre("map=KF-Third was=KF-Test"));
    const query::HostInfo info = ask(host);
    EXPECT_EQ(info.map, "KF-Third");
    EXPECT_EQ(info.players, 2u);

    host.world().insert_resource(game::end_game::MatchOver{true, false});
    host.frame();
    EXPECT_FALSE(host.game().match_over) << "the match that ends is the one the travel leaves";
    EXPECT_FALSE(log.has("net_match_over"));
    // Clearing the pending travel stands for its completion. The same MatchOver resource, still in
    // place, now counts for the new map.
    host.world().resource_mut<NetTravel>().pending.reset();
    host.frame();
    EXPECT_TRUE(host.game().match_over);
    EXPECT_THAT(log.fields_of("net_match_over"), ElementsAre("match_over=true travel=1"));
}

// Covers two ways to lose a link: a client that closes it, and a link entity that vanishes from
// the world without a goodbye.
TEST(HostSession, PlayersWhoseLinksAreGoneLeave)
{
    Host host;
    auto clients = join(host, 2, 401);
    const auto log = havenrun::capture_events();

    clients[0].reset(); // closes its link, telling the host
    ASSERT_TRUE(run_until(host, [&] { return host.players() == 2; }));
    EXPECT_THAT(log.fields_of("net_player_left"), ElementsAre("peer=401 name=\"Player\" reason=closing players=2"));

    // The entity is removed directly in the host's world, so one frame is enough to notice it and
    // nothing has to cross the network.
    host.world().despawn(host.net().links.at(402));
    host.frame();
    EXPECT_EQ(log.fields_of("net_player_left").back(), "peer=402 name=\"Player\" reason=link_removed players=1");
    EXPECT_EQ(host.records(), (std::vector<NetPlayer>{{0, "Player", {}, 0, false, "Veverede_Rariv"}}));
    EXPECT_EQ(ask(host).players, 1u);
}

// A link entity as the link layer makes one once its handshake is done.
core::Entity connect_link(Host& host, std::uint64_t peer)
{
    // Both components are in place before the trigger, so whatever handles LinkConnected can read
    // them. No client stands behind this link.
    const core::Entity link = host.world().spawn(protocol::Link{peer, false},
                                                 protocol::LinkState{protocol::LinkState::Stage::Connected, ""});
    host.world().trigger(protocol::LinkConnected{link});
    return link;
}

void end_link(Host& host, std::uint64_t peer)
{
    // Changes just the stage. The host acts on it in its next frame, which lets a test put other
    // events in between. The peer must have a link already.
    host.world().get_mut<protocol::LinkState>(host.net().links.at(peer))->stage = protocol::LinkState::Stage::Disconnected;
}

// Starts from a full host, where counting a departing player for one frame too long would show up
// as a wrong refusal.
TEST(HostSession, APlayerWhoLeavesAndRejoinsByIdInOneFrameHoldsOneOfSixRecords)
{
    Host host;
    auto five = join(host, 5, 501);
    const auto log = havenrun::capture_events();

    // 505 leaves and is back under its id before its old record is dropped.
    end_link(host, 505);
    // Two link entities now carry id 505, the old one disconnected and the new one connected, and
    // a single frame has to sort them out.
    const core::Entity back = connect_link(host, 505);
    host.frame();
    EXPECT_THAT(log.fields_of("net_player_joined"), ElementsAre(HasSubstr("peer=505 host=false ")));
    EXPECT_THAT(log.fields_of("net_player_left"), ElementsAre(HasSubstr("peer=505 ")));
    EXPECT_EQ(host.records().size(), 6u);
    ASSERT_EQ(host.players(), 6u);
    const std::optional<core::Entity> record = host.world().resource<NetPlayers>().find(505);
    ASSERT_TRUE(record);
    // Dropping the old player by id alone could take the new record with it, so the surviving
    // record must point to the new link.
    EXPECT_EQ(host.world().get<PlayerSlot>(*record)->link, back);

    // Still six: a seventh is refused.
    connect_link(host, 507);
    host.frame();
    EXPECT_THAT(log.fields_of("net_player_refused"), ElementsAre("peer=507 reason=server_full"));
    EXPECT_EQ(host.records().size(), 6u);

    // A player whose link is gone leaves room for another in the same frame.
    end_link(host, 501);
    connect_link(host, 508);
    host.frame();
    // The log still holds the earlier refusal of 507. Finding that one line alone shows that 508
    // was let in, because 501's place was freed before the newcomer was counted.
    EXPECT_THAT(log.fields_of("net_player_refused"), ElementsAre("peer=507 reason=server_full"));
    EXPECT_EQ(host.records().size(), 6u);
    EXPECT_TRUE(host.world().resource<NetPlayers>().find(508));
    EXPECT_FALSE(host.world().resource<NetPlayers>().find(501));
}

} // namespace
} // namespace net::server
