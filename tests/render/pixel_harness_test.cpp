// The pixel harness: a small sRGB target pre-filled with a known colour, one
// quad or pass per table row, read back and compared with the CPU reference
// within 1/255. It runs every blend state, every fog variant and every
// full-screen pass of the renderer.
#include "gpu_support.hpp"
#include "reference.hpp"
#include "render/gamma_ramp.hpp"
#include "render/hit_blur.hpp"
#include "render/overlay.hpp"

#include <cstring>
#include <functional>

namespace render::gpu::testing {
namespace {

namespace ref = render::testing_reference;

// The background every row starts from, as the target stores it.
const glm::vec4 background{0.2f, 0.4f, 0.6f, 1.0f};

// The linear value that blending really starts from. The target keeps 8 bits per channel, so the
// colour is rounded on its way in: blue 0.6 is stored as 203, which reads back as about 0.597.
// References worked out from 0.6 would carry that difference into the comparison.
double stored_background(int channel)
{
    return ref::to_linear(ref::stored8(background[channel]) / 255.0);
}

// Takes a linear colour to the bytes an sRGB target holds, the form in which pixels are read back.
// References stay linear and unrounded until this last step.
std::array<int, 3> stored(glm::dvec3 linear)
{
    return {ref::stored8(linear.r), ref::stored8(linear.g), ref::stored8(linear.b)};
}

glm::dvec3 background_linear()
{
    return {stored_background(0), stored_background(1), stored_background(2)};
}

// Gives a block as the raw bytes of a uniform or pass. The bytes go over as they lie in memory, so
// Block must be trivially copyable and laid out, padding included, as the shader declares it.
template <class Block>
std::vector<std::uint8_t> bytes_of(const Block& block)
{
    std::vector<std::uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

// Adds to the GPU fixture a frame of one camera. The rows share the fixture's renderer and target,
// so they hand in a camera that clears to the background and start from the same picture.
class PixelHarness : public GpuTest {
protected:
    CapturedImage frame_with(std::vector<DrawItem> draws, CameraDesc camera)
    {
        FrameDesc frame;
        frame.cameras = {std::move(camera)};
        frame.draws = std::move(draws);
        return draw(frame);
    }
};

TEST_F(PixelHarness, EveryBlendStateOverTheBackground)
{
    const glm::dvec3 c{0.8, 0.5, 0.1};
    const double a = 0.5;
    const glm::dvec3 bg = background_linear();
    BlendFactors corona;
    // The colour is added whole and the background is dimmed by it; the alpha factors, zero and
    // one, leave the target's alpha alone. For red that is 0.8 + 0.2 x (1 - 0.8) = 0.84.
    corona.src_color = BlendFactor::One;
    corona.dst_color = BlendFactor::OneMinusSrcColor;
    corona.src_alpha = BlendFactor::Zero;
    corona.dst_alpha = BlendFactor::One;
    struct Row {
        const char* name;
        BlendMode mode;
        float cutoff;
        glm::dvec3 want;
    };
    // The alpha is 0.5 throughout. Against a cutoff of 0.4 the masked pixel is kept, against 0.6
    // it is dropped and the background shows. Multiply first mixes the colour with white by alpha,
    // so red 0.8 dims the background by 0.9, not by 0.8. Additive can pass 1, which the target
    // cuts off, and so does the reference.
    const Row rows[] = {
        {"opaque", BlendMode::Opaque, 0.5f, c},
        {"mask kept", BlendMode::Mask, 0.4f, c},
        {"mask dropped", BlendMode::Mask, 0.6f, bg},
        {"blend", BlendMode::Blend, 0.5f, c * a + bg * (1.0 - a)},
        {"additive", BlendMode::Additive, 0.5f, glm::min(bg + c * a, 1.0)},
        {"multiply", BlendMode::Multiply, 0.5f, bg * glm::mix(glm::dvec3(1.0), c, a)},
        {"modulate 2x", BlendMode::Modulate2x, 0.5f,
         {ref::modulate2x(bg.r, c.r), ref::modulate2x(bg.g, c.g), ref::modulate2x(bg.b, c.b)}},
        {"own factors: src + dst (1 - src)", BlendMode::Custom, 0.5f, c + bg * (1.0 - c)},
    };
    const MeshId square = mesh(quad(-1, -1, 1, 1, -5));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StandardMaterial m;
        m.base_color = {c, a};
        m.unlit = true;
        // Fog would change the colour before blending, and the rows are about blending alone.
        m.fog = false;
        m.alpha_mode = row.mode;
        m.alpha_cutoff = row.cutoff;
        MaterialDesc desc = standard_material_desc(standard, m);
        // Set on every row, although only the Custom row expects these factors. The other modes
        // must come out right with them present.
        desc.key.factors = corona;
        const MaterialId id = *renderer->create_material(desc);
        const CapturedImage image = frame_with({{square, id}}, ortho_camera(target, background));
        expect_near(pixel_at(image, 32, 32), stored(row.want), 1);
    }
}

TEST_F(PixelHarness, ADepthWriteWithoutTheDepthTestStillWritesDepth)
{
    // Drawn first (the lower material id) and nearer, over everything, but
    // writing its depth: the farther draw after it is hidden.
    StandardMaterial red;
    red.base_color = {1.0f, 0.0f, 0.0f, 1.0f};
    red.unlit = true;
    red.fog = false;
    MaterialDesc over = standard_material_desc(standard, red);
    // Vulkan writes no depth while a pipeline's depth test is disabled, so switching the test off
    // there would lose the write that the next flag asks for.
    over.key.depth_test = false;
    over.key.depth_write = true;
    const MaterialId first = *renderer->create_material(over);
    StandardMaterial green = red;
    green.base_color = {0.0f, 1.0f, 0.0f, 1.0f};
    // Keeps the usual depth test. At -5 it lies behind the red quad at -2, so it is hidden only if
    // red left its depth; otherwise the later green would cover the pixel.
    const MaterialId second = *renderer->create_material(standard_material_desc(standard, green));
    const CapturedImage image = frame_with({{mesh(quad(-1, -1, 1, 1, -2)), first}, {mesh(quad(-1, -1, 1, 1, -5)), second}},
                                           ortho_camera(target, background));
    expect_near(pixel_at(image, 32, 32), stored(glm::dvec3(1.0, 0.0, 0.0)), 1);
}

// A kind that shows each fog function of the library on a colour.
constexpr const char* fog_probe = R"(#version 450
//VIEW_LIB
//FRAGMENT_IN
//FOG_LIB
layout(set = 1, binding = 0) uniform ProbeBlock {
    vec4 color;
    vec4 variant;
} u_probe;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 c = u_probe.color;
    int v = int(u_probe.variant.x + 0.5);
    if (v == 0)
        out_color = apply_fog(c, v_world_position);
    else if (v == 1)
        out_color = apply_fog_black(c, v_world_position);
    else if (v == 2)
        out_color = vec4(vec3(fog_keep(v_world_position)), 1.0);
    else
        out_color = vec4(srgb_to_linear(fog_grey_stored(linear_to_srgb(c.rgb), v_world_position)), 1.0);
}
)";

TEST_F(PixelHarness, EveryFogVariant)
{
    // The 32 bytes are the two vec4 of ProbeBlock, the colour and the variant.
    auto probe = renderer->register_material_kind({"fog_probe", fog_probe, {{BindingKind::Uniform, 32}}});
    ASSERT_TRUE(probe) << probe.error().message;
    // The order is tied to the shader, which compares with 0, 1 and 2 and takes anything else as
    // the grey variant. A new variant needs its place in both.
    enum Variant { Fog, Black, Keep, Grey };
    struct Row {
        const char* name;
        FogStyle style;
        Variant variant;
        double color;
        glm::vec4 fog; // colour and strength
        float start, end;
        double want_centre; // the quad lies at planar depth 5
    };
    const double s = 0.5;
    // Depth 5 between 0 and 10 gives half fog, times the strength in the colour's fourth value:
    // 0.5 in the second row makes 0.25. Where the mix is done shows clearly: 0.5 is about 0.735 as
    // stored, and half of that is byte 94, while halving the linear 0.5 gives byte 137. That is
    // why some references pass through to_linear or to_stored and the engine's share does not.
    const Row rows[] = {
        // The served game's worked numbers: a stored mix, not a linear one.
        {"served: 0.5 into black fog at f = 0.5", FogStyle::Served, Fog, 0.5, {0, 0, 0, 1}, 0.0f, 10.0f,
         ref::served_fog(0.5, 0.0, 1.0, 5.0, 0.0, 10.0)},
        {"served: 0.2 into white fog at a = 0.25", FogStyle::Served, Fog, 0.2, {1, 1, 1, 0.5f}, 0.0f, 10.0f,
         ref::served_fog(0.2, 1.0, 0.5, 5.0, 0.0, 10.0)},
        {"served: colours above 1 are clamped first", FogStyle::Served, Fog, 3.0, {0, 0, 0, 1}, 0.0f, 10.0f,
         ref::served_fog(1.0, 0.0, 1.0, 5.0, 0.0, 10.0)},
        {"served: nearer than the start", FogStyle::Served, Fog, 0.5, {0, 0, 0, 1}, 6.0f, 10.0f, 0.5},
        {"served: beyond the end takes the fog to its strength", FogStyle::Served, Fog, 0.5, {1, 1, 1, 0.75f}, 1.0f,
         4.0f, ref::served_fog(0.5, 1.0, 0.75, 5.0, 1.0, 4.0)},
        {"engine: 0.5 into black fog at f = 0.5", FogStyle::Engine, Fog, 0.5, {0, 0, 0, 1}, 0.0f, 10.0f,
         ref::engine_fog(0.5, 0.0, 1.0, 5.0, 0.0, 10.0)},
        {"served: toward black", FogStyle::Served, Black, 0.6, {1, 1, 1, 1}, 0.0f, 10.0f,
         ref::served_fog(0.6, 0.0, 1.0, 5.0, 0.0, 10.0)},
        {"served: the share that survives", FogStyle::Served, Keep, 0.0, {1, 1, 1, 0.8f}, 0.0f, 10.0f,
         ref::to_linear(1.0 - 0.8 * 0.5)},
        {"engine: the share that survives", FogStyle::Engine, Keep, 0.0, {1, 1, 1, 0.8f}, 0.0f, 10.0f, 1.0 - 0.8 * 0.5},
        {"served: toward the neutral grey", FogStyle::Served, Grey, 0.9, {1, 1, 1, 1}, 0.0f, 10.0f,
         ref::to_linear(0.5 + (ref::to_stored(0.9) - 0.5) * (1.0 - 0.5))},
    };
    const MeshId square = mesh(quad(-1, -1, 1, 1, -5));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The variant travels as a float, since the block holds only vec4; the shader adds 0.5
        // before cutting it to an integer, so it can't fall to the number below.
        const glm::vec4 block[2] = {{float(row.color), float(row.color), float(row.color), 1.0f},
                                    {float(row.variant), 0, 0, 0}};
        // Opaque, so that the probe's output reaches the target without the background mixed in.
        MaterialDesc desc{*probe, {bytes_of(block)}, pipeline_key_for(BlendMode::Opaque)};
        const MaterialId id = *renderer->create_material(desc);
        CameraDesc camera = ortho_camera(target, background);
        camera.fog = {true, row.fog, row.start, row.end, row.style};
        const CapturedImage image = frame_with({{square, id}}, camera);
        // One value serves for the three channels because the colours and the fogs of the rows are
        // all grey.
        const int want = ref::stored8(row.want_centre);
        expect_near(pixel_at(image, 32, 32), {want, want, want}, 1);
    }
    (void)s;
}

TEST_F(PixelHarness, TheServedFogGoesByPlanarDepthTheEnginesByDistance)
{
    // An ortho camera: the corner of a quad at depth 5 is farther from the
    // camera than its centre, at the same planar depth.
    StandardMaterial m;
    m.base_color = {0.5f, 0.5f, 0.5f, 1.0f};
    m.unlit = true;
    const MeshId square = mesh(quad(-1, -1, 1, 1, -5));
    const MaterialId id = standard_material(m);
    for (FogStyle style : {FogStyle::Served, FogStyle::Engine}) {
        CameraDesc camera = ortho_camera(target, background);
        // Black fog from 0 to 10, so a greater depth means a darker pixel and the two measures can
        // be told apart by brightness.
        camera.fog = {true, {0, 0, 0, 1}, 0.0f, 10.0f, style};
        const CapturedImage image = frame_with({{square, id}}, camera);
        const Pixel centre = pixel_at(image, 32, 32);
        const Pixel corner = pixel_at(image, 0, 0);
        if (style == FogStyle::Served) {
            // Equal without a tolerance: the planar depth is 5 at both pixels, so the same fog
            // applies.
            EXPECT_EQ(centre.r, corner.r);
        } else {
            // The view spans -1 to 1 over 64 pixels, so the centre of pixel 0 lies 63/64 from the
            // middle on both axes. The distance there is about 5.19 instead of 5, which takes a
            // little more of the black fog.
            const double d = std::sqrt(5.0 * 5.0 + 2.0 * (63.0 / 64.0) * (63.0 / 64.0));
            EXPECT_NEAR(corner.r, ref::stored8(ref::engine_fog(0.5, 0.0, 1.0, d, 0.0, 10.0)), 1);
            EXPECT_LT(corner.r, centre.r);
        }
    }
}

// Bilinear sampling of a picture given by texel values, clamped at the edges.
double bilinear(const std::function<double(int, int)>& texel, double x, double y, int size)
{
    // Texel centres lie at half coordinates. Taking off 0.5 makes x = 10.5 fall on texel 10 alone,
    // with no share of texel 11.
    const double fx = x - 0.5;
    const double fy = y - 0.5;
    // Floor and not a plain cast, which rounds toward zero: left of the first centre, fx = -0.5
    // must give -1, so that the weight tx stays between 0 and 1. Index -1 is then clamped to the
    // edge texel.
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const double tx = fx - x0;
    const double ty = fy - y0;
    auto at = [&](int i, int j) { return texel(std::clamp(i, 0, size - 1), std::clamp(j, 0, size - 1)); };
    return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
           (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
}

TEST_F(PixelHarness, EveryFullScreenPass)
{
    const auto gamma = renderer->register_post_pass_kind(gamma_ramp::gamma_pass_kind());
    const auto blur = renderer->register_post_pass_kind(hit_blur::blur_pass_kind());
    ASSERT_TRUE(gamma) << gamma.error().message;
    ASSERT_TRUE(blur) << blur.error().message;
    // Left half white, right half the background.
    StandardMaterial white;
    white.unlit = true;
    const DrawItem left{mesh(quad(-1, -1, 0, 1, -5)), standard_material(white)};
    const glm::dvec3 bg = background_linear();
    // The same picture as a function, for the references: the quad ends at x = 0 in the view,
    // which is the line between columns 31 and 32. Rows don't matter, so y goes unused.
    auto picture = [&](int x, int, int channel) { return x < 32 ? 1.0 : bg[channel]; };

    struct Row {
        const char* name;
        PostPassDesc pass;
        std::function<double(int x, int y, int channel)> want;
    };
    const gamma_ramp::GammaRampPass served{{0.8f, 0.7f, 0.8f, 0.0f}};
    const gamma_ramp::GammaRampPass neutral{{0.5f, 0.5f, 1.0f, 0.0f}};
    // A step of 4/64 of the picture is four pixels; the reference multiplies by 64 again to count
    // in pixels.
    const hit_blur::HitBlurPass wide{{4.0f / 64.0f, 4.0f / 64.0f}, 1.0f, 0.0f};
    const hit_blur::HitBlurPass half{{4.0f / 64.0f, 4.0f / 64.0f}, 0.5f, 0.0f};
    // Builds the reference for a blur pass: the weighted taps around the pixel's centre, read with
    // the same bilinear filter and edge clamp as a sampler, then mixed with the sharp picture by
    // the amount. The pass is captured by value, since the returned function runs after this call
    // has ended.
    auto blurred = [&](const hit_blur::HitBlurPass& p) {
        return [&, p](int x, int y, int channel) {
            double sum = 0;
            for (const hit_blur::BlurTap& tap : hit_blur::blur_taps()) {
                const double sx = x + 0.5 + tap.offset.x * p.step.x * 64.0;
                const double sy = y + 0.5 + tap.offset.y * p.step.y * 64.0;
                // The sum is made of linear values; only the finished pixel is encoded by
                // stored().
                sum += tap.weight * bilinear([&](int i, int j) { return picture(i, j, channel); }, sx, sy, 64);
            }
            return picture(x, y, channel) * (1.0 - p.amount) + sum * p.amount;
        };
    };
    const Row rows[] = {
        {"gamma ramp of the served game", {*gamma, bytes_of(served)},
         [&](int x, int y, int ch) { return ref::gamma_pass(picture(x, y, ch), 0.8, 0.7, 0.8); }},
        {"gamma ramp near the identity", {*gamma, bytes_of(neutral)},
         [&](int x, int y, int ch) { return ref::gamma_pass(picture(x, y, ch), 0.5, 0.5, 1.0); }},
        {"hit blur at full amount", {*blur, bytes_of(wide)}, blurred(wide)},
        {"hit blur at half amount", {*blur, bytes_of(half)}, blurred(half)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CameraDesc camera = ortho_camera(target, background);
        camera.posts = {row.pass};
        const CapturedImage image = frame_with({left}, camera);
        // Columns 30, 31 and 33 lie close to the edge between 31 and 32, where the blur mixes both
        // sides. Columns 10 and 50 lie beyond its reach and must keep their flat colour.
        for (auto [x, y] : {std::pair{10, 32}, std::pair{30, 20}, std::pair{31, 40}, std::pair{33, 8}, std::pair{50, 50}}) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
            expect_near(pixel_at(image, x, y), stored({row.want(x, y, 0), row.want(x, y, 1), row.want(x, y, 2)}), 1);
        }
    }
}

// The hit blur at half size (a processor device's default): drawn from the
// whole picture at half the width and height and composed over it. It still
// blurs the edge between white and the background as the full pass does,
// within what interpolating the blurred half between its pixels changes, and
// leaves what lies beyond the blur's reach as it was.
TEST_F(PixelHarness, TheHalfSizeHitBlurBlursAsTheFullOne)
{
    const auto full = renderer->register_post_pass_kind(hit_blur::blur_pass_kind());
    const auto reduced = renderer->register_post_pass_kind(hit_blur::half_blur_pass_kind());
    ASSERT_TRUE(full) << full.error().message;
    ASSERT_TRUE(reduced) << reduced.error().message;
    StandardMaterial white;
    white.unlit = true;
    const DrawItem left{mesh(quad(-1, -1, 0, 1, -5)), standard_material(white)};
    // The picture with no pass at all, which tells the pixels a blur changed from those it left
    // alone.
    const CapturedImage sharp = frame_with({left}, ortho_camera(target, background));
    for (const float amount : {1.0f, 0.5f}) {
        SCOPED_TRACE(amount);
        const hit_blur::HitBlurPass pass{{4.0f / 64.0f, 4.0f / 64.0f}, amount, 0.0f};
        CameraDesc camera = ortho_camera(target, background);
        // Here the full-size pass is the reference in place of the CPU's, which
        // EveryFullScreenPass has compared it with.
        camera.posts = {{*full, bytes_of(pass)}};
        const CapturedImage want = frame_with({left}, camera);
        camera.posts = {{*reduced, bytes_of(pass)}};
        const CapturedImage got = frame_with({left}, camera);
        // Counts the pixels that both passes change. The wide tolerance of 16 alone would let a
        // weak blur through, so a minimum is asked for at the end.
        int blurred = 0;
        // The edge runs straight down, so rows are alike and every third, 22 in all, is enough.
        // Over them, a count above 100 needs about five changed columns a row.
        for (std::uint32_t y = 0; y < 64; y += 3)
            for (std::uint32_t x = 0; x < 64; ++x) {
                SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
                const Pixel w = pixel_at(want, x, y);
                // A hard white edge at full amount: up to 14 of 255 one
                // column from the edge's blurred end.
                expect_near(pixel_at(got, x, y), {w.r, w.g, w.b}, 16);
                const Pixel before = pixel_at(sharp, x, y);
                // Red is enough to see a change, as it differs between white and the background.
                // The check after it leaves six columns free on either side of the edge: the four
                // of the blur's reach and two more, the width of one half-size pixel.
                if (w.r != before.r)
                    blurred += pixel_at(got, x, y).r != before.r ? 1 : 0;
                // Beyond the blur's reach of the edge (four pixels), the picture stays.
                if (x < 26 || x > 37)
                    expect_near(pixel_at(got, x, y), {before.r, before.g, before.b}, 1);
            }
        EXPECT_GT(blurred, 100); // the edge's pixels the full blur changes, the half one changes too
    }
}

TEST_F(PixelHarness, TheOverlayModulatesTwiceAndKeepsTheAlpha)
{
    auto kind = renderer->register_material_kind(overlay::overlay_kind_desc());
    ASSERT_TRUE(kind) << kind.error().message;
    const glm::dvec3 bg = background_linear();
    // The background with an alpha of its own: at 1 an overlay that overwrote alpha with its own 1
    // would go unnoticed, while 0.5 has to come back as 128.
    const glm::vec4 half_alpha{background.r, background.g, background.b, 0.5f};
    // The overlay doubles the product, so 0.5 leaves the picture as it is, 0.25 darkens it, and
    // 0.75 and 1.0 brighten it.
    for (double q : {0.5, 0.25, 0.75, 1.0}) {
        SCOPED_TRACE(q);
        const MaterialDesc desc{*kind, {bytes_of(glm::vec4(float(q), float(q), float(q), 1.0f))},
                                overlay::overlay_pipeline_key()};
        const MaterialId id = *renderer->create_material(desc);
        // The quad reaches past the view on all sides, so the whole target is covered.
        const CapturedImage image = frame_with({{mesh(quad(-2, -2, 2, 2, -1)), id}}, ortho_camera(target, half_alpha));
        expect_near(pixel_at(image, 32, 32),
                    stored({ref::modulate2x(bg.r, q), ref::modulate2x(bg.g, q), ref::modulate2x(bg.b, q)}), 1);
        EXPECT_NEAR(pixel_at(image, 32, 32).a, 128, 1);
    }
}

// A pass changes the picture after a multisampled camera resolved into it; a
// later camera that draws over the picture without clearing must start from
// the changed picture, not from its own older multisampled copy.
TEST_F(PixelHarness, CamerasAfterAPassDrawOverThePassesResult)
{
    const auto gamma = renderer->register_post_pass_kind(gamma_ramp::gamma_pass_kind());
    auto overlay_kind = renderer->register_material_kind(overlay::overlay_kind_desc());
    ASSERT_TRUE(gamma && overlay_kind);
    const gamma_ramp::GammaRampPass served{{0.8f, 0.7f, 0.8f, 0.0f}};
    // Grey 0.5 doubles back to 1 and changes nothing. Whatever the second camera started from is
    // therefore what the final pixel shows.
    const MaterialId neutral = *renderer->create_material(
        {*overlay_kind, {bytes_of(glm::vec4(0.5f, 0.5f, 0.5f, 1.0f))}, overlay::overlay_pipeline_key()});
    // With one sample the camera has no separate multisampled image to go stale; with four it has,
    // and both must end with the same colour.
    for (std::uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        CameraDesc world = ortho_camera(target, background);
        world.msaa = samples;
        world.posts = {{*gamma, bytes_of(served)}};
        // No clear colour: this camera keeps what is in the target and draws on top of it.
        CameraDesc over = ortho_camera(target, std::nullopt);
        over.order = 1;
        // The quad is on layer 2 as well, so it belongs to this camera; the first one gives only
        // the cleared background and the gamma pass over it.
        over.layers = 2;
        over.msaa = samples;
        FrameDesc frame;
        frame.cameras = {world, over};
        frame.draws = {{mesh(quad(-2, -2, 2, 2, -1)), neutral, glm::mat4{1}, 2}};
        const glm::dvec3 bg = background_linear();
        // The background after the gamma pass is expected. Starting from the older multisampled
        // copy would bring back the plain background instead.
        expect_near(pixel_at(draw(frame), 32, 32),
                    stored({ref::gamma_pass(bg.r, 0.8, 0.7, 0.8), ref::gamma_pass(bg.g, 0.8, 0.7, 0.8),
                            ref::gamma_pass(bg.b, 0.8, 0.7, 0.8)}),
                    1);
    }
}

} // namespace
} // namespace render::gpu::testing
