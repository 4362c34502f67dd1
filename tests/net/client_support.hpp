#pragma once
// A joining program's world beside a host's (host_support.hpp): the real
// network plugin on a hand-driven real clock over loopback links.
#include "host_support.hpp"

#include "game/menus/menu_data.hpp"
#include "game/travel.hpp"
#include "net/client/client.hpp"
#include "net/lobby/lobby.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace net::client::testing {

using namespace std::chrono_literals;
using net::server::testing::Host;

struct Seen {
    std::vector<game::travel::BeginTravel> travels;
};

inline void note_travels(core::MessageReader<game::travel::BeginTravel> begin, core::ResMut<Seen> seen)
{
    for (const game::travel::BeginTravel& travel : begin.read())
        seen->travels.push_back(travel);
}

// A joining program's world: its own install folder with KF-Test installed.
struct Joiner {
    pkg_assets::testing::TempDir dir;
    std::FILE* err = std::tmpfile();
    core::App app;

    explicit Joiner(std::uint16_t port, const char* key_text = nullptr,
                    const std::function<void(core::App&)>& extra = {})
    {
        std::filesystem::create_directories(dir.path() / "Maps");
        std::ofstream(dir.path() / "Maps" / "KF-Test.rom") << "map";
        if (key_text) {
            std::filesystem::create_directories(dir.path() / "settings");
            std::ofstream(dir.path() / "settings" / "connection.key") << key_text;
        }
        app.insert_resource(core::ManualClock{});
        app.insert_resource(world::map::MapRequest{dir.path(), "KF-Test", {}});
        app.insert_resource(game::waves::GameOptions{});
        app.init_resource<Seen>();
        NetPlugin plugin;
        plugin.mode.role = NetMode::Role::Join;
        plugin.mode.host_address = Ipv4SocketAddress{{127, 0, 0, 1}, port};
        plugin.settings_path = (dir.path() / "settings" / "launcher.txt").string();
        plugin.warnings = err;
        app.add_plugins(plugin);
        if (extra)
            extra(app);
        app.add_systems(core::Update, core::systems(note_travels).after(LobbySystems{}));
        app.update();
        lobby().ready_request = false; // the tests make the player ready themselves
    }
    ~Joiner() { std::fclose(err); }

    core::World& world() { return app.world(); }
    void frame(double seconds = 0.0)
    {
        world().resource_mut<core::ManualClock>().advance(
            std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(seconds)));
        app.update();
    }
    NetLobby& lobby() { return world().resource_mut<NetLobby>(); }
    const ClientLink& link() { return world().resource<ClientLink>(); }
    std::optional<core::AppExit> exit() { return app.should_exit(); }
    std::string said()
    {
        std::fflush(err);
        std::rewind(err);
        std::string text;
        for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err))
            text += static_cast<char>(c);
        return text;
    }
    void name(const char* player)
    {
        game::menus::MenuData menus;
        menus.player_name = player;
        app.insert_resource(std::move(menus));
    }
};

// Steps the host and the clients with no real time passing until `done` holds;
// false after about thirty seconds. The links connect on their own threads in
// real time: under AddressSanitizer on a busy machine a join took over five.
inline bool run_both(Host* host, const std::vector<Joiner*>& clients, const std::function<bool()>& done)
{
    for (int frame = 0; frame < 15000; ++frame) {
        if (host)
            host->frame();
        for (Joiner* client : clients)
            client->frame();
        if (done())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

} // namespace net::client::testing
