#include "sample_arena.hpp"

#include "sample_loading.hpp"
#include "sample_rooms.hpp"

#include "pkg_assets_testing/level_builder.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace havenrun::sample {
namespace {

// 40 m across (50 units a metre), a storey high.
constexpr float HALF_SIDE = 1000.0f;
constexpr float HEIGHT = 384.0f;
// Path nodes stand their pawn's half height above the floor.
constexpr float NODE_HEIGHT = 44.0f;
constexpr float RING_RADIUS = 600.0f;
constexpr int RING_NODES = 8;

const t::Vec3 START{-800.0f, 0.0f, 100.0f};

void add_start(t::LevelBuilder& level)
{
    auto start = level.properties();
    start.add_vector("Location", START[0], START[1], START[2]).add_rotator("Rotation", 0, 0, 0);
    level.actor("PlayerStart", "PlayerStart0", start);
}

void add_light(t::LevelBuilder& level)
{
    auto light = level.properties();
    light.add_vector("Location", 0.0f, 0.0f, HEIGHT - 64.0f)
        .add_float("LightBrightness", 200.0f)
        .add_float("LightRadius", 96.0f)
        .add_byte("LightSaturation", 255);
    level.actor("Light", "Light0", light);
}

// The far corners, each some 33 m from the start; squads may come in plain
// sight, and the boss fits either.
void add_zombie_volumes(t::LevelBuilder& level)
{
    const std::array<float, 2> sides{-1.0f, 1.0f};
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const std::string name = "ArenaZombieVolume" + std::to_string(i);
        auto volume = level.properties();
        volume.add_object("Brush", box_brush(level, name + "Brush", {128, 128, 128}))
            .add_vector("Location", HALF_SIDE - 256.0f, sides[i] * (HALF_SIDE - 256.0f), 128.0f)
            .add_bool("bNormalZeds", true)
            .add_bool("bMassiveZeds", true)
            .add_bool("bAllowPlainSightSpawns", true)
            .add_bool("bVolumeIsEnabled", true);
        level.actor("ZombieVolume", name, volume);
    }
}

// A ring of path nodes, each linked both ways to its neighbours.
void add_path_ring(t::LevelBuilder& level)
{
    std::array<std::int32_t, RING_NODES> refs{};
    std::array<t::Vec3, RING_NODES> at{};
    for (int i = 0; i < RING_NODES; ++i) {
        const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / RING_NODES;
        at[i] = {RING_RADIUS * std::cos(angle), RING_RADIUS * std::sin(angle), NODE_HEIGHT};
        auto node = level.properties();
        node.add_vector("Location", at[i][0], at[i][1], at[i][2]);
        refs[i] = level.actor("PathNode", "RingNode" + std::to_string(i), node);
    }
    int count = 0;
    for (int i = 0; i < RING_NODES; ++i) {
        const int j = (i + 1) % RING_NODES;
        const float distance = std::hypot(at[i][0] - at[j][0], at[i][1] - at[j][1]);
        for (const auto& [from, to] : {std::pair{i, j}, std::pair{j, i}}) {
            t::PropertyWriter spec = t::reach_spec_properties(level.writer(), refs[from], refs[to], distance, 1, false);
            spec.add_float("CollisionRadius", 40.0f).add_float("CollisionHeight", 50.0f);
            level.object("ReachSpec", "RingSpec" + std::to_string(count++), spec);
        }
    }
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

    auto info = level.properties();
    info.add_string("Title", "Havenrun Sample Waves");
    level.actor("LevelInfo", "LevelInfo0", info);
    add_level_summary(writer, "Havenrun Sample Waves", "Havenrun", "SampleShot");

    add_start(level);
    add_light(level);
    add_zombie_volumes(level);
    add_path_ring(level);

    t::ModelSpec bsp = empty_model();
    add_box(bsp, {{-HALF_SIDE, -HALF_SIDE, 0.0f}, {HALF_SIDE, HALF_SIDE, HEIGHT}}, {{tiles, bricks, metal}});
    const std::int32_t model = level.object("Model", "Model0", t::model_data(writer, bsp));
    level.level(model);
    return writer.build();
}

} // namespace havenrun::sample
