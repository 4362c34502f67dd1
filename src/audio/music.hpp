#pragma once
// The music: the level's calm, combat and per-wave songs from its music
// trigger (names overridable by the map's localisation file), one streamed Ogg
// Vorbis song at a time, switched by the match rules' cues with fades on the
// real clock.
#include "audio/output.hpp"
#include "core/app.hpp"
#include "world/map.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace audio {

// Switches the music: the wave's combat or calm song, or the boss song.
struct MusicCue {
    enum class Kind : std::uint8_t { Combat, Calm, Boss };
    Kind kind = Kind::Calm;
    std::uint64_t wave = 0;

    static MusicCue combat(std::uint64_t wave) { return {Kind::Combat, wave}; }
    static MusicCue calm(std::uint64_t wave) { return {Kind::Calm, wave}; }
    static MusicCue boss() { return {Kind::Boss, 0}; }
};
// "Combat(2)", "Calm(0)", "Boss".
std::string cue_text(const MusicCue& cue);

struct WaveSong {
    std::string combat;
    std::string calm;
    friend bool operator==(const WaveSong&, const WaveSong&) = default;
};

struct LevelMusic {
    std::string song;        // calm
    std::string combat_song;
    std::vector<WaveSong> wave_songs;
    float fade_in = 0.0f;  // seconds
    float fade_out = 0.0f;
};

// What the main thread shares with a playing song on the output thread.
struct SongStream {
    std::shared_ptr<std::atomic<float>> gain;
    std::shared_ptr<std::atomic<bool>> stop;
};

struct PlayingSong {
    std::string song;
    std::optional<SongStream> stream; // none: the file was missing or did not open
};

struct PendingSong {
    std::string song; // empty: nothing follows
    float fade_left = 0.0f;
    float fade_total = 0.0f;
    float fade_in = 0.0f;
};

struct Music {
    std::filesystem::path folder; // the install's "Music"
    std::optional<LevelMusic> level;
    std::optional<PlayingSong> current;
    std::optional<PendingSong> pending;
    bool fading_in = false;
    float fade_elapsed = 0.0f;
    float fade_duration = 0.0f;
};

struct MusicPlugin {
    void build(core::App& app) const;
};

namespace music {

inline constexpr std::string_view BOSS_SONG = "BH_Abandon";

// Opens the Ogg Vorbis file and adds it to the output's mix at gain 0.
std::optional<SongStream> open_song_stream(const Audio& audio, const std::filesystem::path& path);
// Starts a song by name from the music folder (file name case ignored).
void play_song(Music& music, const Audio& audio, std::string_view name, float fade_in);

// A localised wave list: "((CombatSong=a,CalmSong=b),(CombatSong=c))".
std::vector<WaveSong> parse_wave_songs(std::string_view value);
// The level's music settings from its "BHMusicTrigger", with the localised names.
struct HandlerResult {
    std::optional<LevelMusic> level;
    std::string reason; // when none: "map_not_loaded", "unreadable" or empty
};
HandlerResult read_level_music(const std::filesystem::path& install, std::string_view map);

// One frame of cues and fades; `last_logged` is the last (song, gain) logged.
using LastGain = std::optional<std::pair<std::string, float>>;
void step_music(Music& music, const Audio& audio, std::span<const MusicCue> cues, float dt, LastGain& last_logged);

void load_song_handler(core::Res<world::map::MapRequest> request, core::ResMut<Music> music);
void run_music(core::MessageReader<MusicCue> cues, core::Res<core::Time<core::Real>> time, core::Res<Audio> audio,
               core::ResMut<Music> music, core::Local<LastGain> last_logged);
void stop_on_unload(core::ResMut<Music> music);

} // namespace music
} // namespace audio
