// Character records: reading the "upl" files of the install and looking a
// character up by name with the fallback to the default character.
#include <gtest/gtest.h>

#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "player/character.hpp"

namespace player {
namespace {

namespace t = pkg_assets::testing;

// Keeps order and duplicates, so one comparison checks which records were read, how many and in
// what order.
std::vector<std::string> names_of(const std::vector<CharacterRecord>& records)
{
    std::vector<std::string> names;
    for (const CharacterRecord& r : records)
        names.push_back(r.name);
    return names;
}

TEST(CharacterRecords, ReadsPlayerLines)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> want_names;
    };
    // A record needs a line whose own first key is Player, and a name that is not empty. The comma
    // in \"Smith, John\" does not end the value because it is inside quotes, while the unquoted
    // ones separate keys.
    const Case cases[] = {
        {"a quoted name keeps its comma and loses its quotes",
         "Player=(DefaultName=\"Smith, John\",Mesh=M.Smith)\n", {"Smith, John"}},
        {"keys in any case", "player = ( defaultNAME = Bob , MESH = M.B )\r\n", {"Bob"}},
        {"Player only as the first key", "Other=Player=(DefaultName=Eve)\nObject=(Player=(DefaultName=Ann))\n", {}},
        {"a line without = is ignored", "Player(DefaultName=Eve)\n", {}},
        {"an empty name is dropped", "Player=(DefaultName=,Mesh=M.X)\nPlayer=(Mesh=M.Y)\n", {}},
        {"the later key wins", "Player=(DefaultName=A,DefaultName=B)\n", {"B"}},
        {"lines in order", "[Public]\nPlayer=(DefaultName=Zed)\n  Player=(DefaultName=Amy)  \n", {"Zed", "Amy"}},
        {"a last line without a feed", "Player=(DefaultName=Last)", {"Last"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names_of(parse_character_records(c.text)), c.want_names);
    }
}

TEST(CharacterRecords, FillsEveryFieldKeepingCase)
{
    const auto records = parse_character_records(
        "Player=(DefaultName=Veverede_Rariv,Species=BHMod.SPECIES_Fenn,Mesh=Chars.Fenn,BodySkin=\"Skins.Body\","
        "FaceSkin=Skins.Face,Ragdoll=Fenn_Rag,Portrait=Port.Fenn,Menu=SP;MP,Unknown=7)");
    // The unknown key is skipped without costing the record. Menu keeps \"SP;MP\" as one string,
    // so splitting it is left to whoever reads the field.
    ASSERT_EQ(records.size(), 1u);
    const CharacterRecord want{"Veverede_Rariv", "BHMod.SPECIES_Fenn", "Chars.Fenn", "Skins.Body",
                               "Skins.Face",     "Fenn_Rag",           "Port.Fenn",  "SP;MP"};
    EXPECT_EQ(records[0], want);
}

TEST(CharacterRecords, HostileBytesGiveRecordsOrNothing)
{
    // The zero byte is added as a char of its own, since a string literal appended to a
    // std::string ends at its first zero.
    const std::string bytes = std::string("Player=(DefaultName=A\xff\xfe") + '\0' + "B)\n\"\"\"=((((\n=,=,=\n";
    const auto records = parse_character_records(bytes);
    // The two lines after the first have equals signs and quotes but no Player key, so they give
    // no record and do not disturb the one already read.
    ASSERT_EQ(records.size(), 1u);
    // Each of the two bytes that are not valid UTF-8 becomes one U+FFFD (EF BF BD), while the zero
    // byte is kept. The expected string needs the same care as the input to hold that zero.
    EXPECT_EQ(records[0].name, std::string("A\xEF\xBF\xBD\xEF\xBF\xBD") + '\0' + "B");
}

TEST(CharacterRecords, AllUplFilesOfSystemSortedByNameStably)
{
    t::TempDir dir;
    t::InstallWriter(dir.path())
        .file("System/b.upl", "Player=(DefaultName=Bob,Mesh=first)\nPlayer=(DefaultName=carl)\n")
        .file("System/A.UPL", "Player=(DefaultName=alice)\n")
        .file("System/c.ini", "Player=(DefaultName=Ignored)\n")
        .file("System/d.upl", "Player=(DefaultName=bob,Mesh=second)\n");
    const auto records = read_character_records(dir.path());
    const std::vector<std::string> names = names_of(records);
    // Two from b.upl and one each from A.UPL and d.upl: the extension matches in any case, and the
    // .ini file is left out.
    ASSERT_EQ(names.size(), 4u);
    // The order ignores case; by plain bytes \"Bob\" would come before \"alice\".
    EXPECT_EQ(names[0], "alice");
    EXPECT_EQ(names[3], "carl");
    // Bob and bob stay next to each other in the order they were read.
    const bool b_first = records[1].mesh == "first";
    // Either order of the two files is accepted: if \"first\" is at 1, \"second\" must be at 2,
    // otherwise \"second\" must be at 1.
    EXPECT_EQ(records[b_first ? 2 : 1].mesh, "second");
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(read_character_records(dir.path() / "nothing").empty());

    // Within one text the reading order is known, so stability can be checked exactly: bob stays
    // ahead of Bob, where a tie broken by bytes would put the capital first.
    std::vector<CharacterRecord> same_file = parse_character_records(
        "Player=(DefaultName=bob,Mesh=1)\nPlayer=(DefaultName=Bo)\nPlayer=(DefaultName=Bob,Mesh=2)\n");
    sort_character_records(same_file);
    EXPECT_EQ(names_of(same_file), (std::vector<std::string>{"Bo", "bob", "Bob"}));
}

// An install with the species classes and the records given.
struct SpeciesInstall {
    // Declared before the set and the index, so it is destroyed after them and the folder's owner
    // outlives what was opened from it.
    t::TempDir dir;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::class_defaults::ClassIndex classes;

    explicit SpeciesInstall(std::string_view records)
    {
        // SPECIES_Fenn descends from SPECIES_BHMaleHuman and SPECIES_Zed stands apart, which gives
        // the lookups one species inside the human tree by descent and one outside it.
        const std::vector<t::ScriptClass> species = {
            {"SPECIES_BHMaleHuman", "", {}},
            {"SPECIES_Fenn", "SPECIES_BHMaleHuman", {}},
            {"SPECIES_Zed", "", {}},
        };
        t::InstallWriter(dir.path())
            .package("System", "BHMod.u", t::level_script_package(species))
            .file("System/Chars.upl", records);
        // The files have to be written before the set is opened, and the class index is built from
        // the opened set.
        set = pkg_assets::package_set::open(dir.path());
        classes = pkg_assets::class_defaults::build_class_index(set);
    }
};

TEST(CharacterLookup, TakesTheNameElseTheDefaultWithTheReason)
{
    const SpeciesInstall install("Player=(DefaultName=Veverede_Rariv,Species=BHMod.SPECIES_Fenn)\n"
                                 "Player=(DefaultName=Sara,Species=BHMod.spEcies_bhmalehuman)\n"
                                 "Player=(DefaultName=Clot,Species=BHMod.SPECIES_Zed)\n"
                                 "Player=(DefaultName=Ghost,Species=BHMod.Missing)\n");
    struct Case {
        const char* name;
        std::optional<std::string> requested;
        std::string want_name;
        // Left empty when nothing went wrong, which includes asking for no name: the default is
        // then the proper answer and not a fallback.
        CharacterFallback want_fallback;
    };
    // BadSpecies carries the name as the record spells it, so asking for \"ghost\" reports
    // \"Ghost\". UnknownName carries the name as asked, with the known names in sorted order.
    const Case cases[] = {
        {"no name is the default", std::nullopt, "Veverede_Rariv", {}},
        {"a match by case only", "SARA", "Sara", {}},
        {"a species outside the human tree", "Clot", "Veverede_Rariv", BadSpecies{"Clot", "BHMod.SPECIES_Zed"}},
        {"a species that is not there", "ghost", "Veverede_Rariv", BadSpecies{"Ghost", "BHMod.Missing"}},
        {"an unknown name", "Nobody", "Veverede_Rariv",
         UnknownName{"Nobody", {"Clot", "Ghost", "Sara", "Veverede_Rariv"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = find_character(install.set, install.classes, install.dir.path(), c.requested);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->record.name, c.want_name);
        EXPECT_EQ(found->fallback, c.want_fallback);
        // Holds for the fallback cases too, since the class returned belongs to the record chosen
        // and not to the one that was refused.
        ASSERT_TRUE(found->species_class.package);
    }
}

TEST(CharacterLookup, NoneWithoutAUsableDefault)
{
    struct Case {
        const char* name;
        std::string records;
        std::optional<std::string> requested;
    };
    // The default must pass the species check itself, and nothing stands behind it when it fails.
    // In the second case Sara has a usable species but is not taken in place of the missing
    // default.
    const Case cases[] = {
        {"the default's species is unusable", "Player=(DefaultName=Veverede_Rariv,Species=BHMod.SPECIES_Zed)\n",
         "Veverede_Rariv"},
        {"no default record", "Player=(DefaultName=Sara,Species=BHMod.SPECIES_BHMaleHuman)\n", "Nobody"},
        {"no records at all", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the records are written to the folder when the install
        // is made.
        const SpeciesInstall install(c.records);
        EXPECT_FALSE(find_character(install.set, install.classes, install.dir.path(), c.requested));
    }
}

} // namespace
} // namespace player
