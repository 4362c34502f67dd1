// The registered protocol, the map-epoch stamp tables and the key file.
#include "net/link/keys.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/stamp.hpp"
#include "protocol_support.hpp"

#include "core/app.hpp"
#include "base/event_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace net {
namespace {

using link::Channel;
using link::Direction;
using link::Side;

// Checks the wire protocol and the connection key file against written-out values. The
// registration tests read the registry, once from an app's world and once built directly, and hold
// its names, numbers, channels and delivery to fixed answers. The stamp tests feed tables of
// NetTravel states to the functions that keep, drop or await a message, with check_stamps shared
// by the host's and the client's table. The key file test works through one temporary folder, and
// each step relies on the state the step before it left there.
TEST(ProtocolRegistration, NumbersRecordsAndMessagesInTheirOrderOnTheirChannels)
{
    core::App app;
    protocol::register_protocol(app);
    const link::Registry& registry = app.world().resource<protocol::Protocol>().registry;
    std::vector<std::string> records;
    for (const link::RecordRule& record : registry.records)
        records.push_back(record.name + "=" + std::to_string(record.kind));
    // Order and numbers are compared together, so a record type added, removed or moved fails
    // here.
    EXPECT_EQ(records, (std::vector<std::string>{"NetPlayer=1", "NetGame=2", "NetPawn=3", "NetWave=4"}));

    struct Case {
        std::uint32_t type;
        Channel channel;
        Direction direction;
    };
    const Case cases[] = {
        {protocol::message_type<protocol::LobbyRequest>, Channel::Lobby, Direction::ClientToHost},
        {protocol::message_type<protocol::PawnUpdate>, Channel::Pawn, Direction::ClientToHost},
        {protocol::message_type<protocol::ZedSnapshot>, Channel::Zed, Direction::HostToClient},
        {protocol::message_type<protocol::Stamped<protocol::PlayerStartMsg>>, Channel::Game, Direction::HostToClient},
        {protocol::message_type<protocol::Stamped<world::door::DoorRequest>>, Channel::Game, Direction::ClientToHost},
        {protocol::message_type<protocol::MapVoteState>, Channel::Game, Direction::HostToClient},
    };
    for (const Case& c : cases) {
        const link::MessageRule* rule = registry.message(c.type);
        // Stops the test for an unregistered type, as the lines below read through the pointer.
        ASSERT_TRUE(rule);
        SCOPED_TRACE(rule->name);
        EXPECT_EQ(rule->channel, c.channel);
        EXPECT_EQ(rule->direction, c.direction);
    }
    // The table above looks rules up by message_type itself, so it would still pass if the types
    // were renumbered. These fixed values catch that.
    EXPECT_EQ(protocol::message_type<protocol::LobbyRequest>, 1u);
    EXPECT_EQ(protocol::message_type<protocol::Stamped<protocol::HealRequest>>, 19u);
    EXPECT_EQ(protocol::message_type<protocol::MapVoteState>, 21u);
    EXPECT_EQ(registry.channel(Channel::Pawn)->delivery, link::Delivery::SequencedUnreliable);
    EXPECT_EQ(registry.channel(Channel::Zed)->delivery, link::Delivery::SequencedUnreliable);
    EXPECT_EQ(registry.channel(Channel::Lobby)->client_cap, 1024u);
    EXPECT_EQ(registry.channel(Channel::Game)->client_cap, 16384u);
}

TEST(ProtocolRegistration, EveryMessageReadsItsOwnBytesAndNoLessOrMore)
{
    const link::Registry registry = protocol::protocol_registry();
    std::size_t checked = 0;
    // The null tuple pointer only carries a type: the lambda deduces M from it and never reads it,
    // so no Messages value has to be built. The comma fold then runs the inner lambda once for
    // each message type, in tuple order.
    [&]<class... M>(std::tuple<M...>*) {
        (
            [&] {
                const link::MessageRule& rule = *registry.message(protocol::message_type<M>);
                SCOPED_TRACE(rule.name);
                for (std::uint64_t seed = 1; seed <= 20; ++seed) {
                    protocol::Bytes bytes = protocol::encode(protocol::testing::random_value<M>(seed));
                    EXPECT_TRUE(rule.check(bytes, Side::Host));
                    // One extra zero after a complete message must fail the check, so a rule may
                    // not stop reading early and ignore the rest.
                    bytes.push_back(0);
                    EXPECT_FALSE(rule.check(bytes, Side::Host)) << "a trailing byte";
                }
                ++checked;
            }(),
            ...);
    }(static_cast<protocol::Messages*>(nullptr));
    // Guards the fold itself: over an empty or shortened list the expectations above would pass by
    // not running.
    EXPECT_EQ(checked, 21u);
}

// One row of a stamp table. The travel values are, in order, the pending travel, the loaded one,
// the host's, and whether the host's game has been seen.
struct StampCase {
    const char* name;
    NetTravel travel;
    std::uint32_t stamp;
    const char* dropped_line; // nullptr: accepted
};

// Sends the same payload through drop_other_map_message for each row, since only stamp, travel
// state and receiver decide. The text in what must match the what= part of the rows' expected
// lines.
void check_stamps(const StampCase* cases, std::size_t count, Side receiver, std::string_view what)
{
    for (std::size_t i = 0; i < count; ++i) {
        const StampCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // A fresh capture for each row, so the count of one drop line below is this row's own.
        const auto log = havenrun::capture_events();
        const protocol::Stamped<protocol::KillCredit> message{c.stamp, {4, 1.5f, true}};
        const auto kept = drop_other_map_message(c.travel, message, what, receiver);
        EXPECT_EQ(kept.has_value(), c.dropped_line == nullptr);
        if (c.dropped_line) {
            // A missing line leaves the whole function, and the rows after it are not run.
            ASSERT_EQ(log.fields_of("net_other_map_dropped").size(), 1u);
            EXPECT_EQ(log.fields_of("net_other_map_dropped").front(), c.dropped_line);
        } else {
            EXPECT_EQ(*kept, message.msg);
            EXPECT_FALSE(log.has("net_other_map_dropped"));
        }
    }
}

TEST(MapEpochStamp, HostKeepsClientMessagesOfItsLoadedMap)
{
    // The host compares the stamp with its loaded map alone: with 3 loaded, stamp 3 is kept even
    // while travel 4 is pending. With 4 loaded, both 3 and 5 are dropped, so a newer stamp is no
    // better than an old one. The host's lines carry no pending part.
    const StampCase cases[] = {
        {"a hit for the loaded map", {std::nullopt, 3, 0, true}, 3, nullptr},
        {"a hit for the old map while the host still loads", {4, 3, 0, true}, 3, nullptr},
        {"a hit for the old map after the load",
         {std::nullopt, 4, 0, true},
         3,
         "what=zed_hit from=client travel=3 loaded=4"},
        {"a hit stamped ahead of the host", {std::nullopt, 4, 0, true}, 5, "what=zed_hit from=client travel=5 loaded=4"},
    };
    check_stamps(cases, std::size(cases), Side::Host, "zed_hit");
}

TEST(MapEpochStamp, ClientKeepsHostMessagesOnlyOnItsSettledMap)
{
    // An equal stamp is not enough for a client. Stamp 0 on loaded 0 is dropped while the host's
    // game is unseen, and stamp 2 on loaded 2 is dropped while travel 3 is pending, where a host
    // would keep it.
    const StampCase cases[] = {
        {"a kill credit on the settled map", {std::nullopt, 2, 2, true}, 2, nullptr},
        {"before the first game check",
         {std::nullopt, 0, 0, false},
         0,
         "what=kill_credit from=host travel=0 loaded=0 pending=None"},
        {"while a travel is under way",
         {3, 2, 3, true},
         2,
         "what=kill_credit from=host travel=2 loaded=2 pending=Some(3)"},
        {"for the new map before it loaded",
         {3, 2, 3, true},
         3,
         "what=kill_credit from=host travel=3 loaded=2 pending=Some(3)"},
        {"during the first travel", {std::nullopt, 4294967295u, 1, true}, 1,
         "what=kill_credit from=host travel=1 loaded=4294967295 pending=None"},
    };
    check_stamps(cases, std::size(cases), Side::Client, "kill_credit");
}

// What a client may keep of a message whose stamp does not match yet.
TEST(MapEpochStamp, AClientAwaitsTheHostsGameAndTheMapItGoesTo)
{
    struct Case {
        const char* name;
        NetTravel travel;
        std::uint32_t stamp;
        std::optional<std::string_view> awaited;
    };
    // The word names what the message waits for, and nullopt means there is nothing to wait for.
    // Stamp 1 with the host on 1 awaits "travel" while nothing is pending and "loading" once
    // travel 1 is. Stamp 2 during the travel from 2 to 3 gets nullopt, although map 2 is still
    // loaded.
    const Case cases[] = {
        {"before the first game check", {std::nullopt, 0, 0, false}, 0, "host_game"},
        {"the host's map before the first travel began", {std::nullopt, 4294967295u, 1, true}, 1, "travel"},
        {"the host's map while it loads", {1, 4294967295u, 1, true}, 1, "loading"},
        {"the new map while a travel is under way", {3, 2, 3, true}, 3, "loading"},
        {"the map being left", {3, 2, 3, true}, 2, std::nullopt},
        {"a map left before", {std::nullopt, 4, 4, true}, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stamp_awaited(c.travel, c.stamp), c.awaited);
    }
}

TEST(ConnectionKeyFile, ComesFromBesideTheSettingsFileOrTheBuild)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("havenrun-key-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // This file is never written: its path only tells the loader which folder to look in.
    const auto settings = folder / "launcher.txt";
    // The temporary stream truncates the old key and closes at the end of the statement, so the
    // text is on file before the next load.
    const auto write_key = [&](std::string_view text) { std::ofstream(folder / "connection.key") << text; };

    // A missing key file is a success that yields the built-in key, unlike the damaged files
    // below.
    auto absent = link::load_connection_key(settings);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->from_file);
    EXPECT_EQ(absent->key, link::built_in_key());

    // 64 digits make 32 bytes, in either letter case and with a line end allowed. Byte 16 comes
    // from digits 32 and 33, the first upper-case pair.
    const std::string hex = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
    write_key(hex + "\n");
    auto loaded = link::load_connection_key(settings);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->from_file);
    EXPECT_EQ(loaded->key.bytes[1], 0x11);
    EXPECT_EQ(loaded->key.bytes[16], 0xFF);
    EXPECT_EQ(loaded->key.bytes[31], 0x00);

    // One digit short, one too many, a non-hex digit at the right length, and an empty file.
    for (const std::string& bad : {hex.substr(0, 63), hex + "0", "g" + hex.substr(1), std::string()}) {
        SCOPED_TRACE(bad);
        write_key(bad);
        EXPECT_FALSE(link::load_connection_key(settings)) << "a damaged key file is never swapped for the build's";
    }

    // A pipe there would hang --host and --join at the open; a huge file would flood them.
    std::filesystem::remove(folder / "connection.key");
    ASSERT_EQ(::mkfifo((folder / "connection.key").c_str(), 0600), 0);
    const auto pipe = link::load_connection_key(settings);
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error(), "cannot read the key file: not a regular file (a pipe)");
    // The pipe has to go first: opening it for writing with no reader would block write_key.
    std::filesystem::remove(folder / "connection.key");
    write_key(hex);
    // The file still begins with 64 valid digits, so only its size of 100 GiB can be the reason
    // for the refusal. The shift is done in uintmax_t because the result does not fit in 32 bits.
    std::filesystem::resize_file(folder / "connection.key", std::uintmax_t{100} << 30);
    const auto huge = link::load_connection_key(settings);
    ASSERT_FALSE(huge);
    EXPECT_TRUE(huge.error().starts_with("cannot read the key file: the file has ")) << huge.error();
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace net
