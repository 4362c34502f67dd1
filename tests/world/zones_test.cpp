// The zone around the camera: its fog blended from zone to zone, fog volumes,
// the clear colour, and the camera's distance fog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "box_brush.hpp"
#include "core/app.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "render/srgb.hpp"
#include "world/map_change.hpp"
#include "world/zones.hpp"

namespace world::zones {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Colour = std::array<std::uint8_t, 3>;

// Tests zone fog at two levels. The first tests call blend_zone_fog, clear_colour_bytes and
// camera_fog directly on hand-made records; frame advances the blend's clock before each blend,
// and the same FogBlend must be carried from call to call because it holds the zone and the fog
// being left. The later tests run ZonesPlugin in an app through ZoneWorld, where the camera's
// position picks the zone or fog volume, and the result is read back from the camera's
// DistanceFog, the ClearColor and PlayerZone resources and the logged events.
ZoneRecord fog_zone(std::string name, float start, float end, Colour colour, float blend_time)
{
    ZoneRecord zone;
    zone.name = std::move(name);
    zone.distance_fog = true;
    zone.fog_start = start;
    zone.fog_end = end;
    zone.fog_colour = {colour[0], colour[1], colour[2], 255};
    zone.fog_blend_time = blend_time;
    return zone;
}

// Everything but the name stays at the record's defaults, which the tests below rely on to mean no
// distance fog and a blend time of 1.
ZoneRecord plain_zone(std::string name)
{
    ZoneRecord zone;
    zone.name = std::move(name);
    return zone;
}

// One frame of the blend: the clock advances, then the zone's fog is worked out.
Fog frame(FogBlend& blend, float seconds, std::uint64_t zone, const ZoneRecord* record)
{
    blend.elapsed += seconds;
    return blend_zone_fog(blend, zone, record);
}

TEST(FogBlendTrace, FromOneFogZoneToAnotherOverItsBlendTime)
{
    const ZoneRecord two = fog_zone("Two", 1000, 4000, {10, 20, 30}, 1.0f);
    const ZoneRecord three = fog_zone("Three", 500, 2000, {110, 120, 130}, 2.0f);
    FogBlend blend;
    havenrun::EventCapture events;
    EXPECT_EQ(frame(blend, 0.0f, 2, &two), (Fog{true, 1000, 4000, {10, 20, 30}})) << "a fresh start switches at once";
    EXPECT_EQ(frame(blend, 0.5f, 2, &two), (Fog{true, 1000, 4000, {10, 20, 30}}));
    EXPECT_FALSE(events.has("fog_blend"));

    // No time passes in the frame of the change, so the blend stands at 0 and still shows zone
    // Two's fog.
    EXPECT_EQ(frame(blend, 0.0f, 3, &three), (Fog{true, 1000, 4000, {10, 20, 30}}));
    // The blend time is that of the zone entered: 1 s of Three's 2 s is 0.5. Start is 1000 + 0.5 *
    // (500 - 1000) = 750, end is 4000 + 0.5 * (2000 - 4000) = 3000, and red is 10 + 0.5 * (110 -
    // 10) = 60.
    EXPECT_EQ(frame(blend, 1.0f, 3, &three), (Fog{true, 750, 3000, {60, 70, 80}}));
    EXPECT_EQ(frame(blend, 1.0f, 3, &three), (Fog{true, 500, 2000, {110, 120, 130}}));
    // While a blend runs, the state keeps the fog it began from and only the returned fog moves.
    // At exactly 2 s it is still 1000; the next frame, past the blend time, stores the new zone's
    // values.
    EXPECT_EQ(blend.start, 1000.0f) << "not settled until the blend has run over";
    EXPECT_EQ(frame(blend, 0.1f, 3, &three), (Fog{true, 500, 2000, {110, 120, 130}}));
    EXPECT_EQ(blend.start, 500.0f);
    EXPECT_EQ(blend.end, 2000.0f);
    // Only the frames below a delta of 1 log. The one that reaches the target and the one that
    // settles it add no line.
    EXPECT_THAT(events.fields_of("fog_blend"),
                ElementsAre("zone=3 delta=0.000 start=1000 end=4000 colour=Some([10, 20, 30])",
                            "zone=3 delta=0.500 start=750 end=3000 colour=Some([60, 70, 80])"));
}

TEST(FogBlendTrace, FromAZoneWithoutFogTheNewColourComesAtOnce)
{
    const ZoneRecord bare = plain_zone("Bare");
    const ZoneRecord misty = fog_zone("Misty", 500, 2000, {110, 120, 130}, 1.0f);
    FogBlend blend;
    EXPECT_EQ(frame(blend, 0.0f, 4, &bare).on, false);
    // A zone without fog is remembered as fog at NO_FOG distance, so the next fog zone has a
    // number to close in from.
    EXPECT_EQ(blend.end, NO_FOG);
    const Fog first = frame(blend, 0.0f, 3, &misty);
    // The distances still stand at NO_FOG, but the colour is already Misty's, since the zone left
    // had no fog colour to blend from.
    EXPECT_EQ(first, (Fog{true, NO_FOG, NO_FOG, {110, 120, 130}}));
    const Fog half = frame(blend, 0.5f, 3, &misty);
    // The comparison is exact, so the expected value is worked out as factor * (to - from) + from;
    // a rearranged form could round differently at this size.
    EXPECT_EQ(half.start, 0.5f * (500.0f - NO_FOG) + NO_FOG);
    EXPECT_EQ(half.end, 0.5f * (2000.0f - NO_FOG) + NO_FOG);
    EXPECT_EQ(half.colour, (Colour{110, 120, 130}));
}

TEST(FogBlendTrace, SwitchesAtOnceWhereNoBlendApplies)
{
    struct Case { const char* name; std::optional<std::uint64_t> from; std::uint64_t to; ZoneRecord record; };
    // The first three cases carry a blend time of 5 s, so only the missing earlier zone or zone 0
    // on one side can explain the switch. The last changes between two ordinary zones and has
    // nothing but its blend time of 0.
    const Case cases[] = {
        {"starting inside a fog zone", std::nullopt, 3, fog_zone("Misty", 500, 2000, {1, 2, 3}, 5.0f)},
        {"leaving the outside zone", 0, 3, fog_zone("Misty", 500, 2000, {1, 2, 3}, 5.0f)},
        {"entering the outside zone", 3, 0, fog_zone("Outside", 100, 200, {1, 2, 3}, 5.0f)},
        {"a blend time of 0", 2, 3, fog_zone("Misty", 500, 2000, {1, 2, 3}, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state starts with fog from 1000 to 4000 in colour 9, 9, 9, unlike the target of each
        // case. As no time passes, a blend started by mistake would return these values.
        FogBlend blend{c.from, 1000000.0f, 1000, 4000, {9, 9, 9}};
        havenrun::EventCapture events;
        const Fog fog = frame(blend, 0.0f, c.to, &c.record);
        EXPECT_EQ(fog, (Fog{true, c.record.fog_start, c.record.fog_end, {1, 2, 3}}));
        EXPECT_FALSE(events.has("fog_blend"));
    }
}

TEST(ClearColour, TheZoneFogColourOnlyWhereTheZoneClearsToItsFog)
{
    ZoneRecord clearing = fog_zone("Clearing", 0, 100, {40, 50, 60}, 1.0f);
    clearing.clear_to_fog_colour = true;
    // Copied after the clear flag is set, so the two records differ in distance fog alone.
    ZoneRecord no_fog = clearing;
    no_fog.distance_fog = false;
    const ZoneRecord fog_only = fog_zone("FogOnly", 0, 100, {40, 50, 60}, 1.0f);
    struct Case { const char* name; std::uint64_t zone; const ZoneRecord* record; Colour want; };
    // Both flags are needed for a colour. Zone 0 stays black even with a record that has both, and
    // a null record is accepted and gives black.
    const Case cases[] = {
        {"fog and clear-to-fog", 2, &clearing, {40, 50, 60}},
        {"clear-to-fog without distance fog", 2, &no_fog, {0, 0, 0}},
        {"fog without clear-to-fog", 2, &fog_only, {0, 0, 0}},
        {"the outside zone", 0, &clearing, {0, 0, 0}},
        {"a zone without a record", 9, nullptr, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clear_colour_bytes(c.zone, c.record), c.want);
    }
}

TEST(CameraFog, EngineUnitsLinearLightAndAStartBelowTheEnd)
{
    const render::gpu::DistanceFog fog = camera_fog(100, 1000, {255, 0, 128});
    // Distances are scaled by 0.02: 100 becomes 2 and 1000 becomes 20.
    EXPECT_FLOAT_EQ(fog.start, 2.0f);
    EXPECT_FLOAT_EQ(fog.end, 20.0f);
    // The bytes are converted from sRGB to linear light. The ends stay 1 and 0, but 128 does not
    // become 128 / 255, so the middle channel goes through the same conversion here.
    EXPECT_EQ(fog.color, glm::vec4(1.0f, 0.0f, render::srgb_to_linear(128 / 255.0f), 1.0f));
    // Where start and end are equal, start is moved one served unit below the end, 499 * 0.02, so
    // the fog keeps some depth. With both at 0.5 that would give -0.5, which is held at 0.
    const render::gpu::DistanceFog same = camera_fog(500, 500, {0, 0, 0});
    EXPECT_FLOAT_EQ(same.start, 499 * 0.02f);
    EXPECT_FLOAT_EQ(same.end, 10.0f);
    EXPECT_EQ(camera_fog(0.5f, 0.5f, {0, 0, 0}).start, 0.0f) << "never below 0";
}

// A map of two zones split at served X = 0: zone 2 west of it, zone 3 east.
Zones two_zones(ZoneRecord west, ZoneRecord east)
{
    Zones zones;
    pkg_assets::bsp::BspNode split;
    // The plane is X = 0 with its normal along +X, so the front is the east side and the back the
    // west.
    split.plane = {1, 0, 0, 0};
    split.zone_back = 2;
    split.zone_front = 3;
    zones.model.nodes = {split};
    zones.model.zone_count = 4;
    // A zone's number is its index in this list. Outside and Sky fill places 0 and 1 so that west
    // and east land on 2 and 3, as the node above names them.
    zones.zones = {plain_zone("Outside"), plain_zone("Sky"), std::move(west), std::move(east)};
    return zones;
}

// A fog volume east of X = 1000.
world::physvol::PhysicsVolumes fog_volume()
{
    world::physvol::PhysicsVolume volume;
    volume.name = "FogVolume";
    volume.priority = 1;
    // Far nearer than East's 1000 to 4000, so the tests can tell from the fog's end which of the
    // two is applied.
    volume.fog = world::physvol::VolumeFog{50, 300, {7, 8, 9}};
    // The box lies wholly in zone 3. Crossing X = 1000 therefore changes the volume and not the
    // zone.
    volume.brush = world::testing::box_brush({1000, -500, -500}, {2000, 500, 500});
    world::physvol::PhysicsVolumes volumes;
    volumes.volumes = {volume};
    return volumes;
}

// An app with the zones plugin, the two-zone map, the fog volume and one camera. Time moves only
// through frame_at, so blends take a known number of frames.
struct ZoneWorld {
    core::App app;
    core::Entity camera;

    // The camera starts at served-game X = x.
    explicit ZoneWorld(float x)
    {
        app.insert_resource(core::ManualClock{});
        app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
        app.insert_resource(map_change::MapEpoch{1, 0});
        app.insert_resource(render::gpu::ClearColor{});
        app.add_plugins(ZonesPlugin{});
        ZoneRecord east = fog_zone("East", 1000, 4000, {200, 100, 50}, 1.0f);
        east.clear_to_fog_colour = true;
        app.insert_resource(two_zones(plain_zone("West"), east));
        app.insert_resource(fog_volume());
        const core::Transform at = core::Transform::from_translation(engine_at(x));
        // The global transform is filled in by hand to match. Tracking sees a changed Transform
        // one frame late, so without this the first frame would not start from x.
        camera = app.world().spawn(engine::camera::FlyCamera{}, at, core::GlobalTransform{at.compute_matrix()});
    }

    // Served X runs along engine -Z at 0.02 per unit: X = 1500 is (0, 0, -30).
    static glm::vec3 engine_at(float x) { return glm::vec3(0.0f, 0.0f, -x * 0.02f); }

    // Puts the camera at a served-game X and runs one 100 ms frame; the
    // tracking sees the move in the next frame.
    void frame_at(float x)
    {
        app.world().get_mut<core::Transform>(camera)->translation = engine_at(x);
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(100));
        app.update();
    }
    // Null while the camera has no fog component, as in a zone without fog.
    const render::gpu::DistanceFog* fog() { return app.world().get<render::gpu::DistanceFog>(camera); }
    const PlayerZone& player_zone() { return app.world().resource<PlayerZone>(); }
};

TEST(TrackPlayerZone, ZonesFogVolumesAndTheClearColour)
{
    havenrun::EventCapture events;
    ZoneWorld w(-100);
    w.frame_at(-100);
    EXPECT_EQ(w.player_zone().zone, 2u);
    EXPECT_FALSE(w.player_zone().fog_end);
    EXPECT_EQ(w.fog(), nullptr);
    EXPECT_THAT(events.fields_of("player_zone"),
                ElementsAre("zone=2 name=West fog=false start=0 end=0 blend_time=1"));

    // The first frame still sees the old place, and East's 1 s blend takes ten frames of 100 ms,
    // so twelve are enough to reach the full fog.
    for (int i = 0; i < 12; ++i)
        w.frame_at(500);
    EXPECT_EQ(w.player_zone().zone, 3u);
    EXPECT_EQ(w.player_zone().fog_end, 4000.0f);
    ASSERT_NE(w.fog(), nullptr);
    EXPECT_FLOAT_EQ(w.fog()->start, 20.0f);
    EXPECT_FLOAT_EQ(w.fog()->end, 80.0f);
    // West logged no colour, because black was already in place; the first line comes with East.
    EXPECT_THAT(events.fields_of("clear_colour"), ElementsAre("zone=3 rgb=200,100,50"));
    EXPECT_EQ(w.app.world().resource<render::gpu::ClearColor>().color.r, 1.0f * render::srgb_to_linear(200 / 255.0f));
    EXPECT_THAT(events.fields_of("fog_blend"), Contains(HasSubstr("zone=3 delta=0.")));

    // Called twice because the first frame only moves the camera and the second sees it inside the
    // volume.
    w.frame_at(1500);
    w.frame_at(1500);
    EXPECT_THAT(events.fields_of("volume_fog"), ElementsAre("event=enter volume=FogVolume start=50 end=300 colour=[7, 8, 9]"));
    ASSERT_NE(w.fog(), nullptr);
    // 300 * 0.02 = 6.
    EXPECT_FLOAT_EQ(w.fog()->end, 6.0f) << "the volume's fog replaces the zone's at once";

    w.frame_at(500);
    w.frame_at(500);
    EXPECT_THAT(events.fields_of("volume_fog"), ElementsAre(HasSubstr("event=enter"), "event=leave volume=FogVolume"));
    ASSERT_NE(w.fog(), nullptr);
    // The camera stayed in zone 3 all the while, so leaving the volume starts no new blend and
    // 4000 * 0.02 = 80 is back by the second frame.
    EXPECT_FLOAT_EQ(w.fog()->end, 80.0f) << "the settled zone fog returns at once";

    for (int i = 0; i < 3; ++i)
        w.frame_at(-100);
    EXPECT_EQ(w.player_zone().zone, 2u);
    // The capture keeps all events since the test began, so East's line is listed again before the
    // return to black.
    EXPECT_THAT(events.fields_of("clear_colour"), ElementsAre("zone=3 rgb=200,100,50", "zone=2 rgb=0,0,0"));
}

TEST(TrackPlayerZone, TheCameraFogIsReplacedOnlyWhenItChanges)
{
    ZoneWorld w(500);
    std::uint32_t inserted = 0;
    // Runs in Last, after the frame's other work, and adds up the cameras whose fog changed. The
    // first insertion counts as a change, so fog written again in later frames would push the sum
    // above 1.
    w.app.add_systems(core::Last, [&](core::Query<core::Entity, core::Changed<render::gpu::DistanceFog>> changed) {
        inserted += static_cast<std::uint32_t>(changed.count());
    });
    for (int i = 0; i < 30; ++i)
        w.frame_at(500);
    // A fresh start in a fog zone applies its fog once; nothing blends after that.
    EXPECT_EQ(inserted, 1u);
}

TEST(TrackPlayerZone, MapUnloadRemovesTheZonesAndResetsTheState)
{
    ZoneWorld w(500);
    for (int i = 0; i < 3; ++i)
        w.frame_at(500);
    EXPECT_EQ(w.player_zone().zone, 3u);
    // Runs the unload schedule alone, without a frame, so the checks below see what unloading
    // itself does.
    w.app.world().run_schedule(map_change::MapUnload);
    EXPECT_FALSE(w.app.world().contains_resource<Zones>());
    EXPECT_EQ(w.player_zone(), PlayerZone{});
    // With no zone remembered, the next map counts as a fresh start and takes its fog at once, not
    // by a blend from the old map's.
    EXPECT_FALSE(w.app.world().resource<FogBlend>().zone);
    // Opened only now, so the zone event from before the unload is not counted.
    havenrun::EventCapture events;
    w.frame_at(500);
    EXPECT_FALSE(events.has("player_zone")) << "without zones the tracking waits for the next map";
}

} // namespace
} // namespace world::zones
