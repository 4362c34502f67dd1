// The shop catalogue: every weapon of the fixed sale table whose pickup class
// the script packages hold, with the prices, texts and statistics the buy
// menus show, and the map's per-perk sale lists from its level rules.
#include "game/buy_menu.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/weapon/load.hpp"

namespace game::buy_menu {
namespace {

namespace cd = pkg_assets::class_defaults;
namespace pkg = pkg_assets::package;
namespace props = pkg_assets::properties;
namespace pset = pkg_assets::package_set;
namespace load = weapons::weapon::load;
using pkg::PackageObject;
using pkg_assets::saturating_cast;
using pkg_assets::text::plain;

// The classes one item is read from; the fire mode and what it names may be missing.
struct ItemClasses {
    // The weapon and pickup are required: read_item gives up on an item without them, so the
    // readers below use both unchecked.
    PackageObject weapon;
    PackageObject pickup;
    std::optional<PackageObject> fire;
    std::optional<PackageObject> projectile;
    std::optional<PackageObject> ammo;
};

// Borrows the package set and class index, so it must not outlive them. Missing classes and values
// turn into 0 or an empty optional here, which lets the functions below chain lookups without
// checking every link.
struct Reader {
    const pset::PackageSet& set;
    const cd::ClassIndex& classes;

    // Integers, floats and bytes; 0 when absent or of another kind.
    float number(const std::optional<PackageObject>& cls, std::string_view name) const
    {
        // An empty class reads as 0, so read_firing can ask for projectile damage or ammunition
        // without first testing that those classes exist.
        return cls ? load::projectile_number(classes, *cls, name).value_or(0.0f) : 0.0f;
    }
    // Prices, weights and clip sizes: a byte is not a number there.
    float price(const PackageObject& cls, std::string_view name) const
    {
        // Unlike number, this goes through number_value, so a cost stored as a byte reads as 0.
        return load::number_value(classes, cls, name).value_or(0.0f);
    }
    std::optional<std::string> text(const PackageObject& cls, std::string_view name) const
    {
        return load::text_value(classes, cls, name);
    }
    std::optional<PackageObject> object(const std::optional<PackageObject>& cls, std::string_view name) const
    {
        // An empty class gives an empty result, so a weapon without a fire mode also ends up
        // without projectile and ammunition classes.
        return cls ? load::object_value(set, classes, *cls, name) : std::nullopt;
    }
};

// The picture's path: the pickup's property when it has one at all, else the weapon's.
std::string trader_texture(const Reader& read, const ItemClasses& item)
{
    constexpr std::string_view NAME = "TraderInfoTexture";
    // The choice rests on the property being present, not on it naming a usable object. A pickup
    // property that resolves to nothing gives an empty path and does not fall back to the weapon.
    const bool on_pickup = cd::default_property(read.classes, item.pickup, NAME).has_value();
    const std::optional<PackageObject> texture = read.object(on_pickup ? item.pickup : item.weapon, NAME);
    return texture ? pkg::object_path(*texture) : std::string();
}

void read_texts(ShopItem& item, const Reader& read, const ItemClasses& from, std::string_view table_name)
{
    const std::optional<std::string> name = read.text(from.pickup, "ItemName");
    // The long name must be settled first, because the short name falls back to it. With neither
    // property present, both become the table name.
    item.name = name.value_or(std::string(table_name));
    item.short_name = read.text(from.pickup, "ItemShortName").value_or(item.name);
    // The weapon's description wins; the pickup's is read only when the weapon yields none, and
    // with neither the text is empty.
    item.description =
        read.text(from.weapon, "Description").or_else([&] { return read.text(from.pickup, "Description"); }).value_or("");
    item.trader_texture = trader_texture(read, from);
    item.secondary_ammo_name = read.text(from.pickup, "SecondaryAmmoShortName").value_or("");
}

void read_pickup_values(ShopItem& item, const Reader& read, const ItemClasses& from)
{
    // Converting an out-of-range float with a plain cast is undefined, so the integer fields go
    // through saturating_cast. The perk index and the three display values use number and accept
    // bytes; the cost, weight and clip fields below use price and do not.
    item.perk_index = saturating_cast<std::uint64_t>(read.number(from.pickup, "CorrespondingPerkIndex"));
    item.power = read.number(from.pickup, "PowerValue");
    item.range = read.number(from.pickup, "RangeValue");
    item.speed = read.number(from.pickup, "SpeedValue");
    item.cost = saturating_cast<std::int32_t>(read.price(from.pickup, "Cost"));
    item.ammo_cost = saturating_cast<std::int32_t>(read.price(from.pickup, "AmmoCost"));
    item.weight = read.price(from.pickup, "Weight");
    item.buy_clip_size = saturating_cast<std::int32_t>(read.price(from.pickup, "BuyClipSize"));
}

void read_firing(ShopItem& item, const Reader& read, const ItemClasses& from)
{
    item.never_throw = load::flag_value(read.classes, from.weapon, "bBHNeverThrow");
    // Read before the fire mode is tested, so a weapon without one still keeps its magazine size.
    item.mag_capacity = saturating_cast<std::int32_t>(read.number(from.weapon, "MagCapacity"));
    if (!from.fire)
        return; // no damage, one projectile, no rate and no ammunition
    item.fire_rate = read.number(from.fire, "FireRate");
    // Positive melee damage decides the case. The magazine size set above is cleared, and the
    // return leaves projectile count and maximum ammunition at the item's initial values.
    if (const float melee = read.number(from.fire, "MeleeDamage"); melee > 0.0f) {
        item.melee = true;
        item.damage = melee;
        item.mag_capacity = 0;
        return;
    }
    // An absent or zero count becomes one projectile, while 7 stays 7. The lower bound is applied
    // before the conversion to an integer.
    item.projectiles_per_shot = saturating_cast<std::int32_t>(std::max(1.0f, read.number(from.fire, "ProjPerFire")));
    const float projectile_damage = read.number(from.projectile, "Damage");
    // The projectile's own damage has priority when positive. With Damage 0 or no projectile class
    // and DamageMax 35, the item gets 35.
    item.damage = projectile_damage > 0.0f ? projectile_damage : read.number(from.fire, "DamageMax");
    item.max_ammo = saturating_cast<std::int32_t>(read.number(from.ammo, "MaxAmmo"));
}

std::optional<ShopItem> read_item(const Reader& read, std::string_view table_name)
{
    // table_name later strips this same prefix by its length, so the two literals must stay
    // identical.
    std::string class_path = "BHMod." + std::string(table_name);
    const std::optional<PackageObject> weapon = find_class(read.set, class_path);
    // An unknown weapon passes through as an empty class, so a missing weapon and a weapon without
    // a pickup class end in the same warning and are both left out of the catalogue.
    const std::optional<PackageObject> pickup = read.object(weapon, "PickupClass");
    if (!pickup) {
        havenrun::write_event("shop_catalogue_warning", fmt::format("weapon={} reason=no_pickup", havenrun::field_value(class_path)));
        return std::nullopt;
    }
    // A found pickup implies a found weapon, so both can be dereferenced. Projectile and
    // ammunition start empty because they are looked up through from.fire, which has to be set
    // first.
    ItemClasses from{*weapon, *pickup, read.object(weapon, "FireModeClass"), std::nullopt, std::nullopt};
    from.projectile = read.object(from.fire, "ProjectileClass");
    from.ammo = read.object(from.fire, "AmmoClass");
    ShopItem item;
    item.class_path = std::move(class_path);
    item.pickup_class = pkg::object_path(*pickup);
    read_texts(item, read, from, table_name);
    read_pickup_values(item, read, from);
    read_firing(item, read, from);
    return item;
}

// The value of one sale list and the package its references belong to.
struct ListValue {
    props::PropertyValue value;
    // Object references in the array are positions in this package's tables. Resolving them
    // against another package would give other objects or none.
    pkg::SharedPackage owner;
    bool from_map = false;
};

// Either source may be missing; list_value asks the map's own values first and then the class
// defaults.
struct LevelRules {
    std::optional<props::PropertyList> map_rules;
    std::optional<PackageObject> default_class;
};

LevelRules find_level_rules(const pset::PackageSet& set, const pkg::SharedPackage& level)
{
    LevelRules rules;
    // The first actor of exactly this class name ends the search, even when its properties cannot
    // be read. In that case map_rules stays empty and the defaults apply.
    for (const std::size_t actor : pkg::level_actors(*level)) {
        if (pkg::export_class_name(*level, actor) != "BHLevelRules")
            continue;
        if (auto list = props::export_properties(*level, actor))
            rules.map_rules = std::move(*list);
        break;
    }
    rules.default_class = find_class(set, "BHMod.BHLevelRules");
    return rules;
}

std::optional<ListValue> list_value(const cd::ClassIndex& classes, const LevelRules& rules,
                                    const pkg::SharedPackage& level, std::string_view property)
{
    // The map's own property wins whatever its type. If it is not an array, gather_list returns an
    // empty list instead of trying the class default.
    if (rules.map_rules)
        if (const props::Property* own = props::find_property(*rules.map_rules, *level, property))
            return ListValue{own->value, level, true};
    if (!rules.default_class)
        return std::nullopt;
    std::optional<cd::FoundDefault> found = cd::default_property(classes, *rules.default_class, property);
    // A default without an owning package is dropped, since its references could not be resolved.
    if (!found || !found->found_in.package)
        return std::nullopt;
    // A default can also live in the level's package; it then counts as coming from the map.
    // Package names are compared without regard to case.
    const bool in_map = props::eq_ignore_case(found->found_in.package->name, level->name);
    return ListValue{std::move(found->value), found->found_in.package, in_map};
}

// The items are positions in the catalogue's item vector, so that vector must not be reordered or
// shortened once lists have been gathered.
struct GatheredList {
    std::vector<std::size_t> items;
    std::vector<std::string> not_ours;
};

GatheredList gather_list(const pset::PackageSet& set, const std::vector<ShopItem>& items,
                         const std::optional<ListValue>& value)
{
    GatheredList list;
    // A missing value and a value that is not an array both leave the pointer null and give an
    // empty list.
    const auto* array = value ? std::get_if<props::Array>(&value->value) : nullptr;
    if (!array)
        return list;
    for (const pkg::ObjectRef ref : pkg_assets::level::array_object_refs(array->bytes, array->count)) {
        const std::optional<PackageObject> object =
            ref.is_null() ? std::nullopt : pset::resolve_object(set, value->owner, ref);
        // Null and unresolvable references are dropped without a trace; not_ours holds only
        // objects that exist but are no catalogue item's pickup class.
        if (!object)
            continue;
        std::string path = pkg::object_path(*object);
        // The list keeps the order and any repeats of the array. If two items share a pickup
        // class, the earlier one is taken.
        const auto match = std::ranges::find_if(
            items, [&](const ShopItem& item) { return props::eq_ignore_case(item.pickup_class, path); });
        if (match == items.end())
            list.not_ours.push_back(std::move(path));
        else
            list.items.push_back(static_cast<std::size_t>(match - items.begin()));
    }
    return list;
}

// Needs the gathered indices intact, so it has to run before the list is moved into the catalogue.
void log_list(std::string_view perk, const std::vector<ShopItem>& items, const GatheredList& list)
{
    std::vector<std::string_view> names;
    for (const std::size_t index : list.items)
        names.push_back(items[index].name);
    havenrun::write_event("shop_catalogue", fmt::format("list={} items=[{}] not_ours=[{}]", perk,
                                                        fmt::join(names, ", "),
                                                        havenrun::joined_field_values(list.not_ours, " ")));
}

// The table name of an item: its class path after "BHMod.".
std::string_view table_name(const ShopItem& item)
{
    // A class path of BHMod.Knife gives Knife. The cut is by length alone and relies on read_item
    // having put the prefix there.
    return std::string_view(item.class_path).substr(std::string_view("BHMod.").size());
}

// Writes three events from one pass over the items: prices together with the perks whose lists
// come from the map, then combat statistics, then the display values. An item without a picture is
// shown as img=none.
void log_summary(const ShopCatalogue& catalogue, const std::vector<std::string_view>& map_lists)
{
    std::vector<std::string> prices;
    std::vector<std::string> stats;
    std::vector<std::string> info;
    for (const ShopItem& item : catalogue.items) {
        const std::string name = havenrun::field_value(table_name(item));
        prices.push_back(fmt::format("{}:{}/{}/w{}", name, item.cost, item.ammo_cost, plain(item.weight)));
        stats.push_back(fmt::format("{}:dmg={}x{}/rate={}/mag={}/ammo={}{}", name, plain(item.damage),
                                    item.projectiles_per_shot, plain(item.fire_rate), item.mag_capacity, item.max_ammo,
                                    item.melee ? "/melee" : ""));
        info.push_back(fmt::format("{}:p{}/r{}/s{}/perk{}/img={}", name, plain(item.power), plain(item.range),
                                   plain(item.speed), item.perk_index,
                                   item.trader_texture.empty() ? std::string("none") : havenrun::field_value(item.trader_texture)));
    }
    havenrun::write_event("shop_catalogue", fmt::format("items={} map_lists=[{}] prices=[{}]", catalogue.items.size(),
                                                        fmt::join(map_lists, " "), fmt::join(prices, " ")));
    havenrun::write_event("shop_stats", fmt::format("{}", fmt::join(stats, " ")));
    havenrun::write_event("shop_info", fmt::format("{}", fmt::join(info, " ")));
}

} // namespace

std::optional<PackageObject> find_class(const pset::PackageSet& set, std::string_view dotted_name)
{
    return pset::lookup_object_path(set, dotted_name);
}

ShopCatalogue load_shop_catalogue(const pset::PackageSet& set, const cd::ClassIndex& classes,
                                  const pkg::SharedPackage& level)
{
    const Reader read{set, classes};
    ShopCatalogue catalogue;
    // Items keep the table's order, but skipped weapons leave no gap: if the second table entry
    // fails, the third gets index 1. Indices are thus not table positions, and all items must be
    // in before the lists are gathered.
    for (const std::string_view name : SALE_WEAPONS)
        if (std::optional<ShopItem> item = read_item(read, name))
            catalogue.items.push_back(std::move(*item));
    // Without a level the rules stay empty and no list has a value, yet each row below still adds
    // an entry with no items. The number and order of lists therefore match SALE_LISTS in every
    // case.
    const LevelRules rules = level ? find_level_rules(set, level) : LevelRules{};
    std::vector<std::string_view> map_lists;
    for (const SaleListRow& row : SALE_LISTS) {
        const std::optional<ListValue> value = level ? list_value(classes, rules, level, row.property) : std::nullopt;
        GatheredList list = gather_list(set, catalogue.items, value);
        log_list(row.perk, catalogue.items, list);
        // A list the map sets itself is named here even when none of its references match an item.
        if (value && value->from_map)
            map_lists.push_back(row.perk);
        catalogue.lists.push_back({std::string(row.perk), std::move(list.items)});
    }
    log_summary(catalogue, map_lists);
    return catalogue;
}

} // namespace game::buy_menu
