// The end-of-match pictures: the served game's victory and defeat combiners
// read once, and the one UI node that shows the chosen picture with its
// drifting overlay added over it.
#include "game/end_game.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <expected>

#include "core/time.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/particles/library.hpp"
#include "world/map.hpp"

namespace game::end_game {
namespace {

namespace props = pkg_assets::properties;
namespace set_ns = pkg_assets::package_set;
using pkg_assets::package::PackageObject;

constexpr float PI = 3.14159265f;
// One node serves both pictures, so draw_picture switches its order with the result: victory goes
// above anything with a global index below 200, defeat stays under whatever has 10 or more.
constexpr std::int32_t VICTORY_Z = 200;
constexpr std::int32_t DEFEAT_Z = 9;
constexpr std::uint8_t CO_ADD = 3;

using Images = core::Assets<render::gpu::Image>;

// Turns a read error into text, so that read_picture can pass it on as its own reason.
std::expected<props::PropertyList, std::string> properties_of(const PackageObject& object)
{
    auto list = props::export_properties(*object.package, object.index);
    if (!list)
        return std::unexpected(pkg_assets::reader::format_read_error(list.error()));
    return std::move(*list);
}

// Follows an object reference held in a property. A missing property, one of another type and a
// reference that does not resolve all end as no object. Names and references are looked up in the
// owner's package, so the list must have been read from that same owner.
std::optional<PackageObject> object_field(const set_ns::PackageSet& set, const PackageObject& owner,
                                          const props::PropertyList& list, std::string_view name)
{
    const props::Property* found = props::find_property(list, *owner.package, name);
    const auto* object = found ? std::get_if<props::Object>(&found->value) : nullptr;
    if (!object)
        return std::nullopt;
    return set_ns::resolve_object(set, owner.package, object->ref);
}

// A missing or differently typed property counts as 0. For a rate or an amplitude that means the
// overlay stands still along that axis.
float float_field(const PackageObject& owner, const props::PropertyList& list, std::string_view name)
{
    const props::Property* found = props::find_property(list, *owner.package, name);
    const auto* value = found ? std::get_if<props::Float>(&found->value) : nullptr;
    return value ? value->value : 0.0f;
}

// Walks from the combiner to its two materials: Material1 is the picture itself, Material2 an
// oscillator whose own Material is the overlay. The first step that fails ends the walk, and its
// reason goes into the log line of load_pictures.
std::expected<EndPicture, std::string> read_picture(const set_ns::PackageSet& set, std::string_view path, Images& images)
{
    const auto combiner = set_ns::find_object_by_path(set, path, "Combiner");
    if (!combiner)
        return std::unexpected("no combiner");
    const auto list = properties_of(*combiner);
    if (!list)
        return std::unexpected(list.error());
    const props::Property* operation = props::find_property(*list, *combiner->package, "CombineOperation");
    const auto* byte = operation ? std::get_if<props::Byte>(&operation->value) : nullptr;
    // A combiner without the property counts as 0 and is turned down, since only the additive
    // operation matches how the node lays the overlay over the picture.
    const std::uint8_t op = byte ? byte->value : 0;
    if (op != CO_ADD)
        return std::unexpected(fmt::format("CombineOperation={}, expected 3 (CO_Add)", op));
    const auto material1 = object_field(set, *combiner, *list, "Material1");
    if (!material1)
        return std::unexpected("no Material1");
    const auto material2 = object_field(set, *combiner, *list, "Material2");
    if (!material2)
        return std::unexpected("no Material2");
    const std::string_view class_name = pkg_assets::package::object_class_name(*material2);
    // The class is checked before the rates are read, because float_field would quietly give 0 for
    // a material that has no such properties.
    if (!props::eq_ignore_case(class_name, "TexOscillator"))
        return std::unexpected(fmt::format("Material2 is a {}", class_name));
    const auto oscillator = properties_of(*material2);
    if (!oscillator)
        return std::unexpected(oscillator.error());
    const auto overlay_texture = object_field(set, *material2, *oscillator, "Material");
    if (!overlay_texture)
        return std::unexpected("no oscillator Material");
    const auto picture = render::particles::load_texture_image(set, *material1, false, false, images);
    if (!picture)
        return std::unexpected("picture not decoded");
    const auto overlay = render::particles::load_texture_image(set, *overlay_texture, false, false, images);
    if (!overlay)
        return std::unexpected("overlay not decoded");
    EndPicture out;
    out.picture = *picture;
    out.overlay = *overlay;
    // These come from the oscillator, so its object and its list go in together, not the
    // combiner's.
    out.rate = {float_field(*material2, *oscillator, "UOscillationRate"),
                float_field(*material2, *oscillator, "VOscillationRate")};
    out.amplitude = {float_field(*material2, *oscillator, "UOscillationAmplitude"),
                     float_field(*material2, *oscillator, "VOscillationAmplitude")};
    return out;
}

// Makes a whole number read as a decimal: "2" becomes "2.0", while "0.5" stays. The letters e and
// n leave "1e-7", "inf" and "nan" untouched.
std::string with_point(std::string text)
{
    return text.find_first_of(".en") == std::string::npos ? text + ".0" : text;
}

std::string decimal_pair(glm::vec2 pair)
{
    return fmt::format("[{}, {}]", with_point(pkg_assets::text::plain(pair.x)),
                       with_point(pkg_assets::text::plain(pair.y)));
}

} // namespace

// Centres a square in the window, working in physical pixels and dividing by the scale last. A
// 1920x1080 window at scale 1 has side 1024 and gives (448, 28) to (1472, 1052); at scale 2 the
// same window gives (224, 14) to (736, 526).
PictureRect picture_rect(float width, float height, float scale)
{
    // The side follows the height alone. Below 320 pixels it stops shrinking, so a window 200 high
    // gets a square that starts at y = 100 - 160 = -60 and runs over both edges.
    const float side = std::clamp(height, 320.0f, 1024.0f);
    const glm::vec2 a((width / 2.0f - side / 2.0f) / scale, (height / 2.0f - side / 2.0f) / scale);
    const glm::vec2 b = a + glm::vec2(side / scale);
    PictureRect rect{glm::min(a, b), glm::max(a, b)};
    if (std::isnan(rect.min.x) || std::isnan(rect.min.y))
        rect.min = a;
    if (std::isnan(rect.max.x) || std::isnan(rect.max.y))
        rect.max = a;
    return rect;
}

// Each axis swings as a sine of its own. With amplitude 0.1 and rate 0.25 the offset is 0.1 at 1
// s, back at 0 at 2 s and -0.1 at 3 s.
glm::vec2 overlay_offset(const EndPicture& picture, float now)
{
    return {picture.amplitude.x * std::sin(2.0f * PI * picture.rate.x * now),
            picture.amplitude.y * std::sin(2.0f * PI * picture.rate.y * now)};
}

void load_pictures(std::optional<core::Res<world::map::MapRequest>> request,
                   std::optional<core::ResMut<Images>> images, core::ResMut<EndPictures> pictures)
{
    // Without a map request or image store both slots stay empty, and draw_picture then never
    // creates its node.
    if (!request || !images)
        return;
    const set_ns::PackageSet set = set_ns::open((*request)->root);
    std::vector<std::string> entries;
    // Each path is paired with the slot it fills. They are read independently: when one fails, its
    // slot stays empty and the other can still be shown.
    for (const auto& [path, slot] : {std::pair{"BHMapEndTextures.VictoryCombiner", &pictures->victory},
                                     std::pair{"BHMapEndTextures.DefeatCombiner", &pictures->defeat}}) {
        const auto picture = read_picture(set, path, **images);
        if (picture) {
            *slot = *picture;
            entries.push_back(fmt::format("{}=(rate={} amplitude={})", path, decimal_pair(picture->rate),
                                          decimal_pair(picture->amplitude)));
        } else {
            entries.push_back(fmt::format("{}=missing({})", path, havenrun::field_value(picture.error())));
        }
    }
    havenrun::write_event("end_game_loaded", fmt::format("{}", fmt::join(entries, " ")));
}

// Creates the node hidden on an early run and from then on only updates it: hidden while there is
// nothing to show, otherwise placed, layered and faded for the current end.
void draw_picture(core::Commands commands, core::Res<core::Time<core::Virtual>> time, core::Res<MatchOver> over,
                  core::Res<EndPictures> pictures, core::Query<const render::gpu::WindowState&> windows,
                  core::Query<core::Entity, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                              core::Mut<render::gpu::UiAddedImage>, core::Mut<render::gpu::Visibility>,
                              core::Mut<render::gpu::GlobalZIndex>, core::With<EndPictureNode>>
                      nodes,
                  core::Local<bool> logged)
{
    const bool won = over->won;
    const std::optional<EndPicture>& chosen = won ? pictures->victory : pictures->defeat;
    auto found = nodes.single();
    if (!found) {
        // The node needs some picture to start with, so either one will do; the right one is put
        // in below when a match ends. With neither loaded there is nothing to spawn.
        const std::optional<EndPicture>& first = pictures->victory ? pictures->victory : pictures->defeat;
        if (!first)
            return;
        commands.spawn(render::gpu::UiNode{}, render::gpu::UiImage{first->picture, std::nullopt, glm::vec4(1.0f)},
                       render::gpu::UiAddedImage{first->overlay, glm::vec2(0.0f), 0.0f},
                       render::gpu::Visibility::Hidden, render::gpu::GlobalZIndex{VICTORY_Z}, EndPictureNode{});
        // The new node is not touched in this run; a later run finds it through the query.
        return;
    }
    auto& [entity, node, image, added, visibility, z] = *found;
    std::size_t window_count = 0;
    const render::gpu::WindowState* window = nullptr;
    for (const render::gpu::WindowState& state : windows) {
        ++window_count;
        window = &state;
    }
    // Also hides the node when the picture for this result was not loaded. Past this test there is
    // exactly one window, so the pointer is not null. Resetting the flag lets the next end log its
    // picture again.
    if (!chosen || !over->over || window_count != 1) {
        visibility.set_if_neq(render::gpu::Visibility::Hidden);
        *logged = false;
        return;
    }
    const float scale = window->scale_factor();
    const PictureRect rect =
        picture_rect(static_cast<float>(window->physical_width), static_cast<float>(window->physical_height), scale);
    // The node takes left, top, width and height, so the far corner is turned into a size.
    node.set_if_neq(render::gpu::UiNode{render::gpu::Val::px(rect.min.x), render::gpu::Val::px(rect.min.y),
                                        render::gpu::Val::px(rect.max.x - rect.min.x),
                                        render::gpu::Val::px(rect.max.y - rect.min.y)});
    z.set_if_neq(render::gpu::GlobalZIndex{won ? VICTORY_Z : DEFEAT_Z});
    visibility.set_if_neq(render::gpu::Visibility::Inherited);
    // Compared through read() first, so the image is written only when the result calls for the
    // other picture.
    if (image.read().image != chosen->picture)
        image->image = chosen->picture;
    added->overlay = chosen->overlay;
    // Uses the running clock, not the time since the end, so the overlay may appear in mid-swing.
    added->offset = overlay_offset(*chosen, time->elapsed_seconds());
    // The fade's last step can pass 1, for example 0.9 + 0.2, so it is capped here.
    added->opacity = std::min(over->fade, 1.0f);
    // The flag outlives the run, which keeps the event to one for each showing instead of one per
    // frame.
    if (*logged)
        return;
    *logged = true;
    havenrun::write_event("end_game_picture",
                          fmt::format("which={} rect=({:.0f},{:.0f})-({:.0f},{:.0f}) window={}x{} scale={}",
                                      won ? "VictoryCombiner" : "DefeatCombiner", rect.min.x, rect.min.y, rect.max.x,
                                      rect.max.y, window->physical_width, window->physical_height,
                                      pkg_assets::text::plain(scale)));
}

} // namespace game::end_game
