#include "launcher/host_check.hpp"

#include "game/difficulty.hpp"
#include "main/event_log.hpp"
#include "main/options.hpp"
#include "net/protocol.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <memory>
#include <thread>

namespace launcher {
namespace {

namespace text = pkg_assets::text;

std::string_view difficulty_name(std::string_view difficulty)
{
    const std::optional<std::uint8_t> code = havenrun::parse_difficulty(difficulty);
    const auto& table = game::difficulty::DIFFICULTY_TABLE;
    return code && *code < table.size() ? table[*code].display_name : std::string_view();
}

std::string trimmed_address(const Launcher& launcher)
{
    return std::string(text::trim(launcher.choices.address));
}

} // namespace

std::string host_answer_text(const net::query::HostInfo& info)
{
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
    launcher.host_info = std::pair{address, fmt::format("Asking {}...", address)};
    // The thread owns a share of its slot, so a dropped check's answer has somewhere to go.
    std::thread([address, slot] { net::query::run_host_check(address, *slot); }).detach();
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
        const std::lock_guard hold(launcher.host_check->lock);
        outcome = std::exchange(launcher.host_check->outcome, std::nullopt);
    }
    if (!outcome)
        return;
    launcher.host_check.reset();
    const std::string field = havenrun::field_value(address);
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

void poll_host_check(core::ResMut<Launcher> launcher)
{
    take_host_check(*launcher);
}

} // namespace launcher
