/*
 * Checks how default property values are found by walking from a class up through its
 * superclasses, across package borders. Small script packages are written to a temporary
 * directory, opened as a package set and turned into a ClassIndex, which the lookups then query.
 * Most tests share the Actor, Pawn, Zed chain, where each level overrides part of the one above.
 * The last test builds its own package, with a chain that is too long and a loop.
 */
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::class_defaults {
namespace {

using testing::ByteVec;
using testing::InstallWriter;
using testing::PackageWriter;
using testing::PropertyWriter;
using testing::ScriptClassSpec;
using testing::TempDir;

// Given to Actor, Pawn and Bare but not to Zed, so defaults must be found both with and without
// these bytes. Bare has them and no defaults at all, so they must not be taken for a property
// list.
const ByteVec junk{0x7F, 0x7F, 0x7F, 0x2A};

// Base.u: Actor. Game.u: Pawn (super Base.Actor) and Zed (super Pawn), Bare (no defaults).
// Map.rom: Zed0, an object of class Game.Zed.
void write_scripts(InstallWriter& install)
{
    // The extra name moves the later entries of Base's name table. A value from Base that is read
    // with Game's table would then give a wrong name and not match by luck.
    PackageWriter base;
    base.name("PaddingSoNameIndicesDiffer");
    const std::int32_t item = base.add_export({.class_ref = base.import_class("Engine", "Texture"), .name = "Item"});
    PropertyWriter actor(base);
    actor.add_float("DrawScale", 1.0f).add_bool("bHidden", true).add_int("Count", 1);
    for (std::uint32_t i = 0; i < 4; ++i)
        actor.add_name("Tags", std::string(1, static_cast<char>('A' + i)), i);
    // Written out of order, with the object at index 1 and null at index 0, so a reader has to go
    // by the stored index. Only one of the two entries can be resolved.
    actor.add_object("Items", item, 1).add_object("Items", 0, 0);
    testing::add_script_class(base, {.name = "Actor",
                                     .declared = {{"DrawScale", "FloatProperty"}, {"bHidden", "BoolProperty"},
                                                  {"Count", "IntProperty"}, {"Tags", "NameProperty"},
                                                  {"Items", "ObjectProperty"}},
                                     .defaults = actor.bytes(), .junk_prefix = junk});
    install.package("System", "Base.u", base.build());

    PackageWriter game;
    PropertyWriter pawn(game), zed(game);
    pawn.add_int("Health", 100).add_float("DrawScale", 1.5f);
    // Zed overrides just one element of Tags and sets Items only to null. These two cases separate
    // lookups that work element by element from those that take a whole array from one class.
    zed.add_float("DrawScale", 2.0f).add_name("Tags", "ZedTag", 1).add_object("Items", 0, 0);
    // Pawn has to be added before Zed and Bare, because its reference is their super_ref.
    const std::int32_t pawn_class = testing::add_script_class(
        game, {.name = "Pawn", .super_ref = testing::import_script_class(game, "Base", "Actor"),
               .declared = {{"Health", "IntProperty"}}, .defaults = pawn.bytes(), .junk_prefix = junk});
    testing::add_script_class(game, {.name = "Zed", .super_ref = pawn_class, .defaults = zed.bytes()});
    testing::add_script_class(game, {.name = "Bare", .super_ref = pawn_class, .junk_prefix = junk});
    install.package("System", "Game.u", game.build());

    PackageWriter map;
    map.add_export({.class_ref = testing::import_script_class(map, "Game", "Zed"), .name = "Zed0"});
    install.package("Maps", "Map.rom", map.build());
}

// The order of the members matters: install needs the directory's path, and since members are
// destroyed in reverse, the directory outlives the set, from which tests still load packages. The
// files must be written before the set is opened, and the index is built from the open set.
struct Fixture {
    TempDir dir;
    InstallWriter install{dir.path()};
    package_set::PackageSet set;
    ClassIndex index;
    Fixture()
    {
        write_scripts(install);
        set = package_set::open(dir.path());
        index = build_class_index(set);
    }
    PackageObject cls(std::string_view path) { return *package_set::lookup_object_path(set, path); }
};

// Names are collected from all script packages in the set and stored in lower case, so "health"
// from Game stands next to those from Base.
TEST(ClassDefaults, DeclaredNamesComeFromClassLevelProperties)
{
    Fixture f;
    EXPECT_EQ(f.index.property_names,
              (std::unordered_set<std::string>{"drawscale", "bhidden", "count", "tags", "items", "health"}));
}

TEST(ClassDefaults, NearestClassWinsAlongTheChain)
{
    Fixture f;
    const PackageObject zed = f.cls("Game.Zed");
    struct Case { const char* name; std::uint32_t index; std::optional<std::string> found_in; };
    // Names match without regard to case, and each array element is looked up by itself: Zed sets
    // Tags 1, but Tags 2 still comes from Actor. Index 5 is set nowhere, so nothing is found.
    // Paths show the package name in lower case and the class name as written.
    const Case cases[] = {
        {"DrawScale", 0, "game.Zed"}, {"health", 0, "game.Pawn"}, {"COUNT", 0, "base.Actor"},
        {"Tags", 2, "base.Actor"},    {"Tags", 5, std::nullopt},  {"Missing", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = default_property_at(f.index, zed, c.name, c.index);
        ASSERT_EQ(found.has_value(), c.found_in.has_value());
        if (found) {
            EXPECT_EQ(package::object_path(found->found_in), *c.found_in);
        }
    }
    EXPECT_EQ(std::get<properties::Float>(default_property(f.index, zed, "DrawScale")->value).value, 2.0f);
    // A name found three levels up is read with that class's package.
    EXPECT_EQ(default_strings_at(f.index, zed, "Tags", {0, 1, 3, 9}),
              (std::array<std::string, 4>{"A", "ZedTag", "D", ""}));
    EXPECT_EQ(default_name_or_empty(f.index, zed, "Tags"), "A");
    EXPECT_FALSE(default_value_as(f.index, zed, "DrawScale").has_value());
    // Bare has no defaults but has not been looked up in this test, so it is not listed. Failures
    // are recorded as a walk meets them, not when the index is built.
    EXPECT_TRUE(failed_classes(f.index).empty());
}

TEST(ClassDefaults, ArrayReadings)
{
    Fixture f;
    const PackageObject zed = f.cls("Game.Zed");
    // Takes the entries of the nearest class that has any and stops there, so Actor's four tags
    // don't show through. The merged reading below fills each index from the nearest class that
    // sets it.
    EXPECT_EQ(first_name_array(f.index, zed, "Tags"), std::vector<std::string>{"ZedTag"});
    EXPECT_EQ(first_name_array(f.index, f.cls("Base.Actor"), "Tags"),
              (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(merged_name_array(f.index, zed, "Tags", 4),
              (std::vector<std::optional<std::string>>{"A", "ZedTag", "C", "D"}));
    // The subclass's only entry is null: the ancestor's resolvable entries are used.
    const auto items = object_list_default(f.index, zed, "Items");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(package::object_path(items[0]), "base.Item");
}

TEST(ClassDefaults, OwnValuesChainNamesAndKinds)
{
    Fixture f;
    // The index loaded the script packages under their lower-case names.
    const auto map = package_set::load_package(f.set, "Map");
    const PackageObject zed0{map, 0};
    // The object's own list is empty, so every value below has to come from the class chain. The
    // object lies in Map, its class in Game and some of the values in Base.
    const properties::PropertyList none;
    EXPECT_EQ(package::object_path(*object_class(f.index, zed0)), "game.Zed");
    EXPECT_EQ(std::get<properties::Int>(*own_or_default(f.index, zed0, none, "Health")).value, 100);
    EXPECT_EQ(std::get<properties::Int>(*typed_default(f.index, map, 0, none, "Count")).value, 1);
    EXPECT_TRUE(default_is_true(f.index, zed0, none, "bHidden"));
    // Count is 1 but is an integer, so it does not pass as true. A missing property is false as
    // well.
    EXPECT_FALSE(default_is_true(f.index, zed0, none, "Count"));
    EXPECT_FALSE(default_is_true(f.index, zed0, none, "Missing"));
    EXPECT_EQ(class_chain_names(f.index, f.cls("Game.Zed")), (std::vector<std::string>{"Zed", "Pawn", "Actor"}));
    EXPECT_TRUE(class_is_a(f.index, f.cls("Game.Zed"), "actor"));
    EXPECT_TRUE(class_is_a(f.index, f.cls("Game.Zed"), "ZED"));
    EXPECT_FALSE(class_is_a(f.index, f.cls("Game.Pawn"), "Zed"));
    // A class without defaults is recorded once and does not end the walk.
    const PackageObject bare = f.cls("Game.Bare");
    EXPECT_EQ(std::get<properties::Int>(default_property(f.index, bare, "Health")->value).value, 100);
    // A second walk through Bare, so that the next check can show it is listed once and not once
    // per lookup.
    default_property(f.index, bare, "Count");
    EXPECT_EQ(failed_classes(f.index), std::vector<std::string>{"game.Bare"});
    EXPECT_EQ(class_node(f.index, bare), class_node(f.index, bare));
}

TEST(ClassDefaults, WalksStopAfter32Classes)
{
    TempDir dir;
    InstallWriter install(dir.path());
    PackageWriter chain;
    // C0 .. C32, each the subclass of the next; only C32 sets Deep. A and B loop.
    std::vector<std::int32_t> refs(33);
    // Goes from C32 down to C0, since each class needs the reference of its superclass, which must
    // already have been added.
    for (int i = 32; i >= 0; --i) {
        PropertyWriter defaults(chain);
        if (i == 32)
            defaults.add_int("Deep", 1);
        else
            defaults.add_int("Shallow", i);
        refs[i] = testing::add_script_class(chain, {.name = "C" + std::to_string(i),
                                                    .super_ref = i == 32 ? 0 : refs[i + 1],
                                                    .declared = {{i == 32 ? "Deep" : "Shallow", "IntProperty"}},
                                                    .defaults = defaults.bytes()});
    }
    PropertyWriter loop_defaults(chain);
    loop_defaults.add_int("Shallow", 0);
    const std::int32_t a = testing::add_script_class(chain, {.name = "A", .defaults = loop_defaults.bytes()});
    const std::int32_t b = testing::add_script_class(chain, {.name = "B", .super_ref = a,
                                                            .defaults = loop_defaults.bytes()});
    // A loop can't be written in one pass, because B needs A's reference first. A is pointed back
    // at B afterwards, before the package is built.
    chain.export_spec(a).super_ref = b;
    install.package("System", "Chain.u", chain.build());
    const auto set = package_set::open(dir.path());
    const ClassIndex index = build_class_index(set);
    const PackageObject c0 = *package_set::lookup_object_path(set, "Chain.C0");
    // A walk covers 32 classes counting the start, so from C0 it reaches C31, while C32 is the
    // 33rd. Deep is a declared property with a value there, so only the limit can hide it, and the
    // class tests on C31 and C32 mark the same border.
    EXPECT_FALSE(default_property(index, c0, "Deep").has_value());
    EXPECT_FALSE(class_is_a(index, c0, "C32"));
    EXPECT_TRUE(class_is_a(index, c0, "C31"));
    EXPECT_EQ(class_chain_names(index, c0).size(), 32u);
    const PackageObject looped = *package_set::lookup_object_path(set, "Chain.A");
    // The limit also ends the loop: the walk goes A, B, A, B and stops after 32 names.
    EXPECT_EQ(class_chain_names(index, looped).size(), 32u);
    EXPECT_FALSE(default_property(index, looped, "Missing").has_value());
    // The result has as many slots as asked for even when no class sets the property.
    EXPECT_EQ(merged_name_array(index, looped, "Missing", 2).size(), 2u);
}

} // namespace
} // namespace pkg_assets::class_defaults
