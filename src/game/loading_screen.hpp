#pragma once
// The loading screen travel shows while the map changes: one of the served
// game's loading backgrounds, ". . . LOADING", the map's name, its preview
// picture with title and author, and a random hint. Travel writes
// ShowLoadingScreen, waits for LoadingScreenShown (written once the page has
// been drawn three times) before it changes the map, and then hides it.
#include "core/app.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/gui_texture.hpp"
#include "world/map.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace game::loading_screen {

// The text every page shows above the map's name.
inline constexpr std::string_view LOADING_TEXT = ". . . LOADING";

struct ShowLoadingScreen {
    std::string map;
};
// Written once per shown page, with the page's map byte for byte.
struct LoadingScreenShown {
    std::string map;
};
struct HideLoadingScreen {};

// Present only when the command line asks for the loading-screen test.
struct LoadingTest {
    std::string map;
};

struct LoadingPage {
    std::optional<std::uint64_t> background; // index into LoadingScreen::images; none: black
    std::optional<std::uint64_t> preview;
    std::string map;      // as the show message named it
    std::string map_name; // the map's package name
    std::string hint;
    std::string title;
    std::string author;
    std::uint32_t frames_shown = 0;
    bool announced = false;
};

// Seconds since the epoch XOR the nanoseconds within the second, low 32 bits,
// OR 1; 1 before the epoch.
std::uint32_t clock_seed(std::chrono::system_clock::time_point now);

struct LoadingScreen {
    std::optional<LoadingPage> page;
    std::vector<menus::gui::GuiTexture> images;
    std::vector<std::string> backgrounds;
    std::vector<std::string> hints;
    std::unordered_map<std::string, hud::CachedTexture> texture_paths;
    std::map<std::string, std::optional<menus::gui::GuiFont>> fonts; // none: looked for and missing
    std::uint32_t rng = clock_seed(std::chrono::system_clock::now());
    bool texts_loaded = false;
};

// The background paths of "defuser.ini" (every "Backgrounds" value of its
// server-loading section), else the served game's four defaults.
std::vector<std::string> read_backgrounds(std::string_view defuser_ini);
// The quoted texts of the first "BHHints" value of "BHMod.int" (a backslash
// takes the next character as it is).
std::vector<std::string> read_hints(std::string_view bhmod_int);
// The map's package name: without its extension and folders.
std::string map_package_name(std::string_view map);

// What a frame's messages ask for, handled as travel expects: a hide wins over
// every show of the frame, of several shows the last counts.
void handle_requests(LoadingScreen& screen, const std::vector<std::string>& shows, std::size_t hides,
                     const std::filesystem::path& install, core::Assets<render::gpu::Image>& images,
                     std::uint32_t frame);

void receive(core::MessageReader<ShowLoadingScreen> shows, core::MessageReader<HideLoadingScreen> hides,
             core::ResMut<LoadingScreen> screen, std::optional<core::Res<world::map::MapRequest>> request,
             std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images, core::Res<core::FrameCount> frames);

// ---- drawing

// The full-window node under the page and the 1,024 quad slots above it.
struct LoadingBackground {};
struct LoadingSlot {
    std::uint64_t index = 0;
};
inline constexpr std::size_t LOADING_SLOTS = 1024;

// Where the page's parts go in a window of W x H physical pixels, and in which
// fonts.
struct LoadingLayout {
    float width = 0.0f, height = 0.0f;
    float right = 0.0f, loading_top = 0.0f, map_top = 0.0f;
    float hint_x = 0.0f, hint_y = 0.0f, hint_w = 0.0f;
    menus::gui::Rect preview;
    float title_x = 0.0f, title_y = 0.0f;
    float author_x = 0.0f, author_y = 0.0f;
    std::string fonts[3]; // loading text and map name; hint; title and author
};
LoadingLayout loading_layout(float width, float height);

// The page's lines of hint text within `width` at text scale 0.9.
std::vector<std::string> hint_lines(const menus::gui::GuiFont& font, std::string_view hint, float width);

// The page's quads: loading text, map name, hint lines, preview, title and
// author, each text group only with its font.
void paint_page(menus::gui::GuiPainter& painter, const LoadingPage& page, const LoadingLayout& layout,
                const std::vector<menus::gui::GuiTexture>& images, const menus::gui::GuiFont* const fonts[3]);

// The fields of "loading_screen_layout".
std::string layout_fields(const LoadingLayout& layout, std::size_t quads);

void spawn_nodes(core::Commands commands);

void draw(core::ResMut<LoadingScreen> screen, core::MessageWriter<LoadingScreenShown> shown,
          std::optional<core::Res<world::map::MapRequest>> request,
          std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images, core::Res<core::FrameCount> frames,
          core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
          core::Query<core::Mut<render::gpu::UiImage>, core::Mut<render::gpu::Visibility>,
                      core::With<LoadingBackground>>
              backgrounds,
          core::Query<const LoadingSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                      core::Mut<render::gpu::Visibility>>
              slots,
          core::Local<std::size_t> filled);

// ---- test mode

// Plays travel's part for the named map: show at frame 20, a 1.5 s block when
// the page is on screen, a hide 60 frames later.
void run_test(core::Res<LoadingTest> test, core::Res<core::FrameCount> frames,
              core::MessageReader<LoadingScreenShown> shown, core::MessageWriter<ShowLoadingScreen> shows,
              core::MessageWriter<HideLoadingScreen> hides, core::Local<std::optional<std::uint32_t>> hide_at);

struct LoadingScreenPlugin {
    void build(core::App& app) const;
};

} // namespace game::loading_screen
