#include "main/app_assembly.hpp"

#include "core/time.hpp"

#include "audio/map_sound.hpp"
#include "audio/mixer.hpp"
#include "audio/music.hpp"
#include "audio/player_sound.hpp"
#include "audio/trader_voice.hpp"
#include "engine/camera.hpp"
#include "engine/graphics.hpp"
#include "engine/mouse.hpp"
#include "engine/recording.hpp"
#include "engine/screenshot.hpp"
#include "engine/scripted_keys.hpp"
#include "engine/view_target.hpp"
#include "game/buy_menu.hpp"
#include "game/combat.hpp"
#include "game/dosh.hpp"
#include "game/end_game.hpp"
#include "game/healing.hpp"
#include "game/hud_draw.hpp"
#include "game/loading_screen.hpp"
#include "game/map_rotation.hpp"
#include "game/map_vote.hpp"
#include "game/menus.hpp"
#include "game/menus/menus_plugin.hpp"
#include "game/perks.hpp"
#include "game/pickups/plugin.hpp"
#include "game/travel.hpp"
#include "game/shopkeeper.hpp"
#include "game/trader.hpp"
#include "game/trader_arrow.hpp"
#include "game/trader_path.hpp"
#include "game/waves.hpp"
#include "game/zed_time.hpp"
#include "base/event_log.hpp"
#include "main/frame_pacing.hpp"
#include "base/stop_signals.hpp"
#include "net/net.hpp"
#include "player/armour.hpp"
#include "player/body/mod.hpp"
#include "player/character.hpp"
#include "player/hit_cam.hpp"
#include "player/pain.hpp"
#include "player/walk.hpp"
#include "render/actor_light.hpp"
#include "render/baked.hpp"
#include "render/combiner.hpp"
#include "render/corona.hpp"
#include "render/decals.hpp"
#include "render/env_map.hpp"
#include "render/fluid/fluid.hpp"
#include "render/fog.hpp"
#include "render/gamma_ramp.hpp"
#include "render/glow.hpp"
#include "render/light_effects.hpp"
#include "render/gpu/plugin.hpp"
#include "render/hit_blur.hpp"
#include "render/map_projectors.hpp"
#include "render/mat_seq.hpp"
#include "render/overlay.hpp"
#include "render/particles/plugin.hpp"
#include "render/weather/weather.hpp"
#include "weapons/bullet_fx.hpp"
#include "weapons/projectile.hpp"
#include "base/scripted_input.hpp"
#include "weapons/scope.hpp"
#include "weapons/zed_beam.hpp"
#include "weapons/weapon/mod.hpp"
#include "world/collision.hpp"
#include "world/cull_distance.hpp"
#include "world/door.hpp"
#include "world/glass.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/map_hop.hpp"
#include "world/mesh_decor.hpp"
#include "world/nav.hpp"
#include "world/physics_plugin.hpp"
#include "world/shootable.hpp"
#include "world/smashable.hpp"
#include "world/spin.hpp"
#include "world/uv_anim.hpp"
#include "world/zones.hpp"
#include "zeds/fireball.hpp"
#include "zeds/vomit.hpp"
#include "zeds/gore.hpp"
#include "zeds/zed/animate_system.hpp"
#include "zeds/zed.hpp"
#include "base/input_actions.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fmt/ranges.h>

#include <cmath>

namespace havenrun {
namespace {

// The rotation, the vote's settings and where the rotation is saved.
void insert_rotation(core::App& app, const StartupChoices& choices)
{
    const RotationPlan& plan = choices.rotation;
    app.insert_resource(game::map_rotation::MapRotation{plan.maps, plan.position});
    game::map_vote::VoteConfig vote;
    vote.enabled = plan.vote;
    vote.time_limit = plan.vote_time;
    app.insert_resource(vote);
    app.insert_resource(game::map_rotation::RotationSave{choices.settings_path, plan.source != "command_line"});
}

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
    std::vector<std::string> maps;
    for (const std::string& map : args.map_hop)
        maps.push_back(field_value(map));
    write_event("map_hop_plan", fmt::format("maps=[{}] every_frames={}", fmt::join(maps, " "), every));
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
    settings.msaa_chosen = args.msaa.has_value();
    settings.anisotropy = args.anisotropy.value_or(8);
    settings.anisotropy_chosen = args.anisotropy.has_value();
    settings.effects_divisor = args.effects_resolution.value_or(1);
    settings.effects_chosen = args.effects_resolution.has_value();
    settings.blur_divisor = args.blur_resolution.value_or(1);
    settings.blur_chosen = args.blur_resolution.has_value();
    return settings;
}

std::optional<engine::graphics::PixelSize> primary_display_size()
{
    for (const render::gpu::Monitor& monitor : render::gpu::list_monitors())
        if (monitor.primary)
            return engine::graphics::PixelSize{monitor.width, monitor.height};
    return std::nullopt;
}

// The engine's window, input and renderer; the system plays its sound through
// its own mixer, so nothing of the engine's audio is added.
render::gpu::GpuPlugin engine_plugins(const engine::graphics::GraphicsSettings& settings, const StartupChoices& choices)
{
    render::gpu::WindowDesc window = engine::graphics::window_desc_for(settings);
    engine::graphics::limit_window_to_display(window, primary_display_size());
    window.hidden = choices.hidden_window;
    return render::gpu::GpuPlugin{window, engine::graphics::present_mode_for(settings), choices.prebuilt_shaders,
                                  choices.pipeline_cache_file};
}

// The memory reports count the renderer's stores, and each map unload frees
// the meshes, images and materials nothing refers to any more.
void report_render_stores(core::App& app)
{
    using world::map_change::AssetStore;
    world::map_change::report_asset_store<render::gpu::Mesh>(app, AssetStore::meshes);
    world::map_change::report_asset_store<render::gpu::Image>(app, AssetStore::images);
    world::map_change::report_asset_store<render::gpu::Material>(app, AssetStore::materials);
    // The level's standard materials hold its textures: they go first, with the materials.
    auto& materials = app.world().resource_mut<world::map_change::MapReportSources>().asset_stores[static_cast<
        std::size_t>(AssetStore::materials)];
    materials.free_unused = [free_materials = materials.free_unused](core::World& world) {
        if (auto* standards = world.get_resource_mut<core::Assets<render::gpu::StandardMaterial>>())
            standards->free_unused();
        free_materials(world);
    };
    world::map_change::report_gpu_memory(app, [](const core::World& world) -> std::optional<world::map_change::GpuMemory> {
        const auto* gpu = world.get_resource<render::gpu::GpuContext>();
        if (!gpu || !gpu->renderer)
            return std::nullopt;
        const render::gpu::AllocatorReport report = gpu->renderer->allocator_report();
        return world::map_change::GpuMemory{report.allocated_bytes, report.reserved_bytes, report.allocations,
                                            report.blocks};
    });
}

// What the command line asked of the walk: flying with --fly, and the
// seconds of walking forward on its own with --autowalk.
zeds::zed::ZedSettings zed_settings(const Args& args)
{
    zeds::zed::ZedSettings settings{args.zed, args.gorefast, args.spawn, std::nullopt, args.always_sever};
    if (args.zed_at)
        settings.zed_at = glm::vec3((*args.zed_at)[0], (*args.zed_at)[1], (*args.zed_at)[2]);
    return settings;
}

player::walk::WalkSettings walk_settings(const Args& args)
{
    return {args.autowalk, args.fly ? player::walk::MoveMode::Fly : player::walk::MoveMode::Walk};
}

// The buy menu the --trader-menu code names.
game::buy_menu::BuyMenuStyle menu_style(std::uint8_t code)
{
    return code == TRADER_MENU_NU ? game::buy_menu::BuyMenuStyle::Nu : game::buy_menu::BuyMenuStyle::Classic;
}

// The network plugin carries what start-up chose: the first map and the match
// settings as words (a host announces them to join queries) and the role.
net::NetPlugin net_plugin(const StartupChoices& choices)
{
    const Args& args = choices.args;
    net::NetPlugin plugin;
    plugin.warnings = choices.err;
    plugin.settings_path = choices.settings_path;
    plugin.info.map = choices.first_map;
    plugin.info.mode = mode_word(args.mode);
    plugin.info.length = length_word(args.length);
    plugin.info.difficulty = difficulty_word(args.difficulty);
    if (const auto* host = std::get_if<NetHost>(&args.net)) {
        plugin.mode.role = net::NetMode::Role::Host;
        plugin.mode.game_port = host->port;
    } else if (const auto* join = std::get_if<NetJoin>(&args.net)) {
        plugin.mode.role = net::NetMode::Role::Join;
        plugin.mode.host_address = join->host;
    }
    return plugin;
}

// A run whose first map cannot be loaded has nothing to play: it ends with the reason, as other
// start-up failures do. The first map loads during start-up, so its report is there by now.
// For a first map that is not installed, the maps that are: "; the installed maps are A, B".
std::string installed_maps_note(const std::optional<core::Res<world::map::MapRequest>>& request, std::string_view map)
{
    if (!request)
        return {};
    const std::vector<std::string> installed = game::map_rotation::installed_maps((*request)->root);
    if (game::map_rotation::find_installed_map(map, installed))
        return {};
    if (installed.empty())
        return "; no maps are installed";
    std::vector<std::string> shown;
    for (const std::string& name : installed)
        shown.push_back(field_value(name));
    return fmt::format("; the installed maps are {}", fmt::join(shown, ", "));
}

void end_run_without_first_map(core::MessageReader<world::map_change::MapLoaded> loaded,
                               core::MessageWriter<core::AppExit> exit,
                               std::optional<core::Res<world::map::MapRequest>> request, std::FILE* err)
{
    for (const world::map_change::MapLoaded& report : loaded.read()) {
        if (report.load != 1 || !report.failure)
            continue;
        fmt::print(err, "error: the map {} cannot be loaded: {}{}\n", report.map, *report.failure,
                   installed_maps_note(request, report.map));
        std::fflush(err);
        write_event("error", fmt::format("reason=first_map_not_loaded map={}", havenrun::field_value(report.map)));
        exit.write(core::AppExit::error(1));
    }
}

// BH_FIXED_STEP: the real clock is a hand-driven one that moves one step at
// the end of every frame, so a run's game time follows its frame count.
struct FixedFrameStep {
    core::Duration step{0};
};

void advance_fixed_step(core::Res<FixedFrameStep> fixed, core::ResMut<core::ManualClock> clock)
{
    clock->advance(fixed->step);
}

void insert_run_clock_and_seed(core::App& app, const StartupChoices& choices)
{
    if (choices.seed)
        app.insert_resource(zeds::zed::animate::GoreSeed{*choices.seed});
    if (!choices.fixed_step_hz)
        return;
    app.insert_resource(core::ManualClock{});
    app.insert_resource(FixedFrameStep{core::Duration{std::llround(1e9 / *choices.fixed_step_hz)}});
    app.add_systems(core::Last, advance_fixed_step);
}

// Plugins 58-59: decorations and spinning actors.
void add_animated_scenery(core::App& app)
{
    app.add_plugins(world::mesh_decor::MeshDecorPlugin{}, world::spin::SpinPlugin{});
}

// Plugin 66: third-person bodies.
void add_bodies(core::App& app)
{
    app.add_plugins(player::body::BodyPlugin{});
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
    if (args.loading_test)
        app.insert_resource(game::loading_screen::LoadingTest{*args.loading_test});
    insert_map_hop(app, args);
    insert_run_clock_and_seed(app, choices);

    const engine::graphics::GraphicsSettings graphics = graphics_settings(args);
    app.add_plugins(engine_plugins(graphics, choices), world::physics::PhysicsPlugin{});
    report_render_stores(app);
    app.insert_resource(graphics);
    app.add_plugins(engine::graphics::GraphicsPlugin{});
    // Scripted key presses join the window's own, on the keyboard the engine plugins made.
    app.add_plugins(engine::scripted_keys::ScriptedKeysPlugin{});

    const settings_file::AudioChoices saved_audio = settings_file::audio_choices_of(choices.settings_file);
    app.insert_resource(
        audio::AudioSettings{choices.settings_path, args.mute, saved_audio.volumes, saved_audio.source});
    app.insert_resource(engine::mouse::load_aim_setting(choices.settings_path, choices.settings_file));
    app.insert_resource(engine::mouse::load_mouse_settings(choices.settings_path, choices.settings_file,
                                                           args.sensitivity, toggle_value(args.invert_mouse)));
    app.insert_resource(args);
    app.insert_resource(world::map::MapRequest{choices.install.root, choices.first_map, {}});
    insert_rotation(app, choices);
    app.insert_resource(render::gpu::ClearColor{glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)});

    // Plugins 2-16: map, fly camera, screenshots, recording, collision,
    // walking, weapons, zeds, combat, gore, particles, decals, navigation,
    // vomit, fireballs. The map plugin adds the map change.
    app.add_plugins(world::map::MapPlugin{}, engine::camera::FlyCameraPlugin{},
                    engine::screenshot::ScreenshotPlugin{}, engine::RecordPlugin{},
                    world::collision::CollisionPlugin{}, player::walk::WalkPlugin{});
    app.add_plugins(weapons::weapon::WeaponPlugin{});
    app.add_plugins(zeds::zed::ZedPlugin{});
    app.add_plugins(game::combat::CombatPlugin{});
    app.add_plugins(zeds::gore::GorePlugin{});
    app.add_plugins(render::particles::ParticlePlugin{}, render::decals::DecalPlugin{});
    app.add_plugins(world::nav::NavPlugin{});
    app.add_plugins(zeds::vomit::VomitPlugin{}, zeds::fireball::FireballPlugin{});
    // Plugins 17-30: bullet effects, scope, projectiles, zed beam, doors, waves,
    // dosh, trader, buy menu, glass, zones, pain, UV animation, cull distance.
    app.add_plugins(weapons::bullet_fx::BulletFxPlugin{});
    app.add_plugins(weapons::scope::ScopePlugin{});
    app.add_plugins(weapons::projectile::ProjectilePlugin{});
    app.add_plugins(weapons::zed_beam::ZedBeamPlugin{});
    app.add_plugins(world::door::DoorPlugin{});
    app.add_plugins(game::waves::GamePlugin{});
    app.add_plugins(game::dosh::DoshPlugin{});
    app.add_plugins(game::trader::TraderPlugin{});
    app.add_plugins(game::buy_menu::BuyMenuPlugin{});
    app.add_plugins(world::glass::GlassPlugin{});
    app.add_plugins(world::zones::ZonesPlugin{}, player::pain::PainPlugin{});
    app.add_plugins(world::uv_anim::UvAnimPlugin{});
    app.add_plugins(world::cull_distance::CullDistancePlugin{});
    // Plugins 31-32: smashables, shootables.
    app.add_plugins(world::smashable::SmashablePlugin{}, world::shootable::ShootablePlugin{});
    // Plugins 33-44: overlay, armour, trader path, trader arrow, HUD, zed time,
    // view target, audio, player sounds, music, map sounds, trader voice.
    app.add_plugins(render::overlay::OverlayPlugin{}, player::armour::ArmourPlugin{});
    app.add_plugins(game::trader_path::TraderPathPlugin{}, game::trader_arrow::TraderArrowPlugin{});
    app.add_plugins(game::hud::HudPlugin{});
    app.add_plugins(game::zed_time::ZedTimePlugin{});
    app.add_plugins(engine::view_target::ViewTargetPlugin{}, audio::AudioPlugin{}, audio::PlayerSoundPlugin{},
                    audio::MusicPlugin{}, audio::MapSoundPlugin{}, audio::TraderVoicePlugin{});
    // Plugins 45-54: hit camera, hit blur, shopkeeper, end of game, actor light,
    // baked light, environment maps, glow, material sequences, combiners.
    app.add_plugins(player::hit_cam::HitCamPlugin{}, render::hit_blur::HitBlurPlugin{});
    app.add_plugins(game::shopkeeper::ShopkeeperPlugin{});
    app.add_plugins(game::end_game::EndGamePlugin{});
    app.add_plugins(render::actor_light::ActorLightPlugin{});
    app.add_plugins(render::baked::BakedPlugin{}, render::env_map::EnvMapPlugin{});
    app.add_plugins(render::glow::GlowPlugin{});
    app.add_plugins(render::mat_seq::MatSeqPlugin{}, render::combiner::CombinerPlugin{});
    // Plugins 55-56: coronas, projectors.
    app.add_plugins(render::corona::CoronaPlugin{});
    app.add_plugins(render::projectors::ProjectorPlugin{});
    // Plugins 57-62 one by one: light effects, decorations, spinning actors,
    // weather, fluids, fog.
    app.add_plugins(render::light_effects::LightEffectsPlugin{});
    add_animated_scenery(app);
    app.add_plugins(render::weather::WeatherPlugin{});
    app.add_plugins(render::fluid::FluidPlugin{});
    app.add_plugins(render::fog::FogPlugin{});

    app.insert_resource(args.gamma_ramp.value_or(render::gamma_ramp::GammaRampSetting{}));
    app.add_plugins(render::gamma_ramp::GammaRampPlugin{});

    // Plugins 64-68: perks, healing, bodies, menus, pickups.
    app.add_plugins(game::perks::PerksPlugin{}, game::healing::HealingPlugin{});
    add_bodies(app);
    app.add_plugins(game::menus::MenusPlugin{});
    app.add_plugins(game::pickups::PickupPlugin{});
    app.add_plugins(net_plugin(choices));
    app.add_plugins(game::map_vote::MapVotePlugin{}, game::loading_screen::LoadingScreenPlugin{},
                    game::travel::TravelPlugin{});

    // Inserted after every plugin, so the command line wins over plugin
    // defaults: MapVoteTest before ViewTarget, LobbySettings before
    // AutoScreenshot; WalkSettings, GameOptions and Veterancy before
    // ScriptedInput; BuyMenu, WeaponLoadout, CharacterChoice, ZedSettings and
    // PlayerHealth after it.
    if (args.vote_test)
        app.insert_resource(game::map_vote::MapVoteTest{args.vote_test});
    app.insert_resource(engine::view_target::new_view_target(args.behind_view, args.behind_yaw));
    app.insert_resource(
        game::menus::LobbySettings{choices.lobby.show, std::string(choices.lobby.reason), args.name});
    app.insert_resource(engine::screenshot::AutoScreenshot{args.screenshot_frames});
    app.insert_resource(walk_settings(args));
    app.insert_resource(game::waves::GameOptions{args.mode, args.length, args.difficulty, args.wave});
    app.insert_resource(game::perks::chosen_veterancy(args.perk, args.perk_level));
    app.insert_resource(havenrun::ScriptedInput{args.inputs});
    // Every plugin has named its words by now.
    app.init_resource<InputActionWords>();
    warn_of_unknown_input_actions(app.world().resource<InputActionWords>(), args.inputs, choices.err);
    app.insert_resource(game::buy_menu::BuyMenu{menu_style(args.trader_menu), false});
    app.insert_resource(weapons::weapon::WeaponLoadout{parse_give_list(args.give.value_or(""))});
    app.insert_resource(player::CharacterChoice{args.character});
    app.insert_resource(zed_settings(args));
    app.insert_resource(game::combat::PlayerHealth{.god = args.god});

    app.add_systems(core::Startup, setup);
    app.add_systems(core::PostStartup,
                    [err = choices.err](core::MessageReader<world::map_change::MapLoaded> loaded,
                                        core::MessageWriter<core::AppExit> exit,
                                        std::optional<core::Res<world::map::MapRequest>> request) {
                        end_run_without_first_map(std::move(loaded), std::move(exit), std::move(request), err);
                    });
    app.add_systems(core::Update, core::systems(log_frame_stats, quit_after_frame_limit, quit_on_stop_signal));
    app.add_systems(core::Last, limit_frame_rate);
    if (std::getenv("BH_FRAME_TIMES") != nullptr)
        app.add_systems(core::Last, core::systems(log_frame_times).after(render::gpu::render_frame));
    return app;
}

} // namespace havenrun
