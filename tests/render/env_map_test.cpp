// The environment-map material: a CPU reference of its reflection and mix
// with a cube of six single-texel faces, checked against worked directions,
// and the material drawn through the real plugin in pixel rows.
#include "app_pixels.hpp"
#include "reference.hpp"
#include "render/env_map.hpp"

#include <glm/gtc/quaternion.hpp>

namespace render::env_map {
namespace {

namespace ref = render::testing_reference;
using gpu::testing::pixel_at;

// ---- CPU reference, from the shader's definitions

// Cube faces in the renderer's order: +X, -X, +Y, -Y, +Z, -Z.
enum Face { pos_x, neg_x, pos_y, neg_y, pos_z, neg_z };

// The reflected view ray as the cube is looked up: served-game axes
// (X = -engine z, Y = engine x, Z = engine y), or camera space with z forward.
glm::dvec3 lookup(glm::dvec3 view_dir, glm::dvec3 normal, const glm::dmat3& world_to_camera, bool camera_space)
{
    // Mirrors the ray about the plane across the normal, which must be unit length. The normal
    // appears twice in the product, so its sign cancels and a back face reflects like a front one.
    // With the view along -z and the normal (0.5, 0, 0.866), the dot product is -0.866 and r is
    // (0.866, 0, 0.5).
    const glm::dvec3 r = view_dir - 2.0 * glm::dot(normal, view_dir) * normal;
    if (camera_space) {
        // The camera looks down its own -z, so negating z gives the forward-positive axis the cube
        // lookup uses. A ray straight back at the viewer, (0, 0, 1), becomes (0, 0, -1).
        const glm::dvec3 v = world_to_camera * r;
        return {v.x, v.y, -v.z};
    }
    // Continuing the example above, (0.866, 0, 0.5) becomes (-0.5, 0.866, 0), whose largest part
    // is +Y.
    return {-r.z, r.x, r.y};
}

// The component with the largest magnitude picks the face and its sign picks the side. Ties go to
// x, then y, so the test directions are kept well away from cube edges.
Face face_of(glm::dvec3 d)
{
    const glm::dvec3 a = glm::abs(d);
    if (a.x >= a.y && a.x >= a.z)
        return d.x > 0 ? pos_x : neg_x;
    if (a.y >= a.z)
        return d.y > 0 ? pos_y : neg_y;
    return d.z > 0 ? pos_z : neg_z;
}

// Base against environment by the mask weight, times the baked light.
double env_mix(double base, double env, double mask, bool has_uv, std::uint32_t flags, double vertex)
{
    // Without coordinates the weight is 1 before the inversion below, so an inverted mask then
    // gives the environment alone.
    double a = has_uv ? mask : 1.0;
    if (flags & env_flag::invert_mask)
        a = 1.0 - a;
    // Inverting and swapping together cancel out: a mask of 0.25 becomes 0.75, and env * 0.75 +
    // base * 0.25 is the plain mix again.
    const double colour = (flags & env_flag::swap_layers) ? env * a + base * (1.0 - a) : base * a + env * (1.0 - a);
    return colour * vertex;
}

// The glow layer over an opaque colour, mixed as stored values, then the
// colour modifier's factor on the stored result.
double glow_over(double lit, double glow, double mask_alpha, double cmod)
{
    // Both layers are clamped before encoding. The mix is done on encoded values because blending
    // the linear ones would give a different colour for any partial mask.
    const double stored = ref::to_stored(std::clamp(lit, 0.0, 1.0)) * (1.0 - mask_alpha) +
                          ref::to_stored(std::clamp(glow, 0.0, 1.0)) * mask_alpha;
    // The factor scales the encoded value, so 0.5 halves the stored byte and not the light. The
    // clamp holds back factors above 1.
    return ref::to_linear(std::clamp(stored * cmod, 0.0, 1.0));
}

TEST(EnvReference, ReflectionsLookUpTheWorkedFaces)
{
    const glm::dvec3 down{0, 0, -1}; // looking along engine -z
    const glm::dmat3 unturned(1.0);
    // Sine and cosine of 30 degrees, which keep the normals unit length. A normal turned by 30
    // degrees turns the reflection by 60, far enough to leave the face it started on.
    const double s = 0.5, c = std::sqrt(3.0) / 2.0;
    struct Case {
        const char* name;
        glm::dvec3 normal;
        bool camera_space;
        glm::dvec3 want;
        Face face;
    };
    const Case cases[] = {
        {"facing the viewer reflects back along served -X", {0, 0, 1}, false, {-1, 0, 0}, neg_x},
        {"turned toward engine +x reflects toward served +Y", {s, 0, c}, false, {-s, c, 0}, pos_y},
        {"tilted toward engine +y reflects toward served +Z", {0, s, c}, false, {-s, 0, c}, pos_z},
        {"the negated normal of a back face reflects alike", {-s, 0, -c}, false, {-s, c, 0}, pos_y},
        {"camera space: straight back is camera -z", {0, 0, 1}, true, {0, 0, -1}, neg_z},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const glm::dvec3 got = lookup(down, k.normal, unturned, k.camera_space);
        EXPECT_NEAR(got.x, k.want.x, 1e-12);
        EXPECT_NEAR(got.y, k.want.y, 1e-12);
        EXPECT_NEAR(got.z, k.want.z, 1e-12);
        EXPECT_EQ(face_of(got), k.face);
    }
    EXPECT_DOUBLE_EQ(env_mix(0.2, 0.8, 1.0, true, 0, 1.0), 0.2) << "mask 1: the base alone";
    EXPECT_DOUBLE_EQ(env_mix(0.2, 0.8, 1.0, true, env_flag::swap_layers, 1.0), 0.8) << "swapped: the environment";
    EXPECT_DOUBLE_EQ(env_mix(0.2, 0.8, 1.0, true, env_flag::invert_mask, 1.0), 0.8) << "inverted: the environment";
    // The mask of 0 passed here must be ignored: 0.2 * 0.5 is 0.1, while reading it would give 0.8
    // * 0.5 = 0.4.
    EXPECT_DOUBLE_EQ(env_mix(0.2, 0.8, 0.0, false, 0, 0.5), 0.1) << "no coordinates: weight 1";
}

// ---- the shader in pixel rows

std::array<int, 3> stored3(glm::dvec3 linear)
{
    return {ref::stored8(linear.r), ref::stored8(linear.g), ref::stored8(linear.b)};
}

// Stored 8-bit face colours of the test cube, in face order.
constexpr std::array<std::array<std::uint8_t, 3>, 6> face_bytes{
    {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {40, 200, 200}, {200, 40, 200}}};

// Decodes the stored bytes to the linear values the mix works in. Indexing by the enum means
// face_bytes must stay in the order of Face.
glm::dvec3 face_linear(Face face)
{
    const auto& b = face_bytes[face];
    return {ref::to_linear(b[0] / 255.0), ref::to_linear(b[1] / 255.0), ref::to_linear(b[2] / 255.0)};
}

// Holds one app and one cube for a test, while draw() can be called many times, each call
// replacing the quad of the last one.
class EnvPixels : public gpu::testing::AppPixelTest {
protected:
    void SetUp() override
    {
        start({0, 0, 0, 1}, EnvMapPlugin{});
        if (!r)
            return;
        gpu::ImageData cube{1, 1, 6, 1, true, {}};
        for (const auto& face : face_bytes)
            cube.bytes.insert(cube.bytes.end(), {face[0], face[1], face[2], 255});
        // Nearest texels: each direction reads its face's one colour, unblended
        // with the neighbouring faces.
        gpu::SamplerDesc nearest;
        nearest.mag = nearest.min = gpu::Filter::Nearest;
        cubemap = images().add(gpu::Image{cube, nearest});
    }

    core::Assets<gpu::Image>& images() { return app.world().resource_mut<core::Assets<gpu::Image>>(); }

    // A one-texel image, so the sampled value doesn't depend on where on the quad the pixel falls.
    core::Handle<gpu::Image> texel(std::array<std::uint8_t, 4> rgba)
    {
        return images().add(gpu::Image{{1, 1, 1, 1, true, {rgba[0], rgba[1], rgba[2], rgba[3]}}});
    }

    // A quad through the origin turned by `turn`, drawn with this material;
    // the camera turns with it when asked. Returns the centre pixel.
    gpu::testing::Pixel draw(EnvExt ext, glm::vec4 base, glm::quat turn = {1, 0, 0, 0}, bool camera_turns = false,
                             bool with_uv = true, glm::vec4 vertex = glm::vec4(1.0f))
    {
        core::World& world = app.world();
        // Earlier quads also pass through the origin and would compete for the same centre pixel.
        for (const core::Entity e : spawned)
            world.despawn(e);
        spawned.clear();
        gpu::MeshData quad = gpu::testing::quad(-1, -1, 1, 1, 0, vertex);
        if (!with_uv)
            quad.uv0.clear();
        EnvMaterial m;
        m.base.base_color = base;
        // The back-face case and the turned quads need both sides drawn.
        m.base.cull = gpu::CullMode::None;
        // Replaces whatever cube the caller set; the masks, glow and flags stay as given.
        ext.cubemap = cubemap;
        m.extension = std::move(ext);
        const auto mesh = world.resource_mut<core::Assets<gpu::Mesh>>().add(gpu::Mesh{quad});
        const auto material = world.resource_mut<core::Assets<EnvMaterial>>().add(std::move(m));
        core::Transform at;
        at.rotation = turn;
        spawned.push_back(world.spawn(at, gpu::Mesh3d{mesh}, gpu::MeshMaterial3d<EnvMaterial>{material}));
        core::Transform eye = core::Transform::from_translation({0, 0, 5});
        // Position and rotation turn together, so the camera orbits the origin and still sees the
        // quad face on.
        if (camera_turns) {
            eye.translation = turn * eye.translation;
            eye.rotation = turn;
        }
        // Written on every draw, so a turned camera doesn't carry over into the next case.
        world.insert(camera_entity, eye);
        return pixel_at(frame(), 32, 32);
    }

    core::Handle<gpu::Image> cubemap;
    std::vector<core::Entity> spawned;
};

const glm::vec4 base_grey{0.3f, 0.3f, 0.3f, 1.0f};

TEST_F(EnvPixels, TheReflectionPicksTheFaceOfTheServedAxes)
{
    const float angle = glm::radians(30.0f);
    // With the camera turned along, the ray comes straight back along the normal. At 60 degrees
    // that is (0.866, 0, 0.5), looked up as (-0.5, 0.866, 0) on +Y. At 30 degrees it would still
    // land on -X, and world space could not be told from an unturned surface.
    const glm::quat steep = glm::angleAxis(glm::radians(60.0f), glm::vec3(0, 1, 0));
    struct Case {
        const char* name;
        glm::quat turn;
        bool camera_turns;
        std::uint32_t flags;
        Face face;
    };
    // The first four turns reproduce the normals of the CPU reference test. Turning by 180 + 30
    // degrees about y gives (-0.5, 0, -0.866), the negated normal worked there.
    const Case cases[] = {
        {"facing the camera", {1, 0, 0, 0}, false, 0, neg_x},
        {"turned about y", glm::angleAxis(angle, glm::vec3(0, 1, 0)), false, 0, pos_y},
        {"tilted about x", glm::angleAxis(-angle, glm::vec3(1, 0, 0)), false, 0, pos_z},
        {"a back face", glm::angleAxis(glm::pi<float>() + angle, glm::vec3(0, 1, 0)), false, 0, pos_y},
        {"camera space", {1, 0, 0, 0}, false, env_flag::camera_space, neg_z},
        {"camera space stays put when the camera turns with the surface", steep, true, env_flag::camera_space,
         neg_z},
        {"world space moves when the camera turns with the surface", steep, true, 0, pos_y},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvExt ext;
        ext.flags = c.flags | env_flag::invert_mask; // the default white mask inverted: the environment alone
        gpu::testing::expect_near(draw(ext, base_grey, c.turn, c.camera_turns), stored3(face_linear(c.face)), 1);
    }
}

TEST_F(EnvPixels, TheMaskWeighsBaseAgainstEnvironment)
{
    const double base = 0.3;
    // An unturned quad facing the camera reflects to -X, so this is the one face these cases mix
    // in.
    const glm::dvec3 env = face_linear(neg_x);
    // A different factor for each channel, so a swapped or missing channel of the vertex colour
    // shows up.
    const glm::dvec3 vertex{0.5, 1.0, 0.25};
    struct Case {
        const char* name;
        std::uint8_t mask;
        std::uint32_t flags;
        bool with_uv;
    };
    // For the plain quarter mask, red is 0.3 * 0.251 + 0.021 * 0.749 = 0.091, then halved by the
    // vertex colour to about 0.046. The last case has a mask of 0 and still expects the base.
    const Case cases[] = {
        {"full mask: base only", 255, 0, true},
        {"full mask swapped: environment only", 255, env_flag::swap_layers, true},
        {"full mask inverted: environment only", 255, env_flag::invert_mask, true},
        {"a quarter mask", 64, 0, true},
        {"a quarter mask swapped and inverted", 64, env_flag::swap_layers | env_flag::invert_mask, true},
        {"no texture coordinates: weight 1 whatever the mask", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvExt ext;
        ext.flags = c.flags;
        // The weight sits in alpha with black colour channels, so a shader reading red instead
        // would fail the full-mask cases.
        ext.mask = texel({0, 0, 0, c.mask});
        // Alpha is used as a plain fraction, without the decoding the colour channels get.
        const double m = c.mask / 255.0;
        glm::dvec3 want;
        for (int i = 0; i < 3; ++i)
            want[i] = env_mix(base, env[i], m, c.with_uv, c.flags, vertex[i]);
        gpu::testing::expect_near(draw(ext, base_grey, {1, 0, 0, 0}, false, c.with_uv, glm::vec4(vertex, 1.0f)),
                                  stored3(want), 1);
    }
}

TEST_F(EnvPixels, GlowLayerAndColourModifierGoOnTop)
{
    EnvExt ext;
    ext.mask = texel({0, 0, 0, 255}); // the base alone: 0.3 grey
    ext.glow = texel({255, 0, 0, 255});
    ext.glow_mask = texel({0, 0, 0, 64});
    ext.glow_params.flags = glow::GLOW_LAYER | glow::GLOW_MASKED | glow::GLOW_CMOD;
    ext.glow_params.cmod = {0.5f, 1.0f, 1.0f, 1.0f};
    const double a = 64.0 / 255.0;
    {
        SCOPED_TRACE("the masked glow, then half the stored red");
        // In red, 0.3 is stored as 0.584; mixing in a quarter of full glow gives 0.584 * 0.749 +
        // 0.251 = 0.688, and the modifier halves that to 0.344. Green and blue have no glow, so
        // the mask only darkens them, to 0.437 stored.
        const glm::dvec3 want{glow_over(0.3, 1.0, a, 0.5), glow_over(0.3, 0.0, a, 1.0), glow_over(0.3, 0.0, a, 1.0)};
        gpu::testing::expect_near(draw(ext, base_grey), stored3(want), 1);
    }
    {
        SCOPED_TRACE("without texture coordinates no glow, but the modifier still applies");
        // A mask alpha of 0 removes the glow term, leaving half of the stored 0.584 in red.
        const glm::dvec3 want{glow_over(0.3, 0.0, 0.0, 0.5), 0.3, 0.3};
        gpu::testing::expect_near(draw(ext, base_grey, {1, 0, 0, 0}, false, false), stored3(want), 1);
    }
    {
        SCOPED_TRACE("no glow flags: neither");
        // The glow textures stay set, so this shows that the parameters, not the presence of
        // images, switch the layer on.
        ext.glow_params = {};
        gpu::testing::expect_near(draw(ext, base_grey), stored3(glm::dvec3(0.3)), 1);
    }
}

// Works on the assembled text and the binding list alone, so it needs no device.
TEST(EnvShader, TheGlowLibraryIsSplicedAtItsMarkerOnly)
{
    const std::string text = assemble_env_shader();
    EXPECT_EQ(text.find("//GLOW_LIB"), std::string::npos);
    EXPECT_NE(text.find(std::string(glow::glow_library())), std::string::npos);
    std::vector<std::int32_t> numbers;
    for (const gpu::BindingDesc& b : env_bindings())
        numbers.push_back(b.number);
    // The comparison covers order as well as values: adding, removing or reordering a binding
    // means updating this list.
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{100, 101, 103, 110, 111, 113}));
}

} // namespace
} // namespace render::env_map
