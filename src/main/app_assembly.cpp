#include "main/app_assembly.hpp"

#include "main/event_log.hpp"
#include "render/gamma_ramp.hpp"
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

} // namespace

// The order is fixed: a resource inserted before a plugin is what that
// plugin's build finds; one inserted after all plugins replaces whatever a
// plugin put there. Plugin numbers in the comments are positions in the
// system's list of 72; each later module takes its place here.
core::App assemble_app(const StartupChoices& choices)
{
    const Args& args = choices.args;
    core::App app;

    // CameraOverride (--camera) and LoadingTest (--loading-test) go before MapHop.
    insert_map_hop(app, args);

    // The engine's window and default plugins, then GraphicsSettings and plugin 1 (graphics).

    // AudioSettings, AimSetting and MouseSettings go before Args; MapRequest,
    // MapRotation, VoteConfig, RotationSave and ClearColor after it.
    app.insert_resource(args);

    // Plugins 2-16: map (which adds the map change), fly camera, screenshots,
    // recording, collision, walking, weapons, zeds, combat, gore, particles,
    // decals, navigation, vomit, fireballs.
    // Plugins 17-30: bullet effects, scope, projectiles, zed beam, doors, waves,
    // dosh, trader, buy menu, glass, zones, pain, UV animation, cull distance.
    // Plugins 31-32: smashables, shootables.
    // Plugins 33-44: overlay, armour, trader path, trader arrow, HUD, zed time,
    // view target, audio, player sounds, music, map sounds, trader voice.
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
    // defaults: MapVoteTest, ViewTarget, LobbySettings, AutoScreenshot,
    // WalkSettings, GameOptions, Veterancy, ScriptedInput, BuyMenu,
    // WeaponLoadout, CharacterChoice, ZedSettings, PlayerHealth.

    app.add_systems(core::Startup, setup);
    // Update: log_frame_stats, quit_after_frame_limit; Last: limit_frame_rate.
    return app;
}

} // namespace havenrun
