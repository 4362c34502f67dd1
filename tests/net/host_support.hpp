#pragma once
// A hosting program's world on a free loopback port with a hand-driven real
// clock, and remote players made from the link's client side.
#include "link_support.hpp"
#include "support/udp_ports.hpp"

#include "game/waves.hpp"
#include "net/carried.hpp"
#include "net/net.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/server/server.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "world/map.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace net::server::testing {

using namespace std::chrono_literals;

struct Host {
    pkg_assets::testing::TempDir dir;
    std::uint16_t port;
    std::FILE* warnings = std::tmpfile();
    core::App app;

    // `extra` adds the test's own plugins after the network's, before start-up.
    explicit Host(const std::function<void(core::App&)>& extra = {}) : Host(test_ports::free_game_port(), extra) {}
    // On a port that a test's client already tries: the link threads connect
    // in the background, so a client that must not be connected yet is made
    // before its host.
    explicit Host(std::uint16_t on_port, const std::function<void(core::App&)>& extra = {}) : port(on_port)
    {
        app.insert_resource(core::ManualClock{});
        app.insert_resource(world::map::MapRequest{dir.path(), "KF-Test", {}});
        app.insert_resource(game::waves::GameOptions{});
        NetPlugin plugin;
        plugin.info.map = "KF-Test";
        plugin.info.mode = "Waves";
        plugin.info.length = "Short";
        plugin.info.difficulty = "Normal";
        plugin.mode.role = NetMode::Role::Host;
        plugin.mode.game_port = port;
        plugin.settings_path = (dir.path() / "settings" / "launcher.txt").string();
        plugin.warnings = warnings;
        app.add_plugins(plugin);
        if (extra)
            extra(app);
        app.update(); // start-up, and the first frame admits the host's own player
        // The tests make the host's own player ready themselves.
        world().resource_mut<NetLobby>().ready_request = false;
        app.update();
    }
    ~Host() { std::fclose(warnings); }

    core::World& world() { return app.world(); }
    // One frame, `seconds` of real time after the last.
    void frame(double seconds = 0.0)
    {
        world().resource_mut<core::ManualClock>().advance(
            std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(seconds)));
        app.update();
    }
    std::size_t players() { return world().resource<NetPlayers>().size(); }
    const protocol::NetGame& game() { return *world().get<protocol::NetGame>(world().entities_with<protocol::NetGame>().front()); }
    // The player records, by peer.
    std::vector<NetPlayer> records()
    {
        std::vector<NetPlayer> out;
        for (const core::Entity entity : world().entities_with<PlayerSlot>())
            out.push_back(*world().get<NetPlayer>(entity));
        std::ranges::sort(out, {}, &NetPlayer::peer);
        return out;
    }
    std::size_t ready_players()
    {
        std::size_t n = 0;
        for (const NetPlayer& player : records())
            n += player.ready;
        return n;
    }
    protocol::NetLink& net() { return world().resource_mut<protocol::NetLink>(); }
    void host_request(bool ready) { world().resource_mut<NetLobby>().ready_request = ready; }
};

// Gives the host's record of player `peer` a live pawn at `loc` (engine
// units) that may use `weapon`: these worlds read no install, so the host
// knows no weapon's limits of its own.
inline void arm(Host& host, std::uint64_t peer, glm::vec3 loc, const weapons::weapon::WeaponLimits& weapon)
{
    core::World& world = host.world();
    auto& carried = world.resource_mut<carried::CarriedWeapons>();
    carried.limits[weapon.class_path] = weapon;
    carried.seen[peer].push_back(weapon.class_path);
    for (const core::Entity player : world.entities_with<PlayerSlot>()) {
        if (world.get<NetPlayer>(player)->peer != peer)
            continue;
        PlayerSlot& slot = *world.get_mut<PlayerSlot>(player);
        protocol::NetPawn record{peer, {}};
        record.pawn.seq = 1;
        record.pawn.active = true;
        record.pawn.loc = loc;
        record.pawn.health = 100;
        if (slot.pawn && world.get_mut<protocol::NetPawn>(*slot.pawn))
            *world.get_mut<protocol::NetPawn>(*slot.pawn) = record;
        else
            slot.pawn = world.spawn(record);
    }
}

// A weapon's limits for the tests' hits and heals: `item` deals up to
// `damage` a hit, as often as a test's burst needs.
inline weapons::weapon::WeaponLimits test_weapon(std::string item, float damage = 100.0f)
{
    weapons::weapon::WeaponLimits weapon;
    weapon.class_path = "test." + item;
    weapon.item_name = std::move(item);
    weapon.damage = damage;
    weapon.headshot_mult = 2.0f;
    weapon.reach = 10000.0f;
    weapon.hits_per_second = 1000.0f;
    weapon.burst_hits = 100.0f;
    weapon.kinds = {{nullptr, std::nullopt, damage}}; // hits that name no damage type
    return weapon;
}

// A remote player's link end.
struct Client {
    std::unique_ptr<link::LinkHost> link;
    link::testing::Gathered events;

    Client(std::uint16_t port, std::uint64_t id) : link(link::testing::start(link::testing::client_settings(port, id)))
    {
        events.link = link.get();
    }
    bool request(const LobbyRequest& request) { return protocol::send(*link, link::HOST_PEER, request); }
    bool ready_request() { return request(LobbyRequest{"Remote", std::nullopt, 0, true, "", 0}); }
};

// Steps the host with no real time passing until `done` holds; false after
// about thirty seconds (the links connect on their own threads in real time,
// slowly under AddressSanitizer on a busy machine).
inline bool run_until(Host& host, const std::function<bool()>& done, const std::vector<Client*>& clients = {})
{
    for (int frame = 0; frame < 15000; ++frame) {
        host.frame();
        for (Client* client : clients)
            client->events.poll();
        if (done())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// `count` clients with ids from `first_id`, admitted by the host and each
// connected on its own side: the host admits a link when the handshake ends
// on its side, before the client's thread has taken the host's acceptance,
// and what a client sends before that is not sent at all.
inline std::vector<std::unique_ptr<Client>> join(Host& host, std::size_t count, std::uint64_t first_id)
{
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<Client*> ends;
    const std::size_t before = host.players();
    for (std::size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<Client>(host.port, first_id + i));
        ends.push_back(clients.back().get());
    }
    EXPECT_TRUE(run_until(
        host,
        [&] {
            return host.players() == before + count &&
                   std::ranges::all_of(clients, [](const auto& c) { return c->events.first(link::LinkEvent::Kind::Connected); });
        },
        ends));
    return clients;
}

} // namespace net::server::testing
