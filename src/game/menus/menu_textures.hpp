#pragma once
// The served menu pictures the menus load for their pages, by path; plain
// tables, so the sample install can name the same pictures.
#include <array>
#include <string_view>

namespace game::menus::gui {

// Frames, buttons, bars, check box, sliders and the wave circle.
inline constexpr std::array<std::string_view, 21> MENU_TEXTURES{
    "BH_InterfaceArt_tex.Menu.Med_border_SlightTransparent",
    "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent",
    "BH_InterfaceArt_tex.Menu.Thin_border",
    "BH_InterfaceArt_tex.Menu.Innerborder",
    "BH_InterfaceArt_tex.Menu.Item_box_box",
    "BH_InterfaceArt_tex.Menu.Item_box_bar",
    "BH_InterfaceArt_tex.Menu.Item_box_box_Highlighted",
    "BH_InterfaceArt_tex.Menu.Item_box_bar_Highlighted",
    "BH_InterfaceArt_tex.Menu.Item_box_box_Disabled",
    "BH_InterfaceArt_tex.Menu.Button",
    "BH_InterfaceArt_tex.Menu.button_Highlight",
    "BH_InterfaceArt_tex.Menu.button_pressed",
    "BH_InterfaceArt_tex.Menu.Tabdark",
    "BH_InterfaceArt_tex.Menu.Checkbox",
    "InterfaceArt_tex.Menu.progress_bar",
    "BleakhavenHUD.HUD.Hud_Bio_Circle",
    "InterfaceArt_tex.Menu.buttonGreyDark01",
    "BH_InterfaceArt_tex.Menu.scrollbar",
    "InterfaceArt_tex.Menu.SliderBarDisabled",
    "InterfaceArt_tex.Menu.SliderGripBlurry",
    "InterfaceArt_tex.Menu.SliderFillBlurry",
};

// The classic buy menu's pictures, loaded with the menus when that style is chosen.
inline constexpr std::array<std::string_view, 14> CLASSIC_TEXTURES{
    "BH_InterfaceArt_tex.Menu.Thick_border_Transparent",
    "BH_InterfaceArt_tex.Menu.Med_border_Transparent",
    "BH_InterfaceArt_tex.Menu.Thin_border_Transparent",
    "BH_InterfaceArt_tex.Menu.Innerborder_transparent",
    "BH_InterfaceArt_tex.Menu.Perk_box",
    "BH_InterfaceArt_tex.Menu.Perk_box_unselected",
    "BH_InterfaceArt_tex.Menu.Item_box_bar_Disabled",
    "BH_InterfaceArt_tex.Menu.button_Disabled",
    "BH_InterfaceArt_tex.Menu.Progress",
    "BleakhavenHUD.HUD.Hud_Weight",
    "PatchTex.Statics.BanknoteSkin",
    "Bleakhaven2HUD.Perk_Icons.No_Perk_Icon",
    "Bleakhaven2HUD.Perk_Icons.Favorite_Perk_Icon",
    "BleakhavenHUD.Trader_Weapon_Images.Trader_Vest",
};

// The perk icons by perk index 0 to 6.
inline constexpr std::array<std::string_view, 7> PERK_ICONS{
    "BleakhavenHUD.Perks.Perk_Medic",        "BleakhavenHUD.Perks.Perk_Support",
    "BleakhavenHUD.Perks.Perk_SharpShooter", "BleakhavenHUD.Perks.Perk_Commando",
    "BleakhavenHUD.Perks.Perk_Berserker",    "BleakhavenHUD.Perks.Perk_Firebug",
    "Bleakhaven2HUD.Perk_Icons.Perk_Demolition",
};

} // namespace game::menus::gui
