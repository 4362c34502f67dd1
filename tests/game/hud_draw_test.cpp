// The HUD frame as a player sees it: widget placement, digits, message lines,
// the hit splash, the weapon group, the perk icon, the font choices, the
// weapon bar, the commando's zed bars and the dump of a frame.
#include "hud_fixture.hpp"

#include "base/event_log.hpp"
#include "render/gpu/types.hpp"
#include "weapons/weapon/weapon_bar.hpp"
#include "world/physics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include <cmath>

namespace game::hud {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using menus::gui::GuiQuad;
using menus::gui::Rect;

// Pivots 0 to 7 run clockwise from the upper left corner and 8 is the centre. The offset is added
// to the widget's anchor point, so it is zero or negative on both axes.
TEST(HudWidgets, PivotsMoveTheBlocksCorner)
{
    struct Case {
        std::uint8_t pivot;
        float dx, dy;
    };
    // For the 100 x 20 block, pivot 3 (middle right) gives -100 and -20 / 2 = -10. The rows for 9
    // and 255 pin that a number past the centre pivot falls back to the upper left corner instead
    // of reading outside a table.
    const Case cases[] = {{0, 0, 0},    {1, -50, 0},   {2, -100, 0}, {3, -100, -10}, {4, -100, -20}, {5, -50, -20},
                          {6, 0, -20},  {7, 0, -10},   {8, -50, -10}, {9, 0, 0},     {255, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pivot));
        EXPECT_EQ(pivot_offset(c.pivot, 100, 20), std::pair(c.dx, c.dy));
    }
    // Lower middle: a 100 x 20 block at (320, 400) lies at 270..370, 380..400.
    Hud hud = hud_fixture::hud();
    // The position is a fraction of the window: 0.5 * 640 = 320 and 400 / 480 * 480 = 400. Pivot 5
    // then takes off half the width and the full height, which leaves the corner at (270, 380).
    hud.sprites["Block"] = SpriteWidget{hud_fixture::BOX, {0, 0, 100, 20}, 0.5f, 400.0f / 480.0f, 0, 0, 1.0f,
                                        OPAQUE_WHITE, 5};
    menus::gui::GuiPainter painter = hud_fixture::painter(640, 480);
    draw_sprite_widget(hud, painter, "Block");
    ASSERT_EQ(painter.quads.size(), 1u);
    EXPECT_EQ(painter.quads[0].target, (Rect{270, 380, 370, 400}));
    // Each axis scales by itself: 32 texels at scale 1 are 64 x 48 on 1280 x 720.
    hud.sprites["Block"] = SpriteWidget{hud_fixture::BOX, {32, 0, 0, 32}, 0, 0, 0, 0, 1.0f, OPAQUE_WHITE, 0};
    // The layout is measured against 640 x 480, so this window scales x by 1280 / 640 = 2 and y by
    // 720 / 480 = 1.5. The region has its x ends swapped, and its width must still come out as
    // +32.
    painter = hud_fixture::painter(1280, 720);
    draw_sprite_widget(hud, painter, "Block");
    // A name that is not in hud.sprites is skipped without a quad, which is why the count below
    // stays at 1.
    draw_sprite_widget(hud, painter, "NoSuchWidget");
    ASSERT_EQ(painter.quads.size(), 1u);
    EXPECT_EQ(painter.quads[0].target, (Rect{0, 0, 64, 48}));
    EXPECT_EQ(painter.quads[0].source, (Rect{0, 0, 32, 32})) << "a mirrored region still spans min to max";
}

// The digit sheet is read back through the texel x of each glyph: digit d starts at 12 * d and the
// minus at 120. A wrong digit, a lost sign or a missing zero therefore shows up as a different
// list of numbers.
TEST(HudWidgets, DigitsPadSignAndShareTheirTopEdge)
{
    struct Case {
        const char* name;
        std::int32_t value;
        std::int32_t min_digits;
        bool pad;
        std::vector<float> sources; // each glyph's texel x
    };
    // The sign is not counted as one of the padded digits: -12 with a minimum of 3 gives "-012",
    // four glyphs. The last row reads -2147483648, whose magnitude does not fit in an int32_t, so
    // negating the value in its own type would overflow.
    const Case cases[] = {
        {"zero padded to three", 0, 3, true, {0, 0, 0}},
        {"zero without padding", 0, 3, false, {0}},
        {"the minus stands before the zeros", -12, 3, true, {120, 0, 12, 24}},
        {"a count of 0 never pads", 7, 0, true, {84}},
        {"nor does a negative one", 7, -4, true, {84}},
        {"the most negative value", std::numeric_limits<std::int32_t>::min(), 0, false,
         {120, 24, 12, 48, 84, 48, 96, 36, 72, 48, 96}},
    };
    const Hud hud = hud_fixture::hud();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NumericWidget widget{0, 0, 0, 0, c.min_digits, 1.0f, OPAQUE_WHITE, 0, c.pad};
        menus::gui::GuiPainter painter = hud_fixture::painter(640, 480);
        // With std::nullopt as the colour argument the glyphs keep the widget's own colour, as the
        // check against (10, 20, 30, 255) further down shows.
        draw_digits(painter, widget, c.value, hud.digits_small, std::nullopt, "D");
        std::vector<float> sources;
        for (const GuiQuad& q : painter.quads)
            sources.push_back(q.source.x0);
        EXPECT_EQ(sources, c.sources);
        // This stops the test before quads[0] and back() are used, since both are undefined on an
        // empty vector.
        ASSERT_FALSE(painter.quads.empty());
        EXPECT_EQ(painter.quads[0].label, "D[0]");
        EXPECT_EQ(painter.quads.back().label, fmt::format("D[{}]", painter.quads.size() - 1));
    }
    // A short "1" beside a tall "0", lower-right pivot: both tops on one line.
    DigitSet digits = hud.digits_small;
    // The "1" is now 12 x 8 while the "0" stays 12 x 16. The block is as wide as both glyphs (24)
    // and as tall as the taller one (16), so pivot 4 at (320, 240) puts its corner at (296, 224).
    // The short glyph hangs from y 224 to 232 rather than standing on the lower edge.
    digits.coords[1] = {12, 0, 24, 8};
    NumericWidget widget{0.5f, 0.5f, 0, 0, 0, 1.0f, {10, 20, 30, 255}, 4, false};
    menus::gui::GuiPainter painter = hud_fixture::painter(640, 480);
    draw_digits(painter, widget, 10, digits, std::nullopt, "D");
    ASSERT_EQ(painter.quads.size(), 2u);
    EXPECT_EQ(painter.quads[0].target, (Rect{296, 224, 308, 232}));
    EXPECT_EQ(painter.quads[1].target, (Rect{308, 224, 320, 240}));
    EXPECT_EQ(painter.quads[0].color, pack_rgba(10, 20, 30, 255));
    // The painter is used again, so the two quads from before have to go or the emptiness check
    // would fail on them.
    painter.quads.clear();
    draw_digits(painter, widget, 10, DigitSet{}, std::nullopt, "D");
    EXPECT_THAT(painter.quads, IsEmpty()) << "a digit set without a texture draws nothing";
}

// A message is a class plus a switch number that picks one of that class's texts. Text carried by
// the message itself goes first, and a pair with neither has no text at all.
TEST(HudMessages, StylesReplacementAndTheReceiverLine)
{
    struct Case {
        LocalMessage message;
        std::optional<std::string> text;
    };
    // The '|' in a text marks a line break. The Waiting rows 0 and 8 and the Main row 5 lie
    // outside the known switches and must give std::nullopt, not an empty string. "Own" is
    // returned although its switch is 9, because the carried text is used before the switch is
    // looked at.
    const std::vector<Case> cases = {
        {{std::nullopt, MessageClass::Waiting, 2}, "WAVE COMPLETED!|GET TO THE TRADER!"},
        {{std::nullopt, MessageClass::Waiting, 0}, std::nullopt},
        {{std::nullopt, MessageClass::Waiting, 8}, std::nullopt},
        {{std::nullopt, MessageClass::Main, 3}, "Press 'E' to TRADE"},
        {{std::nullopt, MessageClass::Main, 5}, std::nullopt},
        {{"Own", MessageClass::Critical, 9}, "Own"},
        {{std::nullopt, MessageClass::Pickup, 0}, std::nullopt},
        {{std::nullopt, MessageClass::KsgSwitch, 1}, "Set to Tight-Spread."},
        {{std::nullopt, MessageClass::BullpupSwitch, 2}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message_text(c.message), c.text) << static_cast<int>(c.message.message_class);
    EXPECT_EQ(fire_mode_message({std::nullopt, MessageClass::Waiting, 4})->seconds, 4.0f);
    // The flag becomes the switch number, true giving 1, and the text stays unset so that it is
    // looked up later.
    EXPECT_EQ(fire_mode_message(MessageClass::BullpupSwitch, true),
              (LocalMessage{std::nullopt, MessageClass::BullpupSwitch, 1}));

    // The capture has to be in place before the first receive_message, since the events compared
    // at the end are logged by those calls.
    const auto events = havenrun::capture_events();
    LocalMessages messages;
    receive_message(messages, {std::nullopt, MessageClass::Waiting, 1}, 0.0f);
    receive_message(messages, {"Picked", MessageClass::Pickup, 0}, 0.0f);
    // This message has the same class as the first, so it replaces that line in place and keeps
    // its index 0. Its life starts afresh: received at 0.5 with 1 second to live, it expires at
    // 1.5.
    receive_message(messages, {std::nullopt, MessageClass::Waiting, 3}, 0.5f);
    // Main has no text for switch 9, so this call adds no line and logs no event. That is why two
    // lines and three events are expected after four calls.
    receive_message(messages, {std::nullopt, MessageClass::Main, 9}, 0.5f);
    ASSERT_EQ(messages.lines.size(), 2u);
    EXPECT_EQ(messages.lines[0].text, "FINAL WAVE INBOUND") << "the second Waiting line takes the first's place";
    EXPECT_EQ(messages.lines[0].expires_at, 1.5f);
    EXPECT_EQ(messages.lines[1].source_text, "Picked");
    EXPECT_THAT(events.fields_of("hud_message"),
                ElementsAre("class=Waiting switch=1 text=\"NEXT WAVE INBOUND!\"",
                            "class=Pickup switch=0 text=\"Picked\"",
                            "class=Waiting switch=3 text=\"FINAL WAVE INBOUND\""));
}

// Covers where a line goes, how it is scaled and how it ages. Time is passed in as a number, so
// each moment of a fade can be checked without waiting.
TEST(HudMessages, LinesStackByPositionAndFadeOut)
{
    const Hud hud = hud_fixture::hud();
    LocalMessages messages;
    // The three texts start with different letters, which lets the checks below find each line by
    // its first glyph. The first two share the height 0.83 and the third sits at 0.9.
    receive_message(messages, {"AB", MessageClass::Critical, 0}, 0.0f);
    receive_message(messages, {std::nullopt, MessageClass::BullpupSwitch, 0}, 0.0f);
    receive_message(messages, {"CD", MessageClass::Pickup, 0}, 0.0f);
    menus::gui::GuiPainter painter = hud_fixture::painter(1024, 768);
    draw_message_lines(painter, hud, messages, 0.0f);
    // Each glyph is its own quad, labelled with its character, and the first match in drawing
    // order is returned. When nothing matches, a default quad comes back, so the position checks
    // fail instead of the lookup.
    const auto first = [&](std::string_view text) {
        for (const GuiQuad& q : painter.quads)
            if (q.label == fmt::format("Message'{}'", text))
                return q;
        return GuiQuad{};
    };
    // A line is centred on its height: with glyphs 10 pixels tall the top edge lies 5 above 0.83 *
    // 768.
    EXPECT_FLOAT_EQ(first("A").target.y0, 0.83f * 768 - 5);
    EXPECT_FLOAT_EQ(first("S").target.y0, 0.83f * 768 + 10 - 5) << "the later 0.83 line sits one line lower";
    EXPECT_FLOAT_EQ(first("C").target.y0, 0.9f * 768 - 5) << "other positions are not moved";
    EXPECT_EQ(first("A").color, pack_rgba(244, 237, 205, 255));

    // A two-line message on a 1600 wide screen: the fixed font, two centred lines at 1.5625 x.
    LocalMessages wave;
    receive_message(wave, {std::nullopt, MessageClass::Waiting, 2}, 0.0f);
    painter = hud_fixture::painter(1600, 900);
    draw_message_lines(painter, hud, wave, 1.0f);
    ASSERT_FALSE(painter.quads.empty());
    const GuiQuad& w = painter.quads[0];
    EXPECT_FLOAT_EQ(w.target.x1 - w.target.x0, 10 * 1.5625f) << "the wide screen's fixed font, scaled";
    // The blanks get quads as well, but the '|' between the lines does not: 15 characters and 18
    // characters make 33.
    EXPECT_EQ(painter.quads.size(), std::string("WAVE COMPLETED!GET TO THE TRADER!").size());

    // 3 s of life: 255 at arrival, 127 halfway, gone at the end.
    struct Step {
        float now;
        std::optional<std::uint8_t> alpha;
    };
    LocalMessages trade;
    receive_message(trade, {std::nullopt, MessageClass::Main, 3}, 0.0f);
    // The steps share one LocalMessages and must run in order of time, because the draw at 3.0
    // removes the line from it. The alpha is cut, not rounded: half of 255 is 127.5 and gives 127.
    for (const Step& step : {Step{0.0f, 255}, Step{1.5f, 127}, Step{3.0f, std::nullopt}}) {
        painter = hud_fixture::painter(1024, 768);
        draw_message_lines(painter, hud, trade, step.now);
        if (!step.alpha) {
            EXPECT_THAT(painter.quads, IsEmpty());
            // Drawing is also what clears expired lines out of the store, so draw_message_lines
            // changes the messages it is given.
            EXPECT_THAT(trade.lines, IsEmpty());
            continue;
        }
        ASSERT_FALSE(painter.quads.empty());
        EXPECT_EQ(painter.quads[0].color >> 24, *step.alpha) << step.now;
    }
}

// Each drawn line reports which quads it produced and when it arrived. Those records let
// slot_z_index choose between two z bases for a quad, depending on whether its line came before or
// after the menu opened.
TEST(HudMessages, LinesThatComeUnderTheClassicMenuLieAboveIt)
{
    const Hud hud = hud_fixture::hud();
    LocalMessages messages;
    receive_message(messages, {std::nullopt, MessageClass::Main, 3}, 0.0f);
    receive_message(messages, {"AB", MessageClass::Critical, 0}, 2.0f);
    menus::gui::GuiPainter painter = hud_fixture::painter(1024, 768);
    // Without this quad the first message would start at index 0, and the test could not tell a
    // true painter index from one counted from the first message.
    painter.quads.push_back(GuiQuad{}); // a quad drawn before the lines
    // The ranges are half open, from first up to but not including end, so one line's end is the
    // next line's first and the last end equals the number of quads. The Main line of time 0 lives
    // 3 seconds and is still there at 2.
    const std::vector<MessageQuads> lines = draw_message_lines(painter, hud, messages, 2.0f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 1u);
    EXPECT_GT(lines[0].end, lines[0].first);
    EXPECT_EQ(lines[0].arrived_at, 0.0f);
    EXPECT_EQ(lines[1].first, lines[0].end);
    EXPECT_EQ(lines[1].end, painter.quads.size());
    EXPECT_EQ(lines[1].arrived_at, 2.0f);

    // The menu came at 1 s: the line of 2 s is lifted over it, the older one is not.
    EXPECT_EQ(cover_start(std::nullopt, true, 1.0f), 1.0f);
    EXPECT_EQ(cover_start(1.0f, true, 3.0f), 1.0f) << "kept while the menu stays";
    EXPECT_EQ(cover_start(1.0f, false, 3.0f), std::nullopt);
    const std::size_t critical = lines[1].first, trade = lines[0].first;
    EXPECT_EQ(slot_z_index(critical, lines, 1.0f), HUD_OVER_MENUS_Z_INDEX + static_cast<std::int32_t>(critical));
    EXPECT_EQ(slot_z_index(trade, lines, 1.0f), HUD_Z_INDEX + static_cast<std::int32_t>(trade));
    // Quad 0 belongs to no message range, so it keeps the normal base even while a menu is open.
    EXPECT_EQ(slot_z_index(0, lines, 1.0f), HUD_Z_INDEX);
    EXPECT_EQ(slot_z_index(critical, lines, std::nullopt), HUD_Z_INDEX + static_cast<std::int32_t>(critical));
    EXPECT_EQ(slot_z_index(trade, lines, 0.0f), HUD_OVER_MENUS_Z_INDEX + static_cast<std::int32_t>(trade))
        << "a line of the very second the menu came";
    // The comparison uses z_base plus the pool size, one past the last menu slot, so even the
    // lowest lifted quad lies above the whole menu pool.
    EXPECT_GE(HUD_OVER_MENUS_Z_INDEX, menus::gui::MENU_POOL.z_base + static_cast<std::int32_t>(menus::gui::MENU_POOL_SIZE))
        << "above the menus' last slot";
}

// Starting a splash fixes its length and end time once; painting then only compares the current
// time with them. Vomit also sets a second, separate end time for the tint of the digits.
TEST(HudSplash, DurationsByKindAndTheFade)
{
    Hud hud = hud_fixture::hud();
    // Entry 0 is the one used for ZombieMelee. Setting it to 0.7 shows that a kind with its own
    // time ignores the damage, which is 50 in that case.
    hud.damage_splashes[0].time = 0.7f;
    struct Case {
        combat::HurtType type;
        float damage;
        float seconds;
    };
    // The Other rows fit 0.2 seconds a point of damage, held between 0.2 and 1.5: 3 points give
    // 0.6, half a point would give 0.1 and is raised to 0.2, and 50 points would give 10 and are
    // cut to 1.5.
    const Case cases[] = {{combat::HurtType::Other, 3.0f, 0.6f},
                          {combat::HurtType::Other, 0.5f, 0.2f},
                          {combat::HurtType::Other, 50.0f, 1.5f},
                          {combat::HurtType::ZombieMelee, 50.0f, 0.7f}};
    for (const Case& c : cases) {
        HitDisplay hit;
        start_hit_splash(hit, hud, combat::PlayerHurt{std::nullopt, c.damage, false, c.type}, 10.0f);
        EXPECT_FLOAT_EQ(hit.seconds, c.seconds);
        EXPECT_FLOAT_EQ(hit.until, 10.0f + c.seconds);
        EXPECT_EQ(hit.vomit_until, 0.0f);
    }
    const auto events = havenrun::capture_events();
    HitDisplay hit;
    start_hit_splash(hit, hud, combat::PlayerHurt{std::nullopt, 4.0f, false, combat::HurtType::Vomit}, 2.0f);
    // The tint runs 0.8 seconds from the hit at 2.0, while the splash itself runs 1 second. At the
    // painted time of 2.5 both are still active.
    EXPECT_FLOAT_EQ(hit.vomit_until, 2.8f);
    EXPECT_THAT(events.fields_of("hit_splash"), ElementsAre("type=Vomit damage=4 seconds=1"));

    HudInputs in;
    in.hit = hit;
    in.now = 2.5f;
    menus::gui::GuiPainter painter = hud_fixture::painter(800, 600);
    LocalMessages messages;
    HudMemory memory;
    paint_hud(painter, hud, in, messages, memory);
    ASSERT_FALSE(painter.quads.empty());
    // The splash has to be the first quad of the frame: it fills the window, and a later place
    // would put it over the widgets.
    EXPECT_EQ(painter.quads[0].label, "DamageIndicator(Vomit)");
    EXPECT_EQ(painter.quads[0].target, (Rect{0, 0, 800, 600}));
    // 0.5 of 1 second is left at 2.5, and 200 * 0.5 = 100.
    EXPECT_EQ(painter.quads[0].color >> 24, 100u) << "half of 200 left";
    const auto digits = hud_fixture::quads_of(painter, "HealthDigits[0]");
    ASSERT_EQ(digits.size(), 1u);
    EXPECT_EQ(digits[0].color, pack_rgba(196, 206, 0, 255)) << "the vomit tint";
}

// With an infinite time the end is infinite too, so time left divided by total time is infinity /
// infinity, which is NaN. Converting NaN to an integer is undefined in C++, so the fade must catch
// this case before it makes an alpha of it.
TEST(HudSplash, ASplashTimeWithoutEndFadesToNothing)
{
    Hud hud = hud_fixture::hud();
    hud.damage_splashes[0].time = std::numeric_limits<float>::infinity();
    HitDisplay hit;
    start_hit_splash(hit, hud, combat::PlayerHurt{std::nullopt, 5.0f, false, combat::HurtType::ZombieMelee}, 1.0f);
    HudInputs in;
    in.hit = hit;
    in.now = 1.5f;
    menus::gui::GuiPainter painter = hud_fixture::painter(800, 600);
    LocalMessages messages;
    HudMemory memory;
    paint_hud(painter, hud, in, messages, memory);
    ASSERT_FALSE(painter.quads.empty());
    EXPECT_EQ(painter.quads[0].label, "DamageIndicator(ZombieMelee)");
    EXPECT_EQ(painter.quads[0].color >> 24, 0u) << "no fraction of an endless time is left";
}

// The colour of the first HealthDigits glyph of a frame.
std::uint32_t health_colour(float health, float now)
{
    // Everything is built anew on each call, so one sample cannot influence the next. The at(0) at
    // the end throws when no digit was drawn, which fails the test instead of reading past the
    // vector.
    const Hud hud = hud_fixture::hud();
    HudInputs in;
    in.health = health;
    in.now = now;
    menus::gui::GuiPainter painter = hud_fixture::painter(800, 600);
    LocalMessages messages;
    HudMemory memory;
    paint_hud(painter, hud, in, messages, memory);
    return hud_fixture::quads_of(painter, "HealthDigits[0]").at(0).color;
}

// The limit is applied to the exact health, not to a rounded one: 49.9 already blinks. The three
// samples show yellow, red and yellow again at 0.1, 0.3 and 0.5, and 50.0 at 0.3 keeps its steady
// tint in what would be the red phase.
TEST(HudFrame, HealthTintBlinksBelowFifty)
{
    EXPECT_EQ(health_colour(49.9f, 0.1f), pack_rgba(255, 200, 0, 255));
    EXPECT_EQ(health_colour(49.0f, 0.3f), pack_rgba(255, 0, 0, 255));
    EXPECT_EQ(health_colour(49.0f, 0.5f), pack_rgba(255, 200, 0, 255));
    EXPECT_EQ(health_colour(50.0f, 0.3f), pack_rgba(255, 50, 50, 255));
}

// Keeps the painted quads for detailed checks, and the widget names among them for checks of mere
// presence.
struct Frame {
    menus::gui::GuiPainter painter;
    std::vector<std::string> groups;
};

Frame frame_with(const combat::AmmoDisplay& ammo, const perks::Veterancy& vet = {}, std::uint32_t width = 800)
{
    const Hud hud = hud_fixture::hud();
    HudInputs in;
    // Only the address is stored, so the caller's ammo has to live until paint_hud returns. The
    // message and memory objects are new for each frame, which keeps the cases independent of
    // their order.
    in.ammo = &ammo;
    in.veterancy = vet;
    Frame f{hud_fixture::painter(width, 600), {}};
    LocalMessages messages;
    HudMemory memory;
    paint_hud(f.painter, hud, in, messages, memory);
    f.groups = hud_fixture::groups(f.painter);
    return f;
}

// The number the digits of a widget show.
std::string digits_of(const Frame& f, std::string_view widget)
{
    std::string out;
    // The added bracket ends the widget's name, so a longer name with the same start is not picked
    // up. The glyph is worked back from its texel x: 84 / 12 = 7. The minus is tested first,
    // because 120 / 12 = 10 would otherwise turn into the character after '9'.
    for (const GuiQuad& q : hud_fixture::quads_of(f.painter, std::string(widget) + "["))
        out += q.source.x0 == 120 ? '-' : static_cast<char>('0' + static_cast<int>(q.source.x0) / 12);
    return out;
}

// Which ammunition widgets appear, and what they count, depends on the weapon's class path as well
// as on the numbers in AmmoDisplay.
TEST(HudFrame, ClipsCountMagazinesUpward)
{
    struct Case {
        const char* name;
        const char* weapon;
        std::uint32_t loaded, spare, size;
        bool counts_rounds;
        std::string clips, in_clip;
    };
    // Spare rounds are divided by the magazine size and rounded up: 30 / 30 is 1, and 31 / 30
    // becomes 2. A size of 0 is taken as 1, which avoids a division by zero and gives 3 for 3
    // spare. A weapon that counts rounds shows the spare 17 undivided, and the LAW adds both
    // numbers, 4 + 1 = 5.
    const Case cases[] = {
        {"25 spare of 30 make one", "BHMod.Single", 10, 25, 30, false, "1", "10"},
        {"30 spare make one", "BHMod.Single", 10, 30, 30, false, "1", "10"},
        {"31 spare make two", "BHMod.Single", 10, 31, 30, false, "2", "10"},
        {"a magazine of 0 counts as 1", "BHMod.Single", 0, 3, 0, false, "3", "0"},
        {"counting rounds", "BHMod.Shotgun", 2, 17, 8, true, "17", "2"},
        {"a single-shot weapon shows spare and loaded", "BHMod.LAW", 1, 4, 1, false, "5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        combat::AmmoDisplay ammo;
        ammo.class_path = c.weapon;
        // The pair holds the loaded rounds first and the spare ones second; swapped, most of the
        // cases would show other digits.
        ammo.ammo = std::pair{c.loaded, c.spare};
        ammo.capacity = c.size;
        ammo.counts_rounds = c.counts_rounds;
        const Frame f = frame_with(ammo);
        EXPECT_EQ(digits_of(f, "ClipsDigits"), c.clips);
        EXPECT_EQ(digits_of(f, "BulletsInClipDigits"), c.in_clip);
    }
    combat::AmmoDisplay law;
    law.class_path = "BHMod.LAW";
    law.ammo = std::pair{1u, 4u};
    const Frame single = frame_with(law);
    EXPECT_THAT(single.groups, testing::Contains("LawRocketIcon"));
    EXPECT_THAT(single.groups, testing::Not(testing::Contains("BulletsInClipBG")));
    combat::AmmoDisplay shotgun;
    // The lower case path is deliberate: the icons must be chosen without regard to case.
    shotgun.class_path = "bhmod.shotgun";
    shotgun.ammo = std::pair{1u, 4u};
    EXPECT_THAT(frame_with(shotgun).groups, testing::IsSupersetOf({"SingleBulletIcon", "BulletsInClipIcon"}));
    combat::AmmoDisplay single_pistol;
    single_pistol.class_path = "BHMod.Single";
    single_pistol.ammo = std::pair{1u, 4u};
    const Frame torch = frame_with(single_pistol);
    EXPECT_EQ(digits_of(torch, "FlashlightDigits"), "100") << "no flashlight yet reads as full";
    EXPECT_THAT(torch.groups, testing::Contains("FlashlightOffIcon"));
}

// The tint has three steps, with changes at 50 and 100, so 49 and 99 are tested as the last values
// below each. A syringe without a charge gets the lowest tint.
TEST(HudFrame, ChargeTints)
{
    struct Case {
        std::optional<std::uint32_t> charge;
        std::uint32_t colour;
    };
    const Case cases[] = {{49, pack_rgba(128, 128, 128, 255)},
                          {50, pack_rgba(192, 96, 96, 255)},
                          {99, pack_rgba(192, 96, 96, 255)},
                          {100, pack_rgba(255, 64, 64, 255)},
                          {std::nullopt, pack_rgba(128, 128, 128, 255)}};
    for (const Case& c : cases) {
        combat::AmmoDisplay ammo;
        ammo.class_path = "BHMod.Syringe";
        ammo.syringe = c.charge;
        // Ammunition is set on purpose. Without it the missing ClipsBG could be put down to an
        // empty display rather than to the weapon being a syringe.
        ammo.ammo = std::pair{1u, 1u};
        const Frame f = frame_with(ammo);
        const auto digits = hud_fixture::quads_of(f.painter, "SyringeDigits[0]");
        ASSERT_EQ(digits.size(), 1u);
        EXPECT_EQ(digits[0].color, c.colour) << c.charge.value_or(0);
        EXPECT_THAT(f.groups, testing::Not(testing::Contains("ClipsBG"))) << "the syringe shows no ammunition";
    }
}

// The two numbers of a Veterancy here are the perk's index and its level. Above level 5 the gold
// art is used and the star count starts again: level 7 gives 7 - 5 = 2 gold stars, while level 5
// still gives five plain ones.
TEST(HudFrame, PerkIconGoldAboveLevelFive)
{
    combat::AmmoDisplay ammo;
    const Frame gold = frame_with(ammo, {3, 7}, 1024);
    const auto icon = hud_fixture::quads_of(gold.painter, "PerkIcon:");
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_EQ(icon[0].label, "PerkIcon:BHVetCommando:7");
    EXPECT_EQ(icon[0].texture, hud_fixture::PERK_GOLD);
    EXPECT_EQ(icon[0].color >> 24, 192u);
    const auto stars = hud_fixture::quads_of(gold.painter, "PerkStar");
    ASSERT_EQ(stars.size(), 2u);
    EXPECT_EQ(stars[0].texture, hud_fixture::STAR_GOLD);
    // 50.4 pixels of icon at 0.93 of the height; stars of 12 stack up from one star above its bottom.
    EXPECT_FLOAT_EQ(icon[0].target.y1, 0.93f * 600);
    // The icon's bottom is at 0.93 * 600 = 558. The first star runs from 534 to 546, one star
    // height above it, and the second starts 12 higher at 522.
    EXPECT_FLOAT_EQ(stars[0].target.y0, 0.93f * 600 - 24);
    EXPECT_FLOAT_EQ(stars[1].target.y0, 0.93f * 600 - 36);
    EXPECT_FLOAT_EQ(stars[0].target.x1, icon[0].target.x1);
    const Frame plain = frame_with(ammo, {3, 5});
    EXPECT_EQ(hud_fixture::quads_of(plain.painter, "PerkStar").size(), 5u);
    // Index 255 stands for no known perk, so neither an icon nor a star may be drawn, even with a
    // level of 5.
    EXPECT_THAT(frame_with(ammo, {255, 5}).groups, testing::Not(testing::Contains(testing::StartsWith("Perk"))));
}

// A width equal to a limit already takes the wider screen's slot: 639 gives name font 8 and 640
// gives 7. The limits differ between the three functions, as 700 shows, where the trader font has
// moved on to 6 and the name font is still at 7.
TEST(HudFrame, FontSlotsByWidth)
{
    struct Case {
        float width;
        std::size_t name, trader;
        std::int32_t message;
    };
    const Case cases[] = {{639, 8, 7, 7}, {640, 7, 7, 6}, {700, 7, 6, 6},
                          {1280, 4, 4, 3}, {1400, 4, 3, 3}, {1600, 3, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(weapon_name_font(c.width), c.name);
        EXPECT_EQ(trader_font(c.width), c.trader);
        EXPECT_EQ(message_base_font(c.width), c.message);
    }
    EXPECT_EQ(message_base_font(511), 8);
}

weapons::weapon::weapon_bar::WeaponBar bar_of(bool shown, float at)
{
    weapons::weapon::weapon_bar::WeaponBar bar;
    // Each entry is a class path and its column. Two weapons share column 2 to test stacking, the
    // Knife comes after them although its column is first, and column 7 does not exist, so "Odd"
    // must leave no box. The highlighted path differs in case from its entry and must still match.
    bar.entries = {{"BHMod.Single", 2}, {"BHMod.Shotgun", 2}, {"BHMod.Knife", 1}, {"BHMod.Odd", 7}};
    bar.highlighted = "bhmod.SHOTGUN";
    bar.shown = shown;
    bar.changed_at = at;
    return bar;
}

TEST(HudWeaponBar, LaysOutColumnsAndLogsOnce)
{
    const auto events = havenrun::capture_events();
    const Hud hud = hud_fixture::hud();
    // draw_weapon_bar keeps the last logged layout in this string and logs only when the new one
    // differs. It has to outlive the single calls, or the second draw would log again.
    std::string last;
    menus::gui::GuiPainter painter = hud_fixture::painter(1000, 500);
    draw_weapon_bar(painter, hud, bar_of(true, 0.0f), 0.5f, last);
    // Boxes are 100 x 50, a tenth of the window each way, and columns 1 to 5 start at x 300.
    // Column 2 stacks the Shotgun under the Single, the star marks the highlighted weapon, and
    // columns 3 to 5 each get a low empty box, which makes six.
    EXPECT_THAT(events.fields_of("weapon_bar_layout"),
                ElementsAre("window=1000x500 boxes=6 Knife:(300,50)-(400,100) Single:(400,50)-(500,100) "
                            "Shotgun*:(400,100)-(500,150) empty:(500,50)-(600,62) empty:(600,50)-(700,62) "
                            "empty:(700,50)-(800,62)"));
    // The empty box is too low for a middle row; its corners and edges remain.
    std::vector<std::string> empty;
    // Only the left edge of the first empty box starts at x 500. In a label the first digit is the
    // row and the second the column, so [00] and [20] are the top and bottom left pieces, and a
    // middle row would add [10].
    for (const GuiQuad& q : hud_fixture::quads_of(painter, "WeaponBarBG.empty["))
        if (q.target.x0 == 500)
            empty.push_back(q.label);
    EXPECT_THAT(empty, ElementsAre("WeaponBarBG.empty[00]", "WeaponBarBG.empty[20]"));
    const auto icons = hud_fixture::quads_of(painter, "WeaponBarIcon.");
    ASSERT_EQ(icons.size(), 2u) << "the knife has no entry in the fixture";
    EXPECT_EQ(icons[0].source, (Rect{0, 0, 256, 192}));
    // The icon is set 5 pixels inside its box on each side: the Single's box (400, 50)-(500, 100)
    // leaves (405, 55)-(495, 95).
    EXPECT_EQ(icons[0].target, (Rect{405, 55, 495, 95}));
    EXPECT_EQ(icons[0].color, pack_rgba(255, 255, 255, 255));
    painter = hud_fixture::painter(1000, 500);
    draw_weapon_bar(painter, hud, bar_of(true, 0.0f), 0.6f, last);
    EXPECT_EQ(events.count("weapon_bar_layout"), 1u) << "the same bar on the same screen logs nothing new";

    struct Fade {
        const char* name;
        bool shown;
        float fade, now;
        std::optional<std::uint32_t> alpha;
    };
    // Alpha follows the time since the change divided by the fade time, and runs backwards when
    // the bar is hidden: 0.25 / 0.5 of 255 is 127.5, cut to 127. A fade time of 0 has to be
    // handled apart, since at time 0 the division would be 0 / 0.
    const Fade fades[] = {
        {"half way in", true, 0.5f, 0.25f, 127},  {"fully in", true, 0.5f, 0.5f, 255},
        {"half way out", false, 0.5f, 0.25f, 127}, {"gone", false, 0.5f, 0.5f, std::nullopt},
        {"no fade shows at once", true, 0.0f, 0.0f, 255}, {"and goes at once", false, 0.0f, 0.0f, std::nullopt},
    };
    for (const Fade& f : fades) {
        SCOPED_TRACE(f.name);
        Hud faded = hud;
        faded.inventory_fade_time = f.fade;
        painter = hud_fixture::painter(1000, 500);
        draw_weapon_bar(painter, faded, bar_of(f.shown, 0.0f), f.now, last);
        if (!f.alpha) {
            EXPECT_THAT(painter.quads, IsEmpty());
            continue;
        }
        ASSERT_FALSE(painter.quads.empty());
        EXPECT_EQ(painter.quads[0].color >> 24, *f.alpha);
    }
}

// A camera at the origin looking along -Z over a 1024 x 768 view.
BarCamera camera()
{
    // The identity view leaves world coordinates as they are, so a zed on the negative z axis lies
    // straight ahead and lands at half the width, x 512.
    return {glm::mat4(1.0f), render::gpu::projection_matrix(render::gpu::Perspective{1.2f, 0.1f, 1000.0f}, 1024.0f / 768.0f)};
}

// Engine units from the viewer at which a zed is exactly `served` units away.
float exactly(float served)
{
    // One served unit is 0.02 engine units, so 160 becomes 3.2. Multiplying and dividing back can
    // miss by a rounding step, so the loops move d to neighbouring floats, first up and then down,
    // until the quotient meets the wanted number. The case exactly at the range depends on this,
    // as one step too near would count as inside.
    float d = served * 0.02f;
    while (d / 0.02f < served)
        d = std::nextafter(d, 1e9f);
    while (d / 0.02f > served)
        d = std::nextafter(d, 0.0f);
    return d;
}

// quads counts everything drawn, so a stray quad is noticed even when its label is not that of a
// bar.
struct BarRun {
    std::size_t quads = 0;
    std::vector<std::string> events;
    std::vector<GuiQuad> bars;
};

BarRun bars_for(const perks::Veterancy& vet, std::vector<ZedBarInput> zeds, const world::physics::PhysicsWorld* world = nullptr)
{
    const auto events = havenrun::capture_events();
    const Hud hud = hud_fixture::hud();
    menus::gui::GuiPainter painter = hud_fixture::painter(1024, 768);
    ZedBars bars{camera(), zeds, world};
    // Starts empty for each run, so the first draw has no earlier counts to compare with and its
    // log line is not held back as a repeat.
    std::optional<std::pair<std::size_t, std::size_t>> last;
    draw_enemy_health_bars(painter, hud, vet, glm::vec3(0.0f), bars, last);
    return {painter.quads.size(), events.fields_of("perk_effect"), hud_fixture::quads_of(painter, "EnemyHealthBar")};
}

ZedBarInput zed_at(float z, float health = 100.0f)
{
    // The sign is turned here: a positive z puts the zed in front of the camera and a negative one
    // behind it. A health of 50 means half, as the full health is fixed at 100.
    return ZedBarInput{{0.0f, 0.0f, -z}, health, 100.0f, 22.0f, false, 0.0f, false};
}

// The bars pass two stages that the log keeps apart: in_range counts living, visible zeds near
// enough to the viewer, and drawn counts those that also reach the screen. A drawn bar is two
// quads, the background and the red part.
TEST(HudZedBars, RangeByLevelCloakAndSight)
{
    struct Case {
        const char* name;
        perks::Veterancy vet;
        std::vector<ZedBarInput> zeds;
        std::size_t quads;
        std::vector<std::string> events;
    };
    // At 8 engine units this zed is 8 / 0.02 = 400 served units away, well inside the 800 of level
    // 5. Only the cloak can keep its bar away, and either being spotted or a running cloak_hold is
    // enough to bring it back.
    ZedBarInput cloaked = zed_at(8.0f);
    cloaked.cloaked = true;
    ZedBarInput spotted = cloaked;
    spotted.spotted = true;
    ZedBarInput held = cloaked;
    held.cloak_hold = 0.5f;
    // The range is 160 a level and stops growing at level 5: level 1 gives 160, level 3 gives 480,
    // and levels 5 and 6 both give 800. The comparison is strict, so a zed at exactly 160 is out.
    const Case cases[] = {
        {"level 3 reaches 480", {3, 3}, {zed_at(exactly(479)), zed_at(exactly(481))}, 2,
         {"perk=BHVetCommando:3 effect=zed_health_bars range=480 in_range=1 drawn=1"}},
        {"level 6 reaches 800", {3, 6}, {zed_at(exactly(799))}, 2,
         {"perk=BHVetCommando:6 effect=zed_health_bars range=800 in_range=1 drawn=1"}},
        {"exactly at the range is out", {3, 1}, {zed_at(exactly(160))}, 0,
         {"perk=BHVetCommando:1 effect=zed_health_bars range=160 in_range=0 drawn=0"}},
        {"a support specialist sees none and logs nothing", {1, 6}, {zed_at(1.0f)}, 0, {}},
        {"level 0 neither", {3, 0}, {zed_at(1.0f)}, 0, {}},
        {"a cloaked zed needs spotting", {3, 5}, {cloaked}, 0,
         {"perk=BHVetCommando:5 effect=zed_health_bars range=800 in_range=0 drawn=0"}},
        {"spotted it shows", {3, 5}, {spotted}, 2,
         {"perk=BHVetCommando:5 effect=zed_health_bars range=800 in_range=1 drawn=1"}},
        {"while its cloak holds it shows too", {3, 5}, {held}, 2,
         {"perk=BHVetCommando:5 effect=zed_health_bars range=800 in_range=1 drawn=1"}},
        {"a dead zed is not counted", {3, 5}, {zed_at(2.0f, 0.0f)}, 0,
         {"perk=BHVetCommando:5 effect=zed_health_bars range=800 in_range=0 drawn=0"}},
        {"a zed behind the camera is counted, not drawn", {3, 5}, {zed_at(-2.0f)}, 0,
         {"perk=BHVetCommando:5 effect=zed_health_bars range=800 in_range=1 drawn=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BarRun run = bars_for(c.vet, c.zeds);
        EXPECT_EQ(run.quads, c.quads);
        EXPECT_EQ(run.events, c.events);
    }

    world::physics::PhysicsWorld wall;
    // The box stands at z -2, between the viewer and the zed at -4. Sight is tested after the
    // counting, so the zed stays in in_range and only loses its bar. The other runs pass no world,
    // and then nothing blocks the view.
    wall.add_static_box({0.0f, 0.0f, -2.0f}, {5.0f, 5.0f, 0.1f}, glm::quat(1, 0, 0, 0), 1u);
    const BarRun blocked = bars_for({3, 5}, {zed_at(4.0f)}, &wall);
    EXPECT_EQ(blocked.quads, 0u);
    EXPECT_THAT(blocked.events, ElementsAre("perk=BHVetCommando:5 effect=zed_health_bars range=800 in_range=1 drawn=0"));

    const BarRun half = bars_for({3, 5}, {zed_at(4.0f, 50.0f)});
    ASSERT_EQ(half.bars.size(), 2u);
    const Rect& bg = half.bars[0].target;
    const Rect& red = half.bars[1].target;
    EXPECT_EQ(half.bars[0].label, "EnemyHealthBarBG");
    EXPECT_FLOAT_EQ(bg.x1 - bg.x0, 50.0f);
    EXPECT_FLOAT_EQ(bg.y1 - bg.y0, 6.0f);
    EXPECT_FLOAT_EQ(red.x0, bg.x0 + 1);
    // The bar is 50 wide, which leaves 48 inside the one pixel border, and 50 of 100 health fills
    // 24 of them from the left.
    EXPECT_FLOAT_EQ(red.x1 - red.x0, 24.0f) << "half of the bar less a pixel each side";
    EXPECT_EQ(half.bars[1].color, pack_rgba(255, 0, 0, 255));
    EXPECT_NEAR(bg.x0 + 25.0f, 512.0f, 0.01f) << "centred over the zed";
}

// The label of each glyph holds its character, so the clock's text can be read back from the quads
// alone.
TEST(HudWaveClock, CountdownOrZedsAndWave)
{
    const Hud hud = hud_fixture::hud();
    struct Case {
        waves::WaveGame wave;
        std::string text;
    };
    waves::WaveGame countdown;
    countdown.countdown = 75;
    waves::WaveGame negative;
    negative.countdown = -3;
    waves::WaveGame long_wait;
    long_wait.countdown = 6000;
    waves::WaveGame in_wave;
    in_wave.phase = waves::WavePhase::Wave;
    in_wave.living = 4;
    in_wave.zeds_left = 3;
    in_wave.wave = 1;
    in_wave.final_wave = 4;
    // 75 seconds are 1 minute and 15. A negative countdown is held at zero, and the minutes may
    // grow past two digits, as 6000 / 60 = 100 shows. During a wave the count adds the living and
    // those still to come, 4 + 3 = 7, and the wave index counts from 0, so 1 is shown as 2.
    const Case cases[] = {{countdown, "01:15"}, {negative, "00:00"}, {long_wait, "100:00"}, {in_wave, "7Wave 2/4"}};
    for (const Case& c : cases) {
        menus::gui::GuiPainter painter = hud_fixture::painter(1024, 768);
        draw_wave_clock(painter, hud, c.wave);
        std::string text;
        // The text lies between the first quote and the closing one at the end. For "Clock'0'", 8
        // characters with the quote at 5, that is one character from position 6. The circle has no
        // quote and is passed over.
        for (const GuiQuad& q : painter.quads)
            if (const auto at = q.label.find('\''); at != std::string::npos)
                text += q.label.substr(at + 1, q.label.size() - at - 2);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(painter.quads[0].label, "Circle");
    }
    // The circle follows the width up to 128 pixels; the texts scale down below 1024.
    menus::gui::GuiPainter wide = hud_fixture::painter(2048, 1152);
    draw_wave_clock(wide, hud, countdown);
    // The circle is an eighth of the width: 2048 / 8 = 256 is cut to 128, while 512 / 8 = 64 is
    // used as it is. It touches the right edge and starts 2 pixels from the top.
    EXPECT_EQ(wide.quads[0].target, (Rect{1920, 2, 2048, 130}));
    EXPECT_EQ(wide.quads[0].source, (Rect{0, 0, 256, 200}));
    EXPECT_FLOAT_EQ(wide.quads[1].target.x1 - wide.quads[1].target.x0, 8.0f);
    menus::gui::GuiPainter narrow = hud_fixture::painter(512, 384);
    draw_wave_clock(narrow, hud, countdown);
    EXPECT_EQ(narrow.quads[0].target, (Rect{448, 2, 512, 66}));
    // 512 / 1024 = 0.5, so the 8 pixel glyph becomes 4 wide. On the 2048 screen it stays at 8,
    // which shows that the text is not scaled up.
    EXPECT_FLOAT_EQ(narrow.quads[1].target.x1 - narrow.quads[1].target.x0, 4.0f);
}

// Only the health, armour and cash widgets, for readable dumps.
Hud small_hud()
{
    Hud hud = hud_fixture::hud();
    // The circle and clock still turn up in the dumps, as they are drawn from the wave and not
    // from these two tables.
    std::erase_if(hud.sprites, [](const auto& entry) { return entry.first != "HealthBG"; });
    std::erase_if(hud.numerics, [](const auto& entry) {
        return entry.first != "HealthDigits" && entry.first != "ArmorDigits" && entry.first != "CashDigits";
    });
    return hud;
}

// The phase decides how much is painted: the countdown shows widgets and clock, a lost game only
// the clock, and a won game nothing.
TEST(HudFrame, DumpsTheFrameByPhase)
{
    const Hud hud = small_hud();
    combat::AmmoDisplay ammo;
    ammo.class_path = "BHMod.Knife";
    waves::WaveGame wave;
    wave.countdown = 5;
    struct Case {
        std::uint32_t w, h;
        waves::WavePhase phase;
        std::string dump;
    };
    // At 640 wide a clock glyph is 8 * 0.625 = 5 pixels, and five of them centred on 600 have
    // edges at 587.5, 592.5 and so on. The dump rounds halves to the even number, hence 588 to 592
    // and then 592 to 598. With no quads the fields end in a blank.
    const Case cases[] = {
        {640, 480, waves::WavePhase::Countdown,
         "window=640x480 weapon=BHMod.Knife quads=12 HealthBG:(0,432)-(64,460) HealthDigits[0]:(4,434)-(16,450) "
         "HealthDigits[1]:(16,434)-(28,450) HealthDigits[2]:(28,434)-(40,450) ArmorDigits[0]:(36,434)-(48,450) "
         "CashDigits[0]:(324,434)-(336,458) Circle:(560,2)-(640,82) Clock'0':(588,37)-(592,43) "
         "Clock'0':(592,37)-(598,43) Clock':':(598,37)-(602,43) Clock'0':(602,37)-(608,43) "
         "Clock'5':(608,37)-(612,43)"},
        {1920, 1080, waves::WavePhase::Lost,
         "window=1920x1080 weapon=BHMod.Knife quads=6 Circle:(1792,2)-(1920,130) Clock'0':(1836,59)-(1844,69) "
         "Clock'0':(1844,59)-(1852,69) Clock':':(1852,59)-(1860,69) Clock'0':(1860,59)-(1868,69) "
         "Clock'5':(1868,59)-(1876,69)"},
        {1920, 1080, waves::WavePhase::Won, "window=1920x1080 weapon=BHMod.Knife quads=0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // The phase is set before the address of wave goes into the inputs, and both wave and ammo
        // outlive the paint_hud call that reads them.
        wave.phase = c.phase;
        HudInputs in;
        in.ammo = &ammo;
        in.wave = &wave;
        in.wave_mode = true;
        menus::gui::GuiPainter painter = hud_fixture::painter(c.w, c.h);
        LocalMessages messages;
        HudMemory memory;
        paint_hud(painter, hud, in, messages, memory);
        EXPECT_EQ(dump_fields(painter, ammo.class_path), c.dump);
    }
}

// A client whose host has gone silent reads it at the top of the screen, over
// the end screen too; a link heard again shows nothing.
TEST(HudFrame, AnInterruptedLinkShowsItsLineCentredAtTheTop)
{
    const Hud hud = small_hud();
    waves::WaveGame wave;
    // Won is the phase in which the rest of the HUD is left out, so it proves that the line does
    // not depend on the other widgets being painted.
    for (const waves::WavePhase phase : {waves::WavePhase::Wave, waves::WavePhase::Won}) {
        SCOPED_TRACE(static_cast<int>(phase));
        wave.phase = phase;
        for (const bool interrupted : {false, true}) {
            HudInputs in;
            in.wave = &wave;
            in.link_interrupted = interrupted;
            menus::gui::GuiPainter painter = hud_fixture::painter(800, 600);
            LocalMessages messages;
            HudMemory memory;
            paint_hud(painter, hud, in, messages, memory);
            const auto line = hud_fixture::quads_of(painter, "ConnectionInterrupted");
            if (!interrupted) {
                EXPECT_TRUE(line.empty());
                continue;
            }
            // One glyph a letter (the blanks too), as wide on both sides of the middle.
            ASSERT_EQ(line.size(), CONNECTION_INTERRUPTED.size());
            // The left margin equals the right one exactly when the first glyph's left edge and
            // the last glyph's right edge add up to the window width of 800.
            EXPECT_FLOAT_EQ(line.front().target.x0 + line.back().target.x1, 800.0f);
            EXPECT_NEAR(line.front().target.y0, 0.16f * 600.0f, 1.0f);
        }
    }
}

} // namespace
} // namespace game::hud
