// The host's lobby rules on plain data: what a request may put in a player's
// record, and what one second of the lobby decides.
#include "net/server/server.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace net::server {
namespace {

// Valid perks are 0 to 6; requested_perk turns anything higher into no perk.
constexpr std::uint8_t PERK_COUNT = 7;
// The highest level itself, not a count: a request for level 9 is stored as 6.
constexpr std::uint8_t LEVEL_LIMIT = 6;

bool is_control(char32_t code)
{
    return code <= 0x1F || (code >= 0x7F && code <= 0x9F);
}

// At most `limit` code points of `text`, without control characters; bytes
// that start no UTF-8 sequence go too, so a cut never splits one.
std::string without_controls(std::string_view text, std::size_t limit)
{
    std::string out;
    std::size_t kept = 0;
    std::size_t at = 0;
    // The limit counts the code points kept, so dropped control characters and stray bytes don't
    // use it up.
    while (at < text.size() && kept < limit) {
        char32_t code = 0;
        const std::size_t length = pkg_assets::text::decode_utf8(text, at, code);
        // A length of 0 means no sequence starts here; skipping a single byte keeps the loop
        // moving and lets the next valid character be found.
        if (length == 0) {
            ++at;
            continue;
        }
        if (!is_control(code)) {
            out.append(text.substr(at, length));
            ++kept;
        }
        at += length;
    }
    return out;
}

// Cuts the end and leaves the start: two spaces, Ann and a space trim to Ann at offset 2, so the
// first 2 + 3 = 5 bytes stay. The result points into the given text and must not outlive it.
std::string_view trim_end(std::string_view text)
{
    const std::string_view trimmed = pkg_assets::text::trim(text);
    if (trimmed.empty())
        return {};
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

std::string perk_text(const std::optional<std::uint8_t>& perk)
{
    return pkg_assets::text::optional(perk ? std::optional<std::string>(fmt::format("{}", *perk)) : std::nullopt);
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : " ") + part;
    return out;
}

} // namespace

std::string clean_name(std::string_view requested)
{
    // Trimming first keeps leading blanks from using up the limit. The cut can then end on a blank
    // inside the name, hence the second trim at the end.
    const std::string kept = without_controls(pkg_assets::text::trim(requested), NAME_LIMIT);
    const std::string_view name = trim_end(kept);
    return name.empty() ? std::string(DEFAULT_NAME) : std::string(name);
}

std::string clean_character(std::string_view requested)
{
    return without_controls(requested, CHARACTER_LIMIT);
}

namespace {

std::optional<std::uint8_t> requested_perk(const LobbyRequest& request)
{
    return request.perk && *request.perk < PERK_COUNT ? request.perk : std::optional<std::uint8_t>{};
}

} // namespace

// Puts the request through the same limits as apply_lobby_request, so both agree on what a change
// is: level 9 asked for by a player at level 6 is none.
bool changes_perk(const NetPlayer& player, const LobbyRequest& request)
{
    return requested_perk(request) != player.perk || std::min(request.level, LEVEL_LIMIT) != player.level;
}

// Returns the reason for a refusal, or nothing if the change is allowed. changed_at goes in and
// out: with 2 waves done, the first change sets it to 2, a second is refused, and after the next
// wave 3 differs from 2 and allows another. Before the match starts, changes are free and not
// noted.
std::optional<std::string_view> judge_perk_change(const PerkRules& rules, std::optional<std::uint32_t>& changed_at)
{
    if (!rules.started)
        return std::nullopt;
    // A perk asked for during a wave waits on the player's own machine for
    // the wave's end, and one change is all the time between two wave ends allows.
    if (rules.wave_running)
        return "wave_in_progress";
    if (!rules.once_per_wave)
        return std::nullopt;
    if (changed_at == rules.waves_done)
        return "once_per_wave";
    changed_at = rules.waves_done;
    return std::nullopt;
}

// Compares each cleaned field with the record and writes those that differ; the result says
// whether any did. With log false it does the same work silently, which lets a caller try a
// request on a copy.
bool apply_lobby_request(NetPlayer& player, const LobbyRequest& request, std::uint32_t travel, bool started,
                         std::string_view from, bool log)
{
    const bool current_travel = request.travel == travel;
    if (log && request.ready && !current_travel && !player.ready)
        havenrun::write_event("net_ready_ignored", fmt::format("peer={} from={} request_travel={} host_travel={}",
                                                               player.peer, from, request.travel, travel));
    std::vector<std::string> changes;
    if (std::string name = clean_name(request.name); name != player.name) {
        changes.push_back("name=" + pkg_assets::text::quoted(name));
        player.name = std::move(name);
    }
    const std::optional<std::uint8_t> perk = requested_perk(request);
    if (perk != player.perk) {
        changes.push_back("perk=" + perk_text(perk));
        player.perk = perk;
    }
    if (const std::uint8_t level = std::min(request.level, LEVEL_LIMIT); level != player.level) {
        changes.push_back(fmt::format("level={}", level));
        player.level = level;
    }
    // In the lobby a request without valid readiness takes it back; once the match has started, a
    // ready player stays ready whatever the request says.
    const bool ready = request.ready && current_travel ? true : started && player.ready;
    if (ready != player.ready) {
        changes.push_back(fmt::format("ready={}", ready));
        player.ready = ready;
    }
    if (std::string character = clean_character(request.character); character != player.character) {
        changes.push_back("character=" + havenrun::field_value(character));
        player.character = std::move(character);
    }
    if (changes.empty())
        return false;
    if (log)
        havenrun::write_event("net_lobby_update", fmt::format("peer={} from={} {}", player.peer, from, joined(changes)));
    return true;
}

LobbyStep lobby_second(PendingMatchTimer& timer, std::size_t players, std::size_t ready)
{
    LobbyStep step;
    // Read before the wait can end below, so wait_over is true just in the second that ends it.
    step.waited = timer.waiting;
    // An empty lobby starts the wait for players over from zero.
    if (players == 0) {
        timer.waiting = true;
        timer.elapsed = 0;
        return step;
    }
    if (timer.waiting) {
        ++timer.elapsed;
        // The wait ends early when the lobby is full, else when FIRST_PLAYER_WAIT seconds have
        // passed. The second that ends it goes on to the decisions below.
        if (players != PLAYER_LIMIT && timer.elapsed < FIRST_PLAYER_WAIT)
            return step;
        timer.waiting = false;
    }
    step.decided = true;
    if (players >= COUNTDOWN_PLAYERS) {
        ++timer.elapsed;
        // 65 % in whole numbers, so no rounding of 0.65 decides a tie.
        const bool enough = ready * 100 >= players * 65 || timer.elapsed > LOBBY_PATIENCE;
        // With 2 of 3 ready, 200 >= 195 lets the countdown run; with 1 of 2, 100 < 130 doesn't. If
        // readiness falls back, the countdown pauses at its value, and since it stops at 0,
        // timed_out comes once.
        if (enough && timer.countdown > 0) {
            --timer.countdown;
            step.show = timer.countdown;
            step.timed_out = timer.countdown == 0;
        }
    }
    step.wait_over = step.waited;
    step.all_ready = ready == players;
    return step;
}

// Turns "a b" into "a_b", so the reason stays one word in a log line whose fields are separated by
// spaces.
std::string leave_reason(std::string_view cause)
{
    std::string reason(cause);
    std::ranges::replace(reason, ' ', '_');
    return reason;
}

} // namespace net::server
