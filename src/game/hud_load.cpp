// Reads the served game's HUD class into the Hud resource, once.
#include "game/hud_definition.hpp"

#include "game/menus/gui_texture.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/class_defaults.hpp>
#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>
#include <pkg_assets/texture.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <unordered_map>

namespace game::hud {

// Each name does double duty: read_sprites looks it up as a class default and then uses it as the
// key in hud.sprites. The icon names in layout_of's rules are spelled as they are here, so a
// rename must be made in both places. Keep the array size equal to the number of entries: a larger
// size would leave empty names at the end that are looked up too.
const std::array<std::string_view, 34> SPRITE_WIDGETS{
    "HealthBG",       "HealthIcon",       "ArmorBG",           "ArmorIcon",          "WeightBG",
    "WeightIcon",     "GrenadeBG",        "GrenadeIcon",       "ClipsBG",            "ClipsIcon",
    "SecondaryClipsBG", "SecondaryClipsIcon", "BulletsInClipBG", "BulletsInClipIcon", "M79Icon",
    "PipeBombIcon",   "LawRocketIcon",    "ArrowheadIcon",     "SingleBulletIcon",   "FlameIcon",
    "FlameTankIcon",  "HuskAmmoIcon",     "SawAmmoIcon",       "ZEDAmmoIcon",        "WelderBG",
    "WelderIcon",     "SyringeBG",        "SyringeIcon",       "MedicGunBG",         "MedicGunIcon",
    "CashIcon",       "FlashlightBG",     "FlashlightIcon",    "FlashlightOffIcon",
};

// These names serve as default names and as keys of hud.numerics, in the same way as the sprite
// names.
const std::array<std::string_view, 12> NUMERIC_WIDGETS{
    "HealthDigits",        "ArmorDigits",   "WeightDigits",  "GrenadeDigits",  "ClipsDigits",
    "SecondaryClipsDigits", "BulletsInClipDigits", "WelderDigits", "SyringeDigits", "MedicGunDigits",
    "CashDigits",          "FlashlightDigits",
};

// Class names without their package: read_weapons puts "BHMod." in front, so "Knife" is looked up
// as "BHMod.Knife". A name that does not resolve is skipped and gets no entry in hud.weapons.
const std::array<std::string_view, 48> HUD_WEAPONS{
    "Knife",          "Machete",        "Axe",           "Katana",         "ClaymoreSword",
    "Chainsaw",       "Single",         "Dualies",       "Deagle",         "DualDeagle",
    "Magnum44Pistol", "Dual44Magnum",   "MK23Pistol",    "DualMK23Pistol", "Winchester",
    "Bullpup",        "AK47AssaultRifle", "SCARMK17AssaultRifle", "M4AssaultRifle", "MKb42AssaultRifle",
    "FNFAL_ACOG_AssaultRifle", "M14EBRBattleRifle", "MAC10MP", "MP7MMedicGun", "MP5MMedicGun",
    "M7A3MMedicGun",  "KrissMMedicGun", "Shotgun",       "BoomStick",      "AA12AutoShotgun",
    "BenelliShotgun", "KSGShotgun",     "Trenchgun",     "NailGun",        "Crossbow",
    "M99SniperRifle", "LAW",            "M79GrenadeLauncher", "M32GrenadeLauncher", "M4203AssaultRifle",
    "Frag",           "PipeBombExplosive", "HuskGun",    "FlameThrower",   "Syringe",
    "Welder",         "ZEDGun",         "ZEDMKIIWeapon",
};

// The position is the index into hud.damage_splashes and into HURT_NAMES, so the three must keep
// the same order. Slot 2, for example, is the vomit class here and "Vomit" in the log.
const std::array<std::string_view, 4> SPLASH_CLASSES{
    "BHMod.ZombieMeleeDamage", "BHMod.DamTypeSlashingAttack", "BHMod.DamTypeVomit", "BHMod.SirenScreamDamage"};

// The outer index is the slot in hud.perk_icons. In each pair, element 0 becomes icon and element
// 1 becomes gold_icon, so swapping the two would swap the pictures without any error.
const std::array<std::array<std::string_view, 2>, 7> PERK_ICON_PATHS{{
    {"BleakhavenHUD.Perks.Perk_Medic", "Bleakhaven2HUD.Perk_Icons.Perk_Medic_Gold"},
    {"BleakhavenHUD.Perks.Perk_Support", "Bleakhaven2HUD.Perk_Icons.Perk_Support_Gold"},
    {"BleakhavenHUD.Perks.Perk_SharpShooter", "Bleakhaven2HUD.Perk_Icons.Perk_SharpShooter_Gold"},
    {"BleakhavenHUD.Perks.Perk_Commando", "Bleakhaven2HUD.Perk_Icons.Perk_Commando_Gold"},
    {"BleakhavenHUD.Perks.Perk_Berserker", "Bleakhaven2HUD.Perk_Icons.Perk_Berserker_Gold"},
    {"BleakhavenHUD.Perks.Perk_Firebug", "Bleakhaven2HUD.Perk_Icons.Perk_Firebug_Gold"},
    {"Bleakhaven2HUD.Perk_Icons.Perk_Demolition", "Bleakhaven2HUD.Perk_Icons.Perk_Demolition_Gold"},
}};

// Gives the log form of a layout. The icon is printed for Single alone, because the other kinds
// come out of layout_of's rules with an empty icon.
std::string layout_text(const AmmoLayout& layout)
{
    switch (layout.kind) {
    case AmmoKind::Clips: return "Clips";
    case AmmoKind::Single: return fmt::format("Single({})", pkg_assets::text::quoted(layout.icon));
    case AmmoKind::Flamethrower: return "Flamethrower";
    case AmmoKind::Shotgun: return "Shotgun";
    case AmmoKind::ZedGun: return "ZedGun";
    }
    // Reached when kind holds a value outside the cases above. Leaving default out of the switch
    // lets a compiler warn when a new AmmoKind has no case, and this return keeps control from
    // running off the end.
    return "Clips";
}

namespace {

namespace props = pkg_assets::properties;
namespace defaults = pkg_assets::class_defaults;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;
using pkg_assets::package_set::PackageSet;

// Upper limit on the objects find_wobble examines, the starting texture included. It also ends the
// walk when materials refer to each other in a loop.
constexpr std::size_t WOBBLE_SEARCH = 8;
// Log labels for the splashes, matched to SPLASH_CLASSES by position.
constexpr std::array<std::string_view, 4> HURT_NAMES{"ZombieMelee", "Slashing", "Vomit", "SirenScream"};

// ---- reading rules

float number_of(const props::PropertyValue* value)
{
    // An absent value reads as zero, so callers cannot tell a missing property from one stored as
    // 0.
    if (!value)
        return 0.0f;
    if (const auto* f = std::get_if<props::Float>(value))
        return f->value;
    // Large integers lose precision here: a float holds whole numbers exactly up to 16777216, so
    // 16777217 becomes 16777216.
    if (const auto* i = std::get_if<props::Int>(value))
        return static_cast<float>(i->value);
    if (const auto* b = std::get_if<props::Byte>(value))
        return static_cast<float>(b->value);
    return 0.0f;
}

// Unlike number_of, this takes no Float: such a value falls through to the final 0.
std::uint8_t byte_of(const props::PropertyValue* value)
{
    if (!value)
        return 0;
    if (const auto* b = std::get_if<props::Byte>(value))
        return b->value;
    // Keeps the low eight bits instead of clamping: 300 becomes 44 and -1 becomes 255. The step
    // through an unsigned type makes the mask act on the plain bit pattern of a negative number.
    if (const auto* i = std::get_if<props::Int>(value))
        return static_cast<std::uint8_t>(static_cast<std::uint32_t>(i->value) & 0xFFu);
    return 0;
}

// Goes through number_of, so it accepts the same value kinds, gives 0 for null, and shares the
// float precision limit for large integers.
std::int32_t integer_of(const props::PropertyValue* value)
{
    return pkg_assets::saturating_cast<std::int32_t>(number_of(value));
}

// Everything one load works with: the set, its classes and the picture cache.
struct Loader {
    // The members are references to objects that read_hud owns, so a Loader must not outlive that
    // call. Set and classes are read-only, while the cache is changed by texture lookups.
    const PackageSet& set;
    const defaults::ClassIndex& classes;
    TextureCache& cache;
};

// A struct member list and the package its names and references belong to.
struct Members {
    // Both members are references as well. A Members is meant for use inside the function that
    // holds the Default or list it was built from, not for storing.
    const props::PropertyList& list;
    const SharedPackage& package;

    // Returns a pointer into the list, or null when the member is absent. The index picks an
    // element of a static array member, such as TextureCoords 3, and is 0 for plain members.
    const props::PropertyValue* get(std::string_view name, std::uint32_t index = 0) const
    {
        const props::Property* found = props::find_property_at(list, *package, name, index);
        return found ? &found->value : nullptr;
    }
};

// Returns null both for a missing value and for one that is not a struct, so callers need one
// check. The result points into the value passed in and is valid only as long as that value.
const props::PropertyList* struct_list(const props::PropertyValue* value)
{
    const auto* nested = value ? std::get_if<props::StructProps>(value) : nullptr;
    return nested ? &nested->list : nullptr;
}

// The package is needed because an object reference has meaning only relative to the package that
// stores it. With a null or non-object value the result is empty and the package is not touched,
// so an empty package is fine in that case.
TextureRef texture_of(Loader& loader, const SharedPackage& package, const props::PropertyValue* value)
{
    const auto* object = value ? std::get_if<props::Object>(value) : nullptr;
    return object ? texture_image(loader.cache, package, object->ref) : std::nullopt;
}

// Reads the first element of Tints. A missing tint falls back to opaque white rather than to zero,
// the fallback used for the numeric members.
Colour tint_of(const Members& members)
{
    const auto* colour = members.get("Tints", 0);
    const auto* value = colour ? std::get_if<props::Color>(colour) : nullptr;
    return value ? *value : OPAQUE_WHITE;
}

TexelRect rect_of(const props::PropertyValue* value, const SharedPackage& package)
{
    const props::PropertyList* list = struct_list(value);
    // No struct at all gives a value-initialised rectangle. When the struct exists but lacks a
    // corner, that one coordinate reads as 0 and the others are kept.
    if (!list)
        return {};
    const Members members{*list, package};
    return {number_of(members.get("X1")), number_of(members.get("Y1")), number_of(members.get("X2")),
            number_of(members.get("Y2"))};
}

// The class's default of that name: its value and the package that set it.
struct Default {
    // Holds the address of the value inside holder, so it can be read only while that holder
    // exists. Null means the class has no such default.
    const props::PropertyValue* value = nullptr;
    SharedPackage package;
    // Owns the found value, which is why it is kept next to the pointer.
    std::optional<defaults::FoundDefault> holder;
};

// The package returned is that of the class where the default was found, which may differ from the
// package of cls. When nothing is found, value is null and package stays empty, so check value
// before using package.
Default default_of(const Loader& loader, const PackageObject& cls, std::string_view name, std::uint32_t index = 0)
{
    Default out;
    out.holder = defaults::default_property_at(loader.classes, cls, name, index);
    if (out.holder) {
        out.value = &out.holder->value;
        out.package = out.holder->found_in.package;
    }
    return out;
}

TextureRef texture_default(Loader& loader, const PackageObject& cls, std::string_view name)
{
    // Kept in a local so that value and package stay alive while texture_of reads them.
    const Default found = default_of(loader, cls, name);
    return texture_of(loader, found.package, found.value);
}

float number_default(const Loader& loader, const PackageObject& cls, std::string_view name)
{
    // The temporary Default lives until the end of this full expression, long enough for number_of
    // to read through the pointer. Storing the pointer instead would leave it dangling.
    return number_of(default_of(loader, cls, name).value);
}

// ---- widgets

// The placement members both widget kinds share.
template <class Widget>
void read_placement(const Members& m, Widget& widget)
{
    // Members the struct does not set read as zero, scale included, since no class-wide default
    // for the struct is consulted here.
    widget.scale = number_of(m.get("TextureScale"));
    widget.pivot = byte_of(m.get("DrawPivot"));
    widget.pos_x = number_of(m.get("PosX"));
    widget.pos_y = number_of(m.get("PosY"));
    widget.offset_x = number_of(m.get("OffsetX"));
    widget.offset_y = number_of(m.get("OffsetY"));
    widget.tint = tint_of(m);
}

// Each named struct default through `read`, into `table`; other names go to `absent`.
template <class Widget, std::size_t N, class Read>
void read_widgets(Loader& loader, const PackageObject& cls, const std::array<std::string_view, N>& names,
                  std::map<std::string, Widget, std::less<>>& table, std::vector<std::string>& absent, Read read)
{
    // The step shared by sprites and numerics: find the struct, read the placement, let the
    // callback fill in the rest, then store the result.
    for (const std::string_view name : names) {
        const Default found = default_of(loader, cls, name);
        const props::PropertyList* list = struct_list(found.value);
        // A default that is missing or not a struct is noted for the log and gets no table entry,
        // so code that looks up a widget must be ready not to find it.
        if (!list) {
            absent.emplace_back(name);
            continue;
        }
        // References inside the struct are resolved against the package that set the default, not
        // against the package of the HUD class.
        const Members m{*list, found.package};
        Widget widget;
        read_placement(m, widget);
        read(m, found.package, widget);
        // Stored after the callback has run, so the table receives the finished widget. A name
        // listed twice would replace its earlier entry.
        table.insert_or_assign(std::string(name), widget);
    }
}

void read_sprites(Loader& loader, const PackageObject& cls, Hud& hud, std::vector<std::string>& absent)
{
    // The loader is captured by reference because texture lookups go through its cache. The
    // callback runs inside read_widgets and is not kept.
    read_widgets(loader, cls, SPRITE_WIDGETS, hud.sprites, absent,
                 [&](const Members& m, const SharedPackage& package, SpriteWidget& widget) {
                     widget.texture = texture_of(loader, package, m.get("WidgetTexture"));
                     widget.coords = rect_of(m.get("TextureCoords"), package);
                 });
}

void read_numerics(Loader& loader, const PackageObject& cls, Hud& hud, std::vector<std::string>& absent)
{
    // No texture is read for a numeric widget. The digit pictures are read separately by
    // read_digits.
    read_widgets(loader, cls, NUMERIC_WIDGETS, hud.numerics, absent,
                 [](const Members& m, const SharedPackage&, NumericWidget& widget) {
                     widget.min_digits = integer_of(m.get("MinDigitCount"));
                     widget.pad_with_zeroes = number_of(m.get("bPadWithZeroes")) != 0.0f;
                 });
}

void read_digits(Loader& loader, const PackageObject& cls, std::string_view name, DigitSet& digits,
                 std::vector<std::string>& absent)
{
    const Default found = default_of(loader, cls, name);
    const props::PropertyList* list = struct_list(found.value);
    if (!list) {
        // Leaves the digit set as the caller passed it and adds its name to the same absent list
        // as the widgets.
        absent.emplace_back(name);
        return;
    }
    const Members m{*list, found.package};
    digits.texture = texture_of(loader, found.package, m.get("DigitTexture"));
    // The number of glyphs comes from the size of coords. Each one is looked up by its array
    // index, so a gap in the data gives an empty rectangle at that position without shifting later
    // digits.
    for (std::uint32_t i = 0; i < digits.coords.size(); ++i)
        digits.coords[i] = rect_of(m.get("TextureCoords", i), found.package);
}

// ---- fonts

// A font's entry in the failure list: its name and the reader's error, each a field value.
std::string failed_font(std::string_view name, std::string_view error)
{
    // Builds "name:error". The listed function depends on the colon following the name directly,
    // so change the two together.
    return havenrun::field_value(name) + ":" + havenrun::field_value(error);
}

// Finds and reads one font and fetches its pages. An empty result means that it was not found or
// could not be read. Passing null for failures turns off the reporting, not the loading.
std::optional<HudFont> load_font(Loader& loader, std::string_view name, std::vector<std::string>* failures)
{
    const auto object = pkg_assets::package_set::find_object_by_path(loader.set, name, "Font");
    if (!object) {
        // A font whose package file is damaged is listed with the reader's error, not as missing.
        const std::string_view package = name.substr(0, name.find('.'));
        // The package is the part of the path before the first dot: "Pkg.Group.Font" gives "Pkg".
        // A name without a dot is used whole, because substr accepts npos as a length. A font that
        // is not found and whose package is readable adds nothing here, which leaves the caller to
        // list it.
        if (const auto* bad = pkg_assets::package_set::unreadable_package(loader.set, package); bad && failures)
            failures->push_back(failed_font(name, bad->error));
        return std::nullopt;
    }
    auto font = pkg_assets::texture::read_font(*object->package, object->index);
    if (!font) {
        if (failures)
            failures->push_back(failed_font(name, pkg_assets::reader::format_read_error(font.error())));
        return std::nullopt;
    }
    // The font is moved into entry first, so the loop below must read the texture list from entry
    // and not from the moved-from local.
    HudFont entry{std::string(name), {std::move(*font), {}}};
    // A page whose texture fails still gets an empty element, so pages stays in step with the
    // font's own texture list and page numbers keep their meaning.
    for (const pkg_assets::package::ObjectRef page : entry.font.font.textures)
        entry.font.pages.push_back(texture_image(loader.cache, object->package, page));
    return entry;
}

// Whether the failure list names the font already: as itself or with its read error.
bool listed(const std::vector<std::string>& missing, std::string_view font)
{
    // The name goes through field_value first, because the entries in the list were written in
    // that form.
    const std::string name = havenrun::field_value(font);
    return std::ranges::any_of(missing, [&](const std::string& entry) {
        // Checking for the colon keeps a shared prefix from counting as a match: for "Pkg.Font",
        // the entry "Pkg.Font:error" matches but "Pkg.Font2" does not.
        return entry == name || (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == ':');
    });
}

void read_size_fonts(Loader& loader, const PackageObject& cls, Hud& hud)
{
    std::vector<HudFont> fonts;
    // Shared by both arrays, so a font named in several slots is loaded once and the slots share
    // one index. Failures are remembered too, as an empty FontRef, which avoids reading a bad font
    // again.
    std::unordered_map<std::string, FontRef> by_name;
    std::vector<std::string> missing;
    const auto read_array = [&](std::string_view array, std::array<FontRef, FONT_SIZES>& slots) {
        for (std::uint32_t i = 0; i < FONT_SIZES; ++i) {
            const Default found = default_of(loader, cls, array, i);
            const auto* name = found.value ? std::get_if<props::Str>(found.value) : nullptr;
            // A slot with no string value keeps whatever the Hud already held there and is not
            // reported as missing.
            if (!name)
                continue;
            // The key is lower-cased so that names differing only in ASCII case share one font.
            // Loading and logging still use the original spelling.
            const std::string key = pkg_assets::text::ascii_lower(name->text);
            FontRef result;
            if (const auto known = by_name.find(key); known != by_name.end()) {
                result = known->second;
            } else {
                if (std::optional<HudFont> font = load_font(loader, name->text, &missing)) {
                    // Taken before the push, so it is the index the new font is about to get: 0
                    // for the first, 1 for the second.
                    result = fonts.size();
                    fonts.push_back(std::move(*font));
                }
                by_name.emplace(key, result);
            }
            // If load_font has already added the name with a read error, a second entry without
            // the error would be noise. The check also stops a repeated failed name from being
            // listed again.
            if (!result && !listed(missing, name->text))
                missing.push_back(havenrun::field_value(name->text));
            slots[i] = result;
        }
    };
    read_array("FontArrayNames", hud.fonts_by_size);
    read_array("SmallFontArrayNames", hud.small_fonts_by_size);
    std::vector<std::string> loaded;
    // Counts the pages that have a texture, not the total: a font with three pages of which one
    // failed is logged with "2pages".
    for (const HudFont& font : fonts)
        loaded.push_back(fmt::format("{}:{}pages", havenrun::field_value(font.name),
                                     std::ranges::count_if(font.font.pages, [](const auto& p) { return p.has_value(); })));
    havenrun::write_event("hud_fonts",
                          fmt::format("loaded=[{}] missing=[{}]", fmt::join(loaded, " "), fmt::join(missing, " ")));
    // Replaces the whole list. The indices stored in the slots were counted from the start of this
    // local vector, so hud.fonts must not have gained other entries before this point.
    hud.fonts = std::move(fonts);
}

// Appends to hud.fonts, so it has to run after read_size_fonts, whose final assignment would
// discard these entries. The names are not compared with fonts already loaded, so a repeated name
// gets its own entry.
void read_waiting_fonts(Loader& loader, const PackageObject& cls, Hud& hud)
{
    std::array<std::string, 2> names;
    for (std::uint32_t i = 0; i < 2; ++i) {
        const Default found = default_of(loader, cls, "WaitingFontArrayNames", i);
        const auto* name = found.value ? std::get_if<props::Str>(found.value) : nullptr;
        if (!name)
            continue;
        // Null turns off failure reporting; a font that fails shows up as None in the event below.
        if (std::optional<HudFont> font = load_font(loader, name->text, nullptr)) {
            // With nine fonts already in the list, the new one gets index 9, and the push below
            // puts it there.
            hud.waiting_fonts[i] = hud.fonts.size();
            names[i] = pkg_assets::text::quoted(name->text);
            hud.fonts.push_back(std::move(*font));
        }
    }
    // The names entry is filled exactly when the slot gets an index, so it is not empty by
    // omission when Some is printed.
    const auto slot = [&](std::size_t i) { return hud.waiting_fonts[i] ? "Some(" + names[i] + ")" : std::string("None"); };
    havenrun::write_event("hud_waiting_fonts", fmt::format("loaded=({}, {})", slot(0), slot(1)));
}

// ---- splashes

std::optional<Oscillator> oscillator_of(const Loader& loader, const PackageObject& object, const props::PropertyList& own)
{
    // A value set on the object itself takes precedence, and the class default fills in what the
    // object leaves out.
    const auto value = [&](std::string_view name) { return defaults::own_or_default(loader.classes, object, own, name); };
    const auto number = [&](std::string_view name) {
        // The result is held in a local because number_of takes a pointer, which has to stay valid
        // during the call.
        const auto found = value(name);
        return number_of(found ? &*found : nullptr);
    };
    const auto byte = [&](std::string_view name) {
        const auto found = value(name);
        return byte_of(found ? &*found : nullptr);
    };
    Oscillator wobble;
    // In each pair, element 0 is the U axis and element 1 the V axis.
    wobble.rate = {number("UOscillationRate"), number("VOscillationRate")};
    wobble.phase = {number("UOscillationPhase"), number("VOscillationPhase")};
    wobble.amplitude = {number("UOscillationAmplitude"), number("VOscillationAmplitude")};
    wobble.kind = {byte("UOscillationType"), byte("VOscillationType")};
    return wobble;
}

// Follows the material chain from the splash texture to its first TexOscillator.
std::optional<Oscillator> find_wobble(const Loader& loader, const SharedPackage& package,
                                      pkg_assets::package::ObjectRef ref)
{
    std::optional<PackageObject> object = pkg_assets::package_set::resolve_object(loader.set, package, ref);
    // Step 0 looks at the splash texture itself. With the limit of 8, an oscillator that is the
    // eighth object is still found and one that is the ninth is not.
    for (std::size_t step = 0; object && step < WOBBLE_SEARCH; ++step) {
        const auto own = props::export_properties(*object->package, object->index);
        // An object whose properties cannot be read ends the search with no wobble, and the splash
        // keeps its texture.
        if (!own)
            return std::nullopt;
        // Tested before Material is followed, so the oscillator nearest to the splash texture wins
        // when the chain holds more than one.
        if (pkg_assets::package::object_class_name(*object) == "TexOscillator")
            return oscillator_of(loader, *object, *own);
        const props::Property* material = props::find_property(*own, *object->package, "Material");
        const auto* next = material ? std::get_if<props::Object>(&material->value) : nullptr;
        if (!next)
            return std::nullopt;
        // The reference belongs to the package of the current object, not to the starting package,
        // since an earlier step may have crossed into another one.
        object = pkg_assets::package_set::resolve_object(loader.set, object->package, next->ref);
    }
    return std::nullopt;
}

// Prints the index of the texture, or None. An index of 0 is a valid texture and prints as
// Some(0).
std::string index_text(const TextureRef& ref)
{
    return ref ? fmt::format("Some({})", *ref) : std::string("None");
}

std::string wobble_text(const std::optional<Oscillator>& wobble)
{
    if (!wobble)
        return "None";
    namespace text = pkg_assets::text;
    const auto pair = [](const std::array<float, 2>& v) {
        return fmt::format("({}, {})", text::debug_real(v[0]), text::debug_real(v[1]));
    };
    // Doubled braces are how fmt prints a single literal brace.
    return fmt::format("Some(Oscillator {{ rate: {}, phase: {}, amplitude: {}, kind: ({}, {}) }})", pair(wobble->rate),
                       pair(wobble->phase), pair(wobble->amplitude), wobble->kind[0], wobble->kind[1]);
}

void read_splashes(Loader& loader, Hud& hud, std::vector<std::string>& absent)
{
    for (std::size_t kind = 0; kind < SPLASH_CLASSES.size(); ++kind) {
        const auto cls = pkg_assets::package_set::lookup_object_path(loader.set, SPLASH_CLASSES[kind]);
        // The slot is left as it was and the class goes into the absent list. The later loop still
        // logs that slot, so the event has four entries in any case.
        if (!cls) {
            absent.emplace_back(SPLASH_CLASSES[kind]);
            continue;
        }
        DamageSplash& splash = hud.damage_splashes[kind];
        const Default tex = default_of(loader, *cls, "HUDDamageTex");
        const auto* object = tex.value ? std::get_if<props::Object>(tex.value) : nullptr;
        splash.texture = std::nullopt;
        splash.wobble = std::nullopt;
        if (object) {
            // The same reference is used twice: once to fetch the picture, and once as the start
            // of the search for the oscillator that moves it.
            splash.texture = texture_image(loader.cache, tex.package, object->ref);
            splash.wobble = find_wobble(loader, tex.package, object->ref);
        }
        // Read even when the class has no texture; a missing HUDTime gives 0.
        splash.time = number_default(loader, *cls, "HUDTime");
    }
    hud.gore_splash = texture_by_path(loader.cache, GORE_SPLASH);
    std::vector<std::string> entries;
    for (std::size_t kind = 0; kind < SPLASH_CLASSES.size(); ++kind) {
        const DamageSplash& splash = hud.damage_splashes[kind];
        entries.push_back(fmt::format("{}:texture={},time={},wobble={}", HURT_NAMES[kind], index_text(splash.texture),
                                      pkg_assets::text::plain(splash.time), wobble_text(splash.wobble)));
    }
    havenrun::write_event("hud_splashes",
                          fmt::format("{} gore={}", fmt::join(entries, " "), index_text(hud.gore_splash)));
}

// ---- weapons

AmmoLayout layout_of(const Loader& loader, const PackageObject& cls)
{
    // One row of the layout table: a weapon that is one of the classes gets this kind and icon.
    struct Rule {
        std::initializer_list<std::string_view> classes;
        AmmoKind kind;
        std::string_view icon;
    };
    static const Rule rules[] = {
        {{"LAW"}, AmmoKind::Single, "LawRocketIcon"},
        {{"Crossbow"}, AmmoKind::Single, "ArrowheadIcon"},
        {{"CrossBuzzSaw"}, AmmoKind::Single, "SawAmmoIcon"},
        {{"PipeBombExplosive"}, AmmoKind::Single, "PipeBombIcon"},
        {{"M79GrenadeLauncher", "SPGrenadeLauncher"}, AmmoKind::Single, "M79Icon"},
        {{"HuskGun"}, AmmoKind::Single, "HuskAmmoIcon"},
        {{"Flamethrower"}, AmmoKind::Flamethrower, ""},
        {{"Shotgun", "BoomStick", "Winchester", "BenelliShotgun"}, AmmoKind::Shotgun, ""},
        {{"ZEDGun"}, AmmoKind::ZedGun, ""},
    };
    // The first match wins, so order matters for a class that satisfies two rules. Subclasses
    // match through class_is_a: a weapon that is a Crossbow but not a LAW passes the first rule by
    // and gets Single with ArrowheadIcon.
    for (const Rule& rule : rules)
        for (const std::string_view name : rule.classes)
            if (defaults::class_is_a(loader.classes, cls, name))
                return {rule.kind, std::string(rule.icon)};
    // Weapons that match no rule get a default-constructed layout.
    return {};
}

// Tries the direct object reference first and then a text path stored under the same name with
// "Ref" added, so "HudImage" falls back to "HudImageRef".
TextureRef weapon_image(Loader& loader, const PackageObject& cls, std::string_view name)
{
    const Default image = default_of(loader, cls, name);
    const auto* object = image.value ? std::get_if<props::Object>(image.value) : nullptr;
    // A null reference counts as not set and leads to the fallback. A reference that is set
    // decides the result even if its texture cannot be loaded; the path is not tried then.
    if (object && !object->ref.is_null())
        return texture_image(loader.cache, image.package, object->ref);
    const Default path = default_of(loader, cls, std::string(name) + "Ref");
    const auto* text = path.value ? std::get_if<props::Str>(path.value) : nullptr;
    return text ? texture_by_path(loader.cache, text->text) : std::nullopt;
}

void read_weapons(Loader& loader, Hud& hud)
{
    for (const std::string_view name : HUD_WEAPONS) {
        const std::string path = "BHMod." + std::string(name);
        const auto cls = pkg_assets::package_set::lookup_object_path(loader.set, path);
        // Skipped without an entry in the absent list, so the weapon count in the log is the sign
        // that some names did not resolve.
        if (!cls)
            continue;
        WeaponHud weapon;
        weapon.layout = layout_of(loader, *cls);
        // The flags below follow inheritance, so a subclass of one of these weapons gets the same
        // flag as its parent.
        const auto is_a = [&](std::string_view super) { return defaults::class_is_a(loader.classes, *cls, super); };
        weapon.is_syringe = is_a("Syringe");
        weapon.is_welder = is_a("Welder");
        weapon.is_medic_gun = is_a("MP7MMedicGun") || is_a("MP5MMedicGun");
        weapon.is_husk_gun = is_a("HuskGun");
        const Default torch = default_of(loader, *cls, "bTorchEnabled");
        const auto* flag = torch.value ? std::get_if<props::Bool>(torch.value) : nullptr;
        // True only when the default exists, is a Bool and is set.
        weapon.torch = flag && flag->value;
        weapon.hud_image = weapon_image(loader, *cls, "HudImage");
        weapon.selected_hud_image = weapon_image(loader, *cls, "SelectedHudImage");
        // The key is the full path in lower case, such as "bhmod.knife". Lookups must use the same
        // form.
        hud.weapons.insert_or_assign(pkg_assets::text::ascii_lower(path), weapon);
    }
}

void log_loaded(const Hud& hud, const TextureCache& cache, const std::vector<std::string>& absent)
{
    std::vector<std::string> layouts;
    // Weapons with the Clips layout are left out of the list as the ordinary case, while the
    // weapons count still includes them.
    for (const auto& [key, weapon] : hud.weapons)
        if (weapon.layout.kind != AmmoKind::Clips)
            layouts.push_back(fmt::format("{}:{}", havenrun::field_value(key.starts_with("bhmod.") ? key.substr(6) : key),
                                          layout_text(weapon.layout)));
    // Sorting makes the log line independent of the order in which the map is walked.
    std::ranges::sort(layouts);
    havenrun::write_event("hud_loaded",
                          fmt::format("sprites={} numerics={} textures={} missing_textures=[{}] absent=[{}] alpha={} "
                                      "weapons={} layouts=[{}]",
                                      hud.sprites.size(), hud.numerics.size(), cache.textures.size(),
                                      havenrun::joined_field_values(cache.missing, " "), fmt::join(absent, " "), hud.alpha,
                                      hud.weapons.size(), fmt::join(layouts, " ")));
}

void read_perks(Loader& loader, const PackageObject& cls, Hud& hud)
{
    // Counts perks for which both the plain and the gold icon loaded; a perk with just one of them
    // adds nothing.
    std::size_t icons = 0;
    for (std::size_t perk = 0; perk < PERK_ICON_PATHS.size(); ++perk) {
        hud.perk_icons[perk].icon = texture_by_path(loader.cache, PERK_ICON_PATHS[perk][0]);
        hud.perk_icons[perk].gold_icon = texture_by_path(loader.cache, PERK_ICON_PATHS[perk][1]);
        icons += hud.perk_icons[perk].icon && hud.perk_icons[perk].gold_icon ? 1 : 0;
    }
    hud.vet_star = texture_default(loader, cls, "VetStarMaterial");
    hud.vet_star_gold = texture_default(loader, cls, "VetStarGoldMaterial");
    hud.vet_star_size = number_default(loader, cls, "VetStarSize");
    hud.veterancy_mat_scale_factor = number_default(loader, cls, "VeterancyMatScaleFactor");
    namespace text = pkg_assets::text;
    havenrun::write_event("hud_perk_icons",
                          fmt::format("icons={} stars={} star_size={} scale={}", icons,
                                      (hud.vet_star ? 1 : 0) + (hud.vet_star_gold ? 1 : 0),
                                      text::plain(hud.vet_star_size), text::plain(hud.veterancy_mat_scale_factor)));
}

void read_health_bar(Loader& loader, const PackageObject& cls, Hud& hud)
{
    // These are plain class defaults: a missing number is stored as 0 and a missing texture as an
    // empty reference, with no entry in the absent list.
    hud.white = texture_default(loader, cls, "WhiteMaterial");
    hud.enemy_health_bar_length = number_default(loader, cls, "EnemyHealthBarLength");
    hud.enemy_health_bar_height = number_default(loader, cls, "EnemyHealthBarHeight");
    hud.health_bar_cutoff_dist = number_default(loader, cls, "HealthBarCutoffDist");
    namespace text = pkg_assets::text;
    havenrun::write_event("hud_health_bar",
                          fmt::format("white={} length={} height={} cutoff={}", hud.white ? "true" : "false",
                                      text::plain(hud.enemy_health_bar_length),
                                      text::plain(hud.enemy_health_bar_height),
                                      text::plain(hud.health_bar_cutoff_dist)));
}

std::string size_text(const TextureCache& cache, const TextureRef& ref)
{
    // The range check comes before the element access, so an index beyond the cache prints None
    // instead of reading past the end.
    if (!ref || *ref >= cache.textures.size())
        return "None";
    const menus::gui::GuiTexture& texture = cache.textures[*ref];
    return fmt::format("Some(Vec2({}, {}))", pkg_assets::text::debug_real(texture.width),
                       pkg_assets::text::debug_real(texture.height));
}

void read_weapon_bar(Loader& loader, const PackageObject& cls, Hud& hud)
{
    hud.inventory_x = number_default(loader, cls, "InventoryX");
    hud.inventory_y = number_default(loader, cls, "InventoryY");
    hud.inventory_box_width = number_default(loader, cls, "InventoryBoxWidth");
    hud.inventory_box_height = number_default(loader, cls, "InventoryBoxHeight");
    hud.border_size = number_default(loader, cls, "BorderSize");
    hud.inventory_fade_time = number_default(loader, cls, "InventoryFadeTime");
    hud.inventory_background = texture_default(loader, cls, "InventoryBackgroundTexture");
    hud.selected_inventory_background = texture_default(loader, cls, "SelectedInventoryBackgroundTexture");
    // Uses hud.weapons, so read_weapons must have run. A weapon counts when both its normal and
    // its selected picture loaded; three such weapons out of five are logged as 3/5.
    const auto with_images = std::ranges::count_if(hud.weapons, [](const auto& entry) {
        return entry.second.hud_image.has_value() && entry.second.selected_hud_image.has_value();
    });
    namespace text = pkg_assets::text;
    havenrun::write_event(
        "hud_weapon_bar",
        fmt::format("x={} y={} box_w={} box_h={} border={} fade={} background={} selected_background={} "
                    "weapons_with_images={}/{}",
                    text::plain(hud.inventory_x), text::plain(hud.inventory_y), text::plain(hud.inventory_box_width),
                    text::plain(hud.inventory_box_height), text::plain(hud.border_size),
                    text::plain(hud.inventory_fade_time), size_text(loader.cache, hud.inventory_background),
                    size_text(loader.cache, hud.selected_inventory_background), with_images, hud.weapons.size()));
}

} // namespace

// Opens the packages, finds the HUD class and runs the readers in turn on one shared Loader. Most
// missing data ends as zeros, empty references or log entries instead of stopping the load; a HUD
// class that is not found ends it early.
Hud read_hud(const std::filesystem::path& install, core::Assets<render::gpu::Image>& images)
{
    Hud hud;
    const PackageSet set = pkg_assets::package_set::open(install);
    const defaults::ClassIndex classes = defaults::build_class_index(set);
    const auto cls = pkg_assets::package_set::lookup_object_path(set, HUD_CLASS);
    // Returns before loaded is set, so callers can tell this Hud from a filled one.
    if (!cls) {
        havenrun::write_event("hud_loaded", "found=false");
        return hud;
    }
    std::vector<menus::gui::GuiTexture> textures;
    std::vector<std::string> missing;
    std::unordered_map<std::string, CachedTexture> by_path;
    TextureCache cache{textures, missing, set, images, by_path};
    Loader loader{set, classes, cache};
    std::vector<std::string> absent;
    hud.alpha = byte_of(default_of(loader, *cls, "BHHUDAlpha").value);
    read_sprites(loader, *cls, hud, absent);
    read_numerics(loader, *cls, hud, absent);
    read_digits(loader, *cls, "DigitsSmall", hud.digits_small, absent);
    read_digits(loader, *cls, "DigitsBig", hud.digits_big, absent);
    // Keep these two font calls in this order: the first assigns hud.fonts and the second appends
    // to it.
    read_size_fonts(loader, *cls, hud);
    read_waiting_fonts(loader, *cls, hud);
    hud.clock_circle = texture_by_path(cache, CLOCK_CIRCLE);
    hud.bio_circle = texture_by_path(cache, BIO_CIRCLE);
    read_splashes(loader, hud, absent);
    read_weapons(loader, hud);
    // Placed after the last reader that adds to absent. The texture count and the missing textures
    // it logs do not cover what the three readers below look up.
    log_loaded(hud, cache, absent);
    read_perks(loader, *cls, hud);
    read_health_bar(loader, *cls, hud);
    read_weapon_bar(loader, *cls, hud);
    // Moved out after the last reader, because size_text still looks at cache textures while
    // read_weapon_bar writes its event.
    hud.textures = std::move(textures);
    // Set at the end, once the readers have run. It says that the class was found and read, not
    // that each texture or font loaded.
    hud.loaded = true;
    return hud;
}

// Replaces the Hud resource as a whole, so nothing from an earlier value is kept. Without a map
// request the install path is empty.
void load_hud(core::ResMut<Hud> hud, std::optional<core::Res<world::map::MapRequest>> request,
              std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images)
{
    // Gives read_hud an image store to refer to when the resource is absent. It is local, so
    // whatever is put into it is dropped when this function returns.
    core::Assets<render::gpu::Image> no_images;
    *hud = read_hud(request ? (*request)->root : std::filesystem::path(), images ? **images : no_images);
}

} // namespace game::hud
