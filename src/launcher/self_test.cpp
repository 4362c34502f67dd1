#include "launcher/self_test.hpp"

#include "main/event_log.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

namespace launcher {

void log_choice_changes(Launcher& launcher)
{
    if (launcher.logged_choices == launcher.choices)
        return;
    const bool first = !launcher.logged_choices;
    for (std::string_view key : CHOICE_KEYS) {
        const std::string value = choice_text(launcher.choices, key);
        if (!first && choice_text(*launcher.logged_choices, key) == value)
            continue;
        havenrun::write_event(first ? "launcher_choice" : "launcher_change",
                              fmt::format("field={} value={}", key, pkg_assets::text::quoted(value)));
    }
    if (!first)
        launcher.status.clear();
    launcher.logged_choices = launcher.choices;
}

void log_changes(core::ResMut<Launcher> launcher)
{
    log_choice_changes(*launcher);
}

void test_end(core::Res<Options> options, core::Res<core::FrameCount> frames, core::MessageWriter<core::AppExit> exit)
{
    if (!options->frames || frames->value < *options->frames)
        return;
    havenrun::write_event("frame_limit_reached", fmt::format("frame={}", frames->value));
    exit.write(core::AppExit::success());
}

} // namespace launcher
