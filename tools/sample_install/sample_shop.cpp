/*
 * Gives the sample's trader its stock from weapon_kit::sale_lists(), split over two places: the
 * first list becomes defaults of the rules class, the others become properties of a level actor.
 * The mod's package holds one more pickup, which that actor offers beside the kit's own. The split
 * holds only while both halves agree on which list is the medic's.
 */
#include "sample_shop.hpp"

#include "sample_weapon_kit.hpp"

#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <string>
#include <utility>
#include <vector>

namespace havenrun::sample {
namespace {

constexpr const char* MOD = "SampleMod";

std::int32_t pickup(t::PackageWriter& w, const char* name)
{
    return t::import_script_class(w, "BHMod", name);
}

} // namespace

void add_shop_classes(t::PackageWriter& writer, std::string_view package)
{
    if (package != "BHMod")
        return;
    // The medic's list stands in the class defaults, so a map that does not
    // list it still sells the syringe.
    t::add_script_classes(writer, {{"BHLevelRules", "Engine.Actor", [](t::PropertyWriter& p, t::PackageWriter& w) {
                                        const auto lists = weapon_kit::sale_lists();
                                        std::vector<std::int32_t> medic;
                                        // The medic's list is taken by position here, while
                                        // add_level_rules() leaves it out by name, so it has to
                                        // stay first in sale_lists().
                                        for (const std::string& name : lists.front().second)
                                            medic.push_back(t::class_ref(w, name));
                                        p.add_array("MediItemForSale", static_cast<std::int32_t>(medic.size()),
                                                    t::ref_elements(medic));
                                    }}});
}

void write_shop_files(t::InstallWriter& install)
{
    t::PackageWriter writer;
    t::add_script_classes(writer, {{"LaserPickup", "BHMod.BHWeaponPickup"}});
    install.package("System", std::string(MOD) + ".u", writer.build());
}

void add_level_rules(t::LevelBuilder& level)
{
    t::PackageWriter& w = level.writer();
    // The import names the package and class that write_shop_files() writes, so the two must
    // change together.
    const std::int32_t laser = t::import_script_class(w, MOD, "LaserPickup");
    // Every list but the medic's, which the class defaults give.
    std::vector<std::pair<std::string, std::vector<std::int32_t>>> lists;
    for (const auto& [name, pickups] : weapon_kit::sale_lists()) {
        if (name == "MediItemForSale")
            continue;
        lists.emplace_back(name, std::vector<std::int32_t>{});
        for (const std::string& pickup_class : pickups)
            lists.back().second.push_back(pickup(w, pickup_class.c_str()));
    }
    // The mod's pickup joins the last list kept. At least one list besides the medic's must exist,
    // since back() on an empty vector is undefined.
    lists.back().second.push_back(laser);
    auto rules = level.properties();
    for (const auto& [name, pickups] : lists)
        rules.add_array(name, static_cast<std::int32_t>(pickups.size()), t::ref_elements(pickups));
    level.actor_of(pickup(w, "BHLevelRules"), "BHLevelRules0", rules);
}

} // namespace havenrun::sample
