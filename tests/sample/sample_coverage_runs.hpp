/*
 * Two tables of test runs, kept as plain data, with small helpers that write input scripts and
 * read event names back out of a log. An entry carries the command-line options and environment
 * for one run and what its log must then hold; nothing here starts the program itself. The tables
 * build the longer scripts with every() and shots(), whose results are pasted straight into the
 * --input option. After a run, logged_events() reduces the log to bare names, while the expected
 * texts have to be looked for in the log lines themselves. Both tables are built on the first call
 * and then shared by constant reference.
 */
#pragma once
// The scripted runs of the real program, at a fixed step and seed, that show
// what the sample install does: every zed kind's moves, the arena's door,
// shop and waves, the player's tools and every weapon family. Each run names
// the events it must log; together with the events left out
// (sample_coverage_left_out.hpp) they account for every event the game's
// modules write. The README's summary of the sample is rendered from these
// tables (sample_coverage_readme.hpp).
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace havenrun::sample {

// An aggregate: the tables fill it with braces, by position. A field added or moved in the middle
// shifts every entry, and since the first four are all strings, swapping two of them would still
// compile. The last field, `also`, only views its characters; the tables give it string literals,
// which last as long as the program. Text built at run time would have to be kept alive elsewhere
// for as long as the run is used.
struct CoverageRun {
    // Unique across both tables and made of letters only. PrintTo writes nothing but this, so a
    // failing test shows a short word instead of the whole options string. GoogleTest finds
    // PrintTo by the namespace of its argument, so the function has to stay in the same namespace
    // as this struct.
    std::string name;
    // Written as a phrase with a small first letter and no closing full stop. It ends up in a
    // document people read, so it has to change together with the script in `options` when a run
    // is made to show something else.
    std::string what; // what the run shows, as the README tells it
    // One string of blank-separated command-line words. An --input value is a comma-separated list
    // of frame:action orders; arguments inside an action use ':' and ';', as in
    // 100:warp:495;0;50;0. A value holding a ';' stands in single quotes, since a shell would end
    // the command at a bare one. The last order of a run comes before its --frames count, as an
    // order at or past the end would have no frame to act in: PipeBombsUsedUp ends its script at
    // 230 of 260, leaving 30 frames for the result to be logged.
    std::string options;
    // Several settings are parted by blanks, as in VaseWindowAndRefusals, which adds two logging
    // switches to its seed. In `expected` below, a text is a piece of a line: an empty one accepts
    // any line of that event, and a closing blank ends a number, so that "pellets=10 " does not
    // also accept 100. Without that blank the text is a prefix: "hold=1.6" accepts 1.67. An event
    // may appear in several pairs when different fields matter, as gun_shot does for hand 0 and
    // hand 1.
    std::string environment; // VAR=value words besides the fixed step
    // Each event must be logged at least once with a line holding the text.
    std::vector<std::pair<std::string, std::string>> expected;
    // Events that must be logged at least once, whatever their fields (blank-separated).
    std::string_view also;
};

// Test cases show as their names.
inline void PrintTo(const CoverageRun& run, std::ostream* out)
{
    *out << run.name;
}

// The names of the events in a run's log lines.
inline std::set<std::string> logged_events(const std::vector<std::string>& log)
{
    // A set, because an event logged hundreds of times counts once here and the names come out
    // sorted, which makes comparing them with a list of wanted names simple.
    std::set<std::string> out;
    // The blank before "event=" keeps a field such as last_event= from matching, and also means
    // that a line starting with event= is passed over. The name begins 7 characters after the
    // match, the length of " event=", and runs to the next blank. In "t=1 event=walk speed=3" the
    // match is at 3, the name starts at 10 and the blank is at 14, so 14 - 3 - 7 = 4 characters,
    // "walk". With no later blank, find gives npos, the count becomes huge and substr stops at the
    // end of the line. Only the first match in a line is read.
    for (const std::string& line : log)
        if (const auto at = line.find(" event="); at != std::string::npos)
            out.insert(line.substr(at + 7, line.find(' ', at + 7) - at - 7));
    // Holds names alone: the fields are gone, so this can answer for a run's `also` list but not
    // for the texts in `expected`. An empty log, or one without any event lines, gives an empty
    // set.
    return out;
}

// Scripted orders `action` at `from`, `from + step`, ... through `until`.
inline std::string every(int from, int until, int step, const std::string& action)
{
    // Starts empty, and the loop uses that to tell the first order from the rest: the comma goes
    // before each later order, never after the last. The result can therefore be followed directly
    // by a literal that begins with its own comma, or by the closing quote of the script.
    std::string out;
    // `until` is included only when the steps land on it: every(10, 25, 10, "fire") stops at 20.
    // The step must be above zero, because with zero the frame never moves and the string grows
    // without end. A `from` beyond `until` gives no orders at all.
    for (int at = from; at <= until; at += step)
        out += (out.empty() ? "" : ",") + std::to_string(at) + ":" + action;
    // every(60, 540, 60, "hurt_zeds") gives nine orders, "60:hurt_zeds,120:hurt_zeds" and so on to
    // "540:hurt_zeds". An empty result would leave two commas side by side in a script that pastes
    // more orders after it, so callers pass ranges that hold at least one frame.
    return out;
}

// Scripted shots at the nearest zed, each a frame after a look at it.
inline std::string shots(int from, int until, int step)
{
    // Uses the same comma rule as every(), but each turn of the loop adds two orders. They are
    // written as one piece so that a look is never parted from its shot.
    std::string out;
    // The range counts the looks, not the shots: the last shot falls one frame after the last
    // look, so a run needs more than until + 1 frames to see it. Aiming again before each shot
    // matters because the zed walks and may fall between shots. A step of 1 would put a shot and
    // the following look on the same frame, so the step should be 2 or more; as in every(), zero
    // would never end.
    for (int at = from; at <= until; at += step)
        out += (out.empty() ? "" : ",") + std::to_string(at) + ":aim_zed," + std::to_string(at + 1) + ":fire";
    // shots(360, 420, 30) gives "360:aim_zed,361:fire,390:aim_zed,391:fire,420:aim_zed,421:fire".
    // HeadsAndArmsCut uses exactly this after spawning its clot at 320, and its 440 frames leave
    // room for the shot at 421 and what follows from it.
    return out;
}

// Each weapon family of the sample: the run gives the family's weapon, takes
// it up on its slot key and fires it on scripted input.
inline const std::vector<CoverageRun>& weapon_family_runs()
{
    // Ends with a blank, as `zed_ahead` does, so that options can be added straight behind it. At
    // 30 frames a second the orders can be read as times: a weapon taken up at frame 20 and fired
    // at 50 has had one second to be raised. FireModeSwitch shows why the gap is there: the
    // alternate fire at 30, a third of a second after the slot key, is refused with action=Select,
    // and the one at 50 is taken. Shortening such gaps can turn a shot into a refusal.
    const std::string base = "--map Sample --window 160x90 --fps 30 ";
    // A zed stands 156 units ahead of the player, held still from frame 8.
    const std::string zed_ahead = "--zed --zed-at -100,0,45 ";
    // One seed for the whole table. Several expected texts hold exact figures, such as the place
    // and flight time of the grenade launcher's explosion, so a new seed, frame rate or start
    // position may call for new texts as well.
    const std::string seed = "BH_SEED=7";
    // Built once, on the first call. The entries keep their own copies of `base`, `zed_ahead` and
    // `seed`, so nothing in the table refers to these locals after the function returns. An
    // entry's `also` need not repeat events that another entry lists: HuskGunCharge expects an
    // explosive_exploded line, yet the name stands in the list of ExplosiveRounds. The long list
    // of DualPistols is mostly what loading the map and starting up logs, so it breaks first when
    // startup logging changes.
    static const std::vector<CoverageRun> runs = {
        {"DualPistols", "two pistols merge into dual pistols that fire in turn",
         base + "--frames 90 --give BHMod.Dualies --input 40:fire,50:fire", seed,
         {{"dual_from_single", "dual=Dualies single=Single single_mag=15 single_spare=105 -> mag=30 "},
          {"gun_shot", "Dual 9mms\" hand=0 "},
          {"gun_shot", "Dual 9mms\" hand=1 anim=fireleft "}},
         "actor_light actor_light_cost alpha_test_summary audio_device audio_volume audio_volumes baked_swap "
         "blend_summary body_anim body_attachment body_attachment_held body_loaded body_ragdoll_loaded "
         "body_record body_spawned body_state boss_loaded brightness_overlay bsp_lightmaps bsp_loaded "
         "bullet_impact character class_default_meshes class_defaults collision_check collision_geometry "
         "collision_spawned collision_surfaces color_mod_summary combiner_summary corona_load corona_stats "
         "cubemap_uploaded cull_distance_props cull_distance_view decal_class_loaded decal_spawned "
         "decal_surfaces default_material_summary detail_polygon detail_summary door_path_nodes doors_loaded "
         "dual_from_single effect_loaded effect_mesh_material effect_removed effect_spawned effect_status effect_warm_ups "
         "effects_ready end_game_loaded event_receivers eye_height fireball_loaded flashlight_shine "
         "fluid_sample fluid_surface fluid_timing fog_shader gamma_ramp glass_loaded glow_material_made "
         "glow_mesh_at glow_meshes glow_seq_variant glow_summary glow_uv gore_gib_loaded gore_piece_loaded "
         "gore_stump_loaded gun_shot hud_fonts hud_health_bar hud_loaded hud_perk_icons hud_splashes "
         "hud_waiting_fonts hud_weapon_bar inventory jump_apex land_dip level_actors light_effect "
         "light_effect_setup light_effects_linked light_types map_beams map_decal map_decals "
         "map_emitter_tagged map_emitters map_emitters_spawned map_events map_features map_lights map_loaded "
         "map_sounds map_vote_settings mat_seq_state mat_seq_tick material_blend material_combiner "
         "material_detail material_env material_glow material_see_through material_sequence "
         "material_sequence_variant material_uv_anim mesh_collision mesh_decor_anim mesh_decor_model "
         "mesh_decor_ready mesh_decor_spawned mesh_decor_stats mesh_lighting mesh_special mesh_trace_layers "
         "miss move_mode mover movers_loaded music_handler muzzle_light_enabled muzzle_light_setup nav_groups "
         "nav_jump_pads nav_kicker nav_link_check nav_link_unwalkable nav_loaded pain_volumes perk_nade_loaded "
         "perk_selected physics_volume physics_volume_fog physics_volumes pickup_class pickup_drawn "
         "pickup_model pickup_setup pickup_spawned pickup_summary pickups_loaded player_landed "
         "player_start_event player_start_events player_zone projectile_model_loaded projector_receivers "
         "ragdoll_gravity ragdoll_hinge_check ragdoll_loaded scope_ready script script_load scripts_loaded "
         "sequence_summary shootables_loaded shop_traders shopkeeper_model shopkeeper_spawned "
         "shopkeepers_ready shops_loaded skinned_material sky_fog sky_layer_order sky_rotation sky_zone "
         "smashable smashables_loaded sound_ambient sound_play sound_preload spin_actor spin_actors "
         "spin_actors_loaded stalker_glow_loaded static_meshes_loaded terrain_deco terrain_deco_layer "
         "terrain_light terrain_loaded texture_mips textures_clamped textures_loaded trader_arrow_ready "
         "trader_whisp_ready trigger_lights use_triggers_loaded uv_anim_offset uv_anims vomit_loaded walk "
         "walk_start weapon_action weapon_anim weapon_anim_end weapon_fx weapon_loaded weapon_pose "
         "weapon_sleeve weapon_torch weapons_ready weather weather_actor weather_status welder_screen "
         "welder_screen_font welder_screen_ready welder_screen_skin zed_beam_ready zed_class_chain "
         "zed_class_fire zed_class_loaded zed_class_sequences zed_classes_ready zed_door_bash_anim "
         "zed_move_anims zone_kill_z zones"},
        // A second pistol picked up makes the two; a family's pickup gives its weapon.
        {"PickupsGiveFamilies", "a second pistol picked up makes the two; a flamethrower's pickup gives it",
         base + "--frames 110 --input 20:spawn_pickup:bhmod.singlepickup,25:spawn_pickup:bhmod.flamethrowerpickup,"
                "30:key_down:w",
         seed,
         {{"pickup_given", "class=bhmod.SinglePickup weapon=BHMod.Dualies replaced_single=true ammo=30+210 "},
          {"pickup_given", "class=bhmod.FlameThrowerPickup weapon=bhmod.FlameThrower "}},
         "pickup_collected pickup_given pickup_touch player_jump_pad scripted_pickup trigger_message "
         "use_trigger_touch weapon_given"},
        {"BoomstickRefill", "the boomstick fires one barrel or both and reloads itself; its pellets glance off a wall and are soon spent",
         base + "--frames 165 --give BHMod.BoomStick --input 20:3,50:fire,60:fire,145:altfire", seed,
         {{"pellet_shot", "Hunting Shotgun\" mode=0 anim=fire pellets=10 "},
          {"boomstick_loaded", "mag=2 spare=20"},
          {"pellet_shot", " mode=1 anim=fire pellets=20 "},
          {"projectile_bounce", "weapon=\"Hunting Shotgun\" bounces_left=0"},
          {"projectile_expired", "weapon=\"Hunting Shotgun\" age=0.6"}},
         "boomstick_loaded pellet_shot projectile_bounce projectile_expired projectile_wall shopkeeper_anim "
         "weapon_slot_key"},
        {"FireModeSwitch", "the assault rifle's alternate fire switches it to semi-automatic, though not while it is still being raised",
         base + "--frames 90 --give BHMod.AK47AssaultRifle --input 20:3,30:altfire,50:altfire,60:fire",
         seed,
         {{"fire_mode_toggle_refused", "weapon=AK47 action=Select"},
          {"fire_mode_toggle", "weapon=AK47 semi_auto=true"},
          {"gun_shot", "weapon=AK47 "}},
         "fire_mode_switch fire_mode_toggle fire_mode_toggle_refused hud_message"},
        {"ExplosiveRounds",
         "the grenade launcher's shell explodes at the far wall and throws a zed nearby; fired at the wall "
         "point-blank, a shell does not arm",
         base + "--zed --zed-at 300,250,45 --frames 170 --give BHMod.M79GrenadeLauncher --input "
                "'8:toggle_zeds,20:4,50:fire,100:warp:495;0;50;0,130:fire'",
         seed,
         {{"explosive_fired", "\"M79 Grenade Launcher\" at_gu=(-256, 0, 95) speed=2500 damage=350 radius=400 "},
          {"explosive_exploded", "hit=level at_gu=(512, 0, 62) flight=0.40s zeds_hit=1 zeds_killed=0 "},
          {"zed_knockback", "id=0 weapon=\"M79 Grenade Launcher\" "},
          {"explosive_dud", "weapon=\"M79 Grenade Launcher\" hit=level "}},
         "effect_killed explosive_dud explosive_exploded explosive_fired explosive_propellant_out zed_knockback"},
        {"PipeBombs", "a pipe bomb comes to rest, arms, sees a zed and blows it up",
         base + "--zed --zed-at -60,60,45 --frames 200 --give BHMod.PipeBombExplosive --input 8:toggle_zeds,20:4,50:fire",
         seed,
         {{"thrown_rest", "Pipe Bomb"},
          {"pipebomb_armed", ""},
          {"pipebomb_detected", "threat=1.00"},
          {"thrown_exploded", "zeds_killed=1 "}},
         "chopper_anim chopper_trigger decal_no_surface door_damage dosh dramatic_event emitter_trigger event "
         "gore_hit_bone hit hit_blur pipebomb_armed pipebomb_detected player_died player_hit "
         "projectile_spawn_delayed ragdoll ragdoll_joint_gap ragdoll_limits_at_death ragdoll_rested "
         "ragdoll_started robot_dance script_event script_sound script_wait_done thrown_bounce "
         "thrown_exploded thrown_rest thrown_spawned use_trigger_used zed zed_anim zed_anim_tween zed_died "
         "zed_move_anim zed_route zed_spawned zed_state zeds_active"},
        {"PipeBombsUsedUp", "the last pipe bomb thrown leaves the inventory",
         base + "--frames 260 --give BHMod.PipeBombExplosive --input 20:4,50:fire,180:reload,230:fire", seed,
         {{"weapon_gone", "weapon=\"Pipe Bomb\""}},
         "weapon_gone"},
        {"HuskGunCharge", "the husk gun charges while fire is held and shoots a fireball",
         base + "--frames 150 --give BHMod.HuskGun --input 20:4,50:fire_down,100:fire_up", seed,
         {{"charge_start", "Husk Fireball Launcher"},
          {"charge_fx", "class=QVEffects.ChargeUp1stHusk spawned=true"},
          {"charge_fired", "Husk Fireball Launcher\" hold=1.6"},
          {"explosive_exploded", "\"Husk Fireball Launcher\" hit=level "}},
         "charge_fired charge_fx charge_start sound_stop"},
        {"Flamethrower", "the flamethrower's flames set a zed on fire",
         base + zed_ahead + "--frames 100 --give BHMod.FlameThrower --input 8:toggle_zeds,20:4,50:fire_down,65:fire_up",
         seed,
         {{"flame_burst", "weapon=Flamethrower hit=zed "}, {"zed_burn_fx", "zed=0 started=true"}},
         "flame_burst recoil_turn zed_burn_fx zed_burn_tick zed_hit_reaction zed_ignited zed_layer_end "
         "zed_layer_fade_done zed_layer_start"},
        {"MedicGunAndGrenades", "the medic gun's darts, and the medic's grenade whose cloud heals in pulses",
         base + "--frames 220 --perk medic --give BHMod.MP7MMedicGun --input 20:3,50:altfire,70:nade", seed,
         {{"dart_fired", "MP7M Medic Gun"},
          {"dart_hit", " hit=level "},
          {"perk_effect", "effect=nade_type wanted=BHMod.MedicNade thrown=BHMod.MedicNade"}},
         "dart_fired dart_hit grenade_throw_start medic_nade_pulse perk_effect perk_values"},
        {"CrossbowBolts", "a crossbow bolt sticks in the wall and is picked up again",
         base + "--frames 200 --give BHMod.Crossbow --input 20:4,50:fire,60:key_down:w", seed,
         {{"weapon_scope", "class=BHMod.Crossbow lense_material_id=4 lens_part=Some("},
          {"projectile_wall", "weapon=Crossbow"},
          {"bolt_picked_up", "id="}},
         "bolt_picked_up mover_ride player_base walk_blocked weapon_scope weapon_scope_lens_uv"},
        {"ZedGunBeam", "the zed gun's bolt strikes a zed and its beam zaps it",
         base + zed_ahead + "--frames 120 --give BHMod.ZEDGun --input 8:toggle_zeds,20:4,49:aim_zed,50:fire,60:altfire_down,"
                "90:altfire_up",
         seed,
         {{"explosive_fired", "\"Zed Eradication Device\" at_gu=(-256, 0, 95) speed=3000 "},
          {"beam_start", "Zed Eradication Device"},
          {"explosive_impact", "weapon=\"Zed Eradication Device\" zed=0 "},
          {"beam_zap", "hit=zed=0 "}},
         "beam_start beam_stop beam_zap explosive_impact zed_zapped"},
        {"ScopedRifle", "the scoped rifle shows its scope and reticle",
         base + "--frames 100 --give BHMod.M99SniperRifle --input 20:4,50:aim_down,80:fire", seed,
         {{"weapon_scope", "class=BHMod.M99SniperRifle lense_material_id=4 lens_part=Some("},
          {"weapon_scope", " reticle=true"},
          {"scope_portal", "active=true fov_deg=12.00 reticle=true"},
          {"projectile_wall", "M99 AMR"}},
         "iron_sights iron_sights_zoom_done scope_portal walk_state"},
        {"PerkChangeDrops", "a perk change drops what is too heavy for the new perk",
         base + "--frames 60 --perk support --perk-level 6 --give BHMod.M99SniperRifle,BHMod.FlameThrower "
                "--input 30:perk:commando",
         seed,
         {{"perk_drop", "dropping=[\"BHMod.M99SniperRifle\", \"BHMod.FlameThrower\"] weight=30 max_carry_weight=15"}},
         "drop_arc drop_done drop_request perk_change perk_drop perk_mod perk_start_weapon perk_weapons "
         "pickup_landed pickup_refused pickup_touch_skipped"},
    };
    // The reference stays good until the program ends, and callers can't alter the table. Two
    // entries show how scripts and texts hang together. HuskGunCharge holds fire from frame 50 to
    // 100, and 50 / 30 = 1.67 seconds, which is what "hold=1.6" accepts. BoomstickRefill fires one
    // barrel at 50 and one at 60, 10 pellets each, then waits until 145 so that the reload to
    // mag=2 is done before both barrels fire 20 pellets together.
    return runs;
}

// The zeds, the arena and the match.
inline const std::vector<CoverageRun>& zed_and_arena_runs()
{
    // Has no --fps, unlike the other table's base: a run that wants 30 frames a second adds it, as
    // DoorComesDownOnThePlayer does. Frame numbers in the remaining arena runs can't be turned
    // into seconds from this table alone. Runs on the plain Sample map write out their options in
    // full, because this prefix already picks the map.
    const std::string arena = "--map Sample-Waves --window 160x90 ";
    // The usual seed here, also taken by some runs on the Sample map. A run that needs another
    // gives it as a literal: the shop run uses 3, and a number of Sample runs use 7. When an entry
    // is copied, its seed belongs with it, because expected texts may name one outcome among
    // several, such as the sequence ClotGrappleTwo.
    const std::string seed = "BH_SEED=1";
    // Order within a script counts by frame number, not by place in the text: BossAmongTheOthers
    // writes its hurt_zeds orders up to 540 first and then adds the husk at 100. Many runs also
    // depend on what comes before what. In ShopBuysAndRefuses the rifle is asked for at 110, while
    // the player is still poor, and the money arrives only at 130; 5000 brings the total to 5250,
    // and the launcher's price of 1250 leaves the 4000 in the expected text. MatchLost leaves out
    // --god, since its last order kills the player.
    static const std::vector<CoverageRun> runs = {
        {"BossAmongTheOthers",
         "the boss sneaks, charges, fires its chaingun, is knocked down, escapes and heals among a husk's fireballs, a "
         "bloat's bile and burst, a siren's scream and a stalker",
         arena + "--god --spawn patriarch --frames 1200 --input " + every(60, 540, 60, "hurt_zeds") +
             ",100:spawn_husk,160:spawn_bloat,220:spawn_siren,280:spawn_stalker,1150:kill_zeds",
         seed,
         {{"boss_knockdown", "id=0 start "}, {"boss_escape", ""}, {"boss_heal", ""}, {"bloat_burst", ""}},
         "bloat_burst bloat_shots boss_charge_attack boss_escape boss_heal boss_knockdown decal_removed "
         "husk_shot notify_effect player_bile player_burn siren_scream vomit_landed vomit_spawned vomit_touch "
         "zed_attack_missed zed_hurt_test zed_ranged_attack"},
        {"BossRockets", "the boss, far across the hall, fires a rocket",
         arena + "--god --spawn patriarch --frames 450 --input '70:warp:-500;600;50;180'", seed,
         {{"boss_missile", "id=0 start "}, {"boss_rocket_shot", "id=0 aim="}},
         "boss_chaingun boss_charge boss_melee_hit boss_mg_shot boss_missile boss_rocket_shot "
         "fireball_exploded fireball_spawned tracer"},
        {"StalkerRecloaks", "a Commando sees a stalker glow; left behind, it cloaks again",
         arena + "--god --perk commando --spawn stalker --frames 300 --input '250:warp:-500;600;50;180'", seed,
         {{"stalker_glow", "id=0 on=true "}, {"stalker_cloak", "id=0 "}},
         "stalker_cloak stalker_glow stalker_uncloak zed_attack zed_melee_hit zed_spotted"},
        {"WeldedDoorInTheShortGame",
         "in a short game the player welds the corridor's door from the yard and the hall's zeds bash it",
         arena + "--mode waves --length short --god --frames 500 --input '10:next_wave,30:warp:90;0;50;180,40:5,50:5," +
             every(80, 400, 2, "fire") + "'",
         seed,
         {{"weld_hit", "door=ArenaDoor "}, {"zed_door_attack", "door=ArenaDoor kind=bash "}},
         "door_path_cost message weld_fire weld_hit zed_cleanup zed_door_attack zed_door_bash zed_killed_stuck "
         "zed_path zed_route_blocked zed_stuck"},
        {"CrawlerScrakeAndFleshpound", "a crawler pounces on the player, then a scrake saws and a fleshpound joins",
         arena + "--god --spawn crawler --frames 500 --input 300:spawn_scrake,310:spawn_fleshpound", seed,
         {{"crawler_pounce", ""}, {"crawler_pounce_hit", "id=0 damage="}, {"scrake_sawing", ""}},
         "crawler_pounce crawler_pounce_hit pawn_blocked scrake_sawing"},
        {"HeadsAndArmsCut", "a gorefast shot until it loses an arm, then a clot until it loses its head",
         "--map Sample --window 160x90 --god --spawn gorefast --always-sever --frames 440 --input " + shots(60, 300, 12) +
             ",320:spawn_clot," + shots(360, 420, 30),
         seed,
         {{"limb_severed", "id=0 limb="}, {"decap_fx", ""}, {"piece_spawned", ""}},
         "decap_fx dry_fire gorefast_run headshot_check limb_roll limb_severed muzzle_light muzzle_light_burst "
         "nav_probe_jumped piece_bounce piece_removed piece_rest piece_spawned reload_start reloaded "
         "trigger_touch trigger_untouch zed_bleeding_out zed_decapitated"},
        {"ShopBuysAndRefuses",
         "in the arena's open shop the trader refuses what the player cannot pay, sells a grenade launcher, its "
         "ammunition and a vest, and buys the launcher back",
         arena + "--mode waves --length short --wave 2 --god --frames 290 --input "
                 "20:buy:BHMod.M79GrenadeLauncher,70:warp_shop,90:buy_menu,110:buy:BHMod.M99SniperRifle,130:add_dosh,"
                 "150:buy:BHMod.M79GrenadeLauncher,170:4,190:fire,210:ammo_fill:BHMod.M79GrenadeLauncher,220:buy_vest,"
                 "230:sell:BHMod.M79GrenadeLauncher,250:buy_menu",
         "BH_SEED=3",
         {{"shop_refused", "request=buy weapon=BHMod.M99SniperRifle reason=dosh "},
          {"dosh", "reason=test amount=5000 total=5250"},
          {"shop_buy", "weapon=BHMod.M79GrenadeLauncher price=1250 half=false weight=5 dosh=4000 "},
          {"shop_sell", "BHMod.M79GrenadeLauncher"}},
         "buy_menu door game_data game_final_squads game_squads game_start god_mode option_value_clamped shop "
         "shop_ammo shop_buy shop_catalogue shop_doors shop_info shop_refused shop_selected shop_sell "
         "shop_stats shop_touch shop_vest shop_warp_test trader_arrow trader_path trader_speech trader_whisp "
         "trader_whisp_end trader_whisps wave_hud zvolume_points"},
        {"MatchLost", "a short match's first wave ends; in the second the player dies and the match is lost",
         arena + "--mode waves --length short --frames 420 --input 10:next_wave,100:kill_zeds,110:end_wave,"
                 "200:next_wave,300:kill_player",
         seed, {{"wave_end", "wave=1"}, {"game_end", "result=lost "}}, "body_visible boss_entrance boss_sneak boss_spawned doors_respawn end_game end_game_fade "
         "end_game_picture game_end pickup_hidden ragdoll_joint_gaps ragdoll_limits ragdoll_parts "
         "squad_spawned wave_countdown wave_end wave_end_test wave_start zed_braindead"},
        {"JumpHealAndFlashlight", "the player jumps, is hurt and heals, lights the flashlight, zaps a zed, walks and presses use",
         "--map Sample --window 160x90 --zed --frames 420 --input 20:jump,40:quickheal,60:hurt_player,70:quickheal,"
         "90:flashlight,120:zed_time,150:1,160:fire,200:zap_zeds,220:throw_weapon,240:toss_cash,260:reload,"
         "280:walk_key_down:w,300:walk_key_up:w,310:use",
         seed, {{"quick_heal", ""}, {"flashlight_toggle", ""}}, "drop_refused flashlight_beam flashlight_off flashlight_pending flashlight_shine_shown "
         "flashlight_toggle jump mover_push quick_heal quick_heal_refused use_pressed use_trigger_pressed "
         "zed_jump zed_jump_pad zed_landed zed_physics_volume zed_time zed_unzapped"},
        {"KnifeSyringeAndWeaponBar", "the knife swings at a zed, the syringe heals, the weapon bar steps",
         "--map Sample --window 160x90 --fps 30 --zed --zed-at -100,0,45 --frames 330 --input 8:toggle_zeds,20:1,40:fire,"
         "70:fire,100:hurt_player,110:5,130:fire,170:altfire,210:next,220:prev,230:reload,240:2,250:aim,260:4,270:fire,"
         "300:kill_zeds",
         seed, {{"melee_swing", ""}, {"syringe_self_heal", ""}, {"weapon_bar_select", ""}}, "hit_blur_pass hit_cam hit_splash iron_sights_refused light_effects_summary melee_swing player_heal "
         "player_healing reload_refused syringe_inject syringe_no_target syringe_self_heal test_kill_player "
         "view_shake weapon_bar weapon_bar_layout weapon_bar_select zed_killed_test"},
        {"MapEventsBreakGlassAndDoors", "the window breaks on its map event, the doors break on order, and the lift coming down on the player goes back up",
         "--map Sample --window 160x90 --fps 30 --frames 200 --input '5:event:SampleAlarm,40:event:SampleWindow,"
         "60:break_doors,100:warp:256;0;20;0'",
         seed, {{"glass_broken", "pane=Window cause=trigger "}, {"door_broken", ""}, {"mover_encroach", "name=Lift result=return "}},
         "door_broken glass_broken glass_cracked glass_trigger mover_encroach test_event"},
        {"BossWaveCallsHelpers",
         "in a short game the player steps into the hall's zombie volume, which shuts it a while: a squad finds no "
         "volume and the boss waits for one; hurt, the boss escapes and calls its helpers",
         arena + "--mode waves --length short --god --frames 1000 --input '10:next_wave,30:warp:-700;-500;50;0,"
                 "60:warp:-1500;0;100;0,100:kill_zeds,110:end_wave,200:next_wave," + every(380, 900, 40, "hurt_zeds") + "'",
         seed,
         {{"zvolume_touched", "volume=HallZombieVolume "},
          {"boss_no_volume", "retry=next_tick"},
          {"boss_helpers", "spawned="}},
         "boss_helpers boss_no_volume squad_dropped zvolume_none zvolume_touched"},
        {"QuickHealAndChargeCancelled",
         "the quick heal injects and hands back the pistol; a husk gun's charge is cancelled by a weapon switch",
         "--map Sample --window 160x90 --fps 30 --frames 300 --give BHMod.HuskGun --input "
         "20:hurt_player,40:quickheal,200:4,240:fire_down,265:2,290:fire_up",
         "BH_SEED=7",
         {{"quick_heal_done", "back=\"9mm Tactical\""}, {"charge_cancelled", "action=PutDown "}},
         "charge_cancelled quick_heal_done"},
        {"SirenScreamAtAPipeBomb",
         "a siren's scream meets a pipe bomb thrown at her feet, and the cash the player tossed fades away",
         arena + "--god --spawn siren --frames 330 --give BHMod.PipeBombExplosive --input 10:toss_cash,20:4,40:fire",
         seed,
         {{"scream_explosive", "kind=pipe class=bhmod.PipeBombProjectile "},
          {"pickup_fading", "class=bhmod.CashPickup "}},
         "pickup_fading scream_explosive"},
        {"PistolAtTheDoor", "a pistol shot down the arena's hall strikes the corridor's door",
         arena + "--frames 80 --input 20:fire,40:fire", seed,
         {{"map_shot", "target=door:ArenaDoor how=shot "}},
         "map_shot"},
        {"KnifeAtTheWall", "the player walks into the wall swinging the knife, which strikes it",
         "--map Sample --window 160x90 --fps 30 --frames 230 --input '20:1,30:key_down:w," + every(40, 220, 10, "fire") + "'",
         "BH_SEED=7",
         {{"melee_hit_world", "weapon=Knife "}},
         "melee_hit_world"},
        {"WaveEndedEarly", "in a short game the first wave is ended while its clots still walk, and they are cleared away",
         arena + "--mode waves --length short --god --frames 200 --input 10:next_wave,150:end_wave", seed,
         {{"zed_cleared", "id="}},
         "zed_cleared"},
        {"ZedAtTheWindow", "the player steps behind the window and the zed that follows bumps into the glass",
         "--map Sample --window 160x90 --fps 30 --god --zed --frames 300 --input '5:warp:-1400;0;50;0'", "BH_SEED=7",
         {{"zed_bump_glass", "id=0 "}},
         "zed_bump_glass"},
        {"DoorComesDownOnThePlayer",
         "the player opens the corridor's door and stands in its doorway; coming down on him, the door goes back up",
         arena + "--fps 30 --frames 200 --input '20:warp:-60;0;50;0,30:use,50:warp:0;0;50;0'", seed,
         {{"door_push", "door=ArenaDoor pawn=player "}, {"door_encroach", "door=ArenaDoor result=return "}},
         "door_encroach door_push"},
        {"YardLiftsAndToppledCrate",
         "in the yard a zed thrown by the jump pad meets the toppled crate's steep side and the player slides down it; "
         "the freight lift and the service lift carry the player up until his head meets the ceiling, and go back "
         "down; walking slowly, he stops at the service lift's edge, then shoots the freight lift",
         arena + "--fps 30 --god --zed --zed-at 600,-520,45 --frames 360 --input '5:warp:1000;-520;50;180,"
                 "40:warp:735;-520;250;0,80:toggle_zeds,90:warp:460;360;150;0,170:warp:460;200;150;0,180:use,"
                 "290:walk_key_down,292:key_down:w,320:key_up:w,322:walk_key_up,325:warp:650;360;50;180,"
                 "330:mouse_move:0;60,340:fire'",
         seed,
         {{"zed_air_wall", "id=0 "},
          {"fall_blocked_landed", "blocked_steps="},
          {"mover_carry_overlap", "name=FreightLift pawn=player "},
          {"door_carry_overlap", "door=ServiceLift pawn=player "},
          {"ledge_stop", "aiming=false"},
          {"mover_damage", "name=FreightLift how=shot "}},
         "door_carry_overlap fall_blocked fall_blocked_landed ledge_stop mover_carry_hit mover_carry_overlap "
         "mover_damage zed_air_wall"},
        {"ZedHiddenBehindTheWall",
         "a zed held in the yard is seen when the player steps in, and hidden once he is back in the hall behind the wall",
         arena + "--fps 30 --god --zed --zed-at 1100,500,45 --frames 350 --input "
                 "'8:toggle_zeds,124:warp:1100;0;50;90,191:warp:-1500;0;50;0'",
         seed, {{"zed_hidden", "id=0 hidden=false"}, {"zed_hidden", "id=0 hidden=true"}}, "zed_hidden"},
        {"ZedInThePainVolume", "the zed that follows the player into the room's corner walks through the pain volume and is hurt",
         "--map Sample --window 160x90 --fps 30 --god --zed --frames 90 --input '5:warp:480;480;50;225'", "BH_SEED=7",
         {{"zed_level_damage", "id=0 cause=pain_volume damage=10 "}}, "zed_level_damage"},
        {"ClotLosesItsGrip", "a clot grabs at the player as it walks on, and lets go when he gets away",
         "--map Sample --window 160x90 --fps 30 --god --zed --zed-at -150,0,45 --frames 70 --input "
         "'55:warp:-256;300;50;0'",
         "BH_SEED=7",
         {{"zed_attack", "id=0 sequence=ClotGrappleTwo layered=true "}, {"zed_grab_broken", "id=0 distance_gu=304"}},
         "zed_grab_broken"},
        {"BossBurnsOut", "the boss, held still, is set on fire by the flamethrower and burns until the fire goes out",
         "--map Sample --window 160x90 --fps 30 --spawn patriarch --zed-at -100,0,45 --frames 410 "
         "--give BHMod.FlameThrower --input 8:toggle_zeds,20:4,50:fire_down,65:fire_up",
         "BH_SEED=7",
         {{"zed_ignited", "zed=0 weapon=Flamethrower "}, {"zed_burn_out", "zed=0"}},
         "zed_burn_out"},
        {"KnifeUpClose", "the knife cuts a zed's head off and the headless zed bleeds out",
         "--map Sample --window 160x90 --fps 30 --zed --zed-at -190,0,45 --frames 280 --input "
         "8:toggle_zeds,20:1,40:aim_zed,45:fire,75:fire",
         "BH_SEED=7",
         {{"melee_hit", "weapon=Knife zed=0 kind=traced "}, {"zed_bled_out", "id=0 "}},
         "melee_hit zed_bled_out"},
        {"VaseWindowAndRefusals",
         "a shot cracks the window and one breaks the vase (the turning crate and the decal's pieces traced on the way); the flashlight's battery runs down and fills again; the "
         "weapons refuse what they cannot do yet: a switch while reloading, the syringe at full health, a second "
         "grenade, and a reload cut short",
         "--map Sample --window 160x90 --fps 30 --frames 560 --give BHMod.Shotgun --input "
         "'20:warp:-1000;0;50;180,30:mouse_move:0;60,60:fire,90:warp:-640;64;50;180,100:mouse_move:0;150,120:fire,"
         "140:flashlight,200:flashlight,240:fire,250:reload,253:3,330:5,360:altfire,390:nade,393:nade,450:3,490:fire,"
         "525:reload,532:2,545:cycle_zed,548:walk_key_down,555:walk_key_up'",
         "BH_SEED=7 BH_MOVER_TRACE=Spinner BH_PROJECTOR_LOG=1",
         {{"glass_hit", "pane=Window cause=\"9mm Tactical\" damage=35 health=15"},
          {"smash_broken", "prop=Vase cause=hit "},
          {"flashlight_battery", "on=false"},
          {"switch_refused", "reason=reloading"},
          {"reload_interrupted", "weapon=Shotgun reason=switch"}},
         "flashlight_battery glass_hit grenade_throw_refused map_actor_hit map_decal_piece reload_interrupted smash_broken smash_hit "
         "scripted_walk_key spin_trace switch_refused syringe_refused z_spawn_selected"},
    };
    // Some of the later runs rest on small gaps between orders. QuickHealAndChargeCancelled
    // switches weapons at 265, between fire_down at 240 and fire_up at 290, so that the switch
    // ends the charge and not the release. VaseWindowAndRefusals presses a slot key 3 frames after
    // one reload begins, to be refused, and 7 frames after another, to cut it short. BossBurnsOut
    // flames for 15 frames and then runs on to 410, 345 frames or 11.5 seconds, because its event
    // comes only when the fire has gone out; trimming --frames would lose it.
    return runs;
}

} // namespace havenrun::sample
