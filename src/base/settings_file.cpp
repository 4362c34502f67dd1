/*
 * Loads groups of choices from the settings file and writes single groups back without disturbing
 * its other lines. The load functions read the file through read_settings, parse the whole text
 * and report whether the group's keys stood in the file. The save functions build key and value
 * pairs and hand them to save_pairs, which reads the file again, rewrites the matching lines with
 * rewrite_settings_keys and replaces the file. Nothing is cached between calls, so a save works on
 * the lines the file holds at that moment.
 */
#include "base/settings_file.hpp"

#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_file.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <system_error>

namespace settings_file {
namespace {

namespace text = pkg_assets::text;

// Put at the top when pairs are written into an empty text. It starts with "#" and holds no "=",
// so parse_settings skips it and later rewrites keep it.
constexpr std::string_view EMPTY_FILE_HEADER = "# Havenrun settings (the launcher writes its other choices here on PLAY)";

// The key of a key=value line: the text before the first "=", trimmed.
std::optional<std::string_view> line_key(std::string_view line)
{
    // Comment lines are not treated apart: "# aim=hold" has the key "# aim", which equals no
    // settings key, so the line is left alone by a rewrite.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return text::trim(line.substr(0, eq));
}

// Where the first byte that is not UTF-8 lies, as a 1-based line number.
std::size_t line_of_bad_byte(std::string_view bytes)
{
    // Checks line by line, which is sound because a line feed byte is never part of a longer UTF-8
    // character. Meant for text already known to be invalid: with no bad line it just returns the
    // count it reached.
    std::size_t line = 1;
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        if (!pkg_assets::text::is_valid_utf8(rest.substr(0, end)))
            return line;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
        ++line;
    }
    return line;
}

// Reads the current file (missing counts as empty), rewrites the pairs' lines
// and replaces the file; an empty text becomes `fresh` when one is given. A
// file that exists but cannot be read is left alone: rewriting it from
// nothing would lose its other lines.
std::expected<void, std::string> save_pairs(const std::filesystem::path& path, std::span<const KeyValue> pairs,
                                            std::optional<std::string_view> fresh = std::nullopt)
{
    std::string current;
    if (auto read = pkg_assets::files::read_text_file(path)) {
        current = std::move(*read);
    } else if (read.error().problem != pkg_assets::files::FileProblem::missing) {
        return std::unexpected(read.error().text);
    }
    // Any byte at all makes at least one line, so this holds only for a missing or zero-length
    // file; a file with a single blank line is rewritten, not replaced by `fresh`.
    const bool empty = split_settings_lines(current).empty();
    const std::string updated = empty && fresh ? std::string(*fresh) : rewrite_settings_keys(current, pairs);
    const std::filesystem::path parent = path.parent_path();
    // A bare file name has an empty parent, and there is no directory to create for it.
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        // The error code is tested and not the return value, which is also false when the
        // directory already exists.
        if (error)
            return std::unexpected(error.message());
    }
    return pkg_assets::platform::replace_file(path, updated);
}

// The lines a rewrite works on: cut at line feeds, dropping only a carriage
// return that stands before its line feed, so a line kept keeps every other
// byte (a last line without a line feed keeps its carriage return).
std::vector<std::string_view> lines_to_rewrite(std::string_view file)
{
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        if (end == std::string_view::npos) {
            // Taken whole: a last line "a\r" stays "a\r" here, where split_settings_lines would
            // give "a".
            lines.push_back(file);
            break;
        }
        std::string_view line = file.substr(0, end);
        // rewrite_settings_keys ends lines with a plain line feed, so a file with CR LF line ends
        // has LF ones after a save.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        file.remove_prefix(end + 1);
    }
    return lines;
}

// Looks at the keys only, not at whether parse_settings accepted the value; one of the wanted keys
// is enough.
bool has_key_line(std::string_view file, std::initializer_list<std::string_view> keys)
{
    for (std::string_view line : split_settings_lines(file)) {
        const auto key = line_key(line);
        if (!key)
            continue;
        for (std::string_view wanted : keys)
            if (*key == wanted)
                return true;
    }
    return false;
}

} // namespace

// The first line of a pair's key is replaced in place, and keys not found are added at the end.
// Setting aim to "toggle" in "aim=hold\nfps=60\naim=hold\n" gives "aim=toggle\nfps=60\n". The
// pairs must have distinct keys: a second pair with the same key would never match a line and
// would be appended as a duplicate.
std::string rewrite_settings_keys(std::string_view file, std::span<const KeyValue> pairs)
{
    std::vector<bool> written(pairs.size(), false);
    const std::vector<std::string_view> lines = lines_to_rewrite(file);
    std::string out;
    if (lines.empty()) {
        out += EMPTY_FILE_HEADER;
        out += '\n';
    }
    for (std::string_view line : lines) {
        std::optional<std::size_t> pair_index;
        if (const auto key = line_key(line)) {
            for (std::size_t i = 0; i < pairs.size(); ++i)
                if (pairs[i].key == *key) {
                    pair_index = i;
                    break;
                }
        }
        // Comments, blank lines and keys outside the pairs are copied through; a last line without
        // a line feed gains one.
        if (!pair_index) {
            out += line;
            out += '\n';
            continue;
        }
        // Left in place, an old repeat further down would override the new value, because
        // parse_settings lets the later line win.
        if (written[*pair_index])
            continue; // a repeated key line goes
        written[*pair_index] = true;
        out += pairs[*pair_index].key + "=" + pairs[*pair_index].value + "\n";
    }
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (!written[i])
            out += pairs[i].key + "=" + pairs[i].value + "\n";
    return out;
}

// Three outcomes: text, an error, or neither. Neither means the file is missing, which is no
// error, so callers quietly use defaults. The text is not checked for UTF-8 here.
SettingsText read_settings_lines(const std::filesystem::path& path)
{
    auto bytes = pkg_assets::files::read_text_file(path);
    if (!bytes) {
        if (bytes.error().problem == pkg_assets::files::FileProblem::missing)
            return {};
        const bool unreadable = bytes.error().problem == pkg_assets::files::FileProblem::unreadable;
        return {std::nullopt, (unreadable ? "cannot be read: " : "") + bytes.error().text};
    }
    return {std::move(*bytes), std::nullopt};
}

SettingsText read_settings(const std::filesystem::path& path)
{
    SettingsText file = read_settings_lines(path);
    // A missing file has no text and passes through unchanged.
    if (file.text && !pkg_assets::text::is_valid_utf8(*file.text))
        return {std::nullopt, fmt::format("is not UTF-8 text (line {})", line_of_bad_byte(*file.text))};
    return file;
}

MouseChoices mouse_choices_of(const SettingsText& settings)
{
    if (!settings.text)
        return {};
    const Choices choices = parse_settings(*settings.text).choices;
    // Both values share one source: a file holding only invert_mouse is reported as the source
    // although the sensitivity is the default.
    const bool from_file = has_key_line(*settings.text, {"mouse_sensitivity", "invert_mouse"});
    return {choices.mouse_sensitivity, choices.invert_mouse, from_file ? SOURCE_FILE : SOURCE_DEFAULT};
}

AimChoice aim_choice_of(const SettingsText& settings)
{
    if (!settings.text)
        return {};
    const Choices choices = parse_settings(*settings.text).choices;
    return {choices.aim_hold, has_key_line(*settings.text, {"aim"}) ? SOURCE_FILE : SOURCE_DEFAULT};
}

AudioChoices audio_choices_of(const SettingsText& settings)
{
    if (!settings.text)
        return {};
    const Choices choices = parse_settings(*settings.text).choices;
    const bool from_file = has_key_line(*settings.text, {"volume", "effects_volume", "music_volume"});
    return {choices.volumes, from_file ? SOURCE_FILE : SOURCE_DEFAULT};
}

MapChoices map_choices_of(const SettingsText& settings)
{
    // These values repeat the defaults of default_options and must be kept in step with them.
    if (!settings.text)
        return {default_rotation(), 0, 30, false, SOURCE_DEFAULT};
    Choices choices = parse_settings(*settings.text).choices;
    // Only map_list decides the source; the position, vote time and vote switch are taken from the
    // file either way.
    return {std::move(choices.map_list), choices.map_position, choices.vote_time_limit, choices.map_vote,
            has_key_line(*settings.text, {"map_list"}) ? SOURCE_FILE : SOURCE_DEFAULT};
}

// Each of these four reads the file anew and does not pass on a read error. To take several groups
// from one state of the file, call read_settings once and give its result to the functions above.
MouseChoices load_mouse_choices(const std::filesystem::path& path) { return mouse_choices_of(read_settings(path)); }
AimChoice load_aim_choice(const std::filesystem::path& path) { return aim_choice_of(read_settings(path)); }
MapChoices load_map_choices(const std::filesystem::path& path) { return map_choices_of(read_settings(path)); }
AudioChoices load_audio_choices(const std::filesystem::path& path) { return audio_choices_of(read_settings(path)); }

std::expected<void, std::string> save_mouse_settings(const std::filesystem::path& path, float sensitivity, bool invert)
{
    const KeyValue pairs[] = {
        {"mouse_sensitivity", text::plain(normalise_mouse_sensitivity(sensitivity))},
        {"invert_mouse", invert ? "on" : "off"},
    };
    return save_pairs(path, pairs);
}

// Passes every key, so in an existing file only comments and unknown lines survive as they were.
// The full settings_text, with its own header, is used when the file is missing or empty.
std::expected<void, std::string> save_choices(const std::filesystem::path& path, const Choices& choices)
{
    std::vector<KeyValue> pairs;
    for (std::string_view key : CHOICE_KEYS)
        pairs.push_back({std::string(key), choice_text(choices, key)});
    return save_pairs(path, pairs, settings_text(choices));
}

std::expected<void, std::string> save_aim_mode(const std::filesystem::path& path, bool hold)
{
    const KeyValue pairs[] = {{"aim", hold ? "hold" : "toggle"}};
    return save_pairs(path, pairs);
}

std::expected<void, std::string> save_volumes(const std::filesystem::path& path, const audio::VolumeChoices& volumes)
{
    // A side volume without a value is written as "default", which set_side_volume reads back as
    // no value. Numbers are written as given; set_volume_choice does the rounding.
    const auto side = [](const std::optional<float>& volume) {
        return volume ? text::plain(*volume) : std::string("default");
    };
    const KeyValue pairs[] = {
        {"volume", text::plain(volumes.master)},
        {"effects_volume", side(volumes.effects)},
        {"music_volume", side(volumes.music)},
    };
    return save_pairs(path, pairs);
}

// Moving a side slider gives that volume a value of its own, ending its "default" state. An
// unknown slider name returns false and changes nothing.
bool set_volume_choice(audio::VolumeChoices& volumes, std::string_view slider, float value)
{
    if (slider == "master")
        volumes.master = round_volume(value, 1.0f);
    else if (slider == "effects")
        volumes.effects = round_volume(value, 0.5f);
    else if (slider == "music")
        volumes.music = round_volume(value, 0.5f);
    else
        return false;
    return true;
}

std::expected<void, std::string> save_map_list(const std::filesystem::path& path, std::span<const std::string> maps,
                                               std::uint64_t position)
{
    std::string joined;
    for (const std::string& map : maps)
        joined += (joined.empty() ? "" : ",") + map;
    // List and position go out in one file replacement, so a reader does not meet a new list with
    // an old position. The position is not checked here; parse_settings resets one that is past
    // the end.
    const KeyValue pairs[] = {{"map_list", joined}, {"map_position", std::to_string(position)}};
    return save_pairs(path, pairs);
}

float normalise_mouse_sensitivity(float value)
{
    // Falls back to the default sensitivity, unlike round_volume, which gives 0.
    if (!std::isfinite(value))
        return 3.0f;
    // Clamping first is enough, since both limits are whole hundredths and rounding cannot leave
    // the range: 0.1 gives 0.25 and 2.347 gives 2.35.
    const float clamped = std::clamp(value, 0.25f, 25.0f);
    // In double so the hundredths are not disturbed by float rounding of the product.
    return static_cast<float>(std::round(static_cast<double>(clamped) * 100.0) / 100.0);
}

} // namespace settings_file
