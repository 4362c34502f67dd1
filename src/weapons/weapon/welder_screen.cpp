/*
 * Builds and refreshes the picture on the welder's screen from package assets and door weld state.
 * Loading resolves the welder class once, decodes its background and font, and creates one image
 * plus the material that shows it. Each update then finds the carried welder, puts that material
 * on its mesh, picks the door to report and turns its weld into text. The state between updates
 * lives in the WelderScreen resource, so the pixels are repainted only when text or colour differ
 * from what was last drawn. Assets that fail to load leave a plainer screen instead of stopping
 * the load.
 */
#include "weapons/weapon/welder_screen.hpp"

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/properties.hpp"
#include "player/walk.hpp"
#include "weapons/weapon/load.hpp"
#include "weapons/weapon/mod.hpp"
#include "world/door.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace weapons::weapon::welder_screen {

namespace {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace pset = pkg_assets::package_set;
namespace tex = pkg_assets::texture;
using havenrun::field_value;
using havenrun::write_event;
using pkg_assets::package::PackageObject;

// Pixel rows, counted from the top of the 256-row screen, where the top edge of each text line's
// glyphs is placed.
constexpr int INTEGRITY_TOP = 50;
constexpr int TEXT_TOP = 85;

// Decodes the first mip only. Gives nothing when the texture can't be read, has no mips, or its
// pixels don't decode.
std::optional<RgbaImage> decode_texture(const pset::PackageSet& set, const PackageObject& object)
{
    const auto texture = tex::read_texture(*object.package, object.index);
    if (!texture || texture->mips.empty())
        return std::nullopt;
    // A palette that is named but can't be resolved or read stays empty here; decode_mip is then
    // called without one, and its result decides whether there is an image.
    std::optional<std::vector<tex::PaletteColor>> palette;
    if (!texture->palette.is_null())
        if (const auto found = pset::resolve_object(set, object.package, texture->palette))
            if (auto colours = tex::read_palette(*found->package, found->index))
                palette = std::move(*colours);
    const tex::Mip& mip = texture->mips.front();
    // The span only borrows the local palette, which outlives this call.
    auto pixels = tex::decode_mip(texture->format, mip,
                                  palette ? std::optional<std::span<const tex::PaletteColor>>(*palette) : std::nullopt);
    if (!pixels)
        return std::nullopt;
    return RgbaImage{std::move(*pixels), mip.width, mip.height};
}

// Falls back to opaque mid grey in three cases: no welder class, no BackColor default, or a
// BackColor that isn't a colour value.
Rgba back_color(const cd::ClassIndex& classes, const std::optional<PackageObject>& welder)
{
    if (!welder)
        return {128, 128, 128, 255};
    const auto found = cd::default_property(classes, *welder, "BackColor");
    const auto* colour = found ? std::get_if<props::Color>(&found->value) : nullptr;
    return colour ? Rgba{colour->r, colour->g, colour->b, colour->a} : Rgba{128, 128, 128, 255};
}

// The object's own property `name`, when it is an object reference, resolved.
std::optional<PackageObject> object_property(const pset::PackageSet& set, const PackageObject& object,
                                             std::string_view name)
{
    const auto list = props::export_properties(*object.package, object.index);
    if (!list)
        return std::nullopt;
    const props::Property* property = props::find_property(*list, *object.package, name);
    const auto* ref = property ? std::get_if<props::Object>(&property->value) : nullptr;
    if (!ref || ref->ref.is_null())
        return std::nullopt;
    // The reference is resolved starting from the package that holds the object, since that is
    // where it was read.
    return pset::resolve_object(set, object.package, ref->ref);
}

// Follows two steps: the screen object by its path, then the texture its own Texture property
// points to. A failure at either step, or in decoding, gives no background, and fill_background
// then paints black.
std::optional<RgbaImage> read_background(const pset::PackageSet& set)
{
    const auto screen = pset::find_object_by_path(set, SCREEN_OBJECT);
    if (!screen)
        return std::nullopt;
    const auto texture = object_property(set, *screen, "Texture");
    return texture ? decode_texture(set, *texture) : std::nullopt;
}

// An empty result means a screen without text, which draw_screen accepts. A missing welder or an
// unset NameFont is silent; a font that is named but not found or not readable is logged with its
// reason.
std::optional<ScreenFont> read_font(const pset::PackageSet& set, const cd::ClassIndex& classes,
                                    const std::optional<PackageObject>& welder)
{
    if (!welder)
        return std::nullopt;
    // The path is read apart from the object so that "no font named" can be told from "named but
    // not found", and so the second case can log the name.
    const auto named = load::reference_path(classes, *welder, "NameFont");
    if (!named)
        return std::nullopt; // no font named: the screen shows no text, as the class asks
    const auto object = load::object_value(set, classes, *welder, "NameFont");
    if (!object) {
        write_event("welder_screen_font_refused", fmt::format("font={} reason=not_found", field_value(*named)));
        return std::nullopt;
    }
    const std::optional<std::string> path = pkg_assets::package::object_path(*object);
    auto font = tex::read_font(*object->package, object->index);
    if (!font) {
        write_event("welder_screen_font_refused",
                    fmt::format("font={} reason=unreadable error={}", field_value(*path),
                                field_value(pkg_assets::reader::format_read_error(font.error()))));
        return std::nullopt;
    }
    ScreenFont loaded{std::move(*font), {}};
    // Adds one page per font texture, even when it fails to decode, because glyphs pick their page
    // by position. Skipping a failed page would shift the later ones and draw glyphs from the
    // wrong image.
    for (const auto page : loaded.font.textures) {
        const auto found = pset::resolve_object(set, object->package, page);
        loaded.pages.push_back(found ? decode_texture(set, *found).value_or(RgbaImage{}) : RgbaImage{});
    }
    write_event("welder_screen_font", fmt::format("font={} pages={}", field_value(*path), loaded.pages.size()));
    return loaded;
}

// Counts pages that hold pixels. It can be lower than the page count logged by read_font, which
// includes the empty placeholders.
std::size_t pages_loaded(const std::optional<ScreenFont>& font)
{
    if (!font)
        return 0;
    return static_cast<std::size_t>(
        std::ranges::count_if(font->pages, [](const RgbaImage& page) { return !page.pixels.empty(); }));
}

std::string color_text(const Rgba& c)
{
    return fmt::format("({},{},{},{})", c[0], c[1], c[2], c[3]);
}

// Clamps before narrowing: screen_text passes values outside a byte, such as 255 - 2 * 200 = -145,
// which becomes 0.
std::uint8_t channel(float value)
{
    return pkg_assets::saturating_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

// Tells whether the buffer really covers width x height RGBA pixels, so callers may index it by
// those sizes. The product is formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass
// for any buffer.
bool usable(const RgbaImage& image)
{
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() >= static_cast<std::uint64_t>(image.width) * image.height * 4;
}

// Paints all pixels opaque, so nothing of the previous drawing survives. The caller must have
// sized the buffer to the full screen first, as draw_screen does.
void fill_background(std::vector<std::uint8_t>& pixels, const std::optional<RgbaImage>& background, const Rgba& tint)
{
    for (std::uint32_t y = 0; y < SCREEN_SIZE; ++y)
        for (std::uint32_t x = 0; x < SCREEN_SIZE; ++x) {
            std::uint8_t* out = &pixels[(static_cast<std::size_t>(y) * SCREEN_SIZE + x) * 4];
            if (!background || !usable(*background)) {
                out[0] = out[1] = out[2] = 0;
                out[3] = 255;
                continue;
            }
            // The remainders repeat a background smaller than the screen and crop a larger one.
            // With a 128-pixel-wide image, screen column 200 reads column 72.
            const std::uint8_t* in =
                &background->pixels[((static_cast<std::size_t>(y % background->height) * background->width) +
                                     x % background->width) * 4];
            // Multiplies each channel by the tint, where 255 keeps it unchanged: a texel of 200
            // under a tint of 128 gives 200 * 128 / 255 = 100.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(in[c] * tint[c] / 255);
            out[3] = 255;
        }
}

// Glyph sizes and positions come from the file: sums are kept in 64 bits.
std::int64_t advance_of(const ScreenFont& font, const tex::FontGlyph& glyph)
{
    return static_cast<std::int64_t>(glyph.u_size) + font.font.kerning;
}

// Sums the advances exactly as draw_line steps, skipping characters without a glyph. The two must
// agree or the text is no longer centred.
std::int64_t line_width(const ScreenFont& font, std::string_view text)
{
    std::int64_t width = 0;
    // Going through unsigned char keeps bytes above 127 from becoming negative character codes.
    for (const char ch : text)
        if (const auto glyph = tex::font_glyph(font.font, static_cast<unsigned char>(ch)))
            width += advance_of(font, *glyph);
    return width;
}

// Draws one tinted texel over the pixel beneath, using the texel's alpha times the colour's. A
// white texel of alpha 128 in opaque white over black gives (128 * 255 + 127 * 0) / 255 = 128. The
// destination's alpha isn't touched and stays at the 255 set by fill_background.
void blend_pixel(std::uint8_t* out, const std::uint8_t* texel, const Rgba& colour)
{
    const int a = texel[3] * colour[3] / 255;
    for (int c = 0; c < 3; ++c) {
        const int tinted = texel[c] * colour[c] / 255;
        out[c] = static_cast<std::uint8_t>((a * tinted + (255 - a) * out[c]) / 255);
    }
}

// Brings a texture coordinate into 0..size-1, also from below zero, where C++'s remainder is
// negative: -1 with size 256 gives -1 + 256 = 255. The size must not be zero; draw_glyph ensures
// this through usable.
std::uint32_t wrapped(std::int64_t coordinate, std::uint32_t size)
{
    const std::int64_t n = size;
    return static_cast<std::uint32_t>(((coordinate % n) + n) % n);
}

// Only the glyph's pixels that land on the screen are visited.
void draw_glyph(std::vector<std::uint8_t>& pixels, const RgbaImage& page, const tex::FontGlyph& glyph,
                std::int64_t left, std::int64_t top, const Rgba& colour)
{
    // A page that failed to decode is an empty image, so its glyphs are left out here.
    if (!usable(page))
        return;
    const std::int64_t size = SCREEN_SIZE;
    // Clips in glyph coordinates. With left = -5 the loop starts at glyph column 5; with left =
    // 250 and a 10-pixel glyph it ends at column 6, which is screen column 256. A glyph wholly off
    // the screen gives an empty range.
    const std::int64_t x0 = std::max<std::int64_t>(0, -left), x1 = std::min<std::int64_t>(glyph.u_size, size - left);
    const std::int64_t y0 = std::max<std::int64_t>(0, -top), y1 = std::min<std::int64_t>(glyph.v_size, size - top);
    for (std::int64_t gy = y0; gy < y1; ++gy)
        for (std::int64_t gx = x0; gx < x1; ++gx) {
            const std::uint32_t u = wrapped(glyph.start_u + gx, page.width);
            const std::uint32_t v = wrapped(glyph.start_v + gy, page.height);
            blend_pixel(&pixels[static_cast<std::size_t>((top + gy) * size + left + gx) * 4],
                        &page.pixels[(static_cast<std::size_t>(v) * page.width + u) * 4], colour);
        }
}

void draw_line(std::vector<std::uint8_t>& pixels, const ScreenFont& font, std::string_view text, int top,
               const Rgba& colour)
{
    // Centres the line: a width of 100 starts at (256 - 100) / 2 = 78. A line wider than the
    // screen starts at a negative x, which draw_glyph clips.
    std::int64_t x = (static_cast<std::int64_t>(SCREEN_SIZE) - line_width(font, text)) / 2;
    for (const char ch : text) {
        const auto glyph = tex::font_glyph(font.font, static_cast<unsigned char>(ch));
        if (!glyph)
            continue;
        // The index comes from the font file, so it is checked against the pages. The pen still
        // advances when the page is missing, keeping the following glyphs in place.
        if (glyph->texture_index < font.pages.size())
            draw_glyph(pixels, font.pages[glyph->texture_index], *glyph, x, top, colour);
        x += advance_of(font, *glyph);
    }
}

// Returns the first weapon whose class path matches, ignoring case. The index is written only on a
// match, so callers must check the pointer before using it.
const WeaponDef* carried_welder(const Weapons& weapons, std::size_t& index)
{
    for (std::size_t i = 0; i < weapons.weapons.size(); ++i)
        if (props::eq_ignore_case(weapons.weapons[i].class_path, WELDER_CLASS)) {
            index = i;
            return &weapons.weapons[i];
        }
    return nullptr;
}

// The welder's first section on the screen's skin slot.
std::optional<std::size_t> screen_section(const WeaponDef& welder)
{
    const auto& slots = welder.mesh.mesh.material_textures;
    for (std::size_t i = 0; i < welder.mesh.parts.size(); ++i) {
        const std::uint32_t part = welder.mesh.parts[i].part;
        // The part number is checked against the slot list because the two are separate arrays.
        // The result is the position in the parts list, not the part number, and skin_once uses it
        // to index the weapon's entities.
        if (part < slots.size() && slots[part] == SCREEN_SKIN_SLOT)
            return i;
    }
    return std::nullopt;
}

// Swaps the screen section's material for the one showing the drawn image. It is tried on each
// update until the section, its entity and the material component are all found; only then does
// the flag stop further attempts.
void skin_once(WelderScreen& screen, const WeaponDef& welder, ScreenParts& parts)
{
    if (screen.skinned)
        return;
    const auto section = screen_section(welder);
    if (!section || *section >= welder.entities.size())
        return;
    auto* material = parts.get(welder.entities[*section]);
    if (!material)
        return;
    material->material = screen.material;
    screen.skinned = true;
    write_event("welder_screen_skin", fmt::format("part={} slot={}", SCREEN_SKIN_SLOT, *section));
}

// Turns an engine position into served-game axes and units: engine (1, 2, 3) becomes (-3, 1, 2) /
// 0.02 = (-150, 50, 100).
glm::vec3 served_position(glm::vec3 engine)
{
    return glm::vec3{-engine.z, engine.x, engine.y} / 0.02f;
}

// Index into Doors::doors, or empty when the screen has no door to show.
struct Target {
    std::optional<std::size_t> door;
};

// Picks the door for the current mode and updates the screen's percent and no_target flag. The
// player position must be in served-game units, like the weapon range it is measured with.
Target find_target(WelderScreen& screen, const world::door::Doors* doors, const world::door::WeldView* view,
                   glm::vec3 player)
{
    const std::optional<std::size_t> door =
        view ? (screen.mode == 0 ? view->last_weld_door : view->last_unweld_door) : std::nullopt;
    // The index comes from another resource than the door list, so it is checked against the list
    // before use.
    if (!doors || !door || *door >= doors->doors.size()) {
        screen.no_target = true;
        return {};
    }
    const world::door::DoorEntry& entry = doors->doors[*door];
    // The reach is one and a half times the weapon range, 135 units for the default 90; a door at
    // exactly that distance still counts.
    if (glm::distance(player, entry.mover.pos) > 1.5f * screen.weapon_range) {
        screen.no_target = true;
        return {};
    }
    // Guards the division. For a door without a positive maximum the percent keeps its previous
    // value.
    if (entry.max_weld > 0.0f)
        screen.percent = entry.weld / entry.max_weld * 100.0f;
    screen.no_target = false;
    return {door};
}

void redraw(WelderScreen& screen, core::Assets<render::gpu::Image>* images, const ScreenText& shown)
{
    // The drawn text starts out empty, which differs from any string, so the first call gets past
    // this check.
    if (screen.drawn_text && *screen.drawn_text == shown.text && screen.drawn_color == shown.color)
        return;
    if (render::gpu::Image* image = images ? images->get_mut(screen.image) : nullptr) {
        image->data.bytes.resize(static_cast<std::size_t>(SCREEN_SIZE) * SCREEN_SIZE * 4);
        draw_screen(image->data.bytes, screen, shown);
        image->modified();
    }
    screen.drawn_text = shown.text;
    screen.drawn_color = shown.color;
}

} // namespace

// Works without the welder class too: the result then has the grey tint, the default range and no
// font. The returned value owns the decoded assets and the handles that later updates need.
WelderScreen load_welder_screen(const pset::PackageSet& set, const cd::ClassIndex& classes,
                                core::Assets<render::gpu::Image>& images,
                                core::Assets<render::gpu::StandardMaterial>& materials)
{
    const std::optional<PackageObject> welder = pset::lookup_object_path(set, WELDER_CLASS);
    WelderScreen screen;
    screen.back_color = back_color(classes, welder);
    if (welder)
        screen.weapon_range = load::float_value(classes, *welder, "weaponRange").value_or(90.0f);
    screen.background = read_background(set);
    screen.font = read_font(set, classes, welder);

    render::gpu::Image image;
    image.data.width = SCREEN_SIZE;
    image.data.height = SCREEN_SIZE;
    image.data.srgb = true;
    // Starts with all bytes zero, transparent black, until redraw paints the first frame.
    image.data.bytes.assign(static_cast<std::size_t>(SCREEN_SIZE) * SCREEN_SIZE * 4, 0);
    screen.image = images.add(std::move(image));
    render::gpu::StandardMaterial material;
    // The image has to be in the store before this point, since the material refers to it by
    // handle. Later redraws change that same image, so the material never needs replacing.
    material.base_color_texture = screen.image;
    // Unlit, so the text colours don't depend on the light around the weapon.
    material.unlit = true;
    screen.material = materials.add(material);

    write_event("welder_screen_ready",
                fmt::format("background={} back_color={} font={} font_pages_loaded={} weapon_range={}",
                            screen.background
                                ? fmt::format("{}x{}", screen.background->width, screen.background->height)
                                : std::string("missing"),
                            color_text(screen.back_color), screen.font ? "true" : "false", pages_loaded(screen.font),
                            pkg_assets::text::plain(screen.weapon_range)));
    return screen;
}

ScreenText screen_text(bool target, float percent)
{
    // Written as a negated comparison so that a NaN percent also shows "-".
    if (!target || !(percent > 0.0f))
        return {"-", {255, 255, 255, 255}};
    // Red falls as green rises: 20 percent gives (215, 51, 40), and 100 percent gives (55, 255,
    // 120).
    return {fmt::format("{:.2f} %", percent),
            {channel(255.0f - 2.0f * percent), channel(2.55f * percent), channel(percent + 20.0f), 255}};
}

// Order matters: the background overwrites each pixel, so the text must come after it. Without a
// font the tinted background alone is shown.
void draw_screen(std::vector<std::uint8_t>& pixels, const WelderScreen& screen, const ScreenText& text)
{
    pixels.resize(static_cast<std::size_t>(SCREEN_SIZE) * SCREEN_SIZE * 4);
    fill_background(pixels, screen.background, screen.back_color);
    if (!screen.font)
        return;
    draw_line(pixels, *screen.font, "Integrity:", INTEGRITY_TOP, text.color);
    draw_line(pixels, *screen.font, text.text, TEXT_TOP, text.color);
}

// Runs as a system whose resources may be absent. Without the weapons, the screen or a carried
// welder nothing happens; without doors or weld data the screen shows "-".
void update_welder_screen(std::optional<core::Res<Weapons>> weapons, std::optional<core::ResMut<WelderScreen>> screen,
                          std::optional<core::Res<world::door::Doors>> doors,
                          std::optional<core::Res<world::door::WeldView>> weld_view, ScreenCameras cameras,
                          std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images, ScreenParts parts,
                          core::Local<std::optional<std::int64_t>> last_key)
{
    if (!weapons || !screen)
        return;
    const Weapons& state = **weapons;
    WelderScreen& shown = **screen;
    std::size_t index = 0;
    const WeaponDef* welder = carried_welder(state, index);
    if (!welder)
        return;
    skin_once(shown, *welder, parts);
    // The mode changes only while the welder is in hand and a fire button is down, and otherwise
    // keeps its last value. With both buttons down the first wins.
    const bool held = state.current == index;
    if (held && state.fire_held[0])
        shown.mode = 0;
    else if (held && state.fire_held[1])
        shown.mode = 1;
    const auto camera = cameras.single();
    if (!camera)
        return;
    const auto& [entity, transform, walker] = *camera;
    // Without a walker the body centre is estimated as 0.88 engine units below the camera, which
    // is 44 served-game units.
    const glm::vec3 player = walker ? walker->center : transform.translation - glm::vec3{0.0f, 0.88f, 0.0f};
    const Target target = find_target(shown, doors ? &**doors : nullptr, weld_view ? &**weld_view : nullptr,
                                      served_position(player));
    const ScreenText text = screen_text(!shown.no_target, shown.percent);
    redraw(shown, images ? &**images : nullptr, text);

    // Limits the event to changes of the whole percent: 41.2 to 41.8 logs nothing, 42.0 does. No
    // target and a percent of zero share the key -1. The screen itself is redrawn above, before
    // this check, so its decimals keep moving.
    const std::int64_t key =
        shown.no_target || !(shown.percent > 0.0f) ? -1 : pkg_assets::saturating_cast<std::int64_t>(std::floor(shown.percent));
    if (*last_key == key)
        return;
    *last_key = key;
    // A door index is only returned when the door list was present and the index lay inside it, so
    // both accesses hold.
    const std::string door = target.door ? (*doors)->doors[*target.door].mover.record.object_name : "none";
    write_event("welder_screen",
                fmt::format("text={} color={} no_target={} percent={:.2f} mode={} door={} held={}",
                            pkg_assets::text::quoted(text.text), color_text(text.color), bool_word(shown.no_target),
                            shown.percent, shown.mode, field_value(door), bool_word(held)));
}

} // namespace weapons::weapon::welder_screen
