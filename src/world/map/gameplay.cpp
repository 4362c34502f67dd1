// Gameplay data from class defaults: the wave game's data, shops and
// teleporters, the shop catalogue, lights, pickups and navigation.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "game/buy_menu.hpp"
#include "game/pickups/rules.hpp"
#include "game/shopkeeper.hpp"
#include "game/trader.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/lightmap_build.hpp"
#include "pkg_assets/nav.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/actor_light.hpp"
#include "render/light_effects.hpp"
#include "world/map/load.hpp"
#include "world/map/props.hpp"
#include "world/nav.hpp"

namespace world::map {
namespace {

namespace defaults = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;

// A tagged actor that is neither a shop nor a teleporter. load_shops collects these just for the
// log text of the shops.
struct NamedActor {
    std::string tag;
    std::string class_name;
    std::string name;
};

// Describes one shop and lists the actors that its event names but the shop code does not drive.
// Call it after the shop's teleporters are filled in, since it prints their number.
std::string shop_text(const game::trader::Shop& shop, const std::vector<NamedActor>& named)
{
    std::vector<std::string> not_simulated;
    for (const NamedActor& actor : named)
        if (actor.class_name != "BHTraderDoor" && props::eq_ignore_case(actor.tag, shop.event))
            not_simulated.push_back(
                fmt::format("{}:{}", havenrun::field_value(actor.name), havenrun::field_value(actor.class_name)));
    return fmt::format("{}(url={} event={} teleporters={} always_closed={} always_enabled={} brush_polys={} "
                       "not_simulated=[{}])",
                       havenrun::field_value(shop.name), havenrun::field_value(shop.url),
                       havenrun::field_value(shop.event), shop.teleporters.size(), shop.always_closed,
                       shop.always_enabled, shop.brush.size(), fmt::join(not_simulated, " "));
}

} // namespace

// Works in two passes: the first sorts the level's actors into shops, teleporters and other tagged
// actors, the second links each shop to its teleporters. The result is returned by value, and the
// caller makes it a resource.
game::trader::Shops load_shops(const defaults::ClassIndex& classes, const pkg_assets::package::SharedPackage& level)
{
    game::trader::Shops shops;
    // A fixed seed, so each load starts from the same random state.
    shops.rng = 0x9E3779B9u;
    std::vector<NamedActor> named;
    for (std::size_t index : pkg_assets::package::level_actors(*level)) {
        const std::string class_name(pkg_assets::package::export_class_name(*level, index));
        const auto cls = defaults::object_class(classes, {level, index});
        // A shop is recognised by its exact class name, while a teleporter may be of a class
        // derived from Teleporter, which needs the class to resolve.
        const bool shop = class_name == "ShopVolume";
        const bool teleporter = !shop && cls && defaults::class_is_a(classes, *cls, "Teleporter");
        // Skips exports that do not resolve to an actor class. A trader door passes by its name
        // alone, even when its class does not resolve.
        if (!shop && !teleporter && class_name != "BHTraderDoor" &&
            !(cls && defaults::class_is_a(classes, *cls, "Actor")))
            continue;
        const auto list = props::export_properties(*level, index);
        if (!list)
            continue;
        const ActorProps actor{{level, classes, index, *list, cls}};
        const std::string name(pkg_assets::package::export_name(*level, index));
        // A location that is absent or stored as another type leaves the origin, and the yaw below
        // stays 0 in the same way.
        glm::vec3 location(0.0f);
        if (const auto* found = props::find_property(*list, *level, "Location"))
            if (const auto* v = std::get_if<props::Vector>(&found->value))
                location = {v->x, v->y, v->z};
        std::int32_t yaw = 0;
        if (const auto* found = props::find_property(*list, *level, "Rotation"))
            if (const auto* r = std::get_if<props::Rotator>(&found->value))
                yaw = r->yaw;
        if (shop) {
            // Shops meant for objective mode alone are dropped here, so they are missing from the
            // counts in the event too.
            if (actor.bool_value("bObjectiveModeOnly").value_or(false))
                continue;
            game::trader::Shop record;
            record.name = name;
            record.url = actor.text_value("URL");
            record.event = actor.text_value("Event");
            record.brush = world::zvolume::read_volume_brush(*level, *list);
            record.location = location;
            record.yaw = yaw;
            record.always_closed = actor.bool_value("bAlwaysClosed").value_or(false);
            record.always_enabled = actor.bool_value("bAlwaysEnabled").value_or(false);
            shops.shops.push_back(std::move(record));
        } else if (teleporter) {
            // A teleporter is kept even without a tag, unlike the other actors below, so it still
            // counts in the event.
            shops.teleporters.push_back({name, actor.text_value("Tag"), location, yaw});
        } else if (std::string tag = actor.text_value("Tag"); !tag.empty()) {
            named.push_back({std::move(tag), class_name, name});
        }
    }
    std::vector<std::string> descriptions;
    // Linking waits until all actors are read, because a shop's teleporters may come after it in
    // the level's actor list. The shop's url is matched against the teleporters' tags.
    for (game::trader::Shop& shop : shops.shops) {
        shop.teleporters = game::trader::find_named_actor(
            shops.teleporters, shop.url, [](const game::trader::ShopTeleporter& t) -> const std::string& { return t.tag; });
        descriptions.push_back(shop_text(shop, named));
    }
    havenrun::write_event("shops_loaded", fmt::format("shops={} teleporters={} {}", shops.shops.size(),
                                                      shops.teleporters.size(), fmt::join(descriptions, " ")));
    return shops;
}

// Reads the class-default data and hands it over as resources. The wave data and the shop
// catalogue are loaded in a wave game alone, so other modes must not expect those two resources. A
// null stores pointer is allowed.
void read_gameplay_data(LoadPass& pass, core::Commands& commands, bool wave_game, std::uint8_t game_length,
                        const render::skinned::PartStores* stores)
{
    if (wave_game)
        commands.insert_resource(game::waves::read_game_data(pass.set, pass.classes, pass.level, game_length));
    // The shops load in every mode: the shopkeepers' log reads them too.
    commands.insert_resource(load_shops(pass.classes, pass.level));
    if (wave_game)
        commands.insert_resource(game::buy_menu::load_shop_catalogue(pass.set, pass.classes, pass.level));
    commands.insert_resource(render::actor_light::MapLightList{pass.actors.lights});
    commands.insert_resource(
        render::light_effects::LevelBrightness{pkg_assets::lightmap_build::level_brightness(pass.level, pass.classes)});
    commands.insert_resource(
        game::pickups::rules::load_random_spawns(pass.set, pass.classes, pass.level, pass.actors.pickups));
    const render::skinned::PartStores scratch{pass.scratch_meshes, pass.scratch_images, pass.scratch_materials};
    game::shopkeeper::spawn_shopkeepers(commands, pass.set, pass.classes, pass.level, stores ? *stores : scratch);
    {
        // The reach specs go through log_nav_loaded first, and what it returns is what
        // load_jump_pads reads.
        const pkg_assets::nav::NavData reach_specs = pkg_assets::nav::read_reach_specs(*pass.level);
        commands.insert_resource(world::nav::load_jump_pads(world::nav::log_nav_loaded(reach_specs), *pass.level));
    }
    std::vector<std::string> missing;
    for (const std::string& name : defaults::failed_classes(pass.classes))
        missing.push_back(pkg_assets::text::quoted(name));
    // The seconds count from the moment open_level had read the level package, so they include the
    // stages that ran before this function. The pass must therefore have its read_at set.
    havenrun::write_event("class_defaults",
                          fmt::format("seconds={:.2f} not_found={}",
                                      std::chrono::duration<double>(Clock::now() - pass.read_at).count(),
                                      pkg_assets::text::list(missing)));
}

} // namespace world::map
