// The perk texts of "BHMod.int" and the requirement rows that show them.
#include "game/menus/gui_widgets.hpp"
#include "game/menus/perk_panel.hpp"
#include "support/gui_fixture.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <array>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace game::menus::perk_panel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PerkTexts, ReadsNamesEffectsAndRequirementsWithBuiltInNames)
{
    // The file covers the odd inputs in a few lines: a key in lower case still matches, a value of
    // one lone quote reads as an empty name, and [BHVetDemolitions] has requirements but no name,
    // so its built-in name stays. Perks without a section keep theirs too.
    const pkg_assets::testing::TempDir dir;
    pkg_assets::testing::InstallWriter(dir.path())
        .file("System/BHMod.int", "[BHVetFieldMedic]\nveterancyname=\"Medic\"\nLevelEffects[2]=Heals faster\n"
                                  "Requirements[0]=Heal %x\nRequirements[2]=Skipped\n"
                                  "[BHVetSupportSpec]\nVeterancyName=\"\n"
                                  "[BHVetDemolitions]\nRequirements[0]=A\nRequirements[1]=B\n");
    const PerkTexts texts = load_perk_texts(dir.path());
    EXPECT_THAT(texts.names, ElementsAre("Medic", "", "Sharpshooter", "Commando", "Berserker", "Firebug", "Demolitions"));
    // The number in brackets is used directly as the index, so LevelEffects[2] lands in slot 2 and
    // the slots before it stay empty.
    EXPECT_EQ(texts.level_effects[0][2], "Heals faster");
    EXPECT_EQ(texts.level_effects[0][1], "");
    EXPECT_THAT(texts.requirements[0], ElementsAre("Heal %x")); // index 1 is missing: the list ends
    EXPECT_THAT(texts.requirements[6], ElementsAre("A", "B"));
    EXPECT_THAT(texts.requirements[3], IsEmpty());

    // A missing install is not an error: the built-in names are returned. Support is back to
    // "Support Specialist" here because no file sets it to an empty name.
    const PerkTexts none = load_perk_texts(dir.path() / "nowhere");
    EXPECT_EQ(none.names[1], "Support Specialist");
    EXPECT_THAT(none.requirements[0], IsEmpty());
    // Perk 9 is past the seven perks and has to give an empty list.
    EXPECT_THAT(read_requirements("[X]\n", 9), IsEmpty());
}

TEST(PerkTexts, RequirementRowsShowEveryGoalUntrackedAndPickTheirFontByWidth)
{
    gui::Gui gui = gui_fixture::synthetic_gui();
    PerkTexts texts;
    // Four requirements match the four slots of the arrays below. The first has two %x marks, to
    // show that each is replaced, and the second has a plain number that must stay.
    texts.requirements[2] = {"Kill %x zeds with %x", "Kill 5 zeds", "Survive a wave", "Win"};
    texts.level_effects[2][6] = "Top";
    // The widths sit on either side of a limit: 1600 takes the size 18 font and 1599 already the
    // size 14 one.
    for (const auto& [width, font] : {std::pair{1600u, "QVFonts.QVBtsrmVr18"}, std::pair{1599u, "QVFonts.QVBtsrmVr14"},
                                      std::pair{799u, "QVFonts.QVBtsrmVr7"}})
        EXPECT_EQ(perk_text_font(static_cast<float>(width)), font);

    gui::GuiPainter p = gui::build_painter(gui, gui_fixture::window_of(1280, 720));
    draw_requirements(p, {100, 100, 400, 250}, texts, 2);
    // Level 12 is above the last filled entry, 6, and still shows that entry's text, so a high
    // level keeps the top effects.
    draw_level_effects(p, {100, 300, 400, 400}, texts, 2, 12);
    std::array<std::string, 4> rows, progress;
    std::array<std::size_t, 4> frames{}, bars{};
    std::string effects;
    for (const gui::GuiQuad& q : p.quads) {
        // Text is drawn as one quad per character, labelled with the item name, a quote and the
        // character. "RequirementText0'" is 17 characters long, so the drawn one is at index 17;
        // the longer "RequirementProgress0'" puts it at 21 and "PerkEffects'" at 12. Joining them
        // in drawing order gives the text back, one byte per quad, which suits the plain ASCII
        // used here.
        for (std::size_t n = 0; n < rows.size(); ++n) {
            const std::string row = std::to_string(n);
            if (q.label.starts_with("RequirementText" + row + "'"))
                rows[n] += q.label[17];
            if (q.label.starts_with("RequirementProgress" + row + "'"))
                progress[n] += q.label[21];
            frames[n] += q.label.starts_with("Requirement" + row + "[");
            bars[n] += q.label.starts_with("RequirementBar" + row + "[");
        }
        if (q.label.starts_with("PerkEffects'"))
            effects += q.label[12];
    }
    // Goal figures the texts lack show as question marks; every row is drawn,
    // the fourth below the box, each saying its progress is not tracked.
    EXPECT_THAT(rows, ElementsAre("Kill ? zeds with ?", "Kill 5 zeds", "Survive a wave", "Win"));
    for (std::size_t n = 0; n < rows.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(progress[n], "not tracked yet");
        EXPECT_GT(frames[n], 0u);
        EXPECT_GT(bars[n], 0u);
    }
    EXPECT_EQ(effects, "Top");
}

} // namespace
} // namespace game::menus::perk_panel
