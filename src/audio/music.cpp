/*
 * Chooses, fades and swaps a level's background songs. On map load the songs and fade times are
 * read from the map's music trigger and may be renamed by its .int file; playing waits for a
 * MusicCue. A cue picks a song, which starts at once or waits in Music::pending while the current
 * one fades out. A running stream is steered through its gain and stop values. Cues need a loaded
 * level and are dropped without one, and unloading the map clears the level, the waiting song and
 * the current song.
 */
#include "audio/music.hpp"

#include "game/loading_screen_text.hpp"
#include "base/event_log.hpp"
#include "base/net_protocol.hpp"
#include "world/map_change.hpp"

#include <pkg_assets/install.hpp>
#include <pkg_assets/package_set.hpp>
#include <pkg_assets/properties.hpp>
#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <array>

namespace audio {

std::string cue_text(const MusicCue& cue)
{
    switch (cue.kind) {
    case MusicCue::Kind::Combat: return fmt::format("Combat({})", cue.wave);
    case MusicCue::Kind::Calm: return fmt::format("Calm({})", cue.wave);
    case MusicCue::Kind::Boss: return "Boss";
    }
    return "?";
}

namespace music {
namespace {

namespace properties = pkg_assets::properties;
namespace text = pkg_assets::text;
using havenrun::field_value;

// The ends are stripped separately, one quote each, so an unbalanced value is accepted and a lone
// quote becomes empty. The result is a view into the argument's text.
std::string_view strip_quotes(std::string_view value)
{
    if (value.starts_with('"'))
        value.remove_prefix(1);
    if (value.ends_with('"'))
        value.remove_suffix(1);
    return value;
}

// A missing property and one of another type both give an empty string, which choose and play_song
// take as no song.
std::string string_property(const properties::PropertyList& list, const pkg_assets::package::Package& package,
                            std::string_view name)
{
    const properties::Property* found = properties::find_property(list, package, name);
    const auto* value = found ? std::get_if<properties::Str>(&found->value) : nullptr;
    return value ? value->text : std::string();
}

// Falls back to 0, which means no fade: apply_cue then switches at once and steady_step goes
// straight to full gain.
float float_property(const properties::PropertyList& list, const pkg_assets::package::Package& package,
                     std::string_view name)
{
    const properties::Property* found = properties::find_property(list, package, name);
    const auto* value = found ? std::get_if<properties::Float>(&found->value) : nullptr;
    return value ? value->value : 0.0f;
}

LevelMusic music_from_properties(const properties::PropertyList& list, const pkg_assets::package::Package& package)
{
    LevelMusic level{.song = string_property(list, package, "Song"),
                     .combat_song = string_property(list, package, "CombatSong"),
                     .wave_songs = {},
                     .fade_in = float_property(list, package, "FadeInTime"),
                     .fade_out = float_property(list, package, "FadeOutTime")};
    if (const properties::Property* waves = properties::find_property(list, package, "WaveBasedSongs")) {
        // Array order is the wave number that choose indexes with; a wave lacking a song keeps an
        // empty string there.
        if (const auto* elements = std::get_if<properties::StructArray>(&waves->value)) {
            for (const properties::PropertyList& element : elements->elements)
                level.wave_songs.push_back(
                    {string_property(element, package, "CombatSong"), string_property(element, package, "CalmSong")});
        }
    }
    return level;
}

// The map's localisation file may rename the songs.
void localise(LevelMusic& level, const std::filesystem::path& install, std::string_view map, std::string_view section)
{
    // For a map called Keep this reads Keep.int; load order matters, as keys found there overwrite
    // what the map's properties gave.
    const std::string file = std::string(map) + ".int";
    const std::string content =
        game::loading_screen::read_system_text(install, file);
    std::vector<std::string> keys;
    // A value for wavebasedsongs replaces the whole list, not single waves: two entries here leave
    // two waves even if the map had five, and a value without outer parentheses leaves none.
    for (const auto& [key, value] : game::loading_screen::ini_section(content, section)) {
        keys.push_back(field_value(key));
        if (key == "song")
            level.song = strip_quotes(value);
        else if (key == "combatsong")
            level.combat_song = strip_quotes(value);
        else if (key == "wavebasedsongs")
            level.wave_songs = parse_wave_songs(value);
    }
    havenrun::write_event("music_localized",
                          fmt::format("file={} section={} keys=[{}]", field_value(file), field_value(section), fmt::join(keys, " ")));
}

// Only sets the flag, without waiting for the stream to end. A song whose file was missing has no
// stream to tell.
void raise_stop(const PlayingSong& song)
{
    if (song.stream)
        song.stream->stop->store(true);
}

void log_stop(const PlayingSong& song, std::string_view reason)
{
    havenrun::write_event("music_stop", fmt::format("song={} reason={}", field_value(song.song), reason));
}

struct Choice {
    std::string song;
    float fade_in = 0.0f;
    float fade_out = 0.0f;
};

Choice choose(const LevelMusic& level, const MusicCue& cue)
{
    // A boss cue ignores the level's songs and fade times, and its wave is not looked at.
    if (cue.kind == MusicCue::Kind::Boss)
        return {std::string(BOSS_SONG), 1.0f, 1.0f};
    const bool combat = cue.kind == MusicCue::Kind::Combat;
    std::string song = combat ? level.combat_song : level.song;
    // Waves count from 0: with three entries, wave 2 uses the last and wave 5 falls back to the
    // level's own song, as does an entry whose song is empty.
    if (cue.wave < level.wave_songs.size()) {
        const WaveSong& wave = level.wave_songs[cue.wave];
        const std::string& own = combat ? wave.combat : wave.calm;
        if (!own.empty())
            song = own;
    }
    return {song, level.fade_in, level.fade_out};
}

void apply_cue(Music& music, const Audio& audio, const MusicCue& cue)
{
    if (!music.level)
        return;
    const Choice choice = choose(*music.level, cue);
    havenrun::write_event("music_cue", fmt::format("cue={} song={} fade_in={} fade_out={}", cue_text(cue), field_value(choice.song),
                                                   text::plain(choice.fade_in), text::plain(choice.fade_out)));
    // The new song waits while fade_out_step lowers the current one. A later cue overwrites the
    // waiting song and restarts the countdown.
    if (choice.fade_out > 0.0f && music.current) {
        music.pending = PendingSong{choice.song, choice.fade_out, choice.fade_out, choice.fade_in};
        return;
    }
    if (music.current) {
        log_stop(*music.current, "switch");
        raise_stop(*music.current);
        music.current.reset();
    }
    // A song still waiting from an earlier cue must go, or its fade would later replace the one
    // started here.
    music.pending.reset();
    play_song(music, audio, choice.song, choice.fade_in);
}

void fade_out_step(Music& music, const Audio& audio, float dt)
{
    PendingSong& pending = *music.pending;
    // apply_cue creates a pending song only for a fade_out above 0, so this never divides by zero.
    const float ratio = pending.fade_left / pending.fade_total;
    // The swap comes at a tenth of the fade, not at silence: a 2 second fade swaps once less than
    // 0.2 seconds remain.
    if (ratio < 0.1f) {
        // Moved out before the reset because pending refers to the object inside music.pending.
        const PendingSong next = std::move(pending);
        music.pending.reset();
        if (music.current) {
            log_stop(*music.current, "faded");
            raise_stop(*music.current);
            music.current.reset();
        }
        if (!next.song.empty())
            play_song(music, audio, next.song, next.fade_in);
        return;
    }
    pending.fade_left -= dt;
    if (music.current && music.current->stream)
        music.current->stream->gain->store(audio.music_gain * ratio);
}

void steady_step(Music& music, const Audio& audio, float dt, LastGain& last_logged)
{
    const float full = audio.music_gain;
    float gain = full;
    const bool fading = music.fading_in && music.fade_elapsed < music.fade_duration;
    if (fading) {
        // Elapsed time is added after use, so a fade starts from 0. At 0.5 of 2 seconds with full
        // at 0.6 the gain is 0.15.
        gain = music.fade_elapsed / music.fade_duration * full;
        music.fade_elapsed += dt;
    } else {
        music.fading_in = false;
    }
    if (!music.current || !music.current->stream) {
        last_logged.reset();
        return;
    }
    music.current->stream->gain->store(gain);
    if (fading)
        return;
    // Logs once per change of song or full gain; steps during a fade-in return before this.
    if (!last_logged || last_logged->first != music.current->song || last_logged->second != full) {
        havenrun::write_event("music_gain", fmt::format("song={} gain={:.4f}", field_value(music.current->song), full));
        last_logged = std::pair{music.current->song, full};
    }
}

} // namespace

// Traced on ((CalmSong=a,CombatSong=b),(CombatSong=c)): the outer pair is cut off, the text up to
// the first ')' loses its '(' and gives wave 0 with a and b, and the next piece loses its ',' and
// '(' and gives wave 1 with c and an empty calm song.
std::vector<WaveSong> parse_wave_songs(std::string_view value)
{
    std::vector<WaveSong> waves;
    if (!(value.starts_with('(') && value.size() > 1 && value.ends_with(')')))
        return waves;
    std::string_view rest = value.substr(1, value.size() - 2);
    while (true) {
        const std::size_t close = rest.find(')');
        std::string_view piece = rest.substr(0, close);
        while (piece.starts_with(','))
            piece.remove_prefix(1);
        while (piece.starts_with('('))
            piece.remove_prefix(1);
        piece = text::trim(piece);
        // Empty pieces, such as what follows the last ')', add no wave. A piece with only unknown
        // keys does add one, with both songs empty, so later waves keep their number.
        if (!piece.empty()) {
            WaveSong wave;
            std::string_view parts = piece;
            while (true) {
                const std::size_t comma = parts.find(',');
                const std::string_view part = parts.substr(0, comma);
                if (const std::size_t eq = part.find('='); eq != std::string_view::npos) {
                    const std::string key = text::ascii_lower(text::trim(part.substr(0, eq)));
                    const std::string_view song = strip_quotes(text::trim(part.substr(eq + 1)));
                    if (key == "calmsong")
                        wave.calm = song;
                    else if (key == "combatsong")
                        wave.combat = song;
                }
                if (comma == std::string_view::npos)
                    break;
                parts.remove_prefix(comma + 1);
            }
            waves.push_back(std::move(wave));
        }
        if (close == std::string_view::npos)
            break;
        rest.remove_prefix(close + 1);
    }
    return waves;
}

// An empty reason without a level means the map was read and has no music trigger; a filled one
// says why the search could not be finished. load_song_handler logs the two differently.
HandlerResult read_level_music(const std::filesystem::path& install, std::string_view map)
{
    // The name builds file paths: only a plain map name is read.
    if (!net::is_plain_map_name(map))
        return {std::nullopt, "bad_map_name"};
    const auto set = pkg_assets::package_set::open(install);
    const auto package = pkg_assets::package_set::read_install_package(set, "Maps/" + std::string(map) + ".rom");
    if (!package)
        return {std::nullopt, "map_not_loaded"};
    const pkg_assets::package::LoadedPackage& level = **package;
    // The first music trigger decides; if its properties cannot be read the search ends there.
    for (const std::size_t actor : pkg_assets::package::level_actors(level)) {
        if (pkg_assets::package::export_class_name(level, actor) != "BHMusicTrigger")
            continue;
        static constexpr std::array<std::string_view, 1> struct_arrays = {"WaveBasedSongs"};
        const auto list = properties::read_properties_at(level, actor, struct_arrays);
        if (!list)
            return {std::nullopt, "unreadable"};
        LevelMusic music = music_from_properties(*list, level);
        localise(music, install, map, pkg_assets::package::export_name(level, actor));
        return {std::move(music), ""};
    }
    return {std::nullopt, ""};
}

void play_song(Music& music, const Audio& audio, std::string_view name, float fade_in)
{
    if (name.empty())
        return;
    const std::string file_name = std::string(name) + ".ogg";
    std::optional<std::filesystem::path> path;
    // The folder is searched ignoring case, so a song is found even where its name and the file
    // differ in letter case.
    for (const pkg_assets::install::FolderEntry& entry : pkg_assets::install::list_install_folder(music.folder, {}, ".ogg"))
        if (text::equals_ignoring_ascii_case(entry.name, file_name)) {
            path = entry.path;
            break;
        }
    // Stays empty when the file is missing or no stream could be opened; the song still becomes
    // current, so later cues and fades run as usual, only silently.
    std::optional<SongStream> stream;
    if (path)
        stream = open_song_stream(audio, *path);
    else
        havenrun::write_event("music_missing", fmt::format("song={}", field_value(name)));
    havenrun::write_event("music_play",
                          fmt::format("song={} playing={} fade_in={}", field_value(name), stream.has_value(), text::plain(fade_in)));
    music.fading_in = fade_in > 0.0f;
    music.fade_elapsed = 0.0f;
    music.fade_duration = fade_in;
    // Replacing current without this would leave its stream with no stop request.
    if (music.current)
        raise_stop(*music.current);
    music.current = PlayingSong{std::string(name), std::move(stream)};
}

void step_music(Music& music, const Audio& audio, std::span<const MusicCue> cues, float dt, LastGain& last_logged)
{
    // Cues are applied before time moves on, so the last one of the frame decides. The step then
    // either fades out or holds the gain, so a fade-in begins only once the old song is gone.
    for (const MusicCue& cue : cues)
        apply_cue(music, audio, cue);
    if (music.pending)
        fade_out_step(music, audio, dt);
    else
        steady_step(music, audio, dt, last_logged);
}

void load_song_handler(core::Res<world::map::MapRequest> request, core::ResMut<Music> music)
{
    music->folder = pkg_assets::install::resolve_ignoring_case(request->root, "Music");
    HandlerResult result = read_level_music(request->root, request->map);
    // music->level is left as it was here; stop_on_unload is what clears the earlier map's songs.
    if (!result.level) {
        havenrun::write_event("music_handler",
                              result.reason.empty() ? "found=false" : "found=false reason=" + field_value(result.reason));
        return;
    }
    // level refers into result, so the logging must come before the move below.
    const LevelMusic& level = *result.level;
    std::vector<std::string> waves;
    for (const WaveSong& wave : level.wave_songs)
        waves.push_back(field_value(wave.combat + "/" + wave.calm));
    havenrun::write_event("music_handler",
                          fmt::format("found=true song={} combat_song={} fade_in={} fade_out={} wave_songs=[{}]",
                                      field_value(level.song), field_value(level.combat_song), text::plain(level.fade_in),
                                      text::plain(level.fade_out), fmt::join(waves, " ")));
    music->level = std::move(result.level);
}

// Fades run on real time, so slowing the game does not stretch them. step_music takes a span,
// hence the copy of the frame's cues.
void run_music(core::MessageReader<MusicCue> cues, core::Res<core::Time<core::Real>> time, core::Res<Audio> audio,
               core::ResMut<Music> music, core::Local<LastGain> last_logged)
{
    std::vector<MusicCue> frame_cues;
    for (const MusicCue& cue : cues.read())
        frame_cues.push_back(cue);
    step_music(*music, *audio, frame_cues, time->delta_seconds(), *last_logged);
}

// Stops at once with no fade. With level cleared, cues do nothing until load_song_handler finds
// music again.
void stop_on_unload(core::ResMut<Music> music)
{
    music->level.reset();
    music->pending.reset();
    music->fading_in = false;
    if (music->current) {
        log_stop(*music->current, "map_unload");
        raise_stop(*music->current);
        music->current.reset();
    }
}

} // namespace music

void MusicPlugin::build(core::App& app) const
{
    app.init_resource<Music>().add_message<MusicCue>();
    app.add_systems(world::map_change::MapUnload, music::stop_on_unload);
    app.add_systems(world::map_change::MapLoad, music::load_song_handler);
    app.add_systems(core::Update, music::run_music);
}

} // namespace audio
