/*
 * Works out the factor by which a perk scales an item's price. The class name is cut down to a
 * short lower-case key, which is looked up in the table of the given perk; a key that is not there
 * keeps the full price. item_class_key asks the same question with the player's own perk and
 * level. Nothing is stored between calls.
 */
#include "game/numenu.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace game::numenu {
namespace {

// "Some.M79Pickup" becomes "m79pickup"; a name without a dot is kept whole. Only A to Z are
// changed, so the locale plays no part.
std::string short_key(std::string_view key)
{
    const std::size_t dot = key.rfind('.');
    std::string out(dot == std::string_view::npos ? key : key.substr(dot + 1));
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

constexpr std::uint8_t DEMOLITIONS = 6;

// Entries in these tables are compared whole with short_key's result, so they must be lower case
// and without a package prefix or they would never match.
constexpr std::array<std::string_view, 8> MEDIC_KEYS = {"vest",          "mp7mpickup",     "mp5mpickup",
                                                        "m7a3mpickup",   "krissmpickup",   "camomp5mpickup",
                                                        "neonkrissmpickup", "blowerthrowerpickup"};
constexpr std::array<std::string_view, 11> SUPPORT_KEYS = {
    "ksgpickup",      "aa12pickup",      "shotgunpickup",   "benellipickup",    "nailgunpickup",      "neonksgpickup",
    "boomstickpickup", "spshotgunpickup", "goldenaa12pickup", "camoshotgunpickup", "goldenbenellipickup"};
constexpr std::array<std::string_view, 11> SHARPSHOOTER_KEYS = {
    "m99pickup",       "mk23pickup",     "deaglepickup",     "m14ebrpickup",       "dualmk23pickup",
    "magnum44pickup",  "spsniperpickup", "dualdeaglepickup", "dual44magnumpickup", "goldendeaglepickup",
    "goldendualdeaglepickup"};
constexpr std::array<std::string_view, 13> COMMANDO_KEYS = {
    "m4pickup",      "ak47pickup",        "mkb42pickup",        "bullpuppickup",     "scarmk17pickup",
    "thompsonpickup", "neonak47pickup",   "camom4pickup",       "goldenak47pickup",  "spthompsonpickup",
    "fnfal_acog_pickup", "thompsondrumpickup", "neonscarmk17pickup"};
constexpr std::array<std::string_view, 10> BERSERKER_KEYS = {
    "axepickup",      "katanapickup",       "scythepickup",       "machetepickup",       "chainsawpickup",
    "dwarfaxepickup", "crossbuzzsawpickup", "goldenkatanapickup", "claymoreswordpickup", "goldenchainsawpickup"};
constexpr std::array<std::string_view, 7> FIREBUG_KEYS = {
    "mac10pickup",     "huskgunpickup",       "goldenftpickup",         "trenchgunpickup",
    "flamethrowerpickup", "flarerevolverpickup", "dualflarerevolverpickup"};
constexpr std::array<std::string_view, 10> DEMOLITIONS_KEYS = {
    "m79pickup",       "m32pickup",       "lawpickup",       "m4203pickup",      "camom32pickup",
    "pipebombpickup",  "goldenm79pickup", "spgrenadepickup", "seekersixpickup",  "sealsquealpickup"};

// The case numbers are the perk numbers, and 6 must agree with DEMOLITIONS. Other numbers get an
// empty list.
std::span<const std::string_view> discounted(std::uint8_t perk)
{
    switch (perk) {
    case 0: return MEDIC_KEYS;
    case 1: return SUPPORT_KEYS;
    case 2: return SHARPSHOOTER_KEYS;
    case 3: return COMMANDO_KEYS;
    case 4: return BERSERKER_KEYS;
    case 5: return FIREBUG_KEYS;
    case 6: return DEMOLITIONS_KEYS;
    default: return {};
    }
}

} // namespace

float price_scaling(std::uint8_t perk, std::uint8_t level, std::string_view class_name)
{
    if (perk > DEMOLITIONS)
        return 1.0f;
    const std::string key = short_key(class_name);
    const float l = static_cast<float>(level);
    // Tested before the table, which also holds this key and would give the smaller discount. At
    // level 5 pipe bombs cost 0.5 - 0.2 = 0.3 of the price, where the table rule would give 0.4.
    if (perk == DEMOLITIONS && key == "pipebombpickup")
        return l * -0.04f + 0.5f;
    // Both calls return a view of the same array, so the two iterators can be compared. At level 3
    // a listed item costs 0.6 of its price.
    if (std::ranges::find(discounted(perk), key) != discounted(perk).end())
        return l * -0.1f + 0.9f;
    return 1.0f;
}

float item_class_key(const perks::Veterancy& veterancy, std::string_view key)
{
    return price_scaling(veterancy.perk, veterancy.level, key);
}

} // namespace game::numenu
