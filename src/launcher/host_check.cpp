/*
 * Puts two slow questions, what a host is playing and whether the game would refuse PLAY's
 * options, on worker threads so that the frame need not wait for them. A start function makes a
 * shared slot, gives the worker one share and leaves the other in the launcher. The poll at the
 * end looks into both slots, and a filled one becomes a status line or goes on to finish_start. An
 * edit made meanwhile drops the launcher's share, and the worker then fills a slot that nobody
 * reads.
 */
#include "launcher/host_check.hpp"

#include "core/threads.hpp"

#include "game/difficulty.hpp"
#include "launcher/launch.hpp"
#include "launcher/run.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "base/net_protocol.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace launcher {
namespace {

namespace text = pkg_assets::text;

// Empty when the text does not parse or its code lies past the table's end, so an odd answer
// leaves a gap in the line instead of reading out of bounds.
std::string_view difficulty_name(std::string_view difficulty)
{
    const std::optional<std::uint8_t> code = havenrun::parse_difficulty(difficulty);
    const auto& table = game::difficulty::DIFFICULTY_TABLE;
    return code && *code < table.size() ? table[*code].display_name : std::string_view();
}

// Both the start of a check and its poll go through this, so blanks typed around the address do
// not count as an edit.
std::string trimmed_address(const Launcher& launcher)
{
    return std::string(text::trim(launcher.choices.address));
}

// A check's work on a thread of its own, detached (it owns what it reads); on
// the caller, once, when the system will not give a thread.
template <typename Work>
void run_off_the_frame(Work work, std::string_view pool)
{
    // Passed without a move, because the work must still be whole for the direct call below when
    // no thread starts.
    auto thread = core::start_thread(work);
    if (thread) {
        thread->detach();
        return;
    }
    havenrun::write_event("threads_limited", fmt::format("pool=launcher_{} wanted=1 started=0 error={}", pool,
                                                         havenrun::field_value(thread.error())));
    // The frame does wait here, but the work fills the same slot, so the next poll finds the
    // answer as usual.
    work();
}

} // namespace

std::string host_answer_text(const net::query::HostInfo& info)
{
    // Tested before anything else: another protocol's map, mode and player fields are not put on
    // the line.
    if (info.protocol != net::PROTOCOL_ID)
        return "The host runs a different version of Havenrun.";
    return fmt::format("{} - {} {} {} - {}/{} players{}", info.map, info.mode, info.length,
                       difficulty_name(info.difficulty), info.players, info.max_players,
                       info.match_started ? " - started" : "");
}

void start_host_check(Launcher& launcher)
{
    const std::string address = trimmed_address(launcher);
    if (address.empty()) {
        launcher.status = "Type the host's address first.";
        return;
    }
    auto slot = std::make_shared<net::query::HostCheckSlot>();
    havenrun::write_event("launcher_host_check",
                          fmt::format("address={} state=asking", havenrun::field_value(address)));
    // The address is stored beside its text because take_host_check compares it with the typed one
    // to notice an edit.
    launcher.host_info = std::pair{address, fmt::format("Asking {}...", address)};
    // The thread owns a share of its slot, so a dropped check's answer has somewhere to go.
    const auto ask = [address, slot] { net::query::run_host_check(address, *slot); };
    run_off_the_frame(ask, "host_check");
    launcher.host_check = std::move(slot);
}

void take_host_check(Launcher& launcher)
{
    const std::string address = trimmed_address(launcher);
    if (launcher.host_info && launcher.host_info->first != address) {
        launcher.host_info.reset();
        launcher.host_check.reset();
    }
    if (!launcher.host_check)
        return;
    std::optional<net::query::HostCheckOutcome> outcome;
    {
        // The inner scope ends the lock before the slot is let go below, which may destroy the
        // mutex with it.
        const std::lock_guard hold(launcher.host_check->lock);
        outcome = std::exchange(launcher.host_check->outcome, std::nullopt);
    }
    if (!outcome)
        return;
    launcher.host_check.reset();
    const std::string field = havenrun::field_value(address);
    // The outer optional is known to be set here; this tests the result inside it, which holds
    // either an answer or an error text.
    if (!*outcome) {
        havenrun::write_event("launcher_host_check", fmt::format("address={} state=failed reason={}", field,
                                                                 text::quoted(outcome->error())));
        launcher.host_info = std::pair{address, fmt::format("No answer ({}).", outcome->error())};
        return;
    }
    const net::query::HostInfo& info = (*outcome)->answer.info;
    // The answer comes from a peer nobody vouches for: its texts are quoted as fields.
    havenrun::write_event(
        "launcher_host_check",
        fmt::format("address={} state=answer query_port={} map={} mode={} length={} difficulty={} players={} "
                    "max_players={} match_started={} protocol={:#x} same_version={}",
                    field, (*outcome)->query_port, havenrun::field_value(info.map), havenrun::field_value(info.mode),
                    havenrun::field_value(info.length), havenrun::field_value(info.difficulty), info.players,
                    info.max_players, info.match_started, info.protocol, info.protocol == net::PROTOCOL_ID));
    launcher.host_info = std::pair{address, host_answer_text(info)};
}

void start_play_check(Launcher& launcher, std::vector<std::string> args)
{
    // The slot is left to its default initialiser, so each check gets a new one and an older
    // worker cannot fill it.
    auto check = std::make_shared<PlayCheck>(PlayCheck{std::move(args), launcher.choices});
    const auto join = std::ranges::find(check->args, "--join");
    const std::string host = join != check->args.end() && join + 1 != check->args.end() ? *(join + 1) : "";
    havenrun::write_event("launcher_play_check", fmt::format("state=looking_up host={}", havenrun::field_value(host)));
    launcher.status = fmt::format("Looking up {}...", host);
    // The thread owns copies of what it reads and a share of its slot, so a
    // dropped check's verdict has somewhere to go.
    const auto judge = [args = check->args, maps = launcher.maps, slot = check->slot] {
        // The judging, which may wait on a name lookup, is done before the lock is taken, so a
        // polling frame is held up for no longer than the move below.
        std::optional<std::string> refusal = game_refusal(args, maps);
        const std::lock_guard hold(slot->lock);
        slot->verdict = std::move(refusal);
    };
    run_off_the_frame(judge, "play_check");
    launcher.play_check = std::move(check);
}

std::optional<CheckedPlay> take_play_check(Launcher& launcher)
{
    if (!launcher.play_check)
        return std::nullopt;
    // Compared before the slot is read: a verdict that arrives in the same frame as a change is
    // dropped too.
    if (launcher.play_check->choices != launcher.choices) {
        havenrun::write_event("launcher_play_check", "state=abandoned reason=choices_changed");
        launcher.play_check.reset();
        return std::nullopt;
    }
    // Nothing in the outer optional means still running; a set outer with an empty inner means
    // accepted, and a text inside is the refusal.
    std::optional<std::optional<std::string>> verdict;
    {
        const std::lock_guard hold(launcher.play_check->slot->lock);
        verdict = std::exchange(launcher.play_check->slot->verdict, std::nullopt);
    }
    if (!verdict)
        return std::nullopt;
    // The options are moved out before the reset, which would otherwise destroy them with the
    // check.
    CheckedPlay checked{std::move(launcher.play_check->args), std::move(*verdict)};
    launcher.play_check.reset();
    havenrun::write_event("launcher_play_check", fmt::format("state={}", checked.refusal ? "refused" : "accepted"));
    return checked;
}

void poll_host_check(core::ResMut<Launcher> launcher, core::Res<Options> options, core::Res<Started> started,
                     core::MessageWriter<core::AppExit> exit)
{
    take_host_check(*launcher);
    if (auto checked = take_play_check(*launcher))
        if (finish_start(*launcher, *options, *started, checked->args, checked->refusal))
            exit.write(core::AppExit::success());
}

} // namespace launcher
