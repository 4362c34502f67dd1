// One frame of each buy menu with the whole 48-weapon catalogue: the input's
// rows, the page's own rows and layout, and the quads realised on the menus'
// 3,000-slot pool, at 1920 x 1080. The goal is one frame within 1 ms of one
// core.
#include "game/menus/gui.hpp"
#include "game/menus/menu_textures.hpp"
#include "game/classic_menu/page.hpp"
#include "game/numenu/draw.hpp"

#include <fmt/format.h>

#include <pkg_assets/text_read.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace game::menus::gui;
namespace buy_menu = game::buy_menu;

// The images are empty and listed as 32 by 32, so no asset files are read here. The handles come
// from the caller's images.
Gui bench_gui(core::Assets<render::gpu::Image>& images)
{
    Gui gui;
    // The texture is pushed before its name is recorded, so size() - 1 is its own index. Names are
    // keyed in lower case, and a path added twice ends up at its later index.
    const auto add = [&](std::string_view path) {
        gui.textures.push_back({images.add(render::gpu::Image{}), 32, 32});
        gui.texture_names[pkg_assets::text::ascii_lower(path)] = gui.textures.size() - 1;
    };
    // This must be the first texture added, because gui.white is set to index 0 below.
    add("white");
    gui.white = 0;
    for (const std::string_view path : PERK_ICONS)
        add(path);
    for (const std::string_view path : CLASSIC_TEXTURES)
        add(path);
    for (const std::string_view path : MENU_TEXTURES)
        add(path);
    GuiFont font;
    font.font.characters.resize(256);
    for (std::size_t c = 33; c < 256; ++c)
        font.font.characters[c] = {0, 0, 7, 12, 0};
    // Space is code 32, just below the loop's start, so it needs its own entry. Codes 0 to 31 keep
    // their default values.
    font.font.characters[' '] = {8, 0, 4, 12, 0};
    font.font.kerning = 1;
    font.pages = {0};
    gui.fonts.push_back(std::move(font));
    // Every size name leads to font 0, the only one pushed, so text has the same glyph figures
    // whichever size is asked for.
    for (const int size : {7, 8, 9, 10, 12, 14, 16, 18, 20, 22, 24, 26})
        gui.font_names[fmt::format("qvfonts.qvbtsrmvr{}", size)] = 0;
    gui.ready = true;
    return gui;
}

// The trader's 48 weapons in eight groups, each with a price, weight and figures.
buy_menu::ShopCatalogue bench_catalogue()
{
    buy_menu::ShopCatalogue catalogue;
    // The lists must exist before the weapons are dealt out, since the loop below indexes lists[i
    // % 8] and so needs at least eight of them.
    for (const buy_menu::SaleListRow& list : buy_menu::SALE_LISTS)
        catalogue.lists.push_back({std::string(list.perk), {}});
    for (std::size_t i = 0; i < buy_menu::SALE_WEAPONS.size(); ++i) {
        buy_menu::ShopItem item;
        item.class_path = "BHMod." + std::string(buy_menu::SALE_WEAPONS[i]);
        item.pickup_class = item.class_path + "Pickup";
        item.name = std::string(buy_menu::SALE_WEAPONS[i]);
        // Prices run from 100 to 3,625 over 48 weapons. Both benchmarks hold 2,500 dosh, which
        // equals the listed price at i = 32, so the catalogue has weapons on both sides of that
        // sum.
        item.cost = 100 + 75 * static_cast<std::int32_t>(i);
        item.ammo_cost = 10 + static_cast<std::int32_t>(i % 7);
        item.weight = static_cast<float>(1 + i % 12);
        item.damage = 20.0f + static_cast<float>(i);
        item.projectiles_per_shot = i % 5 == 0 ? 7 : 1;
        item.fire_rate = 0.1f + 0.02f * static_cast<float>(i % 9);
        item.mag_capacity = 10 + static_cast<std::int32_t>(i % 30);
        item.max_ammo = 100 + 10 * static_cast<std::int32_t>(i);
        // The index is stored just before the item is pushed, and one item is pushed per pass, so
        // i is the place it will take. Dealing in turn gives list 0 the weapons 0, 8, 16, 24, 32
        // and 40, six to a list.
        catalogue.lists[i % 8].items.push_back(i);
        catalogue.items.push_back(std::move(item));
    }
    return catalogue;
}

// The weight is set outright, not summed from the rows. At 11 of 15 there is room for 4, while
// catalogue weights run from 1 to 12, so some weapons fit and others do not.
buy_menu::ShopInventory bench_inventory()
{
    buy_menu::ShopInventory inventory;
    inventory.weight = 11.0f;
    inventory.max_weight = 15.0f;
    for (const char* name : {"Knife", "Single", "Frag", "Syringe", "Welder", "Shotgun"}) {
        buy_menu::ShopRow row;
        row.class_path = fmt::format("BHMod.{}", name);
        row.name = name;
        row.has_ammo = true;
        // With 20 rounds of 80, each row is short of full ammunition.
        row.ammo_total = 20;
        row.ammo_max = 80;
        row.clip_size = 8;
        row.sell_value = 120;
        inventory.rows.push_back(std::move(row));
    }
    return inventory;
}

// The catalogue, inventory and pool are built once, outside the timed loop. Each pass then does a
// whole frame: shop rows, layout, and realising the quads.
void BM_NuMenuFrameOnThePool(benchmark::State& state)
{
    core::Assets<render::gpu::Image> images;
    const Gui gui = bench_gui(images);
    const buy_menu::ShopCatalogue catalogue = bench_catalogue();
    const buy_menu::ShopInventory inventory = bench_inventory();
    game::numenu::NuMenu nu;
    nu.shop_row = 20;
    nu.follow = true;
    const game::dosh::Dosh dosh{2500.0f, 0.0f};
    const player::armour::Armour armour{40.0f, 0.0f};
    game::perks::Veterancy vet;
    vet.perk = 1;
    vet.level = 3;
    game::waves::WaveGame wave;
    wave.final_wave = 10;
    core::World world;
    // The pool is spawned once with numbered, hidden slots, and each frame hands these same
    // entities to realize_draw_list through the query.
    for (std::uint64_t i = 0; i < MENU_POOL_SIZE; ++i)
        world.spawn(MenuSlot{i}, render::gpu::UiNode{}, render::gpu::UiImage{}, render::gpu::Visibility::Hidden);
    render::gpu::WindowState window;
    window.physical_width = 1920;
    window.physical_height = 1080;
    window.cursor_position = glm::dvec2(900, 400);
    // It lives outside the loop so that successive frames work with the same variable, and zero
    // agrees with a pool that starts wholly hidden.
    std::size_t shown = 0;
    std::size_t quads = 0;
    for (auto _ : state) {
        // The input's view of the frame, then the page with its own.
        const game::buy_menu::ShopView view =
            game::buy_menu::shop_view(catalogue, inventory, {vet.perk, vet.level}, dosh.total);
        // The layout does not take this view, so without this the compiler could drop the work of
        // building it.
        benchmark::DoNotOptimize(view.rows.data());
        // A new painter each pass keeps one frame's quads from adding to the next.
        GuiPainter painter = build_painter(gui, window);
        game::numenu::layout(painter, nu, {&catalogue, &inventory, &dosh, &armour, &vet, &wave});
        core::Query<const MenuSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                    core::Mut<render::gpu::Visibility>>
            slots(world);
        realize_draw_list(painter.quads, gui, slots, shown);
        // The painter is gone when the pass ends, so its count is copied out for the counter,
        // which therefore reports the last frame and not an average.
        quads = painter.quads.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["quads_per_frame"] = static_cast<double>(quads);
}
BENCHMARK(BM_NuMenuFrameOnThePool)->Unit(benchmark::kMillisecond);

// The set-up matches the other menu's benchmark in stock, money, armour, perk, window and pool, so
// the two timings differ by the menus' own row building and layout.
void BM_ClassicMenuFrameOnThePool(benchmark::State& state)
{
    core::Assets<render::gpu::Image> images;
    const Gui gui = bench_gui(images);
    const buy_menu::ShopCatalogue catalogue = bench_catalogue();
    const buy_menu::ShopInventory inventory = bench_inventory();
    game::classic_menu::ClassicMenu cm;
    cm.open = true;
    // The path has the same "BHMod." prefix that bench_catalogue puts before its weapon names.
    cm.selection = {game::classic_menu::ClassicSelection::Kind::Sale, 0, "BHMod.Winchester"};
    const game::dosh::Dosh dosh{2500.0f, 0.0f};
    const player::armour::Armour armour{40.0f, 0.0f};
    game::perks::Veterancy vet;
    vet.perk = 1;
    vet.level = 3;
    game::waves::WaveGame wave;
    wave.final_wave = 10;
    core::World world;
    for (std::uint64_t i = 0; i < MENU_POOL_SIZE; ++i)
        world.spawn(MenuSlot{i}, render::gpu::UiNode{}, render::gpu::UiImage{}, render::gpu::Visibility::Hidden);
    render::gpu::WindowState window;
    window.physical_width = 1920;
    window.physical_height = 1080;
    window.cursor_position = glm::dvec2(900, 400);
    std::size_t shown = 0;
    std::size_t quads = 0;
    for (auto _ : state) {
        // These rows also depend on the armour points and the menu's filter. As above, layout is
        // given the sources and not the rows, so the rows are built here only to be timed.
        const game::classic_menu::ClassicRows rows =
            game::classic_menu::build_rows(catalogue, inventory, dosh.total, armour.points, vet, cm.filter);
        benchmark::DoNotOptimize(rows.sale.data());
        GuiPainter painter = build_painter(gui, window);
        game::classic_menu::layout(painter, cm, {&catalogue, &inventory, &dosh, &armour, &vet, &wave});
        core::Query<const MenuSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                    core::Mut<render::gpu::Visibility>>
            slots(world);
        realize_draw_list(painter.quads, gui, slots, shown);
        quads = painter.quads.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["quads_per_frame"] = static_cast<double>(quads);
}
BENCHMARK(BM_ClassicMenuFrameOnThePool)->Unit(benchmark::kMillisecond);

} // namespace
