// Perk words, labels and values, and the change requests through the perk
// plugin's real systems: at once, at the wave end, refused, and the wave end's
// own change.
#include "game/perks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/difficulty.hpp"
#include "game/hud.hpp"
#include "game/menus.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "player/armour.hpp"
#include "support/message_tail.hpp"
#include "base/scripted_input.hpp"

namespace game::perks {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(PerkWords, ParseAndLabel)
{
    // Surrounding blanks are trimmed and the package prefix is dropped, so a padded full path
    // gives the same kind of index as a short word like Zerk. The prefix alone, in lower case
    // further down, leaves no word and gives NO_PERK.
    EXPECT_EQ(parse_perk("  BHMod.BHVetSharpshooter \t"), 2);
    EXPECT_EQ(parse_perk("Zerk"), 4);
    // The display name is not an input word: perk 0 is logged as "Field Medic", yet that text does
    // not parse.
    EXPECT_EQ(parse_perk("field medic"), NO_PERK);
    EXPECT_EQ(parse_perk("none"), NO_PERK);
    EXPECT_EQ(parse_perk(""), NO_PERK);
    EXPECT_EQ(parse_perk("bhmod."), NO_PERK);
    EXPECT_EQ(perk_label(NO_PERK, 5), "none");
    EXPECT_EQ(perk_label(0, 6), "BHVetFieldMedic:6");
    EXPECT_EQ(perk_label(Veterancy{3, 3}), "BHVetCommando:3");
    EXPECT_EQ(perk_label(9, 1), "none") << "no index past the table has a name";
}

TEST(PerkValues, RowsOfTheTable)
{
    using difficulty::NORMAL;
    using difficulty::SUICIDAL;
    // The whole PerkValues struct is compared, so a field that want leaves at its default is
    // checked as well, and a bonus that leaks into the wrong perk or level fails the row.
    struct Case {
        const char* name;
        std::uint8_t perk, level, difficulty;
        PerkValues want;
    };
    PerkValues zerk4;
    zerk4.melee_move = 0.2f;
    zerk4.zed_time_extensions = 4;
    zerk4.clot_grab = false;
    // commando2 stays equal to a default PerkValues, so level 2 brings the commando nothing in
    // this table; level 6 differs from it by the extensions alone.
    PerkValues commando2, commando6;
    commando6.zed_time_extensions = 4;
    PerkValues medic2_suicidal;
    medic2_suicidal.syringe_charge = 1.75f;
    medic2_suicidal.heal_potency = 1.25f;
    medic2_suicidal.body_armor = 0.8f;
    // Suicidal takes away the medic's speed bonus: at level 2 the other three values are the same
    // on both difficulties, and the 1.05 is there on normal but not on suicidal.
    PerkValues medic2_normal = medic2_suicidal;
    medic2_normal.move_speed = 1.05f;
    PerkValues support5;
    support5.carry_bonus = 8.0f;
    support5.weld_speed = 2.5f;
    PerkValues firebug3;
    firebug3.flame_extra_range = 1;
    const Case cases[] = {
        {"berserker 4", 4, 4, NORMAL, zerk4},
        {"commando 2", 3, 2, NORMAL, commando2},
        {"commando 6", 3, 6, NORMAL, commando6},
        {"medic 2 on suicidal", 0, 2, SUICIDAL, medic2_suicidal},
        {"medic 2 on normal", 0, 2, NORMAL, medic2_normal},
        {"support 5", 1, 5, NORMAL, support5},
        {"firebug 3", 5, 3, NORMAL, firebug3},
        {"sharpshooter 6", 2, 6, NORMAL, PerkValues{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(perk_values(c.perk, c.level, c.difficulty), c.want);
    }
}

TEST(PerkValues, TheLoggedLine)
{
    const auto events = havenrun::capture_events();
    log_perk_values(3, 3);
    // Writes nothing, since the matcher below accepts exactly one line, the commando's.
    log_perk_values(NO_PERK, 3);
    EXPECT_THAT(events.fields_of("perk_values"),
                ElementsAre("perk=BHVetCommando:3 syringe_charge=1 heal_potency=1 move_speed=1 melee_move=0 "
                            "carry_bonus=0 weld_speed=1 body_armor=1 zed_time_extensions=1 flame_extra_range=0 "
                            "clot_grab=true"));
}

// The perk plugin in a small app, in the wave game unless a test says otherwise.
struct PerkRun {
    core::App app;
    test_messages::MessageTail<hud::LocalMessage> message_tail;

    // Builds the app and runs its first frame. The resources go in before that update because it
    // is the frame that logs the start perk and gives its armour; the PerkStart test reads both
    // straight after construction.
    explicit PerkRun(Veterancy start, std::uint8_t mode = havenrun::MODE_WAVES,
                     std::vector<havenrun::InputStep> script = {})
    {
        app.add_plugins(PerksPlugin{});
        app.insert_resource(start);
        app.insert_resource(player::armour::Armour{});
        app.insert_resource(waves::GameOptions{mode});
        app.insert_resource(waves::WaveGame{});
        app.insert_resource(havenrun::ScriptedInput{std::move(script)});
        app.update();
    }
    // The tests play the wave game by hand: they write the phase and waves_done through this
    // reference, then run an update so that the perk systems see the change.
    waves::WaveGame& wave() { return app.world().resource_mut<waves::WaveGame>(); }
    const Veterancy& perk() { return app.world().resource<Veterancy>(); }
    // Writes one request and runs one frame, so the answer and its log line are there when this
    // returns.
    void ask(std::uint8_t perk)
    {
        app.world().write_message(PerkRequest{perk});
        app.update();
    }
    // Gives the texts written since the last call, because the tail keeps its place in the stream;
    // a second call does not repeat the first one's texts. A message without a text comes back as
    // an empty string.
    std::vector<std::string> messages()
    {
        std::vector<std::string> texts;
        for (const hud::LocalMessage& m : message_tail.fresh(app.world()))
            texts.push_back(m.text.value_or(""));
        return texts;
    }
};

TEST(PerkRequests, DuringAWaveTheChangeWaitsForItsEnd)
{
    const auto events = havenrun::capture_events();
    PerkRun run(chosen_veterancy(3, 3));
    run.wave().phase = waves::WavePhase::Wave;
    run.ask(4);
    EXPECT_EQ(run.perk().perk, 3);
    EXPECT_EQ(run.perk().pending_perk, 4);
    EXPECT_THAT(run.messages(), ElementsAre("You will become a 'Berserker' at the end of this Wave"));
    run.wave().phase = waves::WavePhase::Countdown;
    // The rise of waves_done is what sets off the waiting change. A later test raises the count
    // alone, without touching the phase, and gets its change too.
    ++run.wave().waves_done;
    run.app.update();
    EXPECT_EQ(run.perk().perk, 4);
    EXPECT_EQ(run.perk().level, 3) << "the chosen level";
    EXPECT_THAT(run.messages(), ElementsAre("You are now a 'Berserker'"));
    // The change made at the wave end counts as the one allowed for this trader time, so a request
    // right after it is refused with changed_this_wave=true although the player asked for nothing
    // in between.
    run.ask(5);
    EXPECT_EQ(run.perk().perk, 4) << "the wave end used up the trader time's change";
    EXPECT_THAT(events.fields_of("perk_change"),
                ElementsAre("asked=BHVetBerserker result=AtWaveEnd before=BHVetCommando:3 now=BHVetCommando:3 "
                            "wave_in_progress=true changed_this_wave=false message=\"You will become a 'Berserker' "
                            "at the end of this Wave\"",
                            "asked=BHVetBerserker result=Now before=BHVetCommando:3 now=BHVetBerserker:3 "
                            "reason=wave_end",
                            "asked=BHVetFirebug result=Refused before=BHVetBerserker:3 now=BHVetBerserker:3 "
                            "wave_in_progress=false changed_this_wave=true message=\"You can only change your Perk "
                            "once per Wave\""));
    // Values are logged for the start perk and again when a new perk takes effect. The waiting
    // request for 4 and the refused one for 5 add no line of their own.
    EXPECT_THAT(events.fields_of("perk_values"), ElementsAre(HasSubstr("perk=BHVetCommando:3 "),
                                                             HasSubstr("perk=BHVetBerserker:3 ")));
}

TEST(PerkRequests, OnceInTraderTimeButFreelyInDebugModeAndTheLobby)
{
    struct Case {
        const char* name;
        std::uint8_t mode;
        bool lobby;
        std::vector<std::string> results;
    };
    const Case cases[] = {
        {"trader time", havenrun::MODE_WAVES, false, {"Now", "Refused"}},
        {"debug mode", havenrun::MODE_DEBUG, false, {"Now", "Now"}},
        {"the lobby", havenrun::MODE_WAVES, true, {"Now", "Now"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture and app are made anew for each case, so a change used up in one case cannot
        // refuse a request in the next.
        const auto events = havenrun::capture_events();
        PerkRun run(chosen_veterancy(0, 2), c.mode);
        // The menu state goes in after the constructor's first frame but before the first request,
        // early enough to lift the limit of one change.
        if (c.lobby)
            run.app.insert_resource(menus::MenuState{.pages = {menus::MenuPage::Lobby}});
        run.ask(1);
        run.ask(2);
        std::vector<std::string> results;
        // Cuts the word after "result=", whose length is the 7. In "asked=X result=Now before=Y"
        // the key is at 8, the value starts at 15 and the next blank is at 18, so the length is 18
        // - 8 - 7 = 3 and the word is "Now".
        for (const std::string& line : events.fields_of("perk_change"))
            results.push_back(line.substr(line.find("result=") + 7, line.find(' ', line.find("result=")) -
                                                                        line.find("result=") - 7));
        EXPECT_EQ(results, c.results);
    }
}

TEST(PerkRequests, TheSamePerkAgainAndARefusedOneLaterAtTheWaveEnd)
{
    const auto events = havenrun::capture_events();
    Veterancy start = chosen_veterancy(2, 1);
    start.chosen_level = 5;
    PerkRun run(start);
    // Asking for the perk already held still counts as a change: it lifts the level from 1 to the
    // chosen 5 without a message, and the next request in the same trader time is refused.
    run.ask(2);
    EXPECT_EQ(run.perk().level, 5) << "the same perk takes the chosen level";
    EXPECT_THAT(run.messages(), IsEmpty());
    run.ask(6);
    EXPECT_EQ(run.perk().perk, 2) << "refused";
    // A refusal is a delay, not a loss: the refused perk stays pending and is taken up when the
    // count of finished waves rises.
    ++run.wave().waves_done;
    run.app.update();
    EXPECT_EQ(run.perk().perk, 6) << "the refused perk comes at the wave end";
}

TEST(PerkRequests, UnknownPerksAreRefused)
{
    const auto events = havenrun::capture_events();
    // The constructor's frame and the two updates below cover both scripted steps. The unknown
    // word does not use up the change, as the berserker right after it is still granted at once.
    PerkRun run(chosen_veterancy(3, 3), havenrun::MODE_WAVES, {{1, "perk:wizard"}, {2, "perk:zerk"}});
    run.app.update();
    run.app.update();
    // One past the last perk index. An index off the table is refused like an unknown word, with
    // the number logged in place of the name.
    run.ask(7);
    EXPECT_EQ(run.perk().perk, 4) << "the scripted berserker";
    EXPECT_THAT(events.fields_of("perk_change"),
                ElementsAre("refused=unknown_perk name=wizard", HasSubstr("asked=BHVetBerserker result=Now "),
                            "refused=unknown_perk name=7"));
}

TEST(PerkStart, TheChosenPerkIsLoggedWithItsStartArmour)
{
    {
        // The inner block ends this capture and app before the medic's begin, so the checks here
        // see the run without a perk alone: it logs the choice, but no values and no armour.
        const auto events = havenrun::capture_events();
        PerkRun run(chosen_veterancy(NO_PERK, 0));
        EXPECT_THAT(events.fields_of("perk_selected"),
                    ElementsAre("perk=none name=\"\" level=0 source=command_line start_items=[] start_armour=false"));
        EXPECT_EQ(events.count("perk_values"), 0u);
        EXPECT_EQ(run.app.world().resource<player::armour::Armour>().points, 0.0f);
    }
    const auto events = havenrun::capture_events();
    // A level 6 medic starts with 100 armour points. The grant has its own perk_mod line, and
    // perk_selected repeats it as start_armour=true.
    PerkRun run(chosen_veterancy(0, 6));
    EXPECT_THAT(events.fields_of("perk_mod"), ElementsAre("kind=start_armour perk=BHVetFieldMedic:6 armour=100"));
    EXPECT_THAT(events.fields_of("perk_selected"),
                ElementsAre("perk=BHVetFieldMedic name=\"Field Medic\" level=6 source=command_line "
                            "start_items=[BHMod.MP7MMedicGun:sell225] start_armour=true"));
    EXPECT_EQ(run.app.world().resource<player::armour::Armour>().points, 100.0f);
}

} // namespace
} // namespace game::perks
