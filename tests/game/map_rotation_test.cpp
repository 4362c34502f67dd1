/*
 * Checks how map names are normalised and compared, how installed maps are listed, how the next
 * map is picked and how that choice reaches the settings file. Name and list helpers run on
 * literals, while the listing and saving tests build a temporary install on disk. Control runs
 * from a MapRotation through next_map, which rewrites its list and position in place, to
 * save_rotation, which returns the next map even when it leaves the file alone. Results are
 * checked through return values, the changed rotation, captured log events and the file read back.
 */
#include "game/map_rotation.hpp"

#include "base/settings_file.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "world/map.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace game::map_rotation {
namespace {

using ::testing::ElementsAre;

// An install folder with empty map files, removed afterwards.
class TempInstall {
public:
    explicit TempInstall(std::initializer_list<const char*> files)
    {
        for (const char* file : files)
            install_.file(std::filesystem::path("Maps") / file, "");
    }
    const std::filesystem::path& root() const { return install_.root(); }

private:
    // Must stay declared before install_, whose initialiser reads temp_.path(); members are built
    // in declaration order and destroyed in reverse.
    pkg_assets::testing::TempDir temp_;
    pkg_assets::testing::InstallWriter install_{temp_.path() / "game"};
};

TEST(MapNames, KeysSortOrderAndLists)
{
    // The key is what stands before the '?', trimmed and without its ending, but with its letter
    // case kept.
    EXPECT_EQ(map_key(" BH-Farm.ROM ?game=x"), "BH-Farm");
    // One ending comes off, not a run of them.
    EXPECT_EQ(map_key("a.rom.rom"), "a.rom");
    EXPECT_EQ(map_key("?x"), "");
    EXPECT_TRUE(same_map("bh-farm.rom", "BH-Farm?x"));
    EXPECT_FALSE(same_map("BH-Farm", "BH-Farm2"));
    // Order ignores case: by plain byte values 'b' sorts after 'B', which would put "bh-a" last.
    EXPECT_TRUE(map_name_before("bh-a", "BH-B"));
    EXPECT_TRUE(map_name_before("BH", "bh-a"));
    EXPECT_EQ(parse_map_list(""), std::vector<std::string>{});
    // Items whose key is empty drop out, so "?c" goes the same way as the blank ones.
    EXPECT_THAT(parse_map_list("A,, B.rom ,?c, ,BH-Farm.rom "), ElementsAre("A", "B", "BH-Farm"));
    EXPECT_EQ(join_map_names({"A", "B"}), "A,B");

    std::vector<std::string> list{"A", "BH-Farm", "C"};
    std::uint64_t position = 2;
    toggle_map(list, position, "bh-farm.ROM");
    EXPECT_THAT(list, ElementsAre("A", "C"));
    // Position 2 pointed at C, but the shortened list ends at index 1, so the position goes back
    // to 0.
    EXPECT_EQ(position, 0u);
    // The first call adds the map and the second takes it out again, so the list ends as it began.
    toggle_map(list, position, " BH-Farm.rom");
    toggle_map(list, position, "BH-Farm.rom");
    EXPECT_THAT(list, ElementsAre("A", "C"));
}

TEST(InstalledMaps, ListsRomFilesSortedWithoutTheFixedMaps)
{
    // Entry, BHIntro and bh-menu are the fixed maps that the listing leaves out. The byte 0xff
    // cannot occur in UTF-8, and the file with it in its name is left out too.
    const TempInstall install({"BH-Zed.rom", "bh-alpha.rom", "Entry.rom", "BHIntro.rom", "bh-menu.rom", "Caps.ROM",
                               "notes.txt", ".rom", "B.rom", "Bad\xff.rom"});
    std::filesystem::create_directories(install.root() / "Maps" / "Folder");
    // The ending in any case: installs copied across systems may have any.
    EXPECT_THAT(installed_maps(install.root()), ElementsAre("", "B", "bh-alpha", "BH-Zed", "Caps"));
    // A folder that does not exist gives an empty list rather than an exception.
    EXPECT_TRUE(installed_maps(install.root() / "nowhere").empty());
    // The result carries the installed file's spelling, not that of the request.
    EXPECT_EQ(find_installed_map("BH-ALPHA.rom?x", installed_maps(install.root())), "bh-alpha");
    EXPECT_EQ(find_installed_map("caps", installed_maps(install.root())), "Caps");
}

TEST(NextMap, FollowsTheCurrentMapAndDropsMissingOnes)
{
    const std::vector<std::string> installed{"BH-Farm", "BH-Manor", "BH-Offices", "Other"};
    struct Case {
        const char* name;
        MapRotation start;
        const char* current;
        const char* want;
        // An index into the list after missing maps have been dropped, not into the starting list.
        std::uint64_t want_position;
        std::vector<std::string> want_list;
    };
    // Dropping an entry resets the position before the search goes on. With {BH-Farm, Gone,
    // BH-Offices} at 2 and current map Other, Gone is dropped and the position becomes 0; Other is
    // not listed, so the map after index 0 is chosen, BH-Offices at 1. When no listed map is
    // installed, the list ends up empty and the choice falls to the first installed BH map, even
    // if that is the current one.
    const Case cases[] = {
        {"after the current map, found ignoring case", {{"BH-Farm", "BH-Manor", "BH-Offices"}, 0}, "bh-manor",
         "BH-Offices", 2, {"BH-Farm", "BH-Manor", "BH-Offices"}},
        {"wraps round", {{"BH-Farm", "BH-Manor", "BH-Offices"}, 2}, "BH-Offices", "BH-Farm", 0,
         {"BH-Farm", "BH-Manor", "BH-Offices"}},
        {"current not listed: after the position", {{"BH-Farm", "BH-Manor", "BH-Offices"}, 1}, "Other",
         "BH-Offices", 2, {"BH-Farm", "BH-Manor", "BH-Offices"}},
        {"a stale position past the end starts over", {{"BH-Farm", "BH-Manor"}, 9}, "Other", "BH-Farm", 0,
         {"BH-Farm", "BH-Manor"}},
        {"a missing entry is dropped", {{"BH-Farm", "Gone", "BH-Manor"}, 0}, "BH-Farm", "BH-Manor", 1,
         {"BH-Farm", "BH-Manor"}},
        {"a dropped entry starts the position over", {{"BH-Farm", "Gone", "BH-Offices"}, 2}, "Other", "BH-Offices", 1,
         {"BH-Farm", "BH-Offices"}},
        {"a missing current entry counts from the new position", {{"Gone", "BH-Manor", "BH-Farm"}, 2}, "Gone",
         "BH-Farm", 1, {"BH-Manor", "BH-Farm"}},
        {"nothing installed listed: first BH map", {{"Gone"}, 0}, "Other", "BH-Farm", 0, {}},
        {"the first BH map is the current one: restart", {{"Gone"}, 0}, "bh-farm", "BH-Farm", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // next_map changes its argument, so it works on a copy of the const case.
        MapRotation rotation = c.start;
        EXPECT_EQ(next_map(rotation, c.current, installed), c.want);
        EXPECT_EQ(rotation.position, c.want_position);
        EXPECT_EQ(rotation.list, c.want_list);
    }
    // With nothing listed or installed to choose from, the current map is played again, under its
    // key.
    MapRotation rotation{{"Gone"}, 0};
    EXPECT_EQ(next_map(rotation, "Here.rom", {}), "Here");
}

TEST(NextMap, LogsTheChoice)
{
    const havenrun::EventCapture events;
    MapRotation rotation{{"A", "Gone", "B"}, 0};
    next_map(rotation, "A", {"A", "B"});
    // The event shows the rotation after the choice: Gone has already left the list, which moves B
    // from index 2 to 1.
    EXPECT_THAT(events.fields_of("map_rotation_next"),
                ElementsAre("current=A next=B source=list position=1 list=[A,B]"));
}

// GoogleTest builds a new fixture object for each test, so neither files nor captured events carry
// over between them.
class SaveRotation : public ::testing::Test {
protected:
    std::filesystem::path settings() const { return install_.root() / "settings" / "launcher.txt"; }
    TempInstall install_{{"A.rom", "B.rom"}};
    havenrun::EventCapture events_;
};

TEST_F(SaveRotation, WritesListAndPositionKeepingOtherLines)
{
    std::filesystem::create_directories(settings().parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // save_rotation runs. It has no map_position line, so the 1 read back later must come from the
    // save.
    std::ofstream(settings()) << "# mine\nmouse_sensitivity=2\nmap_list=A,Gone,B\n";
    MapRotation rotation{{"A", "Gone", "B"}, 0};
    const world::map::MapRequest request{install_.root(), "A"};
    EXPECT_EQ(save_rotation(rotation, request, RotationSave{settings(), true}), "B");
    const settings_file::MapChoices saved = settings_file::load_map_choices(settings());
    EXPECT_THAT(saved.map_list, ElementsAre("A", "B")) << "the missing map leaves the file too";
    EXPECT_EQ(saved.map_position, 1u);
    EXPECT_EQ(settings_file::load_mouse_choices(settings()).sensitivity, 2.0f);
    EXPECT_THAT(events_.fields_of("map_rotation_saved"),
                ElementsAre(fmt::format("position=1 file={} saved=true", settings().string())));
}

TEST_F(SaveRotation, KeepsTheFileWhenNothingIsInstalledOrTheListWasTyped)
{
    std::filesystem::create_directories(settings().parent_path());
    std::ofstream(settings()) << "map_list=A,B\nmap_position=1\n";
    // A Maps folder that cannot be listed says nothing about the player's list.
    MapRotation unlisted{{"A", "B"}, 1};
    // This root does not exist, so no installed maps are found, and the current map A is the
    // answer.
    const world::map::MapRequest unreadable{install_.root() / "missing", "A"};
    EXPECT_EQ(save_rotation(unlisted, unreadable, RotationSave{settings(), true}), "A");
    MapRotation rotation{{"A", "B"}, 1};
    // The false flag marks a list that came from the command line: the rotation still advances to
    // B, but the file is not written.
    EXPECT_EQ(save_rotation(rotation, {install_.root(), "A"}, RotationSave{settings(), false}), "B");
    const settings_file::MapChoices saved = settings_file::load_map_choices(settings());
    EXPECT_THAT(saved.map_list, ElementsAre("A", "B"));
    // The first save ended at position 0, so a 1 here shows that it did not reach the file.
    EXPECT_EQ(saved.map_position, 1u);
    EXPECT_THAT(events_.fields_of("map_rotation_saved"),
                ElementsAre(fmt::format("position=0 file={} saved=false reason=no_installed_maps", settings().string()),
                            fmt::format("position=1 file={} saved=false reason=list_from_command_line",
                                        settings().string())));
}

TEST_F(SaveRotation, AnUnwritableFileIsReportedAndTheTravelGoesOn)
{
    std::filesystem::create_directories(settings()); // a folder where the file should be
    MapRotation rotation{{"A", "B"}, 0};
    EXPECT_EQ(save_rotation(rotation, {install_.root(), "A"}, RotationSave{settings(), true}), "B");
    // An assertion that stops the test, because the next line indexes the first event.
    ASSERT_EQ(events_.count("map_rotation_saved"), 1u);
    EXPECT_THAT(events_.fields_of("map_rotation_saved")[0], ::testing::HasSubstr("saved=false reason=\""));
}

} // namespace
} // namespace game::map_rotation
