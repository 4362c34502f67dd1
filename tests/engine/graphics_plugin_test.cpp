// GraphicsPlugin's systems in an application without a window: the MSAA
// check and its application to cameras, the full-screen mode choice and the
// window_state events, driven through hand-made window and monitor entities.
#include "engine/graphics.hpp"
#include "base/event_log.hpp"

#include <gtest/gtest.h>

namespace engine::graphics {
namespace {

using render::gpu::Camera;
using render::gpu::Monitor;
using render::gpu::MonitorInfo;
using render::gpu::Msaa;
using render::gpu::PrimaryMonitor;
using render::gpu::PrimaryWindow;
using render::gpu::WindowModeKind;
using render::gpu::WindowState;

// Makes the primary window by hand, with only size and title set. The other state keeps its
// defaults, and the window_state test relies on them: windowed, scale 1.00, Fifo and resizable.
// The entity is returned so that a test can change the window or read its mode after updates.
core::Entity spawn_window(core::App& app)
{
    WindowState state;
    state.physical_width = 1280;
    state.physical_height = 720;
    state.title = "Havenrun";
    return app.world().spawn(state, PrimaryWindow{});
}

// Lists 1280x720 twice, at 60000 and 59000, to give the mode choice a tie in size. Refresh rates
// are in thousandths of a hertz: 60000 is logged as 60.00.
Monitor farm_monitor()
{
    return {"DP-1", 1920, 1080, true, {{1920, 1080, 32, 60000}, {1280, 720, 32, 60000}, {1280, 720, 32, 59000}}};
}

// The settings go in before the plugin, which must not replace them with its defaults. The startup
// check then writes its result back: 8 is asked for, and both GraphicsSettings and AppliedMsaa end
// at 4.
TEST(GraphicsPlugin, KeepsSettingsInsertedBeforeItAndChecksMsaaAtStartup)
{
    const auto events = havenrun::capture_events();
    core::App app;
    GraphicsSettings settings;
    settings.msaa = 8;
    app.insert_resource(settings);
    app.add_plugins(GraphicsPlugin{});
    app.world().spawn(Camera{});
    app.update();
    // No adapter in this application: 8 falls back to 4.
    EXPECT_EQ(events.fields_of("msaa_check"),
              std::vector<std::string>{"wanted=8 used=4 fallback=true adapter_known=false"});
    EXPECT_EQ(app.world().resource<GraphicsSettings>().msaa, 4u);
    // Asserted first, because the next line reads the resource and needs it to exist.
    ASSERT_TRUE(app.world().contains_resource<AppliedMsaa>());
    EXPECT_EQ(app.world().resource<AppliedMsaa>().samples, 4);
}

TEST(GraphicsPlugin, AProcessorDeviceDrawsSingleSampledUnlessTheCountWasChosen)
{
    struct Case {
        const char* name;
        bool cpu;
        bool chosen;
        std::vector<std::string> defaults;
        std::uint8_t samples;
    };
    // An empty list means that no event may be logged. The first two cases differ only in the
    // chosen flag, with the default count of 4 in both, so it is the flag and not the number that
    // keeps 4 on a processor device.
    const Case cases[] = {
        {"processor, not chosen", true, false, {"msaa=1 default=4 reason=cpu_device adapter=lavapipe"}, 1},
        {"processor, chosen", true, true, {}, 4},
        {"graphics card", false, false, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        core::App app;
        GraphicsSettings settings;
        settings.msaa_chosen = c.chosen;
        app.insert_resource(settings);
        render::gpu::RenderAdapter adapter;
        // The adapter has the same name in each case, even for the graphics card, so the outcome
        // follows from DeviceKind and not from the name.
        adapter.info.name = "lavapipe";
        app.insert_resource(adapter);
        app.insert_resource(render::gpu::DeviceKind{c.cpu});
        app.add_plugins(GraphicsPlugin{});
        app.update();
        EXPECT_EQ(events.fields_of("msaa_default"), c.defaults);
        ASSERT_TRUE(app.world().contains_resource<AppliedMsaa>());
        EXPECT_EQ(app.world().resource<AppliedMsaa>().samples, c.samples);
    }
}

// The effects divisor divides the resolution: 1 is full, 2 half and 4 a quarter. A processor
// device moves an unchosen 1 to 2, while a chosen value stands on either kind of device.
TEST(GraphicsPlugin, AProcessorDeviceDrawsEffectsAtHalfUnlessChosen)
{
    struct Case {
        const char* name;
        bool cpu;
        std::optional<std::uint32_t> chosen;
        std::vector<std::string> defaults;
        std::uint32_t divisor;
    };
    // The quarter case shows that a chosen 4 is not pulled back to the processor default of 2.
    const Case cases[] = {
        {"processor, not chosen", true, std::nullopt,
         {"effects_resolution=half default=full reason=cpu_device adapter=lavapipe"}, 2},
        {"processor, full chosen", true, 1u, {}, 1},
        {"processor, quarter chosen", true, 4u, {}, 4},
        {"graphics card", false, std::nullopt, {}, 1},
        {"graphics card, half chosen", false, 2u, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        core::App app;
        GraphicsSettings settings;
        // One optional feeds two fields. An empty one gives divisor 1 with the flag off, and a
        // chosen 1 gives the same divisor with the flag on; only the flag tells them apart.
        settings.effects_divisor = c.chosen.value_or(1);
        settings.effects_chosen = c.chosen.has_value();
        app.insert_resource(settings);
        render::gpu::RenderAdapter adapter;
        adapter.info.name = "lavapipe";
        app.insert_resource(adapter);
        app.insert_resource(render::gpu::DeviceKind{c.cpu});
        app.add_plugins(GraphicsPlugin{});
        app.update();
        // The second update would expose a default that is applied or logged again each frame,
        // since at most one event is expected.
        app.update();
        EXPECT_EQ(events.fields_of("effects_resolution_default"), c.defaults);
        ASSERT_TRUE(app.world().contains_resource<render::gpu::EffectsResolution>());
        EXPECT_EQ(app.world().resource<render::gpu::EffectsResolution>().divisor, c.divisor);
    }
}

// Blur follows the same rule as the effects but has its own divisor, chosen flag, event and
// resource, so the two can be set independently.
TEST(GraphicsPlugin, AProcessorDeviceBlursAtHalfUnlessChosen)
{
    struct Case {
        const char* name;
        bool cpu;
        std::optional<std::uint32_t> chosen;
        std::vector<std::string> defaults;
        std::uint32_t divisor;
    };
    const Case cases[] = {
        {"processor, not chosen", true, std::nullopt,
         {"blur_resolution=half default=full reason=cpu_device adapter=lavapipe"}, 2},
        {"processor, full chosen", true, 1u, {}, 1},
        {"graphics card", false, std::nullopt, {}, 1},
        {"graphics card, half chosen", false, 2u, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        core::App app;
        GraphicsSettings settings;
        // As with the effects, a missing choice and a chosen 1 share the same divisor and differ
        // only in the flag below.
        settings.blur_divisor = c.chosen.value_or(1);
        settings.blur_chosen = c.chosen.has_value();
        app.insert_resource(settings);
        render::gpu::RenderAdapter adapter;
        adapter.info.name = "lavapipe";
        app.insert_resource(adapter);
        app.insert_resource(render::gpu::DeviceKind{c.cpu});
        app.add_plugins(GraphicsPlugin{});
        app.update();
        app.update();
        EXPECT_EQ(events.fields_of("blur_resolution_default"), c.defaults);
        ASSERT_TRUE(app.world().contains_resource<render::gpu::BlurResolution>());
        EXPECT_EQ(app.world().resource<render::gpu::BlurResolution>().divisor, c.divisor);
    }
}

// Cameras are handled by update: those that are new in one update share a single event with their
// number, and an update without new cameras logs nothing. Three updates therefore give two events
// here.
TEST(GraphicsPlugin, NewCamerasGetTheCountInForceOncePerBatch)
{
    const auto events = havenrun::capture_events();
    core::App app;
    GraphicsSettings settings;
    settings.msaa = 1;
    app.insert_resource(settings);
    app.add_plugins(GraphicsPlugin{});
    const core::Entity first = app.world().spawn(Camera{});
    app.update();
    // This camera was spawned without an Msaa component, so the plugin must have added it.
    EXPECT_EQ(app.world().get<Msaa>(first)->samples, 1);
    app.update(); // no new camera: no event
    const core::Entity a = app.world().spawn(Camera{});
    // This camera already carries the right count, yet it is still part of the batch, which is why
    // the second event says cameras=2.
    const core::Entity b = app.world().spawn(Camera{}, Msaa{1});
    app.update();
    EXPECT_EQ(app.world().get<Msaa>(a)->samples, 1);
    EXPECT_EQ(app.world().get<Msaa>(b)->samples, 1);
    EXPECT_EQ(events.fields_of("msaa_applied"),
              (std::vector<std::string>{"cameras=1 samples=1", "cameras=2 samples=1"}));
}

// Each case runs a number of updates and then compares both the logged choice and the window's
// mode. The monitor may be missing at first, so the system waits for it before it settles for the
// desktop's current mode.
TEST(PickVideoModeSystem, SwitchesTheWindowOnceWhenFullscreen)
{
    struct Case {
        const char* name;
        DisplayMode display;
        bool with_monitor;
        int frames;
        std::vector<std::string> want_events;
        WindowModeKind want_mode;
    };
    // In the first case three updates give one event, so the choice is made once. Of the two
    // 1280x720 modes the 60.00 Hz one wins, and the size appears once in monitor_modes. The 120
    // and 125 frame cases stand on either side of the waiting limit: after 120 updates nothing is
    // logged and the window is untouched, and by 125 the fallback has been taken.
    const Case cases[] = {
        {"fullscreen with a monitor", DisplayMode::Fullscreen, true, 3,
         {"result=chosen_size wanted=1280x720 using=1280x720 refresh_hz=60.00 bit_depth=32 desktop=1920x1080 "
          "monitor=\"DP-1\" monitor_modes=[1920x1080 1280x720]"},
         WindowModeKind::FullscreenMode},
        {"no monitor: waits 120 runs, then the current mode", DisplayMode::Fullscreen, false, 125,
         {"result=no_monitor_found using=desktop_mode"}, WindowModeKind::FullscreenCurrent},
        {"no monitor yet after 120 runs", DisplayMode::Fullscreen, false, 120, {}, WindowModeKind::Windowed},
        {"windowed never picks", DisplayMode::Windowed, true, 3, {}, WindowModeKind::Windowed},
        {"borderless never picks", DisplayMode::Borderless, true, 3, {}, WindowModeKind::Windowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        core::App app;
        GraphicsSettings settings;
        settings.display = c.display;
        // The wanted size differs from the monitor's 1920x1080 desktop, so a chosen mode cannot be
        // mistaken for the current one.
        settings.resolution = std::pair{1280u, 720u};
        app.insert_resource(settings);
        app.add_plugins(GraphicsPlugin{});
        const core::Entity window = spawn_window(app);
        // The monitor is spawned before the first update, so these cases never enter the wait.
        if (c.with_monitor)
            app.world().spawn(MonitorInfo{farm_monitor()}, PrimaryMonitor{});
        for (int i = 0; i < c.frames; ++i)
            app.update();
        EXPECT_EQ(events.fields_of("fullscreen_mode"), c.want_events);
        // Windowed is the mode the window was spawned with, so expecting it, even for borderless,
        // means that this system left the mode alone.
        EXPECT_EQ(app.world().get<WindowState>(window)->mode.kind, c.want_mode);
    }
}

// Four updates give two events: one for the first sight of the window and one for the new width.
// The comparison is on the logged text, not on whether the component was touched.
TEST(LogWindowStateSystem, LogsOnlyWhenTheDescriptionChanges)
{
    const auto events = havenrun::capture_events();
    core::App app;
    app.add_plugins(GraphicsPlugin{});
    const core::Entity window = spawn_window(app);
    app.update();
    // The title is not among the logged fields, so this change must stay silent.
    app.world().get_mut<WindowState>(window)->title = "Havenrun - BH-Farm"; // changed, same description
    app.update();
    // At scale 1.00 the logical width follows the physical one, so both read 1024 in the second
    // event.
    app.world().get_mut<WindowState>(window)->physical_width = 1024;
    app.update();
    // Nothing has changed since the last update, so this one must not repeat the event.
    app.update();
    EXPECT_EQ(events.fields_of("window_state"),
              (std::vector<std::string>{
                  "mode=windowed physical=1280x720 logical=1280x720 scale_factor=1.00 present_mode=Fifo resizable=true",
                  "mode=windowed physical=1024x720 logical=1024x720 scale_factor=1.00 present_mode=Fifo "
                  "resizable=true"}));
}

} // namespace
} // namespace engine::graphics
