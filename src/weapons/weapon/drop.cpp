// Weapon drops and the cash toss: the wishes of a frame become DropItems, and
// the pickups' answers take the weapon or the money away.
#include "weapons/weapon/drop.hpp"

#include "engine/camera.hpp"
#include "game/buy_menu.hpp"
#include "game/combat.hpp"
#include "game/end_game.hpp"
#include "game/menus.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/walk.hpp"
#include "render/gpu/components.hpp"
#include "weapons/weapon/perk.hpp"
#include "world/map.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace weapons::weapon::drop {

namespace {

using havenrun::field_value;
using havenrun::write_event;
using pkg_assets::properties::eq_ignore_case;

// The most that one toss can take. With less available the toss takes what is left, for example
// 20.
constexpr std::int32_t TOSS_STEP = 50;

// Incremented before it is returned, so 0 comes up only after a full wrap.
std::uint32_t next_token(WeaponDrops& drops)
{
    return ++drops.next_token; // wraps at 2^32 by design
}

// Gives a unit vector, or the fallback when v has no usable direction.
glm::vec3 normalised_or(glm::vec3 v, glm::vec3 fallback)
{
    const float length = glm::length(v);
    // The negated test also catches a NaN length, for which "length <= 0" would be false. Without
    // it the division would spread NaN into the drop's velocity and yaw.
    if (!(length > 0.0f) || !std::isfinite(length))
        return fallback;
    return v / length;
}

// Beside and in front of the player, at the player's height.
glm::vec3 default_location(const DropOrigin& origin)
{
    // Turns hdir by a quarter circle in the horizontal plane. For hdir (1, 0, 0) the side is (0,
    // -1, 0), so the drop starts at the position plus (16, -10, 0).
    const glm::vec3 side{origin.hdir.y, -origin.hdir.x, 0.0f};
    return origin.position + 16.0f * origin.hdir + 10.0f * side;
}

// The player's speed along the view, negative when moving backwards. It is added to the throw
// speed, so a running player throws faster and a retreating one slower.
float forward_speed(const DropOrigin& origin)
{
    return glm::dot(origin.velocity, origin.dir);
}

std::string ammo_note(const WeaponDef& weapon)
{
    return weapon.ammo ? fmt::format("{}+{}", weapon.ammo->mag, weapon.ammo->spare) : std::string("none");
}

std::string sell_note(const std::optional<float>& value)
{
    return value ? fmt::format("Some({})", pkg_assets::text::with_fraction(*value)) : std::string("None");
}

// Takes no money: the pending entry only reserves it, and cash_done subtracts it once the pickups
// accept. With 120.7 in hand, three tosses before any answer give 50, 50 and 20, and a fourth is
// refused.
void toss_cash(const game::dosh::Dosh& dosh, WeaponDrops& drops, const DropOrigin& origin,
               std::vector<DropItem>& out)
{
    // Only whole units can be tossed, so the fraction is cut before the reserved money is taken
    // off.
    const auto whole = pkg_assets::saturating_cast<std::int32_t>(std::trunc(dosh.total));
    const std::int32_t reserved = reserved_cash(drops);
    // Can be negative when money was spent after a toss was asked for; the test below refuses that
    // as well as 0.
    const std::int64_t available = std::int64_t(whole) - reserved;
    if (available < 1) {
        write_event("drop_refused", fmt::format("why=Toss reason=no_cash dosh={:.0f} reserved={}", dosh.total, reserved));
        return;
    }
    const auto amount = static_cast<std::int32_t>(std::min<std::int64_t>(available, TOSS_STEP));
    const std::uint32_t token = next_token(drops);
    // Entered before the item goes out, so the answer finds its token and the next toss already
    // counts this amount as reserved.
    drops.pending[token] = PendingCash{amount};
    DropItem item;
    item.class_path = "BHMod.CashPickup";
    item.item = game::pickups::item::Cash{amount};
    item.token = token;
    item.from = origin.position;
    item.start = default_location(origin);
    // For a player running at 200 along a level view in x, this gives (700, 0, 200).
    item.velocity = origin.dir * (forward_speed(origin) + 500.0f) + glm::vec3(0.0f, 0.0f, 200.0f);
    item.yaw = origin.yaw;
    item.why = DropReason::Toss;
    out.push_back(std::move(item));
}

// The weapon stays in hand until the pickups answer, so a second key press can arrive in between.
// The is_dropping test turns that press away; otherwise one weapon would become two pickups.
void throw_current(Weapons& weapons, WeaponDrops& drops, const DropOrigin& origin, std::vector<DropItem>& out)
{
    const auto index = throw_check(weapons);
    if (!index) {
        // The check also fails when current is past the end, so the name is read only for a valid
        // index.
        const std::string weapon = weapons.current < weapons.weapons.size()
                                       ? weapons.weapons[weapons.current].class_path
                                       : std::string("none");
        write_event("drop_refused",
                    fmt::format("why=Throw weapon={} reason={}", field_value(weapon), index.error()));
        return;
    }
    const WeaponDef& weapon = weapons.weapons[*index];
    if (is_dropping(drops, weapon.class_path)) {
        write_event("drop_refused",
                    fmt::format("why=Throw weapon={} reason=already_dropping", field_value(weapon.class_path)));
        return;
    }
    drop_weapon(weapons.weapons, *index, drops, out, DropReason::Throw, origin, true, std::nullopt);
}

std::optional<std::size_t> first_carried(const Weapons& weapons, std::string_view class_path)
{
    return inventory::find_carried(weapons, class_path);
}

// The split single: its ammunition from what the pair kept, within its own limits.
std::string keep_single(Weapons& weapons, const PendingWeapon& entry, const inventory::GiveWeapon& give)
{
    // The caller has tested that entry.keep_single holds a class. On success the result is an
    // index into weapons.weapons; on failure only a warning is written and the drop of the pair
    // still stands.
    const auto given = give(weapons, *entry.keep_single);
    if (!given) {
        write_event("drop_warning", fmt::format("single={} load_failed={}", field_value(*entry.keep_single),
                                                field_value(given.error())));
        return {};
    }
    WeaponDef& single = weapons.weapons[*given];
    std::uint32_t mag = 0, spare = 0;
    if (single.ammo) {
        // With 15 kept in the magazine, 100 kept in all, a capacity of 12 and a max_total of 80,
        // the single gets 80 in total: 12 loaded and 68 spare. Having total among the limits for
        // mag keeps the unsigned subtraction from wrapping.
        const std::uint32_t total = std::min(entry.kept_total, single.ammo->max_total);
        mag = std::min({entry.kept_mag, single.ammo->capacity, total});
        spare = total - mag;
        single.ammo->mag = mag;
        single.ammo->spare = spare;
    }
    single.sell_value.reset();
    return fmt::format(" kept={}:{}+{}", *entry.keep_single, mag, spare);
}

bool weapon_done(const game::pickups::DropDone& done, const PendingWeapon& entry, Weapons& weapons, bool dead,
                 const inventory::GiveWeapon& give)
{
    // Searched again by class, because the list may have changed since the drop was asked for and
    // an index from then could name another weapon.
    const auto found = first_carried(weapons, entry.class_path);
    if (!found) {
        write_event("drop_done", fmt::format("token={} pickup={} weapon={} why={} note=no_longer_owned", done.token,
                                             done.id, field_value(entry.class_path), game::pickups::drop_reason_name(entry.why)));
        return false;
    }
    // A weapon that is about to be raised counts as current too, or the running switch would end
    // on a weapon that has left.
    const auto* put_down = std::get_if<ActionPutDown>(&weapons.action);
    const bool was_current = *found == weapons.current || (put_down && put_down->next == *found);
    WeaponDef& weapon = weapons.weapons[*found];
    // The notes and the class path are copied now, because give may add to the vector in
    // keep_single and leave the reference to weapon dangling.
    const std::string ammo = ammo_note(weapon);
    const std::string sell = sell_note(weapon.sell_value);
    const std::string class_path = weapon.class_path;
    weapon.removed = true;
    // Clears both held-fire flags, so the trigger state of the weapon that left does not pass to
    // the next one.
    if (was_current)
        weapons.fire_held = {false, false};
    std::string kept;
    // Has to run before best_weapon, so that the single kept from a split pair can be chosen as
    // the next weapon.
    if (entry.keep_single)
        kept = keep_single(weapons, entry, give);
    std::string switched;
    // A dead player gets no new weapon in hand. When nothing usable is left, current still points
    // at the removed entry, which throw_check reports as "no_weapon".
    if (was_current && !dead)
        if (const auto best = best_weapon(weapons)) {
            inventory::force_switch(weapons, *best);
            switched = " switched_to=" + weapons.weapons[*best].class_path;
        }
    write_event("drop_done", fmt::format("token={} pickup={} weapon={} why={} ammo={} sell_value={} weight={}{}{}",
                                         done.token, done.id, field_value(class_path), game::pickups::drop_reason_name(entry.why), ammo,
                                         sell, pkg_assets::text::plain(inventory::carried_weight(weapons)), kept,
                                         switched));
    return true;
}

void cash_done(const game::pickups::DropDone& done, const PendingCash& entry, game::dosh::Dosh& dosh)
{
    const float before = dosh.total;
    // The fraction is lost here: 120.7 less a toss of 50 leaves 70. The lower bound of 0 covers
    // money spent between the toss and its answer.
    const float now = std::max(0.0f, std::trunc(before) - static_cast<float>(entry.amount));
    dosh.total = now;
    write_event("dosh", fmt::format("reason=toss amount=-{} total={:.0f} pickup={}", entry.amount, now, done.id));
    write_event("drop_done", fmt::format("token={} pickup={} cash={} dosh={:.0f}->{:.0f}", done.token, done.id,
                                         entry.amount, before, now));
}

std::string refused_subject(const PendingDrop& entry)
{
    if (const auto* cash = std::get_if<PendingCash>(&entry))
        return fmt::format("cash={}", cash->amount);
    // PendingDrop has just two alternatives and cash is ruled out above, so this get finds a
    // weapon.
    const auto& weapon = std::get<PendingWeapon>(entry);
    return fmt::format("weapon={} why={}", field_value(weapon.class_path), game::pickups::drop_reason_name(weapon.why));
}

} // namespace

DropOrigin origin_of(const core::Transform& camera, const player::walk::Walker* walker)
{
    DropOrigin origin;
    // Without a walker the position is taken 0.88 below the camera and the player counts as
    // standing still.
    const glm::vec3 feet = walker ? walker->center : camera.translation - glm::vec3(0.0f, 0.88f, 0.0f);
    origin.position = world::map::served_point(feet);
    origin.velocity = walker ? world::map::served_point(walker->velocity) : glm::vec3(0.0f);
    const glm::vec3 forward = camera.rotation * glm::vec3(0.0f, 0.0f, -1.0f);
    // With no usable view direction dir is zero, so a throw keeps just its upward and horizontal
    // parts.
    origin.dir = normalised_or(world::map::served_point(forward), glm::vec3(0.0f));
    // Looking straight up or down leaves no horizontal part; the x axis then stands in, so yaw and
    // the start point are still defined.
    origin.hdir = normalised_or(glm::vec3(origin.dir.x, origin.dir.y, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    // A full turn is 65536 steps, counted from the x axis. An hdir of (0, 1, 0) gives 16384 and
    // (0, -1, 0) gives -16384.
    const double turn = std::atan2(double(origin.hdir.y), double(origin.hdir.x)) * 65536.0 / (2.0 * std::numbers::pi);
    origin.yaw = pkg_assets::saturating_cast<std::int32_t>(std::round(turn));
    return origin;
}

std::int32_t reserved_cash(const WeaponDrops& drops)
{
    // Summed in 64 bits and clamped at the end, so many pending tosses cannot overflow the 32-bit
    // result.
    std::int64_t sum = 0;
    for (const auto& [token, entry] : drops.pending)
        if (const auto* cash = std::get_if<PendingCash>(&entry))
            sum += cash->amount;
    return pkg_assets::saturating_cast<std::int32_t>(sum);
}

bool is_dropping(const WeaponDrops& drops, std::string_view class_path)
{
    return std::ranges::any_of(drops.pending, [&](const auto& pair) {
        // Null for a pending cash toss, which therefore never matches a class.
        const auto* weapon = std::get_if<PendingWeapon>(&pair.second);
        return weapon && eq_ignore_case(weapon->class_path, class_path);
    });
}

std::optional<std::size_t> best_weapon(const Weapons& weapons)
{
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < weapons.weapons.size(); ++i) {
        if (!weapon_sort_key(weapons.weapons[i]).usable)
            continue;
        // The strict comparison makes the order in the list matter: priorities 5, 9, 9 give index
        // 1.
        if (!best || weapons.weapons[i].priority > weapons.weapons[*best].priority)
            best = i;
    }
    return best;
}

std::expected<std::size_t, std::string_view> throw_check(const Weapons& weapons)
{
    // Has to come first, since the later tests index with current. The order also decides which
    // reason is reported when several apply.
    if (weapons.current >= weapons.weapons.size() || weapons.weapons[weapons.current].removed)
        return std::unexpected(std::string_view("no_weapon"));
    if (weapons.weapons[weapons.current].never_throw)
        return std::unexpected(std::string_view("never_throw"));
    if (!std::holds_alternative<ActionIdle>(weapons.action))
        return std::unexpected(std::string_view("busy"));
    // A timer above 0 means that the last shot is still running, even when the key has been let
    // go.
    const bool firing = weapons.fire_held[0] || weapons.fire_held[1] || weapons.fire_timers[0] > 0.0f ||
                        weapons.fire_timers[1] > 0.0f;
    if (firing)
        return std::unexpected(std::string_view("firing"));
    return weapons.current;
}

// The index must lie within carried; it is not checked here. The carried weapons are only read: a
// successful call adds one pending entry and one item with the same token, and weapon_done does
// the rest.
bool drop_weapon(std::span<const WeaponDef> carried, std::size_t index, WeaponDrops& drops,
                 std::vector<DropItem>& out, DropReason why, const DropOrigin& origin, bool carries_ammo,
                 std::optional<glm::vec3> location)
{
    const WeaponDef& weapon = carried[index];
    const auto dual = perk::single_of_dual(weapon.class_path);
    std::optional<std::string> pickup_class = weapon.pickup_class;
    // For a dual pair the pickup of the single replaces the pair's own one, on death as well as on
    // a throw.
    if (dual && dual->single_pickup)
        pickup_class = std::string(*dual->single_pickup);
    if (!pickup_class) {
        write_event("drop_refused", fmt::format("why={} weapon={} reason=no_pickup_class", game::pickups::drop_reason_name(why),
                                                field_value(weapon.class_path)));
        return false;
    }
    std::uint32_t mag = weapon.ammo ? weapon.ammo->mag : 0;
    // Added in 64 bits and clamped, so two large counts cannot wrap to a small total.
    std::uint32_t total = weapon.ammo ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                            std::uint64_t(weapon.ammo->mag) + weapon.ammo->spare, UINT32_MAX))
                                      : 0;
    PendingWeapon entry{weapon.class_path, std::nullopt, 0, 0, why};
    // A pair is split only when it is thrown; the drop on death passes false and keeps nothing
    // back. The halves round down, so the odd round goes with the drop: 15 loaded of 75 keeps 7 of
    // 37 and drops 8 of 38.
    if (dual && carries_ammo) {
        entry.kept_mag = mag / 2;
        entry.kept_total = total / 2;
        entry.keep_single = std::string(dual->single_class);
        mag -= entry.kept_mag;
        total -= entry.kept_total;
    }
    const float s = forward_speed(origin);
    // Stays the player's own velocity for reasons other than Throw and Death. A level throw along
    // x at rest gives (150, 0, 100) for a pair, and (250, 0, 100) for other weapons after the push
    // along hdir below.
    glm::vec3 velocity = origin.velocity;
    if (why == DropReason::Throw)
        velocity = origin.dir * (s + 150.0f) + glm::vec3(0.0f, 0.0f, 100.0f);
    else if (why == DropReason::Death)
        velocity = origin.dir * (s + 500.0f) + glm::vec3(0.0f, 0.0f, 200.0f);
    if (!dual)
        velocity += origin.hdir * 100.0f;

    const std::uint32_t token = next_token(drops);
    drops.pending[token] = entry;
    game::pickups::WeaponDrop state;
    state.sell = weapon.sell_value;
    // Left unset when the weapon has no alternate ammunition, so the pickup can tell that from a
    // count of 0.
    if (weapon.alt_ammo && weapon.alt_ammo->max != 0)
        state.alt_ammo = weapon.alt_ammo->count;
    state.mag = mag;
    state.total = total;
    state.thrown = carries_ammo;
    DropItem item;
    item.class_path = *pickup_class;
    // Two classes travel together: the item's class_path names the pickup, while this one names
    // the weapon that was carried.
    item.item = game::pickups::item::Weapon{weapon.class_path, state, weapon.weight};
    item.token = token;
    item.from = origin.position;
    item.start = location.value_or(default_location(origin));
    item.velocity = velocity;
    item.yaw = origin.yaw;
    item.why = why;
    out.push_back(std::move(item));
    return true;
}

// Death comes before the keys: in the frame of death a toss or throw wish is ignored and only the
// weapon in hand may drop.
void drop_wishes(Weapons& weapons, const game::dosh::Dosh& dosh, WeaponDrops& drops, const DropOrigin& origin,
                 const DropFrame& frame, std::vector<DropItem>& out)
{
    // True in the first dead frame only. It skips throw_check, so a weapon also drops while it is
    // busy, firing or marked never_throw.
    if (frame.dead && !frame.was_dead) {
        const std::size_t current = weapons.current;
        if (current < weapons.weapons.size() && !weapons.weapons[current].removed &&
            !is_dropping(drops, weapons.weapons[current].class_path))
            drop_weapon(weapons.weapons, current, drops, out, DropReason::Death, origin, false, std::nullopt);
        return;
    }
    // The first state that holds names the reason, so a dead player in the lobby is reported as
    // "dead".
    const std::string_view blocked = frame.dead ? "dead" : frame.lobby ? "lobby" : frame.match_over ? "match_over" : "";
    if (!blocked.empty()) {
        if (frame.toss || frame.throw_weapon)
            write_event("drop_refused", fmt::format("toss={} throw={} reason={}", bool_word(frame.toss),
                                                    bool_word(frame.throw_weapon), blocked));
        return;
    }
    // Both wishes can be met in one frame, the cash first; each gets its own token and its own
    // answer.
    if (frame.toss)
        toss_cash(dosh, drops, origin, out);
    if (frame.throw_weapon)
        throw_current(weapons, drops, origin, out);
}

bool apply_drop_done(const game::pickups::DropDone& done, WeaponDrops& drops, Weapons* weapons,
                     game::dosh::Dosh& dosh, bool dead, const inventory::GiveWeapon& give)
{
    // An unknown token, or one already answered, changes nothing.
    const auto found = drops.pending.find(done.token);
    if (found == drops.pending.end())
        return false;
    // Moved out before the erase destroys it. From here on reserved_cash and is_dropping no longer
    // count this drop, so a refusal frees the money or the weapon with nothing to give back.
    const PendingDrop entry = std::move(found->second);
    drops.pending.erase(found);
    if (!done.ok) {
        write_event("drop_refused",
                    fmt::format("token={} {} reason={}", done.token, refused_subject(entry), field_value(done.result)));
        return false;
    }
    // Returns false even on success, because the result tells the caller whether the carried
    // weight has changed.
    if (const auto* cash = std::get_if<PendingCash>(&entry)) {
        cash_done(done, *cash, dosh);
        return false;
    }
    if (!weapons)
        return false;
    return weapon_done(done, std::get<PendingWeapon>(entry), *weapons, dead, give);
}

std::optional<DropOrigin> drop_origin(const CameraQuery& cameras)
{
    const auto camera = cameras.single();
    if (!camera)
        return std::nullopt;
    const auto& [transform, walker] = *camera;
    return origin_of(transform, walker);
}

void drop_input(DropKeys keys, std::optional<core::ResMut<Weapons>> weapons,
                std::optional<core::Res<game::dosh::Dosh>> dosh,
                std::optional<core::Res<game::combat::PlayerHealth>> health,
                std::optional<core::Res<game::end_game::MatchOver>> match_over, CameraQuery cameras,
                core::ResMut<WeaponDrops> drops, core::MessageWriter<DropItem> items, core::Local<bool> was_dead)
{
    const auto& menus = keys.menus;
    // An open menu page or buy menu holds back the keys but not the scripted actions, which do not
    // pass through this flag.
    const bool blocked = (menus && !(*menus)->pages.empty()) || (keys.buy_menu && (*keys.buy_menu)->open);
    const auto pressed = [&](int code) { return !blocked && keys.keyboard && (*keys.keyboard)->just_pressed(code); };
    const auto scripted = [&](std::string_view name) {
        if (!keys.script)
            return false;
        const auto actions = havenrun::actions_at(**keys.script, keys.frame->value);
        return std::ranges::find(actions, name) != actions.end();
    };
    DropFrame wish;
    wish.toss = pressed(SDL_SCANCODE_B) || scripted("toss_cash");
    wish.throw_weapon = pressed(SDL_SCANCODE_BACKSLASH) || scripted("throw_weapon");
    wish.dead = health && (*health)->dead;
    // Read before the line below overwrites it. Both happen ahead of the early returns, so a death
    // in a frame without weapons or camera is not taken for a new one later.
    wish.was_dead = *was_dead;
    *was_dead = wish.dead;
    if (!weapons)
        return;
    const auto origin = drop_origin(cameras);
    if (!origin)
        return;
    // Pressed keys are already held back by the open page; this stops scripted wishes in the
    // lobby.
    wish.lobby = menus && std::ranges::find((*menus)->pages, game::menus::MenuPage::Lobby) != (*menus)->pages.end();
    wish.match_over = match_over && (*match_over)->over;
    std::vector<DropItem> out;
    // Without a money resource the total counts as 0, and a toss is refused as "no_cash".
    drop_wishes(**weapons, dosh ? **dosh : game::dosh::Dosh{0.0f, 0.0f}, *drops, *origin, wish, out);
    for (DropItem& item : out)
        items.write(std::move(item));
}

void drop_results(core::MessageReader<game::pickups::DropDone> answers,
                  std::optional<core::Res<game::combat::PlayerHealth>> health, core::ResMut<WeaponDrops> drops,
                  std::optional<core::ResMut<Weapons>> weapons, std::optional<core::ResMut<game::dosh::Dosh>> dosh,
                  std::optional<core::ResMut<WeaponEffects>> effects, core::NonSend<WeaponAssets> assets,
                  core::Commands commands, std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                  std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                  std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    const auto read = answers.read();
    if (read.empty() || !dosh)
        return;
    const bool dead = health && (*health)->dead;
    Weapons* state = weapons ? &**weapons : nullptr;
    const inventory::GiveWeapon give = inventory::world_giver(*assets, commands, {images, meshes, materials});
    bool removed = false;
    // The call stands left of the "or" so that it runs for each answer. The other way round, the
    // first removed weapon would skip the remaining ones and leave their entries pending.
    for (const game::pickups::DropDone& done : read)
        removed = apply_drop_done(done, *drops, state, **dosh, dead, give) || removed;
    // Done once after the whole batch, and only when a weapon has left, since cash and refusals do
    // not change the weight.
    if (removed && state)
        inventory::update_weight_speed(*state, effects ? &**effects : nullptr);
}

} // namespace weapons::weapon::drop
