// One frame of 2D text: 150 wrapped lines of 20 glyphs (3,000 quads) drawn
// with the painter and realised on the menus' 3,000-slot pool; and one frame
// of the profile page. The goal is one frame within 0.5 ms of one core.
//
// Recorded on the shared 16-core machine, before and after in turn, medians of
// five: the text frame took 0.54-0.64 ms at load 17-55 while each frame's quad
// list was grown from nothing (about half of it in the kernel, mapping and
// faulting in the list's memory), and takes 0.19-0.33 ms at load 25-60 with
// the last frame's list handed back as the menus' draw system does; the
// profile page 0.13-0.20 ms before, 0.10-0.16 ms after.
#include "game/menus/gui.hpp"
#include "game/menus/gui_pages.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/menu_textures.hpp"

#include <fmt/format.h>

#include <pkg_assets/text_read.hpp>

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
    std::vector<GuiQuad> last_quads; // handed from frame to frame as the menus' draw system does
    for (auto _ : state) {
        GuiPainter painter = build_painter(gui, window, std::move(last_quads));
        push_text(painter, "bench.font", text, {0, 0, 185, 1600}, WHITE, "text");
        core::Query<const MenuSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                    core::Mut<render::gpu::Visibility>>
            slots(world);
        realize_draw_list(painter.quads, gui, slots, shown);
        quads = painter.quads.size();
        benchmark::DoNotOptimize(shown);
        last_quads = std::move(painter.quads);
    }
    state.counters["quads_per_frame"] = static_cast<double>(quads);
}
BENCHMARK(BM_WrappedTextOnThePool)->Unit(benchmark::kMillisecond);

// The profile page with its perk rows, texts and preview, on a Gui of 32 x 32
// menu pictures, one block font under the ladder's names and the page's
// records placed as fractions of a 1920 x 1080 screen.
void BM_ProfilePageOnThePool(benchmark::State& state)
{
    Gui gui;
    core::Assets<render::gpu::Image> images;
    const auto add = [&](std::string_view path) {
        gui.textures.push_back({images.add(render::gpu::Image{}), 32, 32});
        gui.texture_names[std::string(path)] = gui.textures.size() - 1;
    };
    add("white");
    gui.white = 0;
    for (const std::string_view path : MENU_TEXTURES)
        add(pkg_assets::text::ascii_lower(path));
    for (const std::string_view path : PERK_ICONS)
        add(pkg_assets::text::ascii_lower(path));
    GuiFont font;
    font.font.characters.resize(128);
    for (std::size_t c = 33; c < 127; ++c)
        font.font.characters[c] = {0, 0, 8, 12, 0};
    font.font.characters[' '] = {8, 0, 4, 12, 0};
    font.font.kerning = 1;
    font.pages = {0};
    gui.fonts.push_back(std::move(font));
    for (const int size : {7, 8, 9, 10, 12, 14, 16, 18, 20, 22, 24, 26})
        gui.font_names[fmt::format("qvfonts.qvbtsrmvr{}", size)] = 0;
    const auto at = [&](std::string_view widget, float l, float t, float w, float h, std::string caption = {}) {
        WidgetLayout layout;
        layout.left = l;
        layout.top = t;
        layout.width = w;
        layout.height = h;
        layout.caption = std::move(caption);
        gui.layouts[std::string(widget)] = layout;
    };
    at("BHProfilePage.Panel", 0.05f, 0.05f, 0.9f, 0.85f);
    at("BHTab_Profile.BG3DView", 0.01f, 0.02f, 0.26f, 0.65f, "Character");
    at("BHTab_Profile.DropTarget", 0.02f, 0.08f, 0.24f, 0.5f);
    at("BHTab_Profile.Player3DView", 0.02f, 0.59f, 0.11f, 0.05f);
    at("BHTab_Profile.bPickModel", 0.14f, 0.59f, 0.11f, 0.05f, "Change");
    at("BHTab_Profile.BGPerks", 0.29f, 0.02f, 0.35f, 0.69f, "Select Perk");
    at("BHTab_Profile.BGPerkEffects", 0.65f, 0.02f, 0.34f, 0.33f, "Perk Effects");
    at("BHTab_Profile.PerkEffectsScroll", 0.67f, 0.08f, 0.3f, 0.25f);
    at("BHTab_Profile.BGPerksNextLevel", 0.65f, 0.36f, 0.34f, 0.34f, "Next Level Requirements");
    at("BHTab_Profile.PerkProgressList", 0.67f, 0.42f, 0.3f, 0.26f);
    at("BHTab_Profile.BGBiography", 0.01f, 0.72f, 0.98f, 0.26f, "Biography");
    at("BHProfileAndAchievements_Footer.BackB", 0, 0, 0.1f, 0, "Save");
    gui.ready = true;
    game::menus::MenuData data;
    for (std::size_t perk = 0; perk < 7; ++perk) {
        data.perk_texts.names[perk] = fmt::format("Perk number {}", perk);
        for (std::size_t level = 0; level < 7; ++level)
            data.perk_texts.level_effects[perk][level] =
                fmt::format("Level {}: damage grows by {}0 percent and reloads are faster", level, level);
        data.perk_texts.requirements[perk] = {"Deal %x damage with the perk's weapons", "Survive %x waves"};
    }
    data.characters.push_back({"Hero", std::nullopt});
    data.bios["Hero"] = "A farmhand who stayed when the others ran, and who knows every fence post of the valley.";
    core::World world;
    for (std::uint64_t i = 0; i < MENU_POOL_SIZE; ++i)
        world.spawn(MenuSlot{i}, render::gpu::UiNode{}, render::gpu::UiImage{}, render::gpu::Visibility::Hidden);
    render::gpu::WindowState window;
    window.physical_width = 1920;
    window.physical_height = 1080;
    window.cursor_position = glm::dvec2(700, 400);
    const ProfileView view{"Hero", false, 3, 4, &data};
    std::size_t shown = 0;
    std::size_t quads = 0;
    std::vector<GuiQuad> last_quads;
    for (auto _ : state) {
        GuiPainter painter = build_painter(gui, window, std::move(last_quads));
        draw_profile_page(painter, view, true, 0);
        core::Query<const MenuSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                    core::Mut<render::gpu::Visibility>>
            slots(world);
        realize_draw_list(painter.quads, gui, slots, shown);
        quads = painter.quads.size();
        benchmark::DoNotOptimize(shown);
        last_quads = std::move(painter.quads);
    }
    state.counters["quads_per_frame"] = static_cast<double>(quads);
}
BENCHMARK(BM_ProfilePageOnThePool)->Unit(benchmark::kMillisecond);

} // namespace
