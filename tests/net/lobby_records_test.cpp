// The lobby view from the player records and the game record, the own
// request, and the start of the local match.
#include "game/menus/menu_data.hpp"
#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "net/lobby/lobby.hpp"
#include "net/protocol/messages.hpp"

#include <gmock/gmock.h>

namespace net::lobby {
namespace {

using ::testing::ElementsAre;

struct Starts {
    int count = 0;
};

void count_starts(core::MessageReader<StartLocalMatch> starts, core::ResMut<Starts> seen)
{
    seen->count += static_cast<int>(starts.read().size());
}

struct Lobby {
    core::App app;
    Lobby()
    {
        NetLobby lobby;
        lobby.active = true;
        lobby.my_peer = 5;
        app.insert_resource(lobby);
        app.insert_resource(NetTravel{.loaded = 3});
        app.init_resource<Starts>();
        build(app);
        app.add_systems(core::Update, core::systems(count_starts).after(LobbySystems{}));
    }
    core::World& world() { return app.world(); }
    const NetLobby& lobby() { return world().resource<NetLobby>(); }
};

TEST(LobbyRecords, RowsFollowThePeerOrderAndTheTextIsLoggedOncePerChange)
{
    const auto log = havenrun::capture_events();
    Lobby lobby;
    lobby.world().spawn(NetPlayer{9, "Nine", 7, 1, false, ""});
    lobby.world().spawn(NetPlayer{2, "Two", 3, 4, false, ""});
    const core::Entity mine = lobby.world().spawn(NetPlayer{5, "Five", std::nullopt, 0, false, ""});
    const core::Entity game = lobby.world().spawn(protocol::NetGame{"KF-Test", 3, "Waves", "Short", "Normal", false, false, 12});
    for (int i = 0; i < 3; ++i)
        lobby.app.update();
    EXPECT_THAT(lobby.lobby().rows, ElementsAre(LobbyRow{"Two", false, 3, 4}, LobbyRow{"Five", false, 255, 0},
                                                LobbyRow{"Nine", false, 255, 1}));
    EXPECT_THAT(log.fields_of("net_lobby"),
                ElementsAre("players=3 match_started=false match_over=false lobby_timeout=12 my_peer=Some(5) "
                            "rows=[2:\"Two\":BHVetCommando:L4:not_ready,5:\"Five\":none:L0:not_ready,"
                            "9:\"Nine\":none:L1:not_ready]"));

    // The host starts the match; a player its host does not count ready stays in the lobby.
    lobby.world().get_mut<protocol::NetGame>(game)->match_started = true;
    lobby.world().get_mut<protocol::NetGame>(game)->lobby_timeout = -1;
    lobby.app.update();
    EXPECT_EQ(lobby.world().resource<Starts>().count, 0);
    // ... until the host makes it ready (as its lobby time-out does): the match starts once.
    lobby.world().get_mut<NetPlayer>(mine)->ready = true;
    for (int i = 0; i < 3; ++i)
        lobby.app.update();
    EXPECT_EQ(lobby.world().resource<Starts>().count, 1);
    EXPECT_THAT(log.fields_of("net_local_match_start"), ElementsAre("my_peer=Some(5)"));
    EXPECT_TRUE(lobby.lobby().my_ready);
    EXPECT_EQ(log.fields_of("net_lobby").size(), 3u);
}

TEST(LobbyRecords, TheOwnRequestNamesThePlayerAndIsReadyOncePerMap)
{
    Lobby lobby;
    lobby.app.update();
    EXPECT_EQ(lobby.lobby().request, (LobbyRequest{"Player", std::nullopt, 0, true, "Veverede_Rariv", 3}));
    game::menus::MenuData menus;
    menus.player_name = "Ann";
    lobby.app.insert_resource(std::move(menus));
    lobby.app.insert_resource(game::perks::Veterancy{2, 5});
    lobby.app.update();
    EXPECT_EQ(lobby.lobby().request, (LobbyRequest{"Ann", 2, 5, true, "Veverede_Rariv", 3}));

    // A travel clears the wish; the player is ready again once the new map is loaded.
    lobby.world().resource_mut<NetLobby>().ready_request = false;
    lobby.app.update();
    EXPECT_FALSE(lobby.lobby().request->ready);
    lobby.world().resource_mut<NetTravel>().loaded = 4;
    lobby.app.update();
    EXPECT_EQ(lobby.lobby().request, (LobbyRequest{"Ann", 2, 5, true, "Veverede_Rariv", 4}));
}

} // namespace
} // namespace net::lobby
