/*
 * Turns keys, mouse, wheel and the scripted actions of the options into changes of the launcher's
 * state. The input system at the end gathers a frame's events into two queues, action texts and
 * paste requests, while typed characters, Backspace, slider drags and some scripted actions take
 * effect at once. Mouse clicks are looked up in the hit boxes of the last painted frame, whose ids
 * are the action texts themselves. interpret_action then performs the queued actions in order, and
 * the pastes come last because they set the focus that an action may have dropped.
 */
#include "launcher/input.hpp"

#include "game/map_rotation.hpp"
#include "game/menus/menu_layout.hpp"
#include "launcher/host_check.hpp"
#include "launcher/launch.hpp"
#include "base/settings_file.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/gpu/clipboard.hpp"
#include "render/gpu/presses.hpp"

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

namespace launcher {
namespace {

namespace text = pkg_assets::text;

// The action is quoted here but the reason goes in as it stands, so a caller with a free text must
// quote it first.
void refuse_action(std::string_view action, std::string_view reason)
{
    havenrun::write_event("launcher_action_refused",
                          fmt::format("action={} reason={}", text::quoted(action), reason));
}

std::string focus_text(const std::optional<TextField>& focus)
{
    // Indexed by the field's enum value, so the order must be that of TextField.
    constexpr std::array<std::string_view, 4> names = {"Port", "Address", "Name", "Extra"};
    return focus ? fmt::format("Some({})", names[static_cast<std::size_t>(*focus)]) : std::string("None");
}

// A signed decimal with an optional sign and nothing else; none on overflow.
template <class Int>
std::optional<Int> read_signed(std::string_view digits)
{
    // std::from_chars reads a leading minus but no plus, so the plus is taken off by hand.
    const bool plus = digits.starts_with('+');
    if (plus)
        digits.remove_prefix(1);
    // One sign at most: "+-5" is no number.
    if (digits.empty() || digits.front() == '+' || (plus && digits.front() == '-'))
        return std::nullopt;
    Int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end is compared too, since std::from_chars stops quietly at the first odd character:
    // "5x" would otherwise read as 5.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The position (0 when the value is not listed) moved by `step`, wrapped into the list.
template <class T>
T cycle(std::span<const T> list, const T& current, std::int64_t step)
{
    // With six entries, a step of 1 from position 5 gives 6 % 6 = 0, and a step of -1 from 0 gives
    // -1, which becomes 5. An unlisted value moves as if it stood first. The list must not be
    // empty, as the remainder divides by its length.
    const auto found = std::ranges::find(list, current);
    const std::int64_t at = found == list.end() ? 0 : found - list.begin();
    const auto length = static_cast<std::int64_t>(list.size());
    // Both terms lie within (-length, length), so the sum cannot overflow.
    const std::int64_t moved = (at + step % length) % length;
    return list[static_cast<std::size_t>(moved < 0 ? moved + length : moved)];
}

// Stops at the bounds instead of wrapping: 118 with one step of 5 and a high bound of 120 makes
// 123, cut to 120.
std::uint32_t step_clamped(std::uint32_t value, std::int64_t step, std::int64_t size, std::int64_t low, std::int64_t high)
{
    // |step| <= 2^31 and size <= 10: the product and the sum stay far inside 64 bits.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value + step * size, low, high));
}

// Lists and ranges move by the step, while two-way choices flip once whatever its size or sign. A
// key that matches no branch changes nothing and still counts as handled.
bool spin_choice(Launcher& launcher, std::string_view key, std::int64_t s)
{
    Choices& c = launcher.choices;
    if (key == "fps") {
        constexpr std::array<std::optional<std::uint32_t>, 6> list = {std::nullopt, 30, 60, 120, 144, 240};
        c.fps = cycle<std::optional<std::uint32_t>>(list, c.fps, s);
    } else if (key == "fov") {
        c.fov = step_clamped(c.fov, s, 5, 80, 120);
    } else if (key == "brightness") {
        c.brightness = step_clamped(c.brightness, s, 10, 50, 200);
    } else if (key == "mouse_sensitivity") {
        // A step is worth 0.25, added in double and narrowed once; the result is whatever
        // normalise_mouse_sensitivity makes of the sum.
        c.mouse_sensitivity = normalise_mouse_sensitivity(
            static_cast<float>(static_cast<double>(c.mouse_sensitivity) + 0.25 * static_cast<double>(s)));
    } else if (key == "wave") {
        // Entry 0 stays empty for no chosen wave, so wave N sits at index N and one step back from
        // none reaches the last wave.
        std::array<std::optional<std::uint32_t>, LAST_START_WAVE + 1> list{};
        for (std::uint32_t wave = 1; wave <= LAST_START_WAVE; ++wave)
            list[wave] = wave;
        c.wave = cycle<std::optional<std::uint32_t>>(list, c.wave, s);
    } else if (key == "perk") {
        // NO_PERK comes first, so from it a step forward gives 0 and a step back gives 6.
        constexpr std::array<std::uint8_t, 8> list = {NO_PERK, 0, 1, 2, 3, 4, 5, 6};
        c.perk = cycle<std::uint8_t>(list, c.perk, s);
    } else if (key == "level") {
        constexpr std::array<std::uint8_t, 7> list = {0, 1, 2, 3, 4, 5, 6};
        c.level = cycle<std::uint8_t>(list, c.level, s);
    } else if (key == "msaa") {
        constexpr std::array<std::uint32_t, 4> list = {1, 2, 4, 8};
        c.msaa = cycle<std::uint32_t>(list, c.msaa, s);
        // Set with every spin, even one that lands on the old value again, such as a step of 4 in
        // this list of four.
        c.msaa_chosen = true;
    } else if (key == "anisotropy") {
        constexpr std::array<std::uint16_t, 5> list = {1, 2, 4, 8, 16};
        c.anisotropy = cycle<std::uint16_t>(list, c.anisotropy, s);
        c.anisotropy_chosen = true;
    } else if (key == "effects_resolution") {
        constexpr std::array<std::uint32_t, 3> list = {1, 2, 4};
        c.effects_resolution = cycle<std::uint32_t>(list, c.effects_resolution, s);
        c.effects_resolution_chosen = true;
    } else if (key == "length") {
        constexpr std::array<std::uint8_t, 3> list = {0, 1, 2};
        c.length = cycle<std::uint8_t>(list, c.length, s);
    } else if (key == "difficulty") {
        constexpr std::array<std::uint8_t, 5> list = {0, 1, 2, 3, 4};
        c.difficulty = cycle<std::uint8_t>(list, c.difficulty, s);
    } else if (key == "display") {
        constexpr std::array<std::uint8_t, 3> list = {0, 1, 2};
        c.display = cycle<std::uint8_t>(list, c.display, s);
    } else if (key == "character") {
        // An empty list must leave before cycle, which would divide by its length.
        if (launcher.characters.empty())
            return true;
        // The search runs on lower-case copies, so a stored name matches whatever its case. The
        // chosen position then leads back to the name as the character list spells it.
        std::vector<std::string> names;
        for (const auto& [name, portrait] : launcher.characters)
            names.push_back(text::ascii_lower(name));
        const std::string chosen = cycle<std::string>(names, text::ascii_lower(c.character), s);
        c.character = launcher.characters[static_cast<std::size_t>(std::ranges::find(names, chosen) - names.begin())].first;
    } else if (key == "aim") {
        c.aim_hold = !c.aim_hold;
    } else if (key == "mode") {
        // Every value other than 0 goes to 0, so an unexpected one is back in range after one
        // spin.
        c.mode = c.mode == 0 ? 1 : 0;
    } else if (key == "vsync") {
        c.vsync = !c.vsync;
    } else if (key == "sound") {
        c.sound = !c.sound;
    } else if (key == "trader") {
        c.trader = c.trader == 0 ? 1 : 0;
    } else if (key == "map_vote") {
        c.map_vote = !c.map_vote;
    } else if (key == "invert_mouse") {
        c.invert_mouse = !c.invert_mouse;
    }
    return true;
}

void cycle_window(Launcher& launcher, std::int64_t s)
{
    // The leading empty entry stands for no chosen size. It also keeps the list from being empty
    // when no window sizes are known.
    std::vector<std::optional<std::pair<std::uint32_t, std::uint32_t>>> list = {std::nullopt};
    for (const auto& size : launcher.window_sizes)
        list.emplace_back(size);
    launcher.choices.window =
        cycle<std::optional<std::pair<std::uint32_t, std::uint32_t>>>(list, launcher.choices.window, s);
}

// scroll + step, clamped to 0 .. rows - max(visible, 1) (0 when that is negative).
std::uint64_t scrolled(std::uint64_t scroll, std::int64_t step, std::size_t rows, std::uint64_t visible)
{
    // A visible count of 0 is taken as one row. With 20 rows and 8 visible the last scroll is 12;
    // with 5 rows and 8 visible it is 0.
    const std::uint64_t shown = std::max<std::uint64_t>(visible, 1);
    const std::uint64_t last = rows > shown ? rows - shown : 0;
    if (step < 0) {
        // The magnitude of the most negative step fits in 64 unsigned bits.
        const std::uint64_t back = std::uint64_t{0} - static_cast<std::uint64_t>(step);
        // Scroll 2 with a step of -3 stops at 0 instead of wrapping below it. The outer minimum
        // pulls in a scroll left too far down by a list that has shrunk.
        return std::min(scroll > back ? scroll - back : 0, last);
    }
    const auto forth = static_cast<std::uint64_t>(step);
    // The step is compared with the room left rather than added first, so a huge one cannot
    // overflow. With a last scroll of 12, scroll 10 and step 3 exceed the room of 2 and give 12.
    return std::min(scroll > last || forth > last - std::min(scroll, last) ? last : scroll + forth, last);
}

// Counts the rotation's own entries and then the installed maps not among them, so a map in both
// counts once and a listed map that is not installed keeps its row.
std::size_t rotation_rows(const Launcher& launcher)
{
    std::size_t rows = launcher.choices.map_list.size();
    for (const std::string& map : launcher.maps)
        rows += game::map_rotation::contains_map(map, launcher.choices.map_list) ? 0 : 1;
    return rows;
}

// The order is the order of Tab. No mode gives an empty list, which the "tab" action relies on
// when it takes the front.
std::vector<TextField> focusable(PlayMode mode)
{
    if (mode == PlayMode::host)
        return {TextField::port, TextField::name, TextField::extra};
    if (mode == PlayMode::join)
        return {TextField::address, TextField::name, TextField::extra};
    return {TextField::name, TextField::extra};
}

// Compares with draw::field_name, so the names in action texts and the names in hit ids cannot
// drift apart.
std::optional<TextField> field_named(std::string_view name)
{
    constexpr std::array<TextField, 4> fields = {TextField::port, TextField::address, TextField::name,
                                                 TextField::extra};
    for (const TextField field : fields)
        if (draw::field_name(field) == name)
            return field;
    return std::nullopt;
}

// The rows that need nothing from outside the launcher's state; false when
// no row handles the text.
bool interpret_local(Launcher& launcher, std::string_view action)
{
    Choices& c = launcher.choices;
    if (action.starts_with("focus:")) {
        // An unknown name returns false, which interpret_action logs as an ignored action.
        const auto field = field_named(action.substr(6));
        if (!field)
            return false;
        launcher.focus = field;
        return true;
    }
    if (action.starts_with("spin:")) {
        const std::string_view rest = action.substr(5);
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            return false;
        // Read as 32 bits, which is what bounds the product in step_clamped. An amount that does
        // not read, or does not fit, counts as one step forward.
        const std::int64_t s = read_signed<std::int32_t>(rest.substr(colon + 1)).value_or(1);
        if (rest.substr(0, colon) == "window") {
            cycle_window(launcher, s);
            return true;
        }
        return spin_choice(launcher, rest.substr(0, colon), s);
    }
    if (action.starts_with("map:")) {
        const auto index = text::read_u64(action.substr(4));
        if (!index)
            return false;
        // An index past the installed maps leaves the choice alone but still counts as handled; a
        // text that is no number does not.
        if (*index < launcher.maps.size())
            c.map = launcher.maps[*index];
        return true;
    }
    if (action.starts_with("maps.scroll:") || action.starts_with("rot.scroll:")) {
        const bool maps = action.starts_with("maps.");
        // The step may be any 64-bit value, since scrolled clamps it without overflow. The two
        // numbers are the lengths of the prefixes.
        const auto step = read_signed<std::int64_t>(action.substr(maps ? 12 : 11));
        if (!step)
            return false;
        if (maps)
            launcher.maps_scroll = scrolled(launcher.maps_scroll, *step, launcher.maps.size(), launcher.maps_visible);
        else
            launcher.rotation_scroll =
                scrolled(launcher.rotation_scroll, *step, rotation_rows(launcher), launcher.rotation_visible);
        return true;
    }
    if (action.starts_with("mapview:")) {
        launcher.show_rotation = action.substr(8) == "rotation";
        return true;
    }
    if (action.starts_with("rot.toggle:")) {
        game::map_rotation::toggle_map(c.map_list, c.map_position, action.substr(11));
        // Taking a map out can leave the position past the end, so it returns to the start; for an
        // emptied list it is 0 as well.
        if (c.map_position >= c.map_list.size())
            c.map_position = 0;
        return true;
    }
    if (action.starts_with("rot.up:") || action.starts_with("rot.down:")) {
        const bool up = action.starts_with("rot.up:");
        const auto at = text::read_u64(action.substr(up ? 7 : 9));
        if (!at)
            return false;
        const std::size_t n = c.map_list.size();
        // "rot.up:2" swaps entries 2 and 1. The first entry, and an index past the rotation, stay
        // where they are.
        if (up && *at >= 1 && *at < n)
            std::swap(c.map_list[*at], c.map_list[*at - 1]);
        // The test of n comes first because n - 1 on an empty list would wrap to a huge number.
        // The last entry has nowhere to go.
        if (!up && n >= 1 && *at < n - 1)
            std::swap(c.map_list[*at], c.map_list[*at + 1]);
        return true;
    }
    if (action == "tab") {
        const std::vector<TextField> list = focusable(c.play);
        // No focus, a field this mode does not offer and the last field all lead to the front.
        // When hosting, Name goes to Extra and Extra to Port.
        const auto at = launcher.focus ? std::ranges::find(list, *launcher.focus) : list.end();
        launcher.focus = at == list.end() || at + 1 == list.end() ? list.front() : *(at + 1);
        return true;
    }
    // Nothing is left to do: interpret_action has already dropped the focus before it gets here.
    if (action == "unfocus" || action == "rot.none")
        return true;
    if (action == "rot.reset") {
        c.map_list = default_rotation();
        // The default rotation may be shorter than the one it replaces, so the position is checked
        // again.
        if (c.map_position >= c.map_list.size())
            c.map_position = 0;
        return true;
    }
    return false;
}

// The position in this list is the slider's enum value in both directions, so the order must be
// that of VolumeSlider.
constexpr std::array<std::string_view, 3> SLIDER_NAMES = {"master", "effects", "music"};

std::optional<VolumeSlider> slider_named(std::string_view name)
{
    const auto found = std::ranges::find(SLIDER_NAMES, name);
    if (found == SLIDER_NAMES.end())
        return std::nullopt;
    return static_cast<VolumeSlider>(found - SLIDER_NAMES.begin());
}

// The result points into the hit list and holds only while that list is unchanged; null when no
// box has the id.
const game::menus::gui::GuiHit* first_box(const Hits& hits, std::string_view id)
{
    const auto found = std::ranges::find_if(hits.boxes, [&](const auto& box) { return box.id == id; });
    return found == hits.boxes.end() ? nullptr : &*found;
}

// "volume_click:NAME@FRACTION": the slider set at that share of its box.
void click_volume(Launcher& launcher, const Hits& hits, std::string_view action)
{
    const std::string_view rest = action.substr(13);
    const std::size_t at = rest.find('@');
    if (at == std::string_view::npos)
        return refuse_action(action, "unknown_action");
    // A slider name that is unknown, a slider absent from the last painted frame and a fraction
    // that does not read all end in the same refusal.
    const auto slider = slider_named(rest.substr(0, at));
    const auto fraction = text::read_f64(text::trim(rest.substr(at + 1)));
    const game::menus::gui::GuiHit* box = slider ? first_box(hits, slider_id(*slider)) : nullptr;
    if (!box || !fraction)
        return refuse_action(action, "no_such_slider");
    // The fraction becomes a cursor position so that a scripted click runs through the same code
    // as a real one: 0.25 of a box from 100 to 300 is 150.
    const double x = box->rect.x0 + (box->rect.x1 - box->rect.x0) * *fraction;
    set_volume_from_x(launcher, hits, *slider, static_cast<float>(x));
}

// Gives a reference into the choices, so a caller that writes to it edits the field itself.
std::string& field_text(Choices& c, TextField field)
{
    return field == TextField::port ? c.port : field == TextField::address ? c.address : field == TextField::name ? c.name : c.extra;
}

// Covers the codes below the blank, the delete character and the range up to 0x9f; the blank
// itself and letters beyond ASCII pass.
bool is_control(char32_t code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

// Whether the field takes the character, and its longest text in characters.
bool field_accepts(TextField field, char32_t code)
{
    switch (field) {
    case TextField::port: return code >= '0' && code <= '9';
    case TextField::address:
        // The bound of 0x80 comes first because std::isalnum is defined only for values an
        // unsigned char can hold, and because the cast to char must not cut a larger code down to
        // an allowed one.
        return code < 0x80 && (std::isalnum(static_cast<int>(code)) || std::string_view(".:-_[]").find(static_cast<char>(code)) != std::string_view::npos);
    case TextField::name: return !is_control(code) && code != '"';
    case TextField::extra: return !is_control(code);
    }
    return false;
}

std::size_t field_limit(TextField field)
{
    // Indexed by the field's enum value. The limits count characters, so a full Name may take more
    // than 16 bytes.
    constexpr std::array<std::size_t, 4> limits = {5, 100, 16, 1000};
    return limits[static_cast<std::size_t>(field)];
}

// A byte that does not decode counts as one character, which also keeps the loop moving; erasing
// and pasting step over such bytes in the same way.
std::size_t character_count(std::string_view value)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < value.size(); ++count) {
        char32_t code = 0;
        const std::size_t length = text::decode_utf8(value, at, code);
        at += length == 0 ? 1 : length;
    }
    return count;
}

// Walks from the front and remembers where the last character began, so a character of several
// bytes goes as a whole: "né" holds three bytes and is cut back to one. An empty text stays empty.
void remove_last_character(std::string& value)
{
    std::size_t last = 0;
    for (std::size_t at = 0; at < value.size();) {
        last = at;
        char32_t code = 0;
        const std::size_t length = text::decode_utf8(value, at, code);
        at += length == 0 ? 1 : length;
    }
    value.resize(last);
}

bool is_space(char c)
{
    // Plain comparisons, so the bytes of a longer UTF-8 character, negative where char is signed,
    // are simply no blanks and need no cast.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// What of the clipboard a field takes: Extra's words joined by single
// blanks; for the others the first line with something on it, trimmed (for
// Port only what follows a ":").
std::string cleaned_paste(TextField field, std::string_view raw)
{
    if (field == TextField::extra) {
        // A text of "  -a", a line feed and "b " becomes "-a b", so options copied over several
        // lines fit the one-line field.
        std::string out;
        for (std::size_t at = 0; at < raw.size();) {
            while (at < raw.size() && is_space(raw[at]))
                ++at;
            const std::size_t start = at;
            while (at < raw.size() && !is_space(raw[at]))
                ++at;
            // The word is empty only when the text ended in blanks; without the test a stray blank
            // would be added at the end.
            if (at > start)
                out += (out.empty() ? "" : " ") + std::string(raw.substr(start, at - start));
        }
        return out;
    }
    std::string line;
    for (std::size_t start = 0; start <= raw.size();) {
        // A missing line feed is cut to the text's size, so the last line is read as well; the
        // start then moves past the size and ends the loop.
        const std::size_t end = std::min(raw.find('\n', start), raw.size());
        const std::string_view piece = text::trim(raw.substr(start, end - start));
        if (!piece.empty()) {
            line = piece;
            break;
        }
        start = end + 1;
    }
    // The first colon counts: "myhost:8000" leaves "8000", and a line without a colon is kept as
    // it is.
    if (field == TextField::port)
        if (const std::size_t colon = line.find(':'); colon != std::string::npos)
            line = std::string(text::trim(std::string_view(line).substr(colon + 1)));
    return line;
}

// All four edges belong to the box, so two boxes that touch both hold their shared edge and the
// caller's search order decides between them.
bool inside(const game::menus::gui::Rect& r, float x, float y)
{
    return r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1;
}

} // namespace

void paste_into_field(Launcher& launcher, const PasteRequest& request,
                      const std::expected<std::string, std::string>& clipboard)
{
    const std::string_view name = draw::field_name(request.field);
    // The field gets the focus even when the paste then fails, so the user is left where the paste
    // was aimed.
    launcher.focus = request.field;
    if (!clipboard) {
        havenrun::write_event("launcher_paste_failed", fmt::format("field={} via={} reason={}", name, request.via,
                                                                   text::quoted(clipboard.error())));
        launcher.status = fmt::format("Cannot read the clipboard ({}).", clipboard.error());
        return;
    }
    const std::string cleaned = cleaned_paste(request.field, *clipboard);
    // Name and Extra grow by the paste, while Port and Address are replaced by it.
    const bool append = request.field == TextField::name || request.field == TextField::extra;
    // The work is done on a copy and this reference is just read, so a paste that yields nothing
    // leaves the field as it was.
    const std::string& current = field_text(launcher.choices, request.field);
    std::string value = append ? current : std::string();
    // Keeps the old words of Extra apart from the new ones. The bound of 999 leaves room for the
    // blank itself within the limit of 1000.
    if (request.field == TextField::extra && !current.empty() && !cleaned.empty() && !current.ends_with(' ') &&
        character_count(current) <= 999)
        value += ' ';
    std::size_t count = character_count(value);
    // The loop goes through the whole text even when the field is full, so that the counts are
    // complete. Pasting "12a3456" into Port keeps 12345, drops the letter and cuts the 6.
    std::size_t kept = 0, dropped = 0, cut = 0;
    for (std::size_t at = 0; at < cleaned.size();) {
        char32_t code = 0;
        const std::size_t decoded = text::decode_utf8(cleaned, at, code);
        const std::size_t length = decoded == 0 ? 1 : decoded;
        if (decoded == 0 || !field_accepts(request.field, code)) {
            ++dropped;
        } else if (count < field_limit(request.field)) {
            value.append(cleaned, at, length);
            ++count;
            ++kept;
        } else {
            ++cut;
        }
        at += length;
    }
    havenrun::write_event(
        "launcher_paste",
        fmt::format("field={} via={} mode={} clipboard_chars={} kept={} dropped={} cut={} value={}", name, request.via,
                    append ? "append" : "replace", character_count(*clipboard), kept, dropped, cut,
                    text::quoted(value)));
    // Asks for kept characters rather than a non-empty value, because the value may hold the old
    // text or the joining blank alone.
    if (kept > 0)
        field_text(launcher.choices, request.field) = std::move(value);
    else
        launcher.status = "Nothing usable to paste in the clipboard.";
}

void read_key_messages(Launcher& launcher, KeyModifiers& modifiers, bool focus_lost,
                       std::span<const render::gpu::KeyInput> keys, std::vector<std::string>& actions,
                       std::vector<PasteRequest>& pastes)
{
    // The release of a key held while the window loses the focus may go elsewhere, and a Ctrl
    // remembered as down would turn the next V into a paste.
    if (focus_lost)
        modifiers = KeyModifiers{};
    const auto paste = [&](std::string_view via) {
        // The field is noted now because the pastes run after the queued actions, which may have
        // moved or dropped the focus by then.
        if (launcher.focus)
            pastes.push_back({*launcher.focus, std::string(via)});
        else
            havenrun::write_event("launcher_paste_failed", fmt::format("via={} reason=no_focused_field", via));
    };
    for (const render::gpu::KeyInput& key : keys) {
        // Runs for releases as well, so it must stand before the test for a press. Left and right
        // are kept apart so that letting go of one does not end the other.
        for (auto [code, flag] : {std::pair{SDL_SCANCODE_LCTRL, &modifiers.left_ctrl},
                                  std::pair{SDL_SCANCODE_RCTRL, &modifiers.right_ctrl},
                                  std::pair{SDL_SCANCODE_LSHIFT, &modifiers.left_shift},
                                  std::pair{SDL_SCANCODE_RSHIFT, &modifiers.right_shift}})
            if (key.scancode == code)
                *flag = key.pressed;
        if (!key.pressed)
            continue;
        const bool ctrl = modifiers.left_ctrl || modifiers.right_ctrl;
        const bool shift = modifiers.left_shift || modifiers.right_shift;
        const bool fresh = !key.repeat;
        // Either the letter or the key's place will do, so the shortcut also works on a layout
        // that has another letter there. A repeat ends in this branch too and is not typed as
        // text.
        if (ctrl && (key.keycode == SDLK_v || key.scancode == SDL_SCANCODE_V)) {
            if (fresh)
                paste("ctrl+v");
        } else if (shift && key.keycode == SDLK_INSERT) {
            if (fresh)
                paste("shift+insert");
        } else if (key.keycode == SDLK_PASTE) {
            if (fresh)
                paste("paste_key");
        } else if (key.keycode == SDLK_RETURN || key.keycode == SDLK_KP_ENTER || key.keycode == SDLK_ESCAPE) {
            // In a field these keys just leave it; without a focus, Escape quits and Enter starts
            // the game.
            if (fresh)
                actions.emplace_back(launcher.focus ? "unfocus" : key.keycode == SDLK_ESCAPE ? "quit" : "launch");
        } else if (key.keycode == SDLK_TAB) {
            if (fresh)
                actions.emplace_back("tab");
        } else if (key.keycode == SDLK_BACKSPACE) {
            // Works on repeats, so holding the key goes on erasing. Like typed text it changes the
            // field at once, ahead of the actions queued in the same frame.
            erase_last_character(launcher);
        } else if (launcher.focus && !key.text.empty()) {
            type_into_field(launcher, *launcher.focus, key.text);
        }
    }
}

// The input system splits this id again after its prefix to find the slider, so the two must keep
// the same form.
std::string slider_id(VolumeSlider slider)
{
    return fmt::format("volume.slider:{}", SLIDER_NAMES[static_cast<std::size_t>(slider)]);
}

void set_volume_from_x(Launcher& launcher, const Hits& hits, VolumeSlider slider, float x)
{
    // A slider that was not painted has no box, and its volume then stays as it is.
    const game::menus::gui::GuiHit* box = first_box(hits, slider_id(slider));
    if (!box)
        return;
    const float fraction = game::menus::slider_fraction(box->rect, x);
    // The effects and music sliders span half the range of the master one: a fraction of 0.8 sets
    // master to 0.8 but music to 0.4.
    set_volume_choice(launcher.choices.volumes, SLIDER_NAMES[static_cast<std::size_t>(slider)],
                      slider == VolumeSlider::master ? fraction : fraction * 0.5f);
}

// Refused characters are skipped and the rest still go in, so "4a2" typed into Port adds "42". The
// loop ends once the field is full, without a message.
void type_into_field(Launcher& launcher, TextField field, std::string_view typed)
{
    std::string& value = field_text(launcher.choices, field);
    std::size_t count = character_count(value);
    for (std::size_t at = 0; at < typed.size() && count < field_limit(field);) {
        char32_t code = 0;
        const std::size_t length = text::decode_utf8(typed, at, code);
        if (length == 0) {
            ++at; // not UTF-8: no field takes it
            continue;
        }
        if (field_accepts(field, code)) {
            value.append(typed.substr(at, length));
            ++count;
        }
        at += length;
    }
}

void erase_last_character(Launcher& launcher)
{
    if (launcher.focus)
        remove_last_character(field_text(launcher.choices, *launcher.focus));
}

void perform_test_action(Launcher& launcher, const Hits& hits, std::string_view action,
                         std::vector<std::string>& actions, std::vector<PasteRequest>& pastes)
{
    // Must stand before the general "click:" branch, which would queue the text as an action. A
    // field name that is not known falls through to that branch and ends up logged as ignored.
    if (action.starts_with("click:paste:")) {
        if (const auto field = field_named(action.substr(12))) {
            pastes.push_back({*field, "button"});
            return;
        }
    }
    if (action.starts_with("clipboard:")) {
        const std::string_view content = action.substr(10);
        // Written at once, while pastes wait for the end of the frame, so a paste asked for in the
        // same frame already reads this text.
        const bool ok = render::gpu::write_clipboard_text(content);
        havenrun::write_event("launcher_clipboard_set", fmt::format("chars={} ok={}", character_count(content), ok));
        return;
    }
    if (action == "paste") {
        if (launcher.focus)
            pastes.push_back({*launcher.focus, "test"});
        else
            havenrun::write_event("launcher_paste_failed", "via=test reason=no_focused_field");
        return;
    }
    if (action.starts_with("volume_click:"))
        return click_volume(launcher, hits, action);
    if (action.starts_with("type:")) {
        // Looks at the focus as it is now. A "click:focus:" of the same frame is still in the
        // queue, so the typing must come in a later frame to reach that field.
        if (!launcher.focus)
            return refuse_action(action, "no_focused_field");
        return type_into_field(launcher, *launcher.focus, action.substr(5));
    }
    if (action.starts_with("key:")) {
        // Uses the same action texts as the real keys, including the choice between leaving a
        // field and launching or quitting.
        const std::string_view key = action.substr(4);
        if (key == "tab")
            actions.emplace_back("tab");
        else if (key == "enter")
            actions.emplace_back(launcher.focus ? "unfocus" : "launch");
        else if (key == "escape")
            actions.emplace_back(launcher.focus ? "unfocus" : "quit");
        else if (key == "backspace")
            erase_last_character(launcher);
        else
            refuse_action(action, "unknown_key");
        return;
    }
    if (action == "dump") {
        havenrun::write_event("launcher_dump", fmt::format("hits={} [{}]", hits.boxes.size(),
                                                           fmt::join(game::menus::format_rects(hits.boxes), " ")));
        return;
    }
    if (action.starts_with("click:")) {
        // The id is not looked up in the hit boxes, so an action can be performed without its
        // element on the screen.
        actions.emplace_back(action.substr(6));
        return;
    }
    if (action.starts_with("set:")) {
        const std::string_view assignment = action.substr(4);
        // Split at the first equals sign, so the value may hold more of them: "a=b=c" sets a to
        // "b=c".
        const std::size_t eq = assignment.find('=');
        if (eq == std::string_view::npos)
            return refuse_action(action, "unknown_action");
        const std::string_view key = assignment.substr(0, eq);
        if (auto set = apply_choice(launcher.choices, key, assignment.substr(eq + 1)); !set)
            return refuse_action(action, text::quoted(set.error()));
        // Raised once the choice has been taken; a click on a map's row goes through
        // interpret_local and does not raise it.
        if (key == "map")
            launcher.reveal_map = true;
        return;
    }
    refuse_action(action, "unknown_action");
}

// Searches from the back, so where boxes overlap the one drawn last gets the click. A click beside
// every box drops the focus.
std::string click_id(const Hits& hits, float x, float y)
{
    for (auto box = hits.boxes.rbegin(); box != hits.boxes.rend(); ++box)
        if (inside(box->rect, x, y))
            return box->id;
    return "unfocus";
}

// Any row of a list shows which list the cursor is over, so the wheel needs no box of its own.
// Turning up over a map row gives "maps.scroll:-3".
std::optional<std::string> wheel_action(const Hits& hits, float x, float y, float amount)
{
    // NaN needs its own test: it is not greater than zero and would otherwise scroll down.
    if (amount == 0.0f || std::isnan(amount))
        return std::nullopt;
    // The amount gives just the direction; the distance is three rows per frame however far the
    // wheel turned.
    const int step = amount > 0.0f ? -3 : 3;
    for (const std::string_view prefix : {"map:", "rot."})
        for (const auto& box : hits.boxes)
            if (box.id.starts_with(prefix) && inside(box.rect, x, y))
                return fmt::format("{}.scroll:{}", prefix == "map:" ? "maps" : "rot", step);
    return std::nullopt;
}

ActionOutcome interpret_action(Launcher& launcher, const Options& options, const Started& started,
                               std::string_view action)
{
    ActionOutcome outcome;
    // "tab" needs the old focus to find the next field, and "focus:" sets a new one itself; every
    // other action ends the editing first.
    if (action != "tab" && !action.starts_with("focus:"))
        launcher.focus.reset();
    if (action.starts_with("play:")) {
        if (auto set = apply_choice(launcher.choices, "play", action.substr(5)); !set)
            havenrun::write_event("launcher_action_refused", fmt::format("id={} reason={}",
                                                                         havenrun::field_value(action),
                                                                         text::quoted(set.error())));
    } else if (action == "launch") {
        outcome.exit = start_game(launcher, options, started);
    } else if (action == "check_host") {
        start_host_check(launcher);
    } else if (action == "quit") {
        havenrun::write_event("launcher_quit", "");
        outcome.exit = true;
    } else if (!interpret_local(launcher, action)) {
        // Returns before the click is logged, so a text that nothing handles leaves one line in
        // the log. The focus it had dropped stays dropped.
        havenrun::write_event("launcher_action_ignored", fmt::format("id={}", havenrun::field_value(action)));
        return outcome;
    }
    havenrun::write_event("launcher_click",
                          fmt::format("id={} focus={}", havenrun::field_value(action), focus_text(launcher.focus)));
    return outcome;
}

void input(core::ResMut<Launcher> launcher, core::Res<Options> options, core::Res<core::FrameCount> frames,
           core::Res<Started> started, core::Res<Hits> hits, core::Local<KeyModifiers> modifiers,
           core::MessageReader<render::gpu::KeyInput> keys,
           core::MessageReader<render::gpu::KeyboardFocusLost> focus_lost,
           std::optional<core::Res<render::gpu::MouseButtons>> buttons,
           std::optional<core::Res<render::gpu::MouseWheel>> wheel,
           core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
           core::MessageWriter<core::AppExit> exit)
{
    std::vector<std::string> actions;
    std::vector<PasteRequest> pastes;
    // Asked before the clear, which uses the messages up so that the same loss does not reset the
    // modifiers again in the next frame.
    const bool lost = !focus_lost.is_empty();
    focus_lost.clear();
    // Copied into a vector because read_key_messages takes a span of consecutive keys.
    std::vector<render::gpu::KeyInput> pressed;
    for (const render::gpu::KeyInput& key : keys.read())
        pressed.push_back(key);
    read_key_messages(*launcher, *modifiers, lost, pressed, actions, pastes);
    for (const auto& [frame, action] : options->input) {
        // A scripted action runs in the one frame whose number equals its own; entries for the
        // same frame keep their order.
        if (frame != frames->value)
            continue;
        havenrun::write_event("launcher_action", fmt::format("frame={} action={}", frame, text::quoted(action)));
        perform_test_action(*launcher, *hits, action, actions, pastes);
    }
    // Without a window the queued actions and pastes go no further this frame, though typed text
    // is already in its field.
    const render::gpu::WindowState* window = windows.single();
    if (!window)
        return;
    // A click within one frame is down for that frame: it starts a drag and
    // sets the volume before the drag ends with it.
    const bool left_down = buttons && render::gpu::is_down(**buttons, 1);
    // Ends a drag whose button has gone up, before a press of this frame can begin a new one.
    if (launcher->dragging && !left_down)
        launcher->dragging.reset();
    const auto& cursor = window->cursor_position;
    // The right and lower bounds are excluded, so a cursor outside the window presses and scrolls
    // nothing.
    if (cursor && cursor->x >= 0.0 && cursor->x < window->physical_width && cursor->y >= 0.0 &&
        cursor->y < window->physical_height) {
        const auto x = static_cast<float>(cursor->x);
        const auto y = static_cast<float>(cursor->y);
        if (buttons && (*buttons)->just_pressed(1)) {
            std::string id = click_id(*hits, x, y);
            const auto paste = id.starts_with("paste:") ? field_named(id.substr(6)) : std::nullopt;
            if (const auto slider = id.starts_with("volume.slider:") ? slider_named(id.substr(14)) : std::nullopt) {
                launcher->dragging = slider;
                // A slider press queues no action, so interpret_action will not drop the focus and
                // it is done here.
                launcher->focus.reset();
            } else if (paste) {
                pastes.push_back({*paste, "button"});
            } else {
                actions.push_back(std::move(id));
            }
        }
        // The right button works on field boxes alone, where it pastes into the field under the
        // cursor; on other boxes it does nothing.
        if (buttons && (*buttons)->just_pressed(3)) {
            const std::string id = click_id(*hits, x, y);
            if (const auto field = id.starts_with("focus:") ? field_named(id.substr(6)) : std::nullopt)
                pastes.push_back({*field, "right_click"});
        }
        // Also runs in the frame of the press, so a plain click sets the volume. Just x counts, so
        // the cursor may leave the slider's row during a drag.
        if (launcher->dragging && left_down)
            set_volume_from_x(*launcher, *hits, *launcher->dragging, x);
        if (wheel)
            if (auto scroll = wheel_action(*hits, x, y, (*wheel)->steps))
                actions.push_back(std::move(*scroll));
    }
    // Asks for held rather than down: a button pressed and released within this frame was down for
    // the drag above but must not keep it into the next.
    if (launcher->dragging && !(buttons && (*buttons)->is_held(1)))
        launcher->dragging.reset();
    // An exit is merely written as a message here, so the actions left in the queue and the pastes
    // are still performed.
    for (const std::string& action : actions)
        if (interpret_action(*launcher, *options, *started, action).exit)
            exit.write(core::AppExit::success());
    for (const PasteRequest& paste : pastes)
        paste_into_field(*launcher, paste, render::gpu::read_clipboard_text());
}

} // namespace launcher
