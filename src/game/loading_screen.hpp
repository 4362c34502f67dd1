#pragma once
// The loading screen's handshake with travel. Until the screen is drawn for
// real, a shown screen counts as drawn in every frame it is up, so travel can
// go on in the same number of frames as with a drawn screen.
#include "core/app.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace game::loading_screen {

struct ShowLoadingScreen {
    std::string map;
};
// Written once per shown screen, when it has been on screen more than 2 frames.
struct LoadingScreenShown {
    std::string map;
};
struct HideLoadingScreen {};

struct LoadingScreen {
    std::optional<std::string> map; // shown for this map
    std::uint32_t frames_shown = 0;
    bool reported = false;
};

// Takes the newest show or hide request, then counts the frame as drawn.
void follow_loading_screen(core::ResMut<LoadingScreen> screen, core::MessageReader<ShowLoadingScreen> shows,
                           core::MessageReader<HideLoadingScreen> hides, core::Res<core::FrameCount> frames,
                           core::MessageWriter<LoadingScreenShown> shown);

struct LoadingScreenPlugin {
    void build(core::App& app) const;
};

} // namespace game::loading_screen
