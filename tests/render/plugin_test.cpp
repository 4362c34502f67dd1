// GpuPlugin in an application: cameras and mesh entities drawn into an
// offscreen target, asset edits reaching the GPU, hidden meshes.
#include "app_pixels.hpp"
#include "support/devices.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>

namespace render::gpu::testing {
namespace {

class GpuPluginTest : public AppPixelTest {
protected:
    void SetUp() override { start({0, 0, 1, 1}); }

    core::Entity spawn_quad(glm::vec4 vertex_color, const UnlitMaterial& params)
    {
        auto& meshes = app.world().resource_mut<core::Assets<Mesh>>();
        auto& materials = app.world().resource_mut<core::Assets<Material>>();
        mesh = meshes.add(Mesh{quad(-1, -1, 1, 1, 0, vertex_color)});
        material = materials.add(unlit(app.world().resource<StandardMaterials>(), params));
        return app.world().spawn(core::Transform{}, Mesh3d{mesh}, MeshMaterial3d{material});
    }

    Pixel centre_after_frame()
    {
        const CapturedImage image = frame();
        return image.rgba.empty() ? Pixel{} : pixel_at(image, 32, 32);
    }

    // ViewVisibility comes with the frame after the one it tells of.
    bool drawn_in_last_frame(core::Entity e)
    {
        app.update();
        return app.world().get<ViewVisibility>(e)->visible;
    }

    core::Handle<Mesh> mesh;
    core::Handle<Material> material;
};

TEST_F(GpuPluginTest, DrawsMeshEntitiesThroughCameraEntities)
{
    spawn_quad({1, 1, 1, 1}, {.base_color = {1, 0, 0, 1}});
    const Pixel p = centre_after_frame();
    expect_near(p, {255, 0, 0});
}

TEST_F(GpuPluginTest, EditedAssetsReachTheGpuWhenMarkedModified)
{
    spawn_quad({1, 1, 1, 1}, {});
    expect_near(centre_after_frame(), {255, 255, 255});

    Mesh* m = app.world().resource_mut<core::Assets<Mesh>>().get_mut(mesh);
    m->data.colors.assign(4, {0, 1, 0, 1});
    expect_near(centre_after_frame(), {255, 255, 255}); // not marked: old copy drawn
    m->modified();
    expect_near(centre_after_frame(), {0, 255, 0});

    Material* mat = app.world().resource_mut<core::Assets<Material>>().get_mut(material);
    *mat = unlit(app.world().resource<StandardMaterials>(), {.base_color = {1, 0.5f, 1, 1}});
    mat->version = 1;
    expect_near(centre_after_frame(), {0, srgb8(0.5f), 0}); // green vertices times the new colour
}

TEST_F(GpuPluginTest, HiddenMeshesAndMovedCamerasShowTheBackground)
{
    const core::Entity e = spawn_quad({1, 1, 1, 1}, {});
    app.world().insert(e, Visibility::Hidden);
    expect_near(centre_after_frame(), {0, 0, 255});
    app.world().insert(e, Visibility::Visible);
    app.world().get_mut<core::Transform>(e)->translation = {3, 0, 0}; // moved out of view
    expect_near(centre_after_frame(), {0, 0, 255});
}

TEST_F(GpuPluginTest, StandardMaterialsAreLitByLightEntities)
{
    auto& meshes = app.world().resource_mut<core::Assets<Mesh>>();
    auto& standards = app.world().resource_mut<core::Assets<StandardMaterial>>();
    StandardMaterial m;
    m.reflectance = 0.0f;
    const auto handle = standards.add(m);
    app.world().spawn(core::Transform{}, Mesh3d{meshes.add(Mesh{quad(-1, -1, 1, 1, 0)})}, MeshMaterial3d{handle});
    app.world().resource_mut<AmbientLight>().brightness = 0.0f;
    expect_near(centre_after_frame(), {0, 0, 0}, 0); // lit by nothing

    // A sun of pi / exposure lux lights a white surface to 1.
    DirectionalLight sun;
    sun.illuminance = 3.14159265f / DEFAULT_EXPOSURE * 0.25f;
    const core::Entity light = app.world().spawn(sun, core::Transform{});
    expect_near(centre_after_frame(), {srgb8(0.25f), srgb8(0.25f), srgb8(0.25f)}, 1);
    app.world().insert(light, Visibility::Hidden);
    expect_near(centre_after_frame(), {0, 0, 0}, 0);

    // Editing the material takes effect once marked modified.
    standards.get_mut(handle)->unlit = true;
    standards.get_mut(handle)->base_color = {0, 1, 0, 1};
    expect_near(centre_after_frame(), {0, 0, 0}, 0);
    standards.get_mut(handle)->modified();
    expect_near(centre_after_frame(), {0, 255, 0});
}

// Unlit standard materials are drawn through the unlit kind: the same
// pixels, to the bit, as the standard kind's, in each alpha mode, with a UV
// transform, a texture alpha under and over the cut-off and fog.
TEST_F(GpuPluginTest, UnlitStandardMaterialsDrawAsTheStandardKindWould)
{
    struct Case {
        BlendMode mode;
        bool fog;
    };
    const Case cases[] = {{BlendMode::Opaque, true}, {BlendMode::Mask, true}, {BlendMode::Blend, false},
                          {BlendMode::Additive, true}, {BlendMode::Modulate2x, false}};
    Image texture = image_of(4, 4, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(60 * x), static_cast<std::uint8_t>(70 * y + 10),
                                           200, static_cast<std::uint8_t>(50 + 60 * ((x + y) % 4))};
    });
    texture.sampler.address_u = AddressMode::Repeat;
    texture.sampler.address_v = AddressMode::Repeat;
    const auto image = app.world().resource_mut<core::Assets<Image>>().add(std::move(texture));
    auto& meshes = app.world().resource_mut<core::Assets<Mesh>>();
    const auto quad_mesh = meshes.add(Mesh{quad(-0.8f, -0.8f, 0.8f, 0.8f, 0, {0.9f, 0.7f, 0.5f, 0.8f})});
    const StandardMaterials kinds = app.world().resource<StandardMaterials>();
    app.world().insert(camera_entity, DistanceFog{{0.3f, 0.5f, 0.9f, 1.0f}, 0.0f, 10.0f});
    app.world().insert_resource(FogDrawing{FogStyle::Served});
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        StandardMaterial m;
        m.unlit = true;
        m.base_color = {0.8f, 1.0f, 0.6f, 0.9f};
        m.base_color_texture = image;
        m.uv_transform = {glm::mat2{1.5f, 0.25f, -0.5f, 2.0f}, {0.125f, 0.3f}};
        m.alpha_mode = c.mode;
        m.alpha_cutoff = 0.4f;
        m.fog = c.fog;
        m.cull = CullMode::None;
        EXPECT_EQ(lower_standard_material(kinds, m).kind, kinds.unlit);
        const auto standard = app.world().resource_mut<core::Assets<StandardMaterial>>().add(m);
        const core::Entity e = app.world().spawn(core::Transform{}, Mesh3d{quad_mesh}, MeshMaterial3d{standard});
        const CapturedImage through_unlit = frame();
        app.world().remove<MeshMaterial3d<StandardMaterial>>(e);
        const auto lit_kind =
            app.world().resource_mut<core::Assets<Material>>().add(lower_standard(kinds.standard, m));
        app.world().insert(e, MeshMaterial3d{lit_kind});
        const CapturedImage through_standard = frame();
        ASSERT_FALSE(through_unlit.rgba.empty());
        EXPECT_TRUE(through_unlit.rgba == through_standard.rgba);
        app.world().despawn(e);
    }
}

// An extension of the standard material: its own main calls the standard
// steps and tints the result by a uniform at binding 100.
struct TintExt {
    glm::vec4 tint{1.0f};
    void append_values(std::vector<MaterialValue>& values) const
    {
        std::vector<std::uint8_t> bytes(sizeof tint);
        std::memcpy(bytes.data(), &tint, sizeof tint);
        values.emplace_back(std::move(bytes));
    }
};

constexpr const char* tint_fragment = R"(#version 450
//STANDARD_LIB
layout(set = 1, binding = 100) uniform TintBlock {
    vec4 tint;
} u_tint;
void main() {
    StandardInput s = standard_input();
    vec4 color = standard_alpha_discard(s.color);
    if (!standard_unlit())
        color.rgb = standard_lighting(s, color.rgb);
    out_color = standard_output(standard_fog(color * u_tint.tint, s.world_position));
}
)";

TEST_F(GpuPluginTest, StandardExtensionsAddBindingsAndTheirOwnFragmentStage)
{
    const BindingDesc extra[] = {{BindingKind::Uniform, 16, 100}};
    EXPECT_TRUE(add_standard_extension<TintExt>(app, "tint", tint_fragment, extra));
    auto& meshes = app.world().resource_mut<core::Assets<Mesh>>();
    auto& tinted = app.world().resource_mut<core::Assets<ExtendedMaterial<TintExt>>>();
    ExtendedMaterial<TintExt> m;
    m.base.unlit = true;
    m.base.base_color = {1, 0.5f, 1, 1};
    m.extension.tint = {0, 1, 1, 1};
    app.world().spawn(core::Transform{}, Mesh3d{meshes.add(Mesh{quad(-1, -1, 1, 1, 0)})},
                      MeshMaterial3d{tinted.add(m)});
    expect_near(centre_after_frame(), {0, srgb8(0.5f), 255});
}

TEST_F(GpuPluginTest, VisibilityIsInheritedAndViewVisibilityTellsWhatWasDrawn)
{
    const core::Entity parent = app.world().spawn(core::Transform{}, Visibility::Hidden);
    const core::Entity child = spawn_quad({1, 1, 1, 1}, {.base_color = {1, 0, 0, 1}});
    app.world().set_parent(child, parent);
    expect_near(centre_after_frame(), {0, 0, 255});
    EXPECT_FALSE(app.world().get<InheritedVisibility>(child)->visible);
    EXPECT_FALSE(drawn_in_last_frame(child));

    // A child that is Visible shows under a hidden parent.
    app.world().insert(child, Visibility::Visible);
    expect_near(centre_after_frame(), {255, 0, 0});
    EXPECT_TRUE(drawn_in_last_frame(child));

    // Out of the camera's view: culled, unless culling is off for it.
    app.world().get_mut<core::Transform>(child)->translation = {5, 0, 0};
    app.update();
    EXPECT_FALSE(drawn_in_last_frame(child));
    app.world().insert(child, NoFrustumCulling{});
    app.update();
    EXPECT_TRUE(drawn_in_last_frame(child));

    // A visibility range ends hard at its distance from the entity (the
    // camera stands 5 units away).
    app.world().get_mut<core::Transform>(child)->translation = {0, 0, 0};
    app.world().insert(child, VisibilityRange{5.5f});
    expect_near(centre_after_frame(), {255, 0, 0});
    app.world().insert(child, VisibilityRange{4.5f});
    expect_near(centre_after_frame(), {0, 0, 255});
    EXPECT_FALSE(drawn_in_last_frame(child));
}


// A mesh's bounds reach every point, whichever place it has in the list, and
// follow its positions, not its other parts.
TEST_F(GpuPluginTest, CullingUsesBoundsOfEveryPointAsTheyMove)
{
    // All points out of view on one axis but the moved one, on the far side of the view.
    struct Axis {
        const char* name;
        glm::vec3 out, across;
    };
    const Axis axes[] = {{"x", {10, 0, 0}, {-10, 0, 0}},
                         {"y", {0, 10, 0}, {0, -10, 0}},
                         {"z, behind the camera", {0, 0, 20}, {0, 0, -10}}};
    constexpr std::size_t points = 7; // a group of four and three more
    auto& meshes = app.world().resource_mut<core::Assets<Mesh>>();
    MeshData data;
    data.indices = {0, 1, 2, 3, 4, 5, 4, 5, 6};
    data.positions.assign(points, axes[0].out);
    data.colors.assign(points, glm::vec4{1.0f});
    const core::Handle<Mesh> moving = meshes.add(Mesh{data});
    material = app.world().resource_mut<core::Assets<Material>>().add(
        unlit(app.world().resource<StandardMaterials>(), {}));
    const core::Entity e = app.world().spawn(core::Transform{}, Mesh3d{moving}, MeshMaterial3d{material});
    for (const Axis& axis : axes)
        for (std::size_t k = 0; k < points; ++k) {
            SCOPED_TRACE(std::string(axis.name) + ", point " + std::to_string(k));
            Mesh* m = app.world().resource_mut<core::Assets<Mesh>>().get_mut(moving);
            m->data.positions.assign(points, axis.out);
            m->modified(mesh_part::positions);
            app.update();
            EXPECT_FALSE(drawn_in_last_frame(e));
            m->data.positions[k] = axis.across;
            m->modified(mesh_part::positions);
            app.update();
            EXPECT_TRUE(drawn_in_last_frame(e));
            m->data.colors.assign(points, glm::vec4{0, 1, 0, 1});
            m->modified(mesh_part::colors);
            app.update();
            EXPECT_TRUE(drawn_in_last_frame(e)) << "a colour change keeps the bounds";
        }
}

} // namespace
} // namespace render::gpu::testing
