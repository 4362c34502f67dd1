#pragma once
// Shared pieces of the offscreen pixel tests: a renderer on whatever Vulkan
// device exists (lavapipe here), quads, cameras and pixel reads.
#include "core/world.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/renderer.hpp"
#include "support/devices.hpp"
#include "render/gpu/standard.hpp"
#include "render/gpu/unlit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include <glm/gtc/quaternion.hpp>

namespace render::gpu::testing {

// Encodes a linear channel as the 8-bit sRGB value a target stores.
inline int srgb8(float linear)
{
    const float c = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
}

// A quad in the plane z, covering [x0, x1] x [y0, y1], facing +Z (the camera).
inline MeshData quad(float x0, float y0, float x1, float y1, float z, glm::vec4 color = glm::vec4{1})
{
    MeshData mesh;
    mesh.positions = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    mesh.normals.assign(4, {0, 0, 1});
    mesh.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh.colors.assign(4, color);
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// A closed box around `centre` with these half extents, faces outward.
inline MeshData box(glm::vec3 centre, glm::vec3 half)
{
    MeshData mesh;
    const glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a)
        for (const float side : {-1.0f, 1.0f}) {
            const glm::vec3 n = axes[a] * side;
            const glm::vec3 u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
            const glm::vec3 c = centre + n * half;
            const glm::vec3 hu = u * half, hv = v * half;
            const auto base = static_cast<std::uint32_t>(mesh.positions.size());
            for (const glm::vec2 k : {glm::vec2{-1, -1}, glm::vec2{1, -1}, glm::vec2{1, 1}, glm::vec2{-1, 1}}) {
                mesh.positions.push_back(c + hu * k.x + hv * k.y);
                mesh.normals.push_back(n);
                mesh.uv0.push_back({0, 0});
                mesh.colors.push_back(glm::vec4{1});
            }
            // The corners run counter-clockwise about u x v, which is -n on the negative side.
            const std::array<std::uint32_t, 6> faces =
                side > 0 ? std::array<std::uint32_t, 6>{0, 1, 2, 0, 2, 3} : std::array<std::uint32_t, 6>{0, 2, 1, 0, 3, 2};
            for (const std::uint32_t corner : faces)
                mesh.indices.push_back(base + corner);
        }
    return mesh;
}

// An orthographic camera at the origin looking along -Z that shows
// [-1, 1] x [-1, 1] on a square target.
// An unlit material of one opaque colour, without fog.
inline MaterialId colour_material(Renderer& renderer, MaterialKindId kind, glm::vec4 colour)
{
    UnlitParams params;
    params.base_color = colour;
    params.fog = false;
    return *renderer.create_material(unlit_material(kind, params));
}

inline CameraDesc ortho_camera(TargetId target, std::optional<glm::vec4> clear = glm::vec4{0, 0, 0, 1})
{
    CameraDesc camera;
    camera.target = target;
    camera.clear_color = clear;
    camera.projection = projection_matrix(Orthographic{2.0f, 0.0f, 100.0f}, 1.0f);
    return camera;
}

// A camera 5 units above `centre` (engine units) looking straight down into
// `target`, showing `height` units top to bottom over a blue clear colour.
inline void spawn_top_down_camera(core::World& world, TargetId target, glm::vec3 centre, float height = 1.0f)
{
    Camera camera;
    camera.target.image = target;
    camera.clear = ClearColorConfig::custom({0, 0, 1, 1});
    camera.projection = Orthographic{height, 0.0f, 100.0f};
    core::Transform view = core::Transform::from_translation(centre + glm::vec3(0.0f, 5.0f, 0.0f));
    view.rotation = glm::angleAxis(-glm::half_pi<float>(), glm::vec3(1, 0, 0));
    world.spawn(camera, view);
}

// A w x h sRGB image from a function of the texel, RGBA.
inline Image image_of(std::uint32_t w, std::uint32_t h,
                      const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& texel)
{
    Image image;
    image.data.width = w;
    image.data.height = h;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (const std::uint8_t b : texel(x, y))
                image.data.bytes.push_back(b);
    return image;
}

struct Pixel {
    int r, g, b, a;
};

inline Pixel pixel_at(const CapturedImage& image, std::uint32_t x, std::uint32_t y)
{
    const std::size_t i = (std::size_t{y} * image.width + x) * 4;
    return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

inline void expect_near(Pixel got, std::array<int, 3> want, int tolerance = 2)
{
    EXPECT_NEAR(got.r, want[0], tolerance);
    EXPECT_NEAR(got.g, want[1], tolerance);
    EXPECT_NEAR(got.b, want[2], tolerance);
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto created = Renderer::create({});
        if (!created)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device: " << created.error().message);
        renderer = std::move(*created);
        auto kind = renderer->register_material_kind(unlit_kind_desc());
        ASSERT_TRUE(kind) << kind.error().message;
        unlit = *kind;
        auto standard_kind = renderer->register_material_kind(standard_kind_desc());
        ASSERT_TRUE(standard_kind) << standard_kind.error().message;
        standard = *standard_kind;
        auto made = renderer->create_offscreen_target(64, 64);
        ASSERT_TRUE(made);
        target = *made;
    }

    MeshId mesh(const MeshData& data)
    {
        auto id = renderer->create_mesh(data);
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(MeshId{});
    }

    MaterialId material(const UnlitParams& params)
    {
        auto id = renderer->create_material(unlit_material(unlit, params));
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(MaterialId{});
    }

    MaterialId standard_material(const StandardMaterial& params, TextureBinding texture = {})
    {
        auto id = renderer->create_material(standard_material_desc(standard, params, texture));
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(MaterialId{});
    }

    ImageId image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
    {
        auto id = renderer->create_image({width, height, 1, 1, true, std::move(rgba)});
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(ImageId{});
    }

    // Draws one frame and reads the target back.
    CapturedImage draw(const FrameDesc& frame)
    {
        const std::uint64_t ticket = renderer->request_readback(target);
        auto ok = renderer->render(frame);
        EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
        renderer->finish();
        for (Readback& r : renderer->take_readbacks())
            if (r.ticket == ticket)
                return std::move(r.image);
        ADD_FAILURE() << "no readback";
        return {};
    }

    std::unique_ptr<Renderer> renderer;
    MaterialKindId unlit;
    MaterialKindId standard;
    TargetId target;
};

} // namespace render::gpu::testing
