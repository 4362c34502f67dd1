// Cameras drawing one after another into one multisampled target: a camera
// that the next one continues is not resolved on its own, and the picture
// still holds what every camera drew, edges included.
#include "gpu_support.hpp"

#include <gtest/gtest.h>

namespace render::gpu {
namespace {

using testing::pixel_at;

struct Chain {
    std::unique_ptr<Renderer> renderer;
    TargetId target;
    FrameDesc frame;
};

// Camera 0 clears to blue and draws a red quad on the left; camera 1 (no
// clear) a green quad on the right; camera 2 a grey quad over the middle
// rows when `third`. `third_samples` sets the third camera's MSAA.
std::optional<CapturedImage> draw_chain(bool third, std::uint32_t third_samples)
{
    auto created = Renderer::create({});
    if (!created)
        return std::nullopt;
    Renderer& r = **created;
    const TargetId target = *r.create_offscreen_target(32, 32);
    const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
    auto flat = [&](glm::vec4 colour) {
        UnlitParams params;
        params.base_color = colour;
        params.fog = false;
        return *r.create_material(unlit_material(kind, params));
    };
    FrameDesc frame;
    for (int i = 0; i < (third ? 3 : 2); ++i) {
        CameraDesc camera = testing::ortho_camera(target, i == 0 ? std::optional{glm::vec4{0, 0, 1, 1}} : std::nullopt);
        camera.order = i;
        camera.layers = 1u << i;
        camera.msaa = i == 2 ? third_samples : 4;
        frame.cameras.push_back(camera);
    }
    auto draw = [&](MeshData mesh, glm::vec4 colour, std::uint32_t layers) {
        DrawItem item{*r.create_mesh(mesh), flat(colour)};
        item.layers = layers;
        frame.draws.push_back(item);
    };
    // A slanted edge on the red quad, so its samples matter.
    MeshData red = testing::quad(-1, -1, -0.1f, 1, -1);
    red.positions[1].x = 0.1f;
    draw(red, {1, 0, 0, 1}, 1);
    draw(testing::quad(0.3f, -1, 1, 1, -1), {0, 1, 0, 1}, 2);
    if (third)
        draw(testing::quad(-1, -0.25f, 1, 0.25f, -1), {0.5f, 0.5f, 0.5f, 1}, 4);
    const std::uint64_t ticket = r.request_readback(target);
    if (!r.render(frame))
        return std::nullopt;
    r.finish();
    auto readback = r.take_readback(ticket);
    return readback ? std::optional{readback->image} : std::nullopt;
}

TEST(CameraChain, EveryCamerasDrawingReachesThePicture)
{
    struct Case {
        const char* name;
        bool third;
        std::uint32_t third_samples;
    };
    const Case cases[] = {
        {"two cameras, the first not resolved alone", false, 4},
        {"three cameras, two continued", true, 4},
        {"the third at another sample count: the second is resolved", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = draw_chain(c.third, c.third_samples);
        if (!image)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
        testing::expect_near(pixel_at(*image, 2, 2), {255, 0, 0});   // first camera
        testing::expect_near(pixel_at(*image, 29, 2), {0, 255, 0});  // second camera
        testing::expect_near(pixel_at(*image, 18, 2), {0, 0, 255});  // the clear between
        if (c.third)
            testing::expect_near(pixel_at(*image, 16, 16), {testing::srgb8(0.5f), testing::srgb8(0.5f),
                                                            testing::srgb8(0.5f)});
        // The slanted edge of the red quad is antialiased: some pixel on its
        // row mixes red and blue.
        bool mixed = false;
        for (std::uint32_t x = 0; x < 32; ++x) {
            const auto p = pixel_at(*image, x, 30);
            mixed = mixed || (p.r > 20 && p.r < 235 && p.b > 20);
        }
        EXPECT_TRUE(mixed);
    }
}

} // namespace
} // namespace render::gpu
