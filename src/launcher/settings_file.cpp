/*
 * Reads the launcher's choices from a key=value settings file and writes them back without
 * disturbing the other lines. Loading goes from the file's bytes through a UTF-8 check to a parser
 * that starts from defaults and applies the lines in order, and each group of choices is then
 * labelled as coming from the file or from the defaults. Saving turns values into key and value
 * pairs, merges them into the current text and replaces the file. Nothing is cached between calls:
 * each load and each save reads the file again.
 */
#include "launcher/settings_file.hpp"

#include "game/map_rotation.hpp"
#include "game/menus.hpp"
#include "main/options.hpp"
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

namespace launcher {
namespace {

namespace text = pkg_assets::text;

// It starts with "#" and holds no "=", so the parser skips it and a later save copies it through
// unchanged.
constexpr std::string_view EMPTY_FILE_HEADER = "# Havenrun settings (the launcher writes its other choices here on PLAY)";

// Lines at line feeds; a carriage return ending a line is dropped and a final
// line feed starts no further line.
std::vector<std::string_view> split_lines(std::string_view text)
{
    // The returned views point into the given text, which must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a line feed the end is npos and the view takes all that remains. Blank lines in
        // the middle are kept as empty views, so a rewrite preserves them.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The key of a key=value line: the text before the first "=", trimmed.
std::optional<std::string_view> line_key(std::string_view line)
{
    // Only the first "=" counts, so "a=b=c" has the key "a". A commented line such as "#aim=hold"
    // yields "#aim", which matches no real key.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return text::trim(line.substr(0, eq));
}

// Where the first byte that is not UTF-8 lies, as a 1-based line number.
std::size_t line_of_bad_byte(std::string_view bytes)
{
    std::size_t line = 1;
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        // A line feed byte never occurs inside a multi-byte UTF-8 character, so checking line by
        // line cannot split a valid one.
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
// and replaces the file. A file that exists but cannot be read is left alone:
// rewriting it from nothing would lose its other lines.
std::expected<void, std::string> save_pairs(const std::filesystem::path& path, std::span<const KeyValue> pairs)
{
    std::string current;
    // A missing file leaves the text empty, which makes the rewrite begin with the header line.
    if (auto read = pkg_assets::files::read_text_file(path)) {
        current = std::move(*read);
    } else if (read.error().problem != pkg_assets::files::FileProblem::missing) {
        return std::unexpected(read.error().text);
    }
    const std::string updated = rewrite_settings_keys(current, pairs);
    const std::filesystem::path parent = path.parent_path();
    // A bare file name has an empty parent path, and then there is no folder to create.
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        // The error code is tested rather than the return value, which is also false when the
        // folder already exists.
        if (error)
            return std::unexpected(error.message());
    }
    return pkg_assets::platform::replace_file(path, updated);
}

// The choices the game reads from the settings file; every line of the file is
// applied in order, a refused line keeping the earlier value.
struct SharedChoices {
    // These values hold wherever the file has no accepted line for a key. The map and vote
    // defaults are repeated in map_choices_of for settings without text, so both places must
    // change together.
    float mouse_sensitivity = 3.0f;
    bool invert_mouse = false;
    bool aim_hold = false;
    std::vector<std::string> map_list = default_rotation();
    std::uint64_t map_position = 0;
    std::uint32_t vote_time_limit = 30;
    bool map_vote = false;
    audio::VolumeChoices volumes;
};

// Three decimals, halves away from zero.
float round_volume(float value, float high)
{
    // With a limit of 0.5, 0.7 is cut to 0.5, while 0.1234 becomes 123.4, then 123, then 0.123.
    // Clamping does not remove NaN; parse_volume has already refused it.
    const double clamped = std::clamp(static_cast<double>(value), 0.0, static_cast<double>(high));
    return static_cast<float>(std::round(clamped * 1000.0) / 1000.0);
}

// "default" (any case) leaves the served game's volume in force; a refused
// value keeps the earlier one.
void set_side_volume(std::optional<float>& volume, std::string_view value)
{
    // The word has to be tested before the number, as parse_volume would refuse it and the earlier
    // volume would stay instead of being cleared.
    if (text::equals_ignoring_ascii_case(text::trim(value), "default"))
        volume.reset();
    else if (const auto v = parse_volume(value))
        volume = round_volume(*v, 0.5f);
}

// Keys are compared exactly, case included, and an unknown key changes nothing.
void apply_shared_choice(SharedChoices& choices, std::string_view key, std::string_view value)
{
    if (key == "mouse_sensitivity") {
        if (auto v = game::menus::parse_mouse_sensitivity(value))
            choices.mouse_sensitivity = *v;
    } else if (key == "invert_mouse") {
        // The value is trimmed here because parse_on_off does not do it, and the text after "="
        // arrives with its spaces.
        if (auto v = parse_on_off(text::trim(value)))
            choices.invert_mouse = *v;
    } else if (key == "aim") {
        if (auto v = game::menus::parse_aim_mode(value))
            choices.aim_hold = *v == weapons::weapon::aim::AimMode::Hold;
    } else if (key == "map_list") {
        // Unlike the other keys there is no refusal here: the parsed list always replaces the
        // earlier one.
        choices.map_list = havenrun::parse_map_list(value);
    } else if (key == "map_position") {
        // The position is not checked against the list yet, since the map_list line may come
        // further down.
        if (auto v = parse_number(value))
            choices.map_position = *v;
    } else if (key == "map_vote") {
        if (auto v = parse_on_off(text::trim(value)))
            choices.map_vote = *v;
    } else if (key == "vote_time_limit") {
        if (auto v = game::map_rotation::parse_vote_time(value))
            choices.vote_time_limit = *v;
    } else if (key == "volume") {
        if (auto v = parse_volume(value))
            choices.volumes.master = round_volume(*v, 1.0f);
    } else if (key == "effects_volume") {
        set_side_volume(choices.volumes.effects, value);
    } else if (key == "music_volume") {
        set_side_volume(choices.volumes.music, value);
    }
}

SharedChoices parse_shared_choices(std::string_view file)
{
    SharedChoices choices;
    for (std::string_view raw : split_lines(file)) {
        const std::string_view line = text::trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        apply_shared_choice(choices, text::trim(line.substr(0, eq)), line.substr(eq + 1));
    }
    // Checked once all lines are applied, when the final list is known. Positions count from 0, so
    // with three maps 2 is kept and 3 becomes 0; an empty list also gives 0.
    if (choices.map_position >= choices.map_list.size())
        choices.map_position = 0;
    return choices;
}

// Looks for the key only, not for an acceptable value. A line whose value was refused still counts
// as present, and its group is labelled as coming from the file.
bool has_key_line(std::string_view file, std::initializer_list<std::string_view> keys)
{
    for (std::string_view line : split_lines(file)) {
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

std::string rewrite_settings_keys(std::string_view file, std::span<const KeyValue> pairs)
{
    // One flag per pair, telling whether its line is already in the output; it drives both the
    // dropping of repeats and the appending at the end.
    std::vector<bool> written(pairs.size(), false);
    const std::vector<std::string_view> lines = split_lines(file);
    std::string out;
    // A file holding just a line feed has one empty line, so it gets no header.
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
        if (!pair_index) {
            // Lines of other keys, comments and blank lines pass through in place, except that
            // each now ends in a plain line feed.
            out += line;
            out += '\n';
            continue;
        }
        // Reading lets the last line of a key win, so an old repeat left further down would
        // override the value just saved.
        if (written[*pair_index])
            continue; // a repeated key line goes
        written[*pair_index] = true;
        out += pairs[*pair_index].key + "=" + pairs[*pair_index].value + "\n";
    }
    // Keys the file did not have go to the end in the order of the pairs. Saving aim=toggle into
    // "volume=1" gives "volume=1" followed by "aim=toggle".
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (!written[i])
            out += pairs[i].key + "=" + pairs[i].value + "\n";
    return out;
}

SettingsText read_settings(const std::filesystem::path& path)
{
    auto bytes = pkg_assets::files::read_text_file(path);
    if (!bytes) {
        // A missing file is not reported as a problem: the result carries no message, unlike the
        // failures below.
        if (bytes.error().problem == pkg_assets::files::FileProblem::missing)
            return {};
        const bool unreadable = bytes.error().problem == pkg_assets::files::FileProblem::unreadable;
        return {std::nullopt, (unreadable ? "cannot be read: " : "") + bytes.error().text};
    }
    if (!pkg_assets::text::is_valid_utf8(*bytes))
        return {std::nullopt, fmt::format("is not UTF-8 text (line {})", line_of_bad_byte(*bytes))};
    return {std::move(*bytes), std::nullopt};
}

MouseChoices mouse_choices_of(const SettingsText& settings)
{
    if (!settings.text)
        return {};
    const SharedChoices choices = parse_shared_choices(*settings.text);
    // Either key is enough to label the whole group, even if the other value is still a default.
    const bool from_file = has_key_line(*settings.text, {"mouse_sensitivity", "invert_mouse"});
    return {choices.mouse_sensitivity, choices.invert_mouse, from_file ? SOURCE_FILE : SOURCE_DEFAULT};
}

AimChoice aim_choice_of(const SettingsText& settings)
{
    if (!settings.text)
        return {};
    const SharedChoices choices = parse_shared_choices(*settings.text);
    return {choices.aim_hold, has_key_line(*settings.text, {"aim"}) ? SOURCE_FILE : SOURCE_DEFAULT};
}

AudioChoices audio_choices_of(const SettingsText& settings)
{
    if (!settings.text)
        return {};
    const SharedChoices choices = parse_shared_choices(*settings.text);
    const bool from_file = has_key_line(*settings.text, {"volume", "effects_volume", "music_volume"});
    return {choices.volumes, from_file ? SOURCE_FILE : SOURCE_DEFAULT};
}

MapChoices map_choices_of(const SettingsText& settings)
{
    if (!settings.text)
        return {default_rotation(), 0, 30, false, SOURCE_DEFAULT};
    SharedChoices choices = parse_shared_choices(*settings.text);
    // Only a map_list line decides the label. A file with just map_position=2 yields position 2 in
    // the default rotation, still labelled as default.
    return {std::move(choices.map_list), choices.map_position, choices.vote_time_limit, choices.map_vote,
            has_key_line(*settings.text, {"map_list"}) ? SOURCE_FILE : SOURCE_DEFAULT};
}

// Each of these four reads the file anew. A caller that needs several groups can call
// read_settings once and pass the result to the functions above, so that all come from the same
// text.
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

std::expected<void, std::string> save_aim_mode(const std::filesystem::path& path, bool hold)
{
    const KeyValue pairs[] = {{"aim", hold ? "hold" : "toggle"}};
    return save_pairs(path, pairs);
}

std::expected<void, std::string> save_map_list(const std::filesystem::path& path, std::span<const std::string> maps,
                                               std::uint64_t position)
{
    std::string joined;
    // The comma goes before every name but the first, as in "BH-Farm,BH-Manor". An empty list
    // writes "map_list=" with nothing after it.
    for (const std::string& map : maps)
        joined += (joined.empty() ? "" : ",") + map;
    // The position is written unchecked; parse_shared_choices resets one that lies beyond the list
    // when the file is read.
    const KeyValue pairs[] = {{"map_list", joined}, {"map_position", std::to_string(position)}};
    return save_pairs(path, pairs);
}

std::vector<std::string> default_rotation()
{
    return {"BH-BioticsLab", "BH-Farm", "BH-Manor", "BH-Offices", "BH-WestLondon"};
}

float normalise_mouse_sensitivity(float value)
{
    // This test must come first, because clamping would let NaN through. Otherwise 100 becomes 25,
    // 0.1 becomes 0.25 and 3.14159 becomes 3.14.
    if (!std::isfinite(value))
        return 3.0f;
    const float clamped = std::clamp(value, 0.25f, 25.0f);
    // In double so the hundredths are not disturbed by float rounding of the product.
    return static_cast<float>(std::round(static_cast<double>(clamped) * 100.0) / 100.0);
}

std::expected<bool, std::string> parse_on_off(std::string_view value)
{
    // Case is ignored but spaces are not, so callers trim first; the error message quotes the
    // value as it was given.
    const std::string word = text::ascii_lower(value);
    if (word == "1" || word == "on" || word == "yes" || word == "true")
        return true;
    if (word == "0" || word == "no" || word == "off" || word == "false")
        return false;
    return std::unexpected("not on/off: " + std::string(value));
}

std::expected<float, std::string> parse_volume(std::string_view value)
{
    // Only finiteness is checked here. The range is left to the caller, as the master volume goes
    // up to 1.0 and the other two up to 0.5.
    const std::optional<float> v = text::read_f32(text::trim(value));
    if (!v || !std::isfinite(*v))
        return std::unexpected("not a volume: " + std::string(value));
    return *v;
}

std::expected<std::uint32_t, std::string> parse_number(std::string_view value)
{
    // The number has to fit in 32 bits, although the map position it is stored in has 64.
    if (const auto n = text::read_u32(text::trim(value)))
        return *n;
    return std::unexpected("not a number: " + std::string(value));
}

} // namespace launcher
