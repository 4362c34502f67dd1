/*
 * Keeps the page of LoadingScreen in step with the show and hide messages, and fills each new page
 * from the installed game's files. receive gathers a frame's messages and passes them to
 * handle_requests, which drops the page or has build_page make a new one. The background and hint
 * lists are read for the first page and kept, while the package set is opened again for each page.
 * Every random pick steps the one generator state in LoadingScreen, so the order of the picks
 * decides their results. The plugin chains receive before draw, so a page built in a frame can be
 * drawn in that same frame.
 */
#include "game/loading_screen.hpp"

#include "base/random.hpp"
#include "game/loading_screen_text.hpp"
#include "game/menus/perk_panel.hpp"
#include "base/event_log.hpp"
#include "world/map_change.hpp"

#include <pkg_assets/install.hpp>
#include <pkg_assets/properties.hpp>
#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace game::loading_screen {
namespace {

namespace props = pkg_assets::properties;
using pkg_assets::package::ObjectRef;
using pkg_assets::package::SharedPackage;

// Picks are made with replacement, so one missing picture can use up several attempts. When all
// fail, the page keeps no background and is drawn black.
constexpr int BACKGROUND_ATTEMPTS = 10;

// A string property of the list, or none.
std::optional<std::string> string_property(const props::PropertyList& list, const SharedPackage& package,
                                           std::string_view name)
{
    // A property that has the name but holds another type counts as none, just like a missing one.
    const props::Property* property = props::find_property(list, *package, name);
    const auto* text = property ? std::get_if<props::Str>(&property->value) : nullptr;
    return text ? std::optional(text->text) : std::nullopt;
}

// The first `count` code points of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count)
{
    // `count` is in code points and `at` in bytes: a two-byte letter followed by "1", cut to one
    // character, keeps two bytes. The result is a view into the argument, so the argument must
    // outlive it.
    std::size_t at = 0;
    for (; at < text.size() && count > 0; --count) {
        char32_t code = 0;
        const std::size_t length = pkg_assets::text::decode_utf8(text, at, code);
        // Bytes the decoder can't read count as one character each. Without the step of 1 the
        // count would run out on the same byte and the text would be cut there.
        at += length == 0 ? 1 : length;
    }
    return text.substr(0, at);
}

// No page draws more glyphs than it has slots: a longer text from data is cut
// there before it is laid out, as the HUD cuts its texts at its slots.
std::string drawn_part(std::string_view text)
{
    return std::string(first_characters(text, LOADING_SLOTS));
}

std::string texels(const std::vector<menus::gui::GuiTexture>& images, const std::optional<std::uint64_t>& index)
{
    // The index is checked against the list as well, so an index past its end is logged like a
    // page without a picture.
    if (!index || *index >= images.size())
        return "0x0";
    return pkg_assets::text::plain(images[*index].width) + "x" + pkg_assets::text::plain(images[*index].height);
}

// What a page's random choices and its summary add to its show line.
struct PageNotes {
    std::string background = "none(black)"; // a code word, or the picked path already as a field value
    // Counts the paths tried, including the one that worked.
    int picks = 0;
    // The preview's object path, or a code word for why there is none. Unlike background it is
    // kept raw, and log_show turns it into a field value.
    std::string preview;
};

// Step the generator: one background (up to ten picks), then one hint.
void choose_background_and_hint(LoadingScreen& screen, hud::TextureCache& cache, LoadingPage& page, PageNotes& notes)
{
    // The steps run on a copy that is written back at the end. pick_sequence_item later continues
    // from screen.rng, so leaving out the write-back would make it repeat numbers used here.
    std::uint32_t x = screen.rng;
    for (int attempt = 0; attempt < BACKGROUND_ATTEMPTS && !screen.backgrounds.empty(); ++attempt) {
        x = base::random::xorshift32(x);
        // With four paths and x = 10 the index is 10 % 4 = 2, the third path. The loop condition
        // has already ruled out an empty list, which would mean a division by zero.
        const std::string& path = screen.backgrounds[x % screen.backgrounds.size()];
        if (path.empty())
            break;
        // Counted before the lookup, so failed picks show in the log too. An empty path ends the
        // search uncounted, although the generator has stepped for it.
        ++notes.picks;
        if (const auto image = hud::texture_by_path(cache, path)) {
            page.background = image;
            notes.background = havenrun::field_value(path);
            break;
        }
    }
    // The hint continues from wherever the background search stopped, so the same seed can lead to
    // another hint when a background picture is missing.
    if (!screen.hints.empty()) {
        x = base::random::xorshift32(x);
        page.hint = screen.hints[x % screen.hints.size()];
    }
    screen.rng = x;
}

// A material sequence shows one of its items' materials, chosen at random.
void pick_sequence_item(LoadingScreen& screen, const pkg_assets::package_set::PackageSet& set,
                        const pkg_assets::package::PackageObject& sequence, SharedPackage& package, ObjectRef& ref,
                        std::string& note)
{
    static constexpr std::string_view struct_arrays[] = {"SequenceItems"};
    const auto list = props::read_properties_at(*sequence.package, sequence.index, struct_arrays);
    // Each early return leaves package, ref and note untouched, so the caller goes on with the
    // sequence object itself.
    if (!list)
        return;
    const props::Property* items = props::find_property(*list, *sequence.package, "SequenceItems");
    const auto* array = items ? std::get_if<props::StructArray>(&items->value) : nullptr;
    if (!array)
        return;
    // Items without a material are left out, so the index picked below counts usable materials and
    // not positions in the sequence.
    std::vector<ObjectRef> materials;
    for (const props::PropertyList& item : array->elements) {
        const props::Property* material = props::find_property(item, *sequence.package, "Material");
        const auto* object = material ? std::get_if<props::Object>(&material->value) : nullptr;
        if (object && !object->ref.is_null())
            materials.push_back(object->ref);
    }
    if (materials.empty())
        return;
    // Stepped only once there is something to choose from; a sequence without materials uses up no
    // random number.
    screen.rng = base::random::xorshift32(screen.rng);
    const std::size_t i = screen.rng % materials.size();
    package = sequence.package;
    // A reference has meaning only within the package it was read from, so ref and package must
    // change together.
    ref = materials[i];
    // Resolved only to name the material in the log; the caller loads the picture from package and
    // ref. With a generator value of 7 and three materials, i is 1 and the note gains "[1_of_3]="
    // and the path.
    const auto resolved = pkg_assets::package_set::resolve_object(set, package, ref);
    note = fmt::format("{}[{}_of_{}]={}", note, i, materials.size(),
                       resolved ? pkg_assets::package::object_path(*resolved) : pkg_assets::package::debug_text(ref));
}

// Title and author from the map's level summary and text file, and its preview picture.
void read_level_summary(LoadingScreen& screen, hud::TextureCache& cache, const std::filesystem::path& install,
                        LoadingPage& page, PageNotes& notes)
{
    const auto summary = pkg_assets::package_set::find_object_by_path(cache.set, page.map_name + ".LevelSummary",
                                                                      "LevelSummary");
    // Without a summary the title, author and preview stay empty, and the page still shows its
    // background, map name and hint.
    if (!summary) {
        notes.preview = "no_level_summary";
        return;
    }
    const auto list = props::export_properties(*summary->package, summary->index);
    if (!list) {
        notes.preview = "unreadable_level_summary";
        return;
    }
    const std::string map_text = read_system_text(install, page.map_name + ".int");
    // The map's text file wins over the summary's own Title. With neither, the title is empty, and
    // paint_page then draws no author either.
    page.title = drawn_part(menus::perk_panel::int_value(map_text, "LevelSummary", "Title")
                                .value_or(string_property(*list, summary->package, "Title").value_or("")));
    page.author = drawn_part(string_property(*list, summary->package, "Author").value_or(""));
    const props::Property* shot = props::find_property(*list, *summary->package, "ScreenShot");
    const auto* object = shot ? std::get_if<props::Object>(&shot->value) : nullptr;
    if (!object) {
        notes.preview = "no_screenshot";
        return;
    }
    // Needed for the object's class and path; the picture itself is loaded below from package and
    // reference.
    const auto preview = pkg_assets::package_set::resolve_object(cache.set, summary->package, object->ref);
    if (!preview) {
        notes.preview = "screenshot_not_found";
        return;
    }
    // Must be set before the sequence is looked at, because pick_sequence_item appends its choice
    // to this text.
    notes.preview = pkg_assets::package::object_path(*preview);
    // Copies that pick_sequence_item may point at one of the sequence's materials, possibly in
    // another package.
    SharedPackage package = summary->package;
    ObjectRef ref = object->ref;
    if (pkg_assets::text::equals_ignoring_ascii_case(pkg_assets::package::object_class_name(*preview),
                                                     "MaterialSequence"))
        pick_sequence_item(screen, cache.set, *preview, package, ref, notes.preview);
    page.preview = hud::texture_image(cache, package, ref);
}

// Runs before the first pick, so rng_seed is the state from which all later choices follow and can
// be worked out again.
void log_texts(const LoadingScreen& screen)
{
    std::vector<std::string> backgrounds;
    for (const std::string& path : screen.backgrounds)
        backgrounds.push_back(havenrun::field_value(path));
    havenrun::write_event("loading_screen_texts", fmt::format("backgrounds=[{}] hints={} rng_seed={}",
                                                              fmt::join(backgrounds, " "), screen.hints.size(),
                                                              screen.rng));
}

void log_show(const LoadingScreen& screen, const LoadingPage& page, const PageNotes& notes, std::uint32_t frame,
              std::chrono::steady_clock::time_point started)
{
    namespace text = pkg_assets::text;
    // Measured from the start of build_page, so it includes opening the package set and, for the
    // first page, reading the text files.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    havenrun::write_event(
        "loading_screen_show",
        fmt::format("map={} background={} texels={} picks={} text={} map_name={} preview={} preview_texels={} "
                    "title={} author={} hint={} frame={} load_ms={:.1f}",
                    havenrun::field_value(page.map), notes.background,
                    texels(screen.images, page.background), notes.picks, text::quoted(LOADING_TEXT),
                    text::quoted(page.map_name), havenrun::field_value(notes.preview),
                    texels(screen.images, page.preview), text::quoted(page.title), text::quoted(page.author),
                    text::quoted(first_characters(page.hint, 60)), frame, ms));
}

LoadingPage build_page(LoadingScreen& screen, std::string_view map, const std::filesystem::path& install,
                       core::Assets<render::gpu::Image>& images, std::uint32_t frame)
{
    const auto started = std::chrono::steady_clock::now();
    const pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open(install);
    // The flag and not the lists' size decides, so files that yield nothing are not read again for
    // the next page.
    if (!screen.texts_loaded) {
        screen.texts_loaded = true;
        screen.backgrounds = read_backgrounds(read_system_text(install, "defuser.ini"));
        screen.hints = read_hints(read_system_text(install, "BHMod.int"));
        for (std::string& hint : screen.hints)
            hint = drawn_part(hint);
        log_texts(screen);
    }
    std::vector<std::string> not_found;
    // A page refers to its pictures by index into screen.images, so the cache has to work on the
    // screen's own list. texture_paths stays with the screen as well and serves later pages.
    hud::TextureCache cache{screen.images, not_found, set, images, screen.texture_paths};
    LoadingPage page;
    page.map = std::string(map);
    page.map_name = map_package_name(map);
    PageNotes notes;
    // Both calls step the generator, the second only for a preview that is a material sequence.
    // Swapping them would change what a given seed shows.
    choose_background_and_hint(screen, cache, page, notes);
    read_level_summary(screen, cache, install, page, notes);
    log_show(screen, page, notes, frame, started);
    return page;
}

} // namespace

// The OR with 1 keeps the seed from being zero. A xorshift generator never leaves zero, so every
// pick would be the first entry. Example: 4 seconds and 2 nanoseconds give 4 ^ 2 = 6, and 6 | 1 =
// 7.
std::uint32_t clock_seed(std::chrono::system_clock::time_point now)
{
    const auto since = now.time_since_epoch();
    if (since.count() < 0)
        return 1;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    // What is left after whole seconds, so between 0 and 999,999,999.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    const auto mixed = static_cast<std::uint64_t>(seconds.count()) ^ static_cast<std::uint64_t>(nanos.count());
    return static_cast<std::uint32_t>(mixed) | 1u;
}

std::vector<std::string> read_backgrounds(std::string_view defuser_ini)
{
    std::vector<std::string> paths;
    // The comparison is with a lower-case key, so it relies on ini_section to hand out keys in
    // that form. A path listed twice stays twice in the list and is picked more often.
    for (const auto& [key, value] : ini_section(defuser_ini, "GUIV9x.VexonServerLoading"))
        if (key == "backgrounds")
            paths.push_back(value);
    // The defaults stand in only when there is no entry at all; a single entry in the file
    // replaces all four.
    if (paths.empty())
        paths = {"v9xMenus.Loading.loadingscreen1", "v9xMenus.Loading.loadingscreen2",
                 "v9xMenus.Loading.loadingscreen2", "v9xMenus.Loading.loadingscreen4"};
    return paths;
}

std::vector<std::string> read_hints(std::string_view bhmod_int)
{
    std::vector<std::string> hints;
    for (const auto& [key, value] : ini_section(bhmod_int, "BHGameType")) {
        if (key != "bhhints")
            continue;
        // Holds a value while the scan is between quotes. Brackets, commas and blanks outside
        // quotes are skipped: ("One","Say \"hi\"") gives the hints One and Say "hi".
        std::optional<std::string> open;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            if (!open) {
                if (c == '"')
                    open.emplace();
            } else if (c == '\\') {
                // Stepping i here keeps an escaped quote from closing the text. A backslash at the
                // very end of the value adds nothing.
                if (++i < value.size())
                    open->push_back(value[i]);
            } else if (c == '"') {
                hints.push_back(std::move(*open));
                open.reset();
            } else {
                open->push_back(c);
            }
        }
        // A text whose closing quote is missing is kept up to the end of the value.
        if (open)
            hints.push_back(std::move(*open));
        // Later values of the same key are ignored, even when the first held no hint.
        break;
    }
    return hints;
}

// The extension goes first, then the folders: "Maps/Harbor.ext" becomes "Maps/Harbor" and then
// "Harbor". A dot in first place is not taken as the start of an extension.
std::string map_package_name(std::string_view map)
{
    std::string_view name = map;
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    if (const std::size_t folder = name.find_last_of("/\\:"); folder != std::string_view::npos && folder > 0)
        name = name.substr(folder + 1);
    return std::string(name);
}

void handle_requests(LoadingScreen& screen, const std::vector<std::string>& shows, std::size_t hides,
                     const std::filesystem::path& install, core::Assets<render::gpu::Image>& images,
                     std::uint32_t frame)
{
    // Returning here drops the shows of the same frame for good; they are not kept for the next
    // one.
    if (hides > 0) {
        if (!screen.page) {
            havenrun::write_event("loading_screen_hide", fmt::format("ignored=not_shown frame={}", frame));
            return;
        }
        havenrun::write_event("loading_screen_hide",
                              fmt::format("map={} frames_shown={} frame={}", havenrun::field_value(screen.page->map),
                                          screen.page->frames_shown, frame));
        screen.page.reset();
        return;
    }
    // Earlier shows of the frame build nothing and step no generator. The new page replaces the
    // old one whole, so frames_shown and announced start afresh and the new map gets its own
    // LoadingScreenShown.
    if (!shows.empty())
        screen.page = build_page(screen, shows.back(), install, images, frame);
}

void receive(core::MessageReader<ShowLoadingScreen> shows, core::MessageReader<HideLoadingScreen> hides,
             core::ResMut<LoadingScreen> screen, std::optional<core::Res<world::map::MapRequest>> request,
             std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images, core::Res<core::FrameCount> frames)
{
    // Both readers are read before the early return below, so a frame's messages are looked at
    // together.
    std::vector<std::string> maps;
    for (const ShowLoadingScreen& show : shows.read())
        maps.push_back(show.map);
    const std::size_t hide_count = hides.read().size();
    if (maps.empty() && hide_count == 0)
        return;
    // Takes the place of the image store when that resource does not exist, so a page with its
    // texts can still be built. Without a map request the install folder is an empty path.
    core::Assets<render::gpu::Image> no_images;
    handle_requests(*screen, maps, hide_count, request ? (*request)->root : std::filesystem::path(),
                    images ? **images : no_images, frames->value);
}

// The messages are handled in PostUpdate, after Update, so a show that run_test writes is taken up
// in the same frame. receive must come before draw, or a new page would appear, and a hidden one
// vanish, a frame late.
void LoadingScreenPlugin::build(core::App& app) const
{
    app.insert_resource(LoadingScreen{})
        .add_message<ShowLoadingScreen>()
        .add_message<LoadingScreenShown>()
        .add_message<HideLoadingScreen>()
        // Before the first map loads, so every map's load report counts the same entities.
        .add_systems(core::Startup, core::systems(spawn_nodes).before(world::map_change::apply_map_change))
        .add_systems(core::Update, core::systems(run_test).run_if([](std::optional<core::Res<LoadingTest>> test) {
                         // run_test takes LoadingTest as a required resource, so it may run only
                         // when that resource exists.
                         return test.has_value();
                     }))
        .add_systems(core::PostUpdate, core::chain(receive, draw));
}

} // namespace game::loading_screen
