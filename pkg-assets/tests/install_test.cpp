/*
 * Checks how an install folder is recognised by its System/Build.ini, how its folders are listed
 * and resolved without regard to letter case, how Steam's key-value text is parsed, and how
 * find_install chooses between all of these. The search takes BH_ROOT alone when it is set,
 * otherwise references/bleakhaven below the working directory, then the Steam libraries. Each test
 * builds its own tree in temporary folders. BH_ROOT and the working directory belong to the whole
 * process, so the tests change them only through scoped objects. fake_steam and fake_manifest
 * write the two files that lead from a Steam root to a library and then to an app folder.
 */
#include "pkg_assets/install.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets/text_file.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace pkg_assets::package_set {
namespace {

namespace fs = std::filesystem;
using testing::InstallWriter;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;

TEST(InstallCheck, LabelLines)
{
    // A label of nullopt means the folder must be refused. "unknown" is different: the install is
    // accepted, but its ini has no line that counts as a label.
    struct Case { const char* name; std::string ini; std::optional<std::string> label; };
    // The key must be spelled exactly "Label", but it may be indented and need not stand under a
    // section. White space goes from both ends of the value, Unicode blanks and the carriage
    // return included. A byte-order mark is dropped only at the start of the text; before a later
    // line it becomes part of the key, so that line is not a label. An empty value stays empty and
    // does not turn into "unknown".
    const Case cases[] = {
        {"plain label", "[FirstRun]\nLabel=Build-1\n", "Build-1"},
        {"no label line", "[FirstRun]\nVersion=3\n", "unknown"},
        {"empty label", "Label=\n", ""},
        {"key case matters", "label=lower\nLABEL=upper\n", "unknown"},
        {"indented with blanks around the value", "  Label=  Word \r\n", "Word"},
        {"first label wins", "Label=One\nLabel=Two", "One"},
        {"last line without line feed", "x\r\nLabel=Last", "Last"},
        {"unicode white space trimmed", "\xE3\x80\x80Label=\xC2\xA0Wide\xE2\x80\x83\n", "Wide"},
        {"not utf-8", "Label=\xFF\xFE\n", std::nullopt},
        {"byte-order mark skipped", "\xEF\xBB\xBFLabel=Marked\n", "Marked"},
        {"byte-order mark only at the start", "x\n\xEF\xBB\xBFLabel=Inner\n", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        InstallWriter install(dir.path(), c.ini);
        const auto info = check_install_dir(dir.path());
        // Both sides must agree on whether there is a result before either is dereferenced below.
        ASSERT_EQ(info.has_value(), c.label.has_value());
        if (info) {
            EXPECT_EQ(info->label, *c.label);
            EXPECT_EQ(info->root, dir.path());
        }
    }
    // A folder without the ini and a path that does not exist are both refused with an error, not
    // an exception.
    TempDir empty;
    EXPECT_FALSE(check_install_dir(empty.path()).has_value());
    EXPECT_FALSE(check_install_dir(empty.path() / "missing").has_value());
}

TEST(InstallCheck, FolderAndFileNamesIgnoreCase)
{
    TempDir dir;
    fs::create_directories(dir.path() / "SYSTEM");
    std::ofstream(dir.path() / "SYSTEM" / "build.INI") << "Label=Upper\n";
    const auto info = check_install_dir(dir.path());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->label, "Upper");
    // A case-insensitive file system (Windows) finds the name as written, others match the entry.
    std::error_code error;
    // equivalent compares the files themselves, not the spelling of their paths. If either is
    // missing it sets error and returns false, which fails the check.
    EXPECT_TRUE(fs::equivalent(install::resolve_ignoring_case(dir.path(), "system/BUILD.ini"),
                               dir.path() / "SYSTEM" / "build.INI", error));
    // A name that matches nothing comes back joined to the root exactly as asked, so callers still
    // get a usable path to report.
    EXPECT_EQ(install::resolve_ignoring_case(dir.path(), "Nope/x"), dir.path() / "Nope" / "x");
}

TEST(InstallFolders, ListingsMatchFolderAndExtensionIgnoringCase)
{
    TempDir dir;
    // Sub.rom is a folder, and the listings below still expect it: entries are chosen by name, not
    // by kind.
    fs::create_directories(dir.path() / "MAPS" / "Sub.rom");
    // The name ".rom" is the edge case. std::filesystem sees no extension in it, yet it is
    // expected among the matches, so the end of the name is what counts. "c.rom.bak" merely
    // contains the extension and must stay out.
    for (const char* name : {"b-two.ROM", "A-One.rom", "notes.txt", ".rom", "c.rom.bak"})
        std::ofstream(dir.path() / "MAPS" / name) << "x";
    // Reduces entries to their names, so that each listing can be compared whole, order included.
    const auto names = [](const std::vector<install::FolderEntry>& entries) {
        std::vector<std::string> out;
        for (const install::FolderEntry& entry : entries)
            out.push_back(entry.name);
        return out;
    };
    struct Case { const char* name; fs::path folder; const char* extension; std::vector<std::string> want; };
    // Byte order puts the dot before capitals and capitals before small letters, giving .rom,
    // A-One.rom, Sub.rom, b-two.ROM. An order that ignored case would put b-two.ROM ahead of
    // Sub.rom.
    const Case cases[] = {
        {"the extension in any case, in byte order", "maps", ".rom", {".rom", "A-One.rom", "Sub.rom", "b-two.ROM"}},
        {"every entry without an extension", "Maps", "",
         {".rom", "A-One.rom", "Sub.rom", "b-two.ROM", "c.rom.bak", "notes.txt"}},
        {"a missing folder lists nothing", "Music", ".ogg", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(install::list_install_folder(dir.path(), c.folder, c.extension)), c.want);
    }
    // Here the extension asked for is in capitals and still matches the same four entries. Entry 1
    // is A-One.rom, because ".rom" sorts before it.
    const auto listed = install::list_install_folder(dir.path(), "maps", ".ROM");
    ASSERT_EQ(listed.size(), 4u);
    std::error_code error;
    EXPECT_TRUE(fs::equivalent(listed[1].path, dir.path() / "MAPS" / "A-One.rom", error));
}

// A patch unpacked under another letter case leaves folders whose names differ only in case:
// every one is listed and resolved into, the one named as written first.
TEST(InstallFolders, FoldersWhoseNamesDifferOnlyInCaseAreReadTogether)
{
    TempDir dir;
    for (const char* folder : {"Maps", "MAPS", "maps"})
        fs::create_directories(dir.path() / folder);
    std::error_code error;
    // On a file system that ignores case, the three calls above made a single folder, and the
    // expectations below could not hold.
    if (fs::equivalent(dir.path() / "Maps", dir.path() / "maps", error))
        GTEST_SKIP() << "a file system that ignores letter case holds one such folder";
    // b.rom exists in both Maps and maps, which tests how equal names are ordered. The other two
    // names exist in one folder each.
    for (const char* file : {"Maps/b.rom", "MAPS/c.rom", "maps/a.rom", "maps/b.rom"})
        std::ofstream(dir.path() / file) << "x";
    const install::FolderListing listing = install::list_install_folders(dir.path(), "Maps", ".rom");
    // The folder spelled as asked comes first and the others follow in byte order, so MAPS stands
    // before maps.
    EXPECT_EQ(listing.folders,
              (std::vector<fs::path>{dir.path() / "Maps", dir.path() / "MAPS", dir.path() / "maps"}));
    std::vector<fs::path> paths;
    for (const install::FolderEntry& entry : listing.entries)
        paths.push_back(entry.path);
    // Entries are sorted by name across all folders, not folder by folder: c.rom comes last
    // although MAPS is the second folder. The two b.rom entries keep the folder order, so the one
    // in Maps precedes the one in maps.
    EXPECT_EQ(paths, (std::vector<fs::path>{dir.path() / "maps/a.rom", dir.path() / "Maps/b.rom",
                                            dir.path() / "maps/b.rom", dir.path() / "MAPS/c.rom"}));
    EXPECT_TRUE(listing.unreadable.empty());
    struct Case { const char* name; fs::path relative; fs::path want; };
    // A folder that matches but lacks the file must not end the search. For "maps/C.ROM" the
    // folder maps is there but holds only a.rom and b.rom, so the answer comes from MAPS. When no
    // folder has the file, the path is returned as written.
    const Case cases[] = {
        {"as written when it is there", "Maps/b.rom", "Maps/b.rom"},
        {"in another folder of the name", "Maps/a.rom", "maps/a.rom"},
        {"from a name in any case", "maps/C.ROM", "MAPS/c.rom"},
        {"missing everywhere", "Maps/d.rom", "Maps/d.rom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(install::resolve_ignoring_case(dir.path(), c.relative), dir.path() / c.want);
    }
    // A file where a folder belongs cannot be listed: named, with why.
    std::ofstream(dir.path() / "Music") << "x";
    // The request says "music" but the entry is "Music", and the report below must name the entry
    // as it stands on disk.
    const install::FolderListing music = install::list_install_folders(dir.path(), "music", ".ogg");
    ASSERT_EQ(music.unreadable.size(), 1u);
    EXPECT_EQ(music.unreadable[0].folder, dir.path() / "Music");
    EXPECT_EQ(music.unreadable[0].error, std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_TRUE(install::list_install_folders(dir.path(), "Sounds", ".uax").unreadable.empty()) << "absent, not unreadable";
}

TEST(KeyValues, ParsesBlocksQuotesAndComments)
{
    // One text covers the forms the parser accepts: a comment line, quoted and bare words, nested
    // blocks and a bracketed condition after a value. The C++ literal puts two backslashes into
    // the text, and the parser turns that pair into one.
    const auto nodes = install::parse_key_values(
        "// comment\n\"libraryfolders\"\n{\n  \"0\" { \"path\" \"C:\\\\Steam\" [$WIN32] }\n  bare value\n}\n");
    ASSERT_TRUE(nodes.has_value()) << nodes.error();
    // Keys are found without regard to case, here and for "PATH" below.
    const auto* top = install::find_key(*nodes, "LibraryFolders");
    ASSERT_TRUE(top);
    // The children are "0" and "bare". The [$WIN32] condition sits inside the first block and adds
    // no entry here.
    ASSERT_EQ(top->children.size(), 2u);
    EXPECT_EQ(install::find_key(top->children[0].children, "PATH")->value, "C:\\Steam");
    EXPECT_EQ(top->children[1].value, "value");
    // In order: a block never closed, a quoted string never closed, a closing brace with nothing
    // open, a block without a key, and a key without a value.
    for (const char* bad : {"\"a\" {", "\"a\" \"b", "}", "{ }", "\"key\""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(install::parse_key_values(bad).has_value());
    }
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "a {";
    EXPECT_FALSE(install::parse_key_values(deep).has_value());
}

// A fake Steam root whose library list names `libraries` (the root itself first).
void fake_steam(const fs::path& root, const std::vector<fs::path>& libraries)
{
    std::string vdf = "\"libraryfolders\"\n{\n";
    // Libraries get the keys "0", "1" and so on, in the order given. Each path passes through
    // keyvalues_string because a backslash is an escape in this format, and a Windows path written
    // raw would be read back changed.
    for (std::size_t i = 0; i < libraries.size(); ++i)
        vdf += "  \"" + std::to_string(i) + "\"\n  {\n    \"path\" " +
               testing::keyvalues_string(platform::path_to_utf8(libraries[i])) + "\n  }\n";
    vdf += "}\n";
    InstallWriter(root, "").file("steamapps/libraryfolders.vdf", vdf);
}

// Records the app as installed in the given library under install_dir. It does not create the app
// folder: a test that needs one makes it under steamapps/common, which lets a manifest point at a
// folder that is absent, empty or spelled in another case.
void fake_manifest(const fs::path& library, std::string_view install_dir)
{
    InstallWriter(library, "")
        .file("steamapps/appmanifest_" + std::to_string(install::steam_app_id) + ".acf",
              "\"AppState\"\n{\n  \"appid\" \"" + std::to_string(install::steam_app_id) + "\"\n  \"installdir\" \"" +
                  std::string(install_dir) + "\"\n}\n");
}

TEST(FindInstall, BhRootDecidesAlone)
{
    TempDir work;
    ScopedCwd cwd(work.path());
    // A good install waits where the fallback search looks. The failures below therefore show that
    // a wrong BH_ROOT is reported and not passed over.
    InstallWriter reference(work.path() / "references" / "bleakhaven");
    TempDir bad;
    {
        ScopedEnv env("BH_ROOT", platform::path_to_utf8(bad.path()));
        const auto found = find_install({});
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(install_error_text(found.error()),
                  "BH_ROOT=" + platform::path_to_utf8(bad.path()) + " does not contain System/Build.ini");
    }
    {
        // A variable that is set but empty still counts as set, so the result is BadRoot and not
        // the install under references.
        ScopedEnv env("BH_ROOT", "");
        EXPECT_TRUE(std::holds_alternative<BadRoot>(find_install({}).error()));
    }
    {
        TempDir good;
        InstallWriter install(good.path(), "Label=Root\n");
        ScopedEnv env("BH_ROOT", platform::path_to_utf8(good.path()));
        const auto found = find_install({});
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->root, good.path());
        EXPECT_EQ(found->label, "Root");
    }
    // nullopt removes the variable, and only now does the search reach the folder under the
    // working directory.
    ScopedEnv env("BH_ROOT", std::nullopt);
    const auto found = find_install({});
    ASSERT_TRUE(found.has_value());
    // The root comes back relative, just as it was tried, so it is valid only while the working
    // directory stays the same.
    EXPECT_EQ(found->root, fs::path("references/bleakhaven"));
    EXPECT_EQ(found->label, "Test-1");
}

TEST(FindInstall, BadRootSaysWhatIsWrong)
{
    TempDir dir;
    std::ofstream(dir.path() / "a-file") << "x";
    fs::create_directories(dir.path() / "ini-is-folder" / "System" / "Build.ini");
    fs::create_directories(dir.path() / "huge" / "System");
    std::ofstream(dir.path() / "huge" / "System" / "Build.ini") << "Label=Big\n";
    // resize_file pads the short ini with zeros to one byte past the limit, the smallest size that
    // must be refused.
    fs::resize_file(dir.path() / "huge" / "System" / "Build.ini", files::TEXT_FILE_LIMIT + 1);
    fs::create_directories(dir.path() / "no-ini");
    struct Case { const char* name; fs::path root; std::string reason; };
    // Each reason is the text expected straight after the common message. The size reason stops
    // after "larger than " because only the beginning is compared. The empty reason means that
    // nothing at all may follow.
    std::vector<Case> cases = {
        {"missing folder", dir.path() / "nothing", " (no such folder)"},
        {"a file", dir.path() / "a-file", " (it is not a folder)"},
        {"Build.ini is a folder", dir.path() / "ini-is-folder", " (System/Build.ini is a folder)"},
        {"Build.ini too large", dir.path() / "huge", " (System/Build.ini is larger than "},
        {"only Build.ini missing keeps the plain text", dir.path() / "no-ini", ""},
    };
#ifndef _WIN32
    // These cases need symbolic links and /dev/zero, so they are left out on Windows. Reading
    // /dev/zero never reaches an end, so the kind of file has to be checked before its content is
    // read.
    fs::create_directories(dir.path() / "ini-is-device" / "System");
    fs::create_symlink("/dev/zero", dir.path() / "ini-is-device" / "System" / "Build.ini");
    // The link points at itself, so following it fails with an error other than "not found". That
    // must be reported as unreadable, not as missing.
    fs::create_symlink(dir.path() / "loop", dir.path() / "loop");
    cases.push_back({"symbolic link loop", dir.path() / "loop", " (the folder cannot be read: "});
    cases.push_back({"Build.ini is a device", dir.path() / "ini-is-device", " (System/Build.ini is not a regular file)"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("BH_ROOT", platform::path_to_utf8(c.root));
        const auto found = find_install({});
        ASSERT_FALSE(found.has_value());
        const std::string text = install_error_text(found.error());
        const std::string plain = "BH_ROOT=" + platform::path_to_utf8(c.root) + " does not contain System/Build.ini";
        // Without a reason the whole text must be equal, which would catch an explanation added
        // where none belongs. With one, a prefix is enough, since system error text may follow.
        if (c.reason.empty())
            EXPECT_EQ(text, plain);
        else
            EXPECT_TRUE(text.starts_with(plain + c.reason)) << text;
    }
}

TEST(FindInstall, AsksSteamLibrariesInOrder)
{
    ScopedEnv env("BH_ROOT", std::nullopt);
    TempDir work;
    ScopedCwd cwd(work.path());
    TempDir steam, second;
    // Steam lists two libraries but only the second gets a manifest, so the search has to go on
    // past the Steam root's own library.
    fake_steam(steam.path(), {steam.path(), second.path()});
    fake_manifest(second.path(), "Bleakhaven");
    fs::create_directories(second.path() / "steamapps" / "common" / "Bleakhaven");
    {
        SCOPED_TRACE("app folder without Build.ini");
        const auto found = find_install({steam.path()});
        ASSERT_FALSE(found.has_value());
        const auto& not_found = std::get<NotFound>(found.error());
        const fs::path app = second.path() / "steamapps" / "common" / "Bleakhaven";
        // Only folders that were really candidates count as tried: the one under references, then
        // the app folder named by the second library's manifest. The first library has no
        // manifest, so it yields a note below and no path.
        EXPECT_EQ(not_found.tried, (std::vector<fs::path>{"references/bleakhaven", app}));
        ASSERT_EQ(not_found.steam_notes.size(), 1u);
        EXPECT_EQ(not_found.steam_notes[0], platform::path_to_utf8(steam.path()) + ": Bleakhaven (app 1250) is not installed");
    }
    {
        SCOPED_TRACE("app folder in another case holds the install");
        // The manifest still says "Bleakhaven" while the folder is now in capitals, so the lookup
        // has to ignore case. The empty folder with the exact name goes first, or it could be
        // picked instead.
        fs::remove_all(second.path() / "steamapps" / "common" / "Bleakhaven");
        InstallWriter(second.path() / "steamapps" / "common" / "BLEAKHAVEN", "Label=Steam\n");
        const auto found = find_install({steam.path()});
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->label, "Steam");
    }
    {
        SCOPED_TRACE("broken manifest");
        // The install from the block above is still on disk, but the manifest that leads to it now
        // has an unclosed block. find_install must then fail with a note, not guess the folder.
        InstallWriter(second.path(), "").file("steamapps/appmanifest_1250.acf", "\"AppState\" {");
        const auto found = find_install({steam.path()});
        ASSERT_FALSE(found.has_value());
        const auto& notes = std::get<NotFound>(found.error()).steam_notes;
        // There is one note for each library, in list order: the Steam root lacks the app and the
        // second library has the broken manifest. Only the start of the second is compared, as the
        // rest is the parser's wording.
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_TRUE(notes[1].starts_with(platform::path_to_utf8(second.path()) + ": ")) << notes[1];
    }
}

TEST(FindInstall, NoSteamGivesTheFourLineText)
{
    ScopedEnv env("BH_ROOT", std::nullopt);
    TempDir work;
    ScopedCwd cwd(work.path());
    // Neither the references folder nor the Steam root exists, so both places have to show up in
    // the text.
    const auto found = find_install({work.path() / "no-steam"});
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(install_error_text(found.error()),
              "Bleakhaven install not found. Tried:\n  references/bleakhaven\n  Steam: not found (no Steam folder at " +
                  platform::path_to_utf8(work.path() / "no-steam") + ")\nSet BH_ROOT to the install folder.");

    // A Steam root without a library list still counts as one library.
    TempDir steam;
    // The folder is empty, so there is no libraryfolders.vdf to read. That is not an error: the
    // root itself is returned as the single library.
    const auto only_root = install::steam_library_folders({steam.path()});
    ASSERT_TRUE(only_root.has_value());
    EXPECT_EQ(*only_root, std::vector<fs::path>{steam.path()});
}

} // namespace
} // namespace pkg_assets::package_set
