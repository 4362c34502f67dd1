#include "launcher/input.hpp"

#include "launcher/launch.hpp"
#include "main/event_log.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace launcher {
namespace {

namespace text = pkg_assets::text;

void refuse_action(std::string_view action, std::string_view reason)
{
    havenrun::write_event("launcher_action_refused",
                          fmt::format("action={} reason={}", text::quoted(action), reason));
}

void log_click(std::string_view id)
{
    havenrun::write_event("launcher_click", fmt::format("id={} focus=None", havenrun::field_value(id)));
}

} // namespace

void perform_test_action(Launcher& launcher, const Hits& hits, std::string_view action,
                         std::vector<std::string>& actions)
{
    if (action == "dump") {
        havenrun::write_event("launcher_dump", fmt::format("hits={} [{}]", hits.boxes.size(),
                                                           fmt::join(game::menus::format_rects(hits.boxes), " ")));
        return;
    }
    if (action.starts_with("click:")) {
        actions.emplace_back(action.substr(6));
        return;
    }
    if (action.starts_with("set:")) {
        const std::string_view assignment = action.substr(4);
        const std::size_t eq = assignment.find('=');
        if (eq == std::string_view::npos)
            return refuse_action(action, "unknown_action");
        const std::string_view key = assignment.substr(0, eq);
        if (auto set = apply_choice(launcher.choices, key, assignment.substr(eq + 1)); !set)
            return refuse_action(action, text::quoted(set.error()));
        if (key == "map")
            launcher.reveal_map = true;
        return;
    }
    refuse_action(action, "unknown_action");
}

ActionOutcome interpret_action(Launcher& launcher, const Options& options, const Started& started,
                               std::string_view action)
{
    ActionOutcome outcome;
    if (action.starts_with("play:")) {
        if (auto set = apply_choice(launcher.choices, "play", action.substr(5)); !set)
            havenrun::write_event("launcher_action_refused", fmt::format("id={} reason={}",
                                                                         havenrun::field_value(action),
                                                                         text::quoted(set.error())));
    } else if (action == "launch") {
        outcome.exit = start_game(launcher, options, started);
    } else if (action == "quit") {
        havenrun::write_event("launcher_quit", "");
        outcome.exit = true;
    } else {
        havenrun::write_event("launcher_action_ignored", fmt::format("id={}", havenrun::field_value(action)));
        return outcome;
    }
    log_click(action);
    return outcome;
}

void input(core::ResMut<Launcher> launcher, core::Res<Options> options, core::Res<core::FrameCount> frames,
           core::Res<Started> started, core::Res<Hits> hits, core::MessageWriter<core::AppExit> exit)
{
    std::vector<std::string> actions;
    for (const auto& [frame, action] : options->input) {
        if (frame != frames->value)
            continue;
        havenrun::write_event("launcher_action", fmt::format("frame={} action={}", frame, text::quoted(action)));
        perform_test_action(*launcher, *hits, action, actions);
    }
    for (const std::string& action : actions)
        if (interpret_action(*launcher, *options, *started, action).exit)
            exit.write(core::AppExit::success());
}

} // namespace launcher
