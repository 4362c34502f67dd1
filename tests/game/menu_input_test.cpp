// The menus' page machine: actions on the page stack and the game, scripted
// entries, Escape, clicks on last frame's hit boxes and drags, in an app with
// the menus' plugin, one action at a time or frame by frame on a manual clock.
#include "game/menus/menus_plugin.hpp"
#include "game/menus/page_machine.hpp"
#include "base/net_session.hpp"
#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <limits>
#include <utility>

namespace game::menus {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Names run from Char0 to Char(n-1), so a character's number is also its place in the list. The
// player name contains quotes so that the event tests show how they are escaped in the log.
MenuData characters(std::size_t n)
{
    MenuData data;
    data.player_name = "Ann \"A\"";
    for (std::size_t i = 0; i < n; ++i)
        data.characters.push_back({"Char" + std::to_string(i), std::nullopt});
    return data;
}

// The pages' action systems in an app of the menus' plugin, one action at a time.
struct Machine {
    // The app must stay the first member: the three references below are bound to resources in its
    // world, and members are initialised in the order they are declared. Writing through them, as
    // in m.data = characters(20), changes the world itself.
    core::App app = menus_app();
    MenuState& state = app.world().resource_mut<MenuState>();
    MenuData& data = app.world().resource_mut<MenuData>();
    net::NetLobby& lobby = app.world().resource_mut<net::NetLobby>();

    static core::App menus_app()
    {
        core::App app;
        // The plugin has to come first, because the next line replaces the contents of a MenuData
        // that must already exist.
        app.add_plugins(MenusPlugin{});
        app.world().resource_mut<MenuData>() = characters(3);
        // The third value, 5, is the chosen perk, the row on which the tests expect the Pause and
        // Profile pages to open.
        app.insert_resource(perks::Veterancy{4, 2, 5, 3});
        app.insert_resource(net::NetLobby{});
        // exit() reads the AppExit messages even when none was sent, so their store must be
        // registered here.
        app.add_message<core::AppExit>();
        return app;
    }
    // The action is applied straight to the world without running a frame. Input, drawing and the
    // clock play no part, and the messages of several calls pile up until a test reads them.
    void act(std::string_view action) { apply_menu_action(app.world(), action); }
    // A game with no network lobby at all.
    void drop_lobby() { app.world().remove_resource<net::NetLobby>(); }

    template <class T>
    std::vector<T> written()
    {
        // The result is a copy, so a test can keep it while later actions write more messages. No
        // frame runs in a Machine, so it holds every message written since the start.
        const auto& messages = app.world().resource<core::Messages<T>>();
        return {messages.all().begin(), messages.all().end()};
    }
    std::vector<combat::NewPawn> new_pawns() { return written<combat::NewPawn>(); }
    std::vector<std::uint8_t> perk_requests()
    {
        std::vector<std::uint8_t> out;
        for (const perks::PerkRequest& request : written<perks::PerkRequest>())
            out.push_back(request.perk);
        return out;
    }
    std::vector<std::string> characters_changed()
    {
        std::vector<std::string> out;
        for (const player::ChangeCharacter& change : written<player::ChangeCharacter>())
            out.push_back(change.name);
        return out;
    }
    bool exit() { return !written<core::AppExit>().empty(); }
    render::gpu::CursorOptions cursor()
    {
        // This is the cursor the menus ask for, kept in their own resource; a Machine has no
        // window that could show it.
        return app.world().resource<MenuInput>().cursor;
    }
};

TEST(MenuActions, EscapePerPage)
{
    EXPECT_EQ(escape_action(MenuPage::Pause), "pause.close");
    EXPECT_EQ(escape_action(MenuPage::ModelSelect), "select.cancel");
    EXPECT_EQ(escape_action(MenuPage::Audio), "audio.back");
    EXPECT_EQ(escape_action(MenuPage::MapVote), "vote.close");
    // The lobby and profile pages have no Escape action, so the key cannot close them.
    EXPECT_EQ(escape_action(MenuPage::Lobby), std::nullopt);
    EXPECT_EQ(escape_action(MenuPage::Profile), std::nullopt);
}

TEST(MenuActions, ReadyAloneClosesTheLobbyPagesOnceAndKeepsTheOthers)
{
    const auto events = havenrun::capture_events();
    Machine m;
    m.state.lobby_perk = 4;
    m.state.lobby_level = 2;
    // Lobby is in the stack twice, at the top and further down, to show that every copy is removed
    // while only one pawn and one close event result. The pages that stay keep their order.
    m.state.pages = {MenuPage::Pause, MenuPage::Lobby, MenuPage::Audio, MenuPage::Profile, MenuPage::MapVote,
                     MenuPage::ModelSelect, MenuPage::Lobby};
    m.state.drag = MenuDrag{MenuDrag::Kind::Profile};
    m.act("lobby.ready");
    EXPECT_THAT(m.state.pages, ElementsAre(MenuPage::Pause, MenuPage::Audio, MenuPage::MapVote));
    // The drag belonged to the Profile page, which is now closed; a drag left behind would go on
    // turning a preview nobody sees.
    EXPECT_FALSE(m.state.drag);
    ASSERT_EQ(m.new_pawns().size(), 1u);
    EXPECT_EQ(m.new_pawns()[0].perk, 4);
    EXPECT_EQ(m.new_pawns()[0].level, 2);
    // Starting the game takes the cursor back even though three other pages are still in the
    // stack.
    EXPECT_EQ(m.cursor().grab, render::gpu::CursorGrab::Locked);
    EXPECT_FALSE(m.cursor().visible);
    // The blank at the end is part of the expected text. It stands where the network form goes on
    // with ready= and net=.
    EXPECT_THAT(events.fields_of("lobby_ready"), ElementsAre("player=\"Ann \\\"A\\\"\" perk=BHVetBerserker:2 "));
    EXPECT_THAT(events.fields_of("menu_close"), ElementsAre("page=Lobby reason=ready"));
    EXPECT_THAT(events.fields_of("menu_action"), ElementsAre("id=lobby.ready page=Some(Lobby)"));
}

TEST(MenuActions, NetworkLobbyAsksAndPauseLeaves)
{
    const auto events = havenrun::capture_events();
    Machine m;
    m.lobby.active = true;
    m.state.pages = {MenuPage::Lobby};
    // In a network game the button only sends a request, the opposite of my_ready: false asks for
    // true, and after my_ready becomes true the next press asks for false.
    m.act("lobby.ready");
    EXPECT_TRUE(m.lobby.ready_request);
    EXPECT_THAT(m.state.pages, ElementsAre(MenuPage::Lobby)) << "the host's start closes it";
    m.lobby.my_ready = true;
    m.act("lobby.ready");
    EXPECT_FALSE(m.lobby.ready_request);
    // Unlike the button, this entry asks for ready whatever the state is. The second call changes
    // nothing and logs nothing, so the list below has one line for the two.
    m.act("lobby.set_ready");
    m.act("lobby.set_ready");
    EXPECT_TRUE(m.lobby.ready_request);
    EXPECT_THAT(events.fields_of("lobby_ready"),
                ElementsAre("player=\"Ann \\\"A\\\"\" perk=BHVetBerserker:2 ready=true net=true",
                            "player=\"Ann \\\"A\\\"\" perk=BHVetBerserker:2 ready=false net=true",
                            "player=\"Ann \\\"A\\\"\" perk=BHVetBerserker:2 ready=true net=true test=set_ready"));
    m.state.pages = {MenuPage::Pause};
    // With an active lobby, leaving the game means leaving the session, so the program keeps
    // running; without a lobby the same kind of button ends it.
    m.act("pause.exit");
    EXPECT_TRUE(m.lobby.leave_requested);
    EXPECT_FALSE(m.exit());
    m.drop_lobby();
    m.act("pause.forfeit");
    EXPECT_TRUE(m.exit());
    EXPECT_THAT(events.fields_of("menu_quit"), ElementsAre("button=pause.exit", "button=pause.forfeit"));
}

TEST(MenuActions, ScriptedEntries)
{
    const auto events = havenrun::capture_events();
    MenuState state;
    state.pages = {MenuPage::Profile};
    // A perk name becomes its row number, and the page on top decides the prefix: profile.perk:5
    // here and pause.perk:5 once Pause is on top.
    EXPECT_EQ(scripted_action(state, "perk_pick:firebug"), "profile.perk:5");
    EXPECT_EQ(scripted_action(state, "lobby_ready"), "lobby.ready");
    EXPECT_EQ(scripted_action(state, "char_select_open"), "profile.pick");
    EXPECT_EQ(scripted_action(state, "char_rotate:-2.5"), "rotate:-2.5");
    EXPECT_EQ(scripted_action(state, "pause_menu"), std::nullopt) << "Escape's own entry";
    // An unknown perk gives no action and is logged as refused. The event list at the end holds
    // just this one, so pause_menu is passed over without a refusal.
    EXPECT_EQ(scripted_action(state, "perk_pick:gardener"), std::nullopt);
    state.pages = {MenuPage::Pause};
    EXPECT_EQ(scripted_action(state, "perk_pick:firebug"), "pause.perk:5");
    EXPECT_THAT(events.fields_of("menu_action"), ElementsAre("action=perk_pick:gardener refused=unknown_perk"));
}

TEST(MenuActions, PerkRowsTabsAndPause)
{
    const auto events = havenrun::capture_events();
    Machine m;
    m.act("pause.open");
    EXPECT_THAT(m.state.pages, ElementsAre(MenuPage::Pause));
    EXPECT_EQ(m.state.pause_row, 5) << "the chosen perk";
    EXPECT_TRUE(m.cursor().visible);
    // A number past the end is held at the last row, so 9 becomes 6.
    m.act("pause.perk:9");
    EXPECT_EQ(m.state.pause_row, 6);
    // A sign is not accepted in a row number, so -1 and a bare + are ignored and logged instead of
    // being held at row 0.
    m.act("pause.perk:-1");
    m.act("pause.perk:+");
    m.act("pause.tab:help");
    EXPECT_EQ(m.state.pause_tab, PauseTab::Help);
    m.act("pause.save");
    EXPECT_THAT(m.perk_requests(), IsEmpty()) << "only on the Perks tab";
    // An unknown tab name selects Perks, which makes the following save valid again.
    m.act("pause.tab:anything");
    m.act("pause.save");
    EXPECT_THAT(m.perk_requests(), ElementsAre(6));
    m.act("pause.settings");
    // Audio now lies over Pause, so closing Pause is refused; otherwise a page underneath could
    // vanish while another one is in use.
    m.act("pause.close");
    EXPECT_THAT(m.state.pages, ElementsAre(MenuPage::Pause, MenuPage::Audio)) << "Pause is not on top";
    m.act("audio.back");
    m.act("pause.close");
    EXPECT_THAT(m.state.pages, IsEmpty());
    // The row event is logged once, for the accepted row; the ignored numbers add nothing.
    EXPECT_THAT(events.fields_of("perk_page"), ElementsAre("page=Pause row=6 perk=BHVetDemolitions level=3"));
    EXPECT_THAT(events.fields_of("pause_tab"), ElementsAre("tab=Help", "tab=Perks"));
    EXPECT_THAT(events.fields_of("menu_action_ignored"),
                ElementsAre("id=pause.perk:-1 page=Some(Pause)", "id=pause.perk:+ page=Some(Pause)",
                            "id=pause.save page=Some(Pause)", "id=pause.close page=Some(Audio)"));
}

TEST(MenuActions, ProfileAndCharacterSelect)
{
    const auto events = havenrun::capture_events();
    Machine m;
    m.data = characters(20);
    // The name is matched without case, so char13 finds Char13 and the cursor starts at 13.
    m.state.character = "char13";
    m.state.pages = {MenuPage::Lobby};
    m.act("lobby.perks");
    EXPECT_EQ(m.state.profile_row, 5);
    // The grid has 4 characters to a row, so number 13 is in row 3. Top row 1 shows rows 1 to 3
    // and puts the current character on the last visible line.
    m.act("profile.pick");
    EXPECT_EQ(m.state.select_cursor, 13u);
    EXPECT_EQ(m.state.select_top_row, 1u) << "13 div 4 - 2";
    // Scrolling stops at both ends of the list. Unlike the perk rows, it takes signed steps, so -5
    // from row 1 stops at 0 and +9 stops at the last possible top row.
    m.act("select.scroll:-5");
    EXPECT_EQ(m.state.select_top_row, 0u);
    m.act("select.scroll:+9");
    EXPECT_EQ(m.state.select_top_row, max_top_row(20));
    // Picking by name moves the view as well: 2 div 4 - 2 would be negative and is held at 0.
    m.act("select.pick:char2");
    EXPECT_EQ(m.state.select_cursor, 2u);
    EXPECT_EQ(m.state.select_top_row, 0u);
    m.act("select.cell:40");
    EXPECT_EQ(m.state.select_cursor, 2u) << "outside the list: nothing";
    // Confirming only changes the menus' own choice. The game hears of it when the profile is
    // saved, so no ChangeCharacter is written before that.
    m.act("select.ok");
    EXPECT_EQ(m.state.character, "Char2");
    // Saving sends the character and the perk together and then returns to the lobby page beneath.
    m.act("profile.save");
    EXPECT_THAT(m.characters_changed(), ElementsAre("Char2"));
    EXPECT_THAT(m.perk_requests(), ElementsAre(5));
    EXPECT_THAT(m.state.pages, ElementsAre(MenuPage::Lobby));
    EXPECT_THAT(events.fields_of("menu_close"),
                ElementsAre("page=ModelSelect reason=ok character=Char2 applied_on=save",
                            "page=Profile reason=save perk=BHVetFirebug character=Char2"));
    EXPECT_EQ(max_top_row(8), 0u);
    // Three rows are visible, so 9 characters in 3 rows need no scrolling, while 13 fill a fourth
    // row and allow a top row of 1.
    EXPECT_EQ(max_top_row(9), 0u);
    EXPECT_EQ(max_top_row(13), 1u);
}

TEST(MenuActions, TurnsKeepSixteenBitsAndRefuseNonNumbers)
{
    // One unit of motion is 256 angle units, and a positive turn lowers the yaw: 0 - 256 wraps
    // round to 65280.
    EXPECT_EQ(turned(0, 1.0), 65280);
    EXPECT_EQ(turned(100, 256.0), 100) << "a whole turn";
    EXPECT_EQ(turned(0, -1.0), 256);
    // A huge turn must be brought into one full circle before it is narrowed to 16 bits. The
    // right-hand side does that reduction by hand and has to give the same angle.
    EXPECT_EQ(turned(7, 1e12), turned(7, std::fmod(std::round(1e12 * 256.0), 65536.0) / 256.0));
    EXPECT_EQ(turned(0, std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(turned(0, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    const auto events = havenrun::capture_events();
    Machine m;
    m.state.pages = {MenuPage::Profile};
    m.act("rotate:nan");
    // 1e400 is too large for a double, so it is refused just like nan and the yaw stays as it was.
    m.act("rotate:1e400");
    // Two units are 512 angle units, so the yaw goes from 0 to 65536 - 512 = 65024.
    m.act("rotate:2");
    EXPECT_EQ(m.state.profile_yaw, 65024);
    EXPECT_EQ(events.count("menu_action_ignored"), 2u);
}

TEST(MenuHitBoxes, TheLastRegisteredWins)
{
    // The small box lies inside the large one and comes later in the list, as something drawn on
    // top would.
    const std::vector<gui::GuiHit> hits{{"a", {0, 0, 100, 100}}, {"b", {50, 50, 60, 60}}};
    EXPECT_EQ(hit_at(hits, 55, 55)->id, "b");
    EXPECT_EQ(hit_at(hits, 60, 60)->id, "b") << "edges count";
    EXPECT_EQ(hit_at(hits, 10, 10)->id, "a");
    // A miss gives a null pointer, so callers must check the result before they use it.
    EXPECT_EQ(hit_at(hits, 101, 10), nullptr);
}

// ---- in an app

struct MenuApp {
    core::App app;
    MenuApp()
    {
        // A clock moved by hand makes every run see the same frame times, however fast the test
        // machine is.
        app.insert_resource(core::ManualClock{});
        app.add_plugins(MenusPlugin{});
        app.world().resource_mut<MenuData>() = characters(3);
        // The tests put these input resources in themselves and fill them between frames, so no
        // real keyboard or mouse is needed.
        app.insert_resource(render::gpu::Keyboard{});
        app.insert_resource(render::gpu::MouseButtons{});
        app.insert_resource(render::gpu::MouseMotion{});
        app.insert_resource(render::gpu::MouseWheel{});
        render::gpu::WindowState window;
        window.physical_width = 640;
        window.physical_height = 480;
        // The cursor stays at (55, 55) in every test, which is inside both the large and the small
        // hit boxes they set up.
        window.cursor_position = glm::dvec2(55, 55);
        app.world().spawn(window, render::gpu::PrimaryWindow{},
                          render::gpu::CursorOptions{render::gpu::CursorGrab::Locked, false});
    }
    // Input set before this call is what the menus see in this frame. The clock moves on first, by
    // 33 milliseconds, so the update already runs with the new time.
    void frame()
    {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(33));
        app.update();
    }
};

TEST(MenuInputApp, EscapePausesAloneAndClicksTakeLastFramesBoxes)
{
    const auto events = havenrun::capture_events();
    MenuApp run;
    // One frame runs before any input, so the key arrives in an app that is already going.
    run.frame();
    run.app.world().resource_mut<render::gpu::Keyboard>().pressed.insert(SDL_SCANCODE_ESCAPE);
    run.frame();
    EXPECT_THAT(run.app.world().resource<MenuState>().pages, ElementsAre(MenuPage::Pause));
    // Without a network lobby the pause page stops the virtual clock, and closing the page starts
    // it again; the two changes are the two pause events counted at the end.
    EXPECT_TRUE(run.app.world().resource<core::Time<core::Virtual>>().is_paused());
    EXPECT_TRUE(run.app.world().resource<render::gpu::Keyboard>().pressed.empty()) << "the menus took the key";
    EXPECT_THAT(events.fields_of("menu_open"), ElementsAre("page=Pause reason=escape"));
    ASSERT_EQ(events.fields_of("pause").size(), 1u);
    EXPECT_TRUE(events.fields_of("pause")[0].starts_with("paused=true frame="));

    // A click on overlapping boxes: the later one.
    run.app.world().resource_mut<MenuHits>().hits = {{"pause.tab:help", {0, 0, 100, 100}},
                                                      {"pause.close", {50, 50, 60, 60}}};
    auto& buttons = run.app.world().resource_mut<render::gpu::MouseButtons>();
    buttons.pressed.insert(SDL_BUTTON_LEFT);
    buttons.held.insert(SDL_BUTTON_LEFT);
    // The click is tested against the boxes put in before the frame. (55, 55) is inside both, so
    // pause.close wins and the Help tab beneath it is not picked.
    run.frame();
    EXPECT_THAT(run.app.world().resource<MenuState>().pages, IsEmpty());
    EXPECT_FALSE(run.app.world().resource<core::Time<core::Virtual>>().is_paused());
    EXPECT_EQ(events.count("pause"), 2u);
    // The reason is escape although a click closed the page: the key and the button use the same
    // pause.close action.
    EXPECT_THAT(events.fields_of("menu_close"), ElementsAre("page=Pause reason=escape"));
}

TEST(MenuInputApp, ANetworkGameNeverPauses)
{
    const auto events = havenrun::capture_events();
    MenuApp run;
    net::NetLobby lobby;
    lobby.active = true;
    // The lobby is copied into the app, so the result has to be read from the world, not from the
    // local variable.
    run.app.insert_resource(lobby);
    // Each entry names the frame it applies in: the menu opens in frame 2 and its exit is pressed
    // in frame 3, which five frames cover.
    run.app.insert_resource(havenrun::ScriptedInput{{{2, "pause_menu"}, {3, "pause_exit"}}});
    for (int i = 0; i < 5; ++i)
        run.frame();
    EXPECT_FALSE(run.app.world().resource<core::Time<core::Virtual>>().is_paused());
    EXPECT_EQ(events.count("pause"), 0u);
    // The exit still works while the clock runs on, and it asks to leave the session.
    EXPECT_TRUE(run.app.world().resource<net::NetLobby>().leave_requested);
}

TEST(MenuInputApp, OneFramesActionsApplyInTheirOrderAcrossPages)
{
    const auto events = havenrun::capture_events();
    MenuApp run;
    run.app.world().resource_mut<MenuState>().pages = {MenuPage::Lobby};
    // All four entries fall in frame 2 and each needs the page left by the one before: perk_pick
    // becomes profile.perk:5 only because the first entry has opened Profile, and lobby.ready
    // needs Lobby on top again after the save. Working them all out before applying the first
    // would break this.
    run.app.insert_resource(havenrun::ScriptedInput{
        {{2, "lobby_select_perk"}, {2, "perk_pick:firebug"}, {2, "lobby_save"}, {2, "lobby_ready"}}});
    for (int i = 0; i < 4; ++i)
        run.frame();
    EXPECT_THAT(run.app.world().resource<MenuState>().pages, IsEmpty());
    EXPECT_THAT(events.fields_of("menu_action"),
                ElementsAre("id=lobby.perks page=Some(Lobby)", "id=profile.perk:5 page=Some(Profile)",
                            "id=profile.save page=Some(Profile)", "id=lobby.ready page=Some(Lobby)"));
    // Only the start of the text is compared, because this test does not choose a character.
    EXPECT_THAT(events.fields_of("menu_close"),
                ElementsAre(::testing::StartsWith("page=Profile reason=save perk=BHVetFirebug character="),
                            "page=Lobby reason=ready"));
    // An action applied to the wrong page would be counted here.
    EXPECT_EQ(events.count("menu_action_ignored"), 0u);
}

TEST(MenuInputApp, ADragTurnsThePreviewByTheMotion)
{
    MenuApp run;
    run.app.world().resource_mut<MenuState>().pages = {MenuPage::Profile};
    run.frame();
    // The press has to land in a drag box; the box is put in after the first frame, as if that
    // frame had drawn it.
    run.app.world().resource_mut<MenuHits>().hits = {{"profile.drag", {0, 0, 100, 100}}};
    auto& buttons = run.app.world().resource_mut<render::gpu::MouseButtons>();
    buttons.pressed.insert(SDL_BUTTON_LEFT);
    run.app.world().resource_mut<render::gpu::MouseMotion>().delta = {1.0f, 0.0f};
    run.frame();
    // Motion of 1 in the frame of the press already turns the preview by 256, from 0 to 65280.
    EXPECT_EQ(run.app.world().resource<MenuState>().profile_yaw, 65280);
    ASSERT_TRUE(run.app.world().resource<MenuState>().drag.has_value());
    // The release ends the drag; losing the button from the held set does not, as the next test
    // shows.
    run.app.world().resource_mut<render::gpu::MouseButtons>().released.insert(SDL_BUTTON_LEFT);
    run.frame();
    EXPECT_FALSE(run.app.world().resource<MenuState>().drag.has_value());
}

TEST(MenuInputApp, ADragTurnsUpToItsReleaseAndAClickAloneTurnsNothing)
{
    MenuApp run;
    run.app.world().resource_mut<MenuState>().pages = {MenuPage::Profile};
    run.frame();
    struct Left {
        bool pressed = false, released = false, held = false;
    };
    // Runs one frame with the given button changes and motion. The box is set anew each time, so
    // whatever the last frame left in MenuHits does not matter. Buttons are only added here, never
    // taken out.
    const auto frame_with = [&](Left left, float motion) {
        run.app.world().resource_mut<MenuHits>().hits = {{"profile.drag", {0, 0, 100, 100}}};
        auto& buttons = run.app.world().resource_mut<render::gpu::MouseButtons>();
        // The pairs hold pointers to the window's sets, so the insert below changes the resource
        // and not a copy.
        for (const auto& [on, set] : {std::pair{left.pressed, &buttons.pressed}, std::pair{left.released, &buttons.released},
                                      std::pair{left.held, &buttons.held}})
            if (on)
                set->insert(SDL_BUTTON_LEFT);
        run.app.world().resource_mut<render::gpu::MouseMotion>().delta = {motion, 0.0f};
        run.frame();
    };
    const auto yaw = [&] { return run.app.world().resource<MenuState>().profile_yaw; };
    const auto dragging = [&] { return run.app.world().resource<MenuState>().drag.has_value(); };
    // A press and release within one frame: its motion came before the press.
    frame_with({.pressed = true, .released = true}, 1.0f);
    // The press hit the drag box, but with the button already up at the end of the frame neither a
    // turn nor a drag remains.
    EXPECT_EQ(yaw(), 0);
    EXPECT_FALSE(dragging());
    frame_with({.pressed = true, .held = true}, 1.0f);
    EXPECT_EQ(yaw(), 65280);
    // Let go and pressed again within one frame: the button ends the frame held.
    frame_with({.pressed = true, .released = true, .held = true}, 0.0f);
    // The release belongs to the old drag and the new press starts another, so having both in one
    // frame must not leave the drag ended.
    EXPECT_TRUE(dragging());
    // The menus emptied the window's held set: the button is still down.
    frame_with({}, 0.0f);
    EXPECT_TRUE(dragging());
    // The frame of the release turns by the motion up to it.
    frame_with({.released = true}, 1.0f);
    // The last motion counts before the drag ends: 65280 - 256 = 65024.
    EXPECT_EQ(yaw(), 65024);
    EXPECT_FALSE(dragging());
}

} // namespace
} // namespace game::menus
