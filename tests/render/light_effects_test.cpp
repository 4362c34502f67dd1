// Light effects: the served game's light colour and engine light, the entries
// built from a map's lights, the light types' animation, trigger lights with
// their fades and pounding, the summaries, and the system in an application.
#include "base/event_log.hpp"
#include "render/light_effects.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace render::light_effects {
namespace {

using pkg_assets::level::LightActor;

// Gives a light that gets an entry in build_entries as it stands; tests change single fields to
// reach the other cases.
LightActor dynamic_light(std::string name, std::uint8_t type)
{
    LightActor light;
    light.object_name = std::move(name);
    light.class_name = "Light";
    light.brightness = 200.0f;
    light.radius = 10.0f;
    light.dynamic_light = true;
    light.light_type = type;
    return light;
}

// A steady dynamic light answering to the tag "Switch" with a change time of 0.5 s. The caller
// picks the state name and whether it starts on.
LightActor trigger_light(std::string name, std::string state, bool on)
{
    LightActor light = dynamic_light(std::move(name), 1);
    light.class_name = "TriggerLight";
    light.trigger_light = pkg_assets::level::TriggerLightInfo{"Switch", std::move(state), 0.5f, 2.0f, false};
    light.initially_on = on;
    return light;
}

// State names match without regard to case, and an unknown one becomes Ignore. A type number
// without a name reads as "Unknown". A frame count may carry a plus sign, but negative,
// non-numeric and empty text give no value.
TEST(LightEffectSettings, NamesStatesAndTraceFrames)
{
    EXPECT_EQ(parse_trigger_state("TriggerToggle"), TriggerState::Toggle);
    EXPECT_EQ(parse_trigger_state("triggerpound"), TriggerState::Pound);
    EXPECT_EQ(parse_trigger_state("Other"), TriggerState::Ignore);
    EXPECT_EQ(light_type_name(5), "Strobe");
    EXPECT_EQ(light_type_name(11), "Unknown");
    EXPECT_EQ(light_type_name(255), "Unknown");
    EXPECT_EQ(parse_trace_frames("+30"), 30u);
    EXPECT_EQ(parse_trace_frames("-5"), std::nullopt);
    EXPECT_EQ(parse_trace_frames("abc"), std::nullopt);
    EXPECT_EQ(parse_trace_frames(""), std::nullopt);
}

// Eight lights go in and five entries come out: the two baked lights and the light with effect 20
// get none. They still count in the log totals, so lights=8 stands beside animated=5.
TEST(LightEffectBuild, EntriesCountsAndTracedLights)
{
    havenrun::EventCapture log;
    LightActor baked_steady = dynamic_light("BakedSteady", 1);
    baked_steady.dynamic_light = false;
    LightActor baked_pulse = dynamic_light("BakedPulse", 2);
    baked_pulse.dynamic_light = false;
    LightActor sun = trigger_light("SunSwitch", "TriggerToggle", true);
    // Effect 20 keeps this light from being drawn although it is dynamic and starts on, so it
    // shows up in not_drawn_list and in the skipped count.
    sun.light_effect = 20;
    LightActor spot = dynamic_light("Spot", 1);
    spot.light_effect = 8;
    const std::vector<LightActor> list = {baked_steady, baked_pulse, sun, spot, dynamic_light("P1", 2),
                                          dynamic_light("P2", 2), dynamic_light("P3", 2),
                                          trigger_light("Lamp", "TriggerTurnsOn", false)};
    LightEffects effects;
    std::vector<std::string> spawned;
    // The callback runs once per entry, in list order, which lets the recorded names prove both
    // the selection and the order.
    build_entries(effects, list, 1.5f, true, [&](const MapLightFx& fx) {
        spawned.push_back(fx.name);
        return core::Entity::placeholder();
    });
    EXPECT_EQ(spawned, (std::vector<std::string>{"Spot", "P1", "P2", "P3", "Lamp"}));
    ASSERT_EQ(effects.lights.size(), 5u);
    EXPECT_TRUE(effects.lights[0].spot);
    EXPECT_EQ(effects.lights[0].cone_angle, 0.0f); // LightCone 0: arccos 1
    // Indices point into effects.lights, not into the input list. Spot and Lamp are the two steady
    // lights, P1 and P2 the two pulses; P3 at index 3 is the third pulse and is left out.
    EXPECT_EQ(effects.traced_lights, (std::vector<std::size_t>{0, 1, 2, 4})); // two of each type
    const MapLightFx& lamp = effects.lights[4];
    EXPECT_EQ(lamp.tag, std::optional<std::string>{"Switch"});
    // A light that starts off has zero alpha and a direction of -1, the value that means fading or
    // faded out.
    EXPECT_EQ(lamp.alpha, 0.0f);
    EXPECT_EQ(lamp.direction, -1.0f);
    EXPECT_EQ(log.fields_of("trigger_lights"),
              std::vector<std::string>{"drawn=1 not_drawn=1 list=[Lamp:tag=Switch:state=TurnsOn:on=false:"
                                       "change_time=0.5:brightness=200] not_drawn_list=[SunSwitch:dynamic=true:type=1:"
                                       "b=200]"});
    EXPECT_EQ(log.fields_of("light_types"),
              std::vector<std::string>{
                  "lights=8 by_type={\"Pulse\": 4, \"Steady\": 4} dynamic_by_type={\"Pulse\": 3, \"Steady\": 3} "
                  "baked_not_steady={\"Pulse\": 1} animated=5 initially_off=1 skipped_dark_special_or_sun=1 "
                  "by_class={\"Light\": 4, \"TriggerLight\": 1} by_effect={0: 4, 8: 1} level_brightness=1.5 "
                  "enabled=true"});
    // One setup event for each of the four traced lights, not for each of the five entries.
    EXPECT_EQ(log.count("light_effect_setup"), 4u);

    // Switched off: no entries, and trigger lights that start off are dark names.
    LightEffects off;
    build_entries(off, list, 1.0f, false, [](const MapLightFx&) { return core::Entity::placeholder(); });
    EXPECT_TRUE(off.lights.empty());
    // SunSwitch is a trigger light too, but it starts on and so is not listed.
    EXPECT_EQ(off.dark_names, std::vector<std::string>{"Lamp"});
}

// The one LightEffects object is shared by all the calls, because flicker and strobe carry state
// from one call to the next; the order of the calls below matters.
TEST(LightTypes, FactorsOverLevelTime)
{
    LightEffects effects;
    MapLightFx pulse;
    pulse.light_type = 2;
    MapLightFx pulse_one = pulse;
    pulse_one.period = 1;
    // A period of 0 must behave as 1, or the division by the period would break down.
    for (const float t : {0.0f, 0.013f, 0.4f})
        EXPECT_EQ(light_type_factor(effects, pulse, t), light_type_factor(effects, pulse_one, t));
    // t = 1/140 s at period 1: x = 16384, k = 4096, a quarter turn.
    EXPECT_FLOAT_EQ(light_type_factor(effects, pulse, 1.0f / 140.0f), 0.6f + 0.39f);

    MapLightFx blink;
    blink.light_type = 3;
    blink.period = 255; // divides by 256
    EXPECT_EQ(light_type_factor(effects, blink, 0.0f), 1.0f);
    // The time is 1/8960 s, where 2293760 * t / 256 comes to 1. Count 0 is lit and count 1 is
    // dark.
    EXPECT_EQ(light_type_factor(effects, blink, 256.0f / 2293760.0f), 0.0f); // n = 1

    MapLightFx flicker;
    flicker.light_type = 4;
    std::uint32_t state = 1;
    for (int i = 0; i < 20; ++i) {
        // Runs the same generator beside the code, from the same seed of 1, relying on unsigned
        // wraparound. The first state is 2745024, whose upper bits give 41, so v is about 0.001
        // and the light is dark.
        state = state * 214013u + 2531011u;
        const float v = static_cast<float>((state >> 16) & 0x7FFFu) * (1.0f / 32767.0f);
        // Level time stays at 0, so the changes come from one draw per call. An extra or missing
        // draw would put the two sequences out of step.
        EXPECT_EQ(light_type_factor(effects, flicker, 0.0f), v < 0.5f ? 0.0f : v);
    }

    MapLightFx strobe;
    strobe.light_type = 5;
    // The starting value is not pinned. What matters is that it holds while level time stands
    // still and flips when time moves on.
    const float first = light_type_factor(effects, strobe, 1.0f);
    EXPECT_EQ(light_type_factor(effects, strobe, 1.0f), first); // a second strobe light in the frame
    EXPECT_NE(light_type_factor(effects, strobe, 2.0f), first);
    EXPECT_EQ(light_type_factor(effects, strobe, 2.0f), 1.0f - first); // no time moved: no flip
    MapLightFx none;
    none.light_type = 6;
    EXPECT_EQ(light_type_factor(effects, none, 1.0f), 0.0f);
}

// The second argument tells the start of an event (true) from its end (false). Direction 1 means
// towards lit and -1 towards dark, and the returned text is the result that the log shows.
TEST(TriggerLights, TheStateTableOfOneEvent)
{
    MapLightFx toggle;
    toggle.trigger = TriggerState::Toggle;
    EXPECT_EQ(apply_trigger(toggle, true), "toggle_off");
    EXPECT_EQ(apply_trigger(toggle, true), "toggle_on");
    EXPECT_EQ(toggle.direction, 1.0f);

    MapLightFx control;
    control.trigger = TriggerState::Control;
    // Control leaves its initial state while the event lasts and returns to it at the end: a light
    // that starts on goes off, then on again.
    control.initially_on = true;
    EXPECT_EQ(apply_trigger(control, true), "control_off");
    EXPECT_EQ(apply_trigger(control, false), "control_on");
    control.initially_on = false;
    EXPECT_EQ(apply_trigger(control, true), "control_on");

    MapLightFx on;
    on.trigger = TriggerState::TurnsOn;
    // Cleared first, so that the checks below can tell an ignored event from one that starts a
    // fade.
    on.fading = false;
    EXPECT_EQ(apply_trigger(on, false), "ignored");
    EXPECT_FALSE(on.fading);
    EXPECT_EQ(apply_trigger(on, true), "turn_on");
    EXPECT_TRUE(on.fading);
}

// Covers the two special fades. A delayed light stays dark for its whole change time and then
// jumps to full; a pounding light reverses each change time until its remain-on time is over.
TEST(TriggerLights, DelayedFullOnAndPounding)
{
    MapLightFx delayed;
    delayed.delay_full_on = true;
    delayed.change_time = 1.0f;
    delayed.fade = 0.0f;
    delayed.direction = 1.0f;
    // Three steps add up to 0.9 s, short of the change time of 1 s. The fourth reaches 1.2 s, so
    // alpha goes straight to 1 and the fade ends.
    for (int i = 0; i < 3; ++i) {
        step_fade(delayed, 0.3f);
        EXPECT_EQ(delayed.alpha, 0.0f);
    }
    step_fade(delayed, 0.3f);
    EXPECT_EQ(delayed.alpha, 1.0f);
    EXPECT_FALSE(delayed.fading);

    MapLightFx pound;
    pound.trigger = TriggerState::Pound;
    pound.change_time = 0.5f;
    pound.remain_on_time = 2.0f;
    pound.fade = 0.0f;
    pound.direction = -1.0f;
    apply_trigger(pound, true);
    std::vector<int> flips;
    // Read after the trigger, so that the turn made by the event itself is not counted as a flip.
    float direction = pound.direction;
    // Steps of 0.125 s are exact in binary, so four of them make 0.5 s without rounding. Forty
    // steps run to 5 s, well past the remain-on time, to show that no later flip follows.
    for (int step = 1; step <= 40; ++step) { // 0.125 s steps
        step_fade(pound, 0.125f);
        if (pound.direction != direction)
            flips.push_back(step);
        direction = pound.direction;
    }
    EXPECT_EQ(flips, (std::vector<int>{4, 8, 12, 16})); // 0.5, 1.0, 1.5 and 2.0 s; nothing at 2.5
    EXPECT_FALSE(pound.pounding);
    EXPECT_EQ(pound.direction, 1.0f); // ends fading on
}

// States travel as a plain list of bools without names, so host and client must hold their trigger
// lights in the same order. Lights without a tag take no place in it: position 1 is Off, not
// Animated.
TEST(TriggerLights, TheHostPublishesAndAClientAdopts)
{
    using world::door::DoorRole;
    const auto light = [](std::string name, std::optional<std::string> tag, float direction) {
        MapLightFx fx;
        fx.name = std::move(name);
        fx.tag = std::move(tag);
        fx.direction = direction;
        fx.fading = false;
        return fx;
    };
    LightEffects effects;
    effects.lights = {light("On", "a", 1.0f), light("Animated", std::nullopt, 1.0f), light("Off", "b", -1.0f),
                      light("Third", "c", -1.0f)};

    struct Case {
        const char* name;
        DoorRole role;
        std::optional<std::vector<bool>> received;
        std::vector<bool> published;
        std::vector<float> directions; // of the three trigger lights
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"a host publishes one state per trigger light", DoorRole::Host, std::vector<bool>{false},
         {true, false, false}, {1, -1, -1}, {}},
        {"no role: nothing", DoorRole::Off, std::vector<bool>{false, true, true}, {}, {1, -1, -1}, {}},
        {"a client before the host's list arrives", DoorRole::Client, std::nullopt, {}, {1, -1, -1}, {}},
        {"a client adopts changed states only", DoorRole::Client, std::vector<bool>{false, false, true}, {},
         {-1, -1, 1}, {"light=On on=false", "light=Third on=true"}},
        {"a shorter list leaves the rest alone", DoorRole::Client, std::vector<bool>{true}, {}, {1, -1, -1}, {}},
        {"a longer list is read as far as there are lights", DoorRole::Client,
         std::vector<bool>{true, true, false, true, true}, {}, {1, 1, -1}, {"light=Off on=true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        havenrun::EventCapture log;
        // Each case works on a fresh copy, so directions adopted in one do not carry over to the
        // next, and the original remains for comparison below.
        LightEffects fx = effects;
        world::events::MapEffectNet net;
        net.received_trigger_lights = c.received;
        sync_trigger_lights(fx, c.role, net);
        EXPECT_EQ(net.trigger_lights, c.published);
        const std::vector<float> directions{fx.lights[0].direction, fx.lights[2].direction, fx.lights[3].direction};
        EXPECT_EQ(directions, c.directions);
        EXPECT_EQ(log.fields_of("trigger_light_from_host"), c.events);
        EXPECT_EQ(fx.lights[1].direction, 1.0f);
        // A fade starts just where the direction changed. Restarting it for an unchanged light
        // would disturb a state that already agrees with the host.
        for (std::size_t i : {0u, 2u, 3u})
            EXPECT_EQ(fx.lights[i].fading, fx.lights[i].direction != effects.lights[i].direction);
    }
}

// The mean is the strength sum over lit plus dark frames: 2.5 / 4 = 0.625 for B. A has no frames
// yet, so its total is shown as 1 and its mean as 0. Texts follow the order of the index list.
TEST(LightEffectSummary, TextsOfTracedLights)
{
    std::vector<MapLightFx> lights(3);
    lights[0].name = "A";
    lights[0].light_type = 2;
    lights[1].name = "B";
    lights[1].light_type = 255;
    lights[1].lit_frames = 3;
    lights[1].dark_frames = 1;
    lights[1].strength_sum = 2.5;
    EXPECT_EQ(summary_texts(lights, {0, 1}), (std::vector<std::string>{"A:Pulse:lit=0/1:mean=0.000",
                                                                      "B:Unknown:lit=3/4:mean=0.625"}));
    EXPECT_TRUE(summary_texts(lights, {}).empty());

    // A name from the level is a field value: it cannot open a field or a list of its own.
    lights[2].name = "C] lit_now=9 [";
    lights[2].light_type = 1;
    lights[2].lit_frames = 1;
    // A sum that is not a number must still give readable text, printed as NaN.
    lights[2].strength_sum = std::nan("");
    lights[0].name.clear();
    EXPECT_EQ(summary_texts(lights, {2, 0}), (std::vector<std::string>{"\"C] lit_now=9 [\":Steady:lit=1/1:mean=NaN",
                                                                      "\"\":Pulse:lit=0/1:mean=0.000"}));
}

// The animation in an application: engine lights, actor-light sources and events.
class AnimateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.insert_resource(core::ManualClock{});
        app.init_resource<LightEffects>();
        app.init_resource<LevelBrightness>();
        app.add_message<world::events::MapEventFired>();
        app.add_systems(core::Update, animate_lights);
        const std::vector<LightActor> list = {dynamic_light("Steady", 1),
                                              trigger_light("Lamp", "TriggerTurnsOn", false)};
        // Entities are spawned hidden, so one found visible later was switched on by
        // animate_lights.
        build_entries(app.world().resource_mut<LightEffects>(), list, 1.0f, true, [&](const MapLightFx&) {
            return app.world().spawn(gpu::PointLight{}, gpu::Visibility::Hidden);
        });
        actor_light::ActorLights sources;
        actor_light::LightRecord steady;
        steady.name = "Steady";
        steady.dynamic = true;
        steady.colour = {0.5f, 0.5f, 0.5f};
        // Differs from the entry "Lamp" only in case and is not linked to it, hence
        // actor_sources=1 in the test below. Event names, in contrast, match tags without regard
        // to case.
        actor_light::LightRecord other_case = steady;
        other_case.name = "lamp";
        sources.lights = {steady, other_case};
        app.insert_resource(std::move(sources));
    }
    // The clock moves before the update, so the systems in that update see the new time.
    void frame(int ms = 100)
    {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(ms));
        app.update();
    }
    const MapLightFx& fx(std::size_t i) { return app.world().resource<LightEffects>().lights[i]; }
    core::App app;
    havenrun::EventCapture log;
};

TEST_F(AnimateTest, LightsFollowTheirStrengthAndTheirEvents)
{
    frame();
    const core::Entity steady = *fx(0).light_entity;
    EXPECT_EQ(*app.world().get<gpu::Visibility>(steady), gpu::Visibility::Visible);
    EXPECT_FLOAT_EQ(app.world().get<gpu::PointLight>(steady)->intensity, fx(0).intensity);
    EXPECT_EQ(*app.world().get<gpu::Visibility>(*fx(1).light_entity), gpu::Visibility::Hidden);
    EXPECT_EQ(log.fields_of("light_effects_linked"),
              std::vector<std::string>{"lights=2 actor_sources=1 initially_off_darkened=0"});
    // At full strength the source keeps its own colour; the animation scales this colour rather
    // than replacing it.
    EXPECT_EQ(app.world().resource<actor_light::ActorLights>().lights[0].colour, glm::vec3(0.5f));

    // An event whose name differs from the tag only in case switches the lamp on over 0.5 s.
    app.world().resource_mut<core::Messages<world::events::MapEventFired>>().write({"switch"});
    frame();
    EXPECT_EQ(log.count("trigger_light"), 1u);
    EXPECT_TRUE(log.fields_of("trigger_light")[0].starts_with("clock=0.000 light=Lamp event=switch kind=trigger "
                                                              "state=TurnsOn result=turn_on"));
    // Six more frames are 0.6 s, longer than the change time of 0.5 s even without counting the
    // frame that took the event.
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_EQ(fx(1).alpha, 1.0f);
    EXPECT_EQ(*app.world().get<gpu::Visibility>(*fx(1).light_entity), gpu::Visibility::Visible);
    EXPECT_TRUE(log.has("trigger_light_fade"));

    // A level brightness of 0 darkens everything.
    app.world().resource_mut<LevelBrightness>().value = 0.0f;
    frame();
    EXPECT_EQ(*app.world().get<gpu::Visibility>(steady), gpu::Visibility::Hidden);
    EXPECT_EQ(app.world().resource<actor_light::ActorLights>().lights[0].colour, glm::vec3(0.0f));
}

TEST_F(AnimateTest, AClientFollowsTheHostsTriggerLightsAndAHostPublishesThem)
{
    world::door::DoorNet net;
    net.role = world::door::DoorRole::Client;
    // The fixture inserts neither of the two net resources, so the other tests run the system
    // without them.
    app.insert_resource(std::move(net));
    app.init_resource<world::events::MapEffectNet>();
    frame();
    // The host's state switches the lamp on, over its change time.
    app.world().resource_mut<world::events::MapEffectNet>().received_trigger_lights = std::vector<bool>{true};
    // The received list stays in place over these frames, yet the event is logged once, because a
    // state that already matches is not adopted again.
    for (int i = 0; i < 7; ++i)
        frame();
    EXPECT_EQ(log.fields_of("trigger_light_from_host"), std::vector<std::string>{"light=Lamp on=true"});
    EXPECT_EQ(fx(1).alpha, 1.0f);
    EXPECT_EQ(*app.world().get<gpu::Visibility>(*fx(1).light_entity), gpu::Visibility::Visible);

    // The old received list is still there, but a host does not read it and publishes its own
    // state. The list has one entry, since Steady is no trigger light.
    app.world().resource_mut<world::door::DoorNet>().role = world::door::DoorRole::Host;
    frame();
    EXPECT_EQ(app.world().resource<world::events::MapEffectNet>().trigger_lights, std::vector<bool>{true});
}

TEST_F(AnimateTest, SummariesComeEveryThreeHundredEffectFrames)
{
    for (int i = 0; i < 300; ++i)
        frame(10);
    ASSERT_EQ(log.count("light_effects_summary"), 1u);
    // The time is 2.99 and not 3.00: 299 steps of 10 ms, one fewer than the frames run. Steady is
    // the one light lit, as Lamp has had no event.
    EXPECT_TRUE(log.fields_of("light_effects_summary")[0].starts_with("frame=300 time=2.99 lights=2 lit_now=1 ["));
    EXPECT_EQ(log.count("light_effect"), 120u * 2u); // two traced lights for the first 120 frames
}

} // namespace
} // namespace render::light_effects
