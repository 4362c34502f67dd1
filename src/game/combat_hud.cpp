// The one-line text HUD of the combat state.
#include <fmt/format.h>

#include <algorithm>

#include "game/combat_systems.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "render/text_line.hpp"

namespace game::combat {
namespace {

using pkg_assets::saturating_cast;

constexpr std::int32_t HUD_TEXT_Z = 900;

// A plain cast of a float outside the int32 range is undefined behaviour in C++, so every float on
// the HUD goes through the saturating cast instead.
std::int32_t whole(float value)
{
    return saturating_cast<std::int32_t>(value);
}

} // namespace

// Builds the weapon part of the line by appending in a fixed order; an empty optional adds
// nothing, not even a gap. A weapon "Pistol" with ammo 15 and 240 and 5 grenades gives "    Pistol
// 15 / 240 [GRENADES 5]". The four leading spaces part it from the armour figure that hud_line
// puts before it.
std::string weapon_text(const AmmoDisplay& ammo)
{
    std::string w = "    " + ammo.weapon;
    if (ammo.ammo)
        w += fmt::format(" {} / {}", ammo.ammo->first, ammo.ammo->second);
    if (ammo.tag)
        w += fmt::format(" [{}]", *ammo.tag);
    if (ammo.grenades)
        w += fmt::format(" [GRENADES {}]", *ammo.grenades);
    if (ammo.darts)
        w += fmt::format(" [DARTS {}%]", *ammo.darts);
    if (ammo.show_frags)
        w += fmt::format("    FRAGS {}", ammo.frags);
    if (ammo.syringe)
        w += fmt::format("    SYRINGE {}%", *ammo.syringe);
    return w;
}

std::string hud_line(const HudValues& v, const AmmoDisplay& ammo)
{
    // Health below zero shows as 0; armour and money get no such floor.
    std::string line = fmt::format("HEALTH {}", whole(std::max(v.health, 0.0f)));
    if (v.god)
        line += " (GOD)";
    line += fmt::format("    ARMOUR {}", whole(v.armour));
    line += weapon_text(ammo);
    line += fmt::format("    DOSH {}    KILLS {}    Z: {}", whole(v.dosh), v.kills, v.zed_kind);
    // An empty wave text is skipped whole, so the line doesn't end in four stray spaces.
    if (!v.wave.empty())
        line += "    " + v.wave;
    return line;
}

// The node starts hidden, but update_hud and draw_hud_text don't look at visibility, so its text
// and picture are already current when it is shown.
void spawn_hud(core::Commands commands)
{
    using render::gpu::Val;
    commands.spawn(render::gpu::UiNode{Val::percent(22.0f), Val::px(6.0f), Val::px(0.0f), Val::px(0.0f)},
                   render::gpu::UiImage{}, render::gpu::Visibility::Hidden, render::gpu::GlobalZIndex{HUD_TEXT_Z},
                   HudTextLine{}, HudText{});
}

// Resources wrapped in an optional may be absent: money and armour then read as 0, and the zed
// label and wave text as empty.
void update_hud(core::Res<PlayerHealth> health, core::Res<AmmoDisplay> ammo, core::Res<KillCount> kills,
                std::optional<core::Res<zeds::zed::spawn::ZSpawn>> zspawn,
                std::optional<core::Res<waves::WaveHud>> wave, std::optional<core::Res<dosh::Dosh>> dosh,
                std::optional<core::Res<player::armour::Armour>> armour,
                core::Query<core::Mut<HudTextLine>, core::With<HudText>> nodes)
{
    HudValues values{health->health,
                     health->god,
                     armour ? (*armour)->points : 0.0f,
                     dosh ? (*dosh)->total : 0.0f,
                     kills->kills,
                     zspawn ? (*zspawn)->label : std::string(),
                     wave ? (*wave)->text : std::string()};
    std::string line = hud_line(values, *ammo);
    for (auto node : nodes) {
        // Comparing through read() first means the mutable access is used only when the text
        // differs.
        if (node.read().text != line)
            node->text = std::move(line);
        // Only the first node is served. The move above may have emptied the line, so going on
        // would hand a second node an empty text.
        return;
    }
}

// Draws each changed text node's line into its picture and sizes the node to it.
void draw_hud_text(core::Query<const HudTextLine&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                               core::With<HudText>>
                       nodes,
                   std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                   core::Local<HudTextDrawer> drawer)
{
    // Leaving before the drawer is touched keeps the line pending until an image store exists.
    if (!images)
        return;
    for (auto [line, node, image] : nodes) {
        // ever_drawn tells a first, empty line from the drawer's initial empty string.
        if (drawer->ever_drawn && line.text == drawer->drawn)
            return;
        // The font is opened once; a failure is logged once and never retried.
        if (!drawer->tried) {
            drawer->tried = true;
            auto font = render::text_line::LineFont::open(render::text_line::default_font_file());
            if (!font)
                havenrun::write_event("hud_text_font_missing", fmt::format("reason={}", font.error()));
            else
                drawer->font = std::move(*font);
        }
        // Recorded before the font check, so without a font the same text returns early on later
        // runs.
        drawer->drawn = line.text;
        drawer->ever_drawn = true;
        if (!drawer->font)
            return;
        render::text_line::LinePicture picture = drawer->font->draw(line.text, line.font_size, line.color);
        render::gpu::Image texture;
        // An empty picture still becomes a 1 by 1 texture, filled with four zero bytes.
        texture.data.width = std::max(picture.width, 1u);
        texture.data.height = std::max(picture.height, 1u);
        texture.data.bytes = picture.width > 0 ? std::move(picture.rgba) : std::vector<std::uint8_t>(4, 0);
        texture.sampler.address_u = texture.sampler.address_v = render::gpu::AddressMode::ClampToEdge;
        texture.sampler.mag = texture.sampler.min = render::gpu::Filter::Nearest;
        if (render::gpu::Image* current = image.read().image.valid() ? (*images)->get_mut(image.read().image) : nullptr) {
            // The fresh texture replaces the old one under the same handle, so its version
            // continues from the old one, say 4 to 5, and the change can be noticed.
            texture.version = current->version + 1;
            *current = std::move(texture);
        } else {
            image->image = (*images)->add(std::move(texture));
        }
        // Sized from the picture, not the texture, so an empty line gives a node 0 wide rather
        // than 1.
        node->width = render::gpu::Val::px(static_cast<float>(picture.width));
        node->height = render::gpu::Val::px(static_cast<float>(picture.height));
        return;
    }
}

} // namespace game::combat
