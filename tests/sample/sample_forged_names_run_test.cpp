// Names from the data can never forge a field of the event log: the sample
// install with every ordinary object's name carrying blanks, "=", a quote, a
// list and a vector plays as a windowed run, and every line of its log reads
// back with that text only inside quoted values and with the keys the same
// events have in a run of the plain install. One of its map's emitters is
// damaged as well, so the list of failed emitters carries a forged name.
#include "program_run.hpp"
#include "sample_install.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "support/log_fields.hpp"
#include "support/name_decoration.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_read.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;

// The suffix's would-be field, as it would stand in a line that printed a name bare.
constexpr std::string_view FORGED_FIELD = "forged=1";

const std::string RUN = fmt::format("--map {} --window 320x200 --frames 90 --fps 30 --input "
                                    "'20:fire,60:fire'",
                                    SAMPLE_MAP);

std::map<std::string, std::set<std::string>> keys_by_event(const std::vector<std::string>& log)
{
    std::map<std::string, std::set<std::string>> keys;
    for (const std::string& line : log)
        if (const auto event = test_log::parse_line(line))
            for (const std::string& key : event->keys())
                keys[event->name].insert(key);
    return keys;
}

// The sample map with the fountain's sprite emitter's properties made
// unreadable: a name index no name table holds stands where its first
// property's name begins. Whether it was found.
bool damage_fountain_sparks(const fs::path& install)
{
    namespace pkg = pkg_assets::package;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(install)) {
        if (!entry.is_regular_file() ||
            pkg_assets::text::ascii_lower(entry.path().filename().string()) != "sample.rom")
            continue;
        const auto bytes = pkg_assets::platform::read_file(entry.path());
        if (!bytes)
            return false;
        pkg_assets::reader::FileBytes copy(bytes->size());
        std::memcpy(copy.data(), bytes->data(), bytes->size());
        const auto package = pkg::parse_package(std::move(copy));
        if (!package)
            return false;
        for (std::size_t i = 0; i < package->exports.size(); ++i) {
            const pkg::Export& sparks = package->exports[i];
            if (!pkg::export_name(*package, i).starts_with("FountainSparks") || sparks.serial_size < 5 ||
                std::size_t(sparks.serial_offset) + 5 > bytes->size())
                continue;
            std::string damaged(bytes->begin(), bytes->end());
            const char no_such_name[] = {'\x7f', '\x7f', '\x7f', '\x7f', '\x07'};
            std::memcpy(damaged.data() + sparks.serial_offset, no_such_name, sizeof no_such_name);
            return pkg_assets::platform::replace_file(entry.path(), damaged).has_value();
        }
    }
    return false;
}

TEST(SampleForgedNames, NoNameFromTheDataForgesALogField)
{
    const pkg_assets::testing::TempDir plain_dir;
    const ProgramRun plain = run_program(plain_dir.path(), RUN, FIXED_STEP);
    ASSERT_EQ(plain.status, 0) << plain.console;

    const pkg_assets::testing::TempDir forged_dir;
    const auto changed = test_names::copy_with_decorated_names(plain_dir.path() / "sample", forged_dir.path() / "sample");
    ASSERT_TRUE(changed.has_value()) << changed.error();
    ASSERT_GT(*changed, 3u);
    ASSERT_TRUE(damage_fountain_sparks(forged_dir.path() / "sample"));
    const ProgramRun forged = run_program(forged_dir.path(), RUN, FIXED_STEP);
    ASSERT_EQ(forged.status, 0) << forged.console;
    ASSERT_FALSE(forged.fields_of("map_loaded").empty());
    // The damaged emitter is listed by its forged name, which stays one quoted item.
    const std::vector<std::string> emitters = forged.fields_of("map_emitters");
    ASSERT_EQ(emitters.size(), 1u);
    EXPECT_TRUE(emitters[0].starts_with("loaded=0 failed=1 [\"Fountain" + std::string(test_names::FORGING_SUFFIX.substr(0, 10))))
        << emitters[0];

    std::size_t naming_lines = 0;
    for (const std::string& line : forged.log) {
        const auto event = test_log::parse_line(line);
        EXPECT_TRUE(event.has_value()) << (event ? "" : event.error()) << ": " << line;
        if (line.find(FORGED_FIELD) == std::string::npos)
            continue;
        ++naming_lines;
        EXPECT_TRUE(test_log::only_inside_quotes(line, FORGED_FIELD)) << line;
    }
    // The renamed objects were really met: materials, meshes, actors, effects.
    EXPECT_GT(naming_lines, 50u);

    // A line that prints a renamed object has the keys its event has in the
    // plain run: a name never adds one. (An object the program looks up by its
    // fixed name is not found under the new one: that adds a lookup's outcome.)
    const auto plain_keys = keys_by_event(plain.log);
    const std::set<std::string> lookup_outcome{"error", "reason", "found"};
    for (const std::string& line : forged.log) {
        const auto event = test_log::parse_line(line);
        if (!event || line.find(FORGED_FIELD) == std::string::npos)
            continue;
        const auto found = plain_keys.find(event->name);
        if (found == plain_keys.end())
            continue; // an event only the renamed data gives
        for (const std::string& key : event->keys())
            EXPECT_TRUE(found->second.contains(key) || lookup_outcome.contains(key))
                << "event " << event->name << " gained the key " << key << ": " << line;
    }
}

// A font the welder's screen names that its package no longer holds is no
// silent loss: the run says what it refused and plays on.
TEST(SampleForgedNames, AWelderFontThatIsGoneIsNamed)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path() / "sample").has_value());
    std::size_t renamed = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(temp.path() / "sample")) {
        if (!entry.is_regular_file() || entry.path().stem() != "QVFontsTwo")
            continue;
        const auto bytes = pkg_assets::platform::read_file(entry.path());
        ASSERT_TRUE(bytes.has_value());
        const std::vector<std::uint8_t> package(bytes->begin(), bytes->end());
        const auto changed = test_names::with_decorated_names(package, {"qvarial22ds"}, "Gone");
        ASSERT_TRUE(changed.has_value()) << changed.error();
        ASSERT_TRUE(pkg_assets::platform::replace_file(
            entry.path(), std::string_view(reinterpret_cast<const char*>(changed->data()), changed->size())));
        ++renamed;
    }
    ASSERT_EQ(renamed, 1u);
    const ProgramRun run = run_program(temp.path(), fmt::format("--map {} --window 160x90 --frames 30", SAMPLE_MAP),
                                       FIXED_STEP);
    EXPECT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> refused = run.fields_of("welder_screen_font_refused");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].ends_with("QVArial22DS reason=not_found")) << refused[0];
    EXPECT_TRUE(run.fields_of("welder_screen_font").empty());
}

} // namespace
} // namespace havenrun::sample
