// The menus' data from the served game, once after start-up, and the map's
// title and story after every map load.
#include "game/menus/menu_loading.hpp"

#include "game/loading_screen.hpp"
#include "game/loading_screen_text.hpp"
#include "game/menus/menu_layout.hpp"
#include "game/menus/menu_textures.hpp"
#include "player/tagged_entries.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace game::menus {
namespace {

namespace text = pkg_assets::text;

// Keeps the order of the filtered records, because select_cursor and the grid cells address a
// character by its position in this list. An empty portrait path becomes nullopt, so page_textures
// can test the optional alone and queues no empty path.
std::vector<MenuCharacter> menu_characters(const std::filesystem::path& install)
{
    std::vector<MenuCharacter> out;
    for (const player::CharacterRecord& record : player::filter_tagged_entries(player::read_character_records(install)))
        out.push_back({record.name, record.portrait.empty() ? std::nullopt : std::optional(record.portrait)});
    return out;
}

// Keys come out in lower case, which is the form named_biographies searches for. A key whose text
// the second lookup can't find is left out instead of being stored empty.
std::map<std::string, std::string> biographies(const std::filesystem::path& install)
{
    std::map<std::string, std::string> out;
    const std::string file = loading_screen::read_system_text(install, "BHGui.int");
    for (const auto& [key, value] : loading_screen::ini_section(file, "DecoText")) {
        (void)value;
        // The section reader lower-cases keys; take the value with its quotes off.
        if (auto bio = perk_panel::int_value(file, "DecoText", key))
            out.try_emplace(key, std::move(*bio));
    }
    return out;
}

// Character names keep their case in the biography table: the keys of the
// file as written.
std::map<std::string, std::string> named_biographies(const std::filesystem::path& install,
                                                     const std::vector<MenuCharacter>& characters)
{
    std::map<std::string, std::string> lower = biographies(install);
    std::map<std::string, std::string> out;
    // A character "Ab" finds the entry "ab", which is stored again as "Ab" and removed from the
    // lower-case table. The removal matters: without it the loop below would add the same text a
    // second time under "ab".
    for (const MenuCharacter& character : characters)
        if (const auto found = lower.find(text::ascii_lower(character.name)); found != lower.end()) {
            out[character.name] = found->second;
            lower.erase(found);
        }
    // What is left matched no character and stays reachable under its lower-case key.
    for (auto& [key, bio] : lower)
        out.try_emplace(key, std::move(bio));
    return out;
}

// Lists the textures that depend on the set-up, on top of the fixed ones build_menu_layout loads
// itself. `catalogue` may be null, which leaves out the shop pictures only. `data.characters` must
// already be filled when `lobby` is true, or no portrait is queued.
std::vector<std::string> page_textures(const MenuData& data, bool classic, const buy_menu::ShopCatalogue* catalogue,
                                       bool lobby)
{
    std::vector<std::string> out(gui::PERK_ICONS.begin(), gui::PERK_ICONS.end());
    out.emplace_back("InterfaceArt_tex.Menu.changeme_texture");
    if (classic) {
        out.insert(out.end(), gui::CLASSIC_TEXTURES.begin(), gui::CLASSIC_TEXTURES.end());
        // Shop items may share a picture; the set queues each path once and in sorted order,
        // whatever the catalogue's order.
        std::set<std::string> pictures;
        if (catalogue)
            for (const buy_menu::ShopItem& item : catalogue->items)
                if (!item.trader_texture.empty())
                    pictures.insert(item.trader_texture);
        out.insert(out.end(), pictures.begin(), pictures.end());
    }
    if (lobby)
        for (const MenuCharacter& character : data.characters)
            if (character.portrait)
                out.push_back(*character.portrait);
    return out;
}

// A texture entry for each preview picture, kept current by sync_previews.
void reserve_previews(gui::Gui& gui, core::Assets<render::gpu::Image>& images)
{
    // `previews` holds positions in `gui.textures`, not handles. Entries in front of these two may
    // therefore not be removed or reordered afterwards, and this has to run once the layout's own
    // textures are in place.
    gui.previews.clear();
    for (int slot = 0; slot < 2; ++slot) {
        // One pixel with four zero bytes stands in until a render target exists. The image has to
        // be a real asset, since sync_previews looks it up by its handle and skips the slot when
        // it finds none.
        render::gpu::Image placeholder;
        placeholder.data.width = 1;
        placeholder.data.height = 1;
        placeholder.data.bytes = {0, 0, 0, 0};
        gui.textures.push_back({images.add(std::move(placeholder)), 1.0f, 1.0f});
        gui.previews.push_back(gui.textures.size() - 1);
    }
}

} // namespace

MapTexts read_map_texts(const std::filesystem::path& install, std::string_view map)
{
    const std::string name = loading_screen::map_package_name(map);
    MapTexts out;
    // The title falls back to the package name, so it is filled even when the ".int" file or its
    // entry can't be read.
    out.title = perk_panel::int_value(loading_screen::read_system_text(install, name + ".int"), "LevelInfo0", "Title").value_or(name);
    const std::string ucl = loading_screen::read_system_text(install, name + ".ucl");
    if (auto description = perk_panel::int_value(ucl, "LevelSummary", "Description")) {
        out.description = std::move(*description);
        return out;
    }
    constexpr std::string_view marker = "FallbackDesc=\"";
    // This is a plain search through the whole file, without regard to sections, and the first hit
    // counts. With the marker at 100, its 14 characters put `start` at 114; for the text "Old
    // farm" the closing quote is at 122, which gives a length of 8.
    if (const std::size_t at = ucl.find(marker); at != std::string::npos) {
        const std::size_t start = at + marker.size();
        // Without a closing quote the description runs to the end of the file.
        const std::size_t end = ucl.find('"', start);
        out.description = ucl.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return out;
}

std::string player_name(const LobbySettings& lobby, std::string_view defuser_ini)
{
    if (lobby.name)
        return *lobby.name;
    return perk_panel::int_value(defuser_ini, "DefaultPlayer", "Name").value_or("Player");
}

// The order of the steps matters. Characters come first, because both the biographies and the
// portrait list are built from them; the layout follows, and the preview entries are appended to
// the textures last. Most parameters are optional resources, and a missing one switches off or
// defaults its own part while the rest still loads.
void load_menus(core::Commands commands, core::ResMut<gui::Gui> gui, core::ResMut<MenuData> data_res,
                core::ResMut<MenuState> state, std::optional<core::Res<LobbySettings>> lobby_res,
                std::optional<core::Res<world::map::MapRequest>> request,
                std::optional<core::Res<player::CharacterChoice>> choice,
                std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                std::optional<core::Res<buy_menu::BuyMenu>> buy_menu,
                std::optional<core::Res<buy_menu::ShopCatalogue>> catalogue,
                std::optional<core::Res<player::body::preview::CharacterPreview>> preview)
{
    const auto started = std::chrono::steady_clock::now();
    // Without a map request the path is empty, and every reader below gets that empty path.
    const std::filesystem::path install = request ? (*request)->root : std::filesystem::path();
    const LobbySettings lobby = lobby_res ? **lobby_res : LobbySettings{};
    MenuData& data = *data_res;
    data.perk_texts = perk_panel::load_perk_texts(install);
    data.player_name = player_name(lobby, loading_screen::read_system_text(install, "defuser.ini"));
    // Outside the lobby both tables are left as they are, so code that indexes `characters` has to
    // check its size first.
    if (lobby.enabled) {
        data.characters = menu_characters(install);
        data.bios = named_biographies(install, data.characters);
    }
    const bool classic = buy_menu && (*buy_menu)->style == buy_menu::BuyMenuStyle::Classic;
    core::Assets<render::gpu::Image> no_images;
    core::Assets<render::gpu::Image>& store = images ? **images : no_images;
    build_menu_layout(*gui, install, page_textures(data, classic, catalogue ? &**catalogue : nullptr, lobby.enabled),
                      store);
    // Without the preview resource `gui->previews` gets no entries here, and sync_previews then
    // has no slot to work on.
    if (preview)
        reserve_previews(*gui, store);
    gui::spawn_menu_slots(commands);
    // The locally chosen character wins if there is one; otherwise the selection starts at the
    // default character.
    state->character = choice && (*choice)->local ? *(*choice)->local : std::string(player::DEFAULT_CHARACTER);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    havenrun::write_event("menu_data",
                          fmt::format("map_title={} description_chars={} player={} characters={} bios={} seconds={:.2f}",
                                      text::quoted(data.map_title), data.map_description.size(),
                                      text::quoted(data.player_name), data.characters.size(), data.bios.size(),
                                      seconds));
    if (lobby.enabled) {
        state->pages.push_back(MenuPage::Lobby);
        havenrun::write_event("menu_open", fmt::format("page=Lobby reason={}", lobby.reason));
    } else {
        havenrun::write_event("lobby_skipped", fmt::format("reason={}", lobby.reason));
    }
}

void load_map_texts(std::optional<core::Res<world::map::MapRequest>> request,
                    std::optional<core::Res<world::map_change::MapEpoch>> epoch, core::ResMut<MenuData> data)
{
    // With no map request the previous title and story stay as they were.
    if (!request)
        return;
    MapTexts texts = read_map_texts((*request)->root, (*request)->map);
    data->map_title = std::move(texts.title);
    data->map_description = std::move(texts.description);
    if (epoch && (*epoch)->load > 1) {
        std::size_t characters = 0;
        // Counts decoded characters, not bytes: a two-byte letter followed by "!" is three bytes
        // but two characters. When nothing can be decoded at a position the length is 0, and
        // stepping one byte keeps the loop from standing still; that byte counts as one character.
        for (std::size_t at = 0; at < data->map_description.size();) {
            char32_t code = 0;
            const std::size_t length = text::decode_utf8(data->map_description, at, code);
            at += length == 0 ? 1 : length;
            ++characters;
        }
        havenrun::write_event("menu_map_text", fmt::format("map_title={} description_chars={}",
                                                           text::quoted(data->map_title), characters));
    }
}

} // namespace game::menus
