/*
 * Checks the last step before drawing sprites: lists built from particles, a camera and a record,
 * then written into a mesh whose attributes must all have one entry per position. Colour is tested
 * separately, since it depends on the draw style as well as on scales, fades and opacity. Expected
 * positions are in engine units.
 */
#include "render/particles/particle_mesh.hpp"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

using namespace render::particles;

namespace {

// Width and height differ so that swapped axes would show.
Particle sprite_at(glm::vec3 location, float age, float lifetime)
{
    Particle p;
    p.location = location;
    p.size = {10.0f, 20.0f, 0.0f};
    p.age = age;
    p.lifetime = lifetime;
    p.colour_multiplier = glm::vec3(1.0f);
    p.alive = 1;
    return p;
}

void expect_near(glm::vec3 got, glm::vec3 want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

} // namespace

TEST(ParticleMeshWriter, PlaceholderPaddingAndCutting)
{
    render::gpu::Mesh mesh;
    // Empty lists still give a triangle, collapsed to a point, with every attribute filled.
    write_particle_mesh(mesh, {});
    EXPECT_EQ(mesh.data.positions, std::vector<glm::vec3>(3, glm::vec3(0.0f)));
    EXPECT_EQ(mesh.data.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(mesh.data.normals, std::vector<glm::vec3>(3, glm::vec3(0, 1, 0)));
    EXPECT_EQ(mesh.data.uv0, std::vector<glm::vec2>(3, glm::vec2(0.0f)));
    EXPECT_EQ(mesh.data.colors, std::vector<glm::vec4>(3, glm::vec4(1.0f)));
    EXPECT_EQ(mesh.version, 1u);

    // Five positions decide the length: two normals are padded to five with (0, 1, 0), and six
    // colours are cut to five.
    MeshLists lists;
    lists.positions.assign(5, glm::vec3(1.0f));
    lists.normals.assign(2, glm::vec3(0, 0, 1));
    lists.colors.assign(6, glm::vec4(0.5f));
    lists.indices = {0, 1, 2};
    write_particle_mesh(mesh, lists);
    ASSERT_EQ(mesh.data.normals.size(), 5u);
    EXPECT_EQ(mesh.data.normals[1], glm::vec3(0, 0, 1));
    EXPECT_EQ(mesh.data.normals[2], glm::vec3(0, 1, 0));
    EXPECT_EQ(mesh.data.colors.size(), 5u);
}

TEST(ParticleMeshSprites, SheetFramesAndBounds)
{
    struct Case {
        const char* name;
        std::int32_t u, v;
        float age;
        glm::vec2 top_left, bottom_right;
    };
    // A 4 by 2 sheet has 8 frames: 0.99 * 8 = 7.92 picks frame 7, in column 3 of row 1, so its
    // corner is (0.75, 0.5). At 1.0 the product is 8, one past the last frame, and is held at 7.
    const Case cases[] = {
        {"no sheet covers 0..1", 0, 0, 0.5f, {0, 0}, {1, 1}},
        {"one column, no rows", 1, 0, 0.9f, {0, 0}, {1, 1}},
        {"frame 7 at 0.99", 4, 2, 0.99f, {0.75f, 0.5f}, {1, 1}},
        {"frame 7 at the end", 4, 2, 1.0f, {0.75f, 0.5f}, {1, 1}},
        {"frame 0 at birth", 4, 2, 0.0f, {0, 0}, {0.25f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmitterRecord record;
        record.texture_u_subdivisions = c.u;
        record.texture_v_subdivisions = c.v;
        record.opacity = 1.0f;
        const Particle p = sprite_at({0, 0, 0}, c.age, 1.0f);
        const glm::vec3 centre{1.0f, 2.0f, 3.0f};
        const MeshLists lists = sprite_lists(record, {}, std::span(&p, 1), CameraBasis{}, centre);
        ASSERT_EQ(lists.positions.size(), 6u);
        EXPECT_EQ(lists.uv0[0], c.top_left);
        EXPECT_EQ(lists.uv0[2], c.bottom_right);
        EXPECT_EQ(lists.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
        // Vertices 4 and 5 are the bounds pair, placed evenly about the given centre and left out
        // of the indices.
        expect_near((lists.positions[4] + lists.positions[5]) * 0.5f, centre);
    }
}

TEST(ParticleMeshSprites, CameraFacingSpinAndDirection)
{
    EmitterRecord record;
    record.opacity = 1.0f;
    // For these sprites engine x is served y / 50 and engine y is served z / 50, so -10 becomes
    // -0.2 and 20 becomes 0.4.
    const CameraBasis camera; // right +y, up +z, forward +x (served-game axes)
    Particle p = sprite_at({0, 0, 0}, 0.0f, 1.0f);
    MeshLists lists = sprite_lists(record, {}, std::span(&p, 1), camera, {});
    // Corner 0 is (-1, +1): served (0, -10, 20) -> engine (-0.2, 0.4, 0).
    expect_near(lists.positions[0], {-0.2f, 0.4f, 0.0f});

    p.spin.x = 0.25f; // a quarter turn about the view axis: right becomes up
    lists = sprite_lists(record, {}, std::span(&p, 1), camera, {});
    // Axis X = +z, axis Y = -y: corner 0 = -10 z + 20 (-y) = (0, -20, -10).
    expect_near(lists.positions[0], {-0.4f, -0.2f, 0.0f});

    // A particle at rest has no direction to align with, so the result must equal the first,
    // unspun one.
    record.use_direction_as = 2;
    p.spin.x = 0.0f;
    lists = sprite_lists(record, {}, std::span(&p, 1), camera, {});
    expect_near(lists.positions[0], {-0.2f, 0.4f, 0.0f}); // at rest: camera facing
}

TEST(ParticleColour, ScalesStylesFadesAndOpacity)
{
    EmitterRecord scaled;
    scaled.use_color_scale = true;
    // Halfway between the keys, alpha is (255 + 51) / 2 = 153, and 153 / 255 = 0.6.
    scaled.color_scale = {{0.0f, {255, 0, 0, 255}}, {1.0f, {0, 0, 255, 51}}};
    scaled.draw_style = 1;
    scaled.opacity = 1.0f;
    const Particle p = sprite_at({}, 0.5f, 1.0f);
    const glm::vec4 mid = particle_colour(scaled, p, 0.5f);
    EXPECT_NEAR(mid.r, 0.5f, 1e-6f);
    EXPECT_NEAR(mid.b, 0.5f, 1e-6f);
    EXPECT_NEAR(mid.a, 0.6f, 1e-6f);

    // This style ignores the colour scale, alpha included. The fade runs from 0.25 to the lifetime
    // 1.0, so at 0.5 it is a third done: 2/3 * 0.5 opacity = 1/3.
    EmitterRecord modulated = scaled;
    modulated.draw_style = 2;
    modulated.fade_out = true;
    modulated.fade_out_start_time = 0.25f;
    modulated.fade_out_factor = {0, 0, 0, 1};
    modulated.opacity = 0.5f;
    const glm::vec4 white = particle_colour(modulated, p, 0.5f);
    EXPECT_EQ(glm::vec3(white), glm::vec3(1.0f));
    EXPECT_NEAR(white.a, (1.0f - 1.0f / 3.0f) * 0.5f, 1e-6f);

    // A fade without length would divide by zero; it is skipped and the opacity of 0.5 remains.
    EmitterRecord never = modulated;
    never.fade_out_start_time = 1.0f; // starts at the lifetime: never applies
    const Particle old = sprite_at({}, 1.0f, 1.0f);
    EXPECT_NEAR(particle_colour(never, old, 1.0f).a, 0.5f, 1e-6f);

    // Here fade and opacity go into the colour and alpha stays 1. The fade uses the age, not the
    // fraction of life: 0.75 / 1.0 * 0.5 = 0.375.
    EmitterRecord additive;
    additive.draw_style = 3;
    additive.opacity = 0.5f;
    additive.fade_in = true;
    additive.fade_in_end_time = 1.0f;
    additive.fade_in_factor = {1, 1, 1, 1};
    const glm::vec4 c = particle_colour(additive, sprite_at({}, 0.75f, 2.0f), 0.375f);
    EXPECT_NEAR(c.r, 0.375f, 1e-6f);
    EXPECT_EQ(c.a, 1.0f);
}
