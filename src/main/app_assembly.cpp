#include "main/app_assembly.hpp"

#include "audio/mixer.hpp"
#include "engine/camera.hpp"
#include "engine/graphics.hpp"
#include "engine/mouse.hpp"
#include "engine/recording.hpp"
#include "engine/screenshot.hpp"
#include "engine/view_target.hpp"
#include "main/event_log.hpp"
#include "main/frame_pacing.hpp"
#include "render/gamma_ramp.hpp"
#include "render/gpu/plugin.hpp"
#include "weapons/weapon.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/map_hop.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace havenrun {
namespace {

// Runs once at start-up, when the window is up and before the first frame.
void setup()
{
    write_event("window_ready", "");
}

void insert_map_hop(core::App& app, const Args& args)
{
    if (args.map_hop.empty())
        return;
    const std::uint32_t every = args.map_hop_every.value_or(300);
    write_event("map_hop_plan", fmt::format("maps=[{}] every_frames={}", fmt::join(args.map_hop, " "), every));
    app.insert_resource(world::map_change::MapHop{args.map_hop, 0, every});
}

std::optional<bool> toggle_value(Toggle toggle)
{
    if (toggle == Toggle::not_given)
        return std::nullopt;
    return toggle == Toggle::on;
}

engine::graphics::GraphicsSettings graphics_settings(const Args& args)
{
    engine::graphics::GraphicsSettings settings;
    settings.display = static_cast<engine::graphics::DisplayMode>(args.display);
    settings.resolution = args.window;
    settings.vsync = !args.no_vsync;
    settings.fov = static_cast<float>(args.fov.value_or(90));
    settings.brightness = args.brightness.value_or(100);
    settings.msaa = args.msaa.value_or(4);
    settings.anisotropy = args.anisotropy.value_or(8);
    return settings;
}

// The engine's window, input and renderer; the system plays its sound through
// its own mixer, so nothing of the engine's audio is added.
render::gpu::GpuPlugin engine_plugins(const engine::graphics::GraphicsSettings& settings, bool hidden_window)
{
    render::gpu::WindowDesc window = engine::graphics::window_desc_for(settings);
    window.hidden = hidden_window;
    return render::gpu::GpuPlugin{window, engine::graphics::present_mode_for(settings)};
}

} // namespace

// The order is fixed: a resource inserted before a plugin is what that
// plugin's build finds; one inserted after all plugins replaces whatever a
// plugin put there. Plugin numbers in the comments are positions in the
// system's list of 72; each later module takes its place here.
core::App assemble_app(const StartupChoices& choices)
{
    const Args& args = choices.args;
    core::App app;

    if (args.camera)
        app.insert_resource(engine::camera::CameraOverride{*args.camera});
    // LoadingTest (--loading-test) goes here.
    insert_map_hop(app, args);

    const engine::graphics::GraphicsSettings graphics = graphics_settings(args);
    app.add_plugins(engine_plugins(graphics, choices.hidden_window));
    app.insert_resource(graphics);
    app.add_plugins(engine::graphics::GraphicsPlugin{});

    // MapRotation, VoteConfig and RotationSave go between MapRequest and ClearColor.
    app.insert_resource(audio::AudioSettings{choices.settings_path, args.mute});
    app.insert_resource(engine::mouse::load_aim_setting(choices.settings_path));
    app.insert_resource(
        engine::mouse::load_mouse_settings(choices.settings_path, args.sensitivity, toggle_value(args.invert_mouse)));
    app.insert_resource(args);
    app.insert_resource(world::map::MapRequest{choices.install.root, choices.first_map});
    app.insert_resource(render::gpu::ClearColor{glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)});

    // Plugins 2-16: map, fly camera, screenshots, recording, collision,
    // walking, weapons, zeds, combat, gore, particles, decals, navigation,
    // vomit, fireballs. The map plugin adds the map change.
    app.add_plugins(world::map::MapPlugin{}, engine::camera::FlyCameraPlugin{},
                    engine::screenshot::ScreenshotPlugin{}, engine::RecordPlugin{});
    // Plugins 17-30: bullet effects, scope, projectiles, zed beam, doors, waves,
    // dosh, trader, buy menu, glass, zones, pain, UV animation, cull distance.
    // Plugins 31-32: smashables, shootables.
    // Plugins 33-44: overlay, armour, trader path, trader arrow, HUD, zed time,
    // view target, audio, player sounds, music, map sounds, trader voice.
    app.add_plugins(engine::view_target::ViewTargetPlugin{}, audio::AudioPlugin{});
    // Plugins 45-54: hit camera, hit blur, shopkeeper, end of game, actor light,
    // baked light, environment maps, glow, material sequences, combiners.
    // Plugins 55-56: coronas, projectors.
    // Plugins 57-62 one by one: light effects, decorations, spinning actors,
    // weather, fluids, fog.

    app.insert_resource(args.gamma_ramp.value_or(render::gamma_ramp::GammaRampSetting{}));
    // Plugin 63: gamma ramp.

    // Plugins 64-72: perks, healing, bodies, menus, pickups, network (with the
    // host information and the network choice), map vote, loading screen, travel.

    // Inserted after every plugin, so the command line wins over plugin
    // defaults: MapVoteTest before ViewTarget, LobbySettings before
    // AutoScreenshot; WalkSettings, GameOptions and Veterancy before
    // ScriptedInput; BuyMenu, WeaponLoadout, CharacterChoice, ZedSettings and
    // PlayerHealth after it.
    app.insert_resource(engine::view_target::new_view_target(args.behind_view, args.behind_yaw));
    app.insert_resource(engine::screenshot::AutoScreenshot{args.screenshot_frames});
    app.insert_resource(weapons::weapon::ScriptedInput{args.inputs});

    app.add_systems(core::Startup, setup);
    app.add_systems(core::Update, core::systems(log_frame_stats, quit_after_frame_limit));
    app.add_systems(core::Last, limit_frame_rate);
    return app;
}

} // namespace havenrun
