#include "game/loading_screen.hpp"

#include "main/event_log.hpp"

#include <fmt/format.h>

namespace game::loading_screen {

void follow_loading_screen(core::ResMut<LoadingScreen> screen, core::MessageReader<ShowLoadingScreen> shows,
                           core::MessageReader<HideLoadingScreen> hides, core::Res<core::FrameCount> frames,
                           core::MessageWriter<LoadingScreenShown> shown)
{
    if (!hides.read().empty())
        *screen = LoadingScreen{};
    std::optional<std::string> newest;
    for (const ShowLoadingScreen& show : shows.read())
        newest = show.map;
    if (newest)
        *screen = LoadingScreen{std::move(newest), 0, false};
    if (!screen->map)
        return;
    ++screen->frames_shown;
    if (screen->reported || screen->frames_shown <= 2)
        return;
    screen->reported = true;
    havenrun::write_event("loading_screen_shown", fmt::format("map={} frames_shown={} frame={}", *screen->map,
                                                              screen->frames_shown, frames->value));
    shown.write(LoadingScreenShown{*screen->map});
}

void LoadingScreenPlugin::build(core::App& app) const
{
    app.init_resource<LoadingScreen>()
        .add_message<ShowLoadingScreen>()
        .add_message<LoadingScreenShown>()
        .add_message<HideLoadingScreen>()
        .add_systems(core::PostUpdate, follow_loading_screen);
}

} // namespace game::loading_screen
