/*
 * Collects the sounds a map package's actors define and plays them at the right moment.
 * read_map_sounds walks the actors once, gathering state in a shared Walk, and resolves the
 * scripted triggers afterwards, because they are matched against player start events that may come
 * later in the package. load_map_sounds then spawns the entities, queues the spawn sounds and
 * sends the preload list. From then on random_sounds rolls the emitter timers each frame, while
 * spawn_sounds plays queued entries when their event fires.
 */
#include "audio/map_sound.hpp"

#include "audio/sound_bank.hpp"
#include "audio/volumes.hpp"
#include "base/random.hpp"
#include "base/event_log.hpp"
#include "base/net_protocol.hpp"
#include "world/map_change.hpp"
#include "zeds/zed/labels.hpp"

#include <pkg_assets/install.hpp>
#include <pkg_assets/package_set.hpp>
#include <pkg_assets/properties.hpp>
#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace audio::map_sound {
namespace {

namespace package = pkg_assets::package;
namespace properties = pkg_assets::properties;
namespace text = pkg_assets::text;

using Package = package::LoadedPackage;

// Null stands for an absent property, which lets a caller pick a default that fits the actor's
// class.
const properties::PropertyValue* value_of(const properties::PropertyList& list, const Package& level,
                                          std::string_view name)
{
    const properties::Property* found = properties::find_property(list, level, name);
    return found ? &found->value : nullptr;
}

// A property stored with another type gives null just like a missing one, since std::get_if checks
// which alternative the variant holds. Unexpected data therefore falls back to the caller's
// default.
template <class T>
const T* typed(const properties::PropertyList& list, const Package& level, std::string_view name)
{
    const properties::PropertyValue* value = value_of(list, level, name);
    return value ? std::get_if<T>(value) : nullptr;
}

// Only a reference to an import gives a path. A missing property, an export reference and an empty
// path all read as "no sound".
std::optional<std::string> import_path(const properties::PropertyList& list, const Package& level,
                                       std::string_view name)
{
    const auto* object = typed<properties::Object>(list, level, name);
    if (!object || !object->ref.is_import())
        return std::nullopt;
    std::string path = package::write_object_path(level, object->ref);
    if (path.empty())
        return std::nullopt;
    return path;
}

// A missing name gives an empty string, so callers must treat empty as "no event". Lower-casing
// both sides makes the later comparison of trigger and player start events ignore ASCII case.
std::string lower_name(const properties::PropertyList& list, const Package& level, std::string_view name)
{
    const auto* value = typed<properties::Name>(list, level, name);
    return value ? text::ascii_lower(package::name_text(level, value->index)) : std::string();
}

// A missing Location puts the sound at the engine's origin. Otherwise the package coordinates go
// through engine_point, so callers never handle raw map units.
glm::vec3 location(const properties::PropertyList& list, const Package& level)
{
    const auto* v = typed<properties::Vector>(list, level, "Location");
    return v ? world::map::engine_point(glm::vec3(v->x, v->y, v->z)) : glm::vec3(0.0f);
}

// Tallies for the "map_sounds" log event; playback does not depend on them. They overlap: a
// full-volume loop with radius 0 raises loops, loops_full_volume and loops_radius_zero.
struct Counts {
    int loops = 0, loops_full_volume = 0, loops_pitch_limited = 0, loops_radius_zero = 0, random = 0,
        silent_ambient_actors = 0;
};

// Working state of one read_map_sounds call. The level is held by reference, so the loaded package
// must outlive the walk.
struct Walk {
    const Package& level;
    float volume_scale = 0.25f;
    Counts counts;
    // Lower-cased, and may hold duplicates as well as empty strings from player starts without an
    // Event.
    std::vector<std::string> player_start_events;
    std::vector<properties::PropertyList> triggers;
    MapSounds out;
};

// Adds at most one entity per actor. It can carry a loop, random emitters or both, and the two
// share the actor's volume, radius and pitch.
void sound_actor(Walk& walk, std::size_t actor, std::string_view class_name, const properties::PropertyList& list)
{
    const Package& level = walk.level;
    const std::optional<std::string> loop = import_path(list, level, "AmbientSound");
    std::vector<SoundEmitter> emitters;
    if (const auto* array = typed<properties::StructArray>(list, level, "SoundEmitters")) {
        // Elements that level_emit_sound cannot turn into an emitter are dropped, so an actor with
        // a non-empty array can still end up without emitters and count as silent below.
        for (const properties::PropertyList& element : array->elements)
            if (auto emitter = world::nav::level_emit_sound(level, element))
                emitters.push_back(std::move(*emitter));
    }
    const bool ambient_class = class_name == "AmbientSound";
    if (!loop && emitters.empty()) {
        walk.counts.silent_ambient_actors += ambient_class ? 1 : 0;
        return;
    }
    const auto* volume = typed<properties::Byte>(list, level, "SoundVolume");
    const auto* radius = typed<properties::Float>(list, level, "SoundRadius");
    const auto* pitch = typed<properties::Byte>(list, level, "SoundPitch");
    const auto* full = typed<properties::Bool>(list, level, "bFullVolume");
    // The fallbacks depend on the class: an AmbientSound actor without these properties gets
    // volume 100 and radius 100, another actor 128 and 64. The pitch fallback of 64 is normal
    // speed, because pitch bytes are divided by 64 later.
    const std::uint8_t volume_byte = volume ? volume->value : (ambient_class ? 100 : 128);
    const float radius_gu = radius ? radius->value : (ambient_class ? 100.0f : 64.0f);
    const std::uint8_t pitch_byte = pitch ? pitch->value : 64;
    const bool full_volume = full && full->value;

    MapSoundEntity entity{.name = "map sound " + std::string(package::export_name(level, actor)),
                          .position = location(list, level),
                          .loop = std::nullopt,
                          .random = std::nullopt};
    if (loop) {
        // The loop keeps the raw volume and pitch bytes. mixer::ambient_voice_settings scales them
        // later and brings in the ini volume there, so applying volume_scale here would count it
        // twice.
        entity.loop = AmbientSound{.sound = *loop,
                                   .radius = radius_gu,
                                   .global = false,
                                   .rule = full_volume ? VolumeRule::ActorFullVolume : VolumeRule::Actor,
                                   .volume = volume_byte,
                                   .pitch = pitch_byte};
        walk.out.preload.push_back(*loop);
        ++walk.counts.loops;
        walk.counts.loops_full_volume += full_volume ? 1 : 0;
        // Bytes 32 to 128 stand for pitches 0.5 to 2.0. Values outside are only counted; the loop
        // still receives the unchanged byte.
        walk.counts.loops_pitch_limited += (pitch_byte < 32 || pitch_byte > 128) ? 1 : 0;
        walk.counts.loops_radius_zero += radius_gu <= 0.0f ? 1 : 0;
    }
    if (!emitters.empty()) {
        for (const SoundEmitter& emitter : emitters)
            walk.out.preload.push_back(emitter.sound);
        // Taken before the initializer below, whose first member moves the vector away and leaves
        // it empty. next_times needs one slot per emitter, since fire_emitters uses the same index
        // for both.
        const std::size_t count = emitters.size();
        // Unlike the loop, the volume is final here: byte 100 with scale 0.25 gives 100 / 128 *
        // 0.25, about 0.195. A pitch byte of 0 plays at normal speed. The seed comes from the
        // actor's index, so actors roll different sequences and a map starts with the same ones on
        // every load.
        entity.random = RandomSounds{.emitters = std::move(emitters),
                                     .next_times = std::vector<float>(count, std::numeric_limits<float>::quiet_NaN()),
                                     .volume = static_cast<float>(volume_byte) / 128.0f * walk.volume_scale,
                                     .radius = radius_gu,
                                     .pitch = pitch_byte == 0 ? 1.0f : static_cast<float>(pitch_byte) / 64.0f,
                                     .rng = static_cast<std::uint32_t>(actor) ^ 0x9E3779B9u};
        ++walk.counts.random;
    }
    walk.out.entities.push_back(std::move(entity));
}

// The property holds undecoded bytes and an element count. If they cannot be read as references
// the list is empty, and the trigger simply adds no sounds.
std::vector<package::ObjectRef> action_refs(const properties::PropertyList& list, const Package& level)
{
    const auto* array = typed<properties::Array>(list, level, "Actions");
    if (!array)
        return {};
    pkg_assets::reader::ByteReader reader(array->bytes);
    auto refs = package::read_object_refs(reader, array->count);
    return refs ? std::move(*refs) : std::vector<package::ObjectRef>{};
}

// Steps through the actions in order and remembers the event last waited for, so a sound belongs
// to the nearest wait before it. With wait A, play X, play Y, wait B, play Z, the sounds X and Y
// go with A and Z goes with B.
void trigger_actions(Walk& walk, const properties::PropertyList& trigger)
{
    const Package& level = walk.level;
    const glm::vec3 where = location(trigger, level);
    std::string waiting;
    for (const package::ObjectRef ref : action_refs(trigger, level)) {
        // The index comes from package data, so it is checked against the export table before it
        // is used.
        if (!ref.is_export() || ref.index >= level.exports.size())
            continue;
        const auto list = properties::read_properties_at(level, ref.index);
        if (!list)
            continue;
        const std::string action = text::ascii_lower(package::export_class_name(level, ref.index));
        if (action == "action_waitforevent") {
            // A wait without an ExternalEvent leaves the previous event name in force.
            if (typed<properties::Name>(*list, level, "ExternalEvent"))
                waiting = lower_name(*list, level, "ExternalEvent");
            continue;
        }
        if (action != "action_playsound")
            continue;
        const std::optional<std::string> sound = import_path(*list, level, "Sound");
        if (!sound)
            continue;
        // Added before the event test below, so sounds waiting for some other event are preloaded
        // too, even though they are not queued here.
        walk.out.preload.push_back(*sound);
        const auto* volume = typed<properties::Float>(*list, level, "Volume");
        const auto* attenuate = typed<properties::Bool>(*list, level, "bAttenuate");
        const SpawnSound spawn{.event = waiting,
                               .sound = *sound,
                               .volume = volume ? volume->value : 1.0f,
                               .attenuate = attenuate ? attenuate->value : true,
                               .location = where};
        // The empty check must stay: a player start without an Event contributes an empty string
        // to the list, which would otherwise match sounds that come before any wait.
        if (waiting.empty() || std::ranges::find(walk.player_start_events, waiting) == walk.player_start_events.end())
            continue;
        havenrun::write_event("map_sound_on_spawn",
                              fmt::format("event={} sound={} volume={} attenuate={} (network client only)",
                                          havenrun::field_value(spawn.event), havenrun::field_value(spawn.sound), text::plain(spawn.volume), spawn.attenuate));
        walk.out.spawn_sounds.push_back(spawn);
    }
}

void walk_actor(Walk& walk, std::size_t actor)
{
    const std::string_view class_name = package::export_class_name(walk.level, actor);
    // The match is case-sensitive and by substring, so any class with "Mover" in its name is left
    // out. Such actors give neither loops nor emitters.
    if (class_name.find("Mover") != std::string_view::npos || class_name == "BHTraderDoor")
        return;
    static constexpr std::array<std::string_view, 1> emitter_arrays = {"SoundEmitters"};
    // Only AmbientSound actors are read with the SoundEmitters array named to the reader.
    const auto list = class_name == "AmbientSound" ? properties::read_properties_at(walk.level, actor, emitter_arrays)
                                                   : properties::read_properties_at(walk.level, actor);
    if (!list)
        return;
    // Player starts and triggers return before sound_actor, so an AmbientSound property on either
    // is not turned into a loop.
    if (class_name == "PlayerStart") {
        walk.player_start_events.push_back(lower_name(*list, walk.level, "Event"));
        return;
    }
    if (class_name == "ScriptedTrigger") {
        walk.triggers.push_back(*list);
        return;
    }
    sound_actor(walk, actor, class_name, *list);
}

} // namespace

float ambient_volume_scale(const std::filesystem::path& install)
{
    float scale = 0.25f;
    mixer::walk_ini_section(mixer::read_game_ini(install), "[Engine.AmbientSound]",
                            [&](std::string_view key, float value) {
                                // Returning true goes on to the next key and false ends the walk,
                                // so the first matching entry wins.
                                if (key != "ambientvolume")
                                    return true;
                                scale = value;
                                return false;
                            });
    return scale;
}

std::optional<MapSounds> read_map_sounds(const std::filesystem::path& install, std::string_view map)
{
    // The name builds a file path: only a plain map name is read.
    if (!net::is_plain_map_name(map))
        return std::nullopt;
    const auto set = pkg_assets::package_set::open(install);
    const auto loaded = pkg_assets::package_set::read_install_package(set, "Maps/" + std::string(map) + ".rom");
    if (!loaded)
        return std::nullopt;
    Walk walk{.level = **loaded, .volume_scale = ambient_volume_scale(install), .counts = {}, .player_start_events = {},
              .triggers = {}, .out = {}};
    for (const std::size_t actor : package::level_actors(walk.level))
        walk_actor(walk, actor);
    for (const properties::PropertyList& trigger : walk.triggers)
        trigger_actions(walk, trigger);
    std::vector<std::string>& preload = walk.out.preload;
    // std::unique removes only neighbouring duplicates, so the sort has to come first: a, b, a
    // becomes a, a, b and then a, b. The count of distinct sounds below also relies on this being
    // done.
    std::ranges::sort(preload);
    preload.erase(std::unique(preload.begin(), preload.end()), preload.end());
    const Counts& c = walk.counts;
    walk.out.counts = fmt::format("loops={} loops_full_volume={} loops_pitch_limited={} loops_radius_zero={} random={} "
                                  "silent_ambient_actors={} random_volume_scale={} distinct_sounds={}",
                                  c.loops, c.loops_full_volume, c.loops_pitch_limited, c.loops_radius_zero, c.random,
                                  c.silent_ambient_actors, text::plain(walk.volume_scale), preload.size());
    // The explicit move is needed because out is a member of a local, which a plain return would
    // copy.
    return std::move(walk.out);
}

// The first call for an emitter only schedules it, so nothing plays at once on map load. The
// generator advances for every emitter on every call, due or not, so the rolls depend on how many
// frames have passed.
std::vector<PlaySound> fire_emitters(RandomSounds& sounds, glm::vec3 position, float now)
{
    std::vector<PlaySound> due;
    for (std::size_t i = 0; i < sounds.emitters.size(); ++i) {
        sounds.rng = base::random::xorshift32(sounds.rng);
        // Ranges from 0 to 0.9999 in steps of 0.0001, so it never reaches 1.
        const float w = static_cast<float>(sounds.rng % 10000) / 10000.0f;
        const SoundEmitter& emitter = sounds.emitters[i];
        float& next = sounds.next_times[i];
        // Must come before the time test: comparing with NaN is false, so an unscheduled emitter
        // would count as due. With now 5, interval 10 and w 0.3 the first sound comes at 8, which
        // spreads out emitters that share an interval.
        if (std::isnan(next)) {
            next = now + w * emitter.interval;
            continue;
        }
        if (now < next)
            continue;
        // The wait varies around the interval: interval 10, variance 4 and w 0.25 give 10 - 0.5 *
        // 4 = 8 seconds. The floor of 0.1 keeps a variance as large as the interval from making
        // the emitter fire every frame. Counting from now rather than from the missed time means a
        // long frame yields one sound, not a burst.
        next = now + std::max(emitter.interval + (2.0f * w - 1.0f) * emitter.variance, 0.1f);
        due.push_back(PlaySound{.sound = emitter.sound,
                                .pos = SoundPos::at_point(position),
                                .owner = 0,
                                .volume = sounds.volume,
                                .radius = sounds.radius,
                                .pitch = sounds.pitch,
                                .if_slot_free = false,
                                .slot = SoundSlot::None});
    }
    return due;
}

void load_map_sounds(core::Res<world::map::MapRequest> request, core::Commands commands,
                     core::ResMut<SpawnSounds> spawn_sounds, core::MessageWriter<PreloadSounds> preload)
{
    std::optional<MapSounds> found = read_map_sounds(request->root, request->map);
    if (!found)
        return;
    // The components are moved out of each entity, so found->entities must not be used for them
    // after this loop.
    for (MapSoundEntity& entity : found->entities) {
        auto spawned = commands.spawn(core::Transform::from_translation(entity.position), core::Name{entity.name},
                                      world::map_change::MapScoped{});
        if (entity.loop)
            spawned.insert(std::move(*entity.loop));
        if (entity.random)
            spawned.insert(std::move(*entity.random));
    }
    // Appends to the list, so it relies on the reset registered in MapSoundPlugin::build to keep
    // the previous map's entries out.
    spawn_sounds->list.insert(spawn_sounds->list.end(), found->spawn_sounds.begin(), found->spawn_sounds.end());
    havenrun::write_event("map_sounds", found->counts);
    preload.write(PreloadSounds{"map " + request->map, std::move(found->preload), true});
}

// Uses the same virtual clock that next_times is measured in; while it stands still, no scheduled
// emitter newly comes due. The position is read from the transform each frame.
void random_sounds(core::Res<core::Time<core::Virtual>> time, core::Query<const core::Transform&, RandomSounds&> emitters,
                   core::MessageWriter<PlaySound> sounds)
{
    const float now = time->elapsed_seconds();
    for (auto [transform, random] : emitters)
        for (PlaySound& sound : fire_emitters(random, transform.translation, now))
            sounds.write(std::move(sound));
}

// Each queued entry plays once: it leaves the list when its event fires, so a repeat of that event
// is silent until a map load queues it again.
void spawn_sounds(core::MessageReader<world::events::MapEventFired> events, core::ResMut<SpawnSounds> spawn_sounds,
                  core::MessageWriter<PlaySound> sounds)
{
    for (const world::events::MapEventFired& event : events.read()) {
        if (!event.trigger || !event.sounds_only || spawn_sounds.read().list.empty())
            continue;
        // The list is moved into the split, so the remainder has to be stored back or the entries
        // for other events would be lost.
        auto [taken, left] = zeds::zed::split_by_event_name(std::move(spawn_sounds->list), event.name,
                                                            [](const SpawnSound& entry) -> const std::string& { return entry.event; });
        spawn_sounds->list = std::move(left);
        for (const SpawnSound& entry : taken) {
            havenrun::write_event("map_sound_on_event",
                                  fmt::format("event={} sound={} instigator={} client_local={}",
                                              havenrun::field_value(entry.event), havenrun::field_value(entry.sound), world::events::instigator_text(event.instigator),
                                              event.sounds_only));
            // An entry without attenuation plays at a global position instead of at its trigger's
            // location.
            sounds.write(PlaySound{.sound = entry.sound,
                                   .pos = entry.attenuate ? SoundPos::at_point(entry.location) : SoundPos::global(),
                                   .owner = 3,
                                   .volume = entry.volume,
                                   .radius = 300.0f,
                                   .pitch = 1.0f,
                                   .if_slot_free = false,
                                   .slot = SoundSlot::Interact});
        }
    }
}

} // namespace audio::map_sound

namespace audio {

void MapSoundPlugin::build(core::App& app) const
{
    app.init_resource<SpawnSounds>()
        .add_message<world::events::MapEventFired>()
        .add_message<PlaySound>()
        .add_message<PreloadSounds>();
    world::map_change::reset_on_map_unload<SpawnSounds>(app);
    app.add_systems(world::map_change::MapLoad, map_sound::load_map_sounds);
    app.add_systems(core::Update, core::systems(map_sound::random_sounds, map_sound::spawn_sounds));
}

} // namespace audio
