/*
 * Builds the GUI script packages of the sample install in memory and hands them, with three small
 * text files, to the install writer. The layouts are plain lists of Widget values, and add_widgets
 * turns each entry into an export whose outer is its page class and whose data write_widget_props
 * fills. Classes that carry numbers of their own have to be in a package before add_widgets runs
 * on it, because it looks a page class up first and makes a bare one only when the lookup throws.
 * bhgui_package joins five of the lists into one package.
 */
#include "sample_gui.hpp"

#include "game/menus/menu_layout.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

// One widget record: its page (the outer class), its name and its values.
// Lobby values are fractions of the screen, profile values of the profile
// panel, pause values of the pause page area.
struct Widget {
    // A class name: add_widgets groups the widgets by this string, so two spellings would give two
    // page classes.
    std::string page;
    std::string name;
    // Zero is a real value here and is written out, except for a button's height, where it means
    // that the class default holds.
    float left = 0, top = 0, width = 0, height = 0;
    std::string caption;
    // Picks GUIButton instead of GUIComponent as the class of the export, and changes what a zero
    // height means.
    bool button = false;
    std::optional<std::array<std::uint8_t, 4>> colour; // r, g, b, a
    // Empty and 0 differ: an empty value writes no TextAlign, while a 0 would be written as a
    // byte.
    std::optional<std::uint8_t> align;
    float caption_width = 0;
};

// Leaves colour, align and caption_width unset; callers set those on the returned copy before they
// add it to a list. The numbers go through unchanged, so they must already be fractions of
// whatever the page is measured by.
Widget at(std::string page, std::string name, float left, float top, float width, float height,
          std::string caption = {}, bool button = false)
{
    Widget w;
    w.page = std::move(page);
    w.name = std::move(name);
    w.left = left;
    w.top = top;
    w.width = width;
    w.height = height;
    w.caption = std::move(caption);
    w.button = button;
    return w;
}

// Fractions of a 1280 x 720 screen from pixel places.
Widget on_screen(std::string page, std::string name, float x, float y, float w, float h, std::string caption = {})
{
    // TimeOutCounter at 400, 10 with 480 x 30 pixels becomes left 0.3125, top 0.0139, width 0.375
    // and height 0.0417.
    return at(std::move(page), std::move(name), x / 1280.0f, y / 720.0f, w / 1280.0f, h / 720.0f, std::move(caption));
}

// Fractions of the profile panel (1152 x 612 on that screen).
Widget on_panel(std::string name, float x, float y, float w, float h, std::string caption = {})
{
    // The divisors are the size of the Panel widget in profile_widgets on that screen, 0.9 * 1280
    // = 1152 and 0.85 * 720 = 612, so resizing Panel calls for new ones here.
    return at("BHTab_Profile", std::move(name), x / 1152.0f, y / 612.0f, w / 1152.0f, h / 612.0f, std::move(caption));
}

// Mixes two measures: LobbyMenu entries are given in pixels through on_screen, while the chat, the
// footer and the ready bar pass fractions straight to at.
std::vector<Widget> lobby_widgets()
{
    std::vector<Widget> out;
    Widget counter = on_screen("LobbyMenu", "TimeOutCounter", 400, 10, 480, 30);
    counter.align = 1;
    out.push_back(counter);
    // Six player rows 50 pixels apart and 40 high, so 10 pixels stay free between them. The last
    // one starts at 60 + 50 * 5 = 310 and ends at 350, above the perk box at 370; a seventh would
    // run into that box.
    for (int r = 0; r < 6; ++r) {
        const float top = 60.0f + 50.0f * static_cast<float>(r);
        // Player names count from 1 but ReadyBox counts from 0, so the first row holds
        // Player1BackDrop beside ReadyBox0.
        const std::string n = std::to_string(r + 1);
        out.push_back(on_screen("LobbyMenu", "Player" + n + "BackDrop", 20, top, 500, 40));
        Widget ready = on_screen("LobbyMenu", "ReadyBox" + std::to_string(r), 70, top + 4, 440, 30);
        ready.caption_width = 0.9f;
        out.push_back(ready);
        out.push_back(on_screen("LobbyMenu", "Player" + n + "P", 20, top + 2, 36, 36));
        Widget vet = on_screen("LobbyMenu", "Player" + n + "Veterancy", 250, top, 200, 40);
        vet.align = 2;
        vet.colour = std::array<std::uint8_t, 4>{255, 192, 64, 255};
        out.push_back(vet);
    }
    // Only a corner is given; as this is no button, the zero width and height are written too.
    out.push_back(on_screen("LobbyMenu", "ADBG", 560, 60, 0, 0));
    out.push_back(on_screen("LobbyMenu", "GameInfoB", 1000, 20, 260, 170));
    out.push_back(on_screen("LobbyMenu", "CurrentMapL", 1010, 30, 240, 30));
    out.push_back(on_screen("LobbyMenu", "DifficultyL", 1010, 70, 240, 30));
    out.push_back(on_screen("LobbyMenu", "WaveB", 1010, 110, 60, 70));
    out.push_back(on_screen("LobbyMenu", "WaveL", 1010, 110, 60, 60));
    out.push_back(on_screen("LobbyMenu", "StoryBoxBackground", 560, 420, 400, 200));
    out.push_back(on_screen("LobbyMenu", "PlayerPortraitB", 1000, 200, 260, 300));
    out.push_back(on_screen("LobbyMenu", "PlayerPortrait", 1020, 0, 220, 0));
    out.push_back(on_screen("LobbyMenu", "BGPerk", 20, 370, 500, 110, "Perk"));
    out.push_back(on_screen("LobbyMenu", "BGPerkEffects", 20, 490, 500, 130, "Perk Effects"));
    out.push_back(on_screen("LobbyMenu", "PerkEffectsScroll", 40, 520, 460, 90));
    // Covers exactly the rectangle of BGPerk, so the two have to move together.
    out.push_back(on_screen("LobbyMenu", "PerkClickArea", 20, 370, 500, 110));
    out.push_back(on_screen("LobbyMenu", "ChatBox", 1000, 520, 260, 100));
    Widget say = at("BHLobbyChat", "ebSend", 0.05f, 0.5f, 0.9f, 0.3f, "Say:  ");
    say.caption_width = 0.25f;
    out.push_back(say);
    // Each pair is a widget's name and its caption, which differ for Cancel. With all four numbers
    // 0 and the button flag set, left, top and width are written as 0 while WinHeight is left out,
    // so the 0.04 that xinterface_package gives GUIButton stays in force.
    for (const auto& [name, caption] : std::vector<std::pair<std::string, std::string>>{
             {"Perks", "Perks"}, {"Options", "Options"}, {"ReadyButton", "Ready"}, {"Cancel", "Disconnect"}}) {
        out.push_back(at("LobbyFooter", name, 0, 0, 0, 0, caption, true));
    }
    out.push_back(at("BHPlayerReadyBar", "PerkBG", 0, 0, 0.1f, 1));
    out.push_back(at("BHPlayerReadyBar", "PlayerBG", 0.1f, 0, 0.9f, 1));
    return out;
}

std::vector<Widget> profile_widgets()
{
    std::vector<Widget> out;
    out.push_back(at("BHProfilePage", "Panel", 0.05f, 0.05f, 0.9f, 0.85f));
    out.push_back(on_panel("BG3DView", 10, 10, 300, 400, "Character"));
    // DropTarget and PlayerPortrait take the same rectangle, inside the Character box with 10
    // pixels free on the left and right.
    out.push_back(on_panel("DropTarget", 20, 50, 280, 300));
    out.push_back(on_panel("PlayerPortrait", 20, 50, 280, 300));
    Widget view = on_panel("Player3DView", 20, 360, 130, 30);
    // on_panel takes no button flag, so it is set afterwards. The height is not 0, so WinHeight is
    // written, as 30 / 612 = 0.049, in place of the class default.
    view.button = true;
    out.push_back(view);
    Widget pick = on_panel("bPickModel", 160, 360, 130, 30, "Change");
    pick.button = true;
    out.push_back(pick);
    out.push_back(on_panel("BGPerks", 330, 10, 400, 420, "Select Perk"));
    out.push_back(on_panel("PerkSelectList", 336, 48, 390, 380));
    out.push_back(on_panel("BGPerkEffects", 750, 10, 390, 200, "Perk Effects"));
    out.push_back(on_panel("PerkEffectsScroll", 770, 50, 350, 150));
    out.push_back(on_panel("BGPerksNextLevel", 750, 220, 390, 210, "Next Level Requirements"));
    out.push_back(on_panel("PerkProgressList", 770, 260, 350, 160));
    out.push_back(on_panel("BGBiography", 10, 440, 1130, 160, "Biography"));
    out.push_back(at("BHProfileAndAchievements_Footer", "BackB", 0, 0, 0.1f, 0, "Save", true));
    return out;
}

std::vector<Widget> pause_widgets()
{
    std::vector<Widget> out;
    out.push_back(at("BHInvasionLoginMenu", "LoginMenuTC", 0.02f, 0.05f, 0.96f, 0.93f));
    // Binds the page class for the entries below and adds to out by reference, so the order of the
    // calls is the order of the list.
    const auto page = [&](std::string name, float l, float t, float w, float h, std::string caption = {},
                          bool button = false) {
        out.push_back(at("BHTab_MidGamePerks", std::move(name), l, t, w, h, std::move(caption), button));
    };
    page("BGPerks", 0.02f, 0.03f, 0.45f, 0.7f, "Select Perk");
    page("PerkSelectList", 0.03f, 0.09f, 0.43f, 0.62f);
    page("BGPerkEffects", 0.5f, 0.03f, 0.48f, 0.33f, "Perk Effects");
    page("PerkEffectsScroll", 0.52f, 0.09f, 0.44f, 0.25f);
    page("BGPerksNextLevel", 0.5f, 0.39f, 0.48f, 0.34f, "Next Level Requirements");
    page("PerkProgressList", 0.52f, 0.45f, 0.44f, 0.26f);
    page("SaveButton", 0.4f, 0.75f, 0.2f, 0.05f, "Select Perk", true);
    // This button and the four after it get one and the same rectangle and differ just in name and
    // caption.
    page("SettingsButton", 0.0f, 0.86f, 0.2f, 0.05f, "Settings", true);
    page("SpectateButton", 0.0f, 0.86f, 0.2f, 0.05f, "Spectate", true);
    page("LeaveMatchButton", 0.0f, 0.86f, 0.2f, 0.05f, "Leave Match", true);
    page("QuitGameButton", 0.0f, 0.86f, 0.2f, 0.05f, "Exit Game", true);
    page("BrowserButton", 0.0f, 0.86f, 0.2f, 0.05f, "Server Browser", true);
    return out;
}

std::vector<Widget> other_widgets()
{
    // BHModelSelect is added with defaults by bhgui_package, so its list is attached to that
    // class; BHAudioSettingsTab is made bare by add_widgets.
    return {
        at("BHModelSelect", "vil_CharList", 0.03f, 0.1f, 0.45f, 0.75f),
        at("BHAudioSettingsTab", "AudioBK1", 0.05f, 0.05f, 0.9f, 0.5f, "Sound"),
        at("BHAudioSettingsTab", "AudioMusicVolume", 0.1f, 0.2f, 0.8f, 0.05f, "Music Volume"),
        at("BHAudioSettingsTab", "AudioEffectsVolumeSlider", 0.1f, 0.3f, 0.8f, 0.05f, "Effects Volume"),
    };
}

std::vector<Widget> model_select_widgets()
{
    // The widths are round pixel counts of a 1280 wide screen, 0.0625 being 80 and 0.078125 being
    // 100. The two buttons give no height, so the button default applies.
    return {at("LockedFloatingWindow", "InternalFrameImage", 0.03125f, 0.1f, 0.35f, 0.5f),
            at("VexonModelSelect", "iBK", 0.52f, 0.12f, 0.42f, 0.7f),
            at("LockedFloatingWindow", "LockedOKButton", 0, 0, 0.0625f, 0, "OK", true),
            at("LockedFloatingWindow", "LockedCancelButton", 0, 0, 0.078125f, 0, "Cancel", true)};
}

// The map-vote window's lists and footer, fractions of its frame (the
// footer's parts of the footer).
std::vector<Widget> map_vote_widgets()
{
    // The parts stack without touching: the vote counts run from 0.0774 to 0.3449, the map list
    // from 0.3710 to 0.6641 and the footer from 0.6865 to 0.9779. Growing one of them means moving
    // those below it. MapCountListBackground repeats the rectangle of VoteCountListBox.
    return {at("MapVotingPage", "MapListBox", 0.02f, 0.37102f, 0.96f, 0.293104f),
            at("MapVotingPage", "VoteCountListBox", 0.02f, 0.077369f, 0.96f, 0.26752f),
            at("MapVotingPage", "MapCountListBackground", 0.02f, 0.077369f, 0.96f, 0.26752f),
            at("VotingPage", "MatchSetupFooter", 0.019921f, 0.686457f, 0.962109f, 0.291406f),
            at("MapVoteFooter", "MapvoteFooterBackground", 0.0f, 0.0f, 1.0f, 0.82f),
            at("MapVoteFooter", "ChatScrollBox", 0.043845f, 0.22358f, 0.91897f, 0.582534f),
            at("MapVoteFooter", "SubmitButton", 0.704931f, 0.849625f, 0.160075f, 0.165403f, "Submit", true),
            at("MapVoteFooter", "CloseButton", 0.861895f, 0.849625f, 0.137744f, 0.165403f, "Close", true)};
}

// The classic trader window at 1280 x 720: the header (quick perk select,
// perk, clock and wave lines, the perk filter), the tab row with the weight
// bar, and the page under it with the inventory, the item info and the sale
// list; page values are fractions of that page, info values of the info box.
std::vector<Widget> buy_menu_widgets()
{
    std::vector<Widget> out;
    // The three helpers of this function differ in the page class they bind. An align of 0 means
    // none given: such a widget gets no TextAlign at all rather than a 0.
    const auto screen = [&](std::string name, float l, float t, float w, float h, std::uint8_t align = 0) {
        Widget widget = at("GUIBuyMenu", std::move(name), l, t, w, h);
        if (align)
            widget.align = align;
        out.push_back(std::move(widget));
    };
    screen("HBGLeft", 0.005f, 0.005f, 0.33f, 0.1f);
    screen("HBGCenter", 0.34f, 0.005f, 0.32f, 0.1f);
    screen("HBGRight", 0.665f, 0.005f, 0.33f, 0.1f);
    screen("HBGLL", 0.075f, 0.01f, 0.25f, 0.032f);
    screen("Perk", 0.345f, 0.01f, 0.31f, 0.03f, 1);
    screen("Time", 0.345f, 0.04f, 0.31f, 0.03f, 1);
    screen("Wave", 0.345f, 0.07f, 0.31f, 0.03f, 1);
    screen("QS", 0.01f, 0.015f, 0.06f, 0.08f);
    screen("filter", 0.67f, 0.015f, 0.32f, 0.08f);
    screen("PerkTabB", 0.005f, 0.12f, 0.1f, 0.05f);
    screen("StoreTabB", 0.11f, 0.12f, 0.1f, 0.05f);
    screen("PageTabs", 0.0f, 0.11f, 1.0f, 0.075f);
    screen("Weight", 0.22f, 0.113f, 0.28f, 0.068f);
    screen("WeightIcoBG", 0.223f, 0.12f, 0.024f, 0.054f);
    screen("WeightIco", 0.225f, 0.124f, 0.02f, 0.046f);
    screen("WeightB", 0.25f, 0.115f, 0.24f, 0.075f);
    // Six slots 0.04 apart: PB0 starts at 0.08 and PB5 at 0.28, ending at 0.31, still inside
    // HBGLL's right edge of 0.325. Each PSI icon is smaller than its PB and set in from the
    // corner.
    for (int n = 0; n < 6; ++n) {
        const float left = 0.08f + 0.04f * static_cast<float>(n);
        out.push_back(at("BHQuickPerkSelect", "PB" + std::to_string(n), left, 0.045f, 0.03f, 0.05f));
        out.push_back(at("BHQuickPerkSelect", "PSI" + std::to_string(n), left + 0.0028f, 0.05f, 0.025f, 0.04f));
    }
    // Shares its name with the first quick-select icon; the outer class keeps the two apart.
    out.push_back(at("BHBuyMenuFilter", "PSI0", 0.0f, 0.12f, 0.0f, 0.0f));
    const auto page = [&](std::string name, float l, float t, float w, float h, std::uint8_t align = 0) {
        Widget widget = at("BHTab_BuyMenu", std::move(name), l, t, w, h);
        if (align)
            widget.align = align;
        out.push_back(std::move(widget));
    };
    // The page has three columns: inventory from 0.005 to 0.445, item from 0.45 to 0.63 and sale
    // from 0.635 to 0.995, so a wider column takes its room from a neighbour. Inv and InventoryBox
    // use one rectangle, as do Sale and SaleBox.
    page("Inv", 0.005f, 0.085f, 0.44f, 0.8f);
    page("InventoryBox", 0.005f, 0.085f, 0.44f, 0.8f);
    page("MagB", 0.3114f, 0.1107f, 0.0566f, 0.051f);
    page("FillB", 0.3704f, 0.1107f, 0.0691f, 0.051f);
    // The labels repeat their buttons' rectangles, so MagL moves with MagB and FillL with FillB.
    page("MagL", 0.3114f, 0.1107f, 0.0566f, 0.051f, 1);
    page("FillL", 0.3704f, 0.1107f, 0.0691f, 0.051f, 1);
    page("SaleB", 0.005f, 0.9f, 0.2f, 0.07f);
    page("MoneyBack", 0.45f, 0.005f, 0.18f, 0.07f);
    page("Cash", 0.455f, 0.012f, 0.05f, 0.055f);
    page("Money", 0.51f, 0.012f, 0.115f, 0.055f, 1);
    page("Item", 0.45f, 0.085f, 0.18f, 0.5f);
    page("SelectedItemL", 0.455f, 0.09f, 0.17f, 0.04f, 1);
    page("ItemInf", 0.455f, 0.13f, 0.17f, 0.45f);
    page("SaleValueBG", 0.455f, 0.59f, 0.17f, 0.05f);
    page("SaleValue", 0.455f, 0.59f, 0.17f, 0.05f, 1);
    page("Info", 0.45f, 0.65f, 0.18f, 0.235f);
    page("IScrollText", 0.456f, 0.66f, 0.168f, 0.215f);
    page("Sale", 0.635f, 0.085f, 0.36f, 0.8f);
    page("SaleBox", 0.635f, 0.085f, 0.36f, 0.8f);
    page("PurchaseB", 0.635f, 0.9f, 0.2f, 0.07f);
    // Encloses the next two: it spans 0.21 to 0.63 and holds AutoFill, which ends at 0.415, and
    // Exit, from 0.42 to 0.625.
    page("AmmoExit", 0.21f, 0.895f, 0.42f, 0.08f);
    page("AutoFill", 0.215f, 0.9f, 0.2f, 0.07f);
    page("Exit", 0.42f, 0.9f, 0.205f, 0.07f);
    const auto info = [&](std::string name, float l, float t, float w, float h, std::uint8_t align = 0) {
        Widget widget = at("GUIBuyWeaponInfoPanel", std::move(name), l, t, w, h);
        if (align)
            widget.align = align;
        out.push_back(std::move(widget));
    };
    info("INameBG", 0.02f, 0.0f, 0.96f, 0.12f);
    info("IName", 0.02f, 0.0f, 0.96f, 0.12f, 1);
    info("IImage", 0.05f, 0.14f, 0.9f, 0.4f);
    // Three rows 0.1 apart. A caption, 0.02 to 0.32, and its bar, 0.34 to 0.98, share top and
    // height, so moving a row means changing both.
    info("PowerCap", 0.02f, 0.57f, 0.3f, 0.08f);
    info("RangeCap", 0.02f, 0.67f, 0.3f, 0.08f);
    info("SpeedCap", 0.02f, 0.77f, 0.3f, 0.08f);
    info("PowerBar", 0.34f, 0.57f, 0.64f, 0.08f);
    info("RangeBar", 0.34f, 0.67f, 0.64f, 0.08f);
    info("SpeedBar", 0.34f, 0.77f, 0.64f, 0.08f);
    info("LWeightBG", 0.02f, 0.88f, 0.96f, 0.1f);
    info("LWeight", 0.02f, 0.88f, 0.96f, 0.1f, 1);
    return out;
}

// The buy menu's classes with the numbers its page reads.
void add_buy_menu_classes(t::PackageWriter& writer, std::int32_t component)
{
    // Each pair is used twice, as a default value and as a declared FloatProperty, so the two
    // lists cannot drift apart. A new PropertyWriter for each call keeps one class's defaults out
    // of the next.
    const auto with_floats = [&](std::string name, std::vector<std::pair<std::string, float>> values) {
        t::PropertyWriter p(writer);
        std::vector<std::pair<std::string, std::string>> declared;
        for (const auto& [key, value] : values) {
            p.add_float(key, value);
            declared.emplace_back(key, "FloatProperty");
        }
        t::add_script_class(writer, {.name = std::move(name), .super_ref = component, .declared = declared,
                                     .defaults = p.bytes()});
    };
    with_floats("BHBuyMenuInvList", {{"ItemBGWidthScale", 0.51f},
                                     {"AmmoBGWidthScale", 0.19f},
                                     {"ClipButtonWidthScale", 0.45f},
                                     {"AmmoBGHeightScale", 0.5f},
                                     {"ButtonBGHeightScale", 0.5f},
                                     {"EquipmentBGWidthScale", 0.35f},
                                     {"EquipmentBGHeightScale", 0.6f},
                                     {"ItemBGYOffset", 6.0f},
                                     {"AmmoSpacing", 1.0f},
                                     {"ItemNameSpacing", 10.0f},
                                     {"ButtonSpacing", 3.0f},
                                     {"EquipmentBGXOffset", 3.0f},
                                     {"EquipmentBGYOffset", 6.0f}});
    with_floats("BHWeightBar", {{"BoxSizeX", 0.015f}, {"BoxSizeY", 0.015f}, {"Spacer", 0.0012f}});
    // BHQuickPerkSelect and BHBuyMenuFilter are also page classes in buy_menu_widgets. They have
    // to be added here first, or add_widgets would make them without these sizes.
    with_floats("BHQuickPerkSelect", {{"BoxSizeX", 0.05f}, {"BoxSizeY", 0.04f}});
    with_floats("BHBuyMenuFilter", {{"BoxSizeX", 0.055f}, {"BoxSizeY", 0.15f}});
    with_floats("GUIWeaponBar", {{"Low", 0.0f}, {"High", 120.0f}});
}

// Left, top and width are written whatever they hold, the rest only when set. The lobby's Ready
// button thus gets WinLeft, WinTop and WinWidth of 0 and a Caption, and no WinHeight, TextColor or
// TextAlign.
void write_widget_props(t::PropertyWriter& p, const Widget& w)
{
    p.add_float("WinLeft", w.left).add_float("WinTop", w.top).add_float("WinWidth", w.width);
    // Buttons leave their height to the button class's default.
    if (!w.button || w.height != 0.0f)
        p.add_float("WinHeight", w.height);
    if (!w.caption.empty())
        p.add_string("Caption", w.caption);
    if (w.caption_width != 0.0f)
        p.add_float("CaptionWidth", w.caption_width);
    if (w.colour)
        p.add_color("TextColor", (*w.colour)[0], (*w.colour)[1], (*w.colour)[2], (*w.colour)[3]);
    if (w.align)
        p.add_byte("TextAlign", *w.align);
}

// The widgets as sub-objects of their page classes; page classes are made
// on first use unless the package already holds them.
void add_widgets(t::PackageWriter& writer, const std::vector<Widget>& widgets)
{
    const std::int32_t component = t::import_script_class(writer, "XInterface", "GUIComponent");
    const std::int32_t button = t::import_script_class(writer, "XInterface", "GUIButton");
    // Remembers the class reference of each page, so that later widgets of the page use the same
    // outer and the class is looked up or made once.
    std::map<std::string, std::int32_t> pages;
    for (const Widget& w : widgets) {
        // The 0 is a placeholder that the branch below replaces. In the lobby list TimeOutCounter
        // brings in LobbyMenu, and the later LobbyMenu entries reuse its reference.
        auto [page, fresh] = pages.try_emplace(w.page, 0);
        if (fresh) {
            try {
                // A throw is the expected answer for a page the package does not hold yet.
                page->second = t::class_ref(writer, w.page);
            } catch (const std::exception&) {
                // The new class has a parent but no declared members or defaults; a page that
                // needs them must be added by the caller beforehand.
                page->second = t::add_script_class(writer, {.name = w.page, .super_ref = component});
            }
        }
        t::PropertyWriter p(writer);
        write_widget_props(p, w);
        writer.add_export(t::ExportSpec{
            .class_ref = w.button ? button : component, .outer = page->second, .name = w.name, .data = p.bytes()});
    }
}

// Adds the classes with defaults first and the widgets last. In the reverse order BHTab_Profile
// and BHModelSelect would be made bare from their widgets and then be added a second time.
ByteVec bhgui_package()
{
    t::PackageWriter writer;
    const std::int32_t component = t::import_script_class(writer, "XInterface", "GUIComponent");
    // Values and declarations are separate lists for this class and the next, so a new default
    // needs an entry in both.
    t::PropertyWriter profile(writer);
    profile.add_float("nfov", 15.0f).add_vector("SpinnyDudeOffset", 120.0f, 0.0f, -8.0f);
    t::add_script_class(writer, {.name = "BHTab_Profile",
                                 .super_ref = component,
                                 .declared = {{"nfov", "FloatProperty"}, {"SpinnyDudeOffset", "StructProperty"}},
                                 .defaults = profile.bytes()});
    t::PropertyWriter select(writer);
    // The window is centred both ways: 0.125 + 0.75 + 0.125 = 1.
    select.add_float("nfov", 15.0f)
        .add_float("WinLeft", 0.125f)
        .add_float("WinTop", 0.125f)
        .add_float("WinWidth", 0.75f)
        .add_float("WinHeight", 0.75f);
    // EdgeBorder gets four elements, 16 at indices 0 and 1 and 24 at 2 and 3.
    for (std::uint32_t i = 0; i < 4; ++i)
        select.add_float("EdgeBorder", i < 2 ? 16.0f : 24.0f, i);
    t::add_script_class(writer, {.name = "BHModelSelect",
                                 .super_ref = component,
                                 .declared = {{"nfov", "FloatProperty"},
                                              {"WinLeft", "FloatProperty"},
                                              {"WinTop", "FloatProperty"},
                                              {"WinWidth", "FloatProperty"},
                                              {"WinHeight", "FloatProperty"},
                                              {"EdgeBorder", "FloatProperty"}},
                                 .defaults = select.bytes()});
    add_buy_menu_classes(writer, component);
    std::vector<Widget> widgets = lobby_widgets();
    // Each function is called in turn and its widgets are moved out of the returned list, which
    // lives until the inner loop ends. A new page list for this package has to be named here.
    for (auto* more : {profile_widgets, pause_widgets, other_widgets, buy_menu_widgets})
        for (Widget& w : more())
            widgets.push_back(std::move(w));
    add_widgets(writer, widgets);
    return writer.build();
}

// No class is added beforehand, so add_widgets makes MapVotingPage, VotingPage and MapVoteFooter
// itself.
ByteVec map_vote_package()
{
    t::PackageWriter writer;
    add_widgets(writer, map_vote_widgets());
    return writer.build();
}

// The rectangle is the one VoteCountListBox has in map_vote_widgets, repeated as numbers, so a
// change there has to be made here too.
ByteVec qvinterface_package()
{
    t::PackageWriter writer;
    add_widgets(writer, {at("QVMapVotingPage", "VoteCountListBox", 0.02f, 0.077369f, 0.96f, 0.26752f)});
    return writer.build();
}

ByteVec guiv9x_package()
{
    t::PackageWriter writer;
    add_widgets(writer, model_select_widgets());
    return writer.build();
}

// The other packages import GUIComponent and GUIButton from here by name, so renaming either needs
// the same change in add_widgets and bhgui_package.
ByteVec xinterface_package()
{
    t::PackageWriter writer;
    // Turns a list of pairs into a callback that writes them. The list is captured by value
    // because the callback runs after this lambda has returned and its argument is gone.
    const auto floats = [](std::vector<std::pair<std::string, float>> values) {
        return [values](t::PropertyWriter& p, t::PackageWriter&) {
            for (const auto& [name, value] : values)
                p.add_float(name, value);
        };
    };
    // The WinHeight of 0.04 on GUIButton is what buttons written without a height fall back to.
    t::add_script_classes(writer, {
                                      {"GUIComponent", ""},
                                      {"GUIButton", "GUIComponent", floats({{"WinHeight", 0.04f}})},
                                      {"SpinnyWeap", "", floats({{"DrawScale", 1.0f}})},
                                      {"GUIVertImageListBox", "GUIComponent",
                                       floats({{"HorzBorder", 8.0f}, {"VertBorder", 8.0f}})},
                                      {"GUIVertScrollBar", "GUIComponent", floats({{"WinWidth", 0.02f}})},
                                  });
    return writer.build();
}

} // namespace

// The file names have to match the package names that imports use, as XInterface.u does for
// add_widgets.
void write_gui_packages(t::InstallWriter& install)
{
    install.package("System", "XInterface.u", xinterface_package());
    install.package("System", "GUIV9x.u", guiv9x_package());
    install.package("System", "BHGui.u", bhgui_package());
    install.package("System", std::string(game::menus::MAP_VOTING_PACKAGE), map_vote_package());
    install.package("System", "QVInterface.u", qvinterface_package());
    install.file("System/BHGui.int",
                 "[DecoText]\n"
                 "Veverede_Rariv=\"A farmhand who stayed when the others ran. Knows every fence post of the valley.\"\n"
                 "Sample_Sleeved=\"A mechanic from the hall, never without the work shirt and a spanner.\"\n");
    // The title and the description of one map go to two files with different section names.
    install.file("System/Sample-Waves.int", "[LevelInfo0]\nTitle=\"Sample Arena\"\n");
    install.file("System/Sample-Waves.ucl", "[LevelSummary]\nDescription=\"An open arena for the waves.\"\n");
}

} // namespace havenrun::sample
