/*
 * Turns the settings text into a Choices value and back. parse_settings starts from
 * default_options and feeds each usable line to apply_choice, which finds the key's entry in the
 * setters table and runs it on a copy, so a refused value changes nothing. choice_text is the way
 * back, and settings_text calls it for the keys of CHOICE_KEYS in order. A key therefore lives in
 * three places that must agree: CHOICE_KEYS, the setters table and choice_text. The only shared
 * state is the constant table, built on first use.
 */
#include "base/settings_choices.hpp"

#include "game/map_rotation.hpp"
#include "game/menus.hpp"
#include "game/perks.hpp"
#include "base/options.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/gpu/effects_resolution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

namespace settings_file {
namespace {

namespace text = pkg_assets::text;
using Result = std::expected<void, std::string>;

// The index is the PlayMode value in both directions: the "play" setter casts it to the enum and
// choice_text indexes with the enum, so the order must stay that of the enumerators.
constexpr std::array<std::string_view, 3> PLAY_WORDS = {"solo", "host", "join"};
// Used for writing only, indexed by the stored code: the default mode 1 comes out as "waves".
// Reading goes through parse_game_mode, so the order here must match the codes that function
// returns or a saved mode reads back as another one.
constexpr std::array<std::string_view, 2> MODE_WORDS = {"debug", "waves"};
constexpr std::array<std::string_view, 3> LENGTH_WORDS = {"short", "normal", "long"};
constexpr std::array<std::string_view, 5> DIFFICULTY_WORDS = {"beginner", "normal", "hard", "suicidal", "hoe"};
// Indexed by perk number; a number past the end, such as NO_PERK (255), is written as "none" by
// choice_text.
constexpr std::array<std::string_view, 7> PERK_WORDS = {"medic",    "support",   "sharpshooter", "commando",
                                                        "berserker", "firebug", "demolitions"};
constexpr std::array<std::string_view, 3> DISPLAY_WORDS = {"windowed", "borderless", "fullscreen"};
// A larger frame rate is pulled down to this limit, whereas a level above MOST_LEVEL is refused.
constexpr std::uint32_t MOST_FPS = 1000;
constexpr std::uint8_t MOST_LEVEL = 6;

// An index past the end falls back to the first word, so a stray code in a Choices never reads
// outside the list: mode 7 would be written as "debug". The list must not be empty.
std::string_view word_of(std::span<const std::string_view> words, std::size_t index)
{
    return index < words.size() ? words[index] : words.front();
}

std::string_view on_off(bool value)
{
    return value ? "on" : "off";
}

// C0 controls, DEL and C1 controls: a value holding one would break the line
// it is written on, or drive a terminal showing it.
bool has_control_character(std::string_view value)
{
    // No increment in the loop header, because the step is the length of the character just
    // decoded.
    for (std::size_t at = 0; at < value.size();) {
        char32_t code = 0;
        const std::size_t length = text::decode_utf8(value, at, code);
        if (length == 0) {
            ++at; // not UTF-8 here: the file reader and the fields refuse those
            continue;
        }
        // Tests the decoded character, not the bytes: U+00C0 is stored as C3 80, and its second
        // byte alone would look like a C1 control.
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
            return true;
        at += length;
    }
    return false;
}

// The six text keys take any text but a control character.
Result set_text(std::string& field, std::string_view value)
{
    // Trimmed before the check, so whatever trim takes off the ends cannot cause a refusal. The
    // field gets the trimmed text, while the message quotes the value as given.
    const std::string_view trimmed = text::trim(value);
    if (has_control_character(trimmed))
        return std::unexpected(fmt::format("not a plain text: {}", value));
    field = std::string(trimmed);
    return {};
}

// Takes off every trailing ".rom", so "BH-Farm.rom.rom" becomes "BH-Farm"; the match is
// case-sensitive. The result is a view into the argument and must not outlive it.
std::string_view without_rom_endings(std::string_view name)
{
    while (name.ends_with(".rom"))
        name.remove_suffix(4);
    return name;
}

// A word reader's code, or the message.
template <class T, class Read>
Result set_word(T& field, std::string_view value, Read read, std::string_view words)
{
    // The reader may return anything that tests as true on success and dereferences to the code.
    // Its own error, if it has one, is not used: the message is built from the list of accepted
    // words.
    const auto code = read(value);
    if (!code)
        return std::unexpected(fmt::format("not {}: {}", words, value));
    field = static_cast<T>(*code);
    return {};
}

// For readers that already word their own refusal, which is passed on unchanged. The cast checks
// no range, so keeping the value within what the field can hold is the reader's part.
template <class T, class E>
Result set_value(T& field, const std::expected<E, std::string>& read)
{
    if (!read)
        return std::unexpected(read.error());
    field = static_cast<T>(*read);
    return {};
}

// A setting the game gives a device its own default for: the default's
// bare text leaves the choice to the game, any other form is the player's.
template <class T, class E>
Result set_chosen(T& field, bool& chosen, std::string_view value, std::string_view default_text,
                  const std::expected<E, std::string>& read)
{
    // The flag changes only once the value has been accepted, so value and flag stay a pair.
    if (auto set = set_value(field, read); !set)
        return set;
    // Compares the text rather than the number, since "4" and "4x" stand for the same sample
    // count: the first leaves msaa_chosen false, the second sets it.
    chosen = !text::equals_ignoring_ascii_case(text::trim(value), default_text);
    return {};
}

// "default" is full, left to the game.
std::expected<std::uint32_t, std::string> read_effects_resolution(std::string_view value)
{
    // The divisor 1 is also what "full" stands for; set_chosen tells the two apart by their text,
    // so only "default" leaves the choice to the game.
    if (text::equals_ignoring_ascii_case(text::trim(value), "default"))
        return 1;
    return havenrun::parse_effects_resolution(value);
}

Result set_wave(Choices& choices, std::string_view value)
{
    // No stored number means the normal start, which choice_text writes as "start"; an empty value
    // counts the same.
    if (text::equals_ignoring_ascii_case(value, "start") || text::trim(value).empty()) {
        choices.wave.reset();
        return {};
    }
    const auto number = parse_number(value);
    if (!number)
        return std::unexpected(number.error());
    // Out of range is refused, not clamped: 0 and 12 both give the message and the earlier wave
    // stays.
    if (*number < 1 || *number > LAST_START_WAVE)
        return std::unexpected(fmt::format("wave must be 1 to {}: {}", LAST_START_WAVE, value));
    choices.wave = *number;
    return {};
}

Result set_perk(Choices& choices, std::string_view value)
{
    if (text::equals_ignoring_ascii_case(value, "none")) {
        choices.perk = NO_PERK;
        return {};
    }
    // parse_perk reports an unknown word through its number: anything above LAST_PERK is a
    // refusal.
    const std::uint8_t perk = game::perks::parse_perk(value);
    if (perk > game::perks::LAST_PERK)
        return std::unexpected(fmt::format("unknown perk: {}", value));
    choices.perk = perk;
    return {};
}

Result set_level(Choices& choices, std::string_view value)
{
    const auto level = text::read_u32(text::trim(value));
    if (!level)
        return std::unexpected(fmt::format("not a number: {}", value));
    // Checked while still 32 bits wide; narrowed first, 256 would turn into 0 and pass.
    if (*level > MOST_LEVEL)
        return std::unexpected(fmt::format("level must be 0 to {}: {}", MOST_LEVEL, value));
    choices.level = static_cast<std::uint8_t>(*level);
    return {};
}

Result set_window(Choices& choices, std::string_view value)
{
    if (text::equals_ignoring_ascii_case(value, "default")) {
        choices.window.reset();
        return {};
    }
    // Splits at the first lower-case "x": "1280x720" gives "1280" and "720". parse_number trims
    // each half, so "1280 x 720" works too, and a second "x" ends up in the height and is refused
    // there.
    const std::size_t x = value.find('x');
    if (x == std::string_view::npos)
        return std::unexpected(fmt::format("not WxH: {}", value));
    const auto width = parse_number(value.substr(0, x));
    if (!width)
        return std::unexpected(width.error());
    const auto height = parse_number(value.substr(x + 1));
    if (!height)
        return std::unexpected(height.error());
    // Stored only after both halves were read, so a bad height cannot leave a new width behind.
    choices.window = std::pair{*width, *height};
    return {};
}

Result set_fps(Choices& choices, std::string_view value)
{
    if (text::equals_ignoring_ascii_case(value, "none")) {
        choices.fps.reset();
        return {};
    }
    const auto fps = parse_number(value);
    if (!fps)
        return std::unexpected(fps.error());
    // A number outside the range is moved to the nearest end instead of refused: 0 becomes 1 and
    // 5000 becomes 1000.
    choices.fps = std::clamp<std::uint32_t>(*fps, 1, MOST_FPS);
    return {};
}

Result set_master_volume(Choices& choices, std::string_view value)
{
    const auto volume = parse_volume(value);
    if (!volume)
        return std::unexpected(volume.error());
    // parse_volume does not check the range, so the limit is applied here: 1.7 is stored as 1 and
    // -0.2 as 0.
    choices.volumes.master = round_volume(*volume, 1.0f);
    return {};
}

// "default" leaves the served game's own volume in force.
Result set_side_volume(std::optional<float>& volume, std::string_view value)
{
    if (text::equals_ignoring_ascii_case(text::trim(value), "default")) {
        volume.reset();
        return {};
    }
    const auto read = parse_volume(value);
    if (!read)
        return std::unexpected(read.error());
    // The side volumes stop at 0.5 where the master goes to 1, so 0.8 is stored as 0.5.
    volume = round_volume(*read, 0.5f);
    return {};
}

using Setter = std::function<Result(Choices&, std::string_view)>;

// Ties a key to the function that reads its value into a Choices. The function returns the refusal
// text on failure and is handed a copy by apply_choice, so it need not undo anything itself.
struct KeySetter {
    std::string_view key;
    Setter set;
};

// Built once, on the first call, and then shared; the returned reference stays valid until the
// program ends. Lookup is by key, so the order of the entries has no effect.
const std::vector<KeySetter>& setters()
{
    using namespace havenrun;
    static const std::vector<KeySetter> table = {
        {"play", [](Choices& c, std::string_view v) -> Result {
             for (std::size_t i = 0; i < PLAY_WORDS.size(); ++i)
                 if (text::equals_ignoring_ascii_case(v, PLAY_WORDS[i])) {
                     // The position in the list is the enum value: "join" matches at 2, which is
                     // PlayMode::join.
                     c.play = static_cast<PlayMode>(i);
                     return {};
                 }
             return std::unexpected(fmt::format("not solo/host/join: {}", v));
         }},
        {"port", [](Choices& c, std::string_view v) { return set_text(c.port, v); }},
        {"address", [](Choices& c, std::string_view v) { return set_text(c.address, v); }},
        {"map", [](Choices& c, std::string_view v) -> Result {
             // Read into a local first so that the endings are removed from trimmed text: with a
             // space after ".rom" the ending would not be found.
             std::string map;
             if (auto set = set_text(map, v); !set)
                 return set;
             // without_rom_endings returns a view into the local string, so it has to be copied
             // before that string goes.
             c.map = std::string(without_rom_endings(map));
             return {};
         }},
        {"mode", [](Choices& c, std::string_view v) { return set_word(c.mode, v, parse_game_mode, "waves/debug"); }},
        {"length", [](Choices& c, std::string_view v) {
             return set_word(c.length, v, [](std::string_view w) { return parse_match_length(text::trim(w)); },
                             "short/normal/long");
         }},
        {"difficulty", [](Choices& c, std::string_view v) {
             return set_word(c.difficulty, v, parse_difficulty, "beginner/normal/hard/suicidal/hoe");
         }},
        {"wave", set_wave},
        {"name", [](Choices& c, std::string_view v) { return set_text(c.name, v); }},
        {"perk", set_perk},
        {"level", set_level},
        {"character", [](Choices& c, std::string_view v) { return set_text(c.character, v); }},
        {"window", set_window},
        {"fps", set_fps},
        {"vsync", [](Choices& c, std::string_view v) { return set_value(c.vsync, parse_on_off(v)); }},
        {"display", [](Choices& c, std::string_view v) {
             return set_word(c.display, v, parse_display_mode, "windowed/borderless/fullscreen");
         }},
        {"fov", [](Choices& c, std::string_view v) { return set_value(c.fov, parse_fov(v)); }},
        {"brightness", [](Choices& c, std::string_view v) { return set_value(c.brightness, parse_brightness(v)); }},
        {"msaa", [](Choices& c, std::string_view v) {
             // The literal must stay equal to the default of Choices::msaa. chosen_text writes an
             // unchosen value as its bare number, and only a match here keeps it unchosen when the
             // file is read again.
             return set_chosen(c.msaa, c.msaa_chosen, v, "4", parse_msaa(v));
         }},
        {"anisotropy", [](Choices& c, std::string_view v) {
             return set_chosen(c.anisotropy, c.anisotropy_chosen, v, "8", parse_anisotropy(v));
         }},
        {"effects_resolution", [](Choices& c, std::string_view v) {
             return set_chosen(c.effects_resolution, c.effects_resolution_chosen, v, "default",
                               read_effects_resolution(v));
         }},
        {"sound", [](Choices& c, std::string_view v) { return set_value(c.sound, parse_on_off(v)); }},
        {"trader", [](Choices& c, std::string_view v) {
             return set_word(c.trader, v, parse_trader_menu_style, "nu/bh");
         }},
        {"extra", [](Choices& c, std::string_view v) { return set_text(c.extra, v); }},
        {"volume", set_master_volume},
        {"effects_volume", [](Choices& c, std::string_view v) { return set_side_volume(c.volumes.effects, v); }},
        {"music_volume", [](Choices& c, std::string_view v) { return set_side_volume(c.volumes.music, v); }},
        {"aim", [](Choices& c, std::string_view v) -> Result {
             const auto aim = game::menus::parse_aim_mode(v);
             if (!aim)
                 return std::unexpected(aim.error());
             // Any mode other than Hold is stored as false, which choice_text writes as "toggle".
             c.aim_hold = *aim == weapons::weapon::aim::AimMode::Hold;
             return {};
         }},
        {"mouse_sensitivity", [](Choices& c, std::string_view v) {
             return set_value(c.mouse_sensitivity, game::menus::parse_mouse_sensitivity(v));
         }},
        {"invert_mouse", [](Choices& c, std::string_view v) {
             return set_value(c.invert_mouse, parse_on_off(text::trim(v)));
         }},
        {"map_list", [](Choices& c, std::string_view v) -> Result {
             // This setter has no refusal: whatever list parse_map_list returns replaces the old
             // one. map_position is checked against it at the end of parse_settings.
             c.map_list = parse_map_list(v);
             return {};
         }},
        {"map_position", [](Choices& c, std::string_view v) { return set_value(c.map_position, parse_number(v)); }},
        {"map_vote", [](Choices& c, std::string_view v) { return set_value(c.map_vote, parse_on_off(text::trim(v))); }},
        {"vote_time_limit", [](Choices& c, std::string_view v) {
             return set_value(c.vote_time_limit, game::map_rotation::parse_vote_time(v));
         }},
    };
    return table;
}

// Three decimals match the step of round_volume, so a volume it has rounded is written in full:
// 0.5 becomes "0.500".
std::string three_decimals(float value)
{
    return fmt::format("{:.3f}", value);
}

// Whether a comma is needed is judged by the text so far being empty. An empty list gives an empty
// text.
std::string joined_maps(const std::vector<std::string>& maps)
{
    std::string joined;
    for (const std::string& map : maps)
        joined += (joined.empty() ? "" : ",") + map;
    return joined;
}

} // namespace

std::vector<std::string> default_rotation()
{
    return {"BH-BioticsLab", "BH-Farm", "BH-Manor", "BH-Offices", "BH-WestLondon"};
}

// A plain Choices has an empty map_list, so the defaults of the settings file must be taken from
// here and not from the constructor.
Choices default_options()
{
    Choices choices;
    choices.map_list = default_rotation();
    return choices;
}

std::expected<void, std::string> apply_choice(Choices& choices, std::string_view key, std::string_view value)
{
    // The key must match exactly, with no trimming or case folding; parse_settings trims it
    // beforehand.
    for (const KeySetter& setter : setters())
        if (setter.key == key) {
            // A refusal must leave every choice as it was, so the setter works on a copy.
            Choices changed = choices;
            if (auto set = setter.set(changed, value); !set)
                return set;
            choices = std::move(changed);
            return {};
        }
    return std::unexpected(fmt::format("unknown choice: {}", key));
}

namespace {

// A setting set_chosen reads back: a default as its bare number, a choice
// with its "x" (0: off).
std::string chosen_text(bool chosen, std::uint32_t value)
{
    // Zero comes first, so it is "off" whatever the flag says. Otherwise 4 is written as "4" when
    // left at the default and "4x" when chosen.
    if (value == 0)
        return "off";
    return chosen ? fmt::format("{}x", value) : std::to_string(value);
}

std::string effects_resolution_text(const Choices& c)
{
    // Only an unchosen divisor of 1 is "default". An unchosen 2 is still written as its word, so
    // the value is not lost.
    if (!c.effects_resolution_chosen && c.effects_resolution == 1)
        return "default";
    return std::string(render::gpu::effects_resolution_word(c.effects_resolution));
}

} // namespace

// The reverse of the setters table. A text returned here should be one that the same key's setter
// accepts, otherwise the next parse_settings lists the line as unusable and falls back to the
// default.
std::string choice_text(const Choices& c, std::string_view key)
{
    if (key == "play") return std::string(word_of(PLAY_WORDS, static_cast<std::size_t>(c.play)));
    if (key == "port") return c.port;
    if (key == "address") return c.address;
    if (key == "map") return c.map;
    if (key == "mode") return std::string(word_of(MODE_WORDS, c.mode));
    if (key == "length") return std::string(word_of(LENGTH_WORDS, c.length));
    if (key == "difficulty") return std::string(word_of(DIFFICULTY_WORDS, c.difficulty));
    if (key == "wave") return c.wave ? std::to_string(*c.wave) : "start";
    if (key == "name") return c.name;
    if (key == "perk") return c.perk < PERK_WORDS.size() ? std::string(PERK_WORDS[c.perk]) : "none";
    if (key == "level") return std::to_string(c.level);
    if (key == "character") return c.character;
    if (key == "window") return c.window ? fmt::format("{}x{}", c.window->first, c.window->second) : "default";
    if (key == "fps") return c.fps ? std::to_string(*c.fps) : "none";
    if (key == "vsync") return std::string(on_off(c.vsync));
    if (key == "display") return std::string(word_of(DISPLAY_WORDS, c.display));
    if (key == "fov") return std::to_string(c.fov);
    if (key == "brightness") return std::to_string(c.brightness);
    // Sample counts 0 and 1 both mean no multisampling and are folded to 0, which chosen_text
    // writes as "off".
    if (key == "msaa") return chosen_text(c.msaa_chosen, c.msaa <= 1 ? 0 : c.msaa);
    if (key == "anisotropy") return chosen_text(c.anisotropy_chosen, c.anisotropy);
    if (key == "effects_resolution") return effects_resolution_text(c);
    if (key == "sound") return std::string(on_off(c.sound));
    if (key == "trader") return c.trader == havenrun::TRADER_MENU_NU ? "nu" : "bh";
    if (key == "extra") return c.extra;
    if (key == "volume") return three_decimals(c.volumes.master);
    if (key == "effects_volume") return c.volumes.effects ? three_decimals(*c.volumes.effects) : "default";
    if (key == "music_volume") return c.volumes.music ? three_decimals(*c.volumes.music) : "default";
    if (key == "aim") return c.aim_hold ? "hold" : "toggle";
    // Two decimals match the hundredths that normalise_mouse_sensitivity rounds to, so 3 is
    // written as "3.00".
    if (key == "mouse_sensitivity") return fmt::format("{:.2f}", c.mouse_sensitivity);
    if (key == "invert_mouse") return std::string(on_off(c.invert_mouse));
    if (key == "map_list") return joined_maps(c.map_list);
    if (key == "map_position") return std::to_string(c.map_position);
    if (key == "map_vote") return std::string(on_off(c.map_vote));
    if (key == "vote_time_limit") return std::to_string(c.vote_time_limit);
    return {};
}

// The lines are views into the given text, which must outlive them. Empty lines are kept:
// "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string_view> split_settings_lines(std::string_view file)
{
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        // Needed before the cut below: npos + 1 wraps to 0, nothing would be removed and the loop
        // would not end.
        if (end == std::string_view::npos)
            break;
        file.remove_prefix(end + 1);
    }
    return lines;
}

// Lines are applied in file order to the same choices, so of two usable lines with one key the
// later wins, and a key without a usable line keeps its default.
ParsedSettings parse_settings(std::string_view file)
{
    ParsedSettings parsed{default_options(), {}};
    for (std::string_view raw : split_settings_lines(file)) {
        const std::string_view line = text::trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        // Checked before any setter runs, because has_control_character steps over bytes that are
        // not UTF-8 and relies on them being refused elsewhere.
        if (!text::is_valid_utf8(line)) {
            parsed.unusable.push_back(fmt::format("{} (not UTF-8 text)", line));
            continue;
        }
        // Only the first "=" divides the line, so "extra=a=b" sets extra to "a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            parsed.unusable.emplace_back(line);
            continue;
        }
        // The key is trimmed, but the value keeps any space after the "="; each setter decides
        // whether to trim it.
        if (auto set = apply_choice(parsed.choices, text::trim(line.substr(0, eq)), line.substr(eq + 1)); !set)
            parsed.unusable.push_back(fmt::format("{} ({})", line, set.error()));
    }
    // Done after the last line because map_position may stand before map_list. With five maps the
    // positions 0 to 4 are kept and 5 becomes 0; an empty list also gives 0.
    if (parsed.choices.map_position >= parsed.choices.map_list.size())
        parsed.choices.map_position = 0;
    return parsed;
}

std::string settings_text(const Choices& choices)
{
    std::string out = std::string(SETTINGS_HEADER) + "\n";
    // One line per key, defaults included. A key that choice_text does not know would be written
    // with an empty value.
    for (std::string_view key : CHOICE_KEYS)
        out += fmt::format("{}={}\n", key, choice_text(choices, key));
    return out;
}

// Callers that accept surrounding space trim first, as the invert_mouse and map_vote setters do.
std::expected<bool, std::string> parse_on_off(std::string_view value)
{
    const std::string word = text::ascii_lower(value);
    if (word == "1" || word == "on" || word == "yes" || word == "true")
        return true;
    if (word == "0" || word == "no" || word == "off" || word == "false")
        return false;
    return std::unexpected("not on/off: " + std::string(value));
}

std::expected<float, std::string> parse_volume(std::string_view value)
{
    const std::optional<float> v = text::read_f32(text::trim(value));
    // The finite check stops an infinity or NaN from reaching a caller. The range is left to the
    // callers because the master and side volumes have different limits.
    if (!v || !std::isfinite(*v))
        return std::unexpected("not a volume: " + std::string(value));
    return *v;
}

std::expected<std::uint32_t, std::string> parse_number(std::string_view value)
{
    if (const auto n = text::read_u32(text::trim(value)))
        return *n;
    return std::unexpected("not a number: " + std::string(value));
}

// With high 0.5, 0.3456 becomes 345.6, then 346, then 0.346, while 0.7 becomes 0.5.
float round_volume(float value, float high)
{
    // Replaced before the clamp, since a NaN compares false with both bounds and would pass
    // through it. Infinity also gives 0 here, not the upper limit.
    const double finite = std::isfinite(value) ? static_cast<double>(value) : 0.0;
    const double clamped = std::clamp(finite, 0.0, static_cast<double>(high));
    return static_cast<float>(std::round(clamped * 1000.0) / 1000.0);
}

} // namespace settings_file
