#pragma once
// The new-style buy menu: its state, the actions that keys, clicks, the wheel
// and scripted words turn into, and the requests those actions send to the
// shop, the armour and the perks. The menu never changes money, items or
// armour itself: it predicts each request's outcome, sends it, and at its next
// run compares money, items and armour with what they were to report it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/buy_menu.hpp"
#include "game/buy_menu/prices.hpp"
#include "game/dosh.hpp"
#include "game/menus/gui.hpp"
#include "game/perks.hpp"
#include "player/armour.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"

namespace game::numenu {

// A click target of the last drawn frame, in window pixels.
struct NuHit {
    std::string id;
    menus::gui::Rect rect;
};

enum class PendingKind : std::uint8_t { buy = 0, sell = 1, ammo = 2, fill_all = 3, armour = 4 };

// One request sent in the last run, judged at the next one.
struct NuPending {
    std::string class_path;
    std::string name;
    PendingKind kind = PendingKind::buy;
    bool fill = false;
    std::int32_t expected_cost = 0;
    std::uint64_t request_count = 0;
    std::optional<std::string> reason; // the predicted refusal; none when "ok" was predicted
    float dosh_before = 0.0f;
    float weight_before = 0.0f;
    std::uint32_t ammo_before = 0;
    float armour_before = 0.0f;
};

inline constexpr std::uint8_t GEAR_COLUMN = 0;
inline constexpr std::uint8_t SHOP_COLUMN = 1;

struct NuMenu {
    std::vector<NuPending> pending;
    std::vector<NuHit> hits;
    std::optional<std::string> status;
    bool status_ok = false;
    std::size_t gear_row = 0; // the number of carried items selects the armour row
    std::size_t shop_row = 0;
    std::uint64_t top_line = 0;
    float logged_size[2] = {0.0f, 0.0f};
    std::uint8_t column = SHOP_COLUMN;
    bool follow = false;
    bool was_open = false;
    bool restore_cursor = false;
};

struct NuAction {
    enum class Kind : std::uint8_t {
        Up,
        Down,
        Column,
        Group,
        PrevGroup,
        NextGroup,
        PickShop,
        PickGear,
        Enter,
        Buy,
        Sell,
        Fill,
        Clip,
        FillAll,
        BuyArmour,
        Grenade,
        Perk,
        Scroll,
        Close,
    };
    Kind kind = Kind::Up;
    std::int64_t argument = 0; // group, row or perk index, or lines to scroll
    friend bool operator==(const NuAction&, const NuAction&) = default;
};

struct CloseRequest {
    friend bool operator==(const CloseRequest&, const CloseRequest&) = default;
};
using NuOutput = std::variant<buy_menu::ShopRequest, player::armour::BuyVest, perks::PerkRequest, CloseRequest>;

// What one run's actions read: the state as it was at the start of the run.
struct NuContext {
    const buy_menu::ShopCatalogue& catalogue;
    const buy_menu::ShopInventory& owned;
    float armour = 0.0f;
    buy_menu::PerkChoice perk;
    const buy_menu::ShopView& view;
    float dosh = 0.0f;
};

// ---- input

// The action of a click target's id; none for an id without one.
std::optional<NuAction> hit_action(std::string_view id);

// The action of a scripted word (the text after "nu:"); none, with its
// "numenu_action" or "numenu_click" event, for a word that gives none.
std::optional<NuAction> scripted_action(std::string_view word, const NuMenu& menu, const NuContext& context);

// The actions of the keys pressed this frame: digits first, then the key table.
std::vector<NuAction> key_actions(const std::vector<int>& pressed, bool shift);

// The topmost target containing the point (edges included), or null.
const NuHit* hit_at(const std::vector<NuHit>& hits, float x, float y);

// ---- actions and requests

// Applies one action: selection and scrolling here, requests with their
// prediction and pending record; returns what is to be sent.
std::vector<NuOutput> build_requests(NuMenu& menu, const NuAction& action, const NuContext& context);

struct Selection {
    enum class Kind : std::uint8_t { none, shop_item, owned_item };
    Kind kind = Kind::none;
    std::string class_path;
    std::string name;
    std::size_t owned = 0;
};
Selection current_selection(const NuMenu& menu, const NuContext& context);

// Judges the requests of the last run against the state now, in order.
void check_pending(const std::vector<NuPending>& records, NuMenu& menu, const NuContext& context);

// The armour price figures of the armour row, button and request.
struct ArmourPrice {
    std::int32_t points = 0;     // the armour points, whole
    std::int32_t vest_price = 0; // a full vest
    std::int32_t fill_price = 0; // from the points now to 100
    float scaling = 1.0f;
};
ArmourPrice armour_price(buy_menu::PerkChoice perk, float armour);

// The "numenu_open" event's fields.
std::string open_fields(const NuContext& context, const buy_menu::FillAllPlan& plan);

// ---- the plugin

using NuWindows = core::Query<core::Entity, const render::gpu::WindowState&, core::Maybe<render::gpu::CursorOptions&>,
                              core::With<render::gpu::PrimaryWindow>>;

// What the shop's pages price and show against: the catalogue, what is owned, the dosh, the
// armour and the perk. The classic menu reads the same.
struct ShopLedger {
    static constexpr bool param_group = true;
    std::optional<core::Res<buy_menu::ShopCatalogue>> catalogue;
    std::optional<core::Res<buy_menu::ShopInventory>> inventory;
    std::optional<core::Res<dosh::Dosh>> dosh;
    std::optional<core::Res<player::armour::Armour>> armour;
    std::optional<core::Res<perks::Veterancy>> veterancy;
};

// What the shop's pages ask for: a purchase or sale, a vest, a perk.
struct ShopOrders {
    static constexpr bool param_group = true;
    core::MessageWriter<buy_menu::ShopRequest> shop;
    core::MessageWriter<player::armour::BuyVest> vests;
    core::MessageWriter<perks::PerkRequest> perk_requests;
};

// The menu's input system (see the file comment).
void input(core::Commands commands, core::ResMut<buy_menu::BuyMenu> buy, core::ResMut<NuMenu> menu,
           ShopLedger ledger,
           std::optional<core::Res<havenrun::ScriptedInput>> script, core::Res<core::FrameCount> frame,
           std::optional<core::Res<render::gpu::Keyboard>> keyboard,
           std::optional<core::Res<render::gpu::MouseButtons>> buttons,
           std::optional<core::Res<render::gpu::MouseWheel>> wheel, NuWindows windows, ShopOrders orders);

// Adds the menu state and the input system, before the buy menu's switch.
struct NuMenuPlugin {
    void build(core::App& app) const;
};

} // namespace game::numenu
