/*
 * Parses the command line through one table that pairs each option name with a handler. The parser
 * takes a name, finds its handler and lets it take its own value from a shared cursor and write it
 * into the result; the first failure ends the parse with a finished message. A second walk over
 * the same table splits the arguments without keeping any settings, so that a request for help or
 * version is found even among arguments the parser would reject. The remaining code words the
 * help, version and error output and settles the name of the first map.
 */
#include "base/args.hpp"

#include "game/menus.hpp"
#include "game/map_rotation.hpp"
#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "base/net_protocol.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace havenrun {
namespace {

namespace text = pkg_assets::text;

using Result = std::expected<void, std::string>;

// The map a run starts on when --map names none.
constexpr std::string_view DEFAULT_MAP = "BH-WestLondon";

// The brackets are syntax, because help_text cuts this string into lines by them: they must
// balance, and each entry needs its own outermost pair. Nothing ties the string to OPTIONS, so a
// new option has to be added in both places. --help, -h and --version are listed here but have no
// handler; parse_args would call them unknown, so info_request has to be asked first.
constexpr std::string_view USAGE =
    "usage: havenrun [--map NAME] [--frames N] [--camera X,Y,Z,YAW,PITCH] [--screenshot F1,F2,..] "
    "[--input FRAME:ACTION,..] [--fly] [--autowalk SECONDS] [--zed] [--gorefast] [--always-sever] "
    "[--zed-at X,Y,Z] [--spawn NAME] [--god] [--give all|CLASS,..] [--fps N] [--window WxH] "
    "[--display windowed|borderless|fullscreen] [--fov DEG] [--brightness PERCENT] [--gamma-ramp on|off|B,C,G] "
    "[--msaa 0|2|4|8] [--anisotropy 1|2|4|8|16] [--effects-resolution full|half|quarter] "
    "[--blur-resolution full|half] [--mode waves|debug] [--length short|normal|long] "
    "[--difficulty beginner|normal|hard|suicidal|hoe] [--wave N] [--mute] [--no-vsync] [--character NAME] "
    "[--behind-view] [--behind-yaw DEG] [--perk NAME] [--perk-level 0-6] [--lobby | --no-lobby] [--name NAME] "
    "[--host [PORT] | --join ADDR[:PORT]] [--trader-menu nu|bh] [--sensitivity 0.25-25] "
    "[--invert-mouse | --no-invert-mouse] [--map-list MAP,MAP,..] [--map-vote | --no-map-vote] "
    "[--vote-time SECONDS] [--log FILE] [--settings FILE] [--vote-test FRAME] [--loading-test MAP] "
    "[--map-hop MAP,MAP,.. [--map-hop-every FRAMES]] [--help | -h] [--version]";

// Raised with every release; the network protocol id says which builds can play together.
constexpr std::string_view PROGRAM_VERSION = "0.1.0";

// The arguments not yet read.
struct Cursor {
    // A view of the caller's strings. What peek and take hand out points into them and is valid
    // only while they live.
    std::span<const std::string> args;
    // Index of the next unread argument. Right after a value was taken, next - 1 is that value,
    // which read_perk_level uses for its message.
    std::size_t next = 0;

    bool done() const { return next >= args.size(); }
    std::optional<std::string_view> peek() const
    {
        return done() ? std::nullopt : std::optional<std::string_view>(args[next]);
    }
    // Must not be called when done() is true: the index is not checked here.
    std::string_view take() { return args[next++]; }
};

// The option's value: the next argument whatever it looks like.
std::expected<std::string_view, std::string> value_of(Cursor& cursor, std::string_view missing)
{
    // A leading dash has no meaning here. That lets "--behind-yaw -90" reach the number reader,
    // and it also means that "--map --fly" names a map "--fly" and leaves flying off.
    if (cursor.done())
        return std::unexpected(std::string(missing));
    return cursor.take();
}

std::unexpected<std::string> bad(std::string_view prefix, std::string_view value, std::string_view suffix = "")
{
    return std::unexpected(fmt::format("{}{}{}", prefix, value, suffix));
}

// Options whose value is a plain number not trimmed.
template <typename Number, typename Read>
std::expected<Number, std::string> number_value(
    Cursor& cursor, std::string_view missing, std::string_view bad_prefix, Read read)
{
    const auto value = value_of(cursor, missing);
    if (!value)
        return std::unexpected(value.error());
    const std::optional<Number> number = read(*value);
    // The reader only says that it failed, so the message is built here from the argument as
    // typed.
    if (!number)
        return bad(bad_prefix, *value);
    return *number;
}

// Options whose whole value goes through one reader that words its own message.
template <typename Reader>
auto read_value(Cursor& cursor, std::string_view missing, Reader reader)
    -> decltype(reader(std::string_view{}))
{
    const auto value = value_of(cursor, missing);
    if (!value)
        return std::unexpected(value.error());
    // The return type is the reader's own, so its error type must be able to take the std::string
    // of the missing-value message.
    return reader(*value);
}

// Options whose value is a word; the caller words the bad-value message.
template <typename Reader>
std::expected<std::uint8_t, std::string> word_value(
    Cursor& cursor, std::string_view missing, Reader reader, std::string_view bad_prefix, std::string_view bad_suffix)
{
    const auto value = value_of(cursor, missing);
    if (!value)
        return std::unexpected(value.error());
    const std::optional<std::uint8_t> code = reader(*value);
    if (!code)
        return bad(bad_prefix, *value, bad_suffix);
    return *code;
}

std::expected<std::string, std::string> text_value(Cursor& cursor, std::string_view missing)
{
    const auto value = value_of(cursor, missing);
    if (!value)
        return std::unexpected(value.error());
    return std::string(*value);
}

// Stores an expected value into a field, or passes the failure on.
template <typename Field, typename Value>
Result store(Field& field, std::expected<Value, std::string> value)
{
    // The field is written on success only. It may be a plain value or an optional such as map, as
    // long as the value can be assigned to it.
    if (!value)
        return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

// An action's word is lower-cased; its arguments after the first colon
// (a class, a map, a perk name) keep the case they were typed in.
std::string action_text(std::string_view action)
{
    // Splits at the first colon only, and the second part keeps that colon: "GIVE:Knife:Two"
    // becomes "give:Knife:Two". Without a colon the whole text is the word.
    const std::size_t colon = action.find(':');
    if (colon == std::string_view::npos)
        return text::ascii_lower(action);
    return text::ascii_lower(action.substr(0, colon)) + std::string(action.substr(colon));
}

Result read_input(Cursor& cursor, Args& args)
{
    const auto value = value_of(cursor, "--input needs FRAME:ACTION,...");
    if (!value)
        return std::unexpected(value.error());
    for (const std::string_view item : split_commas(*value)) {
        // Only the first colon separates the frame, so the action may hold more of them:
        // "120:Trader:4" is frame 120 with the action "trader:4".
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos)
            return bad("bad --input item: ", item);
        const std::optional<std::uint32_t> frame = text::read_u32(text::trim(item.substr(0, colon)));
        if (!frame)
            return bad("bad --input frame: ", item);
        // Appends, so a second --input adds to the first instead of replacing it. Items stored
        // before a bad one do no harm, because parse_args then returns the error and no Args.
        args.inputs.push_back({*frame, action_text(text::trim(item.substr(colon + 1)))});
    }
    return {};
}

Result read_window(Cursor& cursor, Args& args)
{
    const auto value = value_of(cursor, "--window needs WxH");
    if (!value)
        return std::unexpected(value.error());
    // Splits at the first lower-case x: "1280x720" gives 1280 and 720, while "1280X720" is
    // refused. Both halves have to be read before the field is set, so a size is never half
    // stored.
    const std::size_t x = value->find('x');
    if (x == std::string_view::npos)
        return bad("bad --window value: ", *value);
    const std::optional<std::uint32_t> width = text::read_u32(value->substr(0, x));
    if (!width)
        return bad("bad --window width: ", *value);
    const std::optional<std::uint32_t> height = text::read_u32(value->substr(x + 1));
    if (!height)
        return bad("bad --window height: ", *value);
    args.window = {*width, *height};
    return {};
}

Result read_zed_at(Cursor& cursor, Args& args)
{
    const auto value = value_of(cursor, "--zed-at needs X,Y,Z");
    if (!value)
        return std::unexpected(value.error());
    const auto numbers = parse_float_list(*value);
    if (!numbers)
        return std::unexpected(numbers.error());
    // The list reader accepts other lengths, so the count is checked before the three elements are
    // indexed.
    if (numbers->size() != 3)
        return bad("--zed-at needs three numbers: ", *value);
    args.zed_at = std::array<float, 3>{(*numbers)[0], (*numbers)[1], (*numbers)[2]};
    return {};
}

Result read_fps(Cursor& cursor, Args& args)
{
    const auto value = value_of(cursor, "--fps needs a number");
    if (!value)
        return std::unexpected(value.error());
    const std::optional<double> fps = text::read_f64(*value);
    if (!fps)
        return bad("bad --fps value: ", *value);
    // Written so that NaN fails too.
    if (!(*fps >= 1.0 && *fps <= 1000.0))
        return bad("--fps must be between 1 and 1000: ", *value);
    args.fps = *fps;
    return {};
}

Result read_perk(Cursor& cursor, Args& args)
{
    const auto value = value_of(
        cursor, "--perk needs a name (medic, support, sharpshooter, commando, berserker, firebug, demolitions)");
    if (!value)
        return std::unexpected(value.error());
    // Tested before parse_perk, because that function answers an unknown word with NO_PERK.
    // Without this step a wanted "none" could not be told from a typing error.
    if (text::equals_ignoring_ascii_case(*value, "none")) {
        args.perk = game::perks::NO_PERK;
        return {};
    }
    const std::uint8_t perk = game::perks::parse_perk(*value);
    if (perk == game::perks::NO_PERK)
        return bad("bad --perk value: ", *value,
            " (medic, support, sharpshooter, commando, berserker, firebug, demolitions or none)");
    args.perk = perk;
    return {};
}

Result read_perk_level(Cursor& cursor, Args& args)
{
    const auto level = number_value<std::uint8_t>(
        cursor, "--perk-level needs a number 0-6", "bad --perk-level value: ", text::read_u8);
    if (!level)
        return std::unexpected(level.error());
    // The reader admits any 8-bit number, so the upper bound is checked here: 7 is read and then
    // refused. number_value returns only the number, so the text for the message is fetched back
    // from the cursor.
    if (*level > 6)
        return bad("--perk-level must be 0 to 6: ", cursor.args[cursor.next - 1]);
    args.perk_level = *level;
    return {};
}

// Digits only: typed as a port, whatever its size.
bool is_port_number(std::string_view text)
{
    // The size is left open on purpose of the callers: "70000" still counts as an attempt at a
    // port, so read_host can name the real problem and scan_options keeps it with --host. The
    // empty test is needed because all_of is true for an empty text.
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::string_view NET_TWICE = "--host and --join cannot be used together";

Result read_host(Cursor& cursor, Args& args)
{
    // The network choice can be made once. After either --host or --join the field no longer holds
    // NetNone, and any further one is refused.
    if (!std::holds_alternative<NetNone>(args.net))
        return std::unexpected(std::string(NET_TWICE));
    // The port is optional: the next argument is taken only when it is one.
    const std::optional<std::string_view> next = cursor.peek();
    // Three outcomes: "--host 7800" takes the number, "--host --mute" leaves the next argument for
    // the parser and uses the default port, and "--host 70000" fails with the range message.
    // Without that last case the number would stay unread and be reported as an unknown argument.
    const std::optional<std::uint16_t> port = next ? parse_port(*next) : std::nullopt;
    if (port)
        cursor.take();
    else if (next && is_port_number(*next))
        return bad("--host port ", *next, " is out of range (0 to 65535)");
    args.net = NetHost{port.value_or(net::DEFAULT_GAME_PORT)};
    return {};
}

Result read_join(Cursor& cursor, Args& args)
{
    const auto value = value_of(cursor, "--join needs an address, e.g. 127.0.0.1 or 192.168.1.20:7707");
    if (!value)
        return std::unexpected(value.error());
    if (!std::holds_alternative<NetNone>(args.net))
        return std::unexpected(std::string(NET_TWICE));
    const auto address = net::parse_join_address(*value);
    if (!address)
        return std::unexpected(address.error());
    args.net = NetJoin{*address};
    return {};
}

Result read_map_hop(Cursor& cursor, Args& args)
{
    const auto value = value_of(cursor, "--map-hop needs map names, e.g. BH-Farm,BH-Manor");
    if (!value)
        return std::unexpected(value.error());
    std::vector<std::string> maps = parse_map_hop_list(*value);
    // An empty list counts as a bad value, so once this option has been accepted the field holds
    // at least one map.
    if (maps.empty())
        return bad("bad --map-hop value: ", *value);
    args.map_hop = std::move(maps);
    return {};
}

Result read_map_hop_every(Cursor& cursor, Args& args)
{
    const auto frames = number_value<std::uint32_t>(
        cursor, "--map-hop-every needs a number of frames", "bad --map-hop-every value: ", text::read_u32);
    if (!frames)
        return std::unexpected(frames.error());
    // Zero is a readable number, so it needs its own check and message.
    if (*frames == 0)
        return std::unexpected(std::string("--map-hop-every must be at least 1"));
    args.map_hop_every = *frames;
    return {};
}

// A reader's own message put behind a prefix: "bad --vote-time value: " + message.
template <typename Reader>
auto prefixed(std::string_view prefix, Reader reader)
{
    // The return type is spelled out because the two returns have different types and could not be
    // deduced together. The prefix is captured as a view, so its text must outlive the returned
    // function; the string literals used in the table do.
    return [prefix, reader](std::string_view value) -> decltype(reader(value)) {
        auto result = reader(value);
        if (!result)
            return std::unexpected(fmt::format("{}{}", prefix, result.error()));
        return result;
    };
}

using Handler = Result (*)(Cursor&, Args&);

// A handler must take exactly its own value from the cursor. Anything it leaves behind is read by
// parse_args as the next option name.
struct Option {
    std::string_view name;
    // A plain function pointer, so a lambda used as a handler cannot capture anything.
    Handler apply;
};

// Names are matched exactly, case included, and option_names reports them in this order. A handler
// that needs a value must fail on an empty cursor, because needs_value finds out that way. Pairs
// such as --lobby and --no-lobby write one field, so the later one on the command line wins.
const Option OPTIONS[] = {
    {"--map", [](Cursor& c, Args& a) { return store(a.map, text_value(c, "--map needs a name")); }},
    {"--frames", [](Cursor& c, Args& a) {
         return store(a.frames,
             number_value<std::uint32_t>(c, "--frames needs a number", "bad --frames value: ", text::read_u32));
     }},
    {"--camera", [](Cursor& c, Args& a) {
         return store(a.camera, read_value(c, "--camera needs X,Y,Z,YAW,PITCH", parse_camera_pose));
     }},
    {"--screenshot", [](Cursor& c, Args& a) {
         return store(a.screenshot_frames, read_value(c, "--screenshot needs frame numbers", parse_frame_list));
     }},
    {"--input", read_input},
    {"--fly", [](Cursor&, Args& a) { a.fly = true; return Result{}; }},
    {"--autowalk", [](Cursor& c, Args& a) {
         return store(a.autowalk,
             number_value<float>(c, "--autowalk needs seconds", "bad --autowalk value: ", text::read_f32));
     }},
    {"--zed", [](Cursor&, Args& a) { a.zed = true; return Result{}; }},
    {"--gorefast", [](Cursor&, Args& a) { a.gorefast = true; return Result{}; }},
    {"--always-sever", [](Cursor&, Args& a) { a.always_sever = true; return Result{}; }},
    {"--zed-at", read_zed_at},
    {"--spawn", [](Cursor& c, Args& a) { return store(a.spawn, text_value(c, "--spawn needs a zed name")); }},
    {"--god", [](Cursor&, Args& a) { a.god = true; return Result{}; }},
    {"--give", [](Cursor& c, Args& a) {
         return store(a.give, text_value(c, "--give needs \"all\" or weapon class names"));
     }},
    {"--fps", read_fps},
    {"--window", read_window},
    {"--display", [](Cursor& c, Args& a) {
         return store(a.display,
             word_value(c, "--display needs windowed, borderless or fullscreen", parse_display_mode,
                 "bad --display value: ", " (windowed, borderless or fullscreen)"));
     }},
    {"--fov", [](Cursor& c, Args& a) { return store(a.fov, read_value(c, "--fov needs degrees", parse_fov)); }},
    {"--brightness", [](Cursor& c, Args& a) {
         return store(a.brightness, read_value(c, "--brightness needs a percentage", parse_brightness));
     }},
    {"--gamma-ramp", [](Cursor& c, Args& a) {
         return store(a.gamma_ramp,
             read_value(c, "--gamma-ramp needs on, off or BRIGHTNESS,CONTRAST,GAMMA", parse_gamma_ramp));
     }},
    {"--msaa", [](Cursor& c, Args& a) {
         return store(a.msaa, read_value(c, "--msaa needs 0, 2, 4 or 8", parse_msaa));
     }},
    {"--anisotropy", [](Cursor& c, Args& a) {
         return store(a.anisotropy, read_value(c, "--anisotropy needs 1, 2, 4, 8 or 16", parse_anisotropy));
     }},
    {"--effects-resolution", [](Cursor& c, Args& a) {
         return store(a.effects_resolution,
                      read_value(c, "--effects-resolution needs full, half or quarter", parse_effects_resolution));
     }},
    {"--blur-resolution", [](Cursor& c, Args& a) {
         return store(a.blur_resolution, read_value(c, "--blur-resolution needs full or half", parse_blur_resolution));
     }},
    {"--mode", [](Cursor& c, Args& a) {
         // Records that the option was typed, which the value cannot show when it equals the
         // default. It is set before the value is read, but a bad value makes parse_args return no
         // Args at all. --length and --difficulty work the same way.
         a.mode_given = true;
         return store(a.mode, word_value(c, "--mode needs waves or debug", parse_game_mode, "bad --mode value: ",
                                  " (waves or debug)"));
     }},
    {"--length", [](Cursor& c, Args& a) {
         a.length_given = true;
         return store(a.length,
             word_value(c, "--length needs short, normal or long", parse_match_length, "bad --length value: ", ""));
     }},
    {"--difficulty", [](Cursor& c, Args& a) {
         a.difficulty_given = true;
         return store(a.difficulty,
             word_value(c, "--difficulty needs beginner, normal, hard, suicidal or hoe", parse_difficulty,
                 "bad --difficulty value: ", " (beginner, normal, hard, suicidal or hoe)"));
     }},
    {"--wave", [](Cursor& c, Args& a) {
         return store(a.wave, number_value<std::uint64_t>(c, "--wave needs a number", "bad --wave value: ",
                                  text::read_u64));
     }},
    {"--mute", [](Cursor&, Args& a) { a.mute = true; return Result{}; }},
    {"--no-vsync", [](Cursor&, Args& a) { a.no_vsync = true; return Result{}; }},
    {"--character", [](Cursor& c, Args& a) {
         return store(a.character, text_value(c, "--character needs a name, e.g. Vi_Diradi"));
     }},
    {"--behind-view", [](Cursor&, Args& a) { a.behind_view = true; return Result{}; }},
    {"--behind-yaw", [](Cursor& c, Args& a) {
         return store(a.behind_yaw,
             number_value<float>(c, "--behind-yaw needs degrees", "bad --behind-yaw value: ", text::read_f32));
     }},
    {"--perk", read_perk},
    {"--perk-level", read_perk_level},
    {"--lobby", [](Cursor&, Args& a) { a.lobby = Toggle::on; return Result{}; }},
    {"--no-lobby", [](Cursor&, Args& a) { a.lobby = Toggle::off; return Result{}; }},
    {"--name", [](Cursor& c, Args& a) { return store(a.name, text_value(c, "--name needs a player name")); }},
    {"--host", read_host},
    {"--join", read_join},
    {"--trader-menu", [](Cursor& c, Args& a) {
         return store(a.trader_menu, word_value(c, "--trader-menu needs nu or bh", parse_trader_menu_style,
                                         "bad --trader-menu value: ", " (nu or bh)"));
     }},
    {"--sensitivity", [](Cursor& c, Args& a) {
         return store(a.sensitivity,
             read_value(c, "--sensitivity needs a number from 0.25 to 25",
                 prefixed("bad --sensitivity value: ", game::menus::parse_mouse_sensitivity)));
     }},
    {"--invert-mouse", [](Cursor&, Args& a) { a.invert_mouse = Toggle::on; return Result{}; }},
    {"--no-invert-mouse", [](Cursor&, Args& a) { a.invert_mouse = Toggle::off; return Result{}; }},
    {"--map-list", [](Cursor& c, Args& a) {
         // Both returns name Result so that the lambda has a single return type and converts to
         // Handler.
         const auto value = value_of(c, "--map-list needs map names, e.g. BH-Farm,BH-Manor");
         if (!value)
             return Result(std::unexpected(value.error()));
         a.map_list = parse_map_list(*value);
         return Result{};
     }},
    {"--map-vote", [](Cursor&, Args& a) { a.map_vote = Toggle::on; return Result{}; }},
    {"--no-map-vote", [](Cursor&, Args& a) { a.map_vote = Toggle::off; return Result{}; }},
    {"--vote-time", [](Cursor& c, Args& a) {
         return store(a.vote_time, read_value(c, "--vote-time needs seconds",
                                       prefixed("bad --vote-time value: ", game::map_rotation::parse_vote_time)));
     }},
    {"--log", [](Cursor& c, Args& a) { return store(a.log, text_value(c, "--log needs a file name")); }},
    {"--settings", [](Cursor& c, Args& a) {
         return store(a.settings, text_value(c, "--settings needs a file name"));
     }},
    {"--vote-test", [](Cursor& c, Args& a) {
         return store(a.vote_test, number_value<std::uint32_t>(c, "--vote-test needs a frame number",
                                       "bad --vote-test frame: ", text::read_u32));
     }},
    {"--loading-test", [](Cursor& c, Args& a) {
         return store(a.loading_test, text_value(c, "--loading-test needs a map name, e.g. BH-Manor"));
     }},
    {"--map-hop", read_map_hop},
    {"--map-hop-every", read_map_hop_every},
};

// The pointer leads into the static table and stays valid. Null means an unknown name, which
// parse_args reports and scan_options passes on without a value.
const Option* find_option(std::string_view name)
{
    for (const Option& option : OPTIONS)
        if (option.name == name)
            return &option;
    return nullptr;
}

// Whether the option reads the argument after it, asked of the option itself:
// one that fails with nothing left to read needs a value.
bool needs_value(const Option& option)
{
    // Runs the real handler on an empty cursor and a throwaway Args: --fly succeeds, so it needs
    // nothing, while --fps fails for want of a value. Handlers must therefore touch nothing but
    // their two parameters. --host succeeds here too, since its port is optional, and so needs its
    // own branch in scan_options.
    Cursor nothing_left{};
    Args scratch;
    return !option.apply(nothing_left, scratch);
}

} // namespace

// Splits the arguments into names and values without reporting errors: an unknown argument becomes
// an item without a value, and a bad value is kept unread.
std::vector<ScannedOption> scan_options(std::span<const std::string> arguments)
{
    std::vector<ScannedOption> scanned;
    Cursor cursor{arguments};
    while (!cursor.done()) {
        const std::string_view argument = cursor.take();
        const Option* option = find_option(argument);
        ScannedOption item{argument, std::nullopt};
        if (argument == "--host") {
            // Uses the digit test and not parse_port, so an out-of-range port stays with its
            // option, as it does in read_host.
            if (const auto next = cursor.peek(); next && is_port_number(*next))
                item.value = cursor.take();
        } else if (option != nullptr && needs_value(*option) && !cursor.done()) {
            // Taking the value here keeps it from being seen as an option: in "--name --help" the
            // second word is a name, not a call for help. An option at the very end simply keeps
            // no value.
            item.value = cursor.take();
        }
        scanned.push_back(item);
    }
    return scanned;
}

std::expected<Args, std::string> parse_args(std::span<const std::string> arguments)
{
    Args args;
    Cursor cursor{arguments};
    while (!cursor.done()) {
        const std::string_view argument = cursor.take();
        const Option* option = find_option(argument);
        if (option == nullptr)
            return std::unexpected(fmt::format("unknown argument: {}", argument));
        // The handler moves the cursor past its own value, so the loop always resumes at the next
        // name.
        if (Result applied = option->apply(cursor, args); !applied)
            return std::unexpected(std::move(applied.error()));
    }
    // Checked after the loop because the options may come in either order. Only an explicit
    // --no-lobby conflicts; leaving the lobby options out does not.
    if (!std::holds_alternative<NetNone>(args.net) && args.lobby == Toggle::off)
        return std::unexpected(
            std::string("--no-lobby cannot be used with --host / --join (a network game starts in the lobby)"));
    return args;
}

std::string_view usage_text() { return USAGE; }

std::vector<std::string_view> option_names()
{
    std::vector<std::string_view> names;
    for (const Option& option : OPTIONS)
        names.push_back(option.name);
    return names;
}

// Help returns at once while version is only remembered, so "--version --help" gives the help.
InfoRequest info_request(std::span<const std::string> arguments)
{
    InfoRequest request = InfoRequest::none;
    for (const ScannedOption& option : scan_options(arguments)) {
        if (option.name == "--help" || option.name == "-h")
            return InfoRequest::help;
        if (option.name == "--version")
            request = InfoRequest::version;
    }
    return request;
}

std::string version_text()
{
    return fmt::format("havenrun {} (network protocol {:#x})\n", PROGRAM_VERSION, net::PROTOCOL_ID);
}

std::string help_text()
{
    // One option to a line, so that every option and its values can be read.
    std::string out = "usage: havenrun [OPTION]...\nPlays an installed copy of Bleakhaven (BH_ROOT names the install).\n";
    // Drops the words before the first bracket, which the new heading replaces.
    std::string_view rest = USAGE.substr(USAGE.find('['));
    // Number of brackets open at this point. Only the outermost pair marks an entry; inner ones
    // are part of its text. "[--host [PORT] | --join ADDR[:PORT]]" rises to 2 at each inner
    // bracket and comes out as the single line "--host [PORT] | --join ADDR[:PORT]".
    int depth = 0;
    std::string item;
    for (const char c : rest) {
        // Every opening bracket is counted, but only one found at depth 0 is left out of the text.
        if (c == '[' && depth++ == 0)
            continue;
        // The depth falls only on a closing bracket, since the second test is not reached
        // otherwise. Back at 0, the entry is complete.
        if (c == ']' && --depth == 0) {
            out += "  " + item + "\n";
            item.clear();
            continue;
        }
        // Leaves out the blanks between entries.
        if (depth > 0)
            item += c;
    }
    return out;
}

namespace {

// The message with each hidden character escaped as the log escapes it, so that
// typed control characters cannot drive the terminal.
std::string terminal_safe(std::string_view message)
{
    std::string out;
    // The index is moved in the body, by a whole character or by one byte, so that a multi-byte
    // character is judged as a unit.
    for (std::size_t at = 0; at < message.size();) {
        char32_t code = 0;
        const std::size_t length = text::decode_utf8(message, at, code);
        // A length of 0 means that no character could be decoded at this byte. The byte is then
        // shown in hex, 0xff as \xff, and skipped alone, so decoding resumes at the next one;
        // without the step the loop would not end.
        if (length == 0) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(message[at]));
            ++at;
            continue;
        }
        out += text::is_hidden_character(code) ? text::hidden_escape(code) : std::string(message.substr(at, length));
        at += length;
    }
    return out;
}

} // namespace

// Reports one failure twice, to the stream with the usage text and to the event log, each with its
// own escaping. The result is 1 in every case.
int report_command_line_error(std::string_view message, std::FILE* out)
{
    fmt::print(out, "error: {}\n{}\n", terminal_safe(message), USAGE);
    // Pushes the text out of the stream's buffer before the log is written.
    std::fflush(out);
    // The message holds the typed arguments: quoted, so they cannot forge fields.
    write_event("error", "reason=" + pkg_assets::text::quoted(message));
    return 1;
}

// Gives the map name without its file ending, or the default map when none was named. The loop
// removes repeated endings, so "BH-Farm.rom.rom" becomes "BH-Farm". The comparison is
// case-sensitive, and ".ROM" stays.
std::string first_map_name(const std::optional<std::string>& map)
{
    std::string name = map.value_or(std::string(DEFAULT_MAP));
    while (name.ends_with(".rom"))
        name.resize(name.size() - 4);
    return name;
}

std::optional<std::string> first_map_problem(const Args& args)
{
    // Judges the name after the ending is removed but quotes it as typed. Without --map there is
    // nothing to check. parse_args does not call this, so a bad map name passes the parser and has
    // to be asked for separately.
    if (args.map && !net::is_plain_map_name(first_map_name(args.map)))
        return fmt::format("bad --map value: {} (a map name without folders, blanks or \"=\")", *args.map);
    return std::nullopt;
}

} // namespace havenrun
