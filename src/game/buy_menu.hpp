#pragma once
// The shop catalogue: what the traders sell on the current map, and the buy
// menu's switch, the shop requests it writes and its scripted shop commands.
#include "pkg_assets/class_defaults.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app.hpp"

namespace game::buy_menu {

// Which of the two buy menus the trader shows; the byte is the start-up
// option's code (0 "nu", 1 "bh").
enum class BuyMenuStyle : std::uint8_t { Nu = 0, Classic = 1 };

struct BuyMenu {
    BuyMenuStyle style = BuyMenuStyle::Classic;
    bool open = false;
};

// One carried weapon as the shop shows it.
struct ShopRow {
    std::string class_path;
    std::string name;
    bool has_ammo = false;
    std::int32_t ammo_total = 0; // magazine and spare rounds
    std::uint32_t ammo_max = 0;
    std::uint32_t clip_size = 0;
    bool has_second_ammo = false;
    std::int32_t second_count = 0;
    std::int32_t second_max = 0;
    std::int32_t sell_value = 0;
    float ammo_price_factor = 1.0f;
    float mag_factor = 1.0f;
    bool sellable = true;
    friend bool operator==(const ShopRow&, const ShopRow&) = default;
};

// The local inventory as the shop shows it; the weapons' inventory keeps it.
struct ShopInventory {
    float weight = 0.0f;     // carried
    float max_weight = 0.0f; // the most the player may carry
    std::vector<ShopRow> rows; // the carried weapons, in inventory order
};

// One item for sale.
struct ShopItem {
    std::string class_path;   // "BHMod.Knife": the key the menus and requests use
    std::string pickup_class; // the key the sale lists match
    std::string name;
    std::string short_name;
    std::string description;
    std::string trader_texture;
    std::string secondary_ammo_name;
    std::uint64_t perk_index = 0;
    float power = 0.0f;
    float range = 0.0f;
    float speed = 0.0f;
    float damage = 0.0f;
    std::int32_t projectiles_per_shot = 1;
    float fire_rate = 0.0f;
    std::int32_t mag_capacity = 0;
    std::int32_t max_ammo = 0;
    bool melee = false;
    std::int32_t cost = 0;
    std::int32_t ammo_cost = 0;
    float weight = 0.0f;
    std::int32_t buy_clip_size = 0;
    bool never_throw = false;
};

// One perk's sale list: indices into ShopCatalogue::items.
struct ShopList {
    std::string perk;
    std::vector<std::size_t> items;
};

// Per map: built by the level loader in the wave game, reset at unload.
struct ShopCatalogue {
    std::vector<ShopItem> items;
    std::vector<ShopList> lists;
};

// The weapon classes the trader may sell (package "BHMod"), in catalogue order.
inline constexpr std::array<std::string_view, 48> SALE_WEAPONS{
    "Knife",          "Machete",          "Axe",
    "Katana",         "ClaymoreSword",    "Chainsaw",
    "Single",         "Dualies",          "Deagle",
    "DualDeagle",     "Magnum44Pistol",   "Dual44Magnum",
    "MK23Pistol",     "DualMK23Pistol",   "Winchester",
    "Bullpup",        "AK47AssaultRifle", "SCARMK17AssaultRifle",
    "M4AssaultRifle", "MKb42AssaultRifle", "FNFAL_ACOG_AssaultRifle",
    "M14EBRBattleRifle", "MAC10MP",       "MP7MMedicGun",
    "MP5MMedicGun",   "M7A3MMedicGun",    "KrissMMedicGun",
    "Shotgun",        "BoomStick",        "AA12AutoShotgun",
    "BenelliShotgun", "KSGShotgun",       "Trenchgun",
    "NailGun",        "Crossbow",         "M99SniperRifle",
    "LAW",            "M79GrenadeLauncher", "M32GrenadeLauncher",
    "M4203AssaultRifle", "Frag",          "PipeBombExplosive",
    "HuskGun",        "FlameThrower",     "Syringe",
    "Welder",         "ZEDGun",           "ZEDMKIIWeapon",
};

// One perk's sale list: its perk name and the level-rules property naming its items.
struct SaleListRow {
    std::string_view perk;
    std::string_view property;
};

// In perk index order; the last row belongs to no perk.
inline constexpr std::array<SaleListRow, 8> SALE_LISTS{{
    {"Medic", "MediItemForSale"},
    {"Support", "SuppItemForSale"},
    {"Sharpshooter", "ShrpItemForSale"},
    {"Commando", "CommItemForSale"},
    {"Berserker", "BersItemForSale"},
    {"Firebug", "FireItemForSale"},
    {"Demolitions", "DemoItemForSale"},
    {"Neutral", "NeutItemForSale"},
}};

// A class by "Package.Name", or none.
std::optional<pkg_assets::package::PackageObject> find_class(const pkg_assets::package_set::PackageSet& set,
                                                             std::string_view dotted_name);

// The items for sale on the map: read from the weapon, pickup, fire-mode,
// projectile and ammunition classes and the level rules' sale lists; logs
// "shop_catalogue", "shop_stats" and "shop_info". Never fails: what is missing
// reads as empty or zero.
ShopCatalogue load_shop_catalogue(const pkg_assets::package_set::PackageSet& set,
                                  const pkg_assets::class_defaults::ClassIndex& classes,
                                  const pkg_assets::package::SharedPackage& level);

// One shop action of the local player; the inventory carries it out.
struct ShopRequest {
    struct Buy {
        std::string class_path;
        friend bool operator==(const Buy&, const Buy&) = default;
    };
    struct Sell {
        std::string class_path;
        friend bool operator==(const Sell&, const Sell&) = default;
    };
    struct Ammo {
        std::string class_path;
        bool secondary = false; // the second fire mode's ammunition
        bool fill = false;      // fill up instead of one purchase
        friend bool operator==(const Ammo&, const Ammo&) = default;
    };
    std::variant<Buy, Sell, Ammo> action;
    friend bool operator==(const ShopRequest&, const ShopRequest&) = default;
};

// The request of a scripted "buy:", "sell:", "ammo_clip:", "ammo_clip2:" or
// "ammo_fill:" action; none for other texts.
std::optional<ShopRequest> scripted_shop_request(std::string_view action);

// What the menu switch sees of one frame.
struct SwitchFrame {
    bool e_pressed = false;
    bool escape_pressed = false;
    bool backspace_pressed = false;
    bool toggle = false; // a scripted "buy_menu"
    bool wave_running = false;
    bool in_shop = false;
};

// Opens or closes the menu for this frame (logs "buy_menu"); true when the
// menu takes the frame's keyboard and mouse away from later systems.
bool switch_menu(BuyMenu& menu, const SwitchFrame& frame, std::string_view filter);

// The sale list name of the player's perk (no perk counts as the first).
std::string_view perk_list_name(const ShopCatalogue& catalogue, std::uint8_t perk);

// Registers the menu switch, the catalogue (reset at every map unload), the
// shop inventory and the shop requests.
struct BuyMenuPlugin {
    void build(core::App& app) const;
};

} // namespace game::buy_menu
