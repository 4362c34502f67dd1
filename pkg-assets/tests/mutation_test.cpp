// Seeded hostile variants of valid fixtures through every reader of the package
// library: each must end in a value or an error. Run under the sanitizers by scripts/test.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/install.hpp"
#include "pkg_assets/level.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_list_writer.hpp"
#include "pkg_assets_testing/mutation.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::testing {
namespace {

using package::ObjectRef;

// Touches every value of a list the way decoders do.
void walk_values(const package::LoadedPackage& p, const properties::PropertyList& list, std::size_t& touched)
{
    // Adding up sizes means every helper's result is looked at, not just requested. Names and
    // references come straight from mutated bytes, so indexes outside the tables are expected
    // here.
    for (const properties::Property& prop : list.properties) {
        touched += package::name_text(p, prop.name).size();
        if (const auto* object = std::get_if<properties::Object>(&prop.value))
            touched += package::write_object_path(p, object->ref).size();
        if (const auto* name = std::get_if<properties::Name>(&prop.value))
            touched += package::name_text(p, name->index).size();
        // Struct values hold property lists of their own, so the walk recurses into a nested
        // struct and into each element of a struct array. The depth follows the nesting of the
        // decoded value.
        if (const auto* nested = std::get_if<properties::StructProps>(&prop.value))
            walk_values(p, nested->list, touched);
        if (const auto* elements = std::get_if<properties::StructArray>(&prop.value))
            for (const auto& element : elements->elements)
                walk_values(p, element, touched);
        // The array helpers run on every property whatever its type, so they also have to cope
        // with values that are not arrays.
        touched += properties::array_items(p, prop).size();
        touched += properties::array_strings(prop.value).size();
        touched += properties::array_nonempty_strings(prop.value).size();
        touched += properties::object_path_list(p, prop.value).size();
        touched += properties::array_object_names(p, prop.value).size();
    }
}

// How far the mutants of one run got: a run whose mutants never get past the
// package header tests nothing behind it.
struct Reached {
    std::size_t packages = 0;        // loaded as a package
    std::size_t property_lists = 0;  // exports whose tagged properties were read
    std::size_t level_records = 0;   // level actor lists read
    std::size_t defaults_blocks = 0; // class default blocks found
};

// Every reader of this library over one package's bytes.
std::size_t read_everything(std::span<const std::uint8_t> bytes, const package_set::PackageSet& set,
                            Reached& reached)
{
    std::size_t touched = 0;
    // The mutant is copied because the loader takes its own byte vector, while the span is just a
    // view of the caller's buffer.
    auto loaded = load_bytes(ByteVec(bytes.begin(), bytes.end()), "Mutant");
    // A refused package is a valid outcome. Its error is still formatted, so the error path is
    // exercised as well, and no counter in reached goes up.
    if (!loaded)
        return reader::format_read_error(loaded.error()).size();
    ++reached.packages;
    const package::SharedPackage& p = *loaded;
    // Property names the fixtures use, in lower case, handed to the search for class defaults. A
    // new property in the script fixture needs its lower-case name here if the search is to know
    // it.
    const std::unordered_set<std::string> known{"health", "drawscale", "tags", "s", "a", "items", "dummy"};
    for (std::size_t i = 0; i < p->exports.size(); ++i) {
        touched += package::export_class_name(*p, i).size() + package::export_data(*p, i).size();
        touched += package::object_path({p, i}).size();
        // Mutation can turn these references into null, a loop or an index past the table.
        // Resolving may fail, and a failure simply adds 0.
        for (ObjectRef ref : {p->exports[i].class_ref, p->exports[i].super_ref, p->exports[i].outer})
            touched += package_set::resolve_object(set, p, ref).has_value();
        if (auto list = properties::export_properties(*p, i)) {
            // An empty list reads without error but proves little, so it does not count as
            // reached.
            reached.property_lists += !list->properties.empty();
            walk_values(*p, *list, touched);
        }
        // Searching for defaults is limited to exports that are classes themselves, which is the
        // kind the script fixture writes.
        if (package::export_class_name(*p, i) == "Class") {
            const bool found = properties::find_defaults_block(*p, i, known).has_value();
            reached.defaults_blocks += found;
            touched += found;
        }
    }
    for (std::size_t i = 0; i < p->imports.size(); ++i)
        touched += package_set::resolve_object(set, p, ObjectRef::import_at(i)).has_value();
    // The record holds either the decoded list or an error text, and both branches are read.
    // level_actors is called even after a failed record, so it has to handle that case itself.
    const auto& record = package::level_actor_slice(*p);
    reached.level_records += record.has_value();
    touched += record ? record->actors.size() : record.error().size();
    touched += package::level_actors(*p).size();
    return touched;
}

// Puts many property types into one list, including nested structs, struct arrays and raw arrays,
// so that a single changed byte can hit many different decoders.
ByteVec property_fixture()
{
    PackageWriter w;
    const std::int32_t cls = w.import_class("Engine", "StaticMesh");
    PropertyWriter inner(w), element(w);
    inner.add_int("A", 1).add_vector("V", 1, 2, 3);
    element.add_name("Tags", "T").add_object("Items", 1);
    PropertyWriter p(w);
    p.add_int("Health", 5).add_float("DrawScale", 1.5f, 3).add_bool("B", true).add_string("Str", "hello");
    p.add_name("Tags", "Zed").add_object("Items", -1).add_color("Col", 1, 2, 3, 4).add_rotator("R", 1, 2, 3);
    p.add_struct_props("S", "Range", inner).add_struct_props("S", "Range", inner, -2, 1);
    p.add_struct_array("Materials", {element, element});
    // The number given must match the payload: 2 for two strings, then 3 for three references,
    // which are the first export, the first import and null.
    p.add_array("Strings", 2, concat({fstring("a"), fstring("bc")}));
    p.add_array("Refs", 3, concat({compact(1), compact(-1), compact(0)}));
    w.add_export({.class_ref = cls, .name = "Mesh", .data = p.bytes()});
    // The same properties again, but behind a state frame. The flag tells the reader that the
    // frame is there and has to be skipped before the properties begin.
    w.add_export({.class_ref = cls, .name = "Framed", .flags = has_state_frame,
                  .data = concat({state_frame(2), p.bytes()})});
    return w.build();
}

// The model is added first and takes reference 1, so the four lights are references 2 to 5. The
// slot list names those lights with a null and an import reference in between. Adding an export
// before the lights would shift these numbers.
ByteVec level_fixture()
{
    PackageWriter w;
    const std::int32_t light = w.import_class("Engine", "Light");
    const std::int32_t model = w.add_export({.class_ref = w.import_class("Engine", "Model"), .name = "Model0"});
    for (int i = 0; i < 4; ++i)
        w.add_export({.class_ref = light, .name = "Light" + std::to_string(i)});
    PropertyWriter props(w);
    props.add_int("Dummy", 1);
    w.add_export({.class_ref = w.import_class("Engine", "Level"), .name = "MyLevel",
                  .data = concat({props.bytes(),
                                  level_actor_list({.slots = {2, 3, 0, -1, 4, 5}, .url_options = {"a"},
                                                    .model = model})})});
    return w.build();
}

// Three classes cover three kinds of parent: Base has none, Sub extends Base in the same package,
// and Far extends a class imported from another package. Base also has junk bytes ahead of its
// defaults, so the block does not start where a plain reader might look first.
ByteVec script_fixture()
{
    PackageWriter w;
    PropertyWriter defaults(w);
    defaults.add_int("Health", 100).add_float("DrawScale", 2).add_name("Tags", "X", 2);
    const std::int32_t base = add_script_class(w, {.name = "Base", .declared = {{"Health", "IntProperty"}},
                                                   .defaults = defaults.bytes(), .junk_prefix = {0x7F, 0x7F, 0x12}});
    // Sub declares just DrawScale while its defaults also set Health, which Base declares, so the
    // defaults mix own and inherited properties.
    add_script_class(w, {.name = "Sub", .super_ref = base, .declared = {{"DrawScale", "FloatProperty"}},
                         .defaults = defaults.bytes()});
    add_script_class(w, {.name = "Far", .super_ref = import_script_class(w, "Other", "Thing"),
                         .defaults = defaults.bytes()});
    return w.build();
}

TEST(MutationRun, EveryReaderEndsInAValueOrAnError)
{
    // The set is opened on an empty folder, so references into other packages find no file and
    // take the failure path.
    TempDir empty;
    const auto set = package_set::open(empty.path());
    // Each run must carry a good share of its mutants past the header to the
    // reader it is about, or it proves nothing about that reader.
    constexpr std::size_t mutants = 3000;
    // The member pointer picks the counter that shows whether this fixture's mutants got to the
    // reader it is about.
    struct Fixture { const char* name; ByteVec bytes; std::uint64_t seed; std::size_t Reached::*about; };
    const Fixture fixtures[] = {{"properties", property_fixture(), 101, &Reached::property_lists},
                                {"level", level_fixture(), 202, &Reached::level_records},
                                {"scripts", script_fixture(), 303, &Reached::defaults_blocks}};
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        // The unchanged fixture has to load first. Otherwise a broken fixture would show up later
        // as nothing more than low counters.
        ASSERT_TRUE(load_bytes(f.bytes).has_value());
        Reached reached;
        for_each_mutation(f.bytes, f.seed, mutants, [&](std::span<const std::uint8_t> mutant) {
            (void)read_everything(mutant, set, reached);
        });
        // With 3000 mutants, more than 750 must load as packages and more than 300 must be counted
        // at the fixture's own reader. property_lists and defaults_blocks count exports, so one
        // mutant can add more than one to them.
        EXPECT_GT(reached.packages, mutants / 4);
        EXPECT_GT(reached.*f.about, mutants / 10) << "packages=" << reached.packages
                                                  << " property_lists=" << reached.property_lists
                                                  << " level_records=" << reached.level_records
                                                  << " defaults_blocks=" << reached.defaults_blocks;
    }
}

TEST(MutationRun, SameSeedSameMutants)
{
    const ByteVec bytes = level_fixture();
    std::vector<ByteVec> first, second;
    // Mutants arrive as views, so they are copied out to be compared after the run.
    for_each_mutation(bytes, 7, 50, [&](auto m) { first.emplace_back(m.begin(), m.end()); });
    for_each_mutation(bytes, 7, 50, [&](auto m) { second.emplace_back(m.begin(), m.end()); });
    EXPECT_EQ(first, second);
    // Equal runs would also come from a mutator that changes nothing, so the first mutant must
    // differ from its source.
    EXPECT_NE(first[0], bytes);
}

TEST(MutationRun, KeyValuesTextNeverCrashes)
{
    const std::string text =
        "\"libraryfolders\"\n{\n \"0\"\n {\n  \"path\" \"/steam\"\n  \"apps\" { \"1250\" \"1\" }\n }\n}\n";
    const ByteVec bytes(text.begin(), text.end());
    // There is nothing to assert on the result: a parse may succeed or fail, and the test passes
    // if each of the 2000 mutants returns. The view carries an explicit length because the bytes
    // have no terminating zero.
    for_each_mutation(bytes, 404, 2000, [&](std::span<const std::uint8_t> mutant) {
        const auto nodes = install::parse_key_values(
            std::string_view(reinterpret_cast<const char*>(mutant.data()), mutant.size()));
        if (nodes)
            (void)install::find_key(*nodes, "libraryfolders");
    });
}

} // namespace
} // namespace pkg_assets::testing
