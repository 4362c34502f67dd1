// The game type's wave data read from a BHMod package the package writer
// builds: waves, squad codes, special and final squads, the boss and the
// spawn period; and a map without BHMod.
#include "game/waves.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "base/options.hpp"
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/script_writer.hpp"

namespace game::waves {
namespace {

namespace t = pkg_assets::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// One element of a wave list. The reader returns the same two numbers as an unsigned pair, mask
// first.
t::PropertyWriter wave(t::PackageWriter& w, std::int32_t mask, std::int32_t most)
{
    t::PropertyWriter element(w);
    element.add_int("WaveMask", mask).add_int("WaveMaxMonsters", most);
    return element;
}

t::PropertyWriter squad(t::PackageWriter& w, const std::vector<std::string>& classes, const std::vector<std::int32_t>& counts)
{
    // The two lists run in parallel: entry i of the counts belongs to entry i of the classes. Both
    // are handed over as raw bytes with a separate element count, because strings differ in length
    // and the count can't be derived from the bytes.
    t::PropertyWriter element(w);
    t::ByteVec names, numbers;
    for (const std::string& name : classes) {
        const t::ByteVec text = t::fstring(name);
        names.insert(names.end(), text.begin(), text.end());
    }
    // Each count becomes four bytes, lowest first, so 3 is written as 03 00 00 00. The cast to
    // unsigned keeps the sign bit out of the shift.
    for (std::int32_t n : counts)
        for (int b = 0; b < 4; ++b)
            numbers.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) >> (8 * b)));
    element.add_array("ZedClass", static_cast<std::int32_t>(classes.size()), names)
        .add_array("NumZeds", static_cast<std::int32_t>(counts.size()), numbers);
    return element;
}

// Builds the package in memory. The two lambdas fill in the default properties of the two classes.
// No wave list for the normal length is written, which the test uses to check for an empty result.
t::ByteVec mod_package()
{
    t::PackageWriter writer;
    const auto game_type = [](t::PropertyWriter& p, t::PackageWriter& w) {
        std::vector<t::PropertyWriter> waves;
        // Eighteen waves are two more than the reader keeps. Their masks cycle through 1, 2 and 4
        // and their limits run from 10 to 27.
        for (int i = 0; i < 18; ++i)
            waves.push_back(wave(w, 1 << (i % 3), 10 + i));
        p.add_struct_array("ShortWaves", {wave(w, 3, 8), wave(w, 4, 12)});
        p.add_struct_array("LongWaves", waves);
        // Each code tries one spelling: a lower-case letter, a zero count, no count, a sign
        // without digits, and two groups. The letters are resolved through the MID entries of the
        // other class.
        const char* codes[] = {"2a", "0A", "A", "+A", "4A1B"};
        for (std::uint32_t i = 0; i < 5; ++i)
            p.add_string("StandardMonsterSquads", codes[i], i);
    };
    const auto monsters = [](t::PropertyWriter& p, t::PackageWriter& w) {
        t::PropertyWriter a(w), b(w);
        a.add_string("MID", "A").add_string("MClassName", "P.Clot");
        b.add_string("MID", "B").add_string("MClassName", "P.Bloat");
        p.add_struct_array("MonsterClasses", {a, b});
        // The entry with an empty class name has a count of 3 that must not reach the squad. The
        // second squad is empty on purpose, to show that it keeps its place in the list.
        p.add_struct_array("ShortSpecialSquads", {squad(w, {"P.Bloat", "", "P.Clot"}, {2, 3, 1}), squad(w, {}, {})});
        p.add_struct_array("FinalSquads", {squad(w, {"P.Clot"}, {3})});
        p.add_string("EndGameBossClass", "P.Boss");
    };
    t::add_script_classes(writer, {{"BHGameType", "Engine.Actor", game_type},
                                   {"BHMonstersCollection", "Engine.Actor", monsters}});
    return writer.build();
}

// An installation on disk and what is read from it. The member order matters: the level owns the
// directory, the package set is opened on it, and the class index is built from that set.
struct ModInstall {
    t::LevelInstall level;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::class_defaults::ClassIndex classes;

    explicit ModInstall(bool with_mod) : level([](t::LevelBuilder&) {})
    {
        // The package has to be written before open() below, which is what looks at the directory.
        if (with_mod)
            t::InstallWriter(level.dir.path()).package("System", "BHMod.u", mod_package());
        set = pkg_assets::package_set::open(level.dir.path());
        classes = pkg_assets::class_defaults::build_class_index(set);
    }
    GameData read(std::uint8_t length) const
    {
        // The map is loaded anew for each call, so one installation can serve several game
        // lengths.
        const auto map = pkg_assets::package_set::load_package(set, "Test");
        return read_game_data(set, classes, map, length);
    }
};

TEST(ReadGameData, WavesSquadsAndTheBoss)
{
    const auto events = havenrun::capture_events();
    const ModInstall install(true);
    const GameData data = install.read(havenrun::LENGTH_SHORT);
    // Asserted because the next line reads the first element; an empty list ends the test here.
    ASSERT_THAT(data.waves, SizeIs(2));
    EXPECT_EQ(data.waves[0], (std::pair<std::uint32_t, std::uint32_t>{3u, 8u}));
    ASSERT_THAT(data.standard_squads, SizeIs(5));
    EXPECT_THAT(data.standard_squads[0], ElementsAre("P.Clot", "P.Clot")) << "2a";
    // A count of zero gives an empty squad rather than dropping it, so later squads keep their
    // index.
    EXPECT_THAT(data.standard_squads[1], IsEmpty()) << "0A";
    EXPECT_THAT(data.standard_squads[2], ElementsAre("P.Clot")) << "A";
    EXPECT_THAT(data.standard_squads[3], ElementsAre("P.Clot")) << "+A";
    EXPECT_THAT(data.standard_squads[4], ElementsAre("P.Clot", "P.Clot", "P.Clot", "P.Clot", "P.Bloat")) << "4A1B";
    ASSERT_THAT(data.special_squads, SizeIs(2));
    // Two Bloats and one Clot: the nameless entry and its count of 3 are gone, hence the 3 in the
    // special=[3, 0] sizes logged below.
    EXPECT_THAT(data.special_squads[0], ElementsAre("P.Bloat", "P.Bloat", "P.Clot"));
    EXPECT_THAT(data.final_squads, ElementsAre(ElementsAre("P.Clot", "P.Clot", "P.Clot")));
    EXPECT_EQ(data.boss_class, "P.Boss");
    EXPECT_EQ(data.spawn_period, 2.0f) << "no level-rules actor";
    EXPECT_THAT(events.fields_of("game_squads"), ElementsAre("standard=[2a 0A A +A 4A1B]"));
    // Checked before the further reads below, because the matcher accepts exactly one game_data
    // event and this install is read again.
    EXPECT_THAT(events.fields_of("game_data"),
                ElementsAre(HasSubstr("length=Short waves=2 max_monsters=[8, 12] squads=5 letters=A,B special=[3, 0] "
                                      "boss=P.Boss spawn_period=2 volumes=0")));

    EXPECT_THAT(install.read(havenrun::LENGTH_LONG).waves, SizeIs(16)) << "at most 16 waves";
    EXPECT_THAT(install.read(havenrun::LENGTH_NORMAL).waves, IsEmpty());
}

TEST(ReadGameData, WithoutBHModNothingToPlay)
{
    const auto events = havenrun::capture_events();
    const ModInstall install(false);
    const GameData data = install.read(havenrun::LENGTH_SHORT);
    EXPECT_THAT(data.waves, IsEmpty());
    // The spawn period still has its default, so a caller gets a usable number even when there are
    // no waves.
    EXPECT_EQ(data.spawn_period, 2.0f);
    EXPECT_THAT(events.fields_of("game_data_error"), ElementsAre("reason=no_BHMod"));
}

} // namespace
} // namespace game::waves
