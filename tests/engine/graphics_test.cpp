// Video mode choice, multisample fallback and the window description.
#include "engine/graphics.hpp"

#include <gtest/gtest.h>

namespace engine::graphics {
namespace {

using render::gpu::Monitor;
using render::gpu::MsaaSupport;
using render::gpu::PresentMode;
using render::gpu::VideoMode;
using render::gpu::WindowMode;
using render::gpu::WindowModeKind;

// Bit n stands for 2^n samples, so a mask can be read off directly: 0b0111 offers 1, 2 and 4 but
// lacks 8, and 0b1001 offers 1 and 8 but lacks 2 and 4.
constexpr std::uint32_t all_counts = 0b1111; // 1, 2, 4 and 8 samples

// Counts 1 and 4 pass straight through whatever the adapter reports. Another count is kept only if
// its bit is set in the three masks together, otherwise 4 is used and fallback=true is reported.
TEST(CheckMsaa, UsesTheWantedCountOnlyWhenEveryFormatOffersIt)
{
    struct Case {
        const char* name;
        std::uint32_t wanted;
        // Empty means that no adapter was asked. The adapter_known field reports just that, so it
        // is true even for a default MsaaSupport{}.
        std::optional<MsaaSupport> adapter;
        const char* fields;
    };
    const MsaaSupport full{all_counts, all_counts, all_counts};
    // The fallback to 4 is not itself looked up in the masks: 0b1001 lacks the bit for 4 as well
    // as the one for 2, and the result is still used=4. With 16 wanted, the full masks do not
    // help, because their highest bit stands for 8.
    const Case cases[] = {
        {"off needs no test", 1, std::nullopt, "wanted=1 used=1 fallback=false adapter_known=false"},
        {"four needs no test", 4, MsaaSupport{}, "wanted=4 used=4 fallback=false adapter_known=true"},
        {"eight offered everywhere", 8, full, "wanted=8 used=8 fallback=false adapter_known=true"},
        {"two offered everywhere", 2, full, "wanted=2 used=2 fallback=false adapter_known=true"},
        {"BGRA8 lacks eight", 8, MsaaSupport{all_counts, 0b0111, all_counts},
         "wanted=8 used=4 fallback=true adapter_known=true"},
        {"depth lacks two", 2, MsaaSupport{all_counts, all_counts, 0b1001},
         "wanted=2 used=4 fallback=true adapter_known=true"},
        {"no adapter", 8, std::nullopt, "wanted=8 used=4 fallback=true adapter_known=false"},
        {"not a valid count", 16, full, "wanted=16 used=4 fallback=true adapter_known=true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(msaa_check_fields(decide_msaa(c.wanted, c.adapter)), c.fields);
    }
}

// The chosen flag separates a value the player picked from a default that happens to be equal.
// Setting 8 on a processor gives 1 when unchosen and stays 8 when chosen, so losing the flag would
// override a deliberate choice.
TEST(DefaultAnisotropy, OnlyAnUnchosenFilterOnAProcessorDropsToOne)
{
    struct Case {
        std::uint16_t setting;
        bool chosen;
        bool cpu;
        std::uint16_t used;
    };
    // The first row is the one that changes the value; the other four must return the setting
    // untouched, including 16 on a processor and a chosen 4 on a graphics card.
    const Case cases[] = {{8, false, true, 1}, {8, true, true, 8}, {16, true, true, 16}, {8, false, false, 8},
                          {4, true, false, 4}};
    for (const Case& c : cases) {
        GraphicsSettings settings;
        settings.anisotropy = c.setting;
        settings.anisotropy_chosen = c.chosen;
        EXPECT_EQ(anisotropy_for(settings, c.cpu), c.used) << c.setting << " chosen=" << c.chosen << " cpu=" << c.cpu;
    }
}

// The value is a divisor, so a larger number means a smaller picture: 1 is full size and 2 is
// half. Dropping to half therefore shows up as 1 turning into 2.
TEST(DefaultEffectsResolution, OnlyAnUnchosenResolutionOnAProcessorDropsToHalf)
{
    struct Case {
        std::uint32_t setting;
        bool chosen;
        bool cpu;
        std::uint32_t used;
    };
    // The row with 4 shows that 2 is a replacement for an unchosen value and not a limit: a chosen
    // 4 on a processor stays 4.
    const Case cases[] = {{1, false, true, 2}, {1, true, true, 1}, {4, true, true, 4}, {1, false, false, 1},
                          {2, true, false, 2}};
    for (const Case& c : cases) {
        GraphicsSettings settings;
        settings.effects_divisor = c.setting;
        settings.effects_chosen = c.chosen;
        EXPECT_EQ(effects_divisor_for(settings, c.cpu), c.used)
            << c.setting << " chosen=" << c.chosen << " cpu=" << c.cpu;
    }
}

// Blur follows the same rule as effects but has its own divisor and its own chosen flag, so the
// two settings can be chosen independently of each other.
TEST(DefaultBlurResolution, OnlyAnUnchosenResolutionOnAProcessorDropsToHalf)
{
    struct Case {
        std::uint32_t setting;
        bool chosen;
        bool cpu;
        std::uint32_t used;
    };
    const Case cases[] = {{1, false, true, 2}, {1, true, true, 1}, {2, true, true, 2}, {1, false, false, 1},
                          {2, true, false, 2}};
    for (const Case& c : cases) {
        GraphicsSettings settings;
        settings.blur_divisor = c.setting;
        settings.blur_chosen = c.chosen;
        EXPECT_EQ(blur_divisor_for(settings, c.cpu), c.used) << c.setting << " chosen=" << c.chosen << " cpu=" << c.cpu;
    }
}

// The refresh rate is in millihertz, so 60000 is 60 Hz and 59940 is 59.94 Hz. The depth comes last
// here only so that it can default to 32; in VideoMode itself it stands before the refresh rate.
VideoMode mode(std::uint32_t w, std::uint32_t h, std::uint32_t mhz, std::uint16_t depth = 32)
{
    return {w, h, depth, mhz};
}

// The search goes in steps: modes of the wanted size, then modes of the desktop size, then the
// display's current mode. Within a size the highest refresh rate wins, and the greater bit depth
// settles a tie. The result field names the step that succeeded.
TEST(PickVideoMode, ChoosesTheBestListedModeForTheWantedSize)
{
    struct Case {
        const char* name;
        Monitor monitor;
        // When empty, the monitor's own width and height become the wanted size, and a match is
        // reported as desktop_size instead of chosen_size.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> resolution;
        WindowMode want_mode;
        const char* fields;
    };
    // The monitor_modes list keeps the monitor's order and drops a size only if it equals the one
    // just before it. Thus 1920, 1920, 1280, 1920 wide prints as 1920, 1280, 1920. In the
    // 2560x1440 row the best mode, 144000, stands between 143000 and 60000, so taking simply the
    // first or the last entry would fail.
    const Case cases[] = {
        {"highest refresh of the size",
         {"DP-1", 1920, 1080, true, {mode(1920, 1080, 60000), mode(1280, 720, 60000), mode(1280, 720, 59940)}},
         std::pair{1280u, 720u},
         {WindowModeKind::FullscreenMode, mode(1280, 720, 60000)},
         "result=chosen_size wanted=1280x720 using=1280x720 refresh_hz=60.00 bit_depth=32 desktop=1920x1080 "
         "monitor=\"DP-1\" monitor_modes=[1920x1080 1280x720]"},
        {"equal refresh: the deeper mode",
         {"DP-1", 1920, 1080, true, {mode(1280, 720, 60000, 32), mode(1280, 720, 60000, 24)}},
         std::pair{1280u, 720u},
         {WindowModeKind::FullscreenMode, mode(1280, 720, 60000, 32)},
         "result=chosen_size wanted=1280x720 using=1280x720 refresh_hz=60.00 bit_depth=32 desktop=1920x1080 "
         "monitor=\"DP-1\" monitor_modes=[1280x720]"},
        {"whole-hertz refresh rates as millihertz",
         {"HDMI", 2560, 1440, true, {mode(2560, 1440, 143000), mode(2560, 1440, 144000), mode(2560, 1440, 60000)}},
         std::nullopt,
         {WindowModeKind::FullscreenMode, mode(2560, 1440, 144000)},
         "result=desktop_size wanted=2560x1440 using=2560x1440 refresh_hz=144.00 bit_depth=32 desktop=2560x1440 "
         "monitor=\"HDMI\" monitor_modes=[2560x1440]"},
        {"odd millihertz keeps two decimals",
         {"HDMI", 1920, 1080, true, {mode(1920, 1080, 143981)}},
         std::nullopt,
         {WindowModeKind::FullscreenMode, mode(1920, 1080, 143981)},
         "result=desktop_size wanted=1920x1080 using=1920x1080 refresh_hz=143.98 bit_depth=32 desktop=1920x1080 "
         "monitor=\"HDMI\" monitor_modes=[1920x1080]"},
        {"unlisted size falls back to the desktop size",
         {"DP-1", 1920, 1080, true, {mode(1920, 1080, 60000), mode(1280, 720, 60000)}},
         std::pair{1000u, 1000u},
         {WindowModeKind::FullscreenMode, mode(1920, 1080, 60000)},
         "result=no_such_mode_used_desktop_size wanted=1000x1000 using=1920x1080 refresh_hz=60.00 bit_depth=32 "
         "desktop=1920x1080 monitor=\"DP-1\" monitor_modes=[1920x1080 1280x720]"},
        {"desktop size not listed: the current mode, unnamed monitor",
         {std::nullopt, 1920, 1080, true, {mode(1280, 720, 60000)}},
         std::nullopt,
         {WindowModeKind::FullscreenCurrent, {}},
         "result=no_mode_listed wanted=1920x1080 using=current_mode desktop=1920x1080 monitor=\"?\" "
         "monitor_modes=[1280x720]"},
        {"repeated sizes collapse only when adjacent",
         {"X", 1920, 1080, true,
          {mode(1920, 1080, 60000), mode(1920, 1080, 50000), mode(1280, 720, 60000), mode(1920, 1080, 30000)}},
         std::nullopt,
         {WindowModeKind::FullscreenMode, mode(1920, 1080, 60000)},
         "result=desktop_size wanted=1920x1080 using=1920x1080 refresh_hz=60.00 bit_depth=32 desktop=1920x1080 "
         "monitor=\"X\" monitor_modes=[1920x1080 1280x720 1920x1080]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FullscreenChoice choice = choose_fullscreen_mode(c.monitor, c.resolution);
        // The whole WindowMode is compared, so with FullscreenCurrent the video mode inside must
        // also be left at its default value.
        EXPECT_EQ(choice.mode, c.want_mode);
        EXPECT_EQ(choice.fields, c.fields);
    }
}

// Sizes go in as physical pixels, and the logical size is the physical one divided by the scale
// and rounded to whole numbers: 2560 / 1.5 = 1706.67 prints as 1707, and 1440 / 1.5 as 960. A
// refresh rate of 143981 millihertz prints as 143.98Hz.
TEST(WindowState, DescribesModeSizesScaleAndPresentation)
{
    struct Case {
        const char* name;
        WindowDescription window;
        const char* text;
    };
    const Case cases[] = {
        {"windowed at scale 1",
         {{WindowModeKind::Windowed, {}}, 320, 240, 1.0f, PresentMode::Fifo, true},
         "mode=windowed physical=320x240 logical=320x240 scale_factor=1.00 present_mode=Fifo resizable=true"},
        {"borderless scaled",
         {{WindowModeKind::Borderless, {}}, 2560, 1440, 1.5f, PresentMode::AutoNoVsync, false},
         "mode=borderless physical=2560x1440 logical=1707x960 scale_factor=1.50 present_mode=AutoNoVsync "
         "resizable=false"},
        {"exclusive with a video mode",
         {{WindowModeKind::FullscreenMode, {1920, 1080, 32, 143981}}, 1920, 1080, 1.0f, PresentMode::Fifo, true},
         "mode=fullscreen(1920x1080@143.98Hz) physical=1920x1080 logical=1920x1080 scale_factor=1.00 "
         "present_mode=Fifo resizable=true"},
        {"exclusive with the current mode",
         {{WindowModeKind::FullscreenCurrent, {}}, 1280, 1024, 1.0f, PresentMode::Mailbox, true},
         "mode=fullscreen(desktop_mode) physical=1280x1024 logical=1280x1024 scale_factor=1.00 "
         "present_mode=Mailbox resizable=true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window_state_text(c.window), c.text);
    }
}

// An empty result means that the window can keep the size it asked for; a value is returned only
// when the size has to change. The two sides are limited separately, without keeping the
// proportions: 2000x600 on a 1280x1024 display becomes 1280x600. The lower limit is one pixel a
// side.
TEST(WindowSetup, SizeFitsTheDisplay)
{
    struct Case { const char* name; PixelSize wanted; std::optional<PixelSize> display; std::optional<PixelSize> used; };
    const Case cases[] = {
        {"fits as asked", {1024, 768}, PixelSize{1280, 1024}, std::nullopt},
        {"larger than the display", {12000, 12000}, PixelSize{1280, 1024}, PixelSize{1280, 1024}},
        {"one side too wide", {2000, 600}, PixelSize{1280, 1024}, PixelSize{1280, 600}},
        {"zero becomes one pixel", {0, 0}, PixelSize{1280, 1024}, PixelSize{1, 1}},
        {"unknown display keeps the request", {12000, 800}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(limited_window_size(c.wanted, c.display), c.used);
    }
}

TEST(WindowSetup, FollowsTheDisplaySettings)
{
    // Only the resolution is set, so the checks on this object also pin two defaults: the display
    // mode is windowed, and vsync is on, which gives PresentMode::Fifo.
    GraphicsSettings windowed;
    windowed.resolution = std::pair{1024u, 768u};
    const auto w = window_desc_for(windowed);
    EXPECT_EQ(w.title, "Havenrun");
    EXPECT_EQ(w.mode.kind, WindowModeKind::Windowed);
    EXPECT_EQ(w.size, (std::pair{1024u, 768u}));
    EXPECT_EQ(w.scale_factor_override, 1.0f);

    GraphicsSettings fullscreen;
    fullscreen.display = DisplayMode::Fullscreen;
    fullscreen.resolution = std::pair{1280u, 720u};
    fullscreen.vsync = false;
    const auto f = window_desc_for(fullscreen);
    EXPECT_EQ(f.mode.kind, WindowModeKind::Borderless); // exclusive comes later
    // The resolution of 1280x720 is left out of the description here, because a borderless window
    // gets no size of its own.
    EXPECT_FALSE(f.size);
    EXPECT_EQ(present_mode_for(fullscreen), PresentMode::AutoNoVsync);
    EXPECT_EQ(present_mode_for(windowed), PresentMode::Fifo);
}

} // namespace
} // namespace engine::graphics
