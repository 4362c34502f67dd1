// Spot lights that ask for shadows: what lies behind the first surface the
// light meets stays dark; lights that do not ask light as before.
#include "gpu_support.hpp"

#include "render/gpu/shadow.hpp"

namespace render::gpu::testing {
namespace {

int brightness(Pixel p)
{
    return (p.r + p.g + p.b) / 3;
}

class SpotShadowTest : public GpuTest {
protected:
    // A wall at z = -5 under a spot at z = -2 shining at it, with a box at
    // x = 0.25 halfway between; the light's left and right at x = -/+ 0.55.
    // `slot`: shadowed spots out of reach of the wall come first, so the
    // spot's map is that slot's.
    std::pair<int, int> sides(bool shadows, bool with_box, std::uint32_t slot = 0)
    {
        StandardMaterial m;
        m.reflectance = 0.0f;
        m.perceptual_roughness = 1.0f;
        const MaterialId matte = standard_material(m);
        FrameDesc frame;
        frame.cameras = {ortho_camera(target)};
        LightDesc spot;
        spot.kind = LightKind::Spot;
        spot.position = {0, 0, -2};
        spot.direction = {0, 0, -1};
        spot.intensity = 200'000.0f;
        spot.range = 36.0f;
        spot.outer_angle = 0.6f;
        spot.shadows = shadows;
        for (std::uint32_t i = 0; i < slot; ++i) {
            LightDesc away = spot;
            away.position = {100.0f + 10.0f * float(i), 0.0f, 0.0f};
            away.direction = {1, 0, 0};
            away.range = 1.0f;
            away.shadows = true;
            frame.lights.push_back(away);
        }
        frame.lights.push_back(spot);
        frame.draws = {DrawItem{mesh(quad(-1, -1, 1, 1, -5)), matte}};
        if (with_box)
            frame.draws.push_back(DrawItem{mesh(box({0.25f, 0.0f, -3.5f}, glm::vec3{0.1f})), matte});
        const CapturedImage image = draw(frame);
        return {brightness(pixel_at(image, 14, 32)), brightness(pixel_at(image, 49, 32))};
    }
};

TEST_F(SpotShadowTest, ABoxShadowsTheWallOnlyWhenTheLightCastsShadows)
{
    const auto [open_left, open_right] = sides(true, false);
    EXPECT_GT(open_left, 40);
    EXPECT_NEAR(open_left, open_right, 2);

    const auto [left, right] = sides(true, true);
    EXPECT_NEAR(left, open_left, 2);
    EXPECT_LT(right, 5) << "behind the box from the light";

    const auto [plain_left, plain_right] = sides(false, true);
    EXPECT_NEAR(plain_left, open_left, 2);
    EXPECT_NEAR(plain_right, open_right, 2) << "a light without shadows passes the box";
}

TEST_F(SpotShadowTest, EachSlotReadsItsOwnMap)
{
    const auto [open_left, open_right] = sides(true, false);
    for (std::uint32_t slot = 1; slot < MAX_SHADOWED_SPOTS; ++slot) {
        SCOPED_TRACE(slot);
        const auto [left, right] = sides(true, true, slot);
        EXPECT_NEAR(left, open_left, 2);
        EXPECT_LT(right, 5) << "behind the box from the light";
    }
}

TEST(SpotShadowSlots, OnlyShadowedSpotsTakeTheFirstSlots)
{
    std::vector<LightDesc> lights(7);
    for (std::size_t i = 0; i < lights.size(); ++i) {
        lights[i].kind = i == 1 ? LightKind::Point : LightKind::Spot;
        lights[i].shadows = i != 2;
    }
    const std::vector<ShadowSlot> slots = shadow_slots(lights);
    ASSERT_EQ(slots.size(), MAX_SHADOWED_SPOTS);
    EXPECT_EQ(slots[0].light, 0u);
    EXPECT_EQ(slots[1].light, 3u);
    EXPECT_EQ(slots[3].light, 5u);
    EXPECT_EQ(slots[3].slot, 3u);
}

TEST(SpotShadowView, TheMapLooksAlongTheLight)
{
    LightDesc spot;
    spot.kind = LightKind::Spot;
    spot.position = {1, 2, 3};
    spot.direction = {0, -1, 0};
    spot.range = 10.0f;
    const ShadowView view = spot_shadow_view(spot);
    const glm::vec4 ahead = view.projection * view.view * glm::vec4{1, -3, 3, 1};
    EXPECT_NEAR(ahead.x / ahead.w, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y / ahead.w, 0.0f, 1e-5f);
    EXPECT_GT(ahead.z / ahead.w, 0.0f);
    EXPECT_LT(ahead.z / ahead.w, 1.0f);
    const glm::vec4 biases = spot_shadow_biases(spot);
    EXPECT_EQ(biases.x, 0.02f);
    EXPECT_NEAR(biases.y, 1.8f * 2.0f * std::tan(spot.outer_angle) / SHADOW_MAP_SIZE, 1e-9f);
}

} // namespace
} // namespace render::gpu::testing
