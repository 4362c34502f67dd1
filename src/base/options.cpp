/*
 * Turns option text into codes, numbers and lists, and turns three kinds of code back into words.
 * Number readers strip blanks and any unit ending, read the number, then check its range, with
 * separate messages for unreadable and refused values. Word readers look the lower-cased text up
 * in small tables through one shared search. Lists split in this code go through one splitter that
 * keeps empty items, so each caller decides whether an empty item is skipped or handed to its
 * number reader. No state is kept between calls.
 */
#include "base/options.hpp"

#include "render/gpu/effects_resolution.hpp"
#include "game/difficulty.hpp"
#include "game/hud.hpp"
#include "game/map_rotation.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace havenrun {
namespace {

namespace text = pkg_assets::text;

// The served game's weapon classes, in the order --give all hands them out.
constexpr std::array<std::string_view, 48> BUILT_IN_WEAPONS{
    "Knife", "Machete", "Axe", "Katana", "ClaymoreSword", "Chainsaw", "Single", "Dualies", "Deagle",
    "DualDeagle", "Magnum44Pistol", "Dual44Magnum", "MK23Pistol", "DualMK23Pistol", "Winchester", "Bullpup",
    "AK47AssaultRifle", "SCARMK17AssaultRifle", "M4AssaultRifle", "MKb42AssaultRifle", "FNFAL_ACOG_AssaultRifle",
    "M14EBRBattleRifle", "MAC10MP", "MP7MMedicGun", "MP5MMedicGun", "M7A3MMedicGun", "KrissMMedicGun", "Shotgun",
    "BoomStick", "AA12AutoShotgun", "BenelliShotgun", "KSGShotgun", "Trenchgun", "NailGun", "Crossbow",
    "M99SniperRifle", "LAW", "M79GrenadeLauncher", "M32GrenadeLauncher", "M4203AssaultRifle", "Frag",
    "PipeBombExplosive", "HuskGun", "FlameThrower", "Syringe", "Welder", "ZEDGun", "ZEDMKIIWeapon",
};

// Drops each copy of the ending, so "8xx" becomes "8", and a value made of nothing else becomes
// empty. A blank in front of the ending stays: "100 %" becomes "100 ".
std::string_view without_trailing(std::string_view value, char ending)
{
    while (!value.empty() && value.back() == ending)
        value.remove_suffix(1);
    return value;
}

using WordCodes = std::initializer_list<std::pair<std::string_view, std::uint8_t>>;

// Compares exactly, so callers lower-case the word first. The tables are written in the call
// itself and live only until it ends, which is enough because the code is returned by value.
std::optional<std::uint8_t> find_word(std::string_view word, WordCodes table)
{
    for (const auto& [candidate, code] : table)
        if (candidate == word)
            return code;
    return std::nullopt;
}

// Reads every trimmed comma item as a 32-bit real; stops at the first bad one.
std::optional<std::vector<float>> read_real_items(std::string_view value)
{
    // Empty items are passed to the number reader, not skipped. As the splitter yields at least
    // one item, a successful result holds at least one number.
    std::vector<float> numbers;
    for (const std::string_view item : split_commas(value)) {
        const std::optional<float> number = text::read_f32(text::trim(item));
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

// Copies the items into strings, so the result does not depend on the option text staying alive.
// "Axe, ,LAW" gives "Axe" and "LAW".
std::vector<std::string> non_empty_trimmed_items(std::string_view value)
{
    std::vector<std::string> items;
    for (const std::string_view item : split_commas(value)) {
        const std::string_view trimmed = text::trim(item);
        if (!trimmed.empty())
            items.emplace_back(trimmed);
    }
    return items;
}

} // namespace

// The items are views into the argument, so its text must outlive them. "a,,b" gives "a", "" and
// "b"; a trailing comma adds one empty item at the end.
std::vector<std::string_view> split_commas(std::string_view value)
{
    std::vector<std::string_view> items;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = value.find(',', from);
        // For the last item the comma position is npos, and the huge count is cut by substr to
        // what is left. After a trailing comma the start equals the length, which substr still
        // accepts and answers with an empty view.
        items.push_back(value.substr(from, comma - from));
        if (comma == std::string_view::npos)
            return items;
        from = comma + 1;
    }
}

std::optional<std::uint16_t> parse_port(std::string_view value) { return text::read_u16(value); }

std::expected<std::uint32_t, std::string> parse_fov(std::string_view value)
{
    const std::optional<std::uint32_t> degrees = text::read_u32(text::trim(value));
    if (!degrees)
        return std::unexpected(fmt::format("bad --fov value: {}", value));
    // Both ends are allowed: 80 and 120 pass, while 79 is a readable number and gets this message
    // instead of the one above.
    if (*degrees < 80 || *degrees > 120)
        return std::unexpected(fmt::format("--fov must be 80 to 120: {}", value));
    return *degrees;
}

std::expected<std::uint32_t, std::string> parse_brightness(std::string_view value)
{
    // Blanks go first, since a blank after the sign would hide it: " 150% " becomes "150%", then
    // "150".
    const std::optional<std::uint32_t> percent = text::read_u32(without_trailing(text::trim(value), '%'));
    if (!percent)
        return std::unexpected(fmt::format("bad --brightness value: {}", value));
    if (*percent < 50 || *percent > 200)
        return std::unexpected(fmt::format("--brightness must be 50 to 200 (percent): {}", value));
    return *percent;
}

std::expected<std::uint32_t, std::string> parse_msaa(std::string_view value)
{
    const std::string word = text::ascii_lower(text::trim(value));
    // Off is stored as one sample, so callers never receive 0.
    if (word == "0" || word == "off")
        return 1;
    // The word is already lower-cased, so "4X" loses its ending as "4x" does and gives 4.
    const std::optional<std::uint32_t> samples = text::read_u32(without_trailing(word, 'x'));
    if (!samples)
        return std::unexpected(fmt::format("bad --msaa value: {}", value));
    if (*samples != 1 && *samples != 2 && *samples != 4 && *samples != 8)
        return std::unexpected(fmt::format("--msaa must be 0 (off), 2, 4 or 8: {}", value));
    return *samples;
}

std::expected<std::uint16_t, std::string> parse_anisotropy(std::string_view value)
{
    // The text is not lower-cased here, unlike in the sample count reader: "16x" is cut to "16",
    // but "16X" keeps its ending.
    const std::optional<std::uint16_t> level = text::read_u16(without_trailing(text::trim(value), 'x'));
    if (!level)
        return std::unexpected(fmt::format("bad --anisotropy value: {}", value));
    if (*level != 1 && *level != 2 && *level != 4 && *level != 8 && *level != 16)
        return std::unexpected(fmt::format("--anisotropy must be 1, 2, 4, 8 or 16: {}", value));
    return *level;
}

std::expected<std::uint32_t, std::string> parse_effects_resolution(std::string_view value)
{
    // The renderer's lookup decides which words count, while the message lists them by hand; a
    // change to one needs the other changed too.
    if (const auto divisor = render::gpu::effects_divisor_of(text::ascii_lower(text::trim(value))))
        return *divisor;
    return std::unexpected(fmt::format("--effects-resolution must be full, half or quarter: {}", value));
}

std::expected<std::uint32_t, std::string> parse_blur_resolution(std::string_view value)
{
    // Uses a lookup of its own, so the words accepted here can differ from those for the effects.
    if (const auto divisor = render::gpu::blur_divisor_of(text::ascii_lower(text::trim(value))))
        return *divisor;
    return std::unexpected(fmt::format("--blur-resolution must be full or half: {}", value));
}

std::optional<std::uint8_t> parse_display_mode(std::string_view value)
{
    return find_word(text::ascii_lower(text::trim(value)),
        {{"windowed", DISPLAY_WINDOWED}, {"borderless", DISPLAY_BORDERLESS}, {"fullscreen", DISPLAY_FULLSCREEN}});
}

std::optional<std::uint8_t> parse_trader_menu_style(std::string_view value)
{
    // Two spellings share each code, so an alias needs only another row.
    return find_word(text::ascii_lower(text::trim(value)),
        {{"nu", TRADER_MENU_NU}, {"numenu", TRADER_MENU_NU}, {"bh", TRADER_MENU_CLASSIC},
         {"classic", TRADER_MENU_CLASSIC}});
}

std::optional<std::uint8_t> parse_match_length(std::string_view value)
{
    return find_word(text::ascii_lower(value),
        {{"short", LENGTH_SHORT}, {"normal", LENGTH_NORMAL}, {"long", LENGTH_LONG}});
}

std::optional<std::uint8_t> parse_game_mode(std::string_view value)
{
    return find_word(text::ascii_lower(value), {{"debug", MODE_DEBUG}, {"waves", MODE_WAVES}});
}

std::optional<std::uint8_t> parse_difficulty(std::string_view value)
{
    // Blanks inside the word survive the trim and are erased next, so "Hell-on Earth" is looked up
    // as "hellonearth".
    std::string word = text::ascii_lower(text::trim(value));
    std::erase_if(word, [](char c) { return c == ' ' || c == '-' || c == '_'; });
    // The typed digits are not the codes: "4" gives 2 and "7" gives 4, while "3" and "6" have no
    // row and give nothing. The codes must agree with the game::difficulty constants that
    // difficulty_word compares against.
    return find_word(word,
        {{"beginner", 0}, {"1", 0}, {"normal", 1}, {"2", 1}, {"hard", 2}, {"4", 2}, {"suicidal", 3}, {"5", 3},
         {"hoe", 4}, {"hell", 4}, {"hellonearth", 4}, {"7", 4}});
}

std::expected<render::gamma_ramp::GammaRampSetting, std::string> parse_gamma_ramp(std::string_view value)
{
    const std::string word = text::ascii_lower(text::trim(value));
    if (word == "off")
        return render::gamma_ramp::GammaRampSetting{.on = false};
    // Takes all its numbers from the defaults of the setting type.
    if (word == "on")
        return render::gamma_ramp::GammaRampSetting{};
    // Reached only when the value is neither word. The list reader trims each item itself, so it
    // gets the value as typed. The count is tested before the third number is read below, which
    // keeps that index valid.
    const std::optional<std::vector<float>> numbers = read_real_items(value);
    if (!numbers)
        return std::unexpected(
            fmt::format("bad --gamma-ramp value: {} (on, off or BRIGHTNESS,CONTRAST,GAMMA)", value));
    // `!(gamma > 0)` also refuses NaN.
    if (numbers->size() != 3 || !((*numbers)[2] > 0.0f))
        return std::unexpected(fmt::format(
            "--gamma-ramp needs on, off or three numbers BRIGHTNESS,CONTRAST,GAMMA (gamma above 0): {}", value));
    return render::gamma_ramp::GammaRampSetting{
        .on = true, .brightness = (*numbers)[0], .contrast = (*numbers)[1], .gamma = (*numbers)[2]};
}

std::expected<CameraPose, std::string> parse_camera_pose(std::string_view value)
{
    const std::optional<std::vector<float>> numbers = read_real_items(value);
    if (!numbers)
        return std::unexpected(fmt::format("bad --camera value: {}", value));
    // Guards the five indexes below. "1,2,3,0.5" reads well but holds four numbers, so it ends
    // here and not at the message above.
    if (numbers->size() != 5)
        return std::unexpected(fmt::format("--camera needs X,Y,Z,YAW,PITCH, got: {}", value));
    const std::vector<float>& n = *numbers;
    return CameraPose{.x = n[0], .y = n[1], .z = n[2], .yaw = n[3], .pitch = n[4]};
}

std::expected<std::vector<std::uint32_t>, std::string> parse_frame_list(std::string_view value)
{
    // Frames keep the typed order and repeats: "30,10,30" gives three entries. One unreadable item
    // refuses the whole list.
    std::vector<std::uint32_t> frames;
    for (const std::string_view item : split_commas(value)) {
        const std::optional<std::uint32_t> frame = text::read_u32(text::trim(item));
        if (!frame)
            return std::unexpected(fmt::format("bad --screenshot value: {}", value));
        frames.push_back(*frame);
    }
    return frames;
}

std::expected<std::vector<float>, std::string> parse_float_list(std::string_view value)
{
    std::optional<std::vector<float>> numbers = read_real_items(value);
    if (!numbers)
        return std::unexpected(fmt::format("bad --zed-at value: {}", value));
    // The vector sits inside the optional, so a plain return of it would copy; this is also why
    // the optional is not const.
    return std::move(*numbers);
}

std::vector<std::string> parse_map_list(std::string_view value)
{
    return game::map_rotation::parse_map_list(value);
}

std::vector<std::string> parse_map_hop_list(std::string_view value)
{
    constexpr std::string_view ending = ".rom";
    std::vector<std::string> names;
    for (const std::string_view item : split_commas(value)) {
        std::string_view name = text::trim(item);
        // Repeats until no ending is left: "Farm.rom.rom" becomes "Farm". A bare ".rom" becomes
        // empty and is dropped below.
        while (name.ends_with(ending))
            name.remove_suffix(ending.size());
        if (!name.empty())
            names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> parse_give_list(std::string_view value)
{
    // Only the whole value counts as this word: "all,Knife" is read as a list with a class called
    // "all". Both branches pass through the same qualifying step, so callers get one form of name.
    if (text::equals_ignoring_ascii_case(value, "all"))
        return game::hud::qualify_class_names({BUILT_IN_WEAPONS.begin(), BUILT_IN_WEAPONS.end()});
    return game::hud::qualify_class_names(non_empty_trimmed_items(value));
}

// Any code other than waves reads as "Debug". The words here and below are literals, so the
// returned views stay valid.
std::string_view mode_word(std::uint8_t mode)
{
    return mode == MODE_WAVES ? "Waves" : "Debug";
}

std::string_view length_word(std::uint8_t length)
{
    switch (length) {
    case LENGTH_NORMAL: return "Normal";
    case LENGTH_LONG: return "Long";
    // Covers LENGTH_SHORT as well as unknown codes.
    default: return "Short";
    }
}

std::string_view difficulty_word(std::uint8_t difficulty)
{
    namespace d = game::difficulty;
    switch (difficulty) {
    case d::BEGINNER: return "Beginner";
    case d::HARD: return "Hard";
    case d::SUICIDAL: return "Suicidal";
    case d::HELL_ON_EARTH: return "HellOnEarth";
    // Unknown codes share this answer with the normal difficulty. Lower-cased, the words of this
    // switch are all rows in parse_difficulty's table, so a printed word can be read back.
    default: return "Normal";
    }
}

} // namespace havenrun
