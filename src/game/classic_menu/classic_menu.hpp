#pragma once
// The classic buy menu: the served game's own trader window. Its rows are
// built afresh every frame from the catalogue, the inventory, money, armour
// and perk, so that the page and the input agree on what row i is; keys,
// clicks, the wheel and scripted "bh:" words become actions, and the actions
// become requests to the shop, the armour and the perks. The menu never
// changes money, items or armour itself: it asks, logs what it asked, and at
// its next run logs what came of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/buy_menu.hpp"
#include "game/dosh.hpp"
#include "game/menus/gui.hpp"
#include "game/numenu/numenu.hpp"
#include "game/perks.hpp"
#include "player/armour.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"

namespace game::classic_menu {

// ---- the rows

enum class SlotKind : std::uint8_t { Vest, Item, Empty };

struct Ammo {
    std::uint32_t current = 0;
    std::uint32_t maximum = 0;
    friend bool operator==(const Ammo&, const Ammo&) = default;
};

// One slot of the inventory column.
struct InvSlot {
    SlotKind kind = SlotKind::Empty;
    std::size_t item = 0; // catalogue index
    std::string name;
    std::optional<std::string> class_path; // none for the armour slot
    bool secondary = false;
    std::uint64_t perk = 0;
    std::optional<Ammo> ammo;
    std::int32_t sell_value = 0;
    float unit_price = 0.0f;
    std::int32_t fill_cost = 0;
    std::int32_t full_price = 0;
    bool no_ammo = false;
    bool sellable = false;
};

struct SaleRow {
    std::size_t item = 0; // catalogue index
    std::int32_t price = 0;
    float weight = 0.0f;
};

inline constexpr std::size_t SLOT_COUNT = 11;
inline constexpr std::size_t WEAPON_SLOTS = 7;
inline constexpr std::size_t SECOND_SLOT = 8;
inline constexpr std::size_t GRENADE_SLOT = 9;
inline constexpr std::size_t ARMOUR_SLOT = 10;
inline constexpr std::uint64_t LAST_FILTER = 8;
inline constexpr std::uint64_t VISIBLE_SALE_ROWS = 10;

// One frame's rows; refers to the data it was built from.
struct ClassicRows {
    std::vector<InvSlot> slots; // always SLOT_COUNT
    std::vector<SaleRow> sale;
    const buy_menu::ShopCatalogue* catalogue = nullptr;
    const buy_menu::ShopInventory* inventory = nullptr;
    const perks::Veterancy* vet = nullptr;
    float money = 0.0f;
    float armour = 0.0f;
};

ClassicRows build_rows(const buy_menu::ShopCatalogue& catalogue, const buy_menu::ShopInventory& inventory,
                       float money, float armour, const perks::Veterancy& vet, std::uint64_t filter);

// The first sale row whose item has this class (ASCII case ignored).
std::optional<std::size_t> find_sale_row(const ClassicRows& rows, std::string_view class_name);

// The caption of a slot's fill (or armour) button.
std::string fill_caption(const InvSlot& slot);

// Whether a sale row can be bought now: money and free weight both suffice.
bool affordable(const ClassicRows& rows, const SaleRow& row);

// ---- the state

struct ClassicHit {
    std::string id;
    menus::gui::Rect rect;
};

struct ClassicSelection {
    enum class Kind : std::uint8_t { None, Inventory, Sale };
    Kind kind = Kind::None;
    std::size_t slot = 0;   // Inventory
    std::string class_path; // Sale
    friend bool operator==(const ClassicSelection&, const ClassicSelection&) = default;
};

struct ClassicPending {
    std::string item;
    std::string action; // "buy", "sell", "clip", "fill", "fill_all" or "vest"
    float dosh = 0.0f;
    float weight = 0.0f;
    float armour = 0.0f;
};

inline constexpr std::uint8_t INVENTORY_LIST = 0;
inline constexpr std::uint8_t SALE_LIST = 1;

struct ClassicMenu {
    std::vector<ClassicHit> hits;
    std::vector<ClassicPending> pending;
    std::optional<std::string> last_click;
    float last_click_time = 0.0f;
    ClassicSelection selection;
    std::uint64_t filter = 0;
    std::uint64_t top = 0;
    float layout_size[2] = {0.0f, 0.0f};
    std::uint8_t focus = INVENTORY_LIST;
    bool open = false;
    bool restore_cursor = false;
};

struct ClassicAction {
    enum class Kind : std::uint8_t {
        Up,
        Down,
        Tab,
        Filter,
        Left,
        Right,
        PickInventory,
        PickSale,
        DoubleClick,
        Enter,
        Buy,
        Sell,
        Clip,
        Fill,
        Vest,
        FillAll,
        Perk,
        Scroll,
        PerkTab,
        Close,
    };
    Kind kind = Kind::Up;
    std::uint8_t byte = 0;
    std::int32_t delta = 0;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    friend bool operator==(const ClassicAction&, const ClassicAction&) = default;
};

// What an action asks for; the same requests the new-style menu sends.
using ClassicOutput = numenu::NuOutput;

// "none", "inv:3:AK47AssaultRifle", "inv:10:vest", "inv:4:empty", "sale:Shotgun".
std::string shop_item_text(const ClassicSelection& selection, const ClassicRows& rows);

// ---- input

// A click on a hit id at engine time `now`: logs it and appends its action.
void click(float now, ClassicMenu& menu, std::string_view id, std::string_view source,
           std::vector<ClassicAction>& actions);

// The actions of the keys pressed this frame, in key order.
std::vector<ClassicAction> key_actions(const std::vector<int>& pressed);

// The action of one scripted entry; entries that are not the menu's give none.
void scripted_entry(std::string_view entry, float now, ClassicMenu& menu, const ClassicRows& rows,
                    std::vector<ClassicAction>& actions);

// ---- actions and requests

// The filled (not empty) slots, in slot order.
std::vector<std::size_t> filled_slots(const ClassicRows& rows);

std::optional<ClassicOutput> buy_request(ClassicMenu& menu, const ClassicRows& rows);
std::optional<ClassicOutput> sell_request(ClassicMenu& menu, const ClassicRows& rows);
std::optional<ClassicOutput> vest_request(ClassicMenu& menu, const ClassicRows& rows);

// Carries out one action on rows built for the menu's filter now; returns what is to be sent.
std::vector<ClassicOutput> dispatch(const ClassicAction& action, ClassicMenu& menu, const ClassicRows& rows);

// ---- the plugin

using ClassicWindows = numenu::NuWindows;

void input(core::Commands commands, core::ResMut<buy_menu::BuyMenu> buy, core::ResMut<ClassicMenu> menu,
           numenu::ShopLedger ledger,
           std::optional<core::Res<havenrun::ScriptedInput>> script, core::Res<core::FrameCount> frame,
           std::optional<core::Res<core::Time<>>> time, std::optional<core::Res<render::gpu::Keyboard>> keyboard,
           std::optional<core::Res<render::gpu::MouseButtons>> buttons,
           std::optional<core::Res<render::gpu::MouseWheel>> wheel, ClassicWindows windows,
           numenu::ShopOrders orders);

// Adds the menu state and its input system, before the buy menu's switch.
struct ClassicMenuPlugin {
    void build(core::App& app) const;
};

} // namespace game::classic_menu
