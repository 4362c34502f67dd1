// One HUD frame at 1920 x 1080 from the sample's HUD class: a level-5
// commando with 40 zeds in range (40 sight rays in a room-sized collision
// world), a full weapon bar and three message lines. The goal is a frame
// within 0.25 ms of one core.
#include "game/hud_draw.hpp"
#include "render/gpu/types.hpp"
#include "sample_install.hpp"
#include "weapons/weapon/weapon_bar.hpp"
#include "world/physics.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace game::hud;

// The room: floor, ceiling and four walls around the viewer, 40 x 8 x 40 engine units.
world::physics::PhysicsWorld room()
{
    world::physics::PhysicsWorld world;
    const glm::quat none(1.0f, 0.0f, 0.0f, 0.0f);
    // The second argument holds half extents: this floor is 40 x 40 and its top face lies at y =
    // -1.4, below both the viewer at -0.88 and the zeds at -0.5.
    world.add_static_box({0, -1.5f, 0}, {20, 0.1f, 20}, none, 1u);
    world.add_static_box({0, 6.5f, 0}, {20, 0.1f, 20}, none, 1u);
    world.add_static_box({20, 2.5f, 0}, {0.1f, 4, 20}, none, 1u);
    world.add_static_box({-20, 2.5f, 0}, {0.1f, 4, 20}, none, 1u);
    world.add_static_box({0, 2.5f, 20}, {20, 4, 0.1f}, none, 1u);
    world.add_static_box({0, 2.5f, -20}, {20, 4, 0.1f}, none, 1u);
    return world;
}

void BM_HudFrame(benchmark::State& state)
{
    const pkg_assets::testing::TempDir temp;
    if (!havenrun::sample::write_sample_install(temp.path() / "sample")) {
        state.SkipWithError("no sample install");
        return;
    }
    core::Assets<render::gpu::Image> images;
    // Read once, outside the loop, so the benchmark covers painting and not the loading of the
    // HUD.
    const Hud hud = read_hud(temp.path() / "sample", images);
    const world::physics::PhysicsWorld world = room();

    std::vector<ZedBarInput> zeds;
    // Five rows of eight, x from -3.5 to 3.5 and z from -3 to -11. All stand inside the walls with
    // no box between them and the viewer, so the sight rays have a clear path.
    for (int i = 0; i < 40; ++i) {
        const float x = static_cast<float>(i % 8) - 3.5f;
        const float z = -3.0f - static_cast<float>(i / 8) * 2.0f;
        zeds.push_back({{x, -0.5f, z}, 60.0f, 100.0f, 22.0f, false, 0.0f, false});
    }
    weapons::weapon::weapon_bar::WeaponBar bar;
    // The number is taken from the list's size before the entry is added, so the seven weapons get
    // 1, 2, 3, 4, 5, 1, 2.
    for (const char* weapon : {"BHMod.Knife", "BHMod.Single", "BHMod.Frag", "BHMod.Syringe", "BHMod.Welder",
                               "BHMod.Shotgun", "BHMod.SampleRifle"})
        bar.entries.push_back({weapon, static_cast<std::uint8_t>(1 + bar.entries.size() % 5)});
    bar.highlighted = "BHMod.Shotgun";
    bar.shown = true;
    bar.changed_at = 0.0f;
    game::combat::AmmoDisplay ammo;
    ammo.class_path = "BHMod.Single";
    ammo.weapon = "9mm Tactical";
    ammo.ammo = std::pair{12u, 90u};
    ammo.capacity = 15;
    game::waves::WaveGame wave;
    wave.phase = game::waves::WavePhase::Wave;
    // Kept equal to the number of zeds placed above.
    wave.living = 40;

    HudInputs in;
    // One second after the bar's `changed_at` and after the messages' arrival time, both 0.
    in.now = 1.0f;
    // The inputs hold pointers to `ammo`, `wave`, `bar` and the room, so these locals must outlive
    // the loop.
    in.ammo = &ammo;
    in.money = 1234.0f;
    in.veterancy = {3, 5};
    in.wave = &wave;
    in.wave_mode = true;
    in.viewer = glm::vec3(0.0f, -0.88f, 0.0f);
    in.bar = &bar;
    // An identity matrix with a 16:9 projection, the same shape as the 1920 x 1080 window.
    in.zed_bars.camera = BarCamera{glm::mat4(1.0f), render::gpu::projection_matrix(render::gpu::Perspective{}, 16.0f / 9.0f)};
    in.zed_bars.zeds = zeds;
    in.zed_bars.physics = &world;

    render::gpu::WindowState window;
    window.physical_width = 1920;
    window.physical_height = 1080;
    // Lives across frames and is passed to every paint, unlike the messages, which are rebuilt.
    HudMemory memory;
    std::size_t quads = 0;
    std::size_t bars = 0;
    for (auto _ : state) {
        // Starting from an empty list keeps three messages in each frame instead of piling them
        // up; receiving them is part of the measured time.
        LocalMessages messages;
        receive_message(messages, {"A map's own words", game::hud::MessageClass::Critical, 0}, 0.0f);
        receive_message(messages, {std::nullopt, game::hud::MessageClass::BullpupSwitch, 1}, 0.0f);
        receive_message(messages, {"Picked up a thing", game::hud::MessageClass::Pickup, 0}, 0.0f);
        game::menus::gui::GuiPainter painter = game::menus::gui::build_painter(window);
        painter.alpha = hud.alpha;
        paint_hud(painter, hud, in, messages, memory);
        quads = painter.quads.size();
        benchmark::DoNotOptimize(painter.quads.data());
        // Counting the labels belongs to the report, not to the frame, so the timer is stopped for
        // it.
        state.PauseTiming();
        bars = static_cast<std::size_t>(std::ranges::count_if(
            painter.quads, [](const game::menus::gui::GuiQuad& q) { return q.label == "EnemyHealthBar"; }));
        state.ResumeTiming();
    }
    state.counters["quads_per_frame"] = static_cast<double>(quads);
    // Shows how many bars were really painted; a drop means that the frame did less work than
    // intended.
    state.counters["zed_bars"] = static_cast<double>(bars);
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

} // namespace
