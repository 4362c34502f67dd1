// Hot paths of level data: the per-frame zone query and the CPU rebuild of a
// full lightmap page during map load.
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/lightmap_build.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace pkg_assets;

// A balanced tree of axis planes, depth `depth`, leaves in zones 1 and 2.
bsp::BspModel balanced_tree(int depth)
{
    bsp::BspModel model;
    model.zone_count = 3;
    // A full binary tree: depth 8 gives 255 nodes, depth 16 gives 65,535.
    const int count = (1 << depth) - 1;
    for (int i = 0; i < count; ++i) {
        bsp::BspNode node;
        // The axis cycles x, y, z with the node's index, and the distance cycles from -3 to 3.
        // Node 4 gets the y axis at distance 1.
        node.plane = {i % 3 == 0 ? 1.0f : 0.0f, i % 3 == 1 ? 1.0f : 0.0f, i % 3 == 2 ? 1.0f : 0.0f,
                      static_cast<float>(i % 7) - 3.0f};
        // Children sit at 2i + 1 and 2i + 2, as in a heap, and -1 marks a missing one. With depth
        // 3 there are 7 nodes: node 2 has children 5 and 6, while node 3 would need 7 and so has
        // none.
        const int front = 2 * i + 1;
        node.front = front < count ? front : -1;
        node.back = front + 1 < count ? front + 1 : -1;
        node.zone_front = 1;
        node.zone_back = 2;
        model.nodes.push_back(node);
    }
    return model;
}

void point_zone_query(benchmark::State& state)
{
    const bsp::BspModel model = balanced_tree(static_cast<int>(state.range(0)));
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.37f;
        benchmark::DoNotOptimize(bsp::point_zone(model, {x, -x, 1.5f}));
    }
}
BENCHMARK(point_zone_query)->Arg(8)->Arg(16);

void rebuild_full_page(benchmark::State& state)
{
    bsp::BspModel model;
    model.vectors = {{0.0f, 0.0f, 1.0f}};
    model.surfaces.resize(1);
    bsp::BspLighting lighting;
    lighting.lightmap_textures.resize(1);
    for (int i = 0; i < 16; ++i) {
        bsp::Lightmap lightmap;
        lightmap.surface = 0;
        lightmap.width = 128;
        lightmap.height = 128;
        // Sixteen maps of 128 x 128 tile a 512 x 512 page without overlap; map 6 starts at (256,
        // 128).
        lightmap.offset_x = (i % 4) * 128;
        lightmap.offset_y = (i / 4) * 128;
        lightmap.axis_x = {4.0f, 0.0f, 0.0f};
        lightmap.axis_y = {0.0f, 4.0f, 0.0f};
        for (int l = 0; l < 4; ++l) {
            bsp::LightmapLight light;
            // The maximum is inclusive, so 0 to 127 covers 128 texels. At one bit per texel a row
            // takes 16 bytes and the mask 2,048.
            light.max_x = 127;
            light.max_y = 127;
            light.mask_rows = 128;
            light.row_bytes = 16;
            light.shadow_bits.assign(128 * 16, static_cast<std::uint8_t>(0xA5 + l));
            lightmap.lights.push_back(light);
        }
        lighting.lightmaps.push_back(lightmap);
        // The page refers to its maps by their position in `lighting.lightmaps`, so both lists
        // must grow together.
        lighting.lightmap_textures[0].lightmaps.push_back(i);
    }
    const lightmap_build::BakedLight light{{256.0f, 256.0f, 96.0f}, {0.0f, 0.0f, -1.0f}, 600.0f, {0.8f, 0.7f, 0.5f}, 0, 0};
    // Returns the same light for any reference, captured from the local above, which must outlive
    // the lookup. With 4 lights on each of 16 maps, the page has 64 light masks to work through.
    const lightmap_build::LightLookup lookup = [&](const package::ObjectRef&) { return light; };
    const lightmap_build::AmbientLookup ambient = [](std::int32_t) { return 0x202020u; };
    for (auto _ : state) {
        lightmap_build::LightBuildStats stats;
        benchmark::DoNotOptimize(lightmap_build::build_chunked(model, lighting, 0, lookup, ambient, stats));
    }
}
BENCHMARK(rebuild_full_page)->Unit(benchmark::kMillisecond);

} // namespace
