#pragma once
// The level's own sounds: looping ambient sounds of its actors, randomly timed
// sound emitters, and the sounds a scripted trigger plays when a player starts
// (heard on a network client, whose own start the host runs).
#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "world/events.hpp"
#include "world/map.hpp"
#include "world/nav.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

using SoundEmitter = world::nav::EmitSound;

// An actor's sound emitters, each firing at random intervals.
struct RandomSounds {
    std::vector<SoundEmitter> emitters;
    std::vector<float> next_times; // virtual-clock seconds; NaN until scheduled
    float volume = 1.0f;
    float radius = 0.0f; // served-game units
    float pitch = 1.0f;
    std::uint32_t rng = 0;
};

struct SpawnSound {
    std::string event; // lower-cased
    std::string sound;
    float volume = 1.0f;
    bool attenuate = true;
    glm::vec3 location{0.0f}; // engine units
};

// Per map: the sounds that wait for a player-start event.
struct SpawnSounds {
    std::vector<SpawnSound> list;
};

struct MapSoundPlugin {
    void build(core::App& app) const;
};

namespace map_sound {

// "AmbientVolume" of "[Engine.AmbientSound]" in the served game's ini; 0.25 when missing.
float ambient_volume_scale(const std::filesystem::path& install);

// What one map's actors give: entities to spawn, spawn sounds and the preload list.
struct MapSoundEntity {
    std::string name; // "map sound " + the actor's object name
    glm::vec3 position{0.0f};
    std::optional<AmbientSound> loop;
    std::optional<RandomSounds> random;
};
struct MapSounds {
    std::vector<MapSoundEntity> entities;
    std::vector<SpawnSound> spawn_sounds;
    std::vector<std::string> preload; // sorted, without duplicates
    std::string counts;               // the "map_sounds" fields
};
// Reads the map's actors; none when the map cannot be read.
std::optional<MapSounds> read_map_sounds(const std::filesystem::path& install, std::string_view map);

// One frame of an entity's emitters at `now`: the PlaySounds that are due.
std::vector<PlaySound> fire_emitters(RandomSounds& sounds, glm::vec3 position, float now);

void load_map_sounds(core::Res<world::map::MapRequest> request, core::Commands commands,
                     core::ResMut<SpawnSounds> spawn_sounds, core::MessageWriter<PreloadSounds> preload);
void random_sounds(core::Res<core::Time<core::Virtual>> time, core::Query<const core::Transform&, RandomSounds&> emitters,
                   core::MessageWriter<PlaySound> sounds);
void spawn_sounds(core::MessageReader<world::events::MapEventFired> events, core::ResMut<SpawnSounds> spawn_sounds,
                  core::MessageWriter<PlaySound> sounds);

} // namespace map_sound
} // namespace audio
