#pragma once
// A hostile client against a real host: a link end of the test's own, built
// on the project's link and protocol code, that follows what the host shows
// it (the game record, the players, the pawns and the zed snapshots), says it
// is ready, keeps a pawn of its own in the host's records beside another
// player's, and then plays the rows of a table of cheats one after another,
// each at its own time. Beside it an honest `--join` client plays the sample
// arena's match, so a test can tell that the host refused every cheat and
// left the honest player's match as it was.
//
// A row is a name, what it sends (one call, given what the client has seen),
// and the host's refusal line it must cause:
//   {"a million damage", [](Cheat& c) { ...; return c.hit(...); }, "net_zed_hit_refused", "damage"},
// Add a row to a table; the run gives each row its own two seconds.
#include "link_support.hpp"
#include "sample/program_run.hpp"
#include "support/udp_ports.hpp"

#include "game/pickups.hpp"
#include "net/link/replication.hpp"
#include "net/protocol/messages.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "world/door.hpp"
#include "world/map.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace net::hostile {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The sample's pistol as its hits name it, and its class.
inline constexpr const char* PISTOL_NAME = "9mm Tactical";
inline constexpr const char* PISTOL_CLASS = "BHMod.Single";

// A damage type of the sample install as its hits carry it: the class chain
// from its own class up, lower case, and the melee flag.
inline protocol::DamageTypeNames sample_damage_type(const char* own, bool melee)
{
    return {{own, "bhweapondamagetype", "weapondamagetype", "damagetype"}, melee};
}

// What the host has shown the hostile client so far.
struct Seen {
    std::optional<std::uint32_t> travel;
    bool match_started = false;
    std::vector<protocol::NetPawn> pawns;
    std::vector<NetPlayer> players;
    std::vector<protocol::ZedEntry> zeds; // the newest snapshot's
    std::vector<game::pickups::ShownPickup> pickups; // the host's newest list
    double host_t = 0.0; // the newest zed snapshot's send time, the host's real seconds
    std::map<std::uint32_t, std::uint32_t> dropped; // a drop's token, the pickup the host made of it
    std::set<std::uint32_t> taken;                  // the pickups the host says this client took
};

// A change the hostile client makes to every pawn update it publishes.
using PawnForgery = std::function<void(protocol::PawnUpdate&)>;

// What a row's cheat may do: send any client message, stamped for the
// host's map where the message is, and look at what the host showed.
class Cheat {
public:
    Cheat(link::LinkHost& link, const Seen& seen, std::uint64_t me, PawnForgery* forgery = nullptr,
          std::uint32_t* seq = nullptr)
        : link_(link), seen_(seen), me_(me), forgery_(forgery), seq_(seq)
    {
    }

    const Seen& seen() const { return seen_; }
    double host_seconds() const { return seen_.host_t; }
    std::uint64_t me() const { return me_; }
    std::uint32_t travel() const { return seen_.travel.value_or(0); }

    template <class M>
    bool send(const M& message)
    {
        return protocol::send(link_, link::HOST_PEER, message);
    }
    template <class M>
    bool send_stamped(const M& message)
    {
        return send(protocol::Stamped<M>{travel(), message});
    }

    // The zed of the newest snapshot nearest to where this client's pawn stands, if any.
    std::optional<protocol::ZedEntry> nearest_zed() const
    {
        const std::optional<glm::vec3> at = my_place();
        std::optional<protocol::ZedEntry> best;
        float best_distance = 0.0f;
        for (const protocol::ZedEntry& zed : seen_.zeds) {
            const float d = at ? glm::length(zed_engine(zed) - *at) : 0.0f;
            if (zed.health > 0 && (!best || d < best_distance)) {
                best = zed;
                best_distance = d;
            }
        }
        return best;
    }
    // A zed's position in engine units.
    static glm::vec3 zed_engine(const protocol::ZedEntry& zed)
    {
        return world::map::engine_point(glm::vec3(zed.pos) * 0.5f);
    }
    // This client's pawn as the host's record has it.
    std::optional<protocol::PawnUpdate> my_pawn() const
    {
        for (const protocol::NetPawn& pawn : seen_.pawns)
            if (pawn.peer == me_)
                return pawn.pawn;
        return std::nullopt;
    }
    // From now on every pawn update it publishes is changed so.
    void forge_pawn(PawnForgery change)
    {
        if (forgery_)
            *forgery_ = std::move(change);
    }
    // The number `ahead` past the last pawn update it published (the host's record it reads may
    // lag many updates behind on a loaded machine). The host judges each frame's newest update of
    // a link, so the updates it publishes next, numbered lower, leave this one to be judged.
    std::uint32_t seq_ahead(std::uint32_t ahead) const { return (seq_ ? *seq_ : 0) + ahead; }
    std::optional<glm::vec3> my_place() const
    {
        for (const protocol::NetPawn& pawn : seen_.pawns)
            if (pawn.peer == me_)
                return pawn.pawn.loc;
        return std::nullopt;
    }

    // A pistol hit on `zed` as an honest client's would be, for a row to change.
    protocol::NetHit pistol_hit(const protocol::ZedEntry& zed, float damage) const
    {
        protocol::NetHit hit;
        hit.zed_id = zed.id;
        hit.damage = damage;
        hit.head_mult = 1.1f;
        hit.weapon = PISTOL_NAME;
        hit.dam = sample_damage_type("damtypedualies", false);
        hit.hit_location = zed_engine(zed);
        hit.instigator = my_place().value_or(glm::vec3(0.0f));
        return hit;
    }
    bool hit(const protocol::NetHit& hit) { return send_stamped(hit); }

private:
    link::LinkHost& link_;
    const Seen& seen_;
    std::uint64_t me_;
    PawnForgery* forgery_ = nullptr;
    std::uint32_t* seq_ = nullptr;
};

struct Row {
    std::string name;
    // Sends the cheat; false when what it needs is not there yet (a zed to
    // hit), and it is tried again a moment later.
    std::function<bool(Cheat&)> cheat;
    std::string refused_event; // the host's line, "peer=ME reason=REASON ..."
    std::string reason;
    std::string detail = {}; // a text one such line also holds
};

// The hostile client: its own thread services the link, follows the host,
// publishes its pawn twenty times a second and plays the rows, each at its
// own two seconds (or `gap`) after the first zed was seen. The seconds are
// the host's, read off its zed snapshots: a host slowed by a loaded machine
// still takes each row in a second of its own, where its log has room for
// the row's line.
class HostileClient {
public:
    static constexpr std::chrono::milliseconds ROW_GAP = 2s;

    HostileClient(std::uint16_t port, std::uint64_t id, std::vector<Row> rows,
                  std::chrono::milliseconds gap = ROW_GAP, std::optional<std::uint8_t> perk = std::nullopt)
        : id_(id), rows_(std::move(rows)), gap_(gap), perk_(perk),
          link_(link::testing::start(link::testing::client_settings(port, id)))
    {
        if (link_)
            thread_ = std::thread([this] { run(); });
    }
    ~HostileClient() { stop(); }
    HostileClient(const HostileClient&) = delete;
    HostileClient& operator=(const HostileClient&) = delete;

    bool up() const { return link_ != nullptr; }
    std::uint64_t id() const { return id_; }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // The rows it played, by name.
    std::vector<std::string> played() const
    {
        const std::lock_guard hold(lock_);
        return played_;
    }
    // How many corrections of its pawn the host sent it.
    std::size_t corrections() const { return corrections_; }
    // The row it last waited on and what it saw then, for a failure's message.
    std::string waiting() const
    {
        const std::lock_guard hold(lock_);
        return waiting_;
    }

private:
    void run()
    {
        const net::link::Registry registry = protocol::protocol_registry();
        std::optional<double> first_zed; // the host's seconds
        auto next_pawn = Clock::now();
        std::size_t next_row = 0;
        const double gap = std::chrono::duration<double>(gap_).count();
        double delay = 0.0;
        while (!stop_) {
            for (const link::LinkEvent& event : link_->take_events())
                follow(registry, event);
            const auto now = Clock::now();
            if (seen_.travel && now >= next_pawn) {
                publish_pawn(++seq_);
                next_pawn = now + 50ms;
            }
            if (!first_zed && !seen_.zeds.empty() && place_taken_)
                first_zed = host_t_;
            if (first_zed && next_row < rows_.size() &&
                host_t_ >= *first_zed + gap * static_cast<double>(next_row + 1) + delay) {
                Cheat cheat(*link_, seen_, id_, &forgery_, &seq_);
                if (rows_[next_row].cheat(cheat)) {
                    const std::lock_guard hold(lock_);
                    played_.push_back(rows_[next_row].name);
                    ++next_row;
                } else {
                    delay += 0.1; // its zed is not there yet
                    note_waiting(rows_[next_row].name);
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    void note_waiting(const std::string& row)
    {
        std::string place = "none";
        for (const protocol::NetPawn& pawn : seen_.pawns)
            if (pawn.peer == id_)
                place = fmt::format("({:.0f}, {:.0f})", world::map::served_point(pawn.pawn.loc).x,
                                    world::map::served_point(pawn.pawn.loc).y);
        const auto alive = std::ranges::count_if(seen_.zeds, [](const protocol::ZedEntry& z) { return z.health > 0; });
        const std::lock_guard hold(lock_);
        waiting_ = fmt::format("row \"{}\" at the host's {:.1f} s: its pawn at {} (served x, y), {} zeds alive", row,
                               host_t_, place, alive);
    }

    void follow(const net::link::Registry& registry, const link::LinkEvent& event)
    {
        if (event.kind != link::LinkEvent::Kind::Message)
            return;
        if (event.channel == link::Channel::Replication) {
            store_.apply_all(registry, event.type, event.payload);
            read_records();
            return;
        }
        if (auto snapshot = protocol::read<protocol::ZedSnapshot>(event)) {
            host_t_ = std::max(host_t_, snapshot->send_t);
            seen_.host_t = host_t_;
            seen_.zeds = std::move(snapshot->zeds);
        }
        if (auto states = protocol::read<game::pickups::PickupStates>(event))
            seen_.pickups = std::move(states->pickups);
        if (auto notice = protocol::read<protocol::Stamped<game::pickups::PickupNotice>>(event))
            follow_pickup_notice(notice->msg);
        if (auto start = protocol::read<protocol::Stamped<protocol::PlayerStartMsg>>(event);
            start && start->msg.reason == "correction")
            ++corrections_;
    }

    void follow_pickup_notice(const game::pickups::PickupNotice& notice)
    {
        if (const auto* answer = std::get_if<game::pickups::notice::DropAnswer>(&notice); answer && answer->id)
            seen_.dropped[answer->token] = *answer->id;
        if (const auto* taken = std::get_if<game::pickups::notice::Taken>(&notice); taken && taken->yours)
            seen_.taken.insert(taken->id);
    }

    void read_records()
    {
        seen_.pawns.clear();
        seen_.players.clear();
        for (const auto& [id, record] : store_.records()) {
            if (record.kind == protocol::record_kind<protocol::NetGame>) {
                const auto game = protocol::read_record<protocol::NetGame>(record.bytes);
                if (game && seen_.travel != game->travel) {
                    seen_.travel = game->travel;
                    protocol::send(*link_, link::HOST_PEER,
                                   LobbyRequest{"Hostile", perk_, std::uint8_t(perk_ ? 6 : 0), true, "",
                                                game->travel});
                }
                if (game)
                    seen_.match_started = game->match_started;
            } else if (record.kind == protocol::record_kind<protocol::NetPawn>) {
                if (auto pawn = protocol::read_record<protocol::NetPawn>(record.bytes))
                    seen_.pawns.push_back(std::move(*pawn));
            } else if (record.kind == protocol::record_kind<NetPlayer>) {
                if (auto player = protocol::read_record<NetPlayer>(record.bytes))
                    seen_.players.push_back(std::move(*player));
            }
        }
    }

    // Comes in where another player's pawn stands and stays where the host
    // has its own pawn from then on, carrying the pistol, as an honest player
    // beside it would: the other pawn may be pushed about or fall, and a pawn
    // that followed it there would be refused its way.
    void publish_pawn(std::uint32_t seq)
    {
        std::optional<protocol::PawnUpdate> beside;
        std::optional<glm::vec3> own;
        for (const protocol::NetPawn& pawn : seen_.pawns) {
            if (pawn.peer == id_)
                own = pawn.pawn.loc;
            else if (pawn.pawn.active && (!beside || pawn.peer != 0))
                beside = pawn.pawn;
        }
        if (!beside)
            return;
        protocol::PawnUpdate update = *beside;
        if (own) {
            update.loc = *own;
            update.speed = glm::vec3(0.0f);
        }
        update.seq = seq;
        update.send_t = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        update.weapon = PISTOL_CLASS;
        update.kills = 0;
        update.dosh = 0;
        update.deaths = 0;
        update.flash = 0;
        update.hurts = 0;
        update.health = 100;
        update.dead = false;
        if (forgery_)
            forgery_(update);
        protocol::send(*link_, link::HOST_PEER, update);
        place_taken_ = true;
    }

    std::uint64_t id_;
    std::vector<Row> rows_;
    std::chrono::milliseconds gap_;
    std::optional<std::uint8_t> perk_; // its lobby choice, at level six
    std::unique_ptr<link::LinkHost> link_;
    net::link::ReplicaStore store_;
    Seen seen_;
    double host_t_ = 0.0; // the latest zed snapshot's send time, the host's real seconds
    PawnForgery forgery_;
    std::uint32_t seq_ = 0; // of its pawn updates, the last sent
    bool place_taken_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> corrections_{0};
    mutable std::mutex lock_;
    std::vector<std::string> played_;
    std::string waiting_;
    std::thread thread_;
};

// The host's and the honest client's runs of one hostile match.
struct HostileMatch {
    havenrun::sample::ProgramRun host;
    havenrun::sample::ProgramRun honest;
    std::vector<std::string> played;
    std::string waiting; // the row the hostile client last waited on, and what it saw
    std::uint64_t hostile_peer = 0;
    std::size_t corrections = 0; // of the hostile client's pawn, as it received them
};

// The host: ready at once, every countdown skipped, the sample arena's waves
// of a game of `length`.
inline std::string host_options(std::uint16_t port, int frames, std::string_view length = "short")
{
    std::string input = "30:lobby_ready";
    for (int at = 240; at < frames; at += 60)
        input += fmt::format(",{}:next_wave", at);
    return fmt::format("--host {} --map Sample-Waves --mode waves --length {} --difficulty beginner --no-map-vote "
                       "--god --window 160x90 --fps 30 --frames {} --input {} --log logs/latest.log",
                       port, length, frames, input);
}

// The honest client: ready, then a look at the nearest zed and a shot a frame later, every six frames.
inline std::string honest_options(std::uint16_t port, int frames)
{
    std::string input = "60:lobby_ready";
    for (int at = 90; at + 1 < frames; at += 6)
        input += fmt::format(",{}:aim_zed,{}:fire", at, at + 1);
    return fmt::format("--join 127.0.0.1:{} --window 160x90 --fps 30 --frames {} --input {} --log logs/latest.log",
                       port, frames, input);
}

// Runs a real host and an honest client on the sample arena, and the hostile
// client with `rows` beside them (choosing `perk` at level six in the lobby,
// when there is one), until both programs end. The short game's zeds are all
// dead about half a minute in: rows that need zeds later take a longer game.
inline HostileMatch run_hostile_match(std::vector<Row> rows, int host_frames, std::uint64_t hostile_id = 4343,
                                      std::chrono::milliseconds gap = HostileClient::ROW_GAP,
                                      std::optional<std::uint8_t> perk = std::nullopt,
                                      std::string_view length = "short")
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir honest_dir;
    const std::uint16_t port = test_ports::free_game_port();
    const std::string environment = havenrun::sample::FIXED_STEP + " BH_SEED=11";
    auto host = std::async(std::launch::async, [&] {
        return havenrun::sample::run_program(host_dir.path(), host_options(port, host_frames, length), environment);
    });
    const auto host_log = host_dir.path() / "logs" / "latest.log";
    const auto until = Clock::now() + 120s;
    while (havenrun::sample::fields_of(havenrun::sample::lines_of(host_log), "net_server_started").empty() &&
           Clock::now() < until && host.wait_for(50ms) != std::future_status::ready) {
    }
    HostileClient hostile(port, hostile_id, std::move(rows), gap, perk);
    EXPECT_TRUE(hostile.up());
    HostileMatch match;
    match.honest = havenrun::sample::run_program(honest_dir.path(), honest_options(port, 3 * host_frames),
                                                 havenrun::sample::FIXED_STEP + " BH_SEED=12");
    match.host = host.get();
    hostile.stop();
    match.played = hostile.played();
    match.waiting = hostile.waiting();
    match.hostile_peer = hostile_id;
    match.corrections = hostile.corrections();
    return match;
}

// A place a walk goes to (served x, y), and the use trigger its pawn presses
// there: a player opens a closed door before walking through it, and the
// host refuses a way through a closed door.
struct Leg {
    Leg(glm::vec2 to, std::optional<std::uint16_t> use = std::nullopt) : to(to), use(use) {}
    glm::vec2 to;
    std::optional<std::uint16_t> use; // into the host's use triggers
};

// From now on the cheat's pawn runs through `legs` in turn, WALK_STEP an
// update, and stays at the last. It sets out where its update has it (beside
// the other player), or with `from_its_place` where the host has its pawn. It
// runs at most WALK_LEAD ahead of where the host has its pawn: a host slowed
// by a loaded machine gives a run less of its seconds, and would refuse steps
// taken at the wall clock's pace. At a leg with a trigger it waits until the
// host has its pawn there and presses it; the steps the host refuses while the
// door still opens are sent again until it stands open.
inline constexpr float WALK_STEP = 25.0f;             // served units an update: 500 a second, a running pace
inline constexpr float WALK_LEAD = 4.0f * WALK_STEP; // served units it may run ahead of the host's record
inline void walk_through(Cheat& c, std::vector<Leg> legs, bool from_its_place = false)
{
    struct Walk {
        std::optional<glm::vec3> at; // served
        std::size_t leg = 0;         // legs.size() once the last trigger is pressed
        bool pressing = false;       // at a leg's trigger, until the host has its pawn there
    };
    auto walk = std::make_shared<Walk>();
    c.forge_pawn([walk, c, legs = std::move(legs), from_its_place](protocol::PawnUpdate& update) mutable {
        const std::optional<glm::vec3> host_has = c.my_place();
        if (!walk->at && from_its_place && host_has)
            walk->at = world::map::served_point(*host_has);
        if (!walk->at)
            walk->at = world::map::served_point(update.loc);
        const glm::vec2 here{walk->at->x, walk->at->y};
        const float behind = host_has ? glm::distance(glm::vec2(world::map::served_point(*host_has)), here)
                                      : std::numeric_limits<float>::infinity();
        if (walk->leg < legs.size()) {
            const Leg& leg = legs[walk->leg];
            if (walk->pressing) {
                if (behind < WALK_STEP) {
                    c.send_stamped(world::door::DoorRequest{world::door::UseRequest{*leg.use, *walk->at}});
                    walk->pressing = false;
                    ++walk->leg;
                }
            } else if (behind < WALK_LEAD) {
                const glm::vec2 way = leg.to - here;
                const float left = glm::length(way);
                const glm::vec2 next = left <= WALK_STEP ? leg.to : here + way / left * WALK_STEP;
                if (left <= WALK_STEP && leg.use)
                    walk->pressing = true;
                else if (left <= WALK_STEP && walk->leg + 1 < legs.size())
                    ++walk->leg;
                walk->at = glm::vec3(next, walk->at->z);
            }
        }
        update.loc = world::map::engine_point(*walk->at);
    });
}

// Whether the host has the cheat's pawn within a step of `spot` (served x, y).
inline bool stands_at(const Cheat& c, glm::vec2 spot)
{
    const std::optional<glm::vec3> at = c.my_place();
    return at && glm::distance(glm::vec2(world::map::served_point(*at)), spot) < WALK_STEP;
}

// The peer id the honest client's connection line names.
inline std::uint64_t peer_of(const havenrun::sample::ProgramRun& client)
{
    const std::regex peer(R"(.* my_peer=Some\((\d+)\) .*)");
    std::smatch m;
    for (const std::string& line : client.fields_of("net_connected"))
        if (std::regex_match(line, m, peer))
            return std::stoull(m[1]);
    return 0;
}

// Which of the host's lines about a peer a failure's message shows: how the
// peer's match began, or where it stopped.
enum class LinesFrom { start, end };

// Forty of the host's lines that name the peer, for a failure's message.
inline std::string host_lines_about(const havenrun::sample::ProgramRun& host, std::uint64_t peer,
                                    LinesFrom from = LinesFrom::start)
{
    const std::string id = fmt::format("{}", peer);
    std::vector<std::string> about;
    for (const std::string& line : host.log)
        if (line.find(id) != std::string::npos)
            about.push_back(line.substr(0, 300));
    constexpr std::size_t MOST = 40;
    const std::size_t first = from == LinesFrom::end && about.size() > MOST ? about.size() - MOST : 0;
    std::string out;
    for (std::size_t i = first; i < std::min(about.size(), first + MOST); ++i)
        out += about[i] + "\n";
    return out;
}

// The lines of `event` about `peer` (its fields start "peer=PEER ").
inline std::vector<std::string> lines_about(const havenrun::sample::ProgramRun& run, const std::string& event,
                                            std::uint64_t peer)
{
    return run.peer_fields_of(event, std::to_string(peer));
}

} // namespace net::hostile
