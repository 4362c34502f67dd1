// The trader side of the wave game: which shop opens between waves, the
// shops' doors, the trader distance the wave line shows, and the shop touch
// that greets a player in the open shop and puts one out of a closed one.
#include "game/trader.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <numbers>

#include "base/random.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/hud.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/walk.hpp"
#include "base/scripted_input.hpp"
#include "world/door.hpp"
#include "world/door/mover_machine.hpp"
#include "world/map_change.hpp"
#include "base/input_actions.hpp"

namespace game::trader {
namespace {

// Engine units between the walker's centre and the camera. The shop touch subtracts it to get a
// position when there is no walker and adds it again when it moves the camera, so both uses must
// agree.
constexpr float CAMERA_ABOVE_WALKER = 0.88f;
constexpr std::uint8_t PRESS_E_TO_TRADE = 3;
constexpr std::uint8_t CANT_STAY = 0;

// Advances the one random state shared by the shop choice and the teleporter choice, so each draw
// made for one also shifts what the other gets next.
std::uint32_t next_random(Shops& shops)
{
    shops.rng = base::random::xorshift32(shops.rng);
    return shops.rng;
}

// n must not be 0, because the remainder would then divide by zero; both callers return early on
// an empty list. With n = 3, x = 2 gives 2 and x = 7 gives 1.
std::size_t pick_below(std::uint32_t x, std::size_t n)
{
    return x < n ? x : x % n;
}

std::size_t mover_count(const world::door::Doors& doors)
{
    return doors.doors.size() + doors.trader_doors.size() + doors.movers.size();
}

// A template so that one body serves const and mutable Doors. With 2 doors and 3 trader doors,
// index 4 becomes 2 and names the third trader door, while index 6 ends as movers[1]. The last
// list is indexed unchecked, so i must be below mover_count.
template <class DoorsT>
auto& mover_at(DoorsT& doors, std::size_t i)
{
    if (i < doors.doors.size())
        return doors.doors[i].mover;
    i -= doors.doors.size();
    if (i < doors.trader_doors.size())
        return doors.trader_doors[i].mover;
    return doors.movers[i - doors.trader_doors.size()];
}

// Does not look whether the shop is already open; callers test that first, since a second call
// would trigger the doors again.
void open_one(Shops& shops, std::size_t i, Movers movers)
{
    shops.shops[i].open = true;
    fire_shop_events(shops.shops, i, movers, "open");
}

// Swaps the axes and scales by 0.02, so 50 served units make one engine unit: (100, 200, 50)
// becomes (4, 1, -2). engine_to_served is the exact reverse and has to change along with it.
glm::vec3 served_to_engine(const glm::vec3& p)
{
    return {p.y * 0.02f, p.z * 0.02f, -p.x * 0.02f};
}

glm::vec3 engine_to_served(const glm::vec3& p)
{
    return {-p.z / 0.02f, p.x / 0.02f, p.y / 0.02f};
}

hud::LocalMessage main_message(std::uint8_t switch_number)
{
    return hud::LocalMessage{std::nullopt, hud::MessageClass::Main, switch_number};
}

// Where brushes overlap, the shop with the lowest index wins.
std::optional<std::size_t> shop_at(const Shops& shops, const glm::vec3& served)
{
    for (std::size_t i = 0; i < shops.shops.size(); ++i)
        if (world::zvolume::inside_brush(shops.shops[i].brush, served))
            return i;
    return std::nullopt;
}

// The player's yaw relative to the shop's is carried over to the
// teleporter's and turned by half a turn (rotator units, wrapping).
std::uint32_t boot_yaw(const Shop& shop, const ShopTeleporter& to, float camera_yaw)
{
    // A full turn is 65536 rotator units, and the engine's yaw runs the other way, hence the minus
    // sign: a camera yaw of pi/2 gives -16384.
    const double turns = static_cast<double>(camera_yaw) * 65536.0 / (-2.0 * std::numbers::pi);
    const auto cam = static_cast<std::uint32_t>(pkg_assets::saturating_cast<std::int32_t>(turns));
    // Unsigned arithmetic lets the sum wrap without overflow, and 2^32 is a whole number of turns,
    // so the angle survives. Teleporter yaw 0, shop yaw 16384 and camera yaw 0 give 16384.
    return static_cast<std::uint32_t>(to.yaw) - static_cast<std::uint32_t>(shop.yaw) + cam + 32768u;
}

float camera_yaw_of(std::uint32_t yaw)
{
    // Reading the wrapped value as signed keeps small negative angles small. fmod keeps the sign
    // of its input, so a negative remainder gets one turn added: 16384 becomes -pi/2 and then
    // 3*pi/2.
    const double radians = static_cast<double>(static_cast<std::int32_t>(yaw)) * (-2.0 * std::numbers::pi / 65536.0);
    double wrapped = std::fmod(radians, 2.0 * std::numbers::pi);
    if (wrapped < 0.0)
        wrapped += 2.0 * std::numbers::pi;
    return static_cast<float>(wrapped);
}

// Changes only the pose and the message list; shop_touch copies the pose to the walker and camera
// afterwards.
void boot_player(Shops& shops, std::size_t m, TouchPose& pose, std::vector<hud::LocalMessage>& messages)
{
    const Shop& shop = shops.shops[m];
    // The player stays where they are, without a message. Because `inside` remains set, the next
    // try comes only after they leave and enter again or another boot is pending.
    if (shop.teleporters.empty()) {
        havenrun::write_event("shop_boot_failed", fmt::format("shop={} reason=no_teleporters", havenrun::field_value(shop.name)));
        return;
    }
    const std::size_t k = pick_below(next_random(shops), shop.teleporters.size());
    const ShopTeleporter& to = shops.teleporters[shop.teleporters[k]];
    // Has to be computed before pose.yaw is overwritten below, as it carries over the player's old
    // heading.
    const std::uint32_t yaw = boot_yaw(shop, to, pose.yaw);
    pose.position = served_to_engine(to.location);
    pose.yaw = camera_yaw_of(yaw);
    pose.moved = true;
    messages.push_back(main_message(CANT_STAY));
    havenrun::write_event("shop_boot", fmt::format("shop={} teleporter={} to_gu=({:.0f}, {:.0f}, {:.0f}) yaw={}",
                                                   havenrun::field_value(shop.name), havenrun::field_value(to.name), to.location.x, to.location.y, to.location.z,
                                                   yaw & 0xFFFFu));
    // Forgetting the shop makes the next frame treat any shop at the destination as newly entered.
    shops.inside.reset();
}

using Players = core::Query<core::Transform&, engine::camera::FlyCamera&, core::Maybe<player::walk::Walker&>>;

bool warp_due(const havenrun::ScriptedInput* input, std::uint32_t frame)
{
    if (!input)
        return false;
    for (std::string_view action : havenrun::actions_at(*input, frame))
        if (action == "warp_shop")
            return true;
    return false;
}

void shop_touch(std::optional<core::Res<waves::WaveGame>> wave, std::optional<core::Res<waves::GameOptions>> options,
                core::ResMut<Shops> shops, std::optional<core::Res<world::door::Doors>> doors,
                core::MessageWriter<hud::LocalMessage> messages, Players players,
                std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frames)
{
    if (!wave || !options || (*options)->mode != havenrun::MODE_WAVES)
        return;
    // Linking happens once per map, so it waits until at least one mover exists; linking against
    // an empty Doors would leave the shops without doors for the rest of the map.
    if (!shops->doors_linked && doors && mover_count(**doors) > 0)
        link_shop_doors(*shops, **doors);
    auto player = players.single();
    if (!player)
        return;
    auto [transform, camera, walker] = *player;
    TouchPose pose;
    pose.position = walker ? walker->center : transform.translation - glm::vec3(0.0f, CAMERA_ABOVE_WALKER, 0.0f);
    pose.yaw = camera.yaw;
    const waves::WavePhase phase = (*wave)->phase;
    const bool wave_running = phase == waves::WavePhase::Wave || phase == waves::WavePhase::BossWave;
    const bool warp = warp_due(input ? &**input : nullptr, frames->value);
    for (hud::LocalMessage& message : touch_shops(*shops, wave_running, warp, pose))
        messages.write(std::move(message));
    // Without a warp or boot nothing is written back, so ordinary movement is left alone.
    if (!pose.moved)
        return;
    // The velocity is cleared so that the player does not arrive still carrying the speed from
    // before the move.
    if (walker) {
        walker->center = pose.position;
        walker->velocity = glm::vec3(0.0f);
    }
    transform.translation = pose.position + glm::vec3(0.0f, CAMERA_ABOVE_WALKER, 0.0f);
    camera.yaw = pose.yaw;
    transform.rotation = engine::camera::camera_rotation(camera.yaw, camera.pitch);
}

} // namespace

void select_shop(Shops& shops)
{
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < shops.shops.size(); ++i)
        if (!shops.shops[i].always_closed)
            candidates.push_back(i);
    // With every shop always closed, the previous selection stays as it is, possibly empty.
    if (candidates.empty())
        return;
    // Drawing the current shop again moves on to the next candidate, wrapping at the end: for
    // candidates {0, 2, 5} with 5 selected, k = 2 becomes 0 and shop 0 is chosen. A sole candidate
    // wraps onto itself and stays selected.
    std::size_t k = pick_below(next_random(shops), candidates.size());
    if (shops.selected && candidates[k] == *shops.selected)
        k = (k + 1) % candidates.size();
    shops.selected = candidates[k];
    const Shop& shop = shops.shops[candidates[k]];
    havenrun::write_event("shop_selected", fmt::format("shop={} url={}", havenrun::field_value(shop.name), havenrun::field_value(shop.url)));
}

void open_shops(Shops& shops, Movers movers)
{
    shops.open = true;
    for (std::size_t i = 0; i < shops.shops.size(); ++i) {
        const Shop& shop = shops.shops[i];
        if (!shop.always_closed && shop.always_enabled && !shop.open)
            open_one(shops, i, movers);
    }
    // close_shops normally has chosen already; this covers an opening with no earlier choice.
    if (!shops.selected)
        select_shop(shops);
    if (!shops.selected || *shops.selected >= shops.shops.size())
        return;
    // The selected shop may also be an always-enabled one that the loop has just opened, and its
    // doors must not be triggered twice.
    if (!shops.shops[*shops.selected].open)
        open_one(shops, *shops.selected, movers);
}

void close_shops(Shops& shops, Movers movers)
{
    shops.open = false;
    for (std::size_t i = 0; i < shops.shops.size(); ++i) {
        if (!shops.shops[i].open)
            continue;
        shops.shops[i].open = false;
        fire_shop_events(shops.shops, i, movers, "close");
    }
    // Choosing now rather than at the next opening gives the distance line and the arrow a target
    // during the coming wave.
    select_shop(shops);
}

// `action` reaches only the log. The doors get the same trigger for opening and closing, so
// callers must call this once per change of state.
void fire_shop_events(const std::vector<Shop>& shops, std::size_t shop, Movers movers, std::string_view action)
{
    const Shop& record = shops[shop];
    for (std::size_t d : record.doors)
        if (movers && d < mover_count(*movers))
            world::door::trigger_mover(mover_at(*movers, d), havenrun::field_value(record.name));
    havenrun::write_event("shop", fmt::format("shop={} event={} doors={}", havenrun::field_value(record.name), action, record.doors.size()));
}

std::optional<std::string> format_shop_distance(const Shops& shops, const glm::vec3& point)
{
    if (!shops.selected || *shops.selected >= shops.shops.size())
        return std::nullopt;
    // Both points are in served units, 50 to the metre: a shop 600 units away reads "TRADER: 12m".
    const glm::dvec3 d = glm::dvec3(shops.shops[*shops.selected].location) - glm::dvec3(point);
    const double units = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return fmt::format("TRADER: {}m", pkg_assets::saturating_cast<std::int32_t>(units / 50.0));
}

std::vector<std::size_t> doors_with_tag(const world::door::Doors& doors, std::string_view tag)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < mover_count(doors); ++i)
        if (pkg_assets::properties::eq_ignore_case(mover_at(doors, i).record.tag, tag))
            found.push_back(i);
    return found;
}

void link_shop_doors(Shops& shops, const world::door::Doors& doors)
{
    shops.doors_linked = true;
    std::vector<std::string> entries;
    for (Shop& shop : shops.shops) {
        shop.doors = doors_with_tag(doors, shop.event);
        std::vector<std::string> names;
        for (std::size_t d : shop.doors)
            names.push_back(pkg_assets::text::quoted(mover_at(doors, d).record.object_name));
        entries.push_back(fmt::format("{}:[{}]", havenrun::field_value(shop.name), fmt::join(names, ", ")));
    }
    havenrun::write_event("shop_doors", fmt::format("{}", fmt::join(entries, " ")));
}

std::vector<hud::LocalMessage> touch_shops(Shops& shops, bool wave_running, bool warp, TouchPose& pose)
{
    std::vector<hud::LocalMessage> messages;
    // The warp comes before the shop lookup, so the arrival counts as entering the shop within the
    // same call.
    if (warp && shops.selected && *shops.selected < shops.shops.size()) {
        const Shop& target = shops.shops[*shops.selected];
        pose.position = served_to_engine(target.location);
        pose.moved = true;
        havenrun::write_event("shop_warp_test", fmt::format("shop={}", havenrun::field_value(target.name)));
    }
    const std::optional<std::size_t> now = shop_at(shops, engine_to_served(pose.position));
    // A pending boot is used up by this call even when the player is outside every shop, so it
    // cannot catch them in a later one.
    bool boot = now.has_value() && shops.boot_pending;
    shops.boot_pending = false;
    if (!now) {
        shops.inside.reset();
        return messages;
    }
    const Shop& shop = shops.shops[*now];
    // True only on the frame of entry, which keeps the greeting and the log line from repeating
    // while the player stands inside.
    if (shops.inside != now) {
        havenrun::write_event("shop_touch",
                              fmt::format("shop={} open={} wave_running={}", havenrun::field_value(shop.name), shop.open, wave_running));
        if (!wave_running) {
            if (shop.open)
                messages.push_back(main_message(PRESS_E_TO_TRADE));
            else
                boot = true;
        }
        // Recorded during a wave too, so someone who walked in then gets no greeting when the wave
        // ends; only a pending boot still acts on them.
        shops.inside = now;
    }
    if (boot)
        boot_player(shops, *now, pose, messages);
    return messages;
}

void TraderPlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"warp_shop"});
    app.init_resource<Shops>().add_message<hud::LocalMessage>();
    world::map_change::reset_on_map_unload<Shops>(app);
    // Running after the wave timer lets the touch see the phase the timer has set in the same
    // frame.
    app.add_systems(core::Update, core::systems(shop_touch).after(waves::WaveTimerSet{}));
}

} // namespace game::trader
