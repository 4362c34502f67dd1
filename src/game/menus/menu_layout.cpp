/*
 * Fills a gui::Gui from an installed game's packages with widget layouts, class default numbers,
 * textures and fonts. build_menu_layout drives it: gui_package_tables names the widgets to read,
 * class_value_rows the default properties, and the textures and fonts follow. The reading helpers
 * share a Build, which carries the target gui, the package set, the class index and the list of
 * what was not found. A missing item does not stop the run but is collected for the event that
 * log_layout writes. slider_fraction stands apart and turns an x position into a slider value.
 */
#include "game/menus/menu_layout.hpp"

#include "game/menus/gui_texture.hpp"
#include "game/menus/menu_textures.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/class_defaults.hpp>
#include <pkg_assets/properties.hpp>
#include <pkg_assets/reader.hpp>
#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>
#include <pkg_assets/texture.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace game::menus {
namespace {

namespace props = pkg_assets::properties;
namespace defaults = pkg_assets::class_defaults;
namespace pset = pkg_assets::package_set;
using pkg_assets::package::SharedPackage;

// Both ends are included: "LobbyMenu.Player" with 1, 6 and "BackDrop" gives
// LobbyMenu.Player1BackDrop to LobbyMenu.Player6BackDrop. A first above last gives an empty list.
std::vector<std::string> numbered(std::string_view prefix, int first, int last, std::string_view suffix = {})
{
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i)
        out.push_back(fmt::format("{}{}{}", prefix, i, suffix));
    return out;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

void append(std::vector<std::string>& to, std::initializer_list<std::string_view> more)
{
    for (const std::string_view name : more)
        to.emplace_back(name);
}

// Names are export paths, with a dot between the outer object and the widget. read_package_widgets
// matches them with ASCII case ignored but stores each layout under the spelling used here, so a
// change of letter case changes the key in gui.layouts.
std::vector<std::string> bhgui_widgets()
{
    std::vector<std::string> names;
    append(names, numbered("LobbyMenu.ReadyBox", 0, 5));
    append(names, numbered("LobbyMenu.Player", 1, 6, "BackDrop"));
    append(names, numbered("LobbyMenu.Player", 1, 6, "P"));
    append(names, numbered("LobbyMenu.Player", 1, 6, "Veterancy"));
    append(names, {"LobbyMenu.ChatBox", "LobbyMenu.StoryBoxBackground", "LobbyMenu.GameInfoB", "LobbyMenu.CurrentMapL",
                   "LobbyMenu.DifficultyL", "LobbyMenu.WaveB", "LobbyMenu.WaveL", "LobbyMenu.TimeOutCounter",
                   "LobbyMenu.BGPerk", "LobbyMenu.BGPerkEffects", "LobbyMenu.PerkEffectsScroll",
                   "LobbyMenu.PlayerPortraitB", "LobbyMenu.PlayerPortrait", "LobbyMenu.ADBG",
                   "LobbyMenu.PerkClickArea"});
    append(names, {"LobbyFooter.ReadyButton", "LobbyFooter.Cancel", "LobbyFooter.Options", "LobbyFooter.Perks",
                   "BHLobbyChat.ebSend", "BHPlayerReadyBar.PerkBG", "BHPlayerReadyBar.PlayerBG"});
    append(names, {"BHProfilePage.Panel", "BHTab_Profile.BG3DView", "BHTab_Profile.Player3DView",
                   "BHTab_Profile.bPickModel", "BHTab_Profile.DropTarget", "BHTab_Profile.BGPerks",
                   "BHTab_Profile.PerkSelectList", "BHTab_Profile.BGPerkEffects", "BHTab_Profile.PerkEffectsScroll",
                   "BHTab_Profile.BGPerksNextLevel", "BHTab_Profile.PerkProgressList", "BHTab_Profile.BGBiography",
                   "BHTab_Profile.PlayerPortrait", "BHProfileAndAchievements_Footer.BackB"});
    append(names, {"BHInvasionLoginMenu.LoginMenuTC", "BHTab_MidGamePerks.BGPerks",
                   "BHTab_MidGamePerks.PerkSelectList", "BHTab_MidGamePerks.BGPerkEffects",
                   "BHTab_MidGamePerks.PerkEffectsScroll", "BHTab_MidGamePerks.BGPerksNextLevel",
                   "BHTab_MidGamePerks.PerkProgressList", "BHTab_MidGamePerks.SaveButton",
                   "BHTab_MidGamePerks.SettingsButton", "BHTab_MidGamePerks.SpectateButton",
                   "BHTab_MidGamePerks.LeaveMatchButton", "BHTab_MidGamePerks.QuitGameButton",
                   "BHTab_MidGamePerks.BrowserButton"});
    append(names, {"BHModelSelect.vil_CharList", "BHAudioSettingsTab.AudioBK1", "BHAudioSettingsTab.AudioMusicVolume",
                   "BHAudioSettingsTab.AudioEffectsVolumeSlider"});
    append(names, {"GUIBuyMenu.HBGLeft", "GUIBuyMenu.HBGCenter", "GUIBuyMenu.HBGRight", "GUIBuyMenu.HBGLL",
                   "GUIBuyMenu.Perk", "GUIBuyMenu.Time", "GUIBuyMenu.Wave", "GUIBuyMenu.QS", "GUIBuyMenu.filter",
                   "GUIBuyMenu.PerkTabB", "GUIBuyMenu.StoreTabB", "GUIBuyMenu.PageTabs", "GUIBuyMenu.Weight",
                   "GUIBuyMenu.WeightIco", "GUIBuyMenu.WeightIcoBG", "GUIBuyMenu.WeightB"});
    append(names, {"BHTab_BuyMenu.Inv", "BHTab_BuyMenu.SaleB", "BHTab_BuyMenu.MagB", "BHTab_BuyMenu.MagL",
                   "BHTab_BuyMenu.FillB", "BHTab_BuyMenu.FillL", "BHTab_BuyMenu.InventoryBox",
                   "BHTab_BuyMenu.MoneyBack", "BHTab_BuyMenu.Cash", "BHTab_BuyMenu.Money", "BHTab_BuyMenu.Item",
                   "BHTab_BuyMenu.SelectedItemL", "BHTab_BuyMenu.ItemInf", "BHTab_BuyMenu.SaleValue",
                   "BHTab_BuyMenu.SaleValueBG", "BHTab_BuyMenu.Sale", "BHTab_BuyMenu.PurchaseB",
                   "BHTab_BuyMenu.SaleBox", "BHTab_BuyMenu.Info", "BHTab_BuyMenu.IScrollText",
                   "BHTab_BuyMenu.AmmoExit", "BHTab_BuyMenu.AutoFill", "BHTab_BuyMenu.Exit"});
    append(names, {"GUIBuyWeaponInfoPanel.IName", "GUIBuyWeaponInfoPanel.INameBG", "GUIBuyWeaponInfoPanel.IImage",
                   "GUIBuyWeaponInfoPanel.PowerCap", "GUIBuyWeaponInfoPanel.RangeCap",
                   "GUIBuyWeaponInfoPanel.SpeedCap", "GUIBuyWeaponInfoPanel.PowerBar",
                   "GUIBuyWeaponInfoPanel.RangeBar", "GUIBuyWeaponInfoPanel.SpeedBar",
                   "GUIBuyWeaponInfoPanel.LWeight", "GUIBuyWeaponInfoPanel.LWeightBG"});
    append(names, numbered("BHQuickPerkSelect.PB", 0, 5));
    append(names, numbered("BHQuickPerkSelect.PSI", 0, 5));
    append(names, {"BHBuyMenuFilter.PSI0"});
    return names;
}

// ---- reading one widget

std::optional<props::PropertyValue> value_of(const defaults::ClassIndex& classes, const SharedPackage& package,
                                             std::size_t index, const props::PropertyList& own, std::string_view name)
{
    return defaults::typed_default(classes, package, index, own, name);
}

// The first name that is present, the second only when the first is absent.
std::optional<props::PropertyValue> first_present(const defaults::ClassIndex& classes, const SharedPackage& package,
                                                  std::size_t index, const props::PropertyList& own,
                                                  std::string_view first, std::string_view second)
{
    // Presence decides, not kind: a first value of an unexpected kind still hides the second, and
    // the caller's converter then gives its fallback.
    auto value = value_of(classes, package, index, own, first);
    return value ? value : value_of(classes, package, index, own, second);
}

// Absent values and kinds other than Float and Int give 0, so a caller cannot tell a missing
// position from one set to 0.
float float_of(const std::optional<props::PropertyValue>& value)
{
    if (!value)
        return 0.0f;
    if (const auto* f = std::get_if<props::Float>(&*value))
        return f->value;
    if (const auto* i = std::get_if<props::Int>(&*value))
        return static_cast<float>(i->value);
    return 0.0f;
}

std::string string_of(const std::optional<props::PropertyValue>& value)
{
    const auto* text = value ? std::get_if<props::Str>(&*value) : nullptr;
    return text ? text->text : std::string();
}

// Packs red into the lowest byte and alpha into the highest: r 255, g 128, b 0, a 255 gives
// 0xFF0080FF. An empty result, unlike black, means that no colour was found.
std::optional<std::uint32_t> colour_of(const std::optional<props::PropertyValue>& value)
{
    const auto* c = value ? std::get_if<props::Color>(&*value) : nullptr;
    if (!c)
        return std::nullopt;
    return static_cast<std::uint32_t>(c->r) | static_cast<std::uint32_t>(c->g) << 8 |
           static_cast<std::uint32_t>(c->b) << 16 | static_cast<std::uint32_t>(c->a) << 24;
}

// Copies the values without scaling, so the numbers keep the units of the package. Only the colour
// can say that it was absent; the other fields fall back to 0 or an empty string.
gui::WidgetLayout read_widget(const defaults::ClassIndex& classes, const SharedPackage& package, std::size_t index,
                              const props::PropertyList& own)
{
    const auto get = [&](std::string_view name) { return value_of(classes, package, index, own, name); };
    gui::WidgetLayout layout;
    layout.color = colour_of(first_present(classes, package, index, own, "TextColor", "LabelColor"));
    layout.left = float_of(get("WinLeft"));
    layout.top = float_of(get("WinTop"));
    layout.width = float_of(get("WinWidth"));
    layout.height = float_of(get("WinHeight"));
    layout.caption = string_of(get("Caption"));
    const auto align = get("TextAlign");
    const auto* byte = align ? std::get_if<props::Byte>(&*align) : nullptr;
    layout.align = byte ? byte->value : 0;
    layout.font = string_of(first_present(classes, package, index, own, "TextFont", "LabelFont"));
    layout.caption_width = float_of(get("CaptionWidth"));
    return layout;
}

// The package file of the System folder, read directly; none when it cannot be read.
SharedPackage read_system_package(const pset::PackageSet& set, std::string_view file)
{
    auto package = pset::read_install_package(set, std::filesystem::path("System") / std::string(file));
    return package ? *package : nullptr;
}

// Lower-case dotted export path to export index (the first of a path wins).
std::unordered_map<std::string, std::size_t> export_paths(const pkg_assets::package::LoadedPackage& package)
{
    std::unordered_map<std::string, std::size_t> out;
    for (std::size_t i = 0; i < package.exports.size(); ++i)
        out.try_emplace(pkg_assets::text::ascii_lower(pkg_assets::package::write_object_path(
                            package, pkg_assets::package::ObjectRef::export_at(i))),
                        i);
    return out;
}

// Holds references apart from missing_components, so the gui, the set and the class index must
// outlive it. missing_components gathers "name:reason" entries from widgets and class values
// alike.
struct Build {
    gui::Gui& gui;
    const pset::PackageSet& set;
    const defaults::ClassIndex& classes;
    std::vector<std::string> missing_components;
};

// Indexes the package's paths once, then looks up each widget of the table. One that is not found
// or cannot be read gets an entry in missing_components and no layout.
void read_package_widgets(Build& build, const SharedPackage& package, const GuiPackageTable& table)
{
    // With a null package the map is empty, so each widget of the table is reported as not_found.
    const auto paths = package ? export_paths(*package) : std::unordered_map<std::string, std::size_t>{};
    for (const std::string& name : table.widgets) {
        const auto found = paths.find(pkg_assets::text::ascii_lower(name));
        if (found == paths.end()) {
            build.missing_components.push_back(name + ":not_found");
            continue;
        }
        auto own = props::export_properties(*package, found->second);
        if (!own) {
            build.missing_components.push_back(name + ":" + havenrun::field_value(pkg_assets::reader::format_read_error(own.error())));
            continue;
        }
        build.gui.layouts[name] = read_widget(build.classes, package, found->second, *own);
    }
}

// ---- class values

std::optional<pkg_assets::package::PackageObject> find_value_class(const Build& build, std::string_view class_name,
                                                                   const SharedPackage& bhgui)
{
    // Classes of BHGui are searched in the package already read, the rest through the whole set.
    // The prefix test is case-sensitive, while the path after it is compared with ASCII case
    // ignored: "BHGui.BHTab_Profile" looks for the export path BHTab_Profile.
    constexpr std::string_view own_prefix = "BHGui.";
    if (class_name.starts_with(own_prefix)) {
        if (!bhgui)
            return std::nullopt;
        const std::string_view rest = class_name.substr(own_prefix.size());
        for (std::size_t i = 0; i < bhgui->exports.size(); ++i)
            if (pkg_assets::text::equals_ignoring_ascii_case(
                    pkg_assets::package::write_object_path(*bhgui, pkg_assets::package::ObjectRef::export_at(i)), rest))
                return pkg_assets::package::PackageObject{bhgui, i};
        return std::nullopt;
    }
    return pset::find_object_by_path(build.set, class_name, "Class");
}

// Stores the value at array index `at`; false when it is of no usable kind.
bool store_value(gui::Gui& gui, const std::string& key, std::uint32_t at, const props::PropertyValue& value)
{
    // Element 0 takes the plain key and later ones add their index, so key "a.b" gives "a.b",
    // "a.b[1]" and "a.b[2]".
    const std::string indexed = at == 0 ? key : fmt::format("{}[{}]", key, at);
    if (const auto* v = std::get_if<props::Vector>(&value)) {
        // The keys of a vector's parts carry no index, so a later element would overwrite the
        // parts of element 0.
        if (at != 0)
            return false;
        gui.numbers[key + ".x"] = v->x;
        gui.numbers[key + ".y"] = v->y;
        gui.numbers[key + ".z"] = v->z;
        return true;
    }
    if (const auto* f = std::get_if<props::Float>(&value))
        gui.numbers[indexed] = f->value;
    else if (const auto* i = std::get_if<props::Int>(&value))
        gui.numbers[indexed] = static_cast<float>(i->value);
    else if (const auto* b = std::get_if<props::Byte>(&value))
        gui.numbers[indexed] = static_cast<float>(b->value);
    else
        return false;
    return true;
}

// Stores default properties of the listed classes in gui.numbers, under lower-case keys such as
// "bhgui.bhweightbar.boxsizex". A missing class is reported once and its properties are skipped; a
// found class reports each property that gave no number.
void read_class_values(Build& build, const SharedPackage& bhgui)
{
    for (const ClassValueRow& row : class_value_rows()) {
        const auto cls = find_value_class(build, row.class_name, bhgui);
        if (!cls) {
            build.missing_components.push_back(std::string(row.class_name) + ":class_not_found");
            continue;
        }
        for (const std::string_view property : row.properties) {
            const std::string key = pkg_assets::text::ascii_lower(fmt::format("{}.{}", row.class_name, property));
            // Becomes true with the first stored element. store_value stands left of the || below
            // because on the right it would be skipped once this is true, and later elements would
            // be lost.
            bool any = false;
            for (std::uint32_t at = 0; at < 4; ++at)
                if (const auto found = defaults::default_property_at(build.classes, *cls, property, at))
                    any = store_value(build.gui, key, at, found->value) || any;
            if (!any)
                build.missing_components.push_back(fmt::format("{}.{}:no_value", row.class_name, property));
        }
    }
}

// ---- fonts and pictures

void read_fonts(Build& build, hud::TextureCache& cache, std::vector<std::string>& missing_fonts)
{
    // Fonts are appended in ladder order, and one that fails leaves no gap: with only the second
    // name missing, the third gets index 1. A position in gui.fonts thus need not match one in
    // FONT_LADDER, and font_names holds the real index.
    for (const std::string_view name : FONT_LADDER) {
        const auto object = pset::find_object_by_path(build.set, name, "Font");
        if (!object) {
            missing_fonts.emplace_back(name);
            continue;
        }
        auto font = pkg_assets::texture::read_font(*object->package, object->index);
        if (!font) {
            missing_fonts.push_back(
                fmt::format("{}:{}", name, havenrun::field_value(pkg_assets::reader::format_read_error(font.error()))));
            continue;
        }
        // The font is moved into the entry first, so the loop reads the texture references from
        // entry.font. pages gets one item per reference in the same order, which lets one page
        // number index both lists.
        gui::GuiFont entry{std::move(*font), {}};
        for (const pkg_assets::package::ObjectRef page : entry.font.textures)
            entry.pages.push_back(hud::texture_image(cache, object->package, page));
        build.gui.fonts.push_back(std::move(entry));
        build.gui.font_names[pkg_assets::text::ascii_lower(name)] = build.gui.fonts.size() - 1;
    }
}

// Adds a single opaque white texel and returns its index in textures. The index stays good when
// build_menu_layout moves the vector into gui.textures, because a move keeps the order.
std::uint64_t add_white(std::vector<gui::GuiTexture>& textures, core::Assets<render::gpu::Image>& images)
{
    render::gpu::Image white;
    white.data.width = 1;
    white.data.height = 1;
    white.data.bytes = {255, 255, 255, 255};
    textures.push_back({images.add(std::move(white)), 1.0f, 1.0f});
    return textures.size() - 1;
}

// Takes the texture and font counts from gui, so it has to run after the textures are moved there.
// Numbers and widgets are sorted to make the line independent of container order.
void log_layout(const Build& build, const std::vector<std::string>& missing_textures,
                const std::vector<std::string>& missing_fonts)
{
    const gui::Gui& gui = build.gui;
    std::vector<std::string> values;
    for (const auto& [key, value] : gui.numbers)
        values.push_back(key + "=" + pkg_assets::text::plain(value));
    std::ranges::sort(values);
    std::vector<std::string> widgets;
    namespace text = pkg_assets::text;
    for (const auto& [name, layout] : gui.layouts)
        widgets.push_back(fmt::format("{}:[{}, {}, {}, {}]", name, text::with_fraction(layout.left),
                                      text::with_fraction(layout.top), text::with_fraction(layout.width),
                                      text::with_fraction(layout.height)));
    std::ranges::sort(widgets);
    std::vector<std::string> quoted_textures;
    for (const std::string& path : missing_textures)
        quoted_textures.push_back(havenrun::field_value(path));
    havenrun::write_event(
        "menu_layout",
        fmt::format("components={} missing_components=[{}] textures={} missing_textures=[{}] fonts={} "
                    "missing_fonts=[{}] class_values=[{}] {}",
                    gui.layouts.size(), fmt::join(build.missing_components, " "), gui.textures.size(),
                    fmt::join(quoted_textures, " "), gui.fonts.size(), fmt::join(missing_fonts, " "),
                    fmt::join(values, " "), fmt::join(widgets, " ")));
}

} // namespace

// Ordered by the rising number in the names, 7 to 26. read_fonts appends in this order, so
// reordering the names here reorders gui.fonts.
const std::array<std::string_view, 12> FONT_LADDER{
    "QVFonts.QVBtsrmVr7",  "QVFonts.QVBtsrmVr8",  "QVFonts.QVBtsrmVr9",  "QVFonts.QVBtsrmVr10",
    "QVFonts.QVBtsrmVr12", "QVFonts.QVBtsrmVr14", "QVFonts.QVBtsrmVr16", "QVFonts.QVBtsrmVr18",
    "QVFonts.QVBtsrmVr20", "QVFonts.QVBtsrmVr22", "QVFonts.QVBtsrmVr24", "QVFonts.QVBtsrmVr26",
};

// The list is built on the first call and lives until the program ends, so callers may keep the
// returned reference.
const std::vector<GuiPackageTable>& gui_package_tables()
{
    // build_menu_layout compares the file with "BHGui.u" to keep that package for the class
    // values. If the name changed here alone, each BHGui class would be reported as
    // class_not_found.
    static const std::vector<GuiPackageTable> tables{
        {"BHGui.u", bhgui_widgets()},
        {"GUIV9x.u",
         {"VexonModelSelect.iBK", "LockedFloatingWindow.InternalFrameImage", "LockedFloatingWindow.LockedOKButton",
          "LockedFloatingWindow.LockedCancelButton"}},
        {MAP_VOTING_PACKAGE,
         {"MapVotingPage.MapListBox", "MapVotingPage.VoteCountListBox", "MapVotingPage.MapCountListBackground",
          "VotingPage.MatchSetupFooter", "MapVoteFooter.MapvoteFooterBackground", "MapVoteFooter.ChatScrollBox",
          "MapVoteFooter.SubmitButton", "MapVoteFooter.CloseButton"}},
        {"QVInterface.u", {"QVMapVotingPage.VoteCountListBox"}},
    };
    return tables;
}

// A new row needs no other change in the reading code: read_class_values takes Float, Int, Byte
// and Vector values from it. A vector becomes three numbers, with ".x", ".y" and ".z" added to the
// key.
const std::vector<ClassValueRow>& class_value_rows()
{
    static const std::vector<ClassValueRow> rows{
        {"BHGui.BHTab_Profile", {"nfov", "SpinnyDudeOffset"}},
        {"BHGui.BHModelSelect", {"nfov", "WinLeft", "WinTop", "WinWidth", "WinHeight", "EdgeBorder"}},
        {"XInterface.SpinnyWeap", {"DrawScale"}},
        {"XInterface.GUIButton", {"WinHeight"}},
        {"XInterface.GUIVertImageListBox", {"HorzBorder", "VertBorder"}},
        {"XInterface.GUIVertScrollBar", {"WinWidth"}},
        {"BHGui.BHBuyMenuInvList",
         {"ItemBGWidthScale", "AmmoBGWidthScale", "ClipButtonWidthScale", "AmmoBGHeightScale", "ButtonBGHeightScale",
          "EquipmentBGWidthScale", "EquipmentBGHeightScale", "ItemBGYOffset", "AmmoSpacing", "ItemNameSpacing",
          "ButtonSpacing", "EquipmentBGXOffset", "EquipmentBGYOffset"}},
        {"BHGui.BHWeightBar", {"BoxSizeX", "BoxSizeY", "Spacer"}},
        {"BHGui.BHQuickPerkSelect", {"BoxSizeX", "BoxSizeY"}},
        {"BHGui.BHBuyMenuFilter", {"BoxSizeX", "BoxSizeY"}},
        {"BHGui.GUIWeaponBar", {"Low", "High"}},
    };
    return rows;
}

// Expects a gui without earlier fonts, since read_fonts appends to gui.fonts while gui.textures is
// replaced whole. Missing items do not stop it, so gui.ready means that loading has finished, not
// that everything was found.
void build_menu_layout(gui::Gui& gui, const std::filesystem::path& install,
                       const std::vector<std::string>& extra_textures, core::Assets<render::gpu::Image>& images)
{
    const pset::PackageSet set = pset::open(install);
    const defaults::ClassIndex classes = defaults::build_class_index(set);
    Build build{gui, set, classes, {}};
    SharedPackage bhgui;
    for (const GuiPackageTable& table : gui_package_tables()) {
        const SharedPackage package = read_system_package(set, table.file);
        // Kept for read_class_values, which therefore has to run after this loop.
        if (table.file == "BHGui.u")
            bhgui = package;
        read_package_widgets(build, package, table);
    }
    read_class_values(build, bhgui);

    // Filled through cache while textures and font pages load. The fonts and the white texel must
    // be added before the move into gui.textures, or their images would land in the vector that
    // was moved from.
    std::vector<gui::GuiTexture> textures;
    std::vector<std::string> missing_textures;
    std::unordered_map<std::string, hud::CachedTexture> by_path;
    hud::TextureCache cache{textures, missing_textures, set, images, by_path};
    // The result is stored under the lower-case path whatever texture_by_path returns, so a path
    // that failed has an entry too.
    const auto load = [&](std::string_view path) {
        gui.texture_names[pkg_assets::text::ascii_lower(path)] = hud::texture_by_path(cache, path);
    };
    for (const std::string_view path : gui::MENU_TEXTURES)
        load(path);
    for (const std::string& path : extra_textures)
        load(path);
    std::vector<std::string> missing_fonts;
    read_fonts(build, cache, missing_fonts);
    gui.white = add_white(textures, images);
    gui.textures = std::move(textures);
    gui.ready = true;
    log_layout(build, missing_textures, missing_fonts);
}

// Maps x to 0..1 along the way the middle of the grip can travel. For a slider from x 100 to 300
// and 20 high, the grip is 28 wide and the track 172, so x 114 gives 0, x 200 gives 0.5 and x 286
// gives 1.
float slider_fraction(const gui::Rect& slider, float x)
{
    const float width = slider.x1 - slider.x0;
    const float half = 0.5f * width;
    const float first = 1.4f * (slider.y1 - slider.y0);
    // The grip is 1.4 times the height but at most half the width: a slider 40 wide and 20 high
    // gets 20, not 28. The cap keeps at least half of a positive width as track.
    const float grip = std::isnan(half) ? first : std::min(first, half);
    const float track = width - grip;
    // Written as a negation so that a NaN track is caught along with a zero or negative one.
    if (!(track > 0.0f))
        return 0.0f;
    const float value = (x - (slider.x0 + 0.5f * grip)) / track;
    // std::max and std::min would let a NaN through here, as comparisons with it are false, so it
    // becomes 0 before the clamp.
    if (std::isnan(value))
        return 0.0f;
    return std::min(std::max(value, 0.0f), 1.0f);
}

} // namespace game::menus
