/*
 * Checks how the actor list of a map's Level export is read. MapFixture writes a package in
 * memory, add_level appends a Level whose data is a property block followed directly by the list,
 * and load builds and parses the result, so levels must be added before load. level_actor_slice
 * then gives a record or an error text, and level_actors gives the export indices to use, falling
 * back to all exports on an error. Slots hold package references, while results hold indices:
 * reference 3 is export index 2, 0 is null, and a negative reference is an import.
 */
#include "pkg_assets/level.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/level_list_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace pkg_assets::level {
namespace {

using testing::ByteVec;
using testing::LevelListSpec;
using testing::PackageWriter;
using testing::PropertyWriter;

// Export 1: Model; exports 2-4: actors; export 5 (or 6 with a second level): the Level.
struct MapFixture {
    PackageWriter w;
    // References as the writer hands them out, ready to be used for class_ref or in a slot.
    std::int32_t level_class, model_class, actor_class, import_actor;

    MapFixture()
    {
        level_class = w.import_class("Engine", "Level");
        model_class = w.import_class("Engine", "Model");
        actor_class = w.import_class("Engine", "Light");
        import_actor = w.add_import({"Engine", "Light", 0, "Elsewhere"});
        // The order of these calls fixes the numbers used throughout the tests: Model0 is
        // reference 1, the lights are 2 to 4, and the first Level becomes 5. Adding an export
        // ahead of them would shift every slot.
        w.add_export({.class_ref = model_class, .name = "Model0"});
        for (int i = 0; i < 3; ++i)
            w.add_export({.class_ref = actor_class, .name = "Light" + std::to_string(i)});
    }

    std::int32_t add_level(const LevelListSpec& spec, bool with_properties = true)
    {
        PropertyWriter props(w);
        if (with_properties)
            props.add_int("Dummy", 1);
        // The list begins where the properties end, with nothing between them. Offsets in "Level
        // actor list" errors count from that point, not from the start of the export.
        ByteVec data = props.bytes();
        const ByteVec list = testing::level_actor_list(spec);
        data.insert(data.end(), list.begin(), list.end());
        return w.add_export({.class_ref = level_class, .name = "MyLevel", .data = data});
    }

    package::SharedPackage load()
    {
        // The ASSERT macros need a function that returns void, so a failed load is recorded with
        // EXPECT and handed back as null.
        auto loaded = testing::load_bytes(w.build(), "Map");
        EXPECT_TRUE(loaded.has_value());
        return loaded ? *loaded : nullptr;
    }
};

TEST(LevelActorList, BuildsTheListFromTheFirstLevel)
{
    MapFixture f;
    // Traced slot by slot: 3 gives index 2, 0 is counted as null, 2 gives index 1, the second 3 is
    // a repeat and is dropped, the import is only counted, and 4 gives index 3. That leaves 2, 1,
    // 3 in order of first appearance, while slot_count is still 6.
    f.add_level({.slots = {3, 0, 2, 3, f.import_actor, 4}, .url_options = {"Game=X"}, .model = 1});
    // A second level that must not be read. Its single slot would give the list {1}.
    f.add_level({.slots = {2}});
    const auto pkg = f.load();
    const auto& record = package::level_actor_slice(*pkg);
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_EQ(record->actors, (std::vector<std::size_t>{2, 1, 3}));
    EXPECT_EQ(record->actor_set.size(), 3u);
    EXPECT_EQ(record->slot_count, 6u);
    EXPECT_EQ(record->null_slots, 1u);
    EXPECT_EQ(record->import_slots, 1u);
    EXPECT_EQ(record->level_export, 4u);
    // The model is reference 1, so export index 0, which is Model0.
    EXPECT_EQ(record->bsp_model, std::optional<std::size_t>(0));
    EXPECT_EQ(package::level_actors(*pkg), (std::vector<std::size_t>{2, 1, 3}));
}

TEST(LevelActorList, ModelOnlyWhenItIsAModelExport)
{
    struct Case { const char* name; std::int32_t model; bool with_url; };
    // Reference 2 is Light0, a real export but not a Model. The last case names the right model,
    // 1, but leaves out the URL, and the model is then absent as well.
    const Case cases[] = {{"null", 0, true}, {"an import", -1, true}, {"an export of another class", 2, true},
                          {"out of range", 99, true}, {"URL missing", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapFixture f;
        f.add_level({.slots = {2}, .model = c.model, .with_url = c.with_url});
        const auto pkg = f.load();
        const auto& record = package::level_actor_slice(*pkg);
        ASSERT_TRUE(record.has_value()) << record.error();
        // A model that cannot be used does not fail the record; the actors are still read.
        EXPECT_FALSE(record->bsp_model.has_value());
        EXPECT_EQ(record->actors, std::vector<std::size_t>{1});
    }
}

TEST(LevelActorList, FailuresAreKeptAsTextAndEveryExportIsOffered)
{
    // build adds whatever the case needs to a fresh fixture. An empty want means that reading must
    // succeed.
    struct Case { const char* name; std::function<void(MapFixture&)> build; std::string want; };
    // A count is rejected at its own position, before any slot is read, if it is negative or
    // larger than the remaining bytes could hold. Slot 40 means export index 39, and one such slot
    // fails the whole list instead of being skipped.
    const Case cases[] = {
        {"no level", [](MapFixture&) {}, "no Level export"},
        {"empty list", [](MapFixture& f) { f.add_level({}); }, ""},
        {"negative count", [](MapFixture& f) { f.add_level({.slots = {2}, .count = -1}); },
         "Level actor list: at byte 8: bad actor count -1"},
        {"count larger than the bytes", [](MapFixture& f) { f.add_level({.slots = {2}, .count = 1000}); },
         "Level actor list: at byte 8: bad actor count 1000"},
        {"slot past the exports", [](MapFixture& f) { f.add_level({.slots = {2, 40}}); },
         "actor slot refers to export 39, out of range"},
        {"data ends after the properties", [](MapFixture& f) {
             PropertyWriter props(f.w);
             f.w.add_export({.class_ref = f.level_class, .name = "L", .data = props.bytes()}); },
         "Level actor list: at byte 0: unexpected end of data (wanted 4 bytes, 0 left)"},
        {"bad properties", [](MapFixture& f) {
             f.w.add_export({.class_ref = f.level_class, .name = "L", .data = {0x7F, 0x01}}); },
         "Level properties: at byte 0: property name index 127 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapFixture f;
        c.build(f);
        const auto pkg = f.load();
        const auto& record = package::level_actor_slice(*pkg);
        // A list with no actors is a valid answer and must stay distinct from a failure.
        if (c.want.empty()) {
            ASSERT_TRUE(record.has_value()) << record.error();
            EXPECT_TRUE(record->actors.empty());
            continue;
        }
        ASSERT_FALSE(record.has_value());
        EXPECT_EQ(record.error(), c.want);
        // After a failure level_actors offers each export index from 0 up, in file order, the
        // Level's own included.
        std::vector<std::size_t> all(pkg->exports.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        EXPECT_EQ(package::level_actors(*pkg), all);
    }
}

TEST(LevelActorList, BuiltOnceWhenAskedFromTwoThreads)
{
    MapFixture f;
    f.add_level({.slots = {2, 3}});
    const auto pkg = f.load();
    // The threads keep addresses, not copies. Equal addresses show that both were given the same
    // stored record, which stays readable because pkg is still held.
    const package::LevelRecord* seen[2] = {};
    // Each thread writes its own array element, and both are joined before the elements are read,
    // so the test itself needs no lock.
    std::thread a([&] { seen[0] = &package::level_actor_slice(*pkg); });
    std::thread b([&] { seen[1] = &package::level_actor_slice(*pkg); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ((*seen[0])->actors, (std::vector<std::size_t>{1, 2}));
}

} // namespace
} // namespace pkg_assets::level
