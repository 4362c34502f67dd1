#pragma once
// The yardstick the benchmarks compare the sample maps' frames with: the
// sample room's floor, walls and ceiling alone, as a map of its own.
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace havenrun::bench {

namespace t = pkg_assets::testing;

// One inward side of the box room: its corners, the indices of its normal and
// texture axes in the model's vectors, its material and plane.
struct BoxSide {
    std::array<t::Vec3, 4> corners;
    std::int32_t normal, u, v, material;
    std::array<float, 4> plane;
};

// The sample room's floor, walls and ceiling (1024 x 1024 x 384 units, the
// same textures and one baked light page) with nothing else in it: no sky,
// props, lamps, effects or weather. The yardstick the sample map's frame is
// compared with.
inline t::ByteVec box_room_map()
{
    t::PackageWriter writer;
    t::LevelBuilder level(writer);
    const std::int32_t textures = writer.add_import({"Core", "Package", 0, "SampleTextures"});
    const std::int32_t tiles = writer.add_import({"Engine", "Texture", textures, "Tiles"});
    const std::int32_t bricks = writer.add_import({"Engine", "Texture", textures, "Bricks"});
    const std::int32_t metal = writer.add_import({"Engine", "Texture", textures, "Metal"});
    auto info = level.properties();
    info.add_string("Title", "Box Room");
    level.actor("LevelInfo", "LevelInfo0", info);
    auto start = level.properties();
    start.add_vector("Location", -256.0f, 0.0f, 100.0f).add_rotator("Rotation", 0, 0, 0);
    level.actor("PlayerStart", "PlayerStart0", start);

    t::ModelSpec model;
    model.vectors = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0},
                     {0.25f, 0, 0}, {0, 0.25f, 0}, {0, 0, -0.25f}};
    model.zones = {0};
    model.lighting = t::LightingSpec{};
    // One light page, brighter on its first half, as the sample's.
    const auto light_level = [](std::uint32_t size) {
        t::ByteVec texels;
        for (std::uint32_t i = 0; i < size * size; ++i) {
            const std::uint8_t v = i % size < size / 2 ? 200 : 70;
            texels.insert(texels.end(), {v, v, v, 255});
        }
        return texels;
    };
    t::LightmapTextureSpec page;
    page.stamp = page.data_stamp = 1; // the stored light is current
    page.width = page.height = 16;
    page.mips = {light_level(16), light_level(8)};
    model.lighting->textures = {page};
    const float x0 = -512, y0 = -512, z0 = 0, x1 = 512, y1 = 512, z1 = 384;
    const std::vector<BoxSide> sides = {
        {{{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}}}, 0, 6, 7, tiles, {0, 0, 1, z0}},
        {{{{x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}}}, 1, 6, 7, metal, {0, 0, -1, -z1}},
        {{{{x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}}}, 4, 6, 8, bricks, {0, 1, 0, y0}},
        {{{{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}}, 5, 6, 8, bricks, {0, -1, 0, -y1}},
        {{{{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}}}, 2, 7, 8, bricks, {1, 0, 0, x0}},
        {{{{x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}}}, 3, 7, 8, bricks, {-1, 0, 0, -x1}},
    };
    for (const BoxSide& side : sides) {
        if (!model.nodes.empty())
            model.nodes.back().front = static_cast<std::int32_t>(model.nodes.size());
        t::NodeSpec node;
        node.section = static_cast<std::int32_t>(model.lighting->sections.size());
        t::SectionSpec section;
        section.lightmap_texture = 0;
        for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}})
            section.vertices.push_back({0, 0, 0, 0, 0, u, v, 0, 0, 0});
        model.lighting->sections.push_back(section);
        node.plane = side.plane;
        node.vertex_pool = static_cast<std::int32_t>(model.vertex_pool.size());
        node.vertex_count = 4;
        node.surface = static_cast<std::int32_t>(model.surfaces.size());
        for (const t::Vec3& corner : side.corners) {
            model.vertex_pool.push_back(static_cast<std::int32_t>(model.points.size()));
            model.points.push_back(corner);
        }
        model.surfaces.push_back(
            t::SurfaceSpec{.material = side.material, .normal = side.normal, .texture_u = side.u, .texture_v = side.v});
        model.nodes.push_back(node);
    }
    level.level(level.object("Model", "Model0", t::model_data(writer, model)));
    return writer.build();
}

// Writes the box room as Maps/BoxRoom.rom of the install at `install`.
inline void write_box_room(const std::filesystem::path& install)
{
    const t::ByteVec room = box_room_map();
    std::ofstream(install / "Maps" / "BoxRoom.rom", std::ios::binary)
        .write(reinterpret_cast<const char*>(room.data()), static_cast<std::streamsize>(room.size()));
}

} // namespace havenrun::bench
