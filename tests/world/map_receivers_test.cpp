// The projector receivers the load hands over: surfaces offered near the
// projectors' boxes, terrain triangles with their face normals.
#include "render/projector.hpp"
#include "world/map/load.hpp"
#include "world/map/translator.hpp"

#include <gtest/gtest.h>

namespace world::map {
namespace {

// A polygon is offered as it is walked, while terrain triangles are offered inside
// hand_over_receivers, so the polygons come first: triangles 0 and 1 are the square, 2 and 3 the
// ground.
TEST(MapReceivers, PolygonsAndTerrainNearAProjectorAreHandedOver)
{
    LoadPass pass;
    render::projectors::enter_projector_box(pass.receivers, {{0, 0, 0}, {4, 4, 4}});
    const std::vector<glm::vec3> square = {{1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {1, 2, 1}};
    const std::vector<glm::vec2> uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The four corners become the fan 0, 1, 2 and 0, 2, 3. The second triangle therefore has
    // square[2] at position 1 and the UV of corner 3 at position 2.
    offer_polygon(pass, square, uvs, {0, 0, 1}, 3u, true, 1);
    const std::vector<glm::vec3> far = {{10, 10, 10}, {11, 10, 10}, {11, 11, 10}};
    offer_polygon(pass, far, uvs, {0, 0, 1}, 3u, false, 1);

    world::collision::CollisionGeometry collision;
    collision.terrain.vertices = {{1, 0, 1}, {2, 0, 1}, {1, 0, 2}, {1, 0, 1}};
    // Corners 0, 2, 1 turn so that the face normal points up the y axis. Vertex 3 repeats vertex
    // 0, so the second triangle has no area, and index 7 lies past the four vertices, so the third
    // is dropped.
    collision.terrain.triangles = {{0, 2, 1}, {0, 3, 0}, {0, 1, 7}};
    core::World world;
    core::Commands commands(world);
    hand_over_receivers(pass, collision, commands);
    world.flush();

    const auto& receivers = world.resource<render::projectors::ProjectorReceivers>();
    ASSERT_EQ(receivers.triangles.size(), 4u) << "a fan of two, two terrain triangles; far and broken ones left out";
    EXPECT_EQ(receivers.triangles_bsp, 2u);
    EXPECT_EQ(receivers.triangles_terrain, 2u);
    const render::projectors::ReceiverTriangle& second = receivers.triangles[1];
    EXPECT_EQ(second.positions[1], square[2]);
    EXPECT_EQ(second.uvs[2], uvs[3]);
    EXPECT_EQ(second.material, 3u);
    EXPECT_TRUE(second.unlit);
    const render::projectors::ReceiverTriangle& ground = receivers.triangles[2];
    EXPECT_EQ(ground.kind, 4);
    EXPECT_FALSE(ground.material);
    EXPECT_EQ(ground.normals[0], glm::vec3(0, 1, 0));
    EXPECT_EQ(receivers.triangles[3].normals[0], glm::vec3(0)) << "a degenerate triangle is offered with a zero normal";
}

// An entry is keyed by the material handle and returns its position in the list. Asking again for
// a known material gives the old index and keeps the first name.
TEST(MapReceivers, MaterialEntriesTakeTheirTextureFromTheSurfaceOrItsCombinerStages)
{
    LoadPass pass;
    core::Assets<render::gpu::StandardMaterial> standards;
    core::Assets<render::gpu::Image> images;
    MaterialTranslator translator;
    translator.standards = &standards;
    const auto paint = images.add(render::gpu::Image{});
    const auto stage = images.add(render::gpu::Image{});
    render::gpu::StandardMaterial painted;
    painted.base_color = {0.5f, 0.25f, 1.0f, 1.0f};
    painted.base_color_texture = paint;
    painted.alpha_mode = render::gpu::BlendMode::Mask;
    painted.alpha_cutoff = 0.3f;
    const StandardHandle plain = standards.add(painted);
    render::gpu::StandardMaterial staged;
    staged.base_color = {0.2f, 0.2f, 0.2f, 1.0f};
    const StandardHandle combined = standards.add(staged);
    render::glow::GlowEntry record;
    record.comb.emplace();
    // Slot 0 stays empty, so the texture has to be found by looking past it to the next filled
    // stage.
    record.comb->textures[1] = stage;
    translator.glow_records.push_back(record);
    // glow_index holds a position in glow_records, so the record must be pushed before its index
    // is entered.
    translator.glow_index[material_key(combined)] = 0;

    EXPECT_EQ(receiver_material(pass, translator, plain, "Test.Crate#0"), 0u);
    EXPECT_EQ(receiver_material(pass, translator, combined, "Test.Crate#1"), 1u);
    EXPECT_EQ(receiver_material(pass, translator, plain, "Test.Other#0"), 0u) << "one entry per material";
    const auto& entries = pass.receivers.materials;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Test.Crate#0");
    EXPECT_EQ(entries[0].tint, painted.base_color);
    EXPECT_EQ(entries[0].texture, paint);
    EXPECT_EQ(entries[0].alpha_test, 0.3f);
    EXPECT_FALSE(entries[0].from_combiner);
    EXPECT_EQ(entries[1].texture, stage);
    // The staged material has a base colour of 0.2, but a texture taken from a combiner stage
    // comes with a white tint.
    EXPECT_EQ(entries[1].tint, glm::vec4(1.0f));
    EXPECT_TRUE(entries[1].from_combiner);
}

} // namespace
} // namespace world::map
