// What a player sees of the sample install in the real program at 1280 x 720
// (and the zeds at 640 x 480) on a fixed clock: words that read, zeds and a
// body that are solid figures, and a weapon in hand with its own shape.
#include "ocr.hpp"
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>

namespace havenrun::sample {
namespace {

using ::testing::HasSubstr;

void fixed_clock()
{
    ::setenv("BH_FIXED_STEP", "30", 1);
    ::setenv("BH_SEED", "1", 1);
}

// The screenshots of a run, in the order taken.
std::vector<Picture> shots_of(const std::filesystem::path& folder, const ProgramRun& run)
{
    std::vector<Picture> out;
    for (const std::string& shot : run.fields_of("screenshot"))
        out.push_back(read_png(folder / screenshot_file(shot)));
    return out;
}

// A run in its own folder, asserted to end well, with its screenshots.
struct Shots {
    pkg_assets::testing::TempDir dir;
    ProgramRun run;
    std::vector<Picture> pictures;
};

std::unique_ptr<Shots> shoot(const std::string& options, std::size_t count)
{
    fixed_clock();
    auto shots = std::make_unique<Shots>();
    shots->run = run_program(shots->dir.path(), options);
    EXPECT_EQ(shots->run.status, 0) << shots->run.console;
    shots->pictures = shots_of(shots->dir.path(), shots->run);
    EXPECT_EQ(shots->pictures.size(), count) << options;
    if (shots->pictures.size() != count)
        shots->pictures.resize(count);
    return shots;
}

// `picture` within the rectangle.
Picture crop(const Picture& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1)
{
    Picture out;
    x1 = std::min(x1, picture.width);
    y1 = std::min(y1, picture.height);
    if (x1 <= x0 || y1 <= y0)
        return out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    for (std::uint32_t y = y0; y < y1; ++y)
        out.rgba.insert(out.rgba.end(), picture.rgba.begin() + (std::size_t{y} * picture.width + x0) * 4,
                        picture.rgba.begin() + (std::size_t{y} * picture.width + x1) * 4);
    return out;
}

// How many pixels of `box` differ between `a` and `b`.
std::uint32_t changed_in(const Picture& a, const Picture& b, const Box& box)
{
    return difference_box(crop(a, box.x0, box.y0, box.x1, box.y1), crop(b, box.x0, box.y0, box.x1, box.y1)).pixels;
}

// The first (x0,y0)-(x1,y1) of `quad` in a "hud_dump" line, with the last's far corner when `through` is set.
std::array<std::uint32_t, 4> quad_rect(const std::string& dump, const std::string& first, const std::string& last)
{
    const std::regex corners(R"(\((\d+),(\d+)\)-\((\d+),(\d+)\))");
    std::array<std::uint32_t, 4> out{};
    std::smatch m;
    const auto a = dump.find(first), b = dump.rfind(last);
    if (a == std::string::npos || b == std::string::npos)
        return out;
    const std::string from = dump.substr(a), to = dump.substr(b);
    if (std::regex_search(from, m, corners)) {
        out[0] = static_cast<std::uint32_t>(std::stoul(m[1]));
        out[1] = static_cast<std::uint32_t>(std::stoul(m[2]));
    }
    if (std::regex_search(to, m, corners)) {
        out[2] = static_cast<std::uint32_t>(std::stoul(m[3]));
        out[3] = static_cast<std::uint32_t>(std::stoul(m[4]));
    }
    return out;
}

// A logged field's quoted text: `name="..."`.
std::string quoted_field(const std::string& fields, const std::string& name)
{
    const auto at = fields.find(name + "=\"");
    if (at == std::string::npos)
        return {};
    const auto start = at + name.size() + 2;
    return fields.substr(start, fields.find('"', start) - start);
}

TEST(SampleLooksRun, TheLoadingScreenReadsLoadingAndTheMapsTitle)
{
    const auto shots =
        shoot("--map Sample-Hall --window 1280x720 --loading-test Sample --screenshot 30 --frames 40", 1);
    const auto shows = shots->run.fields_of("loading_screen_show");
    ASSERT_EQ(shows.size(), 1u);
    const std::string title = quoted_field(shows[0], "title");
    ASSERT_EQ(title, "Havenrun Sample");
    EXPECT_THAT(shows[0], HasSubstr("text=\". . . LOADING\""));
    const auto layouts = shots->run.fields_of("loading_screen_layout");
    ASSERT_EQ(layouts.size(), 1u);
    std::smatch at;
    ASSERT_TRUE(std::regex_search(layouts[0], at, std::regex(R"( loading_top=(\d+) .* preview=\((\d+),(\d+)\))")));
    const auto loading_top = static_cast<std::uint32_t>(std::stoul(at[1])),
               preview_x = static_cast<std::uint32_t>(std::stoul(at[2])),
               preview_y = static_cast<std::uint32_t>(std::stoul(at[3]));
    const Picture& picture = shots->pictures[0];
    const Rgb white{255, 255, 255};
    // ". . . LOADING" at the right, the map's title over the preview's top left.
    const std::string loading = read_text(picture, 1000, loading_top - 6, 1280, loading_top + 34, white, shots->dir.path());
    EXPECT_THAT(loading, HasSubstr("LOADING")) << loading;
    const std::string shown_title =
        read_text(picture, preview_x, preview_y, preview_x + 320, preview_y + 30, white, shots->dir.path());
    EXPECT_THAT(shown_title, HasSubstr(title)) << shown_title;
    // The background's own title, in a lighter shade of its colours.
    const bool ember = shows[0].find(" background=SampleLoading.Ember ") != std::string::npos;
    const std::string game = read_text(picture, 0, 340, 900, 520, ember ? Rgb{255, 150, 60} : Rgb{150, 200, 255},
                                       shots->dir.path(), 7, 1);
    EXPECT_THAT(game, HasSubstr("HAVENRUN")) << game;
}

TEST(SampleLooksRun, TheHudReadsTheWeaponsNameAndTheCash)
{
    const auto shots = shoot("--map Sample --window 1280x720 --frames 41 --input 30:hud_dump --screenshot 40", 1);
    const auto dumps = shots->run.fields_of("hud_dump");
    ASSERT_EQ(dumps.size(), 1u);
    const auto poses = shots->run.fields_of("weapon_pose");
    ASSERT_FALSE(poses.empty());
    const std::string weapon = quoted_field(poses.back(), "weapon");
    EXPECT_EQ(weapon, "9mm Tactical");
    const auto difficulty = shots->run.fields_of("difficulty");
    ASSERT_EQ(difficulty.size(), 1u);
    std::smatch cash;
    ASSERT_TRUE(std::regex_search(difficulty[0], cash, std::regex(R"( starting_cash=(\d+))")));

    // The HUD's red name at the bottom right, the cash in its pale digits above it.
    const auto name = quad_rect(dumps[0], "WeaponName'", "WeaponName'");
    const std::string name_text =
        read_text(shots->pictures[0], name[0] - 4, name[1], name[2] + 4, name[3] + 2, {240, 40, 40}, shots->dir.path());
    EXPECT_THAT(name_text, HasSubstr(weapon)) << name_text;
    const auto digits = quad_rect(dumps[0], "CashDigits[0]", "CashDigits[");
    const std::string cash_text = read_text(shots->pictures[0], digits[0] - 4, digits[1] - 2, digits[2] + 4,
                                            digits[3] + 2, {245, 228, 115}, shots->dir.path());
    EXPECT_THAT(cash_text, HasSubstr(cash[1].str())) << cash_text;
}

// The end picture's word read off the middle of the window.
std::string end_word(const Shots& shots)
{
    return read_text(shots.pictures.back(), 320, 160, 960, 560, {255, 255, 255}, shots.dir.path(), 6, 1);
}

TEST(SampleLooksRun, TheDefeatPictureReadsItsWord)
{
    // Shown once the picture has faded in.
    const auto lost = shoot("--map Sample --window 1280x720 --mode waves --input 12:kill_player --screenshot 120 "
                            "--frames 121",
                            1);
    EXPECT_THAT(lost->run.fields_of("end_game_picture"), testing::ElementsAre(testing::StartsWith("which=DefeatCombiner ")));
    EXPECT_THAT(end_word(*lost), HasSubstr("DEFEAT"));
}

// The frames `from`, `from + step`, ... through `until`, each with ":action" when one is given.
std::string every(int from, int until, int step, const std::string& action = {})
{
    std::string out;
    for (int at = from; at <= until; at += step)
        out += (out.empty() ? "" : ",") + std::to_string(at) + (action.empty() ? "" : ":" + action);
    return out;
}

// The index of the first screenshot the log records after the first line of `event`.
std::optional<std::size_t> first_shot_after(const ProgramRun& run, const std::string& event)
{
    bool seen = false;
    std::size_t shot = 0;
    for (const std::string& line : run.log) {
        if (line.find(" event=" + event + " ") != std::string::npos)
            seen = true;
        else if (line.find(" event=screenshot ") != std::string::npos) {
            if (seen)
                return shot;
            ++shot;
        }
    }
    return std::nullopt;
}

TEST(SampleLooksRun, TheVictoryPictureReadsItsWord)
{
    // The short game's boss wave with the player unhurt: the boss is killed as
    // soon as it is in, the match is won, and the picture is read in the
    // first screenshot after it has faded in fully.
    // (The picture fades in some 300 frames into the run and stays until the
    // restart, 400 frames later.)
    const int shots_from = 270, shots_until = 510, step = 30;
    const auto won = shoot("--map Sample --window 1280x720 --mode waves --wave 2 --god --input 20:next_wave," +
                               every(40, 400, 20, "kill_boss") + " --screenshot " + every(shots_from, shots_until, step) +
                               " --frames " + std::to_string(shots_until + 1),
                           (shots_until - shots_from) / step + 1);
    EXPECT_THAT(won->run.fields_of("game_end"), testing::ElementsAre("result=won"));
    EXPECT_THAT(won->run.fields_of("end_game_picture"),
                testing::ElementsAre(testing::StartsWith("which=VictoryCombiner ")));
    const auto shot = first_shot_after(won->run, "end_game_fade");
    ASSERT_TRUE(shot.has_value()) << "no screenshot after the picture faded in";
    won->pictures.erase(won->pictures.begin() + static_cast<std::ptrdiff_t>(*shot) + 1, won->pictures.end());
    EXPECT_THAT(end_word(*won), HasSubstr("VICTORY"));
}

// A view down the room's left side, where nothing stands between the player
// and a zed 250 units ahead, at the narrowest field of view the program takes.
constexpr const char* ZED_VIEW = "--map Sample --window 640x480 --fov 80 --camera -256,-150,95,0,0 ";
constexpr const char* ZED_AT = "--zed-at -6,-150,45 ";

// The box where a still zed of `spawn` ("--zed" or "--spawn KIND") differs
// from the empty view, with the zed's picture when asked.
Box still_zed_box(const std::string& spawn, const Picture& empty, std::size_t* shades = nullptr, Picture* shot = nullptr)
{
    const auto shots = shoot(std::string(ZED_VIEW) + ZED_AT + spawn + " --input 8:toggle_zeds --frames 41 --screenshot 40", 1);
    const Box box = difference_box(shots->pictures[0], empty);
    if (shades)
        *shades = shades_in(shots->pictures[0], empty, box);
    if (shot)
        *shot = shots->pictures[0];
    return box;
}

// How many runs of pixels where `a` differs from `plain` row `y` of `box`
// holds, once one-pixel gaps are closed and one-pixel specks dropped.
std::size_t runs_in_row(const Picture& a, const Picture& plain, std::uint32_t y, const Box& box)
{
    constexpr int THRESHOLD = 24;
    std::vector<bool> differs;
    for (std::uint32_t x = box.x0; x < box.x1; ++x) {
        const Rgb p = pixel(a, x, y), q = pixel(plain, x, y);
        differs.push_back(std::abs(p.r - q.r) > THRESHOLD || std::abs(p.g - q.g) > THRESHOLD ||
                          std::abs(p.b - q.b) > THRESHOLD);
    }
    const auto lit = [&](std::size_t x) { return x < differs.size() && differs[x]; };
    for (std::size_t x = 1; x + 1 < differs.size(); ++x)
        if (!differs[x] && differs[x - 1] && differs[x + 1])
            differs[x] = true;
    std::size_t runs = 0;
    for (std::size_t x = 0; x < differs.size(); ++x)
        if (differs[x] && (x == 0 || !differs[x - 1]) && lit(x + 1))
            ++runs;
    return runs;
}

// How many of the rows from `top` to `bottom` (shares of the box's height down from its top) hold at least `runs` runs.
std::uint32_t rows_with_runs(const Picture& a, const Picture& plain, const Box& box, double top, double bottom,
                             std::size_t runs)
{
    std::uint32_t rows = 0;
    const auto from = box.y0 + static_cast<std::uint32_t>(top * box.height());
    const auto to = box.y0 + static_cast<std::uint32_t>(bottom * box.height());
    for (std::uint32_t y = from; y < to; ++y)
        rows += runs_in_row(a, plain, y, box) >= runs ? 1 : 0;
    return rows;
}

TEST(SampleLooksRun, ZedsAreSolidFiguresOfTheirOwnSizes)
{
    const auto empty = shoot(std::string(ZED_VIEW) + "--input 8:toggle_zeds --frames 49 --screenshot 40,48", 2);
    std::size_t shades = 0;
    Picture clot_shot;
    const Box clot = still_zed_box("--zed", empty->pictures[0], &shades, &clot_shot);
    EXPECT_GE(clot.pixels, 0.02 * 640 * 480) << "the clot covers 2 % of the frame";
    EXPECT_GT(clot.height(), clot.width());
    EXPECT_GE(shades, 3u) << "skin, clothes and boots";
    // Seen from the front, the room shows between its arms and its trunk (arm,
    // trunk, arm: three runs across) and between its legs (two runs).
    EXPECT_GE(rows_with_runs(clot_shot, empty->pictures[0], clot, 0.2, 0.55, 3), clot.height() / 10)
        << "arms hanging apart from the body";
    EXPECT_GE(rows_with_runs(clot_shot, empty->pictures[0], clot, 0.65, 0.95, 2), clot.height() / 5)
        << "legs apart";
    const Box fleshpound = still_zed_box("--spawn fleshpound", empty->pictures[0]);
    const Box boss = still_zed_box("--spawn patriarch", empty->pictures[0]);
    EXPECT_GT(fleshpound.height(), clot.height());
    EXPECT_GT(boss.height(), fleshpound.height());

    // A walking clot: two frames 8 steps apart differ inside its box.
    const auto walking = shoot(std::string(ZED_VIEW) + ZED_AT + "--zed --frames 49 --screenshot 40,48", 2);
    const Box first = difference_box(walking->pictures[0], empty->pictures[0]);
    ASSERT_GT(first.pixels, 0u);
    EXPECT_GE(changed_in(walking->pictures[0], walking->pictures[1], first), first.pixels / 10);
}

// The first-person view above the HUD's bottom row.
Picture above_the_hud(const Picture& picture)
{
    return crop(picture, 0, 0, picture.width, picture.height * 86 / 100);
}

TEST(SampleLooksRun, ThePistolInHandHasShadesAndFires)
{
    // Frame 40 of the pistol's run, and of a run where the knife is coming up
    // with nothing in hand yet.
    const auto pistol = shoot("--map Sample --window 1280x720 --frames 47 --input 43:fire --screenshot 40,45", 2);
    const auto empty = shoot("--map Sample --window 1280x720 --frames 41 --input 30:1 --screenshot 40", 1);
    const Picture idle = above_the_hud(pistol->pictures[0]), fired = above_the_hud(pistol->pictures[1]);
    const Picture none = above_the_hud(empty->pictures[0]);
    const Box box = difference_box(idle, none);
    EXPECT_GE(box.pixels, 0.015 * 1280 * 720) << "the pistol and its hands cover 1.5 % of the frame";
    EXPECT_GE(shades_in(idle, none, box), 3u);
    EXPECT_GE(changed_in(idle, fired, box), box.pixels / 10) << "the shot kicks the pistol back";
}

TEST(SampleLooksRun, TheBehindViewShowsABodyTallerThanWide)
{
    // The two characters differ only in their skins: where their pictures differ is the body.
    const std::string view = "--map Sample --window 640x480 --behind-view --frames 31 --screenshot 30 --character ";
    const auto first = shoot(view + "Veverede_Rariv", 1);
    const auto second = shoot(view + "Sample_Sleeved", 1);
    const Box body = difference_box(first->pictures[0], second->pictures[0]);
    ASSERT_GT(body.pixels, 0u);
    EXPECT_GT(body.height(), body.width());
}

} // namespace
} // namespace havenrun::sample
