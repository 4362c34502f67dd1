// Corona loading: the level actors with bCorona become lamps, batched by
// their first skin's texture (one image, mesh and material per texture).
#include "render/corona.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/texture.hpp"
#include "pkg_assets/texture_decode.hpp"
#include "core/hierarchy.hpp"
#include "world/map/loaded_level.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <map>

namespace render::corona {
namespace {

namespace props = pkg_assets::properties;
namespace defaults = pkg_assets::class_defaults;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;

// Turns the map's corona-flagged actors into the Coronas resource. load_coronas takes the occluder
// triangles, then passes each level actor to Loader::actor, which looks up its properties, finds
// its first skin and resolves that to a texture. Actors whose texture and tint give the same key
// share one batch, built on first use and refered to by its index in Coronas::batches. The counts
// kept along the way end up in the corona_load event. The resource is inserted last, or with no
// lamps when the level could not be read.
struct LoadCounts {
    std::uint64_t flagged = 0, drawable = 0, lights = 0, no_skin = 0, no_texture = 0;
};

// The stores a load adds to.
struct CoronaStores {
    // These are references into the parameters of load_coronas, so the struct is only valid during
    // that call.
    core::Assets<gpu::Image>& images;
    core::Assets<gpu::Mesh>& meshes;
    core::Assets<CoronaMaterial>& materials;
    core::Commands& commands;
};

// One actor's property lookups: its own list first, then its class defaults.
struct ActorProps {
    const defaults::ClassIndex& classes;
    PackageObject actor;
    // Refers to the property list held by Loader::actor, so an ActorProps must not outlive that
    // call.
    const props::PropertyList& own;
    // Empty when the actor's class was not found; the actor then gets no default skin and does not
    // count as a Light.
    std::optional<PackageObject> cls;

    std::optional<props::PropertyValue> value(std::string_view name) const
    {
        return defaults::own_or_default(classes, actor, own, name);
    }
    template <class T>
    std::optional<T> typed(std::string_view name) const
    {
        // The value needs a named local because get_if returns a pointer into it; the result is
        // copied out before it goes.
        const auto v = value(name);
        if (const T* t = v ? std::get_if<T>(&*v) : nullptr)
            return *t;
        // A property stored under another type counts as missing: nothing is converted, so an
        // integer asked for as Float comes back empty.
        return std::nullopt;
    }
    // The fallback applies only when neither the actor nor its class defaults give a Float; a
    // stored 0 is returned as 0.
    float number(std::string_view name, float fallback) const
    {
        const auto f = typed<props::Float>(name);
        return f ? f->value : fallback;
    }
    std::uint8_t byte(std::string_view name) const
    {
        const auto b = typed<props::Byte>(name);
        return b ? b->value : 0;
    }
};

// The first skin reference of the actor and the package it belongs to.
std::optional<std::pair<SharedPackage, pkg_assets::package::ObjectRef>> first_skin(const ActorProps& a)
{
    // Looks at the actor's own list directly instead of through value(), because the caller also
    // needs to know which package the list came from.
    const props::Property* own = props::find_property(a.own, *a.actor.package, "Skins");
    const props::PropertyValue* value = own ? &own->value : nullptr;
    SharedPackage package = a.actor.package;
    // Declared outside the branch because value may point into it until the array has been read.
    std::optional<defaults::FoundDefault> found;
    if (!value) {
        if (!a.cls)
            return std::nullopt;
        // A default can come from a class in another package, and the object index inside it only
        // has meaning there, so package changes together with value.
        found = defaults::default_in_chain(a.classes, *a.cls, "Skins", 0);
        if (!found)
            return std::nullopt;
        value = &found->value;
        package = found->found_in.package;
    }
    // An empty array on the actor itself ends the search here; the class default is not tried
    // after it.
    const auto* array = std::get_if<props::Array>(value);
    if (!array || array->count == 0)
        return std::nullopt;
    // The array's bytes begin with its first element, so one compact index read from the front is
    // the first skin.
    pkg_assets::reader::ByteReader reader{array->bytes};
    const auto index = pkg_assets::reader::read_compact_index(reader);
    if (!index)
        return std::nullopt;
    const auto ref = pkg_assets::package::object_ref_from_index(*index);
    if (ref.is_null())
        return std::nullopt;
    return std::pair{package, ref};
}

// The tint is part of the key because decode_chain multiplies it into the pixels: one texture with
// two tints needs two images, hence two batches.
std::string texture_key(const PackageObject& texture, const std::optional<pkg_assets::material::CombinerTint>& tint)
{
    std::optional<std::array<float, 3>> multiplier;
    if (tint)
        multiplier = std::array<float, 3>{tint->r, tint->g, tint->b};
    return pkg_assets::package::object_path(texture) + "|" + multiplier_text(multiplier);
}

std::uint8_t scaled(std::uint8_t c, float factor)
{
    // Clamping comes before the cast because converting an out-of-range float to an integer is
    // undefined. 200 at factor 1.5 gives 300 and is held at 255; 101 at 0.5 gives 50.5 and rounds
    // to 51.
    return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(c) * factor), 0.0f, 255.0f));
}

// The texture's whole mip chain as sRGB RGBA8, colours multiplied; none when
// no level decodes.
std::optional<gpu::ImageData> decode_chain(const pkg_assets::package_set::PackageSet& set,
                                           const PackageObject& texture, const pkg_assets::texture::Texture& read,
                                           const std::optional<pkg_assets::material::CombinerTint>& tint)
{
    // Stays empty when the texture names no palette or it cannot be resolved or read; decode_mip
    // is then told there is none.
    std::vector<pkg_assets::texture::PaletteColor> palette;
    if (!read.palette.is_null())
        if (const auto found = pkg_assets::package_set::resolve_object(set, texture.package, read.palette))
            if (auto colours = pkg_assets::texture::read_palette(*found->package, found->index))
                palette = std::move(*colours);
    if (read.mips.empty())
        return std::nullopt;
    gpu::ImageData data;
    data.width = read.mips[0].width;
    data.height = read.mips[0].height;
    data.mip_levels = 0;
    // The bound of 32 keeps the shifts below from reaching the width of a 32-bit size.
    for (std::size_t i = 0; i < read.mips.size() && i < 32; ++i) {
        const auto& mip = read.mips[i];
        // Each level must be half the one before, never under 1. From 256x64, level 7 has to be
        // 2x1, as 64 >> 7 is 0 and is raised to 1. A level of another size ends the chain, and the
        // larger ones already decoded are kept.
        if (mip.width != std::max(data.width >> i, 1u) || mip.height != std::max(data.height >> i, 1u))
            break;
        auto pixels = pkg_assets::texture::decode_mip(read.format, mip,
                                                      palette.empty() ? std::nullopt
                                                                      : std::optional{std::span{palette}});
        if (!pixels)
            break;
        // Steps over whole RGBA texels and leaves the fourth byte, alpha, as decoded.
        if (tint)
            for (std::size_t p = 0; p + 3 < pixels->size(); p += 4) {
                (*pixels)[p] = scaled((*pixels)[p], tint->r);
                (*pixels)[p + 1] = scaled((*pixels)[p + 1], tint->g);
                (*pixels)[p + 2] = scaled((*pixels)[p + 2], tint->b);
            }
        // Levels are packed one after another, largest first, with no padding added between them.
        data.bytes.insert(data.bytes.end(), pixels->begin(), pixels->end());
        ++data.mip_levels;
    }
    if (data.mip_levels == 0)
        return std::nullopt;
    return data;
}

// Makes the batch of a texture: image, mesh, material and entity.
std::optional<std::size_t> make_batch(Coronas& coronas, const pkg_assets::package_set::PackageSet& set,
                                      const PackageObject& texture,
                                      const std::optional<pkg_assets::material::CombinerTint>& tint, std::string key,
                                      CoronaStores& stores)
{
    // Every failure returns before anything is added to the stores, so a texture that cannot be
    // used leaves no image, mesh or entity behind.
    const auto read = pkg_assets::texture::read_texture(*texture.package, texture.index);
    if (!read)
        return std::nullopt;
    CoronaMaterial material;
    const props::Property* alpha = props::find_property(read->properties, *texture.package, "bAlphaTexture");
    // A missing property, or one that is not a Bool, leaves the alpha test off.
    const auto* flag = alpha ? std::get_if<props::Bool>(&alpha->value) : nullptr;
    material.alpha_test = {flag && flag->value ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    auto data = decode_chain(set, texture, *read, tint);
    if (!data)
        return std::nullopt;
    gpu::Image image;
    image.data = std::move(*data);
    // Clamping stops linear filtering from blending in texels from the opposite edge at the border
    // of a quad.
    image.sampler = {gpu::AddressMode::ClampToEdge, gpu::AddressMode::ClampToEdge, gpu::AddressMode::ClampToEdge,
                     gpu::Filter::Linear,          gpu::Filter::Linear,          gpu::Filter::Linear, 1};
    material.texture = stores.images.add(std::move(image));
    gpu::Mesh mesh;
    // With no vertices this gives the single degenerate triangle, so the mesh has contents before
    // the first run writes quads into it.
    build_corona_mesh(mesh, {}, {}, {});
    // The handle is held by both the spawned entity and the batch, which is how later writes to
    // the batch mesh reach what is drawn.
    const core::Handle<gpu::Mesh> mesh_handle = stores.meshes.add(std::move(mesh));
    // The mesh is rewritten as the view changes, so bounds taken from its starting contents would
    // not describe it; hence it is left out of frustum culling.
    stores.commands.spawn(gpu::Mesh3d{mesh_handle}, gpu::MeshMaterial3d<CoronaMaterial>{stores.materials.add(material)},
                          core::Transform{}, gpu::NoFrustumCulling{}, world::map_change::MapScoped{},
                          core::Name{"corona batch"});
    coronas.batches.push_back({std::move(key), mesh_handle});
    // Batches are only ever appended during a load, so this index stays valid for the lamps that
    // store it.
    return coronas.batches.size() - 1;
}

CoronaLamp lamp_of(const ActorProps& a, std::size_t batch, bool light)
{
    CoronaLamp lamp;
    lamp.name = std::string(pkg_assets::package::export_name(*a.actor.package, a.actor.index));
    lamp.batch = batch;
    // Other actors keep sizing empty, which also means no turning for their quads.
    if (light)
        lamp.sizing = CoronaSizing{a.number("MinCoronaSize", 0.0f), a.number("MaxCoronaSize", 1000.0f),
                                   a.number("CoronaRotation", 0.0f), a.number("CoronaRotationOffset", 0.0f)};
    // Read from the actor's own list only, without class defaults; an actor that stores no
    // location stays at the origin.
    if (const props::Property* location = props::find_property(a.own, *a.actor.package, "Location"))
        if (const auto* v = std::get_if<props::Vector>(&location->value))
            lamp.location = {v->x, v->y, v->z};
    // Without a rotation the zero rotator is used. Roll is not passed on, since turning about the
    // forward axis does not change it.
    const auto rotation = a.typed<props::Rotator>("Rotation").value_or(props::Rotator{});
    lamp.direction = rotator_forward(rotation.pitch, rotation.yaw);
    lamp.light_radius = a.number("LightRadius", 0.0f);
    lamp.draw_scale = a.number("DrawScale", 1.0f);
    if (const auto scale = a.typed<props::Vector>("DrawScale3D"))
        lamp.draw_scale_3d = {scale->x, scale->y, scale->z};
    lamp.scale_glow = a.number("ScaleGlow", 1.0f);
    lamp.cull_distance = a.number("CullDistance", 0.0f);
    const auto directional = a.typed<props::Bool>("bDirectionalCorona");
    lamp.directional = directional && directional->value;
    lamp.hue = a.byte("LightHue");
    lamp.saturation = a.byte("LightSaturation");
    return lamp;
}

struct Loader {
    const pkg_assets::package_set::PackageSet& set;
    const defaults::ClassIndex& classes;
    Coronas& coronas;
    CoronaStores& stores;
    LoadCounts counts;
    // Batch index by texture key. An empty value records a texture that failed, so later actors
    // with the same key do not decode it again.
    std::map<std::string, std::optional<std::size_t>> keys;

    // Adds at most one lamp. An actor whose properties cannot be read is skipped without being
    // counted.
    void actor(const SharedPackage& map, std::size_t index)
    {
        const auto own = props::export_properties(*map, index);
        if (!own)
            return;
        const PackageObject object{map, index};
        const ActorProps a{classes, object, *own, defaults::object_class(classes, object)};
        // Goes through the class defaults too, so a class can turn coronas on for actors that do
        // not set the flag themselves.
        const auto corona = a.typed<props::Bool>("bCorona");
        if (!corona || !corona->value)
            return;
        ++counts.flagged;
        const auto skin = first_skin(a);
        if (!skin) {
            ++counts.no_skin;
            return;
        }
        // The reference is resolved from the package that held the skin list, which need not be
        // the map's.
        const auto desc = pkg_assets::material::resolve_material(set, skin->first, skin->second);
        if (!desc.texture) {
            ++counts.no_texture;
            havenrun::write_event("corona_no_texture",
                                  fmt::format("actor={} material={} chain={}",
                                              havenrun::field_value(pkg_assets::package::export_name(*map, index)),
                                              havenrun::field_value(pkg_assets::package::write_object_path(
                                                  *skin->first, skin->second)),
                                              havenrun::field_value(fmt::format("{}", fmt::join(desc.chain, ">")))));
            return;
        }
        std::string key = texture_key(*desc.texture, desc.tint);
        // try_emplace inserts an empty entry for a new key and leaves an existing one alone; entry
        // is a reference into the map, so the line below fills it in place.
        auto [entry, fresh] = keys.try_emplace(key);
        if (fresh)
            entry->second = make_batch(coronas, set, *desc.texture, desc.tint, key, stores);
        // Reached for every actor that shares a failed texture, so no_texture counts actors, not
        // textures.
        if (!entry->second) {
            ++counts.no_texture;
            return;
        }
        const bool light = a.cls && defaults::class_is_a(classes, *a.cls, "Light");
        // The batch exists by now, so an actor dropped below can leave a batch without lamps. It
        // stays in flagged but enters none of the other counts. The negated comparison also drops
        // a NaN glow.
        CoronaLamp lamp = lamp_of(a, *entry->second, light);
        // A lamp that never gains brightness would hold a slot for ever.
        if (!(lamp.scale_glow > 0.0f))
            return;
        counts.lights += light ? 1 : 0;
        coronas.lamps.push_back(std::move(lamp));
        ++counts.drawable;
    }
};

// Keys come out in batch order, so a key's position in the event matches the batch index stored in
// lamps.
std::vector<std::string> batch_keys(const Coronas& coronas)
{
    std::vector<std::string> keys;
    for (const CoronaBatch& batch : coronas.batches)
        keys.push_back(havenrun::field_value(batch.key));
    return keys;
}

} // namespace

// The result is part of the batch key, so tints that print alike share a batch and its image.
std::string multiplier_text(const std::optional<std::array<float, 3>>& multiplier)
{
    if (!multiplier)
        return "None";
    return fmt::format("Some([{}, {}, {}])", pkg_assets::text::with_fraction((*multiplier)[0]),
                       pkg_assets::text::with_fraction((*multiplier)[1]),
                       pkg_assets::text::with_fraction((*multiplier)[2]));
}

void load_coronas(core::Commands commands, core::Res<world::map::MapRequest> request,
                  std::optional<core::Res<world::map::LoadedLevel>> level, core::ResMut<core::Assets<gpu::Image>> images, core::ResMut<core::Assets<gpu::Mesh>> meshes,
                  core::ResMut<core::Assets<CoronaMaterial>> materials,
                  std::optional<core::ResMut<world::collision::CollisionGeometry>> geometry)
{
    const auto start = std::chrono::steady_clock::now();
    Coronas coronas;
    std::size_t occluder_triangles = 0;
    if (geometry) {
        // Moves the triangles out and leaves an empty group in the geometry, so a second load from
        // the same geometry would get no occluder.
        world::collision::TriangleGroup occluders = std::exchange((*geometry)->corona_occluders, {});
        // Counted here for the event, whether or not a mesh is built; with no triangles the
        // occluder keeps its default state.
        occluder_triangles = occluders.triangles.size();
        if (!occluders.triangles.empty())
            coronas.occluder = actor_light::TriangleMesh::build(std::move(occluders.vertices), occluders.triangles);
    }
    // The load pass's packages: without them the load failed and there is no level to read.
    const world::map::LevelRead* read = level ? (*level)->read.get() : nullptr;
    // The occluder is already in place at this point, so the resource inserted on failure has it
    // but no lamps or batches.
    if (!read || !read->level) {
        havenrun::write_event("corona_load", fmt::format("map={} error=unreadable", havenrun::field_value(request->map)));
        commands.insert_resource(std::move(coronas));
        return;
    }
    CoronaStores stores{*images, *meshes, *materials, commands};
    // The loader holds references to coronas and stores, so both must stay where they are until
    // the loop is done.
    Loader loader{read->set, read->classes, coronas, stores, {}, {}};
    for (const std::size_t index : pkg_assets::package::level_actors(*read->level))
        loader.actor(read->level, index);
    const LoadCounts& c = loader.counts;
    // The time covers building the occluder mesh as well as reading the actors.
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    havenrun::write_event("corona_load",
                          fmt::format("map={} flagged={} drawable={} lights={} no_skin={} no_texture={} "
                                      "occluder_mesh_triangles={} textures={} [{}] ms={:.0f}",
                                      havenrun::field_value(request->map), c.flagged, c.drawable, c.lights, c.no_skin, c.no_texture,
                                      occluder_triangles, coronas.batches.size(), fmt::join(batch_keys(coronas), " "),
                                      ms));
    // Must follow the event above, which still reads the batches that this moves away.
    commands.insert_resource(std::move(coronas));
}

} // namespace render::corona
