// A decal and the map projectors drawn by the GPU layer into an offscreen
// target: one projector over a quad for each framebuffer op, and a decal
// laid by the real placement system.
#include "app_pixels.hpp"
#include "gpu_support.hpp"
#include "render/decals.hpp"
#include "render/gpu/plugin.hpp"
#include "render/map_projectors.hpp"
#include "world/map.hpp"

namespace render::projectors {
namespace {

using gpu::testing::expect_near;
using gpu::testing::pixel_at;
using gpu::testing::srgb8;

// The frame's background surface: stored grey 128 everywhere the camera looks.
constexpr float grey_linear = 0.2158605f;

// The sRGB decoding curve in double precision. A stored 128 gives (0.50196 + 0.055) / 1.055 =
// 0.5279, and that to the power 2.4 is 0.21586, the value of grey_linear.
double linear_of(int stored)
{
    const double c = stored / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// All four texels are equal, so the sampled colour does not depend on filtering or on exact
// texture coordinates.
gpu::Image solid_image(std::array<std::uint8_t, 4> rgba)
{
    gpu::Image image;
    image.data.width = 2;
    image.data.height = 2;
    for (int i = 0; i < 4; ++i)
        image.data.bytes.insert(image.data.bytes.end(), rgba.begin(), rgba.end());
    return image;
}

// Sets up a small world with a 64 by 64 offscreen target, one camera and a grey wall. Each test
// adds its own plugin, puts something on the wall and reads the picture back through frame().
class ProjectorDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.add_plugins(gpu::GpuPlugin{std::nullopt});
        r = gpu::renderer(app.world());
        // The rest of the set-up and the tests dereference r, so nothing may run past here without
        // a renderer.
        if (!r)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
        target = *r->create_offscreen_target(64, 64);
        gpu::Camera camera;
        camera.target.image = target;
        camera.clear = gpu::ClearColorConfig::custom({0, 0, 1, 1});
        // Two engine units fill the 64 pixels, so one unit is 32 pixels and the origin falls at
        // pixel 32. The pixel positions in the tests follow from this.
        camera.projection = gpu::Orthographic{2.0f, 0.0f, 100.0f};
        app.world().spawn(camera, core::Transform::from_translation({0, 0, 5}));
        // The receiving wall at engine z = -1 (served-game x = 50), facing the camera.
        auto& meshes = app.world().resource_mut<core::Assets<gpu::Mesh>>();
        auto& materials = app.world().resource_mut<core::Assets<gpu::StandardMaterial>>();
        gpu::Mesh wall;
        // The wall reaches 2 units each way while the view shows only 1, so it covers the whole
        // picture and the blue clear colour stays hidden.
        wall.data = gpu::testing::quad(-2, -2, 2, 2, -1);
        app.world().spawn(core::Transform{}, gpu::Mesh3d{meshes.add(std::move(wall))},
                          gpu::MeshMaterial3d<gpu::StandardMaterial>{materials.add(
                              gpu::StandardMaterial{.base_color = {grey_linear, grey_linear, grey_linear, 1},
                                                    .unlit = true,
                                                    .fog = false})});
    }

    gpu::CapturedImage frame()
    {
        // A frame that could not be read becomes an empty image, so that an empty optional is not
        // dereferenced.
        std::optional<gpu::CapturedImage> image = gpu::testing::read_frame(app, *r, target);
        return image ? std::move(*image) : gpu::CapturedImage{};
    }

    // The wall's two triangles as receivers.
    static ProjectorReceivers wall_receivers()
    {
        ProjectorReceivers receivers;
        // The box has to be entered before any triangle is offered, because triangles offered
        // while there is no projector box are dropped.
        enter_projector_box(receivers, {{-3, -3, -3}, {3, 3, 3}});
        const glm::vec3 a{-2, -2, -1}, b{2, -2, -1}, c{2, 2, -1}, d{-2, 2, -1};
        for (const auto& corners : {std::array{a, b, c}, std::array{a, c, d}}) {
            ReceiverTriangle t;
            t.positions = corners;
            // The projector looks along served +X, which is engine -Z, so a normal of +Z faces it
            // squarely and the paint has full strength.
            t.normals.fill(glm::vec3(0, 0, 1));
            offer_triangle(receivers, t);
        }
        return receivers;
    }

    core::App app;
    // Points at the renderer that belongs to the app's world; the fixture does not own it. It
    // stays null without a device.
    gpu::Renderer* r = nullptr;
    gpu::TargetId target;
};

TEST_F(ProjectorDrawTest, OneProjectorOverAQuadForEachFramebufferOp)
{
    app.add_plugins(ProjectorPlugin{});
    struct Case {
        const char* name;
        std::uint8_t framebuffer_op;
        std::array<std::uint8_t, 4> texel; // stored
        double want;                       // linear light at the centre
    };
    // Goes through the 8-bit value because the target stores the wall rounded, and blending starts
    // from that stored value.
    const double bg = linear_of(srgb8(grey_linear));
    // Worked in linear light: half-transparent 200 over the wall is 0.5776 * 0.502 + 0.2159 *
    // 0.498 = 0.397. Modulate multiplies by twice the texel, so white turns 0.2159 into 0.4317 and
    // black gives 0.
    const Case cases[] = {
        {"alpha blend lays the texel over the wall", OP_ALPHA_BLEND, {200, 200, 200, 255}, linear_of(200)},
        {"half-transparent alpha blend", OP_ALPHA_BLEND, {200, 200, 200, 128},
         linear_of(200) * (128 / 255.0) + bg * (1 - 128 / 255.0)},
        {"add", OP_ADD, {100, 100, 100, 255}, bg + linear_of(100)},
        {"modulate with white doubles the frame", OP_MODULATE, {255, 255, 255, 255}, bg * 2},
        {"modulate with black darkens it", OP_MODULATE, {0, 0, 0, 255}, 0.0},
        {"none modulates as well", OP_NONE, {255, 255, 255, 255}, bg * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's projector goes with its map.
        std::vector<core::Entity> old;
        // The entities are gathered first and despawned afterwards, so the world does not change
        // while the query walks it. A projector left over would blend into the next case's result.
        for (auto [entity, name] : core::Query<core::Entity, const core::Name&>(app.world()))
            if (name.value == "Sign")
                old.push_back(entity);
        for (const core::Entity entity : old)
            app.world().despawn(entity);
        const auto image = app.world().resource_mut<core::Assets<gpu::Image>>().add(solid_image(c.texel));
        MapProjectors projectors;
        pkg_assets::level::ProjectorActor p;
        p.object_name = "Sign";
        p.project_bsp = true;
        p.frame_buffer_blending = c.framebuffer_op;
        projectors.projectors.push_back(p);
        // The 64 by 64 size given here, not the 2 by 2 image, sets the painted area: half of 64
        // served units at 0.02 engine units each is 0.64.
        const TextureOf texture_of = [&](const pkg_assets::level::ProjectorActor&) {
            return std::optional<ProjectorTexture>(ProjectorTexture{"Map.Sign", image, {64, 64}});
        };
        std::vector<PaintedPiece> pieces =
            paint_projectors(projectors, wall_receivers(), texture_of,
                             app.world().resource_mut<core::Assets<ProjectorMaterial>>(), false);
        // Both wall triangles take the same paint and are gathered into a single piece.
        ASSERT_EQ(pieces.size(), 1u);
        core::Commands commands(app.world());
        spawn_pieces(commands, projectors, std::move(pieces), app.world().resource_mut<core::Assets<gpu::Mesh>>());
        // Spawns made through Commands are queued; the flush puts them into the world before the
        // frame is drawn.
        app.world().flush();
        const gpu::CapturedImage picture = frame();
        // The painted square spans engine ±0.64: pixels 12 to 52.
        const int want = srgb8(static_cast<float>(c.want));
        expect_near(pixel_at(picture, 32, 32), {want, want, want});
        // Close to a corner of the painted square, so it catches a square that is too small or
        // shifted.
        expect_near(pixel_at(picture, 14, 50), {want, want, want});
        expect_near(pixel_at(picture, 4, 4), {srgb8(grey_linear), srgb8(grey_linear), srgb8(grey_linear)});
    }
}

TEST_F(ProjectorDrawTest, ADecalIsLaidOnTheWall)
{
    app.add_plugins(decals::DecalPlugin{});
    app.update(); // the library loads (empty here) after start-up
    auto& images = app.world().resource_mut<core::Assets<gpu::Image>>();
    // Modulating with black gives 0 over any background, so a pixel shows plainly whether it lies
    // inside the mark.
    const auto black = images.add(solid_image({0, 0, 0, 255}));
    auto& modulate = app.world().resource_mut<core::Assets<particles::ModulateMaterial>>();
    decals::DecalClass bullet;
    bullet.class_path = "QVEffects.BulletHoleDirt";
    // The mark is 32 served units on a side, which is 0.64 engine units, or 0.32 to each side of
    // the hit.
    bullet.splats = {decals::Splat{modulate.add(particles::ModulateMaterial{black}), 32, 32}};
    app.world().resource_mut<decals::DecalLibrary>().classes[decals::DecalKind::BulletHole] = bullet;
    world::collision::TriangleGroup wall;
    wall.vertices = {{-2, -2, -1}, {2, -2, -1}, {2, 2, -1}, {-2, 2, -1}};
    // Seen from the camera these triangles wind clockwise, the reverse of those in wall_receivers.
    wall.triangles = {{0, 2, 1}, {0, 3, 2}};
    app.insert_resource(decals::decal_surfaces_of(world::collision::CollisionGeometry{.bsp = wall}));
    // A shot from the camera's side at served-game (0, 10, 0), engine (0.2, 0, 0).
    app.world().resource_mut<core::Messages<decals::SpawnDecal>>().write(
        {{0, 10, 0}, {1, 0, 0}, decals::DecalKind::BulletHole, false});
    // The message is read during an update, so the mark is laid here before the picture is taken.
    app.update();
    const gpu::CapturedImage picture = frame();
    // The black mark spans engine x 0.2 ± 0.32, y ± 0.32: pixels 32.2 to 52.7, 21.8 to 42.2.
    expect_near(pixel_at(picture, 42, 32), {0, 0, 0});
    expect_near(pixel_at(picture, 36, 24), {0, 0, 0});
    const int grey = srgb8(grey_linear);
    // A mark centred on the origin would span pixels 21.8 to 42.2 and cover this one; grey here
    // shows that the hit's offset of 0.2 was applied.
    expect_near(pixel_at(picture, 26, 32), {grey, grey, grey});
    expect_near(pixel_at(picture, 42, 46), {grey, grey, grey});
}

} // namespace
} // namespace render::projectors
