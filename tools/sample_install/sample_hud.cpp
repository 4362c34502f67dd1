/*
 * Paints the pictures of the sample HUD and writes the class defaults that place them on the
 * screen. hud_pictures returns names, sizes and functions that give the texel at a position;
 * add_hud_classes writes widgets that refer to textures by name and by rectangles in the sheets.
 * Both halves share DIGIT_W, ICON_CELL and the order of Icon, so painter and rectangles follow the
 * same cell layout. Texels list blue, green, red and alpha, while the tints given to widgets are
 * red, green and blue.
 */
#include "sample_hud.hpp"
#include "sample_menus.hpp"
#include "sample_pictogram.hpp"
#include "sample_text.hpp"

#include "pkg_assets_testing/script_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace havenrun::sample {
namespace {

// Used for painting and for the rectangles of digit_set. The sheets in hud_pictures are given as
// 132 wide, which is 11 cells of 12, and need a new number when this changes.
constexpr std::uint32_t DIGIT_W = 12;

// The digits 0 to 9 and the minus sign in DejaVu Sans, each centred in its
// DIGIT_W x h cell, white on clear.
std::function<Texel(std::uint32_t, std::uint32_t)> digit_texels(std::uint32_t h)
{
    // The glyphs are drawn once here; copies of the returned function share them through the
    // pointer.
    auto cells = std::make_shared<std::vector<Coverage>>();
    // The position in this list is the cell number, with the minus sign as cell 10, and digit_set
    // counts its rectangles the same way. The size asked for is the sheet's height but at most 18,
    // so 16 for the small sheet and 18 for the one 24 high.
    for (const char* digit : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-"})
        cells->push_back(text_coverage(digit, std::min<std::uint32_t>(h, 18), true));
    return [cells, h](std::uint32_t x, std::uint32_t y) {
        // x = 30 falls in cell 30 / 12 = 2, the digit 2, at column 6.
        const std::uint32_t cell = x / DIGIT_W;
        if (cell >= cells->size())
            return Texel{0, 0, 0, 0};
        const Coverage& glyph = (*cells)[cell];
        // Signed numbers are needed, since the margin before the glyph gives negative places. For
        // a glyph 8 wide the margin is (12 - 8) / 2 = 2, so column 0 becomes -2 and column 2 is
        // the glyph's first. A glyph wider than its cell is cut at both sides.
        const long gx = static_cast<long>(x % DIGIT_W) - (static_cast<long>(DIGIT_W) - static_cast<long>(glyph.width)) / 2;
        const long gy = static_cast<long>(y) - (static_cast<long>(h) - static_cast<long>(glyph.height)) / 2;
        const std::uint8_t a = gx < 0 || gy < 0 ? 0 : glyph.at(static_cast<std::uint32_t>(gx), static_cast<std::uint32_t>(gy));
        return Texel{255, 255, 255, a};
    };
}

// A box with a light rim around a dark, slightly clear middle.
Texel box_texel(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t light)
{
    // The rim is two texels wide. Adding to x instead of subtracting from w keeps the unsigned
    // arithmetic from wrapping for tiny boxes; at w = 64 the right rim is x = 62 and 63.
    const bool rim = x < 2 || y < 2 || x + 2 >= w || y + 2 >= h;
    // light sets the rim only, which is how the selected inventory box (255) differs from the
    // plain one (160).
    return rim ? Texel{light, light, light, 255} : Texel{30, 25, 25, 190};
}

// The icons' sheet: ICON_CELL x ICON_CELL pictures in a row, in this order.
constexpr std::uint32_t ICON_CELL = 64;
// The value of an entry is its cell in the sheet: Health is 0, Cash 6, Shell 12. Count is 13 and
// gives the sheet's width of 13 * 64 = 832, so new icons go before it and need a case in
// icon_layers.
enum class Icon : std::uint32_t {
    Health, Armour, Weight, Grenade, Magazine, Bullets, Cash, Torch, TorchOff, Syringe, Welder, MedicGun, Shell, Count
};

// A shield with a flat top, straight sides and a rounded point below, `scale` of the cell.
bool in_shield(float x, float y, float scale)
{
    // Dividing the point scales the shape. At x = 0.7 and y = 0 the full shield contains the
    // point, but at scale 0.8 it becomes 0.875, beyond the half width of 0.78, and is outside.
    x /= scale;
    y /= scale;
    if (y < -0.85f || y > 0.92f)
        return false;
    // The half width is 0.78 down to y = 0.05 and then follows an ellipse. At y = 0.92 the root is
    // of 1 - 0.757 / 0.76 = 0.004, leaving about 0.05 for the tip. The max keeps the root from a
    // negative number if the lower limit above is moved.
    const float half = y < 0.05f ? 0.78f : 0.78f * std::sqrt(std::max(0.0f, 1.0f - (y - 0.05f) * (y - 0.05f) / 0.76f));
    return std::abs(x) <= half;
}

// A round of ammunition standing at `cx`: a brass case and a copper point.
std::vector<Layer> round_at(float cx, float half, float top, float bottom)
{
    // Where the case ends and the point begins, 38 percent of the way down: for the Shell icon
    // -0.9 + 1.8 * 0.38 = -0.216.
    const float shoulder = top + (bottom - top) * 0.38f;
    // The tests are stored and run later, so they copy cx, half and the heights instead of
    // referring to the parameters.
    return {{[=](float x, float y) { return in_box(x, y, cx - half, shoulder, cx + half, bottom); }, {60, 180, 225, 255}},
            {[=](float x, float y) { return in_box(x, y, cx - half * 1.1f, bottom - 0.1f, cx + half * 1.1f, bottom); },
             {40, 130, 170, 255}},
            {[=](float x, float y) {
                 // Has to come before the root, as it keeps the ratio there between 0 and 1.
                 if (y < top || y > shoulder)
                     return false;
                 // The point widens with the root of the depth, so a quarter of the way down it
                 // already has half its full width.
                 return std::abs(x - cx) <= half * std::sqrt((y - top) / (shoulder - top));
             },
             {60, 110, 200, 255}}};
}

// Describes a picture as coloured shapes from back to front, in coordinates of about -1 to 1
// across the cell with y running downwards. Count gives an empty list.
std::vector<Layer> icon_layers(Icon icon)
{
    constexpr Texel dark{25, 25, 30, 255}, white{245, 245, 245, 255};
    switch (icon) {
    case Icon::Health: // a red cross on a white one
        return {{[](float x, float y) { return in_cross(x, y, 0.36f, 0.9f); }, white},
                {[](float x, float y) { return in_cross(x, y, 0.24f, 0.78f); }, {40, 40, 220, 255}}};
    case Icon::Armour: // a blue shield with a pale rim and a bright stripe
        // The stripe repeats the inner shield's test so that it ends at the rim.
        return {{[](float x, float y) { return in_shield(x, y, 1.0f); }, {255, 230, 200, 255}},
                {[](float x, float y) { return in_shield(x, y, 0.8f); }, {200, 120, 40, 255}},
                {[](float x, float y) { return in_shield(x, y, 0.8f) && std::abs(x) < 0.1f; }, {255, 200, 140, 255}}};
    case Icon::Weight: // a kettlebell
        return {{[](float x, float y) {
                     // The handle is a ring round y = -0.42, cut off at y = -0.1. The body, added
                     // after it, starts at 0.28 - 0.62 = -0.34 and covers the cut ends.
                     const float r = std::hypot(x, y + 0.42f);
                     return y < -0.1f && r <= 0.5f && r >= 0.27f;
                 },
                 {150, 150, 160, 255}},
                {[](float x, float y) { return in_disc(x, y, 0, 0.28f, 0.62f) && y < 0.85f; }, {150, 150, 160, 255}},
                {[](float x, float y) { return in_disc(x, y, -0.2f, 0.1f, 0.16f); }, {215, 215, 225, 255}},
                {[](float x, float y) { return in_box(x, y, -0.45f, 0.76f, 0.45f, 0.88f); }, {100, 100, 110, 255}}};
    case Icon::Grenade: // a segmented green egg with its lever and pin ring
        return {{[](float x, float y) { return in_box(x, y, -0.2f, -0.72f, 0.22f, -0.35f); }, {170, 170, 175, 255}},
                {[](float x, float y) { return in_box(x, y, 0.15f, -0.72f, 0.55f, -0.6f); }, {170, 170, 175, 255}},
                {[](float x, float y) {
                     const float r = std::hypot(x + 0.42f, y + 0.62f);
                     return r <= 0.22f && r >= 0.12f;
                 },
                 {200, 200, 205, 255}},
                {[](float x, float y) { return in_ellipse(x, y, 0, 0.25f, 0.52f, 0.64f); }, {50, 130, 70, 255}},
                {[](float x, float y) {
                     // Without this test the groove lines would run across the whole cell.
                     if (!in_ellipse(x, y, 0, 0.25f, 0.52f, 0.64f))
                         return false;
                     // Grooves lie at x = 0, -0.3 and 0.3 and at y = 0.25, -0.13 and 0.63; the
                     // outer abs mirrors one line to both sides.
                     return std::abs(x) < 0.05f || std::abs(y - 0.25f) < 0.05f ||
                            std::abs(std::abs(x) - 0.3f) < 0.04f || std::abs(std::abs(y - 0.25f) - 0.38f) < 0.04f;
                 },
                 {25, 70, 35, 255}}};
    case Icon::Magazine: { // a slanted box magazine with a round on top
        // grow widens the box on all sides, so the same shape serves as the pale rim at 0.06 and
        // as the body at 0.
        const auto mag = [](float x, float y, float grow) {
            // Leans the box: its middle lies at x = 0.22 * y, from -0.12 at the top (y = -0.55) to
            // 0.2 at the bottom (y = 0.9).
            const float sx = x - 0.22f * y;
            return in_box(sx, y, -0.32f - grow, -0.55f - grow, 0.32f + grow, 0.9f + grow);
        };
        // Placed at -0.1 to follow the lean at the top, and put first so that the magazine covers
        // the lower end of the case.
        std::vector<Layer> out = round_at(-0.1f, 0.14f, -0.95f, -0.5f);
        out.push_back({[=](float x, float y) { return mag(x, y, 0.06f); }, {210, 210, 215, 255}});
        out.push_back({[=](float x, float y) { return mag(x, y, 0.0f); }, {95, 95, 105, 255}});
        out.push_back(
            {[=](float x, float y) { return mag(x, y, 0.0f) && std::abs(y - 0.2f) < 0.06f; }, {150, 150, 160, 255}});
        return out;
    }
    case Icon::Bullets: { // three rounds side by side
        std::vector<Layer> out;
        for (const float cx : {-0.52f, 0.0f, 0.52f})
            for (Layer& layer : round_at(cx, 0.17f, -0.88f, 0.88f))
                out.push_back(std::move(layer));
        return out;
    }
    case Icon::Cash: // a green banknote with the pound sign
        // The sign in the middle is no layer; icon_texels blends it over this cell afterwards.
        return {{[](float x, float y) { return in_box(x, y, -0.98f, -0.62f, 0.98f, 0.62f); }, {190, 235, 200, 255}},
                {[](float x, float y) { return in_box(x, y, -0.88f, -0.52f, 0.88f, 0.52f); }, {70, 165, 60, 255}},
                {[](float x, float y) {
                     return in_disc(x, y, 0, 0, 0.42f) && !in_disc(x, y, 0, 0, 0.34f);
                 },
                 {150, 215, 140, 255}},
                {[](float x, float y) { return in_disc(x, y, -0.66f, 0, 0.1f) || in_disc(x, y, 0.66f, 0, 0.1f); },
                 {150, 215, 140, 255}}};
    case Icon::Torch:
    case Icon::TorchOff: { // a torch lying along, its beam when lit
        std::vector<Layer> out;
        // The beam is added first so that the torch's head covers its start. Its half height opens
        // from 0.25 at x = 0.35 to about 0.84 at x = 1.
        if (icon == Icon::Torch)
            out.push_back({[](float x, float y) { return x > 0.35f && std::abs(y) <= 0.25f + (x - 0.35f) * 0.9f; },
                           {150, 245, 255, 200}});
        // Besides lacking the beam, the unlit torch has a darker grey body and a dark lens.
        const Texel body = icon == Icon::Torch ? Texel{200, 200, 210, 255} : Texel{150, 150, 160, 255};
        out.push_back({[](float x, float y) { return in_box(x, y, -0.92f, -0.22f, -0.05f, 0.22f); }, body});
        out.push_back({[](float x, float y) { return x >= -0.05f && x <= 0.38f && std::abs(y) <= 0.22f + (x + 0.05f) * 0.6f; },
                       body});
        out.push_back({[](float x, float y) { return in_box(x, y, -0.6f, -0.26f, -0.42f, 0.26f); }, dark});
        out.push_back({[=](float x, float y) { return in_box(x, y, 0.33f, -0.46f, 0.41f, 0.46f); },
                       icon == Icon::Torch ? Texel{200, 255, 255, 255} : dark});
        return out;
    }
    case Icon::Syringe: { // a syringe turned up to the right, half full
        // About -45 degrees, in radians. The shapes below are laid out along a straight u axis,
        // and the point is turned into that frame before each test.
        constexpr float angle = -0.7854f;
        const auto at = [=](float x, float y) { return turned(x, y, angle); };
        // From back to front: needle, plunger, barrel, liquid. The liquid stays 0.07 inside the
        // barrel's long sides and fills it from -0.05 to 0.4, about half its length.
        return {{[=](float x, float y) {
                     const auto [u, v] = at(x, y);
                     return in_box(u, v, 0.45f, -0.035f, 1.1f, 0.035f);
                 },
                 {200, 200, 205, 255}},
                {[=](float x, float y) {
                     const auto [u, v] = at(x, y);
                     return in_box(u, v, -1.05f, -0.05f, -0.45f, 0.05f) || in_box(u, v, -1.12f, -0.24f, -1.02f, 0.24f);
                 },
                 {190, 190, 195, 255}},
                {[=](float x, float y) {
                     const auto [u, v] = at(x, y);
                     return in_box(u, v, -0.5f, -0.2f, 0.45f, 0.2f) || in_box(u, v, -0.55f, -0.3f, -0.45f, 0.3f);
                 },
                 {250, 235, 220, 255}},
                {[=](float x, float y) {
                     const auto [u, v] = at(x, y);
                     return in_box(u, v, -0.05f, -0.13f, 0.4f, 0.13f);
                 },
                 {70, 210, 60, 255}}};
    }
    case Icon::Welder: { // a torch's handle and nozzle with its blue flame
        constexpr float angle = -0.6f;
        const auto at = [=](float x, float y) { return turned(x, y, angle); };
        // The flame's ellipse would reach back to u = 0.15. It is cut at 0.2, and the nozzle,
        // added last and ending at 0.25, overlaps the cut.
        return {{[=](float x, float y) {
                     const auto [u, v] = at(x, y);
                     return u > 0.2f && in_ellipse(u, v, 0.6f, 0, 0.45f, 0.22f);
                 },
                 {255, 170, 60, 255}},
                {[=](float x, float y) {
                     const auto [u, v] = at(x, y);
                     return u > 0.25f && in_ellipse(u, v, 0.5f, 0, 0.25f, 0.1f);
                 },
                 {255, 240, 200, 255}},
                {[=](float x, float y) {
                     const auto [u, v] = at(x, y);
                     return in_box(u, v, -0.95f, -0.17f, -0.2f, 0.17f);
                 },
                 {40, 60, 170, 255}},
                {[=](float x, float y) {
                     const auto [u, v] = at(x, y);
                     return in_box(u, v, -0.25f, -0.08f, 0.25f, 0.08f);
                 },
                 {190, 190, 200, 255}}};
    }
    case Icon::MedicGun: // a white cross on a green one
        // The same two crosses as Health, so only the colours tell the icons apart.
        return {{[](float x, float y) { return in_cross(x, y, 0.36f, 0.9f); }, white},
                {[](float x, float y) { return in_cross(x, y, 0.24f, 0.78f); }, {60, 180, 50, 255}}};
    case Icon::Shell: // one big round
        return round_at(0, 0.32f, -0.9f, 0.9f);
    // Named so that the switch covers the whole enum; it leads to the empty list below.
    case Icon::Count:
        break;
    }
    return {};
}

// The icons' sheet: each cell's layers sampled 4 x 4 times a texel, so that
// edges blend, and the pound sign in white on the banknote.
std::function<Texel(std::uint32_t, std::uint32_t)> icon_texels()
{
    auto cells = std::make_shared<std::vector<std::vector<Layer>>>();
    // Pushing in enum order makes the vector index equal to the icon's cell.
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(Icon::Count); ++i)
        cells->push_back(icon_layers(static_cast<Icon>(i)));
    auto sign = std::make_shared<Coverage>(text_coverage("\xc2\xa3", 30, true));
    return [cells, sign](std::uint32_t x, std::uint32_t y) {
        // x = 400 gives cell 6, the banknote, at column 16. y needs no such step because the sheet
        // is one cell high.
        const std::uint32_t cell = x / ICON_CELL;
        if (cell >= cells->size())
            return Texel{0, 0, 0, 0};
        Texel out = layered_texel((*cells)[cell], x % ICON_CELL, y, ICON_CELL, ICON_CELL);
        if (cell == static_cast<std::uint32_t>(Icon::Cash)) {
            // Centres the sign as digit_texels centres a glyph, again with signed numbers for the
            // margin.
            const long gx = static_cast<long>(x % ICON_CELL) - (static_cast<long>(ICON_CELL) - static_cast<long>(sign->width)) / 2;
            const long gy = static_cast<long>(y) - (static_cast<long>(ICON_CELL) - static_cast<long>(sign->height)) / 2;
            // The coverage is the weight of the blend below, 0 for the note alone and 255 for the
            // sign alone. With ink 128 the first channel goes from the field's 70 to (70 * 127 +
            // 235 * 128) / 255 = 152. The loop stops at 3, so the note's alpha stays as it was.
            const std::uint32_t ink =
                gx < 0 || gy < 0 ? 0 : sign->at(static_cast<std::uint32_t>(gx), static_cast<std::uint32_t>(gy));
            constexpr Texel ink_colour{235, 255, 235, 255};
            for (std::size_t c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((out[c] * (255 - ink) + ink_colour[c] * ink) / 255);
        }
        return out;
    };
}

// A ring on a clear ground.
Texel ring_texel(std::uint32_t x, std::uint32_t y, std::uint32_t side, Texel colour)
{
    // Doubled coordinates put the middle between two texels without fractions: for side 64 they
    // run over the odd numbers from -63 to 63.
    const int dx = static_cast<int>(x) * 2 - static_cast<int>(side) + 1;
    const int dy = static_cast<int>(y) * 2 - static_cast<int>(side) + 1;
    const int r2 = dx * dx + dy * dy;
    const int outer = static_cast<int>(side) - 1;
    // These are doubled units too, so the band of 8 is 4 texels thick; for side 64 it lies between
    // 55 and 63 from the middle.
    return r2 < outer * outer && r2 > (outer - 8) * (outer - 8) ? colour : Texel{0, 0, 0, 0};
}

// Red streaks across a clear picture; `slant` turns them.
Texel splash_texel(std::uint32_t x, std::uint32_t y, std::uint32_t slant)
{
    // Stripes of 8 texels in each 16, moved by slant texels from row to row. As 64 is a multiple
    // of 16, a 64 x 64 picture meets itself at the edges without a seam.
    const bool streak = (x + y * slant) % 16 < 8;
    return streak ? Texel{20, 20, 220, 255} : Texel{0, 0, 60, 90};
}

// The limits are fixed numbers for a 256 x 192 picture. The body covers x 31 to 225 and y 71 to
// 119, and the grip hangs below it from y 120 to 169.
Texel weapon_icon_texel(std::uint32_t x, std::uint32_t y, bool selected)
{
    const bool body = y > 70 && y < 120 && x > 30 && x < 226;
    const bool grip = y >= 120 && y < 170 && x > 150 && x < 190;
    if (body || grip)
        return selected ? Texel{80, 240, 255, 255} : Texel{200, 200, 200, 255};
    return {0, 0, 0, 0};
}

// Paints a diamond and fits a 16 x 16 picture only, since 15 is the doubled middle of that size.
// Both distances are odd, so their sum is even and the limit lets through up to 12: the first row
// with colour is y = 2.
Texel star_texel(std::uint32_t x, std::uint32_t y, Texel colour)
{
    const int dx = static_cast<int>(x) * 2 - 15, dy = static_cast<int>(y) * 2 - 15;
    return std::abs(dx) + std::abs(dy) < 14 ? colour : Texel{0, 0, 0, 0};
}

using Props = t::PropertyWriter;

// Adds the chain of imports from the package through an optional group to the texture and returns
// the texture's reference. A null group puts the texture directly in the package, as for the
// splash pictures.
std::int32_t hud_texture(t::PackageWriter& w, const char* group, const char* name)
{
    const std::int32_t package = w.add_import({"Core", "Package", 0, HUD_PACKAGE});
    const std::int32_t outer = group ? w.add_import({"Core", "Package", package, group}) : package;
    return w.add_import({"Engine", "Texture", outer, name});
}

// Neighbouring cells share an edge value: the first digit's rectangle ends at 12, where the second
// begins.
Props rect(t::PackageWriter& w, float x1, float y1, float x2, float y2)
{
    Props p(w);
    p.add_float("X1", x1).add_float("Y1", y1).add_float("X2", x2).add_float("Y2", y2);
    return p;
}

// Filled by position in brace lists, so in {x, ROW, 28, 6, 1.0f, 0} the 28 and 6 are offsets, 1 is
// the scale and 0 the pivot. Reordering the members would silently change those lists.
struct Place {
    float x, y, offset_x, offset_y, scale;
    std::uint8_t pivot;
};

// The members both widget kinds share.
void placement(Props& widget, const Place& at, std::array<std::uint8_t, 3> tint)
{
    // Adds to a widget that already holds the members of its own kind. The tint has three parts,
    // and alpha is fixed at 255.
    widget.add_float("TextureScale", at.scale)
        .add_byte("DrawPivot", at.pivot)
        .add_float("PosX", at.x)
        .add_float("PosY", at.y)
        .add_float("OffsetX", at.offset_x)
        .add_float("OffsetY", at.offset_y)
        .add_color("Tints", tint[0], tint[1], tint[2], 255);
}

void sprite(Props& p, t::PackageWriter& w, const char* name, std::int32_t texture, const Props& coords,
            const Place& at, std::array<std::uint8_t, 3> tint = {255, 255, 255})
{
    // Built from the inside out: the rectangle goes into the widget, and the filled widget into p
    // under the name of the HUD's member.
    Props widget(w);
    widget.add_object("WidgetTexture", texture).add_struct_props("TextureCoords", "IntBox", coords);
    placement(widget, at, tint);
    p.add_struct_props(name, "SpriteWidget", widget);
}

void numeric(Props& p, t::PackageWriter& w, const char* name, const Place& at, std::int32_t min_digits, bool pad,
             std::array<std::uint8_t, 3> tint = {255, 255, 255})
{
    // No texture is named here, as the digit pictures are in the DigitSet members.
    Props widget(w);
    widget.add_int("MinDigitCount", min_digits).add_int("bPadWithZeroes", pad ? 1 : 0);
    placement(widget, at, tint);
    p.add_struct_props(name, "NumericWidget", widget);
}

void digit_set(Props& p, t::PackageWriter& w, const char* name, std::int32_t texture, float height)
{
    Props set(w);
    set.add_object("DigitTexture", texture);
    // Eleven cells in the order digit_texels paints them; the last, i = 10, is the minus sign at
    // 120 to 132.
    for (std::uint32_t i = 0; i < 11; ++i)
        set.add_struct_props("TextureCoords", "IntBox",
                             rect(w, static_cast<float>(i * DIGIT_W), 0.0f, static_cast<float>((i + 1) * DIGIT_W),
                                  height),
                             0, i);
    p.add_struct_props(name, "DigitSet", set);
}

// The icons' rectangle in the sheet.
Props icon_cell(t::PackageWriter& w, Icon icon)
{
    // Cash, entry 6, gives 384 to 448 across the sheet.
    const float u = static_cast<float>(static_cast<std::uint32_t>(icon) * ICON_CELL);
    return rect(w, u, 0, u + ICON_CELL, ICON_CELL);
}

// Drawn 20 units square, as a 32-texel icon at 0.625.
constexpr float ICON_SCALE = 20.0f / ICON_CELL;

// One widget group of the bottom row: a box, its icon and its digits at `x`.
void group(Props& p, t::PackageWriter& w, const char* bg, const char* icon, const char* digits, float x,
           Icon picture, std::int32_t box, std::int32_t icons, std::array<std::uint8_t, 3> tint)
{
    // Box, icon and digits share this height and x; the offsets then set the icon and the digits
    // apart from the box's corner.
    constexpr float ROW = 0.94f;
    sprite(p, w, bg, box, rect(w, 0, 0, 64, 28), {x, ROW, 0, 0, 1.0f, 0});
    // The offset of 4 is half of what a 20 unit icon leaves in a box 28 high.
    sprite(p, w, icon, icons, icon_cell(w, picture), {x, ROW, 4, 4, ICON_SCALE, 0});
    // The weight group passes null, because its number gets a place of its own in hud_defaults.
    if (digits)
        numeric(p, w, digits, {x, ROW, 28, 6, 1.0f, 0}, 0, false, tint);
}

// Runs as a callback of add_script_classes; p collects the defaults of HUDBleakhaven, and the
// textures they name are imported through w.
void hud_defaults(Props& p, t::PackageWriter& w)
{
    const std::int32_t box = hud_texture(w, "HUD", "Hud_Box");
    const std::int32_t icons = hud_texture(w, "HUD", "Hud_Icons");
    p.add_byte("BHHUDAlpha", 255);
    group(p, w, "HealthBG", "HealthIcon", "HealthDigits", 0.0125f, Icon::Health, box, icons, {255, 255, 255});
    group(p, w, "ArmorBG", "ArmorIcon", "ArmorDigits", 0.125f, Icon::Armour, box, icons, {120, 160, 255});
    group(p, w, "WeightBG", "WeightIcon", nullptr, 0.2375f, Icon::Weight, box, icons, {255, 255, 255});
    // The carried weight is written at its widget's place, beside the icon rather than over it.
    numeric(p, w, "WeightDigits", {0.2875f, 0.952f, 0, 0, 1.0f, 0}, 0, false, {255, 255, 255});
    group(p, w, "GrenadeBG", "GrenadeIcon", "GrenadeDigits", 0.3875f, Icon::Grenade, box, icons, {255, 255, 255});
    group(p, w, "FlashlightBG", "FlashlightIcon", "FlashlightDigits", 0.5f, Icon::Torch, box, icons, {255, 255, 160});
    // Takes the same place as the lit icon. The 0.94 and the offsets of 4 repeat those in group,
    // where ROW is local, and must change with them.
    sprite(p, w, "FlashlightOffIcon", icons, icon_cell(w, Icon::TorchOff), {0.5f, 0.94f, 4, 4, ICON_SCALE, 0});
    // The syringe, the welder and the clips are all given the place 0.625, which is kept equal by
    // hand.
    group(p, w, "SyringeBG", "SyringeIcon", "SyringeDigits", 0.625f, Icon::Syringe, box, icons, {255, 255, 255});
    group(p, w, "MedicGunBG", "MedicGunIcon", "MedicGunDigits", 0.5125f, Icon::MedicGun, box, icons, {255, 255, 255});
    group(p, w, "WelderBG", "WelderIcon", "WelderDigits", 0.625f, Icon::Welder, box, icons, {255, 255, 255});
    group(p, w, "ClipsBG", "ClipsIcon", "ClipsDigits", 0.625f, Icon::Magazine, box, icons, {255, 255, 255});
    group(p, w, "BulletsInClipBG", "BulletsInClipIcon", "BulletsInClipDigits", 0.7375f, Icon::Bullets, box, icons,
          {255, 255, 255});
    group(p, w, "SecondaryClipsBG", "SecondaryClipsIcon", "SecondaryClipsDigits", 0.85f, Icon::Grenade, box, icons,
          {255, 255, 255});
    // Ten icons with one picture, at the place of BulletsInClipIcon. They bring no box or digits
    // of their own.
    for (const char* single : {"M79Icon", "PipeBombIcon", "LawRocketIcon", "ArrowheadIcon", "SingleBulletIcon",
                               "FlameIcon", "FlameTankIcon", "HuskAmmoIcon", "SawAmmoIcon", "ZEDAmmoIcon"})
        sprite(p, w, single, icons, icon_cell(w, Icon::Shell), {0.7375f, 0.94f, 4, 4, ICON_SCALE, 0});
    // The scale is 24 / 64 = 0.375, so this icon is drawn 24 units across where the bottom row has
    // 20.
    sprite(p, w, "CashIcon", icons, icon_cell(w, Icon::Cash), {0.8f, 0.86f, 0, 0, 24.0f / ICON_CELL, 0});
    numeric(p, w, "CashDigits", {0.84f, 0.86f, 0, 0, 1.0f, 0}, 0, false, {240, 230, 120});
    // The heights repeat those of the two digit sheets in hud_pictures; with other numbers the
    // rectangles would cut the digits short or reach past the picture.
    digit_set(p, w, "DigitsSmall", hud_texture(w, "HUD", "Hud_Digits"), 16.0f);
    digit_set(p, w, "DigitsBig", hud_texture(w, "HUD", "Hud_Digits_Big"), 24.0f);
    // The HUD's words in bold outlined fonts a step larger than the menus', so
    // that its red weapon name and messages read over the lit room.
    const std::array<int, 9> sizes{28, 26, 24, 22, 20, 18, 16, 14, 12};
    // Paired with sizes by index, and both have the nine entries the loop counts on. Index 0 gives
    // QVFonts.QVBtsrmVr28DS for the normal list and QVFonts.QVBtsrmVr20DS for the small one.
    const std::array<int, 9> small{20, 18, 16, 16, 14, 14, 12, 12, 12};
    for (std::uint32_t i = 0; i < 9; ++i) {
        p.add_string("FontArrayNames", "QVFonts.QVBtsrmVr" + std::to_string(sizes[i]) + "DS", i);
        p.add_string("SmallFontArrayNames", "QVFonts.QVBtsrmVr" + std::to_string(small[i]) + "DS", i);
    }
    p.add_string("WaitingFontArrayNames", "QVFonts.QVBtsrmVr26", 0);
    p.add_string("WaitingFontArrayNames", "QVFonts.QVBtsrmVr18", 1);
    // The textures named in this chain are also entries of hud_pictures, so a picture renamed
    // there has to be renamed here.
    p.add_object("VetStarMaterial", hud_texture(w, "HUD", "VetStar"))
        .add_object("VetStarGoldMaterial", hud_texture(w, "HUD", "VetStarGold"))
        .add_float("VetStarSize", 12.0f)
        .add_float("VeterancyMatScaleFactor", 1.0f)
        .add_object("WhiteMaterial", hud_texture(w, "HUD", "White"))
        .add_float("EnemyHealthBarLength", 50.0f)
        .add_float("EnemyHealthBarHeight", 6.0f)
        .add_float("HealthBarCutoffDist", 3000.0f)
        .add_object("InventoryBackgroundTexture", hud_texture(w, "HUD", "Inventory_Box"))
        .add_object("SelectedInventoryBackgroundTexture", hud_texture(w, "HUD", "Inventory_Box_Selected"))
        .add_float("InventoryX", 0.3f)
        .add_float("InventoryY", 0.1f)
        .add_float("InventoryBoxWidth", 0.08f)
        .add_float("InventoryBoxHeight", 0.06f)
        .add_float("BorderSize", 0.005f)
        .add_float("InventoryFadeTime", 0.25f);
}

// The lambda is kept and run later, and it copies the texture pointer, not the text. Callers have
// to pass strings that live on, as the literals in add_hud_classes do.
t::ScriptPackageClass splash_class(const char* name, const char* texture, float seconds, bool wobble)
{
    return {name, "Engine.DamageType", [=](Props& p, t::PackageWriter& w) {
                std::int32_t shown = hud_texture(w, nullptr, texture);
                // With wobble the class shows a TexOscillator around the texture instead of the
                // texture itself. The inner callback reads shown by reference and needs the
                // texture there, so it has to run before the result is assigned.
                if (wobble)
                    shown = add_object(w, "TexOscillator", "SlashWobble", [&](Props& o) {
                        o.add_object("Material", shown)
                            .add_float("UOscillationRate", 0.5f)
                            .add_float("VOscillationRate", 0.25f)
                            .add_float("UOscillationAmplitude", 0.05f)
                            .add_float("VOscillationAmplitude", 0.1f)
                            .add_byte("UOscillationType", 1);
                    });
                p.add_object("HUDDamageTex", shown).add_float("HUDTime", seconds);
            }};
}

} // namespace

// Each entry is a full name, a width, a height and the function that paints it. Painters that need
// the size, such as box_texel, are given the same numbers again, and the two must agree or the rim
// falls in the wrong place.
std::vector<HudPicture> hud_pictures()
{
    std::vector<HudPicture> out{
        {"BleakhavenHUD.HUD.Hud_Box", 64, 28, [](auto x, auto y) { return box_texel(x, y, 64, 28, 210); }},
        {"BleakhavenHUD.HUD.Hud_Icons", ICON_CELL * static_cast<std::uint32_t>(Icon::Count), ICON_CELL, icon_texels()},
        {"BleakhavenHUD.HUD.Hud_Digits", 132, 16, digit_texels(16)},
        {"BleakhavenHUD.HUD.Hud_Digits_Big", 132, 24, digit_texels(24)},
        {"BleakhavenHUD.HUD.Hud_Bio_Clock_Circle", 64, 64,
         [](auto x, auto y) { return ring_texel(x, y, 64, {200, 200, 200, 255}); }},
        {"BleakhavenHUD.HUD.VetStar", 16, 16, [](auto x, auto y) { return star_texel(x, y, {230, 230, 230, 255}); }},
        {"BleakhavenHUD.HUD.VetStarGold", 16, 16, [](auto x, auto y) { return star_texel(x, y, {40, 200, 255, 255}); }},
        {"BleakhavenHUD.HUD.White", 4, 4, [](auto, auto) { return Texel{255, 255, 255, 255}; }},
        {"BleakhavenHUD.HUD.Inventory_Box", 32, 32, [](auto x, auto y) { return box_texel(x, y, 32, 32, 160); }},
        {"BleakhavenHUD.HUD.Inventory_Box_Selected", 32, 32,
         [](auto x, auto y) { return box_texel(x, y, 32, 32, 255); }},
        {"BleakhavenHUD.Splash_Claw", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 1); }},
        {"BleakhavenHUD.Splash_Slash", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 3); }},
        {"BleakhavenHUD.Splash_Vomit", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 2); }},
        {"BleakhavenHUD.Splash_Scream", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 5); }},
        {"BleakhavenHUD.GoreSplashFB", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 7); }},
        {std::string(HUD_PACKAGE) + "." + WEAPON_ICON, 256, 192,
         [](auto x, auto y) { return weapon_icon_texel(x, y, false); }},
        {std::string(HUD_PACKAGE) + "." + WEAPON_ICON_SELECTED, 256, 192,
         [](auto x, auto y) { return weapon_icon_texel(x, y, true); }},
    };
    // The index, not the name, is handed to perk_icon_texels, so the order counts: index 0 is
    // named Perk_Medic_Gold and index 6 Perk_Demolition_Gold.
    const std::array<const char*, 7> perks = {"Medic", "Support", "SharpShooter", "Commando", "Berserker", "Firebug",
                                              "Demolition"};
    for (std::size_t perk = 0; perk < perks.size(); ++perk)
        out.push_back({std::string("Bleakhaven2HUD.Perk_Icons.Perk_") + perks[perk] + "_Gold", PERK_ICON_SIDE,
                       PERK_ICON_SIDE, perk_icon_texels(perk, true)});
    return out;
}

// May be called for any package; one not named BHMod is left as it is.
void add_hud_classes(t::PackageWriter& writer, std::string_view package)
{
    if (package != "BHMod")
        return;
    // Only the slashing attack asks for the wobble, so the fixed object name SlashWobble is used
    // once in the package.
    t::add_script_classes(writer, {
                                      {"HUDBleakhaven", "", hud_defaults},
                                      splash_class("ZombieMeleeDamage", "Splash_Claw", 1.0f, false),
                                      splash_class("DamTypeSlashingAttack", "Splash_Slash", 1.2f, true),
                                      splash_class("DamTypeVomit", "Splash_Vomit", 1.5f, false),
                                      splash_class("SirenScreamDamage", "Splash_Scream", 0.8f, false),
                                  });
}

} // namespace havenrun::sample
