#pragma once
// Throwing the weapon in hand, tossing money and the death drop: each becomes
// a DropItem for the pickups, remembered under a token until the pickups
// answer with DropDone; only the answer changes the weapons or the money.
#include "weapons/weapon/inventory.hpp"

#include "game/dosh.hpp"
#include "game/pickups.hpp"
#include "player/walk.hpp"
#include "engine/camera.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace game::buy_menu {
struct BuyMenu;
}
namespace game::combat {
struct PlayerHealth;
}
namespace game::end_game {
struct MatchOver;
}
namespace game::menus {
struct MenuState;
}
namespace render::gpu {
struct Keyboard;
}

namespace weapons::weapon::drop {

using game::pickups::DropItem;
using game::pickups::DropReason;

// A weapon thrown or dropped and not yet answered.
struct PendingWeapon {
    std::string class_path;
    std::optional<std::string> keep_single; // given back when a dual pair is split
    std::uint32_t kept_mag = 0;
    std::uint32_t kept_total = 0;
    DropReason why = DropReason::Throw;
};
struct PendingCash {
    std::int32_t amount = 0;
};
using PendingDrop = std::variant<PendingWeapon, PendingCash>;

// Resource: the drops asked for, by token; the first token is 1.
struct WeaponDrops {
    std::unordered_map<std::uint32_t, PendingDrop> pending;
    std::uint32_t next_token = 0;
};

// Where the player stands and looks, in served-game units and axes.
struct DropOrigin {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 dir{0.0f};
    glm::vec3 hdir{1.0f, 0.0f, 0.0f};
    std::int32_t yaw = 0;
};
// The origin of the player camera and its walker, if any.
DropOrigin origin_of(const core::Transform& camera, const player::walk::Walker* walker);

// The money of all pending tosses.
std::int32_t reserved_cash(const WeaponDrops& drops);
// Whether a pending weapon drop has this class (ASCII case ignored).
bool is_dropping(const WeaponDrops& drops, std::string_view class_path);
// The usable weapon with the highest priority; the earlier one on a tie.
std::optional<std::size_t> best_weapon(const Weapons& weapons);
// The weapon in hand when it may be thrown, else the refusal reason.
std::expected<std::size_t, std::string_view> throw_check(const Weapons& weapons);

// Asks for a carried weapon to be dropped: appends its DropItem to `out` and
// remembers it; false (with "drop_refused") when it has no pickup class.
bool drop_weapon(std::span<const WeaponDef> carried, std::size_t index, WeaponDrops& drops,
                 std::vector<DropItem>& out, DropReason why, const DropOrigin& origin, bool carries_ammo,
                 std::optional<glm::vec3> location);

// What drop_input sees of one frame.
struct DropFrame {
    bool toss = false;
    bool throw_weapon = false;
    bool dead = false;
    bool was_dead = false;
    bool lobby = false;
    bool match_over = false;
};
// One frame of drop wishes, after the dead flag has been tracked.
void drop_wishes(Weapons& weapons, const game::dosh::Dosh& dosh, WeaponDrops& drops, const DropOrigin& origin,
                 const DropFrame& frame, std::vector<DropItem>& out);

// Applies one answer of the pickups; true when a carried weapon left.
bool apply_drop_done(const game::pickups::DropDone& done, WeaponDrops& drops, Weapons* weapons,
                     game::dosh::Dosh& dosh, bool dead, const inventory::GiveWeapon& give);

using CameraQuery = core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                                core::With<engine::camera::FlyCamera>>;

std::optional<DropOrigin> drop_origin(const CameraQuery& cameras);

// The toss and throw keys, pressed or scripted, and the menus that keep them from the game.
struct DropKeys {
    static constexpr bool param_group = true;
    core::Res<core::FrameCount> frame;
    std::optional<core::Res<render::gpu::Keyboard>> keyboard;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
    std::optional<core::Res<game::menus::MenuState>> menus;
    std::optional<core::Res<game::buy_menu::BuyMenu>> buy_menu;
};

void drop_input(DropKeys keys, std::optional<core::ResMut<Weapons>> weapons,
                std::optional<core::Res<game::dosh::Dosh>> dosh,
                std::optional<core::Res<game::combat::PlayerHealth>> health,
                std::optional<core::Res<game::end_game::MatchOver>> match_over, CameraQuery cameras,
                core::ResMut<WeaponDrops> drops, core::MessageWriter<DropItem> items, core::Local<bool> was_dead);

void drop_results(core::MessageReader<game::pickups::DropDone> answers,
                  std::optional<core::Res<game::combat::PlayerHealth>> health, core::ResMut<WeaponDrops> drops,
                  std::optional<core::ResMut<Weapons>> weapons, std::optional<core::ResMut<game::dosh::Dosh>> dosh,
                  std::optional<core::ResMut<WeaponEffects>> effects, core::NonSend<WeaponAssets> assets,
                  core::Commands commands, std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                  std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                  std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials);

} // namespace weapons::weapon::drop
