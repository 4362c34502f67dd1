// One frame of 2D text: 150 wrapped lines of 20 glyphs (3,000 quads) drawn
// with the painter and realised on the menus' 3,000-slot pool. The goal is
// one frame within 0.5 ms of one core.
#include "game/menus/gui.hpp"
#include "game/menus/gui_text.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace game::menus::gui;

void BM_WrappedTextOnThePool(benchmark::State& state)
{
    Gui gui;
    core::Assets<render::gpu::Image> images;
    gui.textures.push_back({images.add(render::gpu::Image{}), 256, 256});
    GuiFont font;
    font.font.characters.resize(128);
    for (std::size_t c = 32; c < 127; ++c)
        font.font.characters[c] = {static_cast<std::int32_t>(c % 16) * 8, static_cast<std::int32_t>(c / 16) * 10, 8,
                                   10, 0};
    font.font.kerning = 1;
    font.pages = {0};
    gui.fonts.push_back(std::move(font));
    gui.font_names["bench.font"] = 0;
    // Words of 10 and 9 letters: two to a 185-pixel line, with the blank 20 glyphs.
    std::string text;
    for (int line = 0; line < 150; ++line)
        text += std::string(line ? " " : "") + "abcdefghij klmnopqr" + static_cast<char>('a' + line % 26);
    core::World world;
    for (std::uint64_t i = 0; i < MENU_POOL_SIZE; ++i)
        world.spawn(MenuSlot{i}, render::gpu::UiNode{}, render::gpu::UiImage{}, render::gpu::Visibility::Hidden);
    render::gpu::WindowState window;
    window.physical_width = 1920;
    window.physical_height = 1080;
    std::size_t shown = 0;
    std::size_t quads = 0;
    for (auto _ : state) {
        GuiPainter painter = build_painter(gui, window);
        push_text(painter, "bench.font", text, {0, 0, 185, 1600}, WHITE, "text");
        core::Query<const MenuSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                    core::Mut<render::gpu::Visibility>>
            slots(world);
        realize_draw_list(painter.quads, gui, slots, shown);
        quads = painter.quads.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["quads_per_frame"] = static_cast<double>(quads);
}
BENCHMARK(BM_WrappedTextOnThePool)->Unit(benchmark::kMillisecond);

} // namespace
