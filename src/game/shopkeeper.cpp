// The shopkeepers: loading the weapon-locker figures of a map (one model per
// mesh and skins), posing them at their idle animation every frame while the
// camera is near, and the once-per-map log of which figure stands at which shop.
#include "game/shopkeeper.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/hierarchy.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/trader.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/actor_light.hpp"
#include "render/gpu/components.hpp"
#include "render/skinned/pose.hpp"
#include "render/skinned/write.hpp"
#include "world/cull_distance.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/mesh_decor.hpp"
#include "zeds/zed/animate.hpp"

namespace game::shopkeeper {
namespace {

namespace props = pkg_assets::properties;
namespace defaults = pkg_assets::class_defaults;
namespace text = pkg_assets::text;
using pkg_assets::level::ActorContext;
using pkg_assets::package::ObjectRef;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;
using render::skinned::SkinnedModel;

// Farthest distance, in served units, at which a figure is listed under a shop.
constexpr float TRADER_REACH = 1000.0f;
// Seconds of game time between two rounds of animation log lines.
constexpr float ANIM_LOG_PERIOD = 5.0f;

// Asks actor_value, while own below looks only in the actor's own property list. In both, a value
// of a different type counts as absent, and the result is a copy because the pointer leads into
// storage owned elsewhere.
template <class T>
std::optional<T> typed(const ActorContext& a, std::string_view name)
{
    const auto found = pkg_assets::level::actor_value(a, name);
    const T* t = found ? std::get_if<T>(&found->value) : nullptr;
    return t ? std::optional<T>(*t) : std::nullopt;
}

template <class T>
std::optional<T> own(const ActorContext& a, std::string_view name)
{
    const props::Property* p = props::find_property(a.list, *a.package, name);
    const T* t = p ? std::get_if<T>(&p->value) : nullptr;
    return t ? std::optional<T>(*t) : std::nullopt;
}

// A float is tried first, then an integer. Any other type, a byte included, gives the fallback.
float number(const ActorContext& a, std::string_view name, float fallback)
{
    if (const auto f = typed<props::Float>(a, name))
        return f->value;
    if (const auto i = typed<props::Int>(a, name))
        return static_cast<float>(i->value);
    return fallback;
}

glm::vec3 vector(const ActorContext& a, std::string_view name, glm::vec3 fallback)
{
    const auto v = typed<props::Vector>(a, name);
    return v ? glm::vec3(v->x, v->y, v->z) : fallback;
}

// An absent property and one that is not a boolean both read as false.
bool flag(const ActorContext& a, std::string_view name)
{
    const auto b = typed<props::Bool>(a, name);
    return b && b->value;
}

std::uint8_t byte(const ActorContext& a, std::string_view name, std::uint8_t fallback)
{
    const auto b = typed<props::Byte>(a, name);
    return b ? b->value : fallback;
}

void log_error(std::string_view actor, std::string_view message)
{
    havenrun::write_event("shopkeeper_error", fmt::format("actor={} error={}", havenrun::field_value(actor),
                                                          text::quoted(message)));
}

// A skin reference outside the map's tables is no skin.
std::vector<ObjectRef> own_skins(const ActorContext& a)
{
    const auto array = own<props::Array>(a, "Skins");
    if (!array)
        return {};
    pkg_assets::reader::ByteReader reader{array->bytes};
    std::vector<ObjectRef> skins = world::mesh_decor::read_ref_list(reader, array->count);
    for (ObjectRef& skin : skins) {
        // Imports and exports are separate tables, so the limit depends on the kind of reference.
        // With 10 exports, export index 9 stays and 10 becomes null.
        const std::size_t rows = skin.is_import() ? a.package->imports.size() : a.package->exports.size();
        // The bad entry is replaced and not erased, so the skins after it keep their positions in
        // the list.
        if (!skin.is_null() && skin.index >= rows)
            skin = ObjectRef::null();
    }
    return skins;
}

// Two actors with equal keys share one loaded model. Skin references can be compared directly
// because every key is built from actors of the same level package.
struct ModelKey {
    std::string mesh;
    std::vector<ObjectRef> skins;
};

bool same_key(const ModelKey& a, const ModelKey& b)
{
    if (a.mesh != b.mesh || a.skins.size() != b.skins.size())
        return false;
    // Two null references match regardless of what else they hold. The size test above must come
    // first, as this loop indexes both lists by the length of one; a list with an extra null skin
    // is a different key.
    for (std::size_t i = 0; i < a.skins.size(); ++i) {
        const bool both_null = a.skins[i].is_null() && b.skins[i].is_null();
        if (!both_null && a.skins[i] != b.skins[i])
            return false;
    }
    return true;
}

// Entry i of models was loaded for entry i of keys, so the two must grow together. The figure
// count is separate, since several figures can share one model.
struct SpawnBook {
    std::vector<SkinnedModel> models;
    std::vector<ModelKey> keys;
    std::size_t figures = 0;
};

std::string sequence_names(const SkinnedModel& model)
{
    std::vector<std::string> names;
    if (model.animation)
        for (const auto& sequence : model.animation->sequences)
            names.push_back(text::quoted(sequence.name));
    return text::list(names);
}

void log_model(const SkinnedModel& model, const ModelKey& key, const pkg_assets::package::Package& level,
               std::optional<std::size_t> idle)
{
    std::vector<std::string> skins;
    for (const ObjectRef& skin : key.skins)
        skins.push_back(text::quoted(pkg_assets::package::name(level, skin)));
    // Frames and rate are logged as zero when the model has animation but no idle sequence.
    // Without animation the default timing is logged, the same value idle_timing returns for that
    // case.
    IdleTiming timing{0.0f, 0.0f};
    if (!model.animation)
        timing = {};
    else if (idle)
        timing = idle_timing(model, *idle);
    const auto& o = model.mesh.origin;
    const auto& s = model.mesh.scale;
    const auto& r = model.mesh.origin_rotation;
    havenrun::write_event(
        "shopkeeper_model",
        fmt::format("mesh={} skins={} bones={} triangles={} parts={} sequences={} idle={} idle_frames={:.0f} "
                    "idle_rate={:.1f} mesh_origin=[{}, {}, {}] mesh_scale=[{}, {}, {}] rot_origin=[{}, {}, {}]",
                    havenrun::field_value(key.mesh), text::list(skins), model.mesh.bones.size(),
                    model.mesh.faces.size(), model.parts.size(), sequence_names(model),
                    idle ? fmt::format("Some({})", *idle) : std::string("None"), timing.frames, timing.rate, o[0],
                    o[1], o[2], s[0], s[1], s[2], r[0], r[1], r[2]));
}

// The model of the key, loaded once per map; none (logged) when it does not load.
std::optional<std::size_t> model_of(SpawnBook& book, const pkg_assets::package_set::PackageSet& set,
                                    const PackageObject& mesh, ModelKey key, const SharedPackage& level,
                                    const render::skinned::PartStores& stores, std::string_view actor)
{
    // A hit returns before anything is loaded. Failed loads add no key, so every actor that names
    // such a mesh tries again and logs an error under its own name.
    for (std::size_t i = 0; i < book.keys.size(); ++i)
        if (same_key(book.keys[i], key))
            return i;
    // The overrides are built from the key's skins, and the log below reads the key too, so it may
    // be moved into the book only after both.
    const render::skinned::SkinOverrides overrides{key.skins, {}, level};
    auto model = render::skinned::load_skinned_model(set, mesh, std::nullopt, overrides, true, stores);
    if (!model) {
        havenrun::write_event("shopkeeper_error",
                              fmt::format("actor={} mesh={} error={}", havenrun::field_value(actor),
                                          havenrun::field_value(key.mesh), text::quoted(model.error())));
        return std::nullopt;
    }
    log_model(*model, key, *level, zeds::zed::animate::sequence_index(*model, "Idle"));
    book.models.push_back(std::move(*model));
    book.keys.push_back(std::move(key));
    // The index stays valid while later models are added, unlike a reference into the vector.
    // Figures therefore store this number.
    return book.models.size() - 1;
}

// The lowest and highest served height of the figure at its first pose.
std::pair<float, float> figure_heights(const SkinnedModel& model, const Shopkeeper& figure,
                                       const props::Rotator& rotation)
{
    // Uses frame 0 of the idle sequence, the same pose a newly spawned figure is given.
    const auto posed =
        render::skinned::pose_skeleton(model, {figure.idle, 0.0f}, {});
    const auto axes = world::mesh_decor::rotator_axes(rotation.pitch, rotation.yaw, rotation.roll);
    // Starting from the two float extremes lets the first point set both limits. With no points
    // they would remain at those extremes, which is why the empty case is reset to zero below.
    float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
    for (const glm::vec3& p : posed.points) {
        const glm::vec3 q = figure_point(figure, p);
        // The point is a sum of the rotated axes weighted by its coordinates, of which only z
        // matters here. The actor's location is added once at the end, since it shifts every point
        // by the same amount.
        const float z = (q.x * axes[0] + q.y * axes[1] + q.z * axes[2]).z;
        low = std::min(low, z);
        high = std::max(high, z);
    }
    if (posed.points.empty())
        low = high = 0.0f;
    return {low + figure.location.z, high + figure.location.z};
}

// Writes points relative to the actor: the mesh's own origin, scale and pivot are applied here,
// but the actor's location and rotation belong to the root transform set in spawn_figure.
// Including them here would apply them twice. The mesh store must still hold the figure's part
// meshes.
void pose_figure(const SkinnedModel& model, const Shopkeeper& figure, core::Assets<render::gpu::Mesh>& meshes)
{
    const auto posed = render::skinned::pose_skeleton(model, {figure.idle, figure.time}, {});
    const auto to_engine = [&figure](glm::vec3 p) { return world::map::engine_point(figure_point(figure, p)); };
    render::skinned::write_vertex_attribute(model, figure.part_meshes, posed.points, to_engine, meshes);
}

// Names the figure's root as owner, which is the entity that carries the ActorLight, so the parts
// refer to one shared light description.
render::actor_light::LitPart lit_part(core::Entity owner)
{
    render::actor_light::LitPart lit;
    lit.owner = owner;
    return lit;
}

void spawn_figure(core::Commands& commands, const SkinnedModel& model, Shopkeeper figure,
                  const props::Rotator& rotation, const ActorContext& a)
{
    core::Transform transform = core::Transform::from_translation(world::map::engine_point(figure.location));
    transform.rotation = world::map::rotator_to_quat(rotation.pitch, rotation.yaw, rotation.roll);
    const std::string name = "trader_" + figure.name;
    render::actor_light::ActorLight light;
    light.name = name;
    // An absent MaxLights gives 4, and a stored 0 is raised to 1, so at least one light is
    // allowed.
    light.max_lights = std::max<std::uint8_t>(byte(a, "MaxLights", 4), 1);
    light.ambient_floor = byte(a, "AmbientGlow", 0);
    light.radius = 50.0f;
    const float cull = figure.cull_distance;
    const std::vector<core::Handle<render::gpu::Mesh>> parts = figure.part_meshes;
    // The root holds the name, place and map scope and has no mesh itself. The drawn parts follow
    // as its children with default transforms, so they take their placement from it.
    auto root = commands.spawn(core::Name{name}, transform, render::gpu::Visibility::Visible,
                               world::map_change::MapScoped{});
    const core::Entity owner = root.id();
    // Mesh i of the figure belongs with material i of the model. Stopping at the shorter list
    // keeps both indices in range.
    for (std::size_t i = 0; i < parts.size() && i < model.parts.size(); ++i) {
        auto part = commands.spawn(core::Transform{}, render::gpu::Mesh3d{parts[i]},
                                   render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{model.parts[i].material},
                                   lit_part(owner));
        // The distance goes on each part, because those are the entities with meshes. Zero or a
        // negative value adds no component.
        if (cull > 0.0f) {
            world::cull_distance::CullDistance distance;
            distance.distance = cull;
            part.insert(distance);
        }
        part.set_parent(owner);
    }
    // The figure is moved last, after its values have been read above. As it sits on the root
    // alone, a query for Shopkeeper meets each figure once and not once per part.
    commands.entity(owner).insert(std::move(figure), std::move(light));
}

void spawn_actor(core::Commands& commands, SpawnBook& book, const pkg_assets::package_set::PackageSet& set,
                 const ActorContext& a, const render::skinned::PartStores& stores)
{
    const std::string name(pkg_assets::package::export_name(*a.package, a.export_index));
    // Hidden actors leave before any mesh is looked up, so they load no model and do not count as
    // figures.
    if (flag(a, "bHidden")) {
        havenrun::write_event("shopkeeper_skipped", fmt::format("actor={} reason=bHidden", havenrun::field_value(name)));
        return;
    }
    const glm::vec3 location = vector(a, "Location", glm::vec3(0.0f));
    // Taken from the actor's own list only, unlike the location above; without it the default
    // rotation applies.
    const props::Rotator rotation = own<props::Rotator>(a, "Rotation").value_or(props::Rotator{});
    const auto mesh_value = pkg_assets::level::actor_value(a, "Mesh");
    // Points into mesh_value, which therefore has to stay alive until the reference has been
    // resolved.
    const auto* mesh_ref = mesh_value ? std::get_if<props::Object>(&mesh_value->value) : nullptr;
    if (!mesh_ref || mesh_ref->ref.is_null()) {
        log_error(name, "no Mesh");
        return;
    }
    // Resolved against the package that holds the value, not simply the actor's package, because
    // the reference only has meaning in the tables it was written for.
    const auto mesh = pkg_assets::package_set::resolve_object(set, mesh_value->holder, mesh_ref->ref);
    if (!mesh) {
        log_error(name, "mesh not found");
        return;
    }
    const auto model_index =
        model_of(book, set, *mesh, {pkg_assets::package::object_path(*mesh), own_skins(a)}, a.package, stores, name);
    if (!model_index)
        return;
    // This reference holds only until the next model is added, since growing the vector can move
    // its elements. Nothing in the rest of this function adds one.
    const SkinnedModel& model = book.models[*model_index];

    Shopkeeper figure;
    // May be empty. The figure is still spawned and posed once, but animate_shopkeepers then skips
    // it.
    figure.idle = zeds::zed::animate::sequence_index(model, "Idle");
    figure.name = name;
    figure.model = *model_index;
    // The transform is built with no offset and unit scale, leaving only the rotation. glm::mat3
    // takes columns, so handing it the rows makes rot_origin * q equal q.x * rows[0] + q.y *
    // rows[1] + q.z * rows[2].
    const auto rows = render::skinned::rotator_transform(model, glm::vec3(0.0f), 1.0f).rows;
    figure.rot_origin = glm::mat3(rows[0], rows[1], rows[2]);
    figure.mesh_origin = model.mesh.origin;
    figure.mesh_scale = model.mesh.scale;
    // The uniform scale multiplies the one per axis: 2 and (1, 1, 1.5) give (2, 2, 3).
    figure.draw_scale = number(a, "DrawScale", 1.0f) * vector(a, "DrawScale3D", glm::vec3(1.0f));
    figure.pre_pivot = vector(a, "PrePivot", glm::vec3(0.0f));
    figure.location = location;
    figure.cull_distance = number(a, "CullDistance", 0.0f);
    // Each figure has its own copies of the part meshes, because posing overwrites their vertices.
    // Figures sharing a model would otherwise all show the pose written last.
    figure.part_meshes = render::skinned::copy_part_meshes(model, stores.meshes);
    // Needs the idle index, the mesh and draw transforms, the pivot and the part meshes, so it
    // follows all the assignments above. It gives the copies a pose before the parts are spawned.
    pose_figure(model, figure, stores.meshes);

    const auto [feet, head] = figure_heights(model, figure, rotation);
    // Lower end of the collision cylinder, to be compared in the log with the feet height. A
    // location at z 100 with a collision height of 44 gives 56.
    const float bottom = location.z - number(a, "CollisionHeight", 0.0f);
    const glm::vec3 ds = figure.draw_scale;
    havenrun::write_event(
        "shopkeeper_spawned",
        fmt::format("actor={} at_gu=({:.0f}, {:.0f}, {:.0f}) rotation=({}, {}, {}) draw_scale=({:.2f}, {:.2f}, {:.2f}) "
                    "cull_distance={:.0f} feet_z={:.1f} head_z={:.1f} cylinder_bottom_z={:.1f} collide={} block={}",
                    havenrun::field_value(name), location.x, location.y, location.z, rotation.pitch, rotation.yaw,
                    rotation.roll, ds.x, ds.y, ds.z, figure.cull_distance, feet, head, bottom,
                    flag(a, "bCollideActors"), flag(a, "bBlockActors")));
    // Moves the figure away, so everything the log needs from it is read before this call.
    spawn_figure(commands, model, std::move(figure), rotation, a);
    ++book.figures;
}

} // namespace

glm::vec3 figure_point(const Shopkeeper& figure, glm::vec3 point)
{
    // The order matters: offset, mesh scale, rotation, draw scale, then pivot, which is itself
    // neither scaled nor rotated. With origin (2, 0, 0), mesh scale 0.5, no rotation, draw scale 2
    // and pivot (0, 0, 5), the point (10, 0, 0) becomes (4, 0, 0), then (8, 0, 0) and finally (8,
    // 0, 5).
    const glm::vec3 q = (point - figure.mesh_origin) * figure.mesh_scale;
    return (figure.rot_origin * q) * figure.draw_scale + figure.pre_pivot;
}

IdleTiming idle_timing(const SkinnedModel& model, std::size_t idle)
{
    // A model without animation gets the default timing, while an index past the sequences gets
    // zero frames at zero rate, which leaves the figure's time standing still.
    if (!model.animation)
        return {};
    if (idle >= model.animation->sequences.size())
        return {0.0f, 0.0f};
    const auto& sequence = model.animation->sequences[idle];
    return {static_cast<float>(sequence.frame_count), sequence.rate};
}

bool advance_figure(Shopkeeper& figure, const IdleTiming& timing, float dt, float distance)
{
    // The lower bound keeps fmod from dividing by zero, which would turn the stored time into NaN
    // for good.
    const float frames = std::max(timing.frames, 0.001f);
    // Time is counted in frames, not seconds, and wraps at the sequence length. From frame 29 at
    // 30 frames per second, a step of 0.1 s reaches 32, which in a 30-frame sequence wraps to 2.
    figure.time = std::fmod(figure.time + timing.rate * dt, frames);
    // The time above has already moved on, so a figure coming back into range continues where it
    // would have been. A figure exactly at the limit is drawn, and a limit of zero or less has no
    // effect.
    return figure.cull_distance <= 0.0f || distance <= figure.cull_distance;
}

void spawn_shopkeepers(core::Commands& commands, const pkg_assets::package_set::PackageSet& set,
                       const defaults::ClassIndex& classes, const SharedPackage& level,
                       const render::skinned::PartStores& stores)
{
    SpawnBook book;
    for (std::size_t index : pkg_assets::package::level_actors(*level)) {
        const auto cls = defaults::object_class(classes, PackageObject{level, index});
        // The class test comes before the properties are read, so unreadable data in other kinds
        // of actors causes no shopkeeper error.
        if (!cls || !defaults::class_is_a(classes, *cls, "WeaponLocker"))
            continue;
        const auto list = props::export_properties(*level, index);
        // One unreadable actor is logged and passed over; the remaining ones are still spawned.
        if (!list) {
            log_error(pkg_assets::package::export_name(*level, index), "properties unreadable");
            continue;
        }
        const ActorContext a{level, classes, index, *list, cls};
        spawn_actor(commands, book, set, a, stores);
    }
    // Has to precede the insert below, which moves the models out of the book and would leave
    // their count unreadable here.
    havenrun::write_event("shopkeepers_ready", fmt::format("count={} models={}", book.figures, book.models.size()));
    // Figures refer to models by index, so the vector is handed over in the order it was filled.
    // The resource is replaced even when no figure was spawned.
    commands.insert_resource(ShopkeeperModels{std::move(book.models)});
}

std::string shop_traders_text(const std::vector<std::string>& shop_names, const std::vector<glm::vec3>& shop_locations,
                              const std::vector<std::pair<std::string, glm::vec3>>& figures)
{
    std::vector<std::string> entries;
    // Names and locations are paired by position, and surplus entries of the longer list are
    // ignored.
    for (std::size_t i = 0; i < shop_names.size() && i < shop_locations.size(); ++i) {
        std::vector<std::string> near;
        for (const auto& [name, location] : figures) {
            const float distance = glm::distance(location, shop_locations[i]);
            // A figure at exactly the reach counts, and one close to two shops appears under both.
            // At a distance of 250.4 it is printed as its name followed by @250.
            if (distance <= TRADER_REACH)
                near.push_back(fmt::format("{}@{:.0f}", havenrun::field_value(name), distance));
        }
        // Added even when no figure is near, so a shop without one shows up with empty brackets.
        entries.push_back(fmt::format("{}:[{}]", havenrun::field_value(shop_names[i]), fmt::join(near, " ")));
    }
    return fmt::format("{}", fmt::join(entries, " "));
}

namespace {

// Held in a system-local value, so the timer carries over from one run of animate_shopkeepers to
// the next.
struct AnimLog {
    float timer = 0.0f;
};

void animate_shopkeepers(core::Res<core::Time<core::Virtual>> time, core::Res<ShopkeeperModels> models,
                         core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>> cameras,
                         core::Query<Shopkeeper&> figures,
                         std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, core::Local<AnimLog> log)
{
    const float dt = time->delta_seconds();
    log->timer += dt;
    const bool logging = log->timer >= ANIM_LOG_PERIOD;
    // Starts again from zero instead of keeping the surplus, so rounds are at least one period
    // apart. The flag is fixed before the loop, so all figures of a round are logged in the same
    // frame.
    if (logging)
        log->timer = 0.0f;
    const auto camera = cameras.single();
    // The camera moves in engine space while figures keep served locations, so its position is
    // converted before distances are measured.
    const std::optional<glm::vec3> eye = camera ? std::optional(world::map::served_point(camera->translation))
                                                : std::nullopt;
    for (Shopkeeper& figure : figures) {
        // The models resource is reset at map unload, so an index can lie past its end; the test
        // keeps such a figure from reading outside the vector.
        if (!figure.idle || figure.model >= models->models.size())
            continue;
        const SkinnedModel& model = models->models[figure.model];
        const IdleTiming timing = idle_timing(model, *figure.idle);
        // Without a camera the distance is 0, which is within any positive limit, so every figure
        // is treated as near.
        const float distance = eye ? glm::distance(*eye, figure.location) : 0.0f;
        const bool drawn = advance_figure(figure, timing, dt, distance);
        // Only the posing is skipped for distant figures or when the mesh store is absent;
        // advance_figure has already moved the time on.
        if (drawn && meshes)
            pose_figure(model, figure, **meshes);
        if (logging)
            havenrun::write_event("shopkeeper_anim",
                                  fmt::format("actor={} frame={:.1f}/{:.0f} distance={:.0f} drawn={}",
                                              havenrun::field_value(figure.name), figure.time,
                                              std::max(timing.frames, 0.001f), distance, drawn));
    }
}

void log_shop_traders(std::optional<core::Res<trader::Shops>> shops,
                      std::optional<core::Res<world::map_change::MapEpoch>> epoch,
                      core::Query<const Shopkeeper&> figures, core::Local<std::optional<std::uint32_t>> logged)
{
    const std::uint32_t load = epoch ? (*epoch)->load : 0;
    // The stored value starts empty and an empty optional equals no number, so load 0 is logged
    // once as well.
    if (*logged == load || !shops || (*shops)->shops.empty())
        return;
    std::vector<std::pair<std::string, glm::vec3>> near;
    for (const Shopkeeper& figure : figures)
        near.emplace_back(figure.name, figure.location);
    // Returns without marking the load as logged, as does the test for missing shops above, so the
    // system tries again on later frames until shops and figures both exist.
    if (near.empty())
        return;
    std::vector<std::string> names;
    std::vector<glm::vec3> locations;
    for (const trader::Shop& shop : (*shops)->shops) {
        names.push_back(shop.name);
        locations.push_back(shop.location);
    }
    *logged = load;
    havenrun::write_event("shop_traders", shop_traders_text(names, locations, near));
}

} // namespace

void ShopkeeperPlugin::build(core::App& app) const
{
    // animate_shopkeepers takes this resource without an optional, so it has to exist before the
    // first map is loaded. spawn_shopkeepers later replaces it with the map's models.
    app.init_resource<ShopkeeperModels>();
    world::map_change::reset_on_map_unload<ShopkeeperModels>(app);
    app.add_systems(core::Update, animate_shopkeepers);
    // No order is set between the two systems and none is needed: this one reads only names and
    // locations, while the animation changes only the time and the meshes.
    app.add_systems(core::Update, log_shop_traders);
}

} // namespace game::shopkeeper
