// The standard material drawn offscreen: its lit path in physical light units,
// the lightmap term, its alpha modes and texture transform, checked pixel by
// pixel against the CPU references.
#include "gpu_support.hpp"
#include "reference.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace render::gpu::testing {
namespace {

namespace ref = render::testing_reference;

const glm::vec4 black{0, 0, 0, 1};

// A quad facing the camera at z = -5, a diffuse surface without highlight.
StandardMaterial matte(glm::vec4 color)
{
    StandardMaterial m;
    m.base_color = color;
    m.reflectance = 0.0f;
    m.perceptual_roughness = 1.0f;
    return m;
}

class LitTest : public GpuTest {
protected:
    // The centre pixel of a frame with one matte quad under these lights.
    Pixel centre(const StandardMaterial& m, std::vector<LightDesc> lights, AmbientDesc ambient,
                 std::optional<LightmapDesc> lightmap = std::nullopt)
    {
        FrameDesc frame;
        frame.cameras = {ortho_camera(target, black)};
        frame.lights = std::move(lights);
        frame.ambient = ambient;
        DrawItem item{mesh(quad(-1, -1, 1, 1, -5)), standard_material(m)};
        item.lightmap = lightmap;
        frame.draws = {item};
        return pixel_at(draw(frame), 32, 32);
    }
};

// A served-game light of this peak colour and radius as the actor lighting
// turns it into lumens: at its reference distance it lights a white surface
// facing it to (peak * 0.784 * 2)^2.2.
TEST_F(LitTest, ALightAtItsReferenceDistanceLightsAWhiteSurfaceToTheDerivedValue)
{
    const double peak = 0.5;
    const double world_radius = (64.0 + 1.0) * 25.0;
    const double range = world_radius * 1.12 * 0.02;
    const double w = 0.3 * world_radius * 0.02;
    const double a = std::pow(peak * 0.784 * 2.0, 2.2);
    const double window = std::clamp(1.0 - std::pow(w / range, 4.0), 0.0, 1.0);
    const double lumens = a * 4.0 * ref::pi * ref::pi * w * w / ref::exposure / std::max(window * window, 0.05);
    ASSERT_NEAR(ref::lit_point(1.0, lumens, w, range), a, 1e-9);

    LightDesc light;
    light.position = {0.0f, 0.0f, static_cast<float>(-5.0 + w)};
    light.intensity = static_cast<float>(lumens);
    light.range = static_cast<float>(range);
    const Pixel p = centre(matte({1, 1, 1, 1}), {light}, {});
    expect_near(p, {ref::stored8(a), ref::stored8(a), ref::stored8(a)}, 1);
}

// A camera's list holds only the lights that can reach its view: a crowd of
// far lights (a full list's worth, 256, ahead of it in the frame) leaves room
// for a light behind the camera whose range reaches the quad, which lights
// it as it does alone.
TEST_F(LitTest, LightsThatCannotReachTheViewLeaveTheListToThoseThatCan)
{
    LightDesc behind; // out of the view (z > 0), 8 units from the quad
    behind.position = {0.0f, 0.0f, 3.0f};
    behind.intensity = 1'000'000.0f;
    behind.range = 20.0f;
    LightDesc far = behind; // its range ends 980 units short of the view
    far.position = {1000.0f, 0.0f, -5.0f};
    std::vector<LightDesc> crowd(256, far);
    crowd.push_back(behind);

    const int lit = ref::stored8(ref::lit_point(1.0, behind.intensity, 8.0, behind.range));
    ASSERT_GT(lit, 40);
    const Pixel alone = centre(matte({1, 1, 1, 1}), {behind}, {});
    expect_near(alone, {lit, lit, lit}, 1);
    const Pixel crowded = centre(matte({1, 1, 1, 1}), crowd, {});
    EXPECT_EQ(crowded.r, alone.r);
    EXPECT_EQ(crowded.g, alone.g);
    EXPECT_EQ(crowded.b, alone.b);
}

// The model's mirroring and scale leave a surface's normal as it is: a quad
// drawn through a model that mirrors x, and one that scales by 3, light as
// the plain quad does.
TEST_F(LitTest, MirroredAndScaledModelsKeepTheNormal)
{
    StandardMaterial m = matte({1, 1, 1, 1});
    m.cull = CullMode::None; // mirroring turns the quad's winding
    LightDesc light;
    light.position = {0.3f, 0.2f, -3.0f};
    light.intensity = 200'000.0f;
    light.range = 20.0f;
    auto lit_with = [&](const glm::mat4& model) {
        FrameDesc frame;
        frame.cameras = {ortho_camera(target, black)};
        frame.lights = {light};
        DrawItem item{mesh(quad(-1.0f / 3.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, -5.0f / 3.0f)),
                      standard_material(m)};
        item.model = model;
        frame.draws = {item};
        return pixel_at(draw(frame), 32, 32);
    };
    const Pixel plain = lit_with(glm::scale(glm::mat4{1.0f}, glm::vec3{3.0f}));
    ASSERT_GT(plain.r, 40);
    const Pixel mirrored = lit_with(glm::scale(glm::mat4{1.0f}, glm::vec3{-3.0f, 3.0f, 3.0f}));
    expect_near(mirrored, {plain.r, plain.g, plain.b}, 1);
    const Pixel unscaled = centre(m, {light}, {});
    expect_near(unscaled, {plain.r, plain.g, plain.b}, 1);
}

TEST_F(LitTest, LightTermsInPhysicalUnits)
{
    auto point = [](float distance, float lumens, float range) {
        LightDesc l;
        l.position = {0.0f, 0.0f, -5.0f + distance};
        l.intensity = lumens;
        l.range = range;
        return l;
    };
    auto spot = [&](glm::vec3 direction) {
        LightDesc l = point(2.0f, 100'000.0f, 10.0f);
        l.kind = LightKind::Spot;
        l.direction = direction;
        l.inner_angle = 0.2f;
        l.outer_angle = 0.4f;
        return l;
    };
    LightDesc sun;
    sun.kind = LightKind::Directional;
    sun.direction = {0, 0, -1};
    sun.intensity = 4000.0f;
    const AmbientDesc ambient_600{{1, 1, 1}, 600.0f, false};

    struct Case {
        const char* name;
        float albedo;
        std::vector<LightDesc> lights;
        AmbientDesc ambient;
        double want; // linear light
    };
    const Case cases[] = {
        {"point light within its range", 1.0f, {point(2.0f, 100'000.0f, 10.0f)}, {},
         ref::lit_point(1.0, 100'000.0, 2.0, 10.0)},
        {"point light near its range's end", 1.0f, {point(9.0f, 1'000'000.0f, 10.0f)}, {},
         ref::lit_point(1.0, 1'000'000.0, 9.0, 10.0)},
        {"point light beyond its range", 1.0f, {point(10.5f, 1'000'000.0f, 10.0f)}, {}, 0.0},
        {"two lights add", 0.5f, {point(2.0f, 50'000.0f, 10.0f), point(3.0f, 80'000.0f, 10.0f)}, {},
         ref::lit_point(0.5, 50'000.0, 2.0, 10.0) + ref::lit_point(0.5, 80'000.0, 3.0, 10.0)},
        {"spot light pointing at the surface", 1.0f, {spot({0, 0, -1})}, {},
         ref::lit_point(1.0, 100'000.0, 2.0, 10.0)},
        {"spot light pointing away", 1.0f, {spot({1, 0, 0})}, {}, 0.0},
        {"directional light in lux", 0.25f, {sun}, {}, 0.25 * 4000.0 / ref::pi * ref::exposure},
        {"ambient light", 0.5f, {}, ambient_600, 0.5 * 600.0 * ref::exposure},
        {"light from behind the surface", 1.0f, {point(-2.0f, 100'000.0f, 10.0f)}, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixel p = centre(matte({c.albedo, c.albedo, c.albedo, 1}), c.lights, c.ambient);
        expect_near(p, {ref::stored8(c.want), ref::stored8(c.want), ref::stored8(c.want)}, 1);
    }
}

TEST_F(LitTest, ALightmapReplacesTheAmbientTerm)
{
    const int texel = 100;
    const ImageId map = image(1, 1, {texel, texel, texel, 255});
    StandardMaterial m = matte({0.8f, 0.8f, 0.8f, 1});
    m.lightmap_exposure = 4586.04f;
    LightDesc sun;
    sun.kind = LightKind::Directional;
    sun.intensity = 4000.0f;
    sun.affects_lightmapped = false;
    const AmbientDesc ambient{{1, 1, 1}, 600.0f, false};
    const double want = ref::lit_lightmap(0.8, texel, 4586.04);
    expect_near(centre(m, {sun}, ambient, LightmapDesc{map}), {ref::stored8(want), ref::stored8(want), ref::stored8(want)},
                1);

    // The black lightmap takes the ambient light away and adds nothing.
    expect_near(centre(m, {}, ambient, LightmapDesc{renderer->black_image()}), {0, 0, 0}, 0);
    // An ambient light that reaches lightmapped meshes adds to the map.
    const AmbientDesc both{{1, 1, 1}, 600.0f, true};
    const double with_ambient = want + 0.8 * 600.0 * ref::exposure;
    expect_near(centre(m, {}, both, LightmapDesc{map}),
                {ref::stored8(with_ambient), ref::stored8(with_ambient), ref::stored8(with_ambient)}, 1);
}

TEST_F(LitTest, TheLightmapRectangleSelectsThePartOfTheImage)
{
    // Left texel dark, right texel bright; uv1 of the quad spans 0..1 and the
    // rectangle picks the right half only.
    const ImageId map = image(2, 1, {20, 20, 20, 255, 200, 200, 200, 255});
    StandardMaterial m = matte({1, 1, 1, 1});
    MeshData q = quad(-1, -1, 1, 1, -5);
    q.uv1 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    FrameDesc frame;
    frame.cameras = {ortho_camera(target, black)};
    DrawItem item{mesh(q), standard_material(m)};
    item.lightmap = LightmapDesc{map, {0.75f, 0.0f, 0.75f, 1.0f}};
    frame.draws = {item};
    const double want = ref::lit_lightmap(1.0, 200, 1.0);
    expect_near(pixel_at(draw(frame), 10, 32), {ref::stored8(want), ref::stored8(want), ref::stored8(want)}, 1);
}

TEST_F(LitTest, UnlitMaterialsShowTheirColourWhateverTheLight)
{
    StandardMaterial m = matte({0.5f, 0.25f, 1.0f, 1});
    m.unlit = true;
    LightDesc light;
    light.position = {0, 0, -3};
    light.intensity = 1e6f;
    expect_near(centre(m, {light}, {{1, 1, 1}, 600.0f, true}), {ref::stored8(0.5), ref::stored8(0.25), 255}, 1);
}

TEST_F(LitTest, BaseColourTextureVertexColourAndTheUvTransform)
{
    // A 2x1 texture: left red, right green. The transform maps u to 0.5 u +
    // 0.5, so the whole quad shows the right texel.
    const ImageId texture = image(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    const SamplerId nearest = renderer->sampler({AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                                 AddressMode::ClampToEdge, Filter::Nearest, Filter::Nearest,
                                                 Filter::Nearest});
    StandardMaterial m = matte({1, 1, 1, 1});
    m.unlit = true;
    m.uv_transform.matrix = glm::mat2{0.5f, 0.0f, 0.0f, 1.0f};
    m.uv_transform.offset = {0.5f, 0.0f};
    FrameDesc frame;
    frame.cameras = {ortho_camera(target, black)};
    // Vertex colours above 1 are kept and clamped by the target.
    frame.draws = {{mesh(quad(-1, -1, 1, 1, -5, {2.0f, 0.5f, 1.0f, 1.0f})), standard_material(m, {texture, nearest})}};
    const CapturedImage picture = draw(frame);
    expect_near(pixel_at(picture, 4, 32), {0, ref::stored8(0.5), 0}, 1);
    expect_near(pixel_at(picture, 60, 32), {0, ref::stored8(0.5), 0}, 1);
}

} // namespace
} // namespace render::gpu::testing
