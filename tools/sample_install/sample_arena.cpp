#include "sample_arena.hpp"

#include "sample_effects.hpp"
#include "sample_loading.hpp"
#include "sample_nav.hpp"
#include "sample_rooms.hpp"
#include "sample_shop.hpp"
#include "sample_trader.hpp"

#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace havenrun::sample {
namespace {

// Two rooms a storey high joined by a corridor (50 units a metre): the hall
// in the west with the player starts and the trader's shop, the yard in the
// east where most zeds come in (with two lifts, a toppled crate and a store
// pen), and between them a corridor with a door that a welder seals and the
// zeds bash.
const Box HALL{{-1800.0f, -700.0f, 0.0f}, {-400.0f, 700.0f, 384.0f}};
const Box CORRIDOR{{-400.0f, -128.0f, 0.0f}, {400.0f, 128.0f, 256.0f}};
const Box YARD{{400.0f, -800.0f, 0.0f}, {1800.0f, 800.0f, 384.0f}};
const Doorway DOORWAY{-128.0f, 128.0f, 256.0f};

// Path nodes stand their pawn's half height above the floor.
constexpr float NODE_HEIGHT = 44.0f;
// The path network's node at the yard's end of the corridor.
constexpr std::size_t YARD_WEST_NODE = 6;

// The first start is the one a single player takes; the others serve a team.
const std::array<t::Vec3, 3> STARTS{{{-1500.0f, 0.0f, 100.0f}, {-1500.0f, 160.0f, 100.0f}, {-1500.0f, -160.0f, 100.0f}}};

// The shop in the hall's north-west corner, its exits south of it.
const t::Vec3 SHOP{-1500.0f, 520.0f, 64.0f};
const t::Vec3 SHOP_EXIT{-1500.0f, 300.0f, 40.0f};

// Starts a host may also choose for a team: one that is not primary, one
// switched off, and one in the hall's south-west corner, away from the path
// ring, behind a short wall that hides it from the other starts to its north
// while leaving it open to the east, where the zeds come from.
struct TeamStart {
    t::Vec3 at;
    std::int32_t yaw;
    bool primary;
    bool enabled;
};
const std::array<TeamStart, 3> TEAM_STARTS{{{{-1700.0f, 500.0f, 100.0f}, 0, false, true},
                                            {{-1700.0f, 300.0f, 100.0f}, 0, true, false},
                                            {{-1710.0f, -560.0f, 100.0f}, 0, true, true}}};
const t::Vec3 SHORT_WALL{-1690.0f, -480.0f, 0.0f};

// A store pen in the yard's north-west corner, walled off on its south and
// shut by a door on its east that starts welded and that zeds leave alone.
const t::Vec3 PEN_DOOR{656.0f, 672.0f, 0.0f};
const t::Vec3 PEN_WALL{528.0f, 556.0f, 0.0f};

// The toppled crate in the yard, away from the zeds' paths.
const t::Vec3 TOPPLED_CRATE{850.0f, -520.0f, 0.0f};

void add_starts(t::LevelBuilder& level)
{
    for (std::size_t i = 0; i < STARTS.size(); ++i) {
        auto start = level.properties();
        start.add_vector("Location", STARTS[i][0], STARTS[i][1], STARTS[i][2]).add_rotator("Rotation", 0, 0, 0);
        level.actor("PlayerStart", "PlayerStart" + std::to_string(i), start);
    }
    for (std::size_t i = 0; i < TEAM_STARTS.size(); ++i) {
        const TeamStart& team = TEAM_STARTS[i];
        auto start = level.properties();
        start.add_vector("Location", team.at[0], team.at[1], team.at[2])
            .add_rotator("Rotation", 0, team.yaw, 0)
            .add_bool("bPrimaryStart", team.primary)
            .add_bool("bEnabled", team.enabled);
        level.actor("PlayerStart", "PlayerStart" + std::to_string(STARTS.size() + i), start);
    }
}

// A lamp over each room and one in the corridor, each of its own hue.
void add_lights(t::LevelBuilder& level)
{
    const std::array<std::pair<t::Vec3, std::uint8_t>, 3> lamps{
        {{{-1100.0f, 0.0f, HALL.max[2] - 64.0f}, 30},
         {{0.0f, 0.0f, CORRIDOR.max[2] - 32.0f}, 160},
         {{1100.0f, 0.0f, YARD.max[2] - 64.0f}, 90}}};
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        auto light = level.properties();
        light.add_vector("Location", lamps[i].first[0], lamps[i].first[1], lamps[i].first[2])
            .add_float("LightBrightness", 200.0f)
            .add_float("LightRadius", i == 1 ? 48.0f : 96.0f)
            .add_byte("LightHue", lamps[i].second)
            .add_byte("LightSaturation", 200);
        level.actor("Light", "Light" + std::to_string(i), light);
    }
}

// A slab standing on its origin, `half` its half extents, for the doors.
std::int32_t slab_mesh(t::LevelBuilder& level, const char* name, std::int32_t material, const std::array<float, 3>& half)
{
    t::PackageWriter& writer = level.writer();
    t::PropertyWriter properties(writer);
    t::PropertyWriter section(writer);
    section.add_object("Material", material);
    properties.add_struct_array("Materials", {section});
    t::StaticMeshSpec mesh = box_mesh(half, half[2]);
    mesh.sections = {{0, 12}};
    mesh.collision_part = false;
    const ByteVec head = properties.bytes();
    return level.object("StaticMesh", name, t::concat({head, t::static_mesh_body(mesh, head.size(), 0)}));
}

// The corridor's door across its middle, with the use trigger that opens it
// and that the welder seals.
std::int32_t add_corridor_door(t::LevelBuilder& level, std::int32_t mesh)
{
    const t::Vec3 at{0.0f, 0.0f, 0.0f};
    auto door = level.properties();
    door.add_object("StaticMesh", mesh)
        .add_vector("Location", at[0], at[1], at[2])
        .add_vector("BasePos", at[0], at[1], at[2])
        .add_name("Tag", "ArenaDoor")
        .add_name("InitialState", "TriggerOpenTimed")
        .add_float("MoveTime", 0.5f)
        .add_bool("bBlockNonZeroExtentTraces", true)
        .add_bool("bBlockZeroExtentTraces", true)
        .add_struct("KeyPos", "Vector", t::ByteWriter().f32(0).f32(0).f32(240).take(), 1);
    const std::int32_t ref = level.actor("BHDoorMover", "ArenaDoor", door);
    // Across the door, so that zeds from either side touch it.
    auto use = level.properties();
    use.add_vector("Location", at[0], at[1], at[2] + 60.0f)
        .add_name("Event", "ArenaDoor")
        .add_float("CollisionRadius", 96.0f)
        .add_float("CollisionHeight", 64.0f)
        .add_float("MaxWeldStrength", 200.0f)
        .add_string("Message", "Press USE to open the door.");
    level.actor("BHUseTrigger", "ArenaDoorTrigger", use);
    return ref;
}

// The store pen: its wall, its door and the door's use trigger outside it.
void add_store_pen(t::LevelBuilder& level, std::int32_t door_mesh, std::int32_t material)
{
    auto wall = level.properties();
    wall.add_object("StaticMesh", slab_mesh(level, "PenWallSlab", material, {128.0f, 12.0f, 128.0f}))
        .add_vector("Location", PEN_WALL[0], PEN_WALL[1], PEN_WALL[2]);
    level.actor("StaticMeshActor", "PenWall", wall);
    const auto [x, y, z] = PEN_DOOR;
    auto door = level.properties();
    door.add_object("StaticMesh", door_mesh)
        .add_vector("Location", x, y, z)
        .add_vector("BasePos", x, y, z)
        .add_name("Tag", "PenDoor")
        .add_name("InitialState", "TriggerOpenTimed")
        .add_float("MoveTime", 0.5f)
        .add_bool("bBlockNonZeroExtentTraces", true)
        .add_bool("bBlockZeroExtentTraces", true)
        .add_bool("bStartSealed", true)
        .add_float("StartSealedWeldPrc", 50.0f)
        .add_bool("bZombiesIgnore", true)
        .add_struct("KeyPos", "Vector", t::ByteWriter().f32(0).f32(0).f32(240).take(), 1);
    level.actor("BHDoorMover", "PenDoor", door);
    auto use = level.properties();
    use.add_vector("Location", x + 64.0f, y, z + 60.0f)
        .add_name("Event", "PenDoor")
        .add_float("CollisionRadius", 48.0f)
        .add_float("CollisionHeight", 64.0f)
        .add_float("MaxWeldStrength", 200.0f)
        .add_string("Message", "Press USE to open the door.");
    level.actor("BHUseTrigger", "PenDoorTrigger", use);
}

// A reach spec from one placed node to another, for pawns of a zed's size.
void add_reach(t::LevelBuilder& level, const PlacedActor& from, const PlacedActor& to, const std::string& name)
{
    const float distance = std::hypot(from.at[0] - to.at[0], from.at[1] - to.at[1]);
    t::PropertyWriter spec = t::reach_spec_properties(level.writer(), from.ref, to.ref, distance, 1, false);
    spec.add_float("CollisionRadius", 40.0f).add_float("CollisionHeight", 50.0f);
    level.object("ReachSpec", name, spec);
}

// Two lifts along the yard's west wall, north of the corridor, each rising
// towards the ceiling: a service lift (a door the use key sends up) and a
// freight lift that rises while someone stands on it. A rider's head meets
// the ceiling before the top, and the lift goes back down.
void add_yard_lifts(t::LevelBuilder& level, std::int32_t material)
{
    const std::int32_t platform = slab_mesh(level, "LiftSlab", material, {48.0f, 48.0f, 32.0f});
    const auto lift = [&](const t::Vec3& at, const char* state) {
        auto properties = level.properties();
        properties.add_object("StaticMesh", platform)
            .add_vector("Location", at[0], at[1], at[2])
            .add_vector("BasePos", at[0], at[1], at[2])
            .add_name("InitialState", state)
            .add_float("MoveTime", 2.0f)
            .add_bool("bBlockNonZeroExtentTraces", true)
            .add_bool("bBlockZeroExtentTraces", true)
            .add_struct("KeyPos", "Vector", t::ByteWriter().f32(0).f32(0).f32(240).take(), 1);
        return properties;
    };
    const t::Vec3 service{460.0f, 200.0f, 0.0f};
    auto door = lift(service, "TriggerOpenTimed");
    door.add_name("Tag", "ServiceLift");
    level.actor("BHDoorMover", "ServiceLift", door);
    auto use = level.properties();
    use.add_vector("Location", service[0], service[1], service[2] + 60.0f)
        .add_name("Event", "ServiceLift")
        .add_float("CollisionRadius", 64.0f)
        .add_float("CollisionHeight", 96.0f)
        .add_string("Message", "Press USE to send the lift up.");
    level.actor("BHUseTrigger", "ServiceLiftTrigger", use);
    auto freight = lift({460.0f, 360.0f, 0.0f}, "StandOpenTimed");
    level.actor("Mover", "FreightLift", freight);
}

// A crate toppled over in the yard's south, lying tilted: its west side is
// too steep to stand on, so whatever falls onto it slides down to the floor.
// A jump pad at its foot throws onto its top, but a pawn thrown from there
// meets the steep side on its way up.
void add_toppled_crate(t::LevelBuilder& level, std::int32_t material, const PlacedActor& yard_west)
{
    const auto [x, y, z] = TOPPLED_CRATE;
    auto crate = level.properties();
    crate.add_object("StaticMesh", slab_mesh(level, "ToppledCrateSlab", material, {64.0f, 64.0f, 64.0f}))
        .add_vector("Location", x, y, z)
        .add_rotator("Rotation", 10923, 0, 0);
    level.actor("StaticMeshActor", "ToppledCrate", crate);
    const t::Vec3 top_at{x - 60.0f, y, z + 120.0f + NODE_HEIGHT};
    auto top = level.properties();
    top.add_vector("Location", top_at[0], top_at[1], top_at[2]);
    const PlacedActor target{level.actor("PathNode", "ToppledCrateTop", top), top_at};
    auto pad = level.properties();
    const t::Vec3 pad_at{x - 150.0f, y, z + NODE_HEIGHT};
    pad.add_vector("Location", pad_at[0], pad_at[1], pad_at[2])
        .add_vector("JumpVelocity", 150.0f, 0.0f, 600.0f)
        .add_object("JumpTarget", target.ref)
        .add_float("CollisionRadius", 40.0f)
        .add_float("CollisionHeight", 43.0f);
    const PlacedActor placed{level.actor("UTJumppad", "ToppledCratePad", pad), pad_at};
    // The pad lies off the yard's west node; down from the crate's top to it.
    add_reach(level, yard_west, placed, "ToppledCrateSpec0");
    add_reach(level, placed, yard_west, "ToppledCrateSpec1");
    add_reach(level, target, placed, "ToppledCrateSpec2");
}

// The trader's shop: its volume, the trader door its Event works, two
// teleporters that put a player out when it closes and the shopkeepers.
// Returns the first teleporter.
PlacedActor add_shop(t::LevelBuilder& level, std::int32_t door_mesh)
{
    const t::Vec3 half{96.0f, 96.0f, 64.0f};
    auto shop = level.properties();
    shop.add_object("Brush", box_brush(level, "ShopVolumeBrush", half))
        .add_vector("Location", SHOP[0], SHOP[1], SHOP[2])
        .add_string("URL", "ArenaShopOut")
        .add_name("Event", "ArenaShopDoor");
    level.actor("ShopVolume", "ArenaShop", shop);
    auto door = level.properties();
    door.add_object("StaticMesh", door_mesh)
        .add_vector("Location", SHOP[0], SHOP[1] - half[1], 0.0f)
        .add_vector("BasePos", SHOP[0], SHOP[1] - half[1], 0.0f)
        .add_rotator("Rotation", 0, 16384, 0)
        .add_name("Tag", "ArenaShopDoor")
        .add_name("InitialState", "TriggerToggle")
        .add_float("MoveTime", 0.5f)
        .add_struct("KeyPos", "Vector", t::ByteWriter().f32(0).f32(0).f32(240).take(), 1);
    level.actor("BHTraderDoor", "ArenaShopDoor", door);
    PlacedActor first;
    for (const auto& [name, dx] : {std::pair{"ShopExitWest", -96.0f}, std::pair{"ShopExitEast", 96.0f}}) {
        const t::Vec3 at{SHOP_EXIT[0] + dx, SHOP_EXIT[1], SHOP_EXIT[2]};
        auto teleporter = level.properties();
        teleporter.add_vector("Location", at[0], at[1], at[2])
            .add_rotator("Rotation", 0, 49152, 0)
            .add_name("Tag", "ArenaShopOut");
        const std::int32_t ref = level.actor("Teleporter", name, teleporter);
        if (first.ref == 0)
            first = {ref, at};
    }
    add_trader_figures(level, {SHOP[0], SHOP[1] + 24.0f, 44.0f});
    return first;
}

// A zombie volume in each room: the hall's east end, where squads may come in
// plain sight, and two on the yard's far side, which take squads only while
// the corridor's door stands open, so that no squad waits unseen behind it.
// The boss fits all of them.
void add_zombie_volumes(t::LevelBuilder& level, std::int32_t door)
{
    struct Spot {
        const char* name;
        t::Vec3 at;
        bool behind_door;
    };
    const std::array<Spot, 3> spots{{{"HallZombieVolume", {HALL.max[0] - 300.0f, HALL.min[1] + 200.0f, 128.0f}, false},
                                     {"YardZombieVolume0", {YARD.max[0] - 256.0f, YARD.min[1] + 256.0f, 128.0f}, true},
                                     {"YardZombieVolume1", {YARD.max[0] - 256.0f, YARD.max[1] - 256.0f, 128.0f}, true}}};
    for (const Spot& spot : spots) {
        auto volume = level.properties();
        volume.add_object("Brush", box_brush(level, std::string(spot.name) + "Brush", {128, 128, 128}))
            .add_vector("Location", spot.at[0], spot.at[1], spot.at[2])
            .add_bool("bNormalZeds", true)
            .add_bool("bMassiveZeds", true)
            .add_bool("bVolumeIsEnabled", true);
        if (spot.behind_door) {
            t::PropertyWriter element(level.writer());
            element.add_object("DoorActor", door);
            volume.add_struct_array("RoomDoorsList", {element});
        } else {
            volume.add_bool("bAllowPlainSightSpawns", true);
        }
        level.actor("ZombieVolume", spot.name, volume);
    }
}

// Path nodes across both rooms and down the corridor through the door, each
// linked both ways to its neighbours; returns them all, the one by the player start first.
std::vector<PlacedActor> add_network(t::LevelBuilder& level)
{
    const std::array<std::pair<const char*, t::Vec3>, 11> nodes{{
        {"HallWest", {-1400.0f, 0.0f, NODE_HEIGHT}},
        {"HallNorth", {-1000.0f, 400.0f, NODE_HEIGHT}},
        {"HallSouth", {-1000.0f, -400.0f, NODE_HEIGHT}},
        {"HallEast", {-600.0f, 0.0f, NODE_HEIGHT}},
        {"CorridorWest", {-250.0f, 0.0f, NODE_HEIGHT}},
        {"CorridorEast", {250.0f, 0.0f, NODE_HEIGHT}},
        {"YardWest", {600.0f, 0.0f, NODE_HEIGHT}},
        {"YardNorth", {1100.0f, 500.0f, NODE_HEIGHT}},
        {"YardSouth", {1100.0f, -500.0f, NODE_HEIGHT}},
        {"YardEast", {1500.0f, 0.0f, NODE_HEIGHT}},
        {"YardMiddle", {1100.0f, 0.0f, NODE_HEIGHT}},
    }};
    const std::array<std::pair<std::size_t, std::size_t>, 14> links{{{0, 1}, {0, 2}, {1, 3}, {2, 3}, {0, 3}, {3, 4},
                                                                    {4, 5}, {5, 6}, {6, 7}, {6, 8}, {6, 10}, {7, 9},
                                                                    {8, 9}, {10, 9}}};
    std::vector<PlacedActor> placed;
    for (const auto& [name, at] : nodes) {
        auto node = level.properties();
        node.add_vector("Location", at[0], at[1], at[2]);
        placed.push_back({level.actor("PathNode", name, node), at});
    }
    int count = 0;
    for (const auto& [a, b] : links)
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}})
            add_reach(level, placed[from], placed[to], "ArenaSpec" + std::to_string(count++));
    return placed;
}

// Weapons, ammunition and vests: ammunition boxes and a vest at fixed spots,
// and random spots of weighted weapons (the difficulty decides how many are
// on) along the walls of both rooms.
void add_pickups(t::LevelBuilder& level)
{
    t::PackageWriter& writer = level.writer();
    const auto bh_class = [&](const char* name) { return t::import_script_class(writer, "BHMod", name); };
    const std::array<t::Vec3, 6> random_spots{{{-1000.0f, 600.0f, 40.0f},
                                               {-1000.0f, -600.0f, 40.0f},
                                               {-500.0f, 500.0f, 40.0f},
                                               {800.0f, 700.0f, 40.0f},
                                               {800.0f, -700.0f, 40.0f},
                                               {1600.0f, 300.0f, 40.0f}}};
    const std::array<std::pair<const char*, std::int32_t>, 3> weighted{
        {{"SinglePickup", 3}, {"ShotgunPickup", 2}, {"KnifePickup", 1}}};
    for (std::size_t i = 0; i < random_spots.size(); ++i) {
        auto spawn = level.properties();
        spawn.add_vector("Location", random_spots[i][0], random_spots[i][1], random_spots[i][2]);
        for (std::uint32_t k = 0; k < weighted.size(); ++k)
            spawn.add_object("PickupClasses", bh_class(weighted[k].first), k)
                .add_int("PickupWeight", weighted[k].second, k);
        level.actor("BHRandomSpawn", "ArenaRandomSpawn" + std::to_string(i), spawn);
    }
    const std::array<t::Vec3, 4> boxes{
        {{-1300.0f, -300.0f, 30.0f}, {-700.0f, 300.0f, 30.0f}, {700.0f, 300.0f, 30.0f}, {1300.0f, -300.0f, 30.0f}}};
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        auto box = level.properties();
        box.add_vector("Location", boxes[k][0], boxes[k][1], boxes[k][2]).add_float("RespawnTime", 30.0f);
        level.actor_of(bh_class("AmmoBox"), "AmmoBox" + std::to_string(k), box);
    }
    const std::int32_t meshes = writer.add_import({"Core", "Package", 0, "SampleMeshes"});
    auto vest = level.properties();
    vest.add_vector("Location", -1300.0f, 300.0f, 30.0f)
        .add_object("StaticMesh", writer.add_import({"Engine", "StaticMesh", meshes, "ArmouredVest"}))
        .add_rotator("Rotation", 0, 8192, 0);
    level.actor_of(bh_class("Vest"), "Vest0", vest);
}

} // namespace

ByteVec arena_map_package()
{
    t::PackageWriter writer;
    t::LevelBuilder level(writer);
    const std::int32_t textures = writer.add_import({"Core", "Package", 0, "SampleTextures"});
    const std::int32_t tiles = writer.add_import({"Engine", "Texture", textures, "Tiles"});
    const std::int32_t bricks = writer.add_import({"Engine", "Texture", textures, "Bricks"});
    const std::int32_t metal = writer.add_import({"Engine", "Texture", textures, "Metal"});
    const std::int32_t flagstones = writer.add_import({"Engine", "Texture", textures, "Flagstones"});
    const std::int32_t effects = writer.add_import({"Core", "Package", 0, EFFECT_TEXTURES});

    auto info = level.properties();
    info.add_string("Title", "Havenrun Sample Waves");
    level.actor("LevelInfo", "LevelInfo0", info);
    add_level_summary(writer, "Havenrun Sample Waves", "Havenrun", "SampleShot");

    add_starts(level);
    add_lights(level);
    const std::int32_t door_mesh = slab_mesh(level, "ArenaDoorSlab", metal, {12.0f, 128.0f, 128.0f});
    auto wall = level.properties();
    wall.add_object("StaticMesh", slab_mesh(level, "ShortWallSlab", bricks, {180.0f, 12.0f, 64.0f}))
        .add_vector("Location", SHORT_WALL[0], SHORT_WALL[1], SHORT_WALL[2]);
    level.actor("StaticMeshActor", "ShortWall", wall);
    add_zombie_volumes(level, add_corridor_door(level, door_mesh));
    add_yard_lifts(level, metal);
    add_store_pen(level, door_mesh, bricks);
    const std::vector<PlacedActor> network = add_network(level);
    const PlacedActor& start_node = network.front();
    add_toppled_crate(level, bricks, network[YARD_WEST_NODE]);
    const PlacedActor shop_exit = add_shop(level, door_mesh);
    add_shop_route(level, STARTS[0], shop_exit, start_node);
    add_level_rules(level);
    add_pickups(level);
    // Sparks in the yard's middle, burst by the door's event.
    add_map_emitter(level, effects, {1100.0f, 0.0f, 0.0f}, "ArenaDoor");

    t::ModelSpec bsp = empty_model();
    add_box(bsp, HALL, {.materials = {tiles, bricks, metal}, .east_doorway = DOORWAY});
    add_box(bsp, CORRIDOR, {.materials = {flagstones, metal, metal}, .open_east = true, .open_west = true});
    add_box(bsp, YARD, {.materials = {tiles, bricks, metal}, .west_doorway = DOORWAY});
    const std::int32_t model = level.object("Model", "Model0", t::model_data(writer, bsp));
    level.level(model);
    return writer.build();
}

} // namespace havenrun::sample
