// Decals: the surface map, placement on small triangle soups, the request's
// random draws, fading over an injected clock, the live cap and the library
// read from a synthetic install.
#include "base/event_log.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"
#include "render/decals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

using namespace render::decals;
namespace pt = pkg_assets::testing;

namespace {

using world::collision::TriangleGroup;

// Triangles given by served-game corners, in engine units.
TriangleGroup served_group(const std::vector<std::array<glm::vec3, 3>>& triangles)
{
    TriangleGroup group;
    for (const auto& t : triangles) {
        // Corners are not shared between triangles, so each triangle starts at the current vertex
        // count: 0, 3, 6. It has to be read before the corners are added.
        const auto first = static_cast<std::uint32_t>(group.vertices.size());
        for (const glm::vec3& corner : t)
            group.vertices.push_back(world::map::engine_point(corner));
        group.triangles.push_back({first, first + 1, first + 2});
    }
    return group;
}

// A wall at served x = 50 across y, z in [-100, 100], its two triangles wound
// so that a BSP face points back along -x, at the projector.
std::vector<std::array<glm::vec3, 3>> wall(bool facing = true)
{
    const glm::vec3 a{50, -100, -100}, b{50, 100, -100}, c{50, 100, 100}, d{50, -100, 100};
    // In served coordinates the cross product of c - a and b - a points along -x. Swapping the
    // last two corners of each triangle, as in the other return, turns both faces round.
    if (facing)
        return {{a, c, b}, {a, d, c}};
    return {{a, b, c}, {a, c, d}};
}

DecalSurfaces surfaces_of(const std::vector<std::array<glm::vec3, 3>>& triangles, std::uint8_t kind)
{
    const TriangleGroup group = served_group(triangles);
    const SurfaceSet set{&group, kind};
    return decal_surfaces(std::span(&set, 1));
}

DecalClass plain_class(float width = 64, float height = 64)
{
    DecalClass decal;
    decal.class_path = "QVEffects.BulletHoleDirt";
    decal.splats = {Splat{{}, width, height}};
    return decal;
}

DecalPlacement place(const SpawnDecal& request, const DecalClass& decal, const DecalSurfaces& surfaces,
                     std::uint32_t seed = 12345, const SurfaceTrace& trace = {})
{
    DecalRandom random{seed};
    return place_decal(request, request.kind, decal, surfaces, random, trace);
}

} // namespace

TEST(DecalSurfaceMap, KeepsDrawnTrianglesByCell)
{
    const havenrun::EventCapture events;
    TriangleGroup bsp;
    bsp.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3.9f, 0, 0}, {4.1f, 0, 0}, {4.0f, 1, 0}, {-0.1f, 0, 0},
                    {NAN, 0, 0}};
    // Five triangles with the not-drawn flags (0, 1, 0): the second is skipped.
    bsp.triangles = {{0, 1, 2}, {0, 1, 2}, {3, 4, 5}, {6, 1, 2}, {0, 1, 2}, {7, 1, 2}, {0, 1, 99}};
    // The flag list is shorter than the triangle list, and triangles past its end count as drawn.
    // Of the seven, the second is flagged, the sixth has a NaN corner and the last names vertex 99
    // of 8, so four are kept.
    bsp.undrawn = {0, 1, 0};
    TriangleGroup traces;
    traces.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    traces.triangles = {{0, 1, 2}};
    const std::array<SurfaceSet, 2> sets = {{{&bsp, 1}, {&traces, 2}}};
    const DecalSurfaces map = decal_surfaces(sets);

    ASSERT_EQ(map.triangles.size(), 5u) << "one not drawn, one not finite, one out of its set";
    EXPECT_EQ(map.kinds, (std::vector<std::uint8_t>{1, 1, 1, 1, 2}));
    using render::projectors::CellKey;
    // Cells hold places in the kept list, so the third triangle given is number 1. It spans x 3.9
    // to 4.1, on both sides of a cell border, and is listed in both cells.
    EXPECT_EQ(map.cells.cells.at(CellKey{1, 0, 0}), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(map.cells.cells.at(CellKey{0, 0, 0}), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    // x = -0.1 must round down to cell -1; truncation towards zero would put it in cell 0 and lose
    // the part on the other side.
    EXPECT_EQ(map.cells.cells.at(CellKey{-1, 0, 0}), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(events.fields_of("decal_surfaces"),
              std::vector<std::string>{"triangles=5 bsp=4 meshes=1 terrain=0 cells=3 not_drawn_skipped=1"});
}

TEST(DecalSurfaceMap, EmptyGeometryStillGivesAMap)
{
    const havenrun::EventCapture events;
    const world::collision::CollisionGeometry geometry;
    const DecalSurfaces map = decal_surfaces_of(geometry);
    EXPECT_TRUE(map.triangles.empty());
    EXPECT_EQ(events.fields_of("decal_surfaces"),
              std::vector<std::string>{"triangles=0 bsp=0 meshes=0 terrain=0 cells=0 not_drawn_skipped=0"});
}

TEST(DecalSurfaceMap, TakesTheDrawnSetsOfTheCollisionBuild)
{
    const havenrun::EventCapture events;
    world::collision::CollisionGeometry geometry;
    // The same triangle goes into all six sets, so the kinds alone tell what was taken: bsp gives
    // 1, terrain gives 4, and only two of the four mesh sets give a 2.
    const TriangleGroup one = served_group({{glm::vec3(0), glm::vec3(0, 10, 0), glm::vec3(0, 0, 10)}});
    geometry.bsp = one;
    geometry.meshes = one;
    geometry.mesh_traces = one;
    geometry.terrain = one;
    geometry.mesh_hulls = one;
    geometry.mesh_actor_traces = one;
    const DecalSurfaces map = decal_surfaces_of(geometry);
    EXPECT_EQ(map.kinds, (std::vector<std::uint8_t>{1, 2, 2, 4}));
    EXPECT_EQ(events.fields_of("decal_surfaces")[0].substr(0, 37), "triangles=4 bsp=1 meshes=2 terrain=1 ");
}

TEST(DecalRandomDraws, SeedAndGenerator)
{
    // Independent: (1500 ^ (1 × 0x9E3779B1)) | 1, then xorshift32 by hand.
    EXPECT_EQ(decal_seed(1.5, 1), 0x9E377C6Du);
    DecalRandom random{0x9E377C6Du};
    EXPECT_FLOAT_EQ(random.next(), 0.0776f);
    EXPECT_FLOAT_EQ(random.next(), 0.88072f);
    EXPECT_FLOAT_EQ(random.next(), 0.79693f);
    EXPECT_NE(decal_seed(1.5, 1), decal_seed(1.5, 2)) << "two requests of one frame draw apart";
    // The lowest bit is forced on, so the state cannot be zero, from which xorshift would give
    // nothing but zeros.
    EXPECT_EQ(decal_seed(-5.0, 0) & 1u, 1u);
    // 1e12 s in milliseconds does not fit 32 bits. The time is held at the largest value first, as
    // C++ leaves the conversion of an out-of-range double undefined.
    EXPECT_EQ(decal_seed(1e12, 0), 0xFFFFFFFFu);
}

TEST(DecalPlacement, FacingWeightByKindAndWinding)
{
    struct Case {
        const char* name;
        std::uint8_t kind;
        bool facing;
        bool backfaces;
        std::uint32_t surfaces, dropped;
    };
    // BSP faces take a mark on their front only, unless the class paints back faces. Mesh faces
    // take it from both sides. Terrain is wound the other way round from BSP, so the same wall
    // gives the opposite result for kind 4.
    const Case cases[] = {
        {"BSP face towards the projector", 1, true, false, 2, 0},
        {"BSP face turned away", 1, false, false, 0, 2},
        {"BSP face turned away, class paints back faces", 1, false, true, 2, 0},
        {"mesh either way", 2, true, false, 2, 0},
        {"mesh the other way", 2, false, false, 2, 0},
        {"terrain the BSP way round", 4, true, false, 0, 2},
        {"terrain its own way round", 4, false, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecalSurfaces surfaces = surfaces_of(wall(c.facing), c.kind);
        DecalClass decal = plain_class();
        decal.backfaces = c.backfaces;
        const DecalPlacement p = place({{0, 3, 7}, {1, 0, 0}, DecalKind::BulletHole, false}, decal, surfaces);
        // Placed says that the request was valid, not that a mark shows: the second case drops
        // both faces and still ends as Placed, with no surfaces.
        ASSERT_EQ(p.outcome, PlacementOutcome::Placed);
        EXPECT_EQ(p.surfaces, c.surfaces);
        EXPECT_EQ(p.backfaces_dropped, c.dropped);
        EXPECT_EQ(p.on_bsp + p.on_meshes + p.on_terrain, c.surfaces);
        for (const float w : p.alphas)
            EXPECT_FLOAT_EQ(w, 1.0f);
    }
}

TEST(DecalPlacement, MarkLiesOnTheWallInsideItsRectangle)
{
    const DecalSurfaces surfaces = surfaces_of(wall(), 1);
    const DecalPlacement p = place({{0, 3, 7}, {2, 0, 0}, DecalKind::BulletHole, false}, plain_class(), surfaces);
    ASSERT_GE(p.positions.size(), 6u);
    EXPECT_EQ(p.indices.size() % 3, 0u);
    EXPECT_EQ(p.dir, glm::vec3(1, 0, 0)) << "the direction is normalised";
    EXPECT_EQ(p.size, glm::vec2(64, 64));
    glm::vec3 lo(INFINITY), hi(-INFINITY);
    for (const glm::vec3& engine : p.positions) {
        const glm::vec3 served = world::map::served_point(engine);
        lo = glm::min(lo, served);
        hi = glm::max(hi, served);
    }
    // 0.4 units in front of the wall, 32 units around the point on each side.
    EXPECT_NEAR(lo.x, 49.6f, 1e-3f);
    EXPECT_NEAR(hi.x, 49.6f, 1e-3f);
    EXPECT_NEAR(lo.y, 3 - 32, 1e-3f);
    EXPECT_NEAR(hi.y, 3 + 32, 1e-3f);
    EXPECT_NEAR(lo.z, 7 - 32, 1e-3f);
    EXPECT_NEAR(hi.z, 7 + 32, 1e-3f);
    for (std::size_t i = 0; i < p.uvs.size(); ++i) {
        const glm::vec3 served = world::map::served_point(p.positions[i]);
        // u grows with served y and v against served z, so the texture's top row lies uppermost:
        // the corner at y = 35, z = 39 has u = 1 and v = 0.
        EXPECT_NEAR(p.uvs[i].x, (served.y - 3) / 64 + 0.5f, 1e-4f);
        EXPECT_NEAR(p.uvs[i].y, 0.5f - (served.z - 7) / 64, 1e-4f);
    }
    const std::string fields = decal_spawned_fields(9, DecalKind::BulletHole, plain_class(), p);
    // rfind with position 0 can only match at the start, which makes this a prefix test. The
    // logged point is the requested one, (0, 3, 7), not the place on the wall at x = 50.
    EXPECT_EQ(fields.rfind("decal=9 kind=BulletHole class=QVEffects.BulletHoleDirt at_gu=(0, 3, 7) dir=(1.00, 0.00, 0.00) "
              "size=(64, 64) scale=1.00 surfaces=2 on_bsp=2 on_meshes=0 on_terrain=0 ", 0),
              0u) << fields;
    EXPECT_NE(fields.find("angle_min=1.000 angle_max=1.000 backfaces_dropped=0"), std::string::npos);
}

TEST(DecalPlacement, WallAtFortyFiveDegrees)
{
    // The plane x = 200 + y, wound to face the projector.
    const glm::vec3 a{100, -100, -100}, b{300, 100, -100}, c{300, 100, 100}, d{100, -100, 100};
    const DecalSurfaces surfaces = surfaces_of({{a, c, b}, {a, d, c}}, 1);
    const DecalPlacement p = place({{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false}, plain_class(), surfaces);
    ASSERT_FALSE(p.alphas.empty());
    const std::string fields = decal_spawned_fields(1, DecalKind::BulletHole, plain_class(), p);
    // The weight of a face is the cosine between its normal and the direction back to the
    // projector: cos 45 = 0.707, against 1 for the wall seen head on.
    EXPECT_NE(fields.find("angle_min=0.707 angle_max=0.707"), std::string::npos) << fields;
}

TEST(DecalPlacement, SplatScalesAreDrawn)
{
    const DecalSurfaces surfaces = surfaces_of(wall(), 1);
    struct Case {
        DecalKind kind;
        std::set<float> scales;
    };
    // Floor splats and streaks draw their scale from two values each and ignore the 1.5 that the
    // class sets; of these three kinds only vomit uses it.
    const Case cases[] = {
        {DecalKind::FloorSplat, {-0.65f, 0.35f}},
        {DecalKind::Streak, {-0.6f, 0.4f}},
        {DecalKind::Vomit, {1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)));
        // Unequal sides keep width and height from being mixed up: a scale of -0.65 gives 65 x
        // 32.5, as the size uses the magnitude and the sign only mirrors the texture.
        DecalClass decal = plain_class(100, 50);
        decal.draw_scale = 1.5f;
        std::set<float> seen;
        for (std::uint32_t serial = 1; serial <= 40; ++serial) {
            const DecalPlacement p =
                place({{0, 0, 0}, {1, 0, 0}, c.kind, false}, decal, surfaces, decal_seed(0.25, serial));
            seen.insert(p.scale);
            EXPECT_NEAR(p.size.x, std::abs(p.scale) * 100, 1e-4f);
            EXPECT_NEAR(p.size.y, std::abs(p.scale) * 50, 1e-4f);
            // Mirrored marks run u from the other side.
            for (std::size_t i = 0; i < p.uvs.size(); ++i) {
                const float y = world::map::served_point(p.positions[i]).y;
                const float u_plain = y / p.size.x + 0.5f;
                EXPECT_NEAR(p.uvs[i].x, p.scale < 0 ? 1.0f - u_plain : u_plain, 1e-4f);
            }
        }
        // With equal counts the two sorted sets can be walked side by side; otherwise the loop
        // could run past the end of the expected one.
        ASSERT_EQ(seen.size(), c.scales.size());
        for (auto got = seen.begin(), want = c.scales.begin(); got != seen.end(); ++got, ++want)
            EXPECT_NEAR(*got, *want, 1e-6f);
    }
}

TEST(DecalPlacement, TracedRequests)
{
    // No triangles at all: the point and direction come from the trace alone, and the request
    // still ends as Placed.
    const DecalSurfaces surfaces = surfaces_of({}, 1);
    // A floor 100 units below the start, whatever the direction. The check inside holds the
    // placement to a reach of 350 units.
    const SurfaceTrace floor_below = [](glm::vec3 from, glm::vec3, float max_distance) -> std::optional<SurfaceHit> {
        EXPECT_EQ(max_distance, 350.0f);
        return SurfaceHit{from + glm::vec3(0, 0, -100), glm::vec3(0, 0, 1)};
    };
    const SurfaceTrace nothing = [](glm::vec3, glm::vec3, float) -> std::optional<SurfaceHit> { return std::nullopt; };
    for (std::uint32_t serial = 1; serial <= 20; ++serial) {
        SCOPED_TRACE(serial);
        const DecalPlacement p = place({{5, 5, 0}, {0.3f, 0, -1}, DecalKind::WallSplat, true}, plain_class(),
                                       surfaces, decal_seed(2.0, serial), floor_below);
        ASSERT_EQ(p.outcome, PlacementOutcome::Placed);
        // The direction becomes the reverse of the surface normal, so the request's slant of 0.3
        // is gone. The point is moved at random, up to 20 units sideways and up to 40 back from
        // the surface at -100.
        EXPECT_EQ(p.dir, glm::vec3(0, 0, -1));
        EXPECT_LE(glm::length(glm::vec2(p.at.x - 5, p.at.y - 5)), 20.0f + 1e-3f);
        EXPECT_GE(p.at.z, -100.0f);
        EXPECT_LE(p.at.z, -60.0f);
    }
    EXPECT_EQ(place({{0, 0, 0}, {0, 0, -1}, DecalKind::WallSplat, true}, plain_class(), surfaces, 7, nothing).outcome,
              PlacementOutcome::NoSurface);
    // A zero direction is refused as Dropped even though this trace would report a floor for it.
    EXPECT_EQ(place({{0, 0, 0}, {0, 0, 0}, DecalKind::WallSplat, true}, plain_class(), surfaces, 7, floor_below)
                  .outcome,
              PlacementOutcome::Dropped);
}

TEST(DecalPlacement, RequestsThatPlaceNothing)
{
    const DecalSurfaces surfaces = surfaces_of(wall(), 1);
    DecalClass no_splats = plain_class();
    no_splats.splats.clear();
    struct Case {
        const char* name;
        SpawnDecal request;
        DecalClass decal;
        PlacementOutcome outcome;
    };
    // Dropped means that the request or class cannot be used at all; ZeroSize means that the mark
    // has no width or height. NaN and infinity have to be refused up front, since they would
    // spread through the sums that follow.
    const Case cases[] = {
        {"zero direction", {{0, 0, 0}, {0, 0, 0}, DecalKind::BulletHole, false}, plain_class(),
         PlacementOutcome::Dropped},
        {"direction not finite", {{0, 0, 0}, {INFINITY, 0, 0}, DecalKind::BulletHole, false}, plain_class(),
         PlacementOutcome::Dropped},
        {"point not finite", {{NAN, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false}, plain_class(),
         PlacementOutcome::Dropped},
        {"class without splats", {{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false}, no_splats,
         PlacementOutcome::Dropped},
        {"texture of zero width", {{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false}, plain_class(0, 64),
         PlacementOutcome::ZeroSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place(c.request, c.decal, surfaces).outcome, c.outcome);
    }
    DecalClass zero_scale = plain_class();
    zero_scale.draw_scale = 0.0f;
    EXPECT_EQ(place({{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false}, zero_scale, surfaces).outcome,
              PlacementOutcome::ZeroSize);
}

TEST(DecalPlacement, AHugeVolumeFromBadDataStillEnds)
{
    const DecalSurfaces surfaces = surfaces_of(wall(), 1);
    DecalClass huge = plain_class();
    // Each value is finite on its own, 3e38 being close to the largest float, but products of them
    // overflow. The search of the cells has to be bounded, because walking a volume this big cell
    // by cell would in effect not end.
    huge.draw_scale = 1e30f;
    huge.depth = 3e38f;
    huge.spread = render::projectors::spread_of_fov(1e9f);
    const DecalPlacement p = place({{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false}, huge, surfaces);
    EXPECT_EQ(p.outcome, PlacementOutcome::Placed);
}

namespace {

struct FadeApp {
    core::App app;
    core::Entity decal;
    core::Handle<render::gpu::Mesh> mesh;

    FadeApp(float life, float fade_in, bool keep_mesh = true)
    {
        app.insert_resource(core::ManualClock{});
        app.init_asset<render::gpu::Mesh>();
        app.add_systems(core::PostUpdate, fade_decals);
        render::gpu::Mesh m;
        m.data.positions.assign(2, glm::vec3(0));
        // The mesh starts as a fresh decal's would: invisible when it fades in, else at the first
        // vertex's full weight of 0.7.
        m.data.colors.assign(2, glm::vec4(1, 1, 1, fade_in > 0 ? 0.0f : 0.7f));
        auto& meshes = app.world().resource_mut<core::Assets<render::gpu::Mesh>>();
        mesh = meshes.add(std::move(m));
        // The decal holds the full weights 0.7 and 1.0 apart from the mesh, so a frame can scale
        // from them and not from an already faded colour. The 5 is its number in the events.
        decal = app.world().spawn(Decal{{0.7f, 1.0f}, keep_mesh ? mesh : core::Handle<render::gpu::Mesh>{}, 5, 0.0f,
                                        life, fade_in});
        app.update(); // the first frame only starts the clocks
    }

    // One frame of a quarter second; the first vertex's alpha, or none once removed.
    std::optional<float> step()
    {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
        app.update();
        if (!app.world().is_alive(decal))
            return std::nullopt;
        return app.world().resource<core::Assets<render::gpu::Mesh>>().get(mesh)->data.colors[0].a;
    }
};

} // namespace

TEST(DecalLife, FadesOutInTheLastSecondAndGoes)
{
    const havenrun::EventCapture events;
    FadeApp f(2.0f, 0.0f);
    // With 2 s of life and a quarter second a step, ages up to 1.0 hold the full weight. Then the
    // factor is the time left, 0.75, 0.5, 0.25, and at 2.0 the decal is gone.
    const std::vector<std::optional<float>> want = {0.7f, 0.7f, 0.7f, 0.7f, 0.7f * 0.75f, 0.7f * 0.5f,
                                                    0.7f * 0.25f, std::nullopt};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<float> alpha = f.step();
        ASSERT_EQ(alpha.has_value(), want[i].has_value());
        if (alpha) {
            EXPECT_NEAR(*alpha, *want[i], 1e-6f);
        }
    }
    EXPECT_EQ(events.fields_of("decal_removed"), std::vector<std::string>{"decal=5 age=2.0"});
}

TEST(DecalLife, FadesInThenHolds)
{
    FadeApp f(2.0f, 0.5f);
    EXPECT_NEAR(*f.step(), 0.35f, 1e-6f); // half way in
    EXPECT_NEAR(*f.step(), 0.7f, 1e-6f);  // full weight, written once more
    auto& meshes = f.app.world().resource_mut<core::Assets<render::gpu::Mesh>>();
    // A marker that only survives if the system leaves the mesh alone between the end of the fade
    // in and the last second; here the age goes from 0.5 to 0.75.
    meshes.get_mut(f.mesh)->data.colors[0].a = 0.1f; // no longer rewritten while it holds
    EXPECT_NEAR(*f.step(), 0.1f, 1e-6f);
}

TEST(DecalLife, ShortestLifeFadesFromItsFirstPass)
{
    FadeApp f(0.5f, 0.0f);
    // With a life of 0.5 the last second has begun at birth: after 0.25 s the time left is 0.25,
    // and so is the factor.
    EXPECT_NEAR(*f.step(), 0.7f * 0.25f, 1e-6f);
    EXPECT_FALSE(f.step());
}

TEST(DecalLife, AgesWithoutItsMesh)
{
    // An empty mesh handle must not stop the decal's clock, or it would stay until the cap pushed
    // it out.
    FadeApp f(0.5f, 0.0f, false);
    f.app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
    f.app.update();
    EXPECT_TRUE(f.app.world().is_alive(f.decal));
    f.app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
    f.app.update();
    EXPECT_FALSE(f.app.world().is_alive(f.decal));
}

TEST(DecalFading, FactorTable)
{
    struct Case {
        float age, life, fade_in, factor;
    };
    // The fade in gives age / fade_in and the fade out gives life - age, so 0.25 of 0.5 is 0.5,
    // and 1.75 of 2 leaves 0.25. Past its life, at 3, the factor stays at 0 instead of going
    // negative.
    const Case cases[] = {{0.0f, 2, 0, 1}, {1.5f, 2, 0, 0.5f}, {0.25f, 2, 0.5f, 0.5f}, {1.75f, 2, 0.5f, 0.25f},
                          {3.0f, 2, 0, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(fade_factor(c.age, c.life, c.fade_in), c.factor);
}

namespace {

// An app that places decals through the real system on a wall.
struct SpawnApp {
    core::App app;

    SpawnApp()
    {
        app.insert_resource(core::ManualClock{});
        app.init_asset<render::gpu::Mesh>();
        app.add_message<SpawnDecal>();
        DecalLibrary library;
        library.classes[DecalKind::BulletHole] = plain_class(8, 8);
        app.insert_resource(std::move(library));
        app.add_systems(core::PostUpdate, spawn_decals);
    }

    void request(const SpawnDecal& decal)
    {
        app.world().resource_mut<core::Messages<SpawnDecal>>().write(decal);
    }

    std::size_t live()
    {
        std::size_t n = 0;
        for ([[maybe_unused]] auto [entity, decal] : core::Query<core::Entity, const Decal&>(app.world()))
            ++n;
        return n;
    }
};

} // namespace

TEST(DecalSpawning, IgnoredWithoutSurfacesAndForUnloadedKinds)
{
    const havenrun::EventCapture events;
    SpawnApp s;
    // A request made before the surfaces exist is used up, not kept for later: after the second
    // update only the two later bullet holes live.
    s.request({{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false});
    s.app.update();
    EXPECT_EQ(s.live(), 0u);
    EXPECT_FALSE(events.has("decal_spawned"));

    const TriangleGroup group = served_group(wall());
    const SurfaceSet set{&group, 1};
    s.app.insert_resource(decal_surfaces(std::span(&set, 1)));
    s.request({{0, 0, 0}, {1, 0, 0}, DecalKind::Vomit, false});
    s.request({{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false});
    s.request({{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false});
    s.app.update();
    EXPECT_EQ(s.live(), 2u);
    const std::vector<std::string> spawned = events.fields_of("decal_spawned");
    ASSERT_EQ(spawned.size(), 2u);
    // Numbers start at 1, and neither ignored request took one.
    EXPECT_EQ(spawned[0].substr(0, 8), "decal=1 ");
    EXPECT_EQ(spawned[1].substr(0, 8), "decal=2 ");
}

TEST(DecalSpawning, LiveDecalsAreCappedOldestFirst)
{
    const havenrun::EventCapture events;
    SpawnApp s;
    const TriangleGroup group = served_group(wall());
    const SurfaceSet set{&group, 1};
    s.app.insert_resource(decal_surfaces(std::span(&set, 1)));
    for (std::size_t i = 0; i < MAX_LIVE_DECALS; ++i)
        s.request({{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false});
    s.app.update();
    EXPECT_EQ(s.live(), MAX_LIVE_DECALS);
    // Two over the cap push out two. The clock stands still, so the decals all have age 0.0, and
    // the events show that the lowest numbers go first.
    s.request({{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false});
    s.request({{0, 0, 0}, {1, 0, 0}, DecalKind::BulletHole, false});
    s.app.update();
    EXPECT_EQ(s.live(), MAX_LIVE_DECALS);
    const std::vector<std::string> removed = events.fields_of("decal_removed");
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], "decal=1 age=0.0 reason=live_decal_cap");
    EXPECT_EQ(removed[1], "decal=2 age=0.0 reason=live_decal_cap");
}

namespace {

// QVEffects.u with three decal classes and two 2 x 1 textures.
void write_effects(pt::InstallWriter& install)
{
    pt::PackageWriter w;
    // The object's data is its property list followed by the mip level, and has to be joined in
    // that order. Texel bytes are given as blue, green, red, alpha.
    const auto texture = [&](const char* name, std::array<std::uint8_t, 8> bgra) {
        pt::PropertyWriter props(w);
        props.add_byte("Format", 5).add_int("USize", 2).add_int("VSize", 1);
        pt::ByteVec data = props.bytes();
        const pt::ByteVec mips = pt::mip_list({pt::MipSpec{pt::ByteVec(bgra.begin(), bgra.end()), 2, 1}});
        data.insert(data.end(), mips.begin(), mips.end());
        return w.add_export({.class_ref = w.import_class("Engine", "Texture"), .name = name, .data = data});
    };
    const std::int32_t red = texture("Red", {0, 0, 100, 10, 0, 200, 0, 0});
    const std::int32_t blue = texture("Blue", {255, 0, 0, 255, 255, 0, 0, 255});
    const std::vector<std::pair<std::string, std::string>> declared = {
        {"Splats", "ObjectProperty"},     {"ProjTexture", "ObjectProperty"}, {"LifeSpan", "FloatProperty"},
        {"DrawScale", "FloatProperty"},   {"PushBack", "FloatProperty"},     {"MaxTraceDistance", "IntProperty"},
        {"RandomOrient", "BoolProperty"}, {"FOV", "IntProperty"},            {"bProjectOnBackfaces", "BoolProperty"},
        {"FadeInTime", "FloatProperty"},
    };
    pt::PropertyWriter dirt(w);
    // Splats win over ProjTexture: this class loads with its two splats and no third. Its
    // lower-case name below must still be found as BulletHoleDirt.
    dirt.add_object("Splats", red, 0).add_object("Splats", blue, 1).add_object("ProjTexture", blue);
    // DrawScale is declared as a float but written as an int, and the loader still reads 2. An FOV
    // of 90 gives the spread 1, the tangent of half the angle.
    dirt.add_float("LifeSpan", 1.2f).add_int("DrawScale", 2).add_int("FOV", 90).add_bool("RandomOrient", true);
    pt::add_script_class(w, {.name = "bulletholedirt", .declared = declared, .defaults = dirt.bytes()});
    pt::PropertyWriter concrete(w);
    // Without Splats the single ProjTexture is the one texture. A negative FOV gives spread 0, so
    // the mark does not widen with depth.
    concrete.add_object("ProjTexture", red).add_int("FOV", -10).add_float("FadeInTime", 0.5f);
    concrete.add_bool("bProjectOnBackfaces", true).add_float("PushBack", 4).add_int("MaxTraceDistance", 30);
    pt::add_script_class(w, {.name = "BulletHoleConcrete", .defaults = concrete.bytes()});
    pt::PropertyWriter metal(w);
    // A value of the wrong type is ignored, so the life falls back to 2, as for the class that
    // sets none.
    metal.add_string("LifeSpan", "long");
    pt::add_script_class(w, {.name = "BulletHoleMetal", .defaults = metal.bytes()});
    install.package("System", "QVEffects.u", w.build());
}

} // namespace

TEST(DecalLibraryLoad, ReadsEachKindsClass)
{
    const havenrun::EventCapture events;
    pt::TempDir dir;
    pt::InstallWriter install{dir.path()};
    write_effects(install);
    core::App app;
    app.insert_resource(world::map::MapRequest{dir.path(), "A"});
    app.add_plugins(DecalPlugin{});
    app.update();

    // One event per row, in loading order.
    std::vector<std::string> rows;
    for (const havenrun::CapturedEvent& e : events.events())
        if (e.name == "decal_class_loaded" || e.name == "decal_class_error")
            rows.push_back(e.fields.substr(6, e.fields.find(' ') - 6));
    std::vector<std::string> want;
    for (const DecalKind kind : loading_order)
        want.emplace_back(kind_class(kind));
    EXPECT_EQ(rows, want);
    // Three of the classes exist in the package; the others fail one by one and do not stop the
    // load.
    EXPECT_EQ(events.count("decal_class_error"), 18u);
    EXPECT_EQ(events.fields_of("decal_class_error")[0], "class=QVEffects.BulletHoleWood error=\"not found\"");
    EXPECT_EQ(events.fields_of("decal_class_loaded"),
              (std::vector<std::string>{
                  "class=QVEffects.BulletHoleConcrete textures=1 draw_scale=1 push_back=4 depth=30 "
                  "random_orient=false spread=0.0000 backfaces=true fade_in=0.5 life=2",
                  "class=QVEffects.BulletHoleMetal textures=0 draw_scale=1 push_back=0 depth=1000 "
                  "random_orient=false spread=0.0000 backfaces=false fade_in=0 life=2",
                  "class=QVEffects.BulletHoleDirt textures=2 draw_scale=2 push_back=0 depth=1000 "
                  "random_orient=true spread=1.0000 backfaces=false fade_in=0 life=0.5",
              }));

    const DecalLibrary& library = app.world().resource<DecalLibrary>();
    ASSERT_EQ(library.classes.size(), 3u);
    const DecalClass& dirt = library.classes.at(DecalKind::BulletHole);
    ASSERT_EQ(dirt.splats.size(), 2u);
    EXPECT_EQ(dirt.splats[0].width, 2.0f);
    EXPECT_EQ(dirt.splats[0].height, 1.0f);
    // Colours doubled (saturating) and alpha made opaque.
    const auto& materials = app.world().resource<core::Assets<render::particles::ModulateMaterial>>();
    const auto& images = app.world().resource<core::Assets<render::gpu::Image>>();
    const render::gpu::Image* image = images.get(materials.get(dirt.splats[0].material)->texture);
    ASSERT_NE(image, nullptr);
    // The first texel's red 100 doubles to 200; the second's green 200 would be 400 and stops at
    // 255. The order turns from blue-first to red-first, and the alphas 10 and 0 both become 255.
    EXPECT_EQ(image->data.bytes, (std::vector<std::uint8_t>{200, 0, 0, 255, 0, 255, 0, 255}));
}
