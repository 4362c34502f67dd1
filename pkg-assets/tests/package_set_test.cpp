/*
 * Writes a small install folder and checks how a package set indexes its files, loads and caches
 * packages, remembers failures and finds objects by path or reference. Opening a set builds an
 * index from lower-case package names to files, and packages are parsed when first asked for. The
 * set is const in these tests, yet loading changes what it remembers, so the order of calls within
 * a test matters. Expected object indexes follow the order in which the package helpers add their
 * exports and imports.
 */
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace pkg_assets::package_set {
namespace {

namespace fs = std::filesystem;
using testing::ByteVec;
using testing::InstallWriter;
using testing::PackageWriter;
using testing::TempDir;

// Foo.utx: Wood (Texture) in group G, Stone (Texture) and Stone (Material) at the top.
ByteVec texture_package()
{
    // Export indexes used by the lookup tests: G is 0, Wood 1, the material Stone 2, the texture
    // Stone 3 and Thing 4. The material comes before the texture so that a search without a class
    // gives a different answer from one for a texture.
    PackageWriter w;
    const std::int32_t texture = w.import_class("Engine", "Texture");
    const std::int32_t material = w.import_class("Engine", "Material");
    const std::int32_t group = w.add_export({.class_ref = w.import_class("Core", "Package"), .name = "G"});
    w.add_export({.class_ref = texture, .outer = group, .name = "Wood", .data = {1}});
    w.add_export({.class_ref = material, .name = "Stone"});
    w.add_export({.class_ref = texture, .name = "Stone"});
    // A class reference of 0 marks the export as a class itself, which is why a lookup with class
    // name "class" finds it.
    w.add_export({.class_ref = 0, .name = "Thing"});
    return w.build();
}

// A map that imports Foo.G.Wood, Foo.Stone (Texture), a top-level Foo and Missing.X.
ByteVec map_package()
{
    // Import indexes used by the reference test: Foo 0, G 1, Wood 2, Stone 3, Missing 4, X 5 and
    // Absent 6. The class import for the level comes after them so that it does not shift these
    // numbers.
    PackageWriter w;
    const std::int32_t foo = w.add_import({"Core", "Package", 0, "Foo"});
    const std::int32_t group = w.add_import({"Core", "Package", foo, "G"});
    w.add_import({"Engine", "Texture", group, "Wood"});
    w.add_import({"Engine", "Texture", foo, "Stone"});
    const std::int32_t missing = w.add_import({"Core", "Package", 0, "Missing"});
    w.add_import({"Engine", "Texture", missing, "X"});
    w.add_import({"Engine", "Texture", foo, "Absent"});
    w.add_export({.class_ref = w.import_class("Engine", "Level"), .name = "MyLevel"});
    return w.build();
}

// dir must stay declared ahead of install, because members are initialised in declaration order
// and install takes the folder's path.
struct Fixture {
    TempDir dir;
    InstallWriter install{dir.path()};
    Fixture()
    {
        install.package("Textures", "Foo.utx", texture_package());
        // Same package name as Foo.utx once letter case is ignored, but in another folder, so one
        // of the two files has to lose.
        install.package("Sounds", "foo.uax", texture_package());
        install.package("Maps", "BH-Farm.rom", map_package());
        // Three bytes are too few for the first 4-byte read, so the file is indexed but fails to
        // load.
        install.package("System", "Broken.u", ByteVec{1, 2, 3});
        // A valid package whose extension does not belong in this folder. It must stay out of the
        // index, as must the text file below.
        install.package("System", "NotAPackage.utx", texture_package());
        install.file("Textures/ignored.txt", "x");
    }
};

TEST(PackageSetOpen, IndexesTheSixFoldersFirstFolderWins)
{
    Fixture f;
    const PackageSet set = open(f.dir.path());
    // The three are foo, bh-farm and broken. Indexing goes by folder and file name without
    // parsing, so the broken file is listed too.
    EXPECT_EQ(set.name_index.size(), 3u);
    EXPECT_EQ(set.name_index.at("foo"), f.dir.path() / "Textures" / "Foo.utx");
    EXPECT_EQ(set.name_index.at("bh-farm"), f.dir.path() / "Maps" / "BH-Farm.rom");
    EXPECT_TRUE(set.name_index.contains("broken"));
    // A folder that does not exist gives an empty set and not a failure.
    EXPECT_TRUE(open(f.dir.path() / "missing").name_index.empty());
}

// Folders whose names differ only in case are read together; a package two of their files
// hold is read from the first folder, the other file noted.
TEST(PackageSetOpen, ReadsFoldersOfEveryLetterCaseAndNotesAPackageTheyShare)
{
    Fixture f;
    f.install.package("textures", "Bar.utx", texture_package());
    f.install.package("textures", "FOO.utx", texture_package());
    std::error_code error;
    // On a file system that ignores letter case both paths are the same folder, and the second
    // FOO.utx would have replaced the first. The error code overload keeps a failed comparison
    // from throwing.
    if (std::filesystem::equivalent(f.dir.path() / "Textures", f.dir.path() / "textures", error))
        GTEST_SKIP() << "a file system that ignores letter case holds one such folder";
    const PackageSet set = open(f.dir.path());
    EXPECT_EQ(set.name_index.at("bar"), f.dir.path() / "textures" / "Bar.utx");
    EXPECT_EQ(set.name_index.at("foo"), f.dir.path() / "Textures" / "Foo.utx");
    ASSERT_EQ(set.merged_folders.size(), 1u);
    EXPECT_EQ(set.merged_folders[0],
              (std::vector<std::filesystem::path>{f.dir.path() / "Textures", f.dir.path() / "textures"}));
    // Sounds/foo.uax also holds a package of this name, yet it is not noted: duplicates lists
    // clashes between folders that were merged, not those between different kinds of folder.
    ASSERT_EQ(set.duplicates.size(), 1u);
    EXPECT_EQ(set.duplicates[0].name, "Foo");
    EXPECT_EQ(set.duplicates[0].read, f.dir.path() / "Textures" / "Foo.utx");
    EXPECT_EQ(set.duplicates[0].skipped, f.dir.path() / "textures" / "FOO.utx");
    EXPECT_TRUE(set.unreadable_folders.empty());
}

TEST(PackageSetLoad, CachesPackagesAndRemembersFailures)
{
    Fixture f;
    const PackageSet set = open(f.dir.path());
    const SharedPackage upper = load_package(set, "FOO");
    ASSERT_TRUE(upper);
    // The package takes the spelling of the first request, not that of its file, and later
    // requests in another case return the same object.
    EXPECT_EQ(upper->name, "FOO");
    EXPECT_EQ(load_package(set, "foo"), upper);

    EXPECT_FALSE(load_package(set, "Nowhere"));
    EXPECT_FALSE(load_package(set, "nowhere"));
    EXPECT_FALSE(load_package(set, "Broken"));
    // Failures are remembered without regard to case and keep the spelling first asked for, so the
    // two requests for Nowhere leave one entry.
    EXPECT_EQ(missing_packages(set), (std::vector<std::string>{"Nowhere", "Broken"}));
    EXPECT_EQ(loaded_count(set), 1u);
    // False means that no loaded package was dropped, but the remembered failure is cleared all
    // the same. The next request therefore fails afresh and adds a third entry to the list.
    EXPECT_FALSE(forget_package(set, "NOWHERE"));
    EXPECT_FALSE(load_package(set, "Nowhere"));
    EXPECT_EQ(missing_packages(set).size(), 3u);
    EXPECT_TRUE(forget_package(set, "foo"));
    EXPECT_EQ(loaded_count(set), 0u);
    // upper is still held, so its memory cannot be reused and a different pointer proves a new
    // load.
    EXPECT_NE(load_package(set, "foo"), upper); // loaded afresh; the old share stays valid
    EXPECT_EQ(package::export_name(*upper, 1), "Wood");
}

TEST(PackageSetLoad, FilesThatFailSayWhy)
{
    Fixture f;
    const fs::path huge = f.dir.path() / "Textures" / "Huge.utx";
    f.install.package("Textures", "Huge.utx", texture_package());
    // Grows a valid package to one byte over the limit, so its size is the reason it is refused.
    fs::resize_file(huge, PACKAGE_FILE_LIMIT + 1);
    const PackageSet set = open(f.dir.path());
    EXPECT_FALSE(load_package(set, "Nowhere"));
    EXPECT_FALSE(load_package(set, "Broken"));
    EXPECT_FALSE(load_package(set, "huge"));
    EXPECT_FALSE(load_package(set, "broken")); // remembered: reported once
    // Nowhere has no file at all, so it counts as missing but not as unreadable. Broken and huge
    // have files that failed, and they appear in both lists.
    ASSERT_EQ(unreadable_packages(set).size(), 2u);
    EXPECT_EQ(unreadable_packages(set)[0].name, "Broken");
    EXPECT_EQ(unreadable_packages(set)[0].file, f.dir.path() / "System" / "Broken.u");
    EXPECT_EQ(unreadable_packages(set)[0].error, "at byte 0: unexpected end of data (wanted 4 bytes, 3 left)");
    EXPECT_EQ(unreadable_packages(set)[1].error,
              fmt::format("I/O error: the file has {} bytes, more than the {} bytes allowed", PACKAGE_FILE_LIMIT + 1,
                          PACKAGE_FILE_LIMIT));
    // The lookup ignores case, while the entry keeps the name as first requested.
    ASSERT_NE(unreadable_package(set, "HUGE"), nullptr);
    EXPECT_EQ(unreadable_package(set, "HUGE")->name, "huge");
    EXPECT_EQ(unreadable_package(set, "Nowhere"), nullptr);
    EXPECT_EQ(missing_packages(set), (std::vector<std::string>{"Nowhere", "Broken", "huge"}));
}

TEST(PackageSetLoad, ReadingAFileByPathReplacesTheCacheEntry)
{
    Fixture f;
    const PackageSet set = open(f.dir.path());
    // Leaves a remembered failure behind, made before the file exists. Reading the file by path
    // must override it, or the later load by name would go on failing.
    EXPECT_FALSE(load_package(set, "bh-farm-2"));
    // The copy lies in the install's root, outside the indexed folders, so the set can reach it
    // just by its path.
    fs::copy_file(f.dir.path() / "Maps" / "BH-Farm.rom", f.dir.path() / "BH-Farm-2.rom");
    const auto map = read_package_file(set, f.dir.path() / "BH-Farm-2.rom");
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ((*map)->name, "BH-Farm-2");
    EXPECT_EQ(load_package(set, "bh-farm-2"), *map);
    // A later success fills the cache but does not erase the earlier miss from the list.
    EXPECT_EQ(missing_packages(set).size(), 1u);

    const auto missing = read_package_file(set, f.dir.path() / "nothing.rom");
    ASSERT_FALSE(missing.has_value());
    // File errors carry the "I/O error" prefix, while parse errors give the byte position, so the
    // text tells a file that could not be read from one with bad content.
    EXPECT_TRUE(package_file_error_text(missing.error()).starts_with("I/O error: ")) ;
    const auto broken = read_package_file(set, f.dir.path() / "System" / "Broken.u");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(package_file_error_text(broken.error()), "at byte 0: unexpected end of data (wanted 4 bytes, 3 left)");
}

TEST(PackageSetLookup, PathsClassesAndScans)
{
    Fixture f;
    const PackageSet set = open(f.dir.path());
    struct Case { const char* path; std::optional<std::string_view> class_name; std::optional<std::size_t> want; };
    // The search accepts a path that leaves out the group, so Foo.Wood finds index 1, but a wrong
    // group as in Foo.X.Wood finds nothing. Without a class the first Stone, index 2, wins, and
    // asking for a texture moves on to 3. A package name alone is not an object.
    const Case cases[] = {
        {"Foo", std::nullopt, std::nullopt},        {"Foo.G.Wood", std::nullopt, 1},
        {"foo.g.wood", "texture", 1},               {"Foo.Wood", std::nullopt, 1},
        {"Foo.X.Wood", std::nullopt, std::nullopt}, {"Foo.Stone", std::nullopt, 2},
        {"Foo.Stone", "Texture", 3},                {"Foo.Stone", "Sound", std::nullopt},
        {"Foo.Thing", "class", 4},                  {"Nowhere.Thing", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = find_object_by_path(set, c.path, c.class_name);
        ASSERT_EQ(found.has_value(), c.want.has_value());
        if (found) {
            EXPECT_EQ(found->index, *c.want);
        }
    }
    // lookup_object_path is stricter: it ignores case but needs the full path, so Foo.Wood fails
    // because Wood lies in group G.
    EXPECT_EQ(lookup_object_path(set, "foo.THING")->index, 4u);
    EXPECT_FALSE(lookup_object_path(set, "Foo.Wood"));
    EXPECT_FALSE(lookup_object_path(set, "Foo"));
}

TEST(PackageSetLookup, ResolvesReferencesAcrossPackages)
{
    Fixture f;
    const PackageSet set = open(f.dir.path());
    const SharedPackage map = load_package(set, "BH-Farm");
    ASSERT_TRUE(map);
    using package::ObjectRef;
    struct Case { const char* name; ObjectRef ref; std::optional<std::string> want; };
    // The failing references cover different stages: null, an index past a table, an import that
    // names a package and no object, a package with no file, and a package that loads but lacks
    // the object.
    const Case cases[] = {
        {"null", ObjectRef::null(), std::nullopt},
        {"own export", ObjectRef::export_at(0), "BH-Farm.MyLevel"},
        {"own export past the table", ObjectRef::export_at(1), std::nullopt},
        {"import past the table", ObjectRef::import_at(1000), std::nullopt},
        {"import in a group", ObjectRef::import_at(2), "Foo.G.Wood"},
        {"import with its class", ObjectRef::import_at(3), "Foo.Stone"},
        {"top-level package import", ObjectRef::import_at(0), std::nullopt},
        {"import from a missing package", ObjectRef::import_at(5), std::nullopt},
        {"import not in its package", ObjectRef::import_at(6), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = resolve_object(set, map, c.ref);
        ASSERT_EQ(found.has_value(), c.want.has_value());
        if (found) {
            EXPECT_EQ(package::object_path(*found), *c.want);
        }
    }
    // Both Stones have the path Foo.Stone, so the path check above cannot tell them apart. Index 3
    // shows that the import's class was used to choose the texture.
    EXPECT_EQ(resolve_object(set, map, ObjectRef::import_at(3))->index, 3u);
    // The map and Foo are loaded. The absent object does not make Foo count as missing, so the
    // list holds just the package without a file.
    EXPECT_EQ(loaded_count(set), 2u);
    EXPECT_EQ(missing_packages(set), std::vector<std::string>{"Missing"});
}

} // namespace
} // namespace pkg_assets::package_set
