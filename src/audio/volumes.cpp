/*
 * Reads volumes from the ini text, bounds them and combines the sound and music ones with the
 * player's choices into two gains. A line walker hands each numeric entry of one section to a
 * callback, whose return value decides whether the walk goes on. At start-up the ini values must
 * be stored before the choices are applied, because they stand in for a choice the player left
 * open. New choices can then be applied without reading the ini again.
 */
#include "audio/volumes.hpp"

#include "base/settings_file.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/install.hpp>
#include <pkg_assets/text_file.hpp>
#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace audio::mixer {
namespace {

namespace text = pkg_assets::text;

constexpr std::string_view audio_section = "[ALAudio.ALAudioSubsystem]";

void walk_audio_section(std::string_view file, const std::function<bool(std::string_view, float)>& take)
{
    walk_ini_section(file, audio_section, take);
}

} // namespace

std::string read_game_ini(const std::filesystem::path& install)
{
    const std::filesystem::path path = pkg_assets::install::resolve_ignoring_case(install, "System/Bleakhaven.ini");
    auto file = pkg_assets::files::read_text_file(path);
    if (file)
        return std::move(*file);
    // A missing file is not logged. Either way the result is empty text, on which the walker makes
    // no calls, so the volume readers keep their defaults.
    if (file.error().problem != pkg_assets::files::FileProblem::missing)
        havenrun::write_event("file_unreadable", fmt::format("file={} error={}", text::quoted(path.string()),
                                                            text::quoted(file.error().text)));
    return std::string();
}

void walk_ini_section(std::string_view file, std::string_view header,
                      const std::function<bool(std::string_view, float)>& take)
{
    bool inside = false;
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        const std::string_view line = text::trim(file.substr(0, end));
        // The last line may lack a newline. The text is then emptied explicitly, because npos + 1
        // wraps to 0 and would start the same line over without end.
        file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
        if (line.starts_with('[')) {
            // Set anew at each header, so any other section ends the wanted one, and a second
            // section with the same header is read too.
            inside = text::equals_ignoring_ascii_case(line, header);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos)
            continue;
        const std::optional<float> value = text::read_f32(text::trim(line.substr(eq + 1)));
        if (value && !take(text::ascii_lower(text::trim(line.substr(0, eq))), *value))
            return;
    }
}

float usable_volume(std::string_view key, float value, float fallback)
{
    // NaN and the infinities take the fallback, not the nearest bound: 1.5 becomes 1, but infinity
    // becomes the fallback. The finite test comes first because clamp would let NaN through.
    const float used = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : fallback;
    // NaN differs from every number, so it is logged as well.
    if (used != value)
        havenrun::write_event("ini_volume_warning", fmt::format("key={} value={} used={} file=Bleakhaven.ini", key,
                                                                text::plain(value), text::plain(used)));
    return used;
}

std::pair<float, float> read_ini_volumes(const std::filesystem::path& install)
{
    constexpr std::pair<float, float> defaults{0.3f, 0.1f};
    std::pair<float, float> volumes = defaults;
    walk_audio_section(read_game_ini(install), [&](std::string_view key, float value) {
        if (key == "soundvolume")
            volumes.first = usable_volume(key, value, defaults.first);
        else if (key == "musicvolume")
            volumes.second = usable_volume(key, value, defaults.second);
        return true;
    });
    return volumes;
}

float read_ambient_volume(const std::filesystem::path& install)
{
    constexpr float fallback = 0.5f;
    float ambient = fallback;
    walk_audio_section(read_game_ini(install), [&](std::string_view key, float value) {
        if (key != "ambientvolume")
            return true;
        ambient = usable_volume(key, value, fallback);
        // Ends the walk at the first hit; read_ini_volumes returns true throughout, so there a
        // repeated key overwrites the earlier value.
        return false;
    });
    return ambient;
}

void apply_volumes(Audio& audio, const VolumeChoices& choices, std::string_view source)
{
    audio.choices = choices;
    const float effects = choices.effects.value_or(audio.ini_sound_volume);
    const float music = choices.music.value_or(audio.ini_music_volume);
    // With master 0.5, no effects choice and an ini volume of 0.3, the gain is 0.15.
    audio.sound_gain = effects * choices.master;
    audio.music_gain = choices.master * music;
    // Only reported: muting leaves both gains as they are.
    const bool muted = audio.tap && audio.tap->muted;
    havenrun::write_event(
        "audio_volume",
        fmt::format("master={:.3f} effects={:.3f} music={:.3f} effects_from={} music_from={} sound_gain={:.4f} "
                    "music_gain={:.4f} muted={} source={}",
                    choices.master, effects, music, choices.effects ? "settings" : "ini",
                    choices.music ? "settings" : "ini", audio.sound_gain, audio.music_gain, muted, source));
}

void set_up_volumes(Audio& audio, const std::filesystem::path& install, const AudioSettings& settings)
{
    std::tie(audio.ini_sound_volume, audio.ini_music_volume) = read_ini_volumes(install);
    audio.ini_ambient_volume = read_ambient_volume(install);
    havenrun::write_event("audio_volumes", fmt::format("sound={} music={} ambient={} source=Bleakhaven.ini",
                                                       text::plain(audio.ini_sound_volume),
                                                       text::plain(audio.ini_music_volume),
                                                       text::plain(audio.ini_ambient_volume)));
    // Volumes handed over in the settings win, and the settings file is then not loaded.
    const settings_file::AudioChoices loaded =
        settings.saved_volumes ? settings_file::AudioChoices{*settings.saved_volumes, settings.saved_source}
                               : settings_file::load_audio_choices(audio.settings_file);
    apply_volumes(audio, loaded.volumes,
                  fmt::format("start settings={} read={}", havenrun::field_value(audio.settings_file), loaded.source));
}

} // namespace audio::mixer
