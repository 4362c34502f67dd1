// Offscreen pixel tests of the GPU layer: what lands in the target.
#include "gpu_support.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>

namespace render::gpu::testing {
namespace {

// Colours here are linear while the target stores sRGB, so the 0.5 reads back as 188. Blue alone
// lets a red draw show what it kept and what it added.
const glm::vec4 background{0.0f, 0.0f, 0.5f, 1.0f};

// One red quad in each blend mode over the same background. The quad covers the middle of the view
// only, so the corner pixel checks in each case that the background itself is untouched.
TEST_F(GpuTest, AlphaModesOverAKnownBackground)
{
    struct Case {
        const char* name;
        BlendMode mode;
        float alpha;
        std::array<int, 3> want;
    };
    // Blending at 0.5 leaves half of each linear value: red 0.5 is stored as 188 and blue 0.25 as
    // 137. Additive keeps the whole blue, so both channels read 188.
    const Case cases[] = {
        {"opaque ignores alpha", BlendMode::Opaque, 0.5f, {255, 0, 0}},
        {"mask keeps alpha above the cutoff", BlendMode::Mask, 0.7f, {255, 0, 0}},
        {"mask drops alpha below the cutoff", BlendMode::Mask, 0.5f, {0, 0, srgb8(0.5f)}},
        {"blend mixes by alpha in linear light", BlendMode::Blend, 0.5f, {srgb8(0.5f), 0, srgb8(0.25f)}},
        {"additive adds colour times alpha", BlendMode::Additive, 0.5f, {srgb8(0.5f), 0, srgb8(0.5f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnlitParams params;
        params.base_color = {1, 0, 0, c.alpha};
        params.alpha_mode = c.mode;
        // Set in every case, though only mask mode uses it: the opaque, blended and additive draws
        // have alpha 0.5, below the cut-off, and still appear.
        params.alpha_cutoff = 0.6f;
        FrameDesc frame;
        frame.cameras = {ortho_camera(target, background)};
        frame.draws = {{mesh(quad(-0.5f, -0.5f, 0.5f, 0.5f, -5)), material(params)}};
        const CapturedImage image = draw(frame);
        // Stops the test when the picture is not the expected size, before any pixel is read from
        // it.
        ASSERT_EQ(image.width, 64u);
        expect_near(pixel_at(image, 32, 32), c.want);
        expect_near(pixel_at(image, 2, 2), {0, 0, srgb8(0.5f)});
    }
}

TEST_F(GpuTest, TranslucentDrawsSortBackToFront)
{
    UnlitParams red{.base_color = {1, 0, 0, 0.5f}, .alpha_mode = BlendMode::Blend};
    UnlitParams green{.base_color = {0, 1, 0, 0.5f}, .alpha_mode = BlendMode::Blend};
    FrameDesc frame;
    frame.cameras = {ortho_camera(target, glm::vec4{0, 0, 0, 1})};
    // Listed near first: the far green one must still be drawn first. Draws
    // sort by their transform's position.
    const MeshId square = mesh(quad(-1, -1, 1, 1, 0));
    // The mesh lies at z = 0 and the transforms alone set the depth. Vertices at different depths
    // under one shared transform would give the sort nothing to go by.
    const glm::mat4 near = glm::translate(glm::mat4{1}, {0, 0, -2});
    const glm::mat4 far = glm::translate(glm::mat4{1}, {0, 0, -8});
    frame.draws = {{square, material(red), near}, {square, material(green), far}};
    // Green leaves 0.5, then red over it leaves red 0.5 and green 0.25, stored as 188 and 137. In
    // the wrong order the two channels would be swapped.
    expect_near(pixel_at(draw(frame), 32, 32), {srgb8(0.5f), srgb8(0.25f), 0});
}

// Pixels of a diagonal edge that are neither fully in nor fully out.
int edge_pixels(const CapturedImage& image)
{
    // Reads the red channel only, which is enough for white on black. The margins of ten keep
    // small rounding differences from counting as an edge.
    int count = 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const int r = pixel_at(image, x, y).r;
            count += r > 10 && r < 245;
        }
    return count;
}

TEST_F(GpuTest, MultisamplingSmoothsEdgesAndResolvesIntoTheTarget)
{
    MeshData triangle;
    // The lower right half of the view. Pixel rows count downwards, so (4, 4) is the top left
    // corner outside the triangle and (60, 60) the bottom right inside it.
    triangle.positions = {{-1, -1, -5}, {1, -1, -5}, {1, 1, -5}};
    triangle.indices = {0, 1, 2};
    const MeshId tri = mesh(triangle);
    const MaterialId white = material({});
    for (std::uint32_t samples : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(samples);
        FrameDesc frame;
        frame.cameras = {ortho_camera(target)};
        frame.cameras[0].msaa = samples;
        frame.draws = {{tri, white}};
        const CapturedImage image = draw(frame);
        expect_near(pixel_at(image, 4, 4), {0, 0, 0});         // above the diagonal: outside
        expect_near(pixel_at(image, 60, 60), {255, 255, 255}); // inside
        // With one sample a pixel is either covered or not, so no value between black and white
        // may appear.
        if (samples == 1) {
            EXPECT_EQ(edge_pixels(image), 0);
        } else if (renderer->adapter().msaa.rgba8_srgb & samples) {
            // The support mask has one bit per sample count, with the count as its value. The
            // diagonal crosses 64 pixels, and more than half of them must come out partly covered.
            EXPECT_GT(edge_pixels(image), 32);
        }
    }
}

// Two cameras share a target and see one quad each. The left half shows what survives of the first
// camera's picture once the second has drawn.
TEST_F(GpuTest, CamerasDrawInOrderAndNoClearKeepsEarlierPictures)
{
    const MaterialId green = material({.base_color = {0, 1, 0, 1}});
    const MaterialId blue = material({.base_color = {0, 0, 1, 1}});
    const MeshId left = mesh(quad(-1, -1, 0, 1, -5));
    const MeshId right = mesh(quad(0, -1, 1, 1, -5));
    for (std::uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        CameraDesc first = ortho_camera(target, glm::vec4{1, 0, 0, 1});
        first.order = 0;
        first.layers = 1;
        // No clear colour means that this camera starts from what is already in the target.
        CameraDesc over = ortho_camera(target, std::nullopt);
        over.order = 1;
        over.layers = 2;
        // At four samples the second camera has to continue from the first one's resolved picture,
        // a different path from drawing straight into the target.
        first.msaa = over.msaa = samples;
        FrameDesc frame;
        frame.cameras = {over, first}; // listed out of order on purpose
        // The last field is the draw's layer mask; a camera draws an item when the two masks share
        // a bit.
        frame.draws = {{left, green, glm::mat4{1}, 1}, {right, blue, glm::mat4{1}, 2}};
        const CapturedImage image = draw(frame);
        expect_near(pixel_at(image, 16, 32), {0, 255, 0});
        expect_near(pixel_at(image, 48, 32), {0, 0, 255});

        // A later camera that clears wipes what the earlier one drew.
        frame.cameras[0].clear_color = glm::vec4{1, 1, 0, 1};
        const CapturedImage wiped = draw(frame);
        // The first list entry is the camera drawn second. Its yellow clear replaces the green on
        // the left, while its own blue quad is drawn after the clear and stays.
        expect_near(pixel_at(wiped, 16, 32), {255, 255, 0});
        expect_near(pixel_at(wiped, 48, 32), {0, 0, 255});
    }
}

TEST_F(GpuTest, RenderLayersHideDrawsFromCamerasWithoutThem)
{
    FrameDesc frame;
    frame.cameras = {ortho_camera(target)};
    frame.cameras[0].layers = 1;
    // Mask 4 and the camera's mask 1 have no bit in common, so the full-view quad must not appear.
    frame.draws = {{mesh(quad(-1, -1, 1, 1, -5)), material({}), glm::mat4{1}, 4}};
    expect_near(pixel_at(draw(frame), 32, 32), {0, 0, 0});
}

TEST_F(GpuTest, WarmUpOnlyDrawsAreSeenByNoCamera)
{
    FrameDesc frame;
    frame.cameras = {ortho_camera(target)};
    // Covers the whole view while the visible quad covers the left half, so a hidden draw that
    // reached the picture would whiten the right half.
    DrawItem hidden{mesh(quad(-1, -1, 1, 1, -5)), material({}), glm::mat4{1}};
    hidden.warm_only = true;
    frame.draws = {hidden, {mesh(quad(-1, -1, 0, 1, -5)), material({}), glm::mat4{1}}};
    for (int round = 0; round < 2; ++round) { // the first frame runs it through its pipeline, the next skips it
        const auto picture = draw(frame);
        expect_near(pixel_at(picture, 16, 32), {255, 255, 255});
        expect_near(pixel_at(picture, 48, 32), {0, 0, 0});
    }
}

// A full-screen pass that no camera has yet (a hit's blur comes only in the
// fight) runs once in the first frame, with the refill of each camera's
// multisampled image after one, over no pixel: the picture is the scene's.
TEST_F(GpuTest, EveryFullScreenPassRunsOnceUnseenInTheFirstFrame)
{
    // Ignores its input and paints everything red, so a single pixel touched by the unseen run
    // would spoil the black and white checks.
    PostPassKindDesc red{"paint_red", R"(#version 450
layout(location = 0) out vec4 out_color;
void main() { out_color = vec4(1.0, 0.0, 0.0, 1.0); }
)"};
    // Registered before the first frame, since that frame is the one that warms up the passes.
    ASSERT_TRUE(renderer->register_post_pass_kind(red));
    FrameDesc frame;
    frame.cameras = {ortho_camera(target)};
    // Multisampling brings in the refill of the multisampled image, which is warmed up with the
    // passes.
    frame.cameras[0].msaa = 4;
    frame.draws = {{mesh(quad(-1, -1, 0, 1, -5)), material({}), glm::mat4{1}}};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto picture = draw(frame);
        expect_near(pixel_at(picture, 16, 32), {255, 255, 255});
        expect_near(pixel_at(picture, 48, 32), {0, 0, 0});
        std::vector<std::string> passes;
        for (const PassTime& pass : renderer->take_pass_times())
            passes.push_back(pass.name);
        // The pass times of each frame are taken within its round, so the counts do not mix: one
        // warm-up in the first frame, none in the second.
        EXPECT_EQ(std::ranges::count(passes, std::string("warm_up_posts")), round == 0 ? 1 : 0);
    }
}

// On a processor device a first frame of many new materials has helpers
// build its variants; they warm the full-screen passes up too, after the
// materials, so the window's first frame runs none of them, nor does any
// frame in play; the picture is the scene's.
TEST_F(GpuTest, FullScreenPassesAreLeftToTheHelpersOnAProcessorDevice)
{
    if (!renderer->cpu_device())
        GTEST_SKIP() << "helpers build variants on processor devices only";
    PostPassKindDesc red{"paint_red_later", R"(#version 450
layout(location = 0) out vec4 out_color;
void main() { out_color = vec4(1.0, 0.0, 0.0, 1.0); }
)"};
    ASSERT_TRUE(renderer->register_post_pass_kind(red));
    FrameDesc frame;
    frame.cameras = {ortho_camera(target)};
    // Turns off the unseen warm-up inside the frame, so that none of the three rounds may list the
    // pass.
    frame.warm_up_unseen = false; // in play
    const MeshId left = mesh(quad(-1, -1, 0, 1, -5));
    // Enough new materials in two pipelines (opaque, blended) for helpers.
    for (int i = 0; i < 6; ++i) {
        frame.draws.push_back({left, material({}), glm::mat4{1}});
        // White at alpha 0 blends to no change: these draws need the blended pipeline but leave
        // the picture as the opaque quads made it.
        UnlitParams faint{.base_color = {1, 1, 1, 0.0f}, .alpha_mode = BlendMode::Blend};
        frame.draws.push_back({left, material(faint), glm::mat4{1}});
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto picture = draw(frame);
        expect_near(pixel_at(picture, 16, 32), {255, 255, 255});
        expect_near(pixel_at(picture, 48, 32), {0, 0, 0});
        std::vector<std::string> passes;
        for (const PassTime& pass : renderer->take_pass_times())
            passes.push_back(pass.name);
        // Unlike the test before, the first round counts as well: the window's frame must not run
        // the warm-up at all.
        EXPECT_EQ(std::ranges::count(passes, std::string("warm_up_posts")), 0);
    }
}

// Fog weight is (distance - start) / (end - start), clamped to 0..1 and scaled by the fog colour's
// alpha. At 10 units, 0 to 20 gives 0.5, 12 to 40 falls below 0, and 2 to 8 goes past 1. White
// over black makes the weight itself the linear colour.
TEST_F(GpuTest, LinearFogByDistanceFromTheCamera)
{
    struct Case {
        const char* name;
        float start, end;
        glm::vec4 fog_color;
        float want;
    };
    // A black quad 10 units in front of the camera, fogged towards white.
    const Case cases[] = {
        {"halfway through the ramp", 0, 20, {1, 1, 1, 1}, 0.5f},
        {"before the start", 12, 40, {1, 1, 1, 1}, 0.0f},
        {"beyond the end takes the fog colour", 2, 8, {1, 1, 1, 1}, 1.0f},
        {"fog alpha scales the strength", 2, 8, {1, 1, 1, 0.25f}, 0.25f},
    };
    // Large enough to fill a 90 degree view at 10 units, which spans -10 to 10. The centre pixel
    // is read because the distance from the camera grows towards the corners.
    const MeshId wall = mesh(quad(-50, -50, 50, 50, -10));
    const MaterialId black = material({.base_color = {0, 0, 0, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraDesc camera;
        camera.target = target;
        camera.projection = projection_matrix(Perspective{}, 1.0f);
        camera.fog = {true, c.fog_color, c.start, c.end};
        FrameDesc frame{{camera}, {{wall, black}}};
        const int want = srgb8(c.want);
        expect_near(pixel_at(draw(frame), 32, 32), {want, want, want}, 3);
    }
}

TEST_F(GpuTest, PerspectiveShowsNearThingsLargerAndCullsBackFaces)
{
    CameraDesc camera;
    camera.target = target;
    camera.projection = projection_matrix(Perspective{}, 1.0f);
    const MaterialId white = material({});
    // 90 degrees vertical: at distance 4 the view spans [-4, 4], so a
    // [-1, 1] quad covers the middle quarter of the target.
    FrameDesc frame{{camera}, {{mesh(quad(-1, -1, 1, 1, -4)), white}}};
    const CapturedImage image = draw(frame);
    expect_near(pixel_at(image, 32, 32), {255, 255, 255});
    // 64 pixels over 8 units make 8 per unit, so the quad covers columns 24 to 40 and column 22
    // lies just outside.
    expect_near(pixel_at(image, 22, 32), {0, 0, 0});

    // The same quad turned away from the camera is culled unless two-sided.
    const glm::mat4 turned = glm::rotate(glm::mat4{1}, glm::radians(180.0f), glm::vec3{0, 1, 0});
    // Half a turn about Y carries the quad from z = 4 to z = -4. It lands where the first one
    // stood but shows its back, so culling is the only reason for it to vanish.
    FrameDesc back{{camera}, {{mesh(quad(-1, -1, 1, 1, 4)), white, turned}}};
    expect_near(pixel_at(draw(back), 32, 32), {0, 0, 0});
    // Only the material changes, which proves that the quad was in view all along.
    back.draws[0].material = material({.double_sided = true});
    expect_near(pixel_at(draw(back), 32, 32), {255, 255, 255});
}

TEST_F(GpuTest, VertexColoursTintAndReuploadsReplaceMeshes)
{
    // The material is plain white, so the pixel shows the vertex colour alone.
    const MeshId id = mesh(quad(-1, -1, 1, 1, -5, {0, 1, 0, 1}));
    FrameDesc frame{{ortho_camera(target)}, {{id, material({})}}};
    expect_near(pixel_at(draw(frame), 32, 32), {0, 255, 0});

    // Same size: rewritten in place. Bigger: grown. Both draw the new data.
    ASSERT_TRUE(renderer->update_mesh(id, quad(-1, -1, 1, 1, -5, {1, 0, 0, 1})));
    expect_near(pixel_at(draw(frame), 32, 32), {255, 0, 0});
    MeshData two = quad(-1, -1, 0, 1, -5, {0, 0, 1, 1});
    const MeshData right = quad(0, -1, 1, 1, -5, {1, 1, 0, 1});
    // The first quad owns vertices 0 to 3, so the appended one needs its indices moved up by 4.
    // Without the shift they would draw the first quad again.
    for (std::uint32_t i : right.indices)
        two.indices.push_back(i + 4);
    // Every attribute has to grow together with the positions; the next test shows that a shorter
    // one gets the mesh refused.
    two.positions.insert(two.positions.end(), right.positions.begin(), right.positions.end());
    two.normals.insert(two.normals.end(), right.normals.begin(), right.normals.end());
    two.uv0.insert(two.uv0.end(), right.uv0.begin(), right.uv0.end());
    two.colors.insert(two.colors.end(), right.colors.begin(), right.colors.end());
    // The id stays the same when the buffers grow, so the draw list of the earlier frames still
    // works.
    ASSERT_TRUE(renderer->update_mesh(id, two));
    const CapturedImage image = draw(frame);
    expect_near(pixel_at(image, 16, 32), {0, 0, 255});
    expect_near(pixel_at(image, 48, 32), {255, 255, 0});
}

// Each mesh is a valid quad with one thing spoilt, so a refusal can be traced to that rule alone.
TEST_F(GpuTest, BadMeshesAreRefused)
{
    struct Case {
        const char* name;
        MeshData mesh;
    };
    MeshData out_of_range = quad(-1, -1, 1, 1, -5);
    // Four vertices allow the indices 0 to 3, which makes 4 the first one out of range.
    out_of_range.indices[2] = 4;
    MeshData short_colors = quad(-1, -1, 1, 1, -5);
    short_colors.colors.pop_back();
    MeshData partial_triangle = quad(-1, -1, 1, 1, -5);
    // Five indices make one triangle and two left over.
    partial_triangle.indices.pop_back();
    const Case cases[] = {
        {"index past the vertices", out_of_range},
        {"attribute shorter than positions", short_colors},
        {"index count not whole triangles", partial_triangle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(renderer->create_mesh(c.mesh));
    }
}

// Solid-colour RGBA8 levels, one colour per mip level.
ImageData mip_chain(std::uint32_t size, const std::vector<std::array<std::uint8_t, 4>>& colors)
{
    // The number of colours sets the number of levels, so callers pass one colour for each level
    // they want.
    ImageData data{size, size, 1, static_cast<std::uint32_t>(colors.size()), true, {}};
    for (std::uint32_t level = 0; level < colors.size(); ++level) {
        // Sides halve down to 1: size 8 gives 8, 4, 2 and 1, or 64, 16, 4 and 1 texels. Without
        // the lower bound a level past the last would get no bytes.
        const std::uint32_t side = std::max(size >> level, 1u);
        for (std::uint32_t i = 0; i < side * side; ++i)
            data.bytes.insert(data.bytes.end(), colors[level].begin(), colors[level].end());
    }
    return data;
}

TEST_F(GpuTest, TexturesSampleTheirExplicitMipLevels)
{
    auto image = renderer->create_image(mip_chain(
        8, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}));
    ASSERT_TRUE(image) << image.error().message;
    // Nearest filtering between levels as well, since a mix of two levels would match neither
    // colour.
    const SamplerId nearest = renderer->sampler({.mag = Filter::Nearest, .min = Filter::Nearest,
                                                 .mip = Filter::Nearest});
    const MaterialId textured = material({.texture = {*image, nearest}});
    // 8 texels over 32 pixels magnify (level 0); over 2 pixels minify by 4 (level 2).
    FrameDesc big{{ortho_camera(target)}, {{mesh(quad(-0.5f, -0.5f, 0.5f, 0.5f, -5)), textured}}};
    // The test camera shows 2 units over 64 pixels, 32 per unit. The big quad is thus 32 pixels
    // wide and the small one 2, and 8 texels over 2 pixels give log2(4) = level 2, which is blue.
    expect_near(pixel_at(draw(big), 32, 32), {255, 0, 0});
    FrameDesc small{{ortho_camera(target)},
                    {{mesh(quad(-1.0f / 32, -1.0f / 32, 1.0f / 32, 1.0f / 32, -5)), textured}}};
    expect_near(pixel_at(draw(small), 32, 32), {0, 0, 255});
}

// Block-compressed images upload their stored blocks unchanged.
TEST_F(GpuTest, BlockCompressedImagesSampleTheirBlocks)
{
    ASSERT_TRUE(renderer->adapter().bc_compression);
    // One BC1 block: colour 0 pure red (5:6:5 0xF800), every texel index 0.
    const std::vector<std::uint8_t> red_block{0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    // One BC3 block: alpha 255 everywhere, colour 0 pure green (0x07E0).
    const std::vector<std::uint8_t> green_block{255, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0};
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<std::uint8_t> block;
        std::array<int, 3> want;
    };
    const Case cases[] = {
        {"bc1", PixelFormat::Bc1, red_block, {255, 0, 0}},
        {"bc3", PixelFormat::Bc3, green_block, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageData data;
        data.width = 8;
        data.height = 4;
        data.mip_levels = 2;
        data.format = c.format;
        // Blocks cover 4x4 texels and a smaller level still takes a whole one. That makes 24 bytes
        // for BC1 with 8 bytes a block, and 48 for BC3 with 16.
        for (int block = 0; block < 3; ++block) // two blocks of 8x4, one of 4x2
            data.bytes.insert(data.bytes.end(), c.block.begin(), c.block.end());
        auto image = renderer->create_image(data);
        ASSERT_TRUE(image) << image.error().message;
        FrameDesc frame{{ortho_camera(target)},
                        {{mesh(quad(-0.5f, -0.5f, 0.5f, 0.5f, -5)), material({.texture = {*image, {}}})}}};
        expect_near(pixel_at(draw(frame), 32, 32), c.want);
    }
    ImageData short_data;
    short_data.width = 8;
    short_data.height = 4;
    short_data.format = PixelFormat::Bc1;
    short_data.bytes = red_block;
    // An 8x4 BC1 image needs two blocks, 16 bytes, and gets 8.
    EXPECT_FALSE(renderer->create_image(short_data));
}

// Refusal has to come from the description and the byte count before anything is uploaded, as a
// copy would otherwise read past the end of the data.
TEST_F(GpuTest, BadImagesAreRefused)
{
    struct Case {
        const char* name;
        ImageData data;
    };
    // Two levels need (16 + 4) * 4 = 80 bytes; one is taken away.
    ImageData short_bytes = mip_chain(4, {{1, 2, 3, 4}, {1, 2, 3, 4}});
    short_bytes.bytes.pop_back();
    ImageData too_many_levels = mip_chain(4, {{1, 2, 3, 4}});
    // A side of 4 allows the levels 4, 2 and 1, so a fourth cannot exist.
    too_many_levels.mip_levels = 4;
    // The byte count, 192, is exactly right for six 4x2 faces, which leaves the shape as the only
    // reason to refuse.
    ImageData non_square_cube{4, 2, 6, 1, true, std::vector<std::uint8_t>(4 * 2 * 4 * 6)};
    const Case cases[] = {
        {"bytes short of the mip chain", short_bytes},
        {"more levels than the size allows", too_many_levels},
        {"cube with non-square faces", non_square_cube},
        {"empty image", ImageData{0, 0, 1, 1, true, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(renderer->create_image(c.data));
    }
}

// A material kind of its own: shows one face of a cube image picked by a
// direction in its uniform block.
MaterialKindDesc cube_probe_kind()
{
    // The binding list after the shader text follows the binding numbers: first the uniform block,
    // 16 bytes for its one vec4, then the cube image. A change to one has to be made to the other.
    return {"cube_probe", R"(#version 450
//VIEW_LIB
//FRAGMENT_IN
layout(set = 1, binding = 0) uniform Probe { vec4 direction; } u_probe;
layout(set = 1, binding = 1) uniform samplerCube t_cube;
layout(location = 0) out vec4 out_color;
void main() {
    out_color = texture(t_cube, u_probe.direction.xyz);
}
)",
            {{BindingKind::Uniform, 16}, {BindingKind::TextureCube, 0}}};
}

TEST_F(GpuTest, OwnMaterialKindsSampleCubeImages)
{
    auto kind = renderer->register_material_kind(cube_probe_kind());
    ASSERT_TRUE(kind) << kind.error().message;
    // Vulkan orders cube layers +X, -X, +Y, -Y, +Z, -Z, so -Y is the fourth colour, yellow, and -Z
    // the sixth, magenta.
    const std::array<std::array<std::uint8_t, 4>, 6> faces{
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255},
         {255, 0, 255, 255}}};
    // Each face is 2x2 and gets its colour four times; the six faces follow one another in the
    // byte array.
    ImageData cube{2, 2, 6, 1, true, {}};
    for (const auto& face : faces)
        for (int i = 0; i < 4; ++i)
            cube.bytes.insert(cube.bytes.end(), face.begin(), face.end());
    auto image = renderer->create_image(cube);
    ASSERT_TRUE(image) << image.error().message;

    struct Case {
        const char* name;
        glm::vec4 direction;
        std::array<int, 3> want;
    };
    const Case cases[] = {
        {"+X face", {1, 0, 0, 0}, {255, 0, 0}},
        {"-Y face", {0, -1, 0, 0}, {255, 255, 0}},
        {"-Z face", {0, 0, -1, 0}, {255, 0, 255}},
    };
    const MeshId full = mesh(quad(-1, -1, 1, 1, -5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(16);
        // A vec4 is four floats, exactly the 16 bytes that the kind declares for its block.
        std::memcpy(bytes.data(), &c.direction, 16);
        // Resources are given in the order of the kind's bindings, the block's bytes first and
        // then the texture.
        auto probe = renderer->create_material({*kind, {bytes, TextureBinding{*image, {}}}, {}, 0});
        ASSERT_TRUE(probe) << probe.error().message;
        FrameDesc frame{{ortho_camera(target)}, {{full, *probe}}};
        expect_near(pixel_at(draw(frame), 32, 32), c.want);
    }
}

TEST_F(GpuTest, CamerasDrawIntoTargetsThatLaterCamerasSample)
{
    auto mirror = renderer->create_offscreen_target(16, 16);
    ASSERT_TRUE(mirror);
    auto picture = renderer->target_image(*mirror);
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_FALSE(renderer->target_image(renderer->window_target())); // no window here, and never the window
    const MaterialId screen = material({.texture = {*picture, {}}});
    CameraDesc into_mirror = ortho_camera(*mirror, glm::vec4{0, 1, 0, 1});
    // The lower order makes the mirror draw first although it is listed second; the main camera
    // can then sample the finished picture in the same frame.
    into_mirror.order = -1;
    into_mirror.layers = 2; // sees nothing but its clear colour
    FrameDesc frame{{ortho_camera(target), into_mirror}, {{mesh(quad(-0.5f, -0.5f, 0.5f, 0.5f, -5)), screen}}};
    // From the second round on the mirror has already been sampled once and has to become a
    // drawing target again.
    for (int i = 0; i < 2; ++i) { // also from the second frame's layouts
        const CapturedImage image = draw(frame);
        expect_near(pixel_at(image, 32, 32), {0, 255, 0});
        expect_near(pixel_at(image, 2, 2), {0, 0, 0});
    }
    // A target that goes away leaves its materials on the fallback image.
    renderer->destroy_target(*mirror);
    // The mirror's camera is the last in the list and has to go too, because its target no longer
    // exists.
    frame.cameras.pop_back();
    expect_near(pixel_at(draw(frame), 32, 32), {255, 255, 255});
}

TEST_F(GpuTest, DestroyedImagesTurnTheirMaterialsToTheFallback)
{
    auto red = renderer->create_image(mip_chain(2, {{255, 0, 0, 255}, {255, 0, 0, 255}}));
    ASSERT_TRUE(red);
    FrameDesc frame{{ortho_camera(target)}, {{mesh(quad(-1, -1, 1, 1, -5)), material({.texture = {*red, {}}})}}};
    expect_near(pixel_at(draw(frame), 32, 32), {255, 0, 0});
    // The material is neither updated nor recreated. The next frame must draw it with the white
    // fallback instead of the image that is gone.
    renderer->destroy_image(*red);
    expect_near(pixel_at(draw(frame), 32, 32), {255, 255, 255});
}

TEST_F(GpuTest, MaterialUpdatesTakeEffectNextFrame)
{
    const MaterialId id = material({.base_color = {1, 0, 0, 1}});
    FrameDesc frame{{ortho_camera(target)}, {{mesh(quad(-1, -1, 1, 1, -5)), id}}};
    expect_near(pixel_at(draw(frame), 32, 32), {255, 0, 0});
    // Same id and same frame description: the new colour has to arrive through the renderer's own
    // material store.
    ASSERT_TRUE(renderer->update_material(id, unlit_material(unlit, {.base_color = {0, 0, 1, 1}})));
    expect_near(pixel_at(draw(frame), 32, 32), {0, 0, 255});
}

// A started frame is recorded on the renderer's thread: it draws the frame as
// it was handed over, with what the renderer held then, whatever the caller
// changes before the recording is done.
TEST_F(GpuTest, AStartedFrameDrawsWhatItWasGiven)
{
    const MaterialId id = material({.base_color = {1, 0, 0, 1}});
    const MeshId square = mesh(quad(-1, -1, 1, 1, -5));
    FrameDesc frame{{ortho_camera(target)}, {{square, id}}};
    // The readback is requested before the start, so that it belongs to the frame about to be
    // recorded.
    const std::uint64_t ticket = renderer->request_readback(target);
    renderer->start_render(frame);
    // Both edits fall between the start and the finish. Recording from the caller's frame would
    // draw nothing, and reading the live material would draw blue; red proves that neither
    // happens.
    frame.draws.clear();
    ASSERT_TRUE(renderer->update_material(id, unlit_material(unlit, {.base_color = {0, 0, 1, 1}})));
    ASSERT_TRUE(renderer->finish_render());
    // The readback can be taken only once the GPU is done, so this wait comes before
    // take_readback.
    renderer->finish();
    std::optional<Readback> shown = renderer->take_readback(ticket);
    ASSERT_TRUE(shown);
    expect_near(pixel_at(shown->image, 32, 32), {255, 0, 0});
    // The one draw is still counted, although the caller's list has been empty since the start.
    EXPECT_EQ(renderer->drawn_last_frame().size(), 1u);

    frame.draws = {{square, id}};
    // The colour set during the recording was held back for that frame and not lost.
    expect_near(pixel_at(draw(frame), 32, 32), {0, 0, 255});
}

TEST_F(GpuTest, ShaderCompileFailuresNameTheMaterial)
{
    MaterialKindDesc broken{"broken_glow", "#version 450\nvoid main() { not glsl; }\n", {}};
    auto kind = renderer->register_material_kind(broken);
    ASSERT_FALSE(kind);
    // The error has to carry the kind's name, because a compiler message by itself does not tell
    // which of many shaders failed.
    EXPECT_NE(kind.error().message.find("broken_glow"), std::string::npos) << kind.error().message;
}

TEST_F(GpuTest, SharedLibrariesCanBeReplacedBeforeKindsUseThem)
{
    // A replacement fog library that paints everything green.
    renderer->set_shader_library("//FOG_LIB", "vec4 apply_fog(vec4 c, vec3 p) { return vec4(0.0, 1.0, 0.0, c.a); }");
    // Library text goes in when a kind is registered, so the test registers a new unlit kind after
    // the replacement. The new function keeps the signature that the unlit shader calls.
    auto kind = renderer->register_material_kind(unlit_kind_desc());
    ASSERT_TRUE(kind);
    auto id = renderer->create_material(unlit_material(*kind, {.base_color = {1, 0, 0, 1}}));
    ASSERT_TRUE(id);
    FrameDesc frame{{ortho_camera(target)}, {{mesh(quad(-1, -1, 1, 1, -5)), *id}}};
    // The camera has no fog set up and the pixel still turns green, so the shader calls apply_fog
    // whatever the camera's settings.
    expect_near(pixel_at(draw(frame), 32, 32), {0, 255, 0});
}

TEST_F(GpuTest, ReadbacksArriveAfterTheirFrame)
{
    // Without draws the clear colour is the whole picture, so even the corner pixel can be
    // checked.
    FrameDesc frame{{ortho_camera(target, glm::vec4{1, 1, 1, 1})}, {}};
    const std::uint64_t ticket = renderer->request_readback(target);
    EXPECT_TRUE(renderer->take_readbacks().empty()); // nothing drawn yet
    ASSERT_TRUE(renderer->render(frame));
    // Waits for the GPU; straight after render() the copy might not be finished and the list could
    // still be empty.
    renderer->finish();
    const std::vector<Readback> done = renderer->take_readbacks();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].ticket, ticket);
    // Four bytes a pixel with no padding between rows.
    EXPECT_EQ(done[0].image.rgba.size(), 64u * 64u * 4u);
    const Pixel p = pixel_at(done[0].image, 0, 0);
    EXPECT_EQ(p.a, 255);
    EXPECT_TRUE(renderer->take_readbacks().empty()); // delivered once
}

TEST_F(GpuTest, AdapterReportsMultisampleSupportPerFormat)
{
    // Each field is a bit mask in which the bit for a sample count has that count as its value, so
    // & 4u asks for four samples.
    const MsaaSupport& m = renderer->adapter().msaa;
    // Every Vulkan device supports 4 samples on colour and depth attachments.
    EXPECT_TRUE(m.rgba8_srgb & 4u);
    EXPECT_TRUE(m.depth32f & 4u);
    EXPECT_FALSE(renderer->adapter().name.empty());
}

} // namespace
} // namespace render::gpu::testing
