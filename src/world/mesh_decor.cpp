// Mesh decorations: the class table, the geometry of a decoration's frame and
// the load that spawns them.
#include "world/mesh_decor.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/hierarchy.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/actor_light.hpp"
#include "render/skinned/queries.hpp"
#include "render/skinned/write.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "zeds/zed/animate.hpp"

namespace world::mesh_decor {
namespace {

namespace props = pkg_assets::properties;
namespace defaults = pkg_assets::class_defaults;
namespace text = pkg_assets::text;
using pkg_assets::package::ObjectRef;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;
using render::skinned::SkinnedModel;

// The second column, when present, is the path of a MeshAnimation object loaded along with the
// mesh. The last column is a sequence name for Loop, FirstFrame and Robot, but only a note for the
// log for Still, and it is empty for Helicopter, whose sequences come from CHOPPER_SEQUENCES.
constexpr DecorClassRow CLASS_TABLE[] = {
    {"SurveillanceCam", "BHMapObjects.camera_rotation", DecorMode::Loop, "Cam_rotation"},
    {"Drapes", "BHMapObjects.Drapes", DecorMode::Loop, "Flap"},
    {"Blinds", std::nullopt, DecorMode::Loop, "bLow"},
    {"Tarp", std::nullopt, DecorMode::Loop, "bLow"},
    {"FloatyClot", std::nullopt, DecorMode::Loop, "Idle"},
    {"BHFishDeco", std::nullopt, DecorMode::Loop, "deadfish_anim"},
    {"BHDecoWindchime", std::nullopt, DecorMode::Loop, "windchime_anim"},
    {"flag", std::nullopt, DecorMode::Loop, "Fly"},
    {"Scaff", std::nullopt, DecorMode::Loop, "Flutter"},
    {"Deco_FerrisWheel", std::nullopt, DecorMode::Loop, "Ferriswheel_Spin"},
    {"Deco_SkyboxAirShips", std::nullopt, DecorMode::Loop, "AirShips_Fly"},
    {"SteamEngineWheel", std::nullopt, DecorMode::Loop, "Wheel_rotation"},
    {"MetalBucketFoundry", std::nullopt, DecorMode::Loop, "metal_puring"},
    {"Deco_AirShip", std::nullopt, DecorMode::FirstFrame, "Land"},
    {"ChopperProp", std::nullopt, DecorMode::Helicopter, ""},
    {"BHDecoTrampoline", std::nullopt, DecorMode::Still, "plays only when triggered"},
    {"MechanicalManDance", std::nullopt, DecorMode::Robot, "RobotDance"},
    {"BH_Slot_Machine", std::nullopt, DecorMode::Still, "pulls its lever only when used"},
};

// Indexed by the actor's ChopperAnim or ChopperTriggeredAnim byte, so the order is tied to the map
// data. The empty slot 2 means "no sequence" and must stay: without it value 3 would turn from
// Crash_Manor into StrafingRun_Land.
constexpr std::string_view CHOPPER_SEQUENCES[] = {"Land_London", "Leave_London", "", "Crash_Manor",
                                                  "StrafingRun_Land"};

// ---- one actor's properties: its own, else its class's defaults

using ActorProps = pkg_assets::level::ActorContext;

// A property stored with another type than T counts as absent, so callers fall back to their
// default instead of misreading the value.
template <class T>
std::optional<T> typed(const ActorProps& a, std::string_view name)
{
    const auto found = pkg_assets::level::actor_value(a, name);
    const T* t = found ? std::get_if<T>(&found->value) : nullptr;
    return t ? std::optional<T>(*t) : std::nullopt;
}

std::uint8_t actor_byte(const ActorProps& a, std::string_view name, std::uint8_t fallback)
{
    const auto b = typed<props::Byte>(a, name);
    return b ? b->value : fallback;
}

// A number may be stored as Float or as Int; both are accepted, and the fallback is used only when
// neither is found.
float actor_float(const ActorProps& a, std::string_view name, float fallback)
{
    if (const auto f = typed<props::Float>(a, name))
        return f->value;
    if (const auto i = typed<props::Int>(a, name))
        return static_cast<float>(i->value);
    return fallback;
}

glm::vec3 actor_vector(const ActorProps& a, std::string_view name, glm::vec3 fallback)
{
    const auto v = typed<props::Vector>(a, name);
    return v ? glm::vec3(v->x, v->y, v->z) : fallback;
}

// ---- the bookkeeping of one load

struct LoadBook {
    // Parallel to `keys`: models[i] was loaded for keys[i]. MeshDecor::model is an index into this
    // list, so entries are only appended during a load, never removed or reordered.
    std::vector<SkinnedModel> models;
    std::vector<std::string> keys;
    // Bounds by the key that animation_bounds builds, so decorations with the same model and
    // animation share one entry.
    std::map<std::string, std::optional<render::skinned::PoseBounds>> bounds;
    std::map<std::string, std::uint64_t> spawned_by_class;
    // Counted by the full reason text, so "mesh unreadable" with two different errors makes two
    // entries.
    std::map<std::string, std::uint64_t> skips;
    // Classes that already have a decoration with its log flag set in this load; see
    // takes_log_flag.
    std::vector<std::string> logged_classes;
    std::uint64_t spawned = 0;
};

// Passed through all steps of one load. Apart from the book it holds only references to the
// arguments of load_decorations, so it must not outlive that call.
struct LoadContext {
    core::Commands& commands;
    const defaults::ClassIndex& classes;
    const SharedPackage& level;
    const SkyTest& in_sky;
    const render::skinned::PartStores& stores;
    LoadBook book;
};

void skip_decoration(LoadBook& book, std::string_view actor, std::string_view class_name, const std::string& reason)
{
    havenrun::write_event("mesh_decor_skipped", fmt::format("actor={} class={} reason={}", havenrun::field_value(actor),
                                                            havenrun::field_value(class_name), text::quoted(reason)));
    ++book.skips[reason];
}

// The mesh reference (the actor's own, else its class's default) with the
// package it belongs to.
std::optional<std::pair<SharedPackage, ObjectRef>> mesh_reference(const ActorProps& a)
{
    // The value may come from the actor or from a class default in another package. The holder is
    // returned with it because the reference has to be resolved in the package that stores it, not
    // in the level.
    const auto found = pkg_assets::level::actor_value(a, "Mesh");
    const auto* object = found ? std::get_if<props::Object>(&found->value) : nullptr;
    if (!object)
        return std::nullopt;
    return std::pair{found->holder, object->ref};
}

std::vector<ObjectRef> own_skins(const LoadContext& c, const ActorProps& a)
{
    // Looks only in the actor's own property list, unlike actor_value, which falls back to class
    // defaults. The references therefore belong to the level package, as decoration_model assumes
    // when it writes their paths.
    const props::Property* own = props::find_property(a.list, *c.level, "Skins");
    const auto* array = own ? std::get_if<props::Array>(&own->value) : nullptr;
    if (!array)
        return {};
    pkg_assets::reader::ByteReader reader{array->bytes};
    return read_ref_list(reader, array->count);
}

std::string sequence_list(const SkinnedModel& model)
{
    std::vector<std::string> names;
    if (model.animation)
        for (const auto& sequence : model.animation->sequences)
            names.push_back(text::quoted(sequence.name));
    return text::list(names);
}

// The model of a (mesh, linked animation, skins) key, loaded once per load.
std::expected<std::size_t, std::string> decoration_model(LoadContext& c, const PackageObject& mesh,
                                                         const std::optional<PackageObject>& animation,
                                                         std::string_view animation_path,
                                                         const std::vector<ObjectRef>& skins)
{
    std::vector<std::string> skin_texts;
    for (const ObjectRef& skin : skins)
        skin_texts.push_back(pkg_assets::package::write_object_path(*c.level, skin));
    const std::string mesh_path = pkg_assets::package::object_path(mesh);
    // The mesh path must come first, because load_actor cuts it back out at the first "|" for the
    // log. A mesh without linked animation or skins has a key ending in "|-|". Everything that
    // changes the loaded model has to be part of the key, or two different looks would share one
    // model.
    const std::string key = fmt::format("{}|{}|{}", mesh_path, animation_path, fmt::join(skin_texts, ","));
    // Keys and models grow together, so the position of the key is also the index of the model.
    if (const auto found = std::ranges::find(c.book.keys, key); found != c.book.keys.end())
        return static_cast<std::size_t>(found - c.book.keys.begin());
    const render::skinned::SkinOverrides overrides{skins, {}, c.level};
    auto model = render::skinned::load_skinned_model(*c.classes.set, mesh, animation, overrides, true, c.stores);
    // A failed load stores nothing in the book; a later actor with the same key tries again and
    // gets its own skip entry.
    if (!model)
        return std::unexpected(model.error());
    havenrun::write_event("mesh_decor_model",
                          fmt::format("mesh={} linked_anim={} skins={} bones={} triangles={} parts={} sequences={}",
                                      havenrun::field_value(mesh_path), havenrun::field_value(animation_path),
                                      skins.size(), model->mesh.bones.size(), model->mesh.faces.size(),
                                      model->parts.size(), sequence_list(*model)));
    // Appending may move the whole vector, so a reference to a model must not be held across a
    // call to this function.
    c.book.models.push_back(std::move(*model));
    c.book.keys.push_back(key);
    return c.book.models.size() - 1;
}

// ---- the animation choice

struct Chosen {
    // Stays Still unless a wanted sequence is found in the model, so a missing sequence leaves the
    // decoration unanimated but still spawned.
    AnimChoice choice = Still{};
    std::string text;
    std::optional<ChopperTrigger> chopper;
    std::optional<RobotState> robot;
};

std::optional<std::size_t> find_sequence(const SkinnedModel& model, std::string_view name)
{
    // An empty name is how a table row or a chopper slot says that there is no sequence, so it is
    // never looked up.
    if (name.empty())
        return std::nullopt;
    return zeds::zed::animate::sequence_index(model, name);
}

// Reads the actor's own Tag only and gives an empty text when there is none. Whatever is compared
// with the result must be in lower case too.
std::string lowered_tag(const LoadContext& c, const ActorProps& a)
{
    const props::Property* tag = props::find_property(a.list, *c.level, "Tag");
    const auto* name = tag ? std::get_if<props::Name>(&tag->value) : nullptr;
    return name ? props::lower_ascii(pkg_assets::package::name_text(*c.level, name->index)) : std::string{};
}

ChopperTrigger read_chopper_trigger(const LoadContext& c, const ActorProps& a, const SkinnedModel& model)
{
    ChopperTrigger trigger;
    trigger.tag = lowered_tag(c, a);
    trigger.raw = actor_byte(a, "ChopperTriggeredAnim", 0);
    if (const auto name = chopper_sequence(trigger.raw)) {
        // The name is kept only when the model has the sequence, so a set `sequence_name` implies
        // a set `sequence`. The raw byte is kept in any case for the log.
        trigger.sequence = find_sequence(model, *name);
        if (trigger.sequence)
            trigger.sequence_name = std::string(*name);
    }
    return trigger;
}

// Makes two independent choices: ChopperAnim plays once from the start, ChopperTriggeredAnim waits
// for the tag. With bytes 0 and 1, tag "heli" and both sequences present, the text is
// "once:Land_London,on_trigger:heli:Leave_London". A ChopperAnim of 2 names no sequence: the text
// starts with "none(ChopperAnim=2)" and the choice stays Still.
Chosen choose_helicopter(const LoadContext& c, const ActorProps& a, const SkinnedModel& model)
{
    Chosen chosen;
    const std::uint8_t value = actor_byte(a, "ChopperAnim", 0);
    if (const auto name = chopper_sequence(value)) {
        const auto sequence = find_sequence(model, *name);
        chosen.text = fmt::format("once:{}{}", *name, sequence ? "" : "(missing)");
        if (sequence)
            chosen.choice = Once{*sequence};
    } else {
        chosen.text = fmt::format("none(ChopperAnim={})", value);
    }
    ChopperTrigger trigger = read_chopper_trigger(c, a, model);
    if (trigger.sequence_name)
        chosen.text = fmt::format("{},on_trigger:{}:{}", chosen.text, trigger.tag, *trigger.sequence_name);
    else
        chosen.text = fmt::format("{},none(ChopperTriggeredAnim={})", chosen.text, trigger.raw);
    chosen.chopper = std::move(trigger);
    return chosen;
}

// Turns the row's mode into the choice that is played and the text that is logged. A sequence the
// model lacks is marked "(missing)" in the text, and the choice then stays Still.
Chosen choose_animation(const LoadContext& c, const ActorProps& a, const DecorClassRow& row,
                        const SkinnedModel& model)
{
    const auto sequence = find_sequence(model, row.sequence_or_note);
    const std::string_view missing = sequence ? "" : "(missing)";
    Chosen chosen;
    switch (row.mode) {
    case DecorMode::Loop:
        chosen.text = fmt::format("loop:{}{}", row.sequence_or_note, missing);
        if (sequence)
            chosen.choice = Loop{*sequence};
        break;
    case DecorMode::FirstFrame:
        chosen.text = fmt::format("first_frame:{}{}", row.sequence_or_note, missing);
        if (sequence)
            chosen.choice = Hold{*sequence, 0.0f};
        break;
    // The last column is a note here, so the lookup made above plays no part.
    case DecorMode::Still:
        chosen.text = fmt::format("none({})", row.sequence_or_note);
        break;
    case DecorMode::Helicopter:
        return choose_helicopter(c, a, model);
    case DecorMode::Robot:
        chosen.text = fmt::format("none(on_trigger:{}{})", row.sequence_or_note, missing);
        // The choice itself stays Still; the dance is only recorded for later. As 0 is also a
        // valid sequence index, `has_sequence` must be tested before `sequence` is used.
        chosen.robot = RobotState{sequence.has_value(), sequence.value_or(0)};
        break;
    }
    return chosen;
}

// ---- bounds and placement

render::skinned::DecorAnimation bounds_animation(const AnimChoice& choice)
{
    // Loop and Once are both measured over the played sequence, since repeating adds no new poses;
    // Hold needs just its one frame.
    if (const auto* loop = std::get_if<Loop>(&choice))
        return render::skinned::PlayedSequence{loop->sequence};
    if (const auto* once = std::get_if<Once>(&choice))
        return render::skinned::PlayedSequence{once->sequence};
    if (const auto* hold = std::get_if<Hold>(&choice))
        return render::skinned::FixedFrame{hold->sequence, hold->frame};
    return render::skinned::NoAnimation{};
}

std::string choice_key_text(const AnimChoice& choice)
{
    // The frame is part of the text because two holds of one sequence at different frames can have
    // different bounds.
    if (const auto* hold = std::get_if<Hold>(&choice))
        return fmt::format("Hold({}, {})", hold->sequence, hold->frame);
    const auto sequence = choice_sequence(choice);
    return sequence ? fmt::format("{}({})", choice_name(choice), *sequence) : std::string(choice_name(choice));
}

render::skinned::PoseBounds animation_bounds(LoadBook& book, std::size_t model, const AnimChoice& choice,
                                             std::optional<std::size_t> triggered)
{
    // Model 2 looping sequence 5 with nothing to trigger gives "2|Loop(5)|-". The triggered
    // sequence belongs in the key because it is measured too: the same loop with another triggered
    // sequence needs other bounds.
    const std::string key = fmt::format("{}|{}|{}", model, choice_key_text(choice),
                                        triggered ? fmt::format("{}", *triggered) : std::string("-"));
    return render::skinned::pose_decor_mesh(book.bounds[key], book.models[model], bounds_animation(choice),
                                            triggered);
}

// The decoration's box in its own frame, engine axes and units.
struct DecorBox {
    // Center and half extents are in engine units, before the actor's rotation and location are
    // applied; size and radius below are in game units.
    glm::vec3 center{0.0f};
    glm::vec3 half{0.0f};
    glm::vec3 size_gu{0.0f}; // served-game axes X, Y, Z
    float radius = 1;
};

// Sends all eight corners of the mesh bounds through the decoration's transform and encloses the
// results. Transforming only the minimum and maximum would not do, as a rotated box can reach
// furthest at any other corner.
DecorBox decoration_box(const render::skinned::PoseBounds& bounds, const DecorTransform& transform)
{
    glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks minimum or maximum on one axis: corner 5 (binary
        // 101) is max x, min y, max z.
        const glm::vec3 p((corner & 1) ? bounds.max.x : bounds.min.x, (corner & 2) ? bounds.max.y : bounds.min.y,
                          (corner & 4) ? bounds.max.z : bounds.min.z);
        const glm::vec3 e = world::map::engine_point(decor_mesh_point(transform, p));
        low = glm::min(low, e);
        high = glm::max(high, e);
    }
    DecorBox box;
    // Written as a negation so that a NaN also takes this way out; the caller then gets the
    // default box with zero extents and radius 1.
    if (!(low.x <= high.x))
        return box;
    box.center = (low + high) * 0.5f;
    box.half = (high - low) * 0.5f;
    const glm::vec3 size = (high - low) / world::map::unit_scale;
    // Game X, Y and Z lie along engine Z, X and Y. Only lengths are swapped here, so the direction
    // of the axes does not matter.
    box.size_gu = {size.z, size.x, size.y};
    // Half the diagonal, at least 1: a box of 2 by 3 by 6 game units has a diagonal of 7 and a
    // radius of 3.5.
    box.radius = std::max(glm::length(high - low) * 0.5f / world::map::unit_scale, 1.0f);
    return box;
}

// Gathers what decor_mesh_point needs to take a mesh point into the decoration's frame. The mesh's
// own origin, rotation and scale come from the model, draw scale and pivot from the actor. The
// actor's location and rotation are left out because the root entity's transform carries them.
DecorTransform decoration_transform(const SkinnedModel& model, glm::vec3 draw_scale, glm::vec3 pre_pivot)
{
    const auto& rotation = model.mesh.origin_rotation;
    DecorTransform t;
    t.axes = rotator_axes(rotation[0], rotation[1], rotation[2]);
    t.origin = model.mesh.origin;
    t.scale = model.mesh.scale;
    t.draw_scale = draw_scale;
    t.pre_pivot = pre_pivot;
    return t;
}

// Loop and Once begin at frame 0 of their sequence, Hold at its fixed frame; Still has no
// sequence.
render::skinned::PoseChoice initial_pose(const AnimChoice& choice)
{
    if (const auto* hold = std::get_if<Hold>(&choice))
        return {hold->sequence, hold->frame};
    return {choice_sequence(choice), 0.0f};
}

// What the spawn needs beyond the MeshDecor.
struct SpawnLook {
    DecorBox box;
    bool unlit = false;
    bool in_sky = false;
    std::uint8_t max_lights = 4;
    std::uint8_t ambient_glow = 0;
};

// Spawns a root that carries placement, light and the MeshDecor, with one child for each part of
// the model. It takes `decor` by value because it fills in the part ids before handing it to the
// root. `decor.meshes` must already hold one mesh for each part.
void spawn_decoration(LoadContext& c, MeshDecor decor, const SpawnLook& look)
{
    const SkinnedModel& model = c.book.models[decor.model];
    const auto& r = decor.rotation;
    const glm::quat rotation = world::map::rotator_to_quat(r[0], r[1], r[2]);
    // Only location and rotation go on the root. The draw scale is applied to the vertices through
    // decor.transform, so setting it here as well would scale twice.
    core::Transform transform = core::Transform::from_translation(world::map::engine_point(decor.location));
    transform.rotation = rotation;
    const std::string name = "decor_" + decor.actor;
    auto root = c.commands.spawn(core::Name{name}, world::map_change::MapScoped{}, render::gpu::Visibility::Visible,
                                 transform);
    if (!look.unlit) {
        render::actor_light::ActorLight light;
        light.name = name;
        // A MaxLights of 0 is raised to 1.
        light.max_lights = std::max<std::uint8_t>(look.max_lights, 1);
        light.ambient_floor = look.ambient_glow;
        // The box center is in the unrotated frame, so it has to be turned with the actor to give
        // the offset from the root.
        light.offset = rotation * look.box.center;
        light.radius = look.box.radius;
        root.insert(std::move(light));
    }
    const render::gpu::Aabb bounds{look.box.center, look.box.half};
    for (std::size_t i = 0; i < model.parts.size(); ++i) {
        // Mesh and material are paired by index. All parts get the box of the whole decoration,
        // which suits them because their own transform is the identity under the root.
        auto part = c.commands.spawn(core::Transform{}, render::gpu::Mesh3d{decor.meshes[i]},
                                     render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{model.parts[i].material},
                                     bounds);
        if (!look.unlit) {
            render::actor_light::LitPart lit;
            lit.owner = root.id();
            part.insert(lit);
        }
        if (look.in_sky)
            part.insert(render::gpu::RenderLayers::layer(render::gpu::SKY_LAYER));
        // A distance of 0 means no limit, so the part then gets no range at all; otherwise game
        // units are converted to engine units.
        if (decor.cull_distance > 0.0f)
            part.insert(render::gpu::VisibilityRange{decor.cull_distance * world::map::unit_scale});
        part.set_parent(root.id());
        decor.parts.push_back(part.id());
    }
    // Must come last: the loop above still reads `decor` and adds the part ids to it.
    root.insert(std::move(decor));
}

// ---- one actor

struct ActorInfo {
    std::string name;
    std::string class_name;
};

// Finds and loads the actor's mesh, with each failure logged and counted as a skip. Only a
// SkeletalMesh is accepted. The result is an index into the book's models, not a pointer, so it
// stays valid as the list grows.
std::optional<std::size_t> load_model_of(LoadContext& c, const ActorInfo& info, const ActorProps& a,
                                         const DecorClassRow& row)
{
    const auto reference = mesh_reference(a);
    if (!reference || reference->second.is_null()) {
        skip_decoration(c.book, info.name, info.class_name, "no Mesh");
        return std::nullopt;
    }
    const auto mesh = pkg_assets::package_set::resolve_object(*c.classes.set, reference->first, reference->second);
    if (!mesh) {
        skip_decoration(c.book, info.name, info.class_name, "mesh not found");
        return std::nullopt;
    }
    const std::string_view mesh_class = pkg_assets::package::object_class_name(*mesh);
    if (mesh_class != "SkeletalMesh") {
        skip_decoration(c.book, info.name, info.class_name, fmt::format("{} not supported", mesh_class));
        return std::nullopt;
    }
    std::optional<PackageObject> animation;
    if (row.linked_animation) {
        animation = pkg_assets::package_set::find_object_by_path(*c.classes.set, *row.linked_animation, "MeshAnimation");
        // A missing linked animation is logged but does not skip the actor: the model is loaded
        // without it.
        if (!animation)
            havenrun::write_event("mesh_decor_error",
                                  fmt::format("actor={} class={} error={}", havenrun::field_value(info.name),
                                              havenrun::field_value(info.class_name),
                                              text::quoted(fmt::format("linked animation {} not found",
                                                                       *row.linked_animation))));
    }
    // The key must tell a model with its linked animation from one without; "-" stands both for a
    // row that names none and for one that was not found.
    const std::string animation_path = animation ? std::string(*row.linked_animation) : std::string("-");
    const auto model = decoration_model(c, *mesh, animation, animation_path, own_skins(c, a));
    if (!model) {
        skip_decoration(c.book, info.name, info.class_name, fmt::format("mesh unreadable: {}", model.error()));
        return std::nullopt;
    }
    return *model;
}

void log_spawned(const MeshDecor& d, const std::string& mesh, const std::string& anim, std::size_t skins, bool in_sky,
                 bool unlit, bool collide, bool block, const DecorBox& box)
{
    havenrun::write_event(
        "mesh_decor_spawned",
        fmt::format("actor={} class={} mesh={} anim={} at_gu=({:.0f}, {:.0f}, {:.0f}) rotation=({}, {}, {}) "
                    "draw_scale=({:.2f}, {:.2f}, {:.2f}) skins={} cull_distance={:.0f} in_sky={} unlit={} "
                    "collide={} block={} size_gu=({:.0f}, {:.0f}, {:.0f})",
                    havenrun::field_value(d.actor), havenrun::field_value(d.class_name), havenrun::field_value(mesh),
                    havenrun::field_value(anim), d.location.x, d.location.y, d.location.z, d.rotation[0],
                    d.rotation[1], d.rotation[2], d.transform.draw_scale.x, d.transform.draw_scale.y,
                    d.transform.draw_scale.z, skins, d.cull_distance, in_sky, unlit, collide, block, box.size_gu.x,
                    box.size_gu.y, box.size_gu.z));
}

// Hands the flag to the first playing decoration of each class in a load and remembers the class,
// so a call is not a mere query. Still and Hold are turned away before the class is recorded, so
// they do not use up its turn.
bool takes_log_flag(LoadBook& book, const std::string& class_name, const AnimChoice& choice)
{
    if (!std::holds_alternative<Loop>(choice) && !std::holds_alternative<Once>(choice))
        return false;
    if (std::ranges::find(book.logged_classes, class_name) != book.logged_classes.end())
        return false;
    book.logged_classes.push_back(class_name);
    return true;
}

// Takes one level export from its properties to spawned entities. The tests run from cheap to
// costly, and the pose is written into the meshes before the spawn, so the decoration starts in
// its first pose.
void load_actor(LoadContext& c, std::size_t index)
{
    const PackageObject object{c.level, index};
    const auto cls = defaults::object_class(c.classes, object);
    const auto own = props::export_properties(*c.level, index);
    if (!cls || !own)
        return;
    const ActorProps a{c.level, c.classes, index, *own, cls};
    const auto draw_type = typed<props::Byte>(a, "DrawType");
    // Actors that fail this test or the class test below are not decorations for this loader; they
    // leave without an event and do not count as skipped.
    if (!draw_type || draw_type->value != 2)
        return;
    if (defaults::class_is_a(c.classes, *cls, "WeaponLocker") || defaults::class_is_a(c.classes, *cls, "Pawn"))
        return;
    const ActorInfo info{std::string(pkg_assets::package::export_name(*c.level, index)),
                         std::string(pkg_assets::package::export_name(*cls->package, cls->index))};
    if (pkg_assets::level::actor_bool(a, "bHidden")) {
        skip_decoration(c.book, info.name, info.class_name, "bHidden");
        return;
    }
    const DecorClassRow row = decor_class_row(defaults::class_chain_names(c.classes, *cls));
    const auto model_index = load_model_of(c, info, a, row);
    if (!model_index)
        return;
    // Stays valid to the end of this function because nothing below adds a model to the book.
    const SkinnedModel& model = c.book.models[*model_index];
    Chosen chosen = choose_animation(c, a, row, model);

    MeshDecor decor;
    decor.actor = info.name;
    decor.class_name = info.class_name;
    decor.model = *model_index;
    decor.choice = chosen.choice;
    decor.chopper = std::move(chosen.chopper);
    decor.robot = chosen.robot;
    if (decor.robot)
        decor.robot_tag = lowered_tag(c, a);
    decor.location = actor_vector(a, "Location", glm::vec3(0.0f));
    const auto rotation = typed<props::Rotator>(a, "Rotation").value_or(props::Rotator{});
    decor.rotation = {rotation.pitch, rotation.yaw, rotation.roll};
    // The uniform and the per-axis scale multiply: DrawScale 2 with DrawScale3D (1, 1, 3) gives
    // (2, 2, 6).
    const glm::vec3 draw_scale = actor_float(a, "DrawScale", 1.0f) * actor_vector(a, "DrawScale3D", glm::vec3(1.0f));
    decor.transform = decoration_transform(model, draw_scale, actor_vector(a, "PrePivot", glm::vec3(0.0f)));
    // The sky test may be empty, in which case nothing counts as sky. A sky decoration has no cull
    // distance and is unlit, whatever its own properties say.
    const bool in_sky = c.in_sky && c.in_sky(decor.location);
    decor.cull_distance = in_sky ? 0.0f : actor_float(a, "CullDistance", 0.0f);
    using pkg_assets::level::actor_bool;
    const bool unlit = in_sky || actor_bool(a, "bUnlit");
    const bool collide = actor_bool(a, "bCollideActors");
    // The blocking flags count only on an actor that collides. Both results go no further than the
    // log line.
    const bool block = collide && (actor_bool(a, "bBlockActors") || actor_bool(a, "bBlockPlayers"));
    decor.log_flag = takes_log_flag(c.book, decor.class_name, decor.choice);

    // The sequence a trigger could start later, if the model has it. It goes into the bounds now
    // because the box is set once at spawn; without it the triggered motion could leave the box.
    const std::optional<std::size_t> triggered =
        decor.robot ? (decor.robot->has_sequence ? std::optional(decor.robot->sequence) : std::nullopt)
                    : (decor.chopper ? decor.chopper->sequence : std::nullopt);
    const auto bounds = animation_bounds(c.book, decor.model, decor.choice, triggered);
    // Each decoration poses its own copies. With shared meshes, writing one decoration's vertices
    // would move every other that uses the model.
    decor.meshes = render::skinned::copy_part_meshes(model, c.stores.meshes);
    const render::skinned::PoseChoice first = initial_pose(decor.choice);
    const render::skinned::PosedSkeleton posed = render::skinned::pose_skeleton(model, first, {});
    write_decor_pose(model, decor, posed.points, c.stores.meshes);
    // Records the pose just written. A decoration without a sequence has no pose key.
    if (first.sequence)
        decor.last_pose = PoseKey{decor.model, *first.sequence, first.frame};
    const DecorBox box = decoration_box(bounds, decor.transform);
    log_spawned(decor, c.book.keys[decor.model].substr(0, c.book.keys[decor.model].find('|')), chosen.text,
                own_skins(c, a).size(), in_sky, unlit, collide, block, box);
    ++c.book.spawned;
    ++c.book.spawned_by_class[decor.class_name];
    // The fallback of 4 lights matches the default in SpawnLook. `decor` is moved away here, so
    // the log line and the counts that read it have to come before.
    spawn_decoration(c, std::move(decor),
                     {box, unlit, in_sky, actor_byte(a, "MaxLights", 4), actor_byte(a, "AmbientGlow", 0)});
}

} // namespace

std::span<const DecorClassRow> decor_class_table()
{
    return CLASS_TABLE;
}

// The order of the chain outranks the order of the table: every row is tried for the first name
// before the second name is looked at. For the chain "MyFlag", "Flag" the first name matches
// nothing and the second finds the row "flag", as case is ignored. A chain without any match gets
// UNKNOWN_CLASS_ROW.
DecorClassRow decor_class_row(std::span<const std::string> class_chain)
{
    for (const std::string& name : class_chain)
        for (const DecorClassRow& row : CLASS_TABLE)
            if (props::eq_ignore_case(row.class_name, name))
                return row;
    return UNKNOWN_CLASS_ROW;
}

// Values past the table and the empty slot both give none: 3 is Crash_Manor, while 2 and 5 have no
// sequence.
std::optional<std::string_view> chopper_sequence(std::uint64_t value)
{
    if (value >= std::size(CHOPPER_SEQUENCES) || CHOPPER_SEQUENCES[value].empty())
        return std::nullopt;
    return CHOPPER_SEQUENCES[value];
}

std::string_view choice_name(const AnimChoice& choice)
{
    // Indexed by the variant's alternative, so the names must follow the order in which AnimChoice
    // lists its types.
    constexpr std::string_view names[] = {"Loop", "Once", "Hold", "Still"};
    return names[choice.index()];
}

std::optional<std::size_t> choice_sequence(const AnimChoice& choice)
{
    return std::visit(
        [](const auto& c) -> std::optional<std::size_t> {
            // Decided by whether the alternative has a `sequence` member, so a new alternative
            // that has one is covered without a change here.
            if constexpr (requires { c.sequence; })
                return c.sequence;
            else
                return std::nullopt;
        },
        choice);
}

// Gives the three axes of a rotated frame as unit vectors. No rotation yields (1, 0, 0), (0, 1,
// 0), (0, 0, 1); a quarter turn of yaw alone yields (0, 1, 0), (-1, 0, 0), (0, 0, 1).
std::array<glm::vec3, 3> rotator_axes(std::int32_t pitch, std::int32_t yaw, std::int32_t roll)
{
    const float p = static_cast<float>(pitch) * world::map::rotator_radians;
    const float y = static_cast<float>(yaw) * world::map::rotator_radians;
    const float r = static_cast<float>(roll) * world::map::rotator_radians;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
                cr = std::cos(r);
    return {glm::vec3(cp * cy, cp * sy, sp), glm::vec3(sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp),
            glm::vec3(-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp)};
}

std::vector<ObjectRef> read_ref_list(pkg_assets::reader::ByteReader& reader, std::uint64_t count)
{
    std::vector<ObjectRef> refs;
    // A bad element is left out and the next one read; once the data has run
    // out no later element can be read, however large the count.
    for (std::uint64_t i = 0; i < count && reader.remaining() > 0; ++i)
        if (const auto ref = pkg_assets::package::read_object_ref(reader))
            refs.push_back(*ref);
    return refs;
}

// Writes posed mesh points into the decoration's own meshes, each taken first into the
// decoration's frame and then to engine axes. decoration_box uses the same two steps in the same
// order; if they differed, the box would no longer fit the vertices.
void write_decor_pose(const SkinnedModel& model, const MeshDecor& decor, std::span<const glm::vec3> posed,
                      core::Assets<render::gpu::Mesh>& meshes)
{
    const auto to_engine = [&](glm::vec3 p) { return world::map::engine_point(decor_mesh_point(decor.transform, p)); };
    render::skinned::write_vertex_attribute(model, decor.meshes, posed, to_engine, meshes);
}

void load_decorations(core::Commands& commands, const defaults::ClassIndex& classes, const SharedPackage& level,
                      std::span<const std::size_t> actors, const SkyTest& in_sky,
                      const render::skinned::PartStores& stores)
{
    // Just having the variable set switches decorations off, whatever its value. An empty
    // DecorModels is still inserted, so the resource exists after either path.
    if (pkg_assets::platform::env_var("BH_NO_MESH_DECOR")) {
        havenrun::write_event("mesh_decor_ready", "spawned=0 disabled=BH_NO_MESH_DECOR");
        commands.insert_resource(DecorModels{});
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    LoadContext c{commands, classes, level, in_sky, stores, {}};
    // The steps below dereference the level and the package set without a test of their own, so
    // this check guards them all. When either is missing, the ready event is still written, with
    // spawned=0.
    if (level && classes.set)
        for (const std::size_t index : actors)
            load_actor(c, index);
    std::uint64_t skipped = 0;
    for (const auto& [reason, count] : c.book.skips)
        skipped += count;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    havenrun::write_event("mesh_decor_ready",
                          fmt::format("spawned={} skipped={} models={} by_class={} skip_reasons={} seconds={:.2f}",
                                      c.book.spawned, skipped, c.book.models.size(),
                                      text::count_map(c.book.spawned_by_class), text::count_map(c.book.skips),
                                      seconds));
    // The list is handed over whole and in order, because every spawned MeshDecor refers to its
    // model by index. The event above reads its size, so the move has to come after it.
    commands.insert_resource(DecorModels{std::move(c.book.models)});
}

} // namespace world::mesh_decor
