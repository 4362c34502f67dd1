// One frame of the launcher screen at 2560 x 1440 with 40 installed maps, the
// rotation view and a 1,000-character extra text: drawn and realised on the
// menus' 3,000-slot pool. Its item count must stay under the pool (past it
// the end of the screen is dropped); the goal is one frame within 1 ms of
// one core.
#include "game/menus/gui.hpp"
#include "game/menus/menu_textures.hpp"
#include "launcher/draw.hpp"

#include <fmt/format.h>

#include <pkg_assets/text_read.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace game::menus::gui;

Gui launcher_gui(core::Assets<render::gpu::Image>& images)
{
    Gui gui;
    const auto add = [&](std::string_view path, float w, float h) {
        gui.textures.push_back({images.add(render::gpu::Image{}), w, h});
        gui.texture_names[pkg_assets::text::ascii_lower(path)] = gui.textures.size() - 1;
    };
    add("white", 1, 1);
    gui.white = 0;
    for (const std::string_view path : MENU_TEXTURES)
        add(path, 32, 32);
    for (const std::string_view path : PERK_ICONS)
        add(path, 64, 64);
    add("Portraits.Hero", 128, 256);
    add("Fonts.Page", 256, 256);
    // Faces whose glyphs grow with the size, as the served ones do.
    for (const int size : {7, 8, 9, 10, 12, 14, 16, 18, 20, 22, 24, 26}) {
        GuiFont font;
        font.font.characters.resize(128);
        for (std::size_t c = 33; c < 127; ++c)
            font.font.characters[c] = {0, 0, size / 2 + 1, size, 0};
        font.font.characters[' '] = {0, 0, size / 3, size, 0};
        font.font.kerning = 1;
        font.pages = {gui.textures.size() - 1};
        gui.fonts.push_back(std::move(font));
        gui.font_names[fmt::format("qvfonts.qvbtsrmvr{}", size)] = gui.fonts.size() - 1;
    }
    gui.ready = true;
    return gui;
}

launcher::Launcher busy_launcher()
{
    launcher::Launcher l;
    for (int i = 0; i < 40; ++i)
        l.maps.push_back(fmt::format("BH-Installed-Map-{}", i));
    l.choices.map = "BH-Installed-Map-25";
    l.choices.map_list = {"BH-Installed-Map-3", "BH-Installed-Map-7", "BH-Gone", "BH-Installed-Map-30"};
    l.show_rotation = true;
    l.choices.perk = 2;
    l.characters = {{"Hero", "Portraits.Hero"}};
    l.choices.character = "Hero";
    for (int i = 0; i < 100; ++i)
        l.choices.extra += fmt::format("--opt{:04} ", i);
    return l;
}

void BM_LauncherFrameOnThePool(benchmark::State& state)
{
    core::Assets<render::gpu::Image> images;
    const Gui gui = launcher_gui(images);
    launcher::Launcher l = busy_launcher();
    core::World world;
    for (std::uint64_t i = 0; i < MENU_POOL_SIZE; ++i)
        world.spawn(MenuSlot{i}, render::gpu::UiNode{}, render::gpu::UiImage{}, render::gpu::Visibility::Hidden);
    render::gpu::WindowState window;
    window.physical_width = 2560;
    window.physical_height = 1440;
    window.cursor_position = glm::dvec2(1300, 500);
    std::size_t shown = 0;
    std::size_t quads = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        GuiPainter painter = build_painter(gui, window);
        launcher::draw::draw_launcher(painter, l);
        launcher::SlotQuery slots(world);
        realize_draw_list(painter.quads, gui, slots, shown);
        quads = painter.quads.size();
        hits = painter.hits.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["quads_per_frame"] = static_cast<double>(quads);
    state.counters["hits_per_frame"] = static_cast<double>(hits);
    state.counters["pool"] = static_cast<double>(MENU_POOL_SIZE);
}
BENCHMARK(BM_LauncherFrameOnThePool)->Unit(benchmark::kMillisecond);

} // namespace
