// Golden values below come from an independent float32 re-computation of the
// documented formulas (Python with struct-packed float32 rounding after each
// operation), not from this code.
#include "pkg_assets/lightmap_build.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace pkg_assets::lightmap_build {
namespace {

using bsp::BspLighting;
using bsp::BspModel;
using bsp::Lightmap;
using bsp::LightmapLight;

// Compared for exact equality, without a tolerance. The wheel has three ramps; the last one is
// uneven, with red rising as (hue - 170) / 85 and blue falling as (255 - hue) / 84. For hue 171
// that gives red 1/85, about 0.0118, with blue still at 84/84 = 1. For hue 200 it gives 30/85 and
// 55/84.
TEST(HueWheel, BaseColoursMatchFloat32Reference)
{
    struct Case { std::uint8_t hue; float r, g, b; };
    const Case cases[] = {
        {0, 1.0f, 0.0f, 0.0f},
        {42, 0.5058823823928833f, 0.4941176474094391f, 0.0f},
        {85, 0.0f, 1.0f, 0.0f},
        {86, 0.0f, 0.9882352948188782f, 0.0117647061124444f},
        {128, 0.0f, 0.4941176474094391f, 0.5058823823928833f},
        {170, 0.0f, 0.0f, 1.0f},
        {171, 0.0117647061124444f, 0.0f, 1.0f},
        {200, 0.3529411852359772f, 0.0f, 0.6547619104385376f},
        {255, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.hue});
        const glm::vec3 base = hue_base(c.hue);
        EXPECT_EQ(base.r, c.r);
        EXPECT_EQ(base.g, c.g);
        EXPECT_EQ(base.b, c.b);
    }
}

// The values do not grow linearly with brightness: 64 is about a quarter of 255 but gives 52, half
// of the 104 at the top. Fractions are cut off, not rounded, so the faint red of hue 171, about
// 52/85, becomes 0.
TEST(AmbientColour, BrightnessHueAndSaturation)
{
    struct Case { const char* name; std::uint8_t brightness, hue, saturation; AmbientColour want; };
    const Case cases[] = {
        {"no brightness is black", 0, 0, 0, {0, 0, 0}},
        {"full brightness pure red tops out at 104", 255, 0, 0, {104, 0, 0}},
        {"full saturation is white whatever the hue", 255, 77, 255, {104, 104, 104}},
        {"mid values", 128, 100, 50, {14, 63, 24}},
        {"dim blue-red", 1, 200, 30, {2, 0, 4}},
        {"hue 171 is mostly blue", 64, 171, 0, {0, 0, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ambient_color(c.brightness, c.hue, c.saturation), c.want);
    }
}

// Sets just the fields that decide colour. Position, rotation, radius, effect and cone keep their
// defaults, and tests that need them set them afterwards.
level::LightActor light_named(const char* name, float brightness, std::uint8_t hue, std::uint8_t saturation,
                              std::uint8_t type)
{
    level::LightActor light;
    light.object_name = name;
    light.brightness = brightness;
    light.hue = hue;
    light.saturation = saturation;
    light.light_type = type;
    return light;
}

TEST(ScaleLights, ColourRadiusDirectionAndReplacement)
{
    struct Case { const char* name; level::LightActor light; float factor; glm::vec3 want; };
    const Case cases[] = {
        {"type 2 scaled by the level", light_named("a", 64.0f, 30, 100, 2), 1.5f,
         {0.14571940898895264f, 0.1125527173280716f, 0.07275271415710449f}},
        {"hue 171 unsaturated", light_named("b", 200.0f, 171, 0, 1), 1.0f,
         {0.007578406948596239f, 0.0f, 0.6441646218299866f}},
        {"type 7 fully saturated", light_named("c", 10.0f, 0, 255, 7), 0.75f,
         {0.02174055390059948f, 0.02174055390059948f, 0.02174055390059948f}},
        {"type 6 is black", light_named("d", 200.0f, 0, 0, 6), 1.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BakedLight baked = bake_light(c.light, c.factor);
        EXPECT_EQ(baked.color.r, c.want.r);
        EXPECT_EQ(baked.color.g, c.want.g);
        EXPECT_EQ(baked.color.b, c.want.b);
    }

    level::LightActor aimed = light_named("same", 1.0f, 0, 0, 1);
    aimed.radius = 0.0f;
    aimed.location = {1.0f, 2.0f, 3.0f};
    // A full turn is 65536 units, so 16384 is 90 degrees and turns the direction to +y. The same
    // amount of negative pitch in `later` turns it to -z.
    aimed.rotation = {0, 16384, 0};  // yaw a quarter turn
    aimed.light_effect = 8;
    aimed.cone = 40;
    level::LightActor later = aimed;
    later.radius = 3.0f;
    later.rotation = {-16384, 0, 0};  // straight down
    // Two lights share a name, with another one between them. The table keeps one entry per name
    // and the last one wins, hence two entries from three lights and the radius of `later`.
    const std::vector<level::LightActor> lights{aimed, light_named("other", 1.0f, 0, 0, 1), later};
    const LightTable table = scale_lights(lights, 1.0f);
    ASSERT_EQ(table.size(), 2u);
    const BakedLight& kept = table.at("same");
    // Both radius checks agree with 25 * (radius + 1): 3 gives 100 here, and 0 gives 25 for the
    // earlier light below, so a stored radius of 0 still reaches some distance.
    EXPECT_EQ(kept.radius, 100.0f);
    EXPECT_EQ(kept.position, glm::vec3(1.0f, 2.0f, 3.0f));
    // The direction is checked with a tolerance, unlike the colours, because a right angle does
    // not come out as exactly 0 or 1 in float arithmetic.
    EXPECT_NEAR(kept.direction.z, -1.0f, 1e-6f);
    EXPECT_NEAR(kept.direction.x, 0.0f, 1e-6f);
    EXPECT_EQ(kept.effect, 8);
    EXPECT_EQ(kept.cone, 40);
    EXPECT_EQ(bake_light(aimed, 1.0f).radius, 25.0f);
    EXPECT_NEAR(bake_light(aimed, 1.0f).direction.y, 1.0f, 1e-6f);
}

// Entries are compared by their bit patterns, so a change in the order of float operations can
// fail this test even where the printed values look the same. The table starts at about 63.95, is
// still slightly above zero at 4093 and is exactly 0 in its last two entries.
TEST(FalloffTable, EntriesMatchFloat32Reference)
{
    struct Case { std::size_t index; std::uint32_t bits; };
    const Case cases[] = {
        {0, 0x427fd080}, {1, 0x4234c212}, {100, 0x40be4975}, {2047, 0x3e95f61c},
        {4093, 0x34800801}, {4094, 0x0}, {4095, 0x0},
    };
    const auto& table = falloff_table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(table[c.index]), c.bits);
    }
}

// An entry is 2 * channel * intensity, cut to an integer and capped at 255. For 0.502 and 254 that
// is 255.016, so 255; for 200 it is 200.8, so 200. Channels below 2/256 are zeroed altogether:
// 1/256 at full intensity would otherwise give 1.
TEST(IntensityTables, DoubleTheChannelAndSaturate)
{
    const auto tables = intensity_tables({0.5f, 0.502f, 1.0f / 256.0f});
    struct Case { const char* name; int channel; int intensity; int want; };
    const Case cases[] = {
        {"half colour at full intensity saturates", 0, 255, 255},
        {"half colour passes the intensity through", 0, 100, 100},
        {"0.502 rises to 255", 1, 254, 255},
        {"0.502 below the top", 1, 200, 200},
        {"0.502 at 127", 1, 127, 127},
        {"0.502 at 255", 1, 255, 255},
        {"a channel below 2/256 adds nothing", 2, 255, 0},
        {"zero intensity adds nothing", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tables[c.channel][c.intensity], c.want);
    }
    const auto full = intensity_tables({1.0f, 2.0f / 256.0f, 0.0f});
    // At full colour the doubling reaches the cap halfway: 2 * 128 = 256 becomes 255, while 2 *
    // 127 = 254 is still below it.
    EXPECT_EQ(full[0][128], 255);
    EXPECT_EQ(full[0][127], 254);
    // 2/256 is the smallest channel that counts. 4 * 64 / 256 is exactly 1, while 4 * 63 / 256 is
    // below 1 and is cut to 0.
    EXPECT_EQ(full[1][64], 1);
    EXPECT_EQ(full[1][63], 0);
}

TEST(Visibility, FiltersTheShadowMaskWithRepeatedEdges)
{
    LightmapLight light;
    light.row_bytes = 1;
    light.mask_rows = 3;
    // The lowest bit is column 0, so row 1 is dark at column 3 and row 2 at column 2. Columns 4 to
    // 7 are part of the stored byte and dark as well.
    light.shadow_bits = {0b1111, 0b0111, 0b1011};
    light.max_x = 3;
    light.max_y = 2;
    // Neighbours outside the mask repeat its edge, so all nine samples are lit here. The result is
    // 254 and not 255 because each row's share is rounded down before the three are added.
    EXPECT_EQ(visibility_at(light, 0, 0), std::optional<std::uint8_t>{254});
    // Column 3, row 1: row 0 has x=2,3 lit, x=4 dark -> 24+40=64 -> 51;
    // row 1 has x=2 lit only -> 40 -> 31; row 2 has x=3 lit, x=2 and 4 dark -> 40 -> 31.
    EXPECT_EQ(visibility_at(light, 3, 1), std::optional<std::uint8_t>{51 + 31 + 31});
    // Limits come from the mask: one byte per row makes 8 the first column outside, and three rows
    // make 3 the first row outside.
    EXPECT_EQ(visibility_at(light, 8, 0), std::nullopt);
    EXPECT_EQ(visibility_at(light, 0, 3), std::nullopt);

    LightmapLight unmasked = light;
    // A light without a mask is fully visible, at 255 and not at the 254 of a filtered mask.
    unmasked.shadow_bits.clear();
    EXPECT_EQ(visibility_at(unmasked, 3, 2), std::optional<std::uint8_t>{255});
    LightmapLight one_row = light;
    // A box of a single row bypasses the filter and reads as fully visible even at column 7, where
    // the mask is dark.
    one_row.max_y = one_row.min_y;
    EXPECT_EQ(visibility_at(one_row, 7, 0), std::optional<std::uint8_t>{255});
    LightmapLight negative = light;
    negative.row_bytes = -1;
    EXPECT_EQ(visibility_at(negative, 0, 0), std::nullopt);
}

struct Scene {
    BspModel model;
    Lightmap lightmap;
};

// A horizontal surface facing up, with texels 16 units wide in x and y. Texel centres lie at
// (column + 0.5) * 16, so texel (0, 0) is centred on (8, 8). The lightmap has no lights and names
// surface 0, the only one there is.
Scene flat_scene(std::int32_t width, std::int32_t height)
{
    Scene scene;
    scene.model.vectors = {{0.0f, 0.0f, 1.0f}};
    scene.model.surfaces.resize(1);
    scene.model.surfaces[0].normal = 0;
    scene.lightmap.surface = 0;
    scene.lightmap.width = width;
    scene.lightmap.height = height;
    scene.lightmap.axis_x = {16.0f, 0.0f, 0.0f};
    scene.lightmap.axis_y = {0.0f, 16.0f, 0.0f};
    return scene;
}

// The box is inclusive at both ends: 0, 0, 3, 2 covers a whole lightmap of 4 by 3. `actor` is an
// index into the list given to lookup_of. No mask is set, so the light is fully visible unless the
// caller adds one.
LightmapLight covering(std::int32_t min_x, std::int32_t min_y, std::int32_t max_x, std::int32_t max_y,
                       std::uint32_t actor)
{
    LightmapLight light;
    light.actor.kind = package::ObjectRef::Kind::Export;
    light.actor.index = actor;
    light.min_x = min_x;
    light.min_y = min_y;
    light.max_x = max_x;
    light.max_y = max_y;
    return light;
}

BakedLight baked(glm::vec3 position, glm::vec3 direction, float radius, glm::vec3 color, std::uint8_t effect,
                 std::uint8_t cone)
{
    return {position, direction, radius, color, effect, cone};
}

LightLookup lookup_of(std::vector<BakedLight> lights)
{
    // The lambda holds its own copy of the lights, so the lookup may outlive the caller's list. An
    // unknown actor gives nullopt, which the builder counts as a missing light.
    return [lights](const package::ObjectRef& actor) -> std::optional<BakedLight> {
        if (actor.kind != package::ObjectRef::Kind::Export || actor.index >= lights.size())
            return std::nullopt;
        return lights[actor.index];
    };
}

TEST(BuildLightmap, LightsMatchFloat32Reference)
{
    struct Case {
        const char* name;
        BakedLight light;
        LightmapLight mask;
        AmbientColour ambient;
        std::vector<std::uint8_t> want;
    };
    // The same mask as in the visibility test. It makes column 3 darker than its distance from the
    // light alone would.
    LightmapLight masked = covering(0, 0, 3, 2, 0);
    masked.row_bytes = 1;
    masked.mask_rows = 3;
    masked.shadow_bits = {0b1111, 0b0111, 0b1011};
    // Each expected list holds 12 texels, row by row, as red, green, blue and an alpha of 255. In
    // the directional case the light meets the surface at 0.8, or 204 of 255; red is 2 * 0.25 *
    // 204 = 102 plus ambient 10, so 112, and blue hits the cap. Texels outside a light's box keep
    // the ambient colour, as in the first row of the subtractive case.
    const Case cases[] = {
        {"point light through a shadow mask",
         baked({24.0f, 20.0f, 64.0f}, {1.0f, 0.0f, 0.0f}, 128.0f, {0.5f, 0.25f, 1.0f}, 0, 0), masked, {10, 20, 30},
         {123, 76, 255, 255, 132, 81, 255, 255, 114, 72, 238, 255, 64, 47, 138, 255,
          127, 78, 255, 255, 127, 78, 255, 255, 97, 63, 204, 255, 51, 40, 112, 255,
          114, 72, 238, 255, 100, 65, 210, 255, 72, 51, 154, 255, 43, 36, 96, 255}},
        {"spot light with cone 128",
         baked({32.0f, 24.0f, 64.0f}, {0.0f, 0.0f, -1.0f}, 200.0f, {0.3f, 0.6f, 0.9f}, 8, 128),
         covering(0, 0, 3, 2, 0), {10, 20, 30},
         {77, 154, 231, 255, 103, 207, 255, 255, 103, 207, 255, 255, 77, 154, 231, 255,
          89, 178, 255, 255, 120, 240, 255, 255, 120, 240, 255, 255, 89, 178, 255, 255,
          77, 154, 231, 255, 103, 207, 255, 255, 103, 207, 255, 255, 77, 154, 231, 255}},
        {"directional light on part of the lightmap",
         baked({0.0f, 0.0f, 0.0f}, {0.6f, 0.0f, -0.8f}, 10.0f, {0.25f, 0.5f, 1.0f}, 20, 0),
         covering(1, 0, 2, 1, 0), {10, 20, 30},
         {10, 20, 30, 255, 112, 224, 255, 255, 112, 224, 255, 255, 10, 20, 30, 255,
          10, 20, 30, 255, 112, 224, 255, 255, 112, 224, 255, 255, 10, 20, 30, 255,
          10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255}},
        {"subtractive light never goes below 0",
         baked({24.0f, 20.0f, 32.0f}, {1.0f, 0.0f, 0.0f}, 100.0f, {1.0f, 1.0f, 0.05f}, 19, 0),
         covering(0, 1, 3, 2, 0), {200, 100, 50},
         {200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255,
          0, 0, 34, 255, 0, 0, 31, 255, 0, 0, 34, 255, 0, 0, 40, 255,
          0, 0, 38, 255, 0, 0, 36, 255, 0, 0, 38, 255, 32, 0, 42, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = flat_scene(4, 3);
        scene.lightmap.lights = {c.mask};
        LightBuildStats stats;
        const auto texels = build_lightmap(scene.model, scene.lightmap, lookup_of({c.light}), c.ambient, stats);
        EXPECT_EQ(texels, c.want);
        EXPECT_EQ(stats.lights_used, 1u);
        EXPECT_EQ(stats.lightmaps, 1u);
    }
}

TEST(BuildLightmap, SkippedLightsAreCounted)
{
    Scene scene = flat_scene(4, 3);
    const BakedLight white = baked({8.0f, 8.0f, 16.0f}, {1.0f, 0.0f, 0.0f}, 100.0f, {1.0f, 1.0f, 1.0f}, 3, 0);
    // Counts as black because no channel is above 0; a negative one does not change that.
    const BakedLight black = baked({8.0f, 8.0f, 16.0f}, {1.0f, 0.0f, 0.0f}, 100.0f, {0.0f, -1.0f, 0.0f}, 0, 0);
    const BakedLight spot_closed = baked({32.0f, 24.0f, 64.0f}, {0.0f, 0.6f, -0.8f}, 200.0f, {1.0f, 1.0f, 1.0f}, 8, 0);
    // The six entries split into one missing, one black, two with a bad box and two used. Index 7
    // is beyond the three lights of the lookup.
    scene.lightmap.lights = {
        covering(0, 0, 3, 2, 7),  // not in the table
        covering(0, 0, 3, 2, 1),  // black
        covering(0, 0, 4, 2, 0),  // reaches column `width`
        covering(2, 0, 1, 2, 0),  // min past max
        covering(0, 0, 3, 2, 2),  // spot with cone 0: lights nothing
        covering(0, 0, 0, 0, 0),  // one texel, effect 3 counts as approximated
    };
    LightBuildStats stats;
    const auto texels =
        build_lightmap(scene.model, scene.lightmap, lookup_of({white, black, spot_closed}), {1, 2, 3}, stats);
    EXPECT_EQ(stats.lights_missing, 1u);
    EXPECT_EQ(stats.lights_black, 1u);
    EXPECT_EQ(stats.lights_bad_box, 2u);
    // The closed spot light counts as used although it adds nothing, since it passes all the
    // checks that skip a light.
    EXPECT_EQ(stats.lights_used, 2u);
    // Three entries name light 0 with its effect 3, but two of them are rejected for their box
    // before the effect is counted.
    EXPECT_EQ((std::map<std::uint8_t, std::uint64_t>{{3, 1}}), stats.effects_approximated);
    ASSERT_EQ(texels.size(), 4u * 3u * 4u);
    EXPECT_GT(texels[0], 1);  // the one-texel light
    // Starts at the second texel. Red and alpha must be exactly the ambient 1 and 255 there, which
    // proves that the closed spot light and the skipped ones left no trace.
    for (std::size_t i = 4; i < texels.size(); i += 4) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texels[i], 1);
        EXPECT_EQ(texels[i + 3], 255);
    }
}

TEST(BuildLightmap, BadSurfaceAndOversizeLightmaps)
{
    Scene scene = flat_scene(2, 2);
    // The model has just one surface, so index 5 is out of range. The lightmap is still built, and
    // counted, but in the ambient colour alone and without using its light.
    scene.lightmap.surface = 5;
    scene.lightmap.lights = {covering(0, 0, 1, 1, 0)};
    LightBuildStats stats;
    const auto lookup = lookup_of({baked({}, {}, 10.0f, {1.0f, 1.0f, 1.0f}, 0, 0)});
    EXPECT_EQ(build_lightmap(scene.model, scene.lightmap, lookup, {9, 8, 7}, stats),
              (std::vector<std::uint8_t>{9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255}));
    EXPECT_EQ(stats.lights_used, 0u);

    // One column wider than a page of 512. Sizes beyond the page give an empty result, so a caller
    // has to expect fewer bytes than width * height * 4.
    Scene huge = flat_scene(513, 1);
    EXPECT_TRUE(build_lightmap(huge.model, huge.lightmap, lookup, {}, stats).empty());
    Scene endless = flat_scene(1, 0x7FFFFFFF);
    EXPECT_TRUE(build_lightmap(endless.model, endless.lightmap, lookup, {}, stats).empty());
    EXPECT_EQ(stats.lightmaps_too_large, 2u);
    // Still 1 from the lightmap with the bad surface, as `stats` runs through the whole test:
    // those too large are counted apart.
    EXPECT_EQ(stats.lightmaps, 1u);
}

std::uint32_t pixel_at(const std::vector<std::uint8_t>& page, int x, int y)
{
    // Red ends up in the lowest byte and alpha in the highest, so the bytes 1, 2, 3, 255 read as
    // 0xFF030201. Only the alpha byte needs the cast: 255 shifted by 24 does not fit a signed int.
    const std::size_t at = (static_cast<std::size_t>(y) * page_size + static_cast<std::size_t>(x)) * 4;
    return page[at] | page[at + 1] << 8 | page[at + 2] << 16 | static_cast<std::uint32_t>(page[at + 3]) << 24;
}

TEST(BuildChunked, PlacesLightmapsAndMarksCoverage)
{
    Scene scene = flat_scene(1, 1);
    BspLighting lighting;
    Lightmap placed = scene.lightmap;
    placed.width = 2;
    placed.height = 2;
    placed.offset_x = 10;
    placed.offset_y = 510;  // second row falls off the page
    placed.zone = 3;
    Lightmap overhanging = placed;
    overhanging.offset_x = 511;  // 511 + 2 = 513: rows left out, coverage clipped
    overhanging.offset_y = 0;
    overhanging.zone = -4;
    Lightmap empty = placed;
    empty.width = 0;
    lighting.lightmaps = {placed, overhanging, empty};
    lighting.lightmap_textures.resize(1);
    // The last two indices, 9 and -1, name no lightmap and are passed over.
    lighting.lightmap_textures[0].lightmaps = {0, 1, 2, 9, -1};

    std::vector<std::int32_t> zones_asked;
    const AmbientLookup ambient = [&](std::int32_t zone) {
        zones_asked.push_back(zone);
        // Adds the zone to the red byte, so that a pixel shows which zone was asked for: zone 3
        // gives 0x030204.
        return 0x030201u + static_cast<std::uint32_t>(zone);
    };
    LightBuildStats stats;
    // The lookup may be empty here because none of the lightmaps has a light.
    const auto page = build_chunked(scene.model, lighting, 0, {}, ambient, stats);
    ASSERT_EQ(page.size(), page_bytes);
    // One query per valid lightmap, in page order, even for the ones that place no texels. The
    // negative zone -4 is asked for as zone 0.
    EXPECT_EQ(zones_asked, (std::vector<std::int32_t>{3, 0, 3}));
    EXPECT_EQ(pixel_at(page, 10, 510), 0xFF030204u);
    // Offset 510 plus two rows ends at 511, the last row of the page, so both rows land.
    EXPECT_EQ(pixel_at(page, 11, 511), 0xFF030204u);
    // A lightmap that reaches past the right edge copies nothing, not even its column that would
    // fit. The coverage checks below still mark that column, clipped to the page, which makes 2
    // marks beside the 4 of the placed lightmap.
    EXPECT_EQ(pixel_at(page, 511, 0), 0u);
    EXPECT_EQ(pixel_at(page, 12, 510), 0u);
    EXPECT_EQ(stats.lightmaps, 3u);

    const auto coverage = page_coverage(lighting, 0);
    ASSERT_EQ(coverage.size(), coverage_bytes);
    std::size_t marked = 0;
    for (const std::uint8_t byte : coverage)
        marked += byte;
    EXPECT_EQ(marked, 4u + 2u);
    EXPECT_EQ(coverage[511], 1);
    EXPECT_EQ(coverage[512 + 511], 1);

    // A page index out of range gives zeros in the full size, so callers can rely on the length.
    EXPECT_EQ(build_chunked(scene.model, lighting, 1, {}, ambient, stats), std::vector<std::uint8_t>(page_bytes));
    EXPECT_EQ(page_coverage(lighting, 1), std::vector<std::uint8_t>(coverage_bytes));
}


// Rows of lightmaps taller than a page land where they reach it, and the page is lit exactly
// where the coverage says it is.
TEST(BuildChunked, TallLightmapsCopyTheRowsThatLand)
{
    Scene scene = flat_scene(4, 600);
    BspLighting lighting;
    Lightmap tall = scene.lightmap;
    tall.offset_x = 20;
    // The light on row 150 therefore shows up on page row 50.
    tall.offset_y = -100;  // rows 100 to 599 land on page rows 0 to 499
    tall.lights = {covering(0, 150, 0, 150, 0)};
    Lightmap endless = scene.lightmap;
    endless.width = 2;
    endless.height = 0x7FFFFFFF;
    endless.offset_x = 100;
    endless.offset_y = 5;
    // The box ends on the very last row, since the limit is inclusive. Any sum of a row and an
    // offset here comes close to the int32 limit.
    endless.lights = {covering(0, 0, 1, 0x7FFFFFFE, 1)};
    Lightmap wide = scene.lightmap;
    // Too wide for a page and so refused, whereas excess height alone is allowed when building a
    // page. Calling build_lightmap directly refuses excess height as well.
    wide.width = 600;
    wide.height = 2;
    wide.offset_y = 300;
    lighting.lightmaps = {tall, endless, wide};
    lighting.lightmap_textures.resize(1);
    lighting.lightmap_textures[0].lightmaps = {0, 1, 2};

    // A white light just above the texel centre of column 0, row 150 of the tall lightmap.
    // Light 1 is a sun shining straight down.
    const auto lookup = lookup_of({baked({8.0f, 150.5f * 16.0f, 16.0f}, {}, 100.0f, {1.0f, 1.0f, 1.0f}, 0, 0),
                                   baked({}, {0.0f, 0.0f, -1.0f}, 1.0f, {1.0f, 1.0f, 1.0f}, 20, 0)});
    const AmbientLookup ambient = [](std::int32_t) { return 0x030201u; };
    LightBuildStats stats;
    const auto page = build_chunked(scene.model, lighting, 0, lookup, ambient, stats);
    ASSERT_EQ(page.size(), page_bytes);
    EXPECT_EQ(pixel_at(page, 20, 0), 0xFF030201u);
    EXPECT_EQ(pixel_at(page, 23, 499), 0xFF030201u);
    EXPECT_EQ(pixel_at(page, 20, 500), 0u);
    EXPECT_GT(page[(50 * page_size + 20) * 4], 1);     // the lit texel, row 150
    // The row above the lit texel and the column beside it keep the plain ambient colour, so the
    // light is neither shifted nor spread by the clipping.
    EXPECT_EQ(pixel_at(page, 20, 49), 0xFF030201u);
    EXPECT_EQ(pixel_at(page, 21, 50), 0xFF030201u);
    // The first and last visible rows must match, because a sun has no falloff with distance.
    EXPECT_EQ(pixel_at(page, 100, 5), pixel_at(page, 101, 511));
    EXPECT_NE(pixel_at(page, 100, 5), 0xFF030201u);  // lit along its whole height
    EXPECT_EQ(pixel_at(page, 100, 4), 0u);
    EXPECT_EQ(stats.lightmaps, 2u);
    EXPECT_EQ(stats.lightmaps_too_large, 1u);

    const auto coverage = page_coverage(lighting, 0);
    std::size_t mismatched = 0;
    // Placed texels have alpha 255 and untouched ones 0, so alpha tells where the page was
    // written. The total counts bytes of coverage that disagree with it: 2 rows of 512 - 4 - 2 =
    // 506 columns, 1012 in all.
    for (std::size_t i = 0; i < coverage_bytes; ++i)
        mismatched += (coverage[i] != 0) != (page[i * 4 + 3] != 0) ? 1 : 0;
    // Only the over-wide lightmap is marked without its rows: its two rows, less the columns
    // where the other two lightmaps lie under it.
    EXPECT_EQ(mismatched, 2u * (512u - 4u - 2u));
}

} // namespace
} // namespace pkg_assets::lightmap_build
