// Healing over time, god mode and the text HUD line through the combat
// plugin's real systems, and the scoreboard's rows.
#include "game/combat.hpp"

#include <SDL2/SDL_scancode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/dosh.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "player/armour.hpp"
#include "render/gpu/components.hpp"
#include "render/text_line.hpp"
#include "zeds/zed/spawn.hpp"

namespace game::combat {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The combat plugin alone, frames of 0.1 s.
struct HealthRun {
    core::App app;

    // The clock and the health go in before the plugin: frame() advances the ManualClock, and the
    // plugin keeps the values of a PlayerHealth it finds. The closing frame runs the systems once,
    // so each test begins 0.1 s in.
    explicit HealthRun(PlayerHealth health = {})
    {
        app.insert_resource(core::ManualClock{});
        app.insert_resource(health);
        app.add_plugins(CombatPlugin{});
        frame();
    }
    void frame(std::chrono::milliseconds step = std::chrono::milliseconds(100))
    {
        app.world().resource_mut<core::ManualClock>().advance(step);
        app.update();
    }
    // The request is handled in the frame run here, so a caller can check the result at once.
    // Healing is granted while the health is under `below`; the default of 100 grants it at any
    // missing health.
    void heal(float amount, float below = 100.0f)
    {
        app.world().write_message(GiveHealth{"syringe", amount, below});
        frame();
    }
    // The key is there for one frame, then an empty Keyboard replaces it. Left in place, it could
    // be seen again by the next frame and flip the same switch back.
    void press(int key)
    {
        app.world().insert_resource(render::gpu::Keyboard{{}, {key}, {}});
        frame();
        app.world().insert_resource(render::gpu::Keyboard{});
    }
    PlayerHealth& health() { return app.world().resource_mut<PlayerHealth>(); }
    Burning& burning() { return app.world().resource_mut<Burning>(); }
    // Returns from inside the loop, so the first HudText node found decides. The fallback is
    // Visible, while the tests expect Hidden or Inherited: a missing node fails them instead of
    // passing for a hidden one.
    std::pair<std::string, render::gpu::Visibility> hud()
    {
        for (auto [line, visibility] :
             core::Query<const HudTextLine&, const render::gpu::Visibility&, core::With<HudText>>(app.world()))
            return {line.text, visibility};
        return {"no node", render::gpu::Visibility::Visible};
    }
};

TEST(HealthOverTime, HealingIsCappedAndAddedTenPointsASecond)
{
    const auto events = havenrun::capture_events();
    HealthRun run(PlayerHealth{.health = 95.0f});
    run.heal(20.0f);
    // From 95 there is room for 5 of the 20 points. They are still owed after the request's own
    // frame, which adds nothing yet.
    EXPECT_EQ(run.health().to_give, 5.0f);
    // Eight frames are 0.8 s, more than the half second that 5 points need at ten a second.
    for (int i = 0; i < 8; ++i)
        run.frame();
    EXPECT_EQ(run.health().health, 100.0f);
    EXPECT_EQ(run.health().to_give, 0.0f);
    // At full health the room is 0, so the request is refused and its log line ends without the
    // health fields.
    run.heal(20.0f);
    EXPECT_THAT(events.fields_of("player_heal"),
                ElementsAre("source=syringe amount=5 given=true health=95 to_give=5",
                            "source=syringe amount=0 given=false"));
    EXPECT_THAT(events.fields_of("player_healing"), ElementsAre("health=100 to_give=0"));
}

TEST(HealthOverTime, BelowTheLimitOnlyButAFireCoolsAnyway)
{
    const auto events = havenrun::capture_events();
    HealthRun run(PlayerHealth{.health = 60.0f});
    run.burning() = Burning{3, 5, 20.0f, 100.0f};
    // 60 is not below the limit of 50, so no healing is granted, yet the request takes one tick
    // off the fire (3 to 2) and halves its damage (20 to 10).
    run.heal(10.0f, 50.0f);
    EXPECT_EQ(run.health().to_give, 0.0f);
    EXPECT_EQ(run.burning().ticks_left, 2u);
    EXPECT_EQ(run.burning().damage, 10.0f);
    // With one tick left the count is not lowered further, but the damage still halves, from 10 to
    // 5.
    run.burning().ticks_left = 1;
    run.heal(10.0f, 50.0f);
    EXPECT_EQ(run.burning().ticks_left, 1u) << "one tick stays";
    EXPECT_EQ(run.burning().damage, 5.0f);
    EXPECT_THAT(events.fields_of("player_heal")[0], HasSubstr("given=false"));
}

TEST(HealthOverTime, NothingHealsWhileDeadAndANegativeRestIsCleared)
{
    HealthRun run(PlayerHealth{.health = 0.0f, .to_give = 30.0f, .dead = true});
    run.frame();
    run.frame();
    EXPECT_EQ(run.health().health, 0.0f);
    EXPECT_EQ(run.health().to_give, 30.0f) << "waits for later";
    // Replacing the whole resource also brings the player back to life, because `dead` returns to
    // its default. The frame can then clear the negative rest.
    run.health() = PlayerHealth{.health = 50.0f, .to_give = -5.0f};
    run.frame();
    EXPECT_EQ(run.health().to_give, 0.0f);
}

TEST(TestKeys, F1TogglesGodModeAndF3TheTextLine)
{
    const auto events = havenrun::capture_events();
    HealthRun run;
    EXPECT_EQ(run.hud().second, render::gpu::Visibility::Hidden) << "hidden at start";
    run.press(SDL_SCANCODE_F1);
    EXPECT_TRUE(run.health().god);
    run.press(SDL_SCANCODE_F3);
    EXPECT_EQ(run.hud().second, render::gpu::Visibility::Inherited);
    // The god mode switched on above shows up in the line's health part.
    EXPECT_THAT(run.hud().first, HasSubstr("HEALTH 100 (GOD)    ARMOUR 0"));
    run.press(SDL_SCANCODE_F3);
    EXPECT_EQ(run.hud().second, render::gpu::Visibility::Hidden);
    EXPECT_THAT(events.fields_of("god_mode"), ElementsAre("on=true"));
    EXPECT_THAT(events.fields_of("debug_line"), ElementsAre("shown=true", "shown=false"));
}

// The line is rewritten each frame even while its node is hidden: F3 is not pressed here, and the
// text is still current.
TEST(TextHud, TheLineFromTheFrameValues)
{
    HealthRun run;
    // Fractions are cut, not rounded: 37.9 shows as 37 and the 412.7 below as 412.
    run.app.insert_resource(player::armour::Armour{37.9f, 0.0f});
    run.app.insert_resource(dosh::Dosh{412.7f, 0.0f});
    run.app.insert_resource(zeds::zed::spawn::ZSpawn{"Gorefast", 1});
    run.app.insert_resource(waves::WaveHud{"WAVE 2/7"});
    run.app.world().resource_mut<KillCount>().kills = 3;
    AmmoDisplay ammo;
    ammo.weapon = "Bullpup";
    ammo.ammo = std::pair<std::uint32_t, std::uint32_t>{30, 120};
    ammo.tag = "AUTO";
    ammo.grenades = 2;
    ammo.darts = 50;
    ammo.show_frags = true;
    ammo.frags = 4;
    ammo.syringe = 75;
    run.app.insert_resource(ammo);
    // A health below zero is shown as 0.
    run.health().health = -4.0f;
    run.frame();
    EXPECT_EQ(run.hud().first, "HEALTH 0    ARMOUR 37    Bullpup 30 / 120 [AUTO] [GRENADES 2] [DARTS 50%]    FRAGS 4"
                               "    SYRINGE 75%    DOSH 412    KILLS 3    Z: Gorefast    WAVE 2/7");
    // Each part after the first brings its own four leading spaces, so a part that is left out
    // leaves no gap behind.
    EXPECT_EQ(weapon_text(AmmoDisplay{.weapon = "Knife"}), "    Knife");
    EXPECT_EQ(hud_line(HudValues{100.0f, false, 0.0f, 250.0f, 0, "Clot", ""}, AmmoDisplay{.weapon = "Knife"}),
              "HEALTH 100    ARMOUR 0    Knife    DOSH 250    KILLS 0    Z: Clot");
}

TEST(TextHud, TheLineIsDrawnInTheSystemFont)
{
    auto font = render::text_line::LineFont::open(render::text_line::DEFAULT_FONT);
    ASSERT_TRUE(font) << font.error();
    const glm::vec4 colour(0.9f, 0.85f, 0.75f, 1.0f);
    const render::text_line::LinePicture line = font->draw("HEALTH 100", 16.0f, colour);
    const render::text_line::LinePicture longer = font->draw("HEALTH 100 (GOD)", 16.0f, colour);
    EXPECT_GT(line.width, 60u);
    EXPECT_GT(longer.width, line.width);
    EXPECT_GE(line.height, 16u);
    EXPECT_LE(line.height, 22u);
    // Four bytes a pixel. The size must hold before the loop below indexes by it, hence the
    // assertion that stops the test.
    ASSERT_EQ(line.rgba.size(), std::size_t{line.width} * line.height * 4);
    std::size_t covered = 0;
    for (std::size_t i = 0; i < line.rgba.size(); i += 4) {
        // The colour is the same in every pixel, and the glyph shapes lie in alpha alone. Channels
        // are rounded to the nearest byte: 0.9 * 255 = 229.5 gives 230, and 0.75 * 255 = 191.25
        // gives 191.
        EXPECT_EQ(line.rgba[i], 230);
        EXPECT_EQ(line.rgba[i + 2], 191);
        covered += line.rgba[i + 3] > 128 ? 1 : 0;
    }
    EXPECT_GT(covered, 100u) << "the glyphs' strokes";
    EXPECT_EQ(font->draw("", 16.0f, colour).width, 0u);
    EXPECT_FALSE(render::text_line::LineFont::open("/nonexistent/font.ttf"));
}

} // namespace
} // namespace game::combat
