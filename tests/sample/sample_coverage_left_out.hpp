/*
 * A compile-time table pairs event names with the reason each goes unlogged, and constants hold
 * the reasons that cover whole groups. The coverage test checks the table against the runs' lists
 * and against the event names it finds in the modules' source, so a name that is repeated, is also
 * in a run's list or is written nowhere makes it fail. The README renderer groups the entries by
 * the text of their reason. The table is not compared with what a run's log holds, so whether a
 * reason is still true is for the maintainer to judge.
 */
#pragma once
// The events of the game's modules that the coverage runs do not log, each
// with why. The runs' own lists (sample_coverage_runs.hpp) and this one
// together account for every event the modules write; the README's summary
// of what the sample shows is rendered from both (sample_coverage_readme.hpp).
#include <array>
#include <string_view>

namespace havenrun::sample {

// Both members are views into string literals, which live as long as the program, so an entry owns
// no text and can be built at compile time. The README renderer and the coverage test keep copies
// of these views in maps and sets; an entry made from a temporary string would leave them
// dangling.
struct LeftOut {
    // Has to match the name in the module's write_event call letter for letter. The test's
    // patterns take only lower-case letters, digits and underscores, and only names given as text
    // in the call, so an event whose name is held only in a variable cannot be listed: the test
    // would report it as written nowhere.
    std::string_view event;
    // Must not be empty. It is also the key by which the README groups events: equal text is
    // merged wherever the entries stand, and one changed character splits a group in two. Write it
    // as a fragment without a final full stop, because the renderer puts it after a colon and adds
    // the stop itself.
    std::string_view reason;
};

// Reasons many events share.
inline constexpr std::string_view BROKEN_DATA =
    "reports data that is missing, damaged or past a limit; the sample's data is whole (the "
    "hostile-install tests feed such data)";
// Covers shop_catalogue_warning and sound_missing, which do turn up in the logs. The run test
// looks only for the events a run lists and passes over the others, so leaving these two out does
// not make a run fail.
inline constexpr std::string_view COMPLAINT =
    "a complaint the runs do log and do not count: the sample carries only some of the built-in weapons, "
    "and neither BH_EnemyGlobalSnd nor the door-break sound";
// The group goes by what an event needs, not by its prefix: net_zed_shown and net_pickup_taken are
// here, but so are zed_time_request, remote_fire and healed_by_teammate. Far more than four events
// share it, so the README prints a count and this text without names, and the text has to make
// sense on its own.
inline constexpr std::string_view NETWORK_ONLY =
    "network play only: a host's or a client's side of an exchange, or a teammate";
// Speaks of both maps at once, so it stops being true as soon as either gains one such actor,
// volume or material. The run test would not notice, because it ignores logged events that the run
// does not list; the event has to be moved by hand from the table to the list of a run that loads
// that map.
inline constexpr std::string_view NOT_IN_THE_MAPS =
    "written while a map loads, for a kind of level actor, volume or material that neither Sample nor "
    "Sample-Waves holds (every run loads one of them without it)";
// Six events share this, trigger_light and counter among them, and the README prints them as "6
// events" without their names. The kinds in brackets are therefore what tells its reader which
// actors are absent, and they need extending when an event for another kind joins the group.
inline constexpr std::string_view NO_SUCH_ACTOR =
    "needs a kind of level actor the sample's maps do not hold (triggered lights, counters, timed "
    "triggers, trigger conditions)";
// Used by threads_limited alone, so the README gives it a line with the event's name. The entry
// stands among the damaged-data ones in the table, but its cause lies in the system and not in the
// install, hence a text of its own.
inline constexpr std::string_view SYSTEM_LIMIT =
    "written when the system refuses the program a thread (a tight limit on the address space); the runs are not "
    "limited (the address-limit run plays the sample under 4 GB)";
// Not every travel or vote event belongs here: travel_failed and travel_map_missing are put down
// to damaged data, while travel_begin, travel_done and map_vote_cast point to a test that checks
// them. See which of the three fits before giving a new travel event this reason.
inline constexpr std::string_view AFTER_THE_MATCH =
    "comes with the travel to the next map (or its vote) after a match, which the short coverage runs "
    "stop before";
// Four events share this, the largest group the README still lists by name; a fifth would turn the
// line into a count. The test's scan of the source skips the menus' own folders, so an event
// written only there needs no entry and would even be reported as written nowhere.
inline constexpr std::string_view FROM_THE_MENUS =
    "comes from the menus (lobby, pause pages, character preview) or a second map load, which the "
    "coverage runs do not drive";
// Five events, one over the limit for printing names, so the README line begins with "5 events:"
// and goes on with this text. They need entries although play does not reach them, because the
// test asks for an account of each name it finds in the scanned source.
inline constexpr std::string_view TEST_ONLY =
    "answers a test-only option of its own module's tests, not play";
// Two things are missing, the trigger and the songs, so adding just one of them to the sample
// leaves the reason standing. The log line in brackets is the evidence to look for in a run.
// music_error and music_missing are not in this group; they come under damaged data.
inline constexpr std::string_view NO_MUSIC =
    "needs a music trigger (BHMusicTrigger) in the map and songs in the install's Music folder; the sample has "
    "neither (every run logs music_handler found=false)";
// Covers map_sound_on_event and map_sound_on_spawn. The quoted log line is how to check the claim:
// once a run shows with_event above 0, the reason no longer holds and both entries need another
// look.
inline constexpr std::string_view NO_START_EVENT_SOUNDS =
    "a map sound that waits for a player start's event; the sample's player starts carry none "
    "(player_start_events logs with_event=0)";
// One text answers for two events: that the script never ends accounts for script_end, and that it
// shows no message for script_message. A change to the sample's script can undo one half and not
// the other, and the entry that stays then needs a narrower reason.
inline constexpr std::string_view THE_LOOPING_SCRIPT =
    "the sample's one script waits for its alarm, plays a hum and goes back to waiting: it never ends and shows "
    "no message";
// Three events rest on this: trigger_damage, trigger_off and trigger_refused. The text names three
// things the sample's triggers lack, so giving a trigger any of them means going through all three
// entries again. The delay and lock of door triggers are dealt with apart, under door_use_refused.
inline constexpr std::string_view PLAIN_TRIGGERS =
    "the sample's triggers are touched ones without a retrigger delay or the once-only flag, and its maps hold no "
    "trigger that damage sets off (shootables_loaded logs shoot_triggers=0)";
// Holds two cases, moving combiner stages for combiner_uv and changing frames for
// mat_seq_additive. It speaks of additive materials alone, so an animated material of another kind
// in the sample would not contradict it.
inline constexpr std::string_view STILL_ADDITIVE =
    "an additive material whose combiner stages move or whose sequence changes frames; the sample's additive "
    "materials hold still";
// Covers mover_bump and mover_crush_damage. Where a call builds a mover's event name from a
// prefix, the test expects both forms: a call that formats "{}_bump" asks for door_bump and
// mover_bump. A run that logs the door's form thus still leaves the plain mover's form to be
// accounted for.
inline constexpr std::string_view THE_LOOPING_LIFT =
    "the sample's plain movers are lifts that loop on their own or rise when stood on: nothing bump-opens them, and "
    "meeting a pawn they go back without damage";
// Used by install_folders_merged alone. It is kept apart from the damaged-data text because such
// an install can be whole and differ only in how its folders are named.
inline constexpr std::string_view ONE_LETTER_CASE =
    "an install with folders whose names differ only in letter case (a patch unpacked in another case); each of "
    "the sample's folders has one name (the split-case run reads such a copy)";
// near_death_overlay and vision_overlay have other entries between them in the table, yet come out
// as one README line because this constant gives them the same key. Turning bUseVisionOverlay on
// in either map would undo the reason for both.
inline constexpr std::string_view VISION_OVERLAY_OFF =
    "drawn on the zone's vision overlay (the near-death pulse tints it), which both sample maps turn off in their "
    "BHSPLevelInfo (bUseVisionOverlay false) so that screenshots show the map's own colours";
// player_pinned and player_released hang on the same setting, so giving the sample's clot a
// GrappleDuration puts both entries in doubt, not just the first.
inline constexpr std::string_view NO_GRAPPLE =
    "a clot's grab that holds the player; the sample's clot sets no GrappleDuration, so its attacks never hold "
    "anyone";

// The count is part of the type and is printed in the README, so adding or removing an entry means
// changing 270 too. One entry too many does not compile; one too few does, but leaves the last
// element with an empty event and reason, which the test reports. Order matters only inside a
// small group, whose names the README prints in table order; the groups themselves are sorted by
// their text. An event that a run begins to list must leave this table, since the test rejects a
// name found in both.
inline constexpr std::array<LeftOut, 270> COVERAGE_LEFT_OUT{{
    {"alt_fire_not_implemented", BROKEN_DATA},
    {"audio_mixer_failed", BROKEN_DATA},
    {"body_anims_missing", BROKEN_DATA},
    {"body_attachment_error", BROKEN_DATA},
    {"body_error", BROKEN_DATA},
    {"body_ragdoll_error", BROKEN_DATA},
    {"boss_error", BROKEN_DATA},
    {"boss_spawn_failed", BROKEN_DATA},
    {"bsp_error", BROKEN_DATA},
    {"bsp_lighting_error", BROKEN_DATA},
    {"character_bad_species", BROKEN_DATA},
    {"character_unknown", BROKEN_DATA},
    {"decal_class_error", BROKEN_DATA},
    {"decal_refused", BROKEN_DATA},
    {"door_warning", BROKEN_DATA},
    {"drop_warning", BROKEN_DATA},
    {"effect_capped", BROKEN_DATA},
    {"effect_error", BROKEN_DATA},
    {"effect_mesh_triangles_dropped", BROKEN_DATA},
    {"effect_trigger_unknown", BROKEN_DATA},
    {"event_limit", BROKEN_DATA},
    {"event_queue_full", BROKEN_DATA},
    {"events_unlogged", BROKEN_DATA},
    {"file_unreadable", BROKEN_DATA},
    {"fire_not_implemented", BROKEN_DATA},
    {"fireball_load_error", BROKEN_DATA},
    {"fluid_capped", BROKEN_DATA},
    {"game_data_error", BROKEN_DATA},
    {"game_warning", BROKEN_DATA},
    {"glow_material_refused", BROKEN_DATA},
    {"gore_gib_error", BROKEN_DATA},
    {"gore_piece_error", BROKEN_DATA},
    {"gore_stump_error", BROKEN_DATA},
    {"hud_text_font_missing", BROKEN_DATA},
    {"ini_volume_warning", BROKEN_DATA},
    {"level_actors_error", BROKEN_DATA},
    {"map_error", BROKEN_DATA},
    {"mesh_decor_error", BROKEN_DATA},
    {"music_error", BROKEN_DATA},
    {"music_missing", BROKEN_DATA},
    {"notify_effect_error", BROKEN_DATA},
    {"package_unreadable", BROKEN_DATA},
    {"package_duplicate", BROKEN_DATA},
    {"install_folder_unreadable", BROKEN_DATA},
    {"install_folders_merged", ONE_LETTER_CASE},
    {"perk_nade_missing", BROKEN_DATA},
    {"pickup_apply_failed", BROKEN_DATA},
    {"pickup_class_error", BROKEN_DATA},
    {"preview_error", BROKEN_DATA},
    {"projectile_model_error", BROKEN_DATA},
    {"ragdoll_error", BROKEN_DATA},
    {"ragdoll_file_error", BROKEN_DATA},
    {"ragdoll_warning", BROKEN_DATA},
    {"script_runaway", BROKEN_DATA},
    {"script_warning", BROKEN_DATA},
    {"shop_boot_failed", BROKEN_DATA},
    {"shop_warning", BROKEN_DATA},
    {"shopkeeper_error", BROKEN_DATA},
    {"shopkeeper_skipped", BROKEN_DATA},
    {"skinned_animation_refused", BROKEN_DATA},
    {"sound_error", BROKEN_DATA},
    {"squad_failed", BROKEN_DATA},
    {"stalker_glow_error", BROKEN_DATA},
    {"terrain_deco_capped", BROKEN_DATA},
    {"terrain_error", BROKEN_DATA},
    {"threads_limited", SYSTEM_LIMIT},
    {"terrain_layers_capped", BROKEN_DATA},
    {"tracer_missing", BROKEN_DATA},
    {"trader_arrow_section_refused", BROKEN_DATA},
    {"travel_failed", BROKEN_DATA},
    {"travel_map_missing", BROKEN_DATA},
    {"vomit_load_error", BROKEN_DATA},
    {"weapon_anim_missing", BROKEN_DATA},
    {"weapon_anims_missing", BROKEN_DATA},
    {"weapon_error", BROKEN_DATA},
    {"weapon_fx_missing", BROKEN_DATA},
    {"weapon_skin_missing", BROKEN_DATA},
    {"weather_capped", BROKEN_DATA},
    {"welder_screen_font_refused", BROKEN_DATA},
    {"zed_class_error", BROKEN_DATA},
    {"zed_route_failed", BROKEN_DATA},
    {"zed_spawn_failed", BROKEN_DATA},
    {"zed_spawn_refused", BROKEN_DATA},
    {"zvolume_warning", BROKEN_DATA},
    {"shop_catalogue_warning", COMPLAINT},
    {"sound_missing", COMPLAINT},
    {"body_character_change", NETWORK_ONLY},
    {"door_blast_ignored", NETWORK_ONLY},
    {"door_use_remote", NETWORK_ONLY},
    {"door_use_sent", NETWORK_ONLY},
    {"drop_denied", NETWORK_ONLY},
    {"drop_reach", NETWORK_ONLY},
    {"glass_cracked_from_host", NETWORK_ONLY},
    {"healed_by_teammate", NETWORK_ONLY},
    {"map_event_from_host", NETWORK_ONLY},
    {"map_shot_sent", NETWORK_ONLY},
    {"net_drop_answer", NETWORK_ONLY},
    {"net_drop_request_received", NETWORK_ONLY},
    {"net_pickup_request", NETWORK_ONLY},
    {"net_pickup_request_received", NETWORK_ONLY},
    {"net_pickup_taken", NETWORK_ONLY},
    {"net_zed_puppet_change", NETWORK_ONLY},
    {"net_zed_puppet_refused", NETWORK_ONLY},
    {"net_zed_puppet_spawn", NETWORK_ONLY},
    {"net_zed_shown", NETWORK_ONLY},
    {"net_zed_vanished", NETWORK_ONLY},
    {"new_pawn_inventory", NETWORK_ONLY},
    {"pawn_contact", NETWORK_ONLY},
    {"pickup_changed", NETWORK_ONLY},
    {"pickup_denied", NETWORK_ONLY},
    {"pickup_reach", NETWORK_ONLY},
    {"remote_fire", NETWORK_ONLY},
    {"remote_fire_loop", NETWORK_ONLY},
    {"syringe_heal_other", NETWORK_ONLY},
    {"syringe_inject_other", NETWORK_ONLY},
    {"trigger_light_from_host", NETWORK_ONLY},
    {"use_trigger_sent", NETWORK_ONLY},
    {"wave_follow", NETWORK_ONLY},
    {"weld_hit_remote", NETWORK_ONLY},
    {"zed_enemy", NETWORK_ONLY},
    {"zed_skipped", NETWORK_ONLY},
    {"zed_time_host", NETWORK_ONLY},
    {"zed_time_request", NETWORK_ONLY},
    {"bsp_lightmaps_built", NOT_IN_THE_MAPS},
    {"class_blocker", NOT_IN_THE_MAPS},
    {"class_default_mesh", NOT_IN_THE_MAPS},
    {"color_mod_alpha_blend", NOT_IN_THE_MAPS},
    {"corona_no_texture", NOT_IN_THE_MAPS},
    {"default_material", NOT_IN_THE_MAPS},
    {"door_not_simulated", NOT_IN_THE_MAPS},
    {"glass_pane_material", NOT_IN_THE_MAPS},
    {"material_alpha_test", NOT_IN_THE_MAPS},
    {"material_blend_sky", NOT_IN_THE_MAPS},
    {"material_color_mod", NOT_IN_THE_MAPS},
    {"material_constant_color", NOT_IN_THE_MAPS},
    {"material_no_texture", NOT_IN_THE_MAPS},
    {"material_tint", NOT_IN_THE_MAPS},
    {"mesh_decor_skipped", NOT_IN_THE_MAPS},
    {"mesh_hull", NOT_IN_THE_MAPS},
    {"mesh_layers", NOT_IN_THE_MAPS},
    {"mesh_triangles_stray", NOT_IN_THE_MAPS},
    {"mover_not_simulated", NOT_IN_THE_MAPS},
    {"mover_pre_pivot", NOT_IN_THE_MAPS},
    {"mover_spin", NOT_IN_THE_MAPS},
    {"nav_kicker_skipped", NOT_IN_THE_MAPS},
    {"physics_volume_not_simulated", NOT_IN_THE_MAPS},
    {"projector_refused_actor", NOT_IN_THE_MAPS},
    {"relay_not_simulated", NOT_IN_THE_MAPS},
    {"script_not_simulated", NOT_IN_THE_MAPS},
    {"smashable_not_simulated", NOT_IN_THE_MAPS},
    {"texture_coords_clamped", NOT_IN_THE_MAPS},
    {"trigger_not_simulated", NOT_IN_THE_MAPS},
    {"use_trigger_not_simulated", NOT_IN_THE_MAPS},
    {"view_shaker_loaded", NOT_IN_THE_MAPS},
    {"condition", NO_SUCH_ACTOR},
    {"counter", NO_SUCH_ACTOR},
    {"script_condition_pass", NO_SUCH_ACTOR},
    {"timed_trigger", NO_SUCH_ACTOR},
    {"trigger_light", NO_SUCH_ACTOR},
    {"trigger_light_fade", NO_SUCH_ACTOR},
    {"door_respawned", AFTER_THE_MATCH},
    {"end_game_over", AFTER_THE_MATCH},
    {"loading_screen_font", AFTER_THE_MATCH},
    {"loading_screen_hide", AFTER_THE_MATCH},
    {"loading_screen_shown", AFTER_THE_MATCH},
    {"loading_screen_texts", AFTER_THE_MATCH},
    {"map_rotation_next", AFTER_THE_MATCH},
    {"map_rotation_saved", AFTER_THE_MATCH},
    {"map_vote_countdown", AFTER_THE_MATCH},
    {"map_vote_end", AFTER_THE_MATCH},
    {"map_vote_holds_travel", AFTER_THE_MATCH},
    {"map_vote_open", AFTER_THE_MATCH},
    {"map_vote_players", AFTER_THE_MATCH},
    {"map_vote_refused", AFTER_THE_MATCH},
    {"map_vote_request", AFTER_THE_MATCH},
    {"map_vote_skipped", AFTER_THE_MATCH},
    {"map_vote_start", AFTER_THE_MATCH},
    {"map_vote_test", AFTER_THE_MATCH},
    {"map_vote_travel", AFTER_THE_MATCH},
    {"map_vote_won", AFTER_THE_MATCH},
    {"menu_open", AFTER_THE_MATCH},
    {"new_map_player", AFTER_THE_MATCH},
    {"respawn_inventory", AFTER_THE_MATCH},
    {"respawn_weapon", AFTER_THE_MATCH},
    {"travel_decide", AFTER_THE_MATCH},
    {"travel_dequeued", AFTER_THE_MATCH},
    {"travel_ignored", AFTER_THE_MATCH},
    {"travel_load", AFTER_THE_MATCH},
    {"travel_queued", AFTER_THE_MATCH},
    {"travel_refused", AFTER_THE_MATCH},
    {"travel_screen_not_shown", AFTER_THE_MATCH},
    {"travel_test", AFTER_THE_MATCH},
    {"travel_vote_skipped", AFTER_THE_MATCH},
    {"body_reloaded", FROM_THE_MENUS},
    {"preview_hidden", FROM_THE_MENUS},
    {"preview_shown", FROM_THE_MENUS},
    {"voices_regain", FROM_THE_MENUS},
    {"hud_dump", TEST_ONLY},
    {"light_calibrate", TEST_ONLY},
    {"light_calibrate_summary", TEST_ONLY},
    {"light_survey", TEST_ONLY},
    {"loading_test", TEST_ONLY},
    {"charge_dropped",
     "a husk gun's charge let go while the gun cannot fire: a charge starts only when it can, nothing takes its "
     "rounds while it charges, and a switch, a reload or a grenade cancels the charge first (charge_cancelled)"},
    {"corona_trace", "a debugging trace of a lamp hidden from the view, written only with BH_CORONA_DEBUG=1, which no coverage run sets (the runs log corona_stats)"},
    {"door_blast_blocked",
     "an area blast that asks for a clear line to the door; none of the program's blasts asks for one (the player's "
     "explosives and grenades, the zeds' fireballs and rockets and the siren's scream all reach doors without the "
     "sight test)"},
    {"flashlight_refused",
     "the flashlight refused while firing or reloading, with a flat battery, when dead or without a torch "
     "weapon: the pistol's fire and its torch exclude each other and a reload waits for both triggers, so no "
     "key press meets the first two; the battery lasts 75 seconds of light, longer than the runs; the pistol "
     "that carries the torch cannot be thrown (drop_refused reason=never_throw)"},
    {"near_death_overlay", VISION_OVERLAY_OFF},
    {"player_pinned", NO_GRAPPLE},
    {"player_released", NO_GRAPPLE},
    {"squad_filtered",
     "a zombie volume that takes only some of a squad's kinds; no sample zed class sets a ZombieFlag, so all "
     "count as normal zeds, and no sample volume names kinds it allows or refuses"},
    {"vision_overlay", VISION_OVERLAY_OFF},
    {"zed_melee_no_notify",
     "a melee attack sequence without a hit notify; every attack sequence of the sample's zeds carries "
     "its hit notifies"},
    {"music_cue", NO_MUSIC},
    {"music_gain", NO_MUSIC},
    {"music_localized", NO_MUSIC},
    {"music_play", NO_MUSIC},
    {"music_stop", NO_MUSIC},
    {"map_sound_on_event", NO_START_EVENT_SOUNDS},
    {"map_sound_on_spawn", NO_START_EVENT_SOUNDS},
    {"script_end", THE_LOOPING_SCRIPT},
    {"script_message", THE_LOOPING_SCRIPT},
    {"trigger_damage", PLAIN_TRIGGERS},
    {"trigger_off", PLAIN_TRIGGERS},
    {"trigger_refused", PLAIN_TRIGGERS},
    {"combiner_uv", STILL_ADDITIVE},
    {"mat_seq_additive", STILL_ADDITIVE},
    {"mover_bump", THE_LOOPING_LIFT},
    {"mover_crush_damage", THE_LOOPING_LIFT},
    {"audio_null_output", "only without any sound device; the runs have SDL's dummy driver"},
    {"beam_spawned",
     "a particle beam emitter; neither the sample's maps nor its effects hold one "
     "(map_beams logs beam_emitters=0)"},
    {"boss_killed", "checked by the sample's own test tests/sample/sample_match_test.cpp"},
    {"character_change", "checked by the sample's own test tests/sample/sample_weapon_load_test.cpp"},
    {"clear_colour", "checked by the sample's own test tests/sample/sample_zones_test.cpp"},
    {"debug_line", "checked by the sample's own test tests/sample/sample_combat_run_test.cpp"},
    {"effect_cull",
     "an emitter with a cull distance; the sample's emitters have none "
     "(map_emitters_spawned logs with_cull_distance=0)"},
    {"door_use_refused",
     "a door trigger's refire delay or a key-locked door; the sample's door triggers have no delay and its doors "
     "no lock"},
    {"end_game_restart", "checked by the sample's own test tests/sample/sample_match_test.cpp"},
    {"fall_damage", "the sample's maps hold no drop high enough to hurt"},
    {"fell_out_of_world", "checked by the sample's own test tests/sample/sample_pain_run_test.cpp"},
    {"flashlight_key", "checked by the sample's own test tests/sample/sample_flashlight_run_test.cpp"},
    {"fleshpound_rage", "a fleshpound rages after a hit past its threshold; no scripted run deals one"},
    {"fog_blend", "checked by the sample's own test tests/sample/sample_zones_test.cpp"},
    {"loading_screen_layout", "checked by the sample's own test tests/sample/sample_looks_run_test.cpp"},
    {"loading_screen_show", "checked by the sample's own test tests/sample/sample_loading_run_test.cpp"},
    {"map_vote_cast", "checked by the sample's own test tests/sample/sample_settings_run_test.cpp"},
    {"pain_volume_enter", "checked by the sample's own test tests/sample/sample_pain_run_test.cpp"},
    {"penetration", "only the hand cannons' shots pierce zeds, and the sample carries none"},
    {"player_hit_ignored", "a hit on a player already dead"},
    {"preview_character", "checked by the sample's own test tests/sample/sample_preview_run_test.cpp"},
    {"preview_state", "checked by the sample's own test tests/sample/sample_preview_run_test.cpp"},
    {"projectile_hit", "checked by the sample's own test tests/sample/sample_projectile_run_test.cpp"},
    {"scope_sky",
     "the scope's sky view is rebuilt when a new map loads after a scope was raised; "
     "every run loads one map"},
    {"scope_target_refused", "only when the GPU refuses the scope's offscreen target"},
    {"scrake_rage", "a scrake rages below half health while sawing; no scripted run hurts one that far"},
    {"scripted_walk", "checked by the sample's own test tests/sample/sample_walk_run_test.cpp"},
    {"shop_boot", "checked by the sample's own test tests/sample/sample_waves_run_test.cpp"},
    {"sound_bank_release", "the sound bank is released on a second map load"},
    {"sound_skip", "a sound gives way to a slot still playing or to the voice limit by the sound device's own "
                   "clock, which the fixed step does not decide, so no run can count on it"},
    {"squad_special", "the sample's waves have no special squads (game_data logs special=[])"},
    {"travel_begin", "checked by the sample's own test tests/sample/sample_run_test.cpp"},
    {"travel_done", "checked by the sample's own test tests/sample/sample_loading_run_test.cpp"},
    {"volume_fog", "checked by the sample's own test tests/sample/sample_zones_test.cpp"},
    {"vomit_expired", "bile lying on the floor outlives the short runs"},
    {"wave_game_reset", "checked by the sample's own test tests/sample/sample_match_test.cpp"},
    {"zed_corpse", "written for a dead zed without a ragdoll; every sample zed falls as one"},
    {"zed_ditch_landed", "the sample's maps hold no ditch"},
    {"zed_fall_long", "the sample's maps hold no drop high enough"},
    {"zed_link_given_up", "a zed that cannot follow a route link; the sample's links hold"},
    {"zed_path_none", "a zed with no way to its target; the sample's rooms all join"},
    {"zed_removed", "a dead zed is removed 30 seconds after it fell, later than any short run lasts"},
}};

} // namespace havenrun::sample
