#include "render/weather/weather.hpp"

#include "render/weather.hpp"

#include "base/event_log.hpp"
#include "base/net_protocol.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/particles/library.hpp"
#include "render/particles/plugin.hpp"
#include "world/map/textures.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace render::weather {

namespace {

namespace props = pkg_assets::properties;
namespace defaults = pkg_assets::class_defaults;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;
using render::particles::random_step;

float uniform(std::uint32_t x)
{
    return float(x & 0x7FFFu) / 32767.0f;
}

float in_range(MinMax range, float u)
{
    return range.max + u * (range.min - range.max);
}

std::uint32_t whole_or_one(float value)
{
    const std::uint32_t n = pkg_assets::saturating_cast<std::uint32_t>(value);
    return n < 2 ? 1 : n;
}

bool boxes_touch(glm::vec3 a_min, glm::vec3 a_max, glm::vec3 b_min, glm::vec3 b_max)
{
    return glm::all(glm::lessThanEqual(a_min, b_max)) && glm::all(glm::lessThanEqual(b_min, a_max));
}

std::uint8_t rounded_byte(float value)
{
    return std::uint8_t(std::round(std::clamp(value, 0.0f, 255.0f)));
}

// ---- reading the actors

// A property value and the package whose name table its inner names use.
struct Found {
    props::PropertyValue value;
    SharedPackage package;
};

struct ActorReader {
    const defaults::ClassIndex& classes;
    SharedPackage level;
    const props::PropertyList& own;
    std::optional<PackageObject> cls;

    std::optional<Found> own_value(std::string_view name) const
    {
        const props::Property* p = props::find_property(own, *level, name);
        return p ? std::optional(Found{p->value, level}) : std::nullopt;
    }
    std::optional<Found> default_value(std::string_view name) const
    {
        if (!cls)
            return std::nullopt;
        auto found = defaults::default_property(classes, *cls, name);
        return found ? std::optional(Found{std::move(found->value), found->found_in.package}) : std::nullopt;
    }
    std::optional<Found> value(std::string_view name) const
    {
        auto mine = own_value(name);
        return mine ? mine : default_value(name);
    }
};

std::optional<float> number_of(const props::PropertyValue& value)
{
    if (const auto* f = std::get_if<props::Float>(&value))
        return f->value;
    if (const auto* i = std::get_if<props::Int>(&value))
        return float(i->value);
    return std::nullopt;
}

float read_float(const ActorReader& actor, std::string_view name, float fallback)
{
    const auto found = actor.value(name);
    const std::optional<float> number = found ? number_of(found->value) : std::nullopt;
    return number.value_or(fallback);
}

float inner_number(const Found& found, std::string_view name)
{
    const auto* s = std::get_if<props::StructProps>(&found.value);
    const props::Property* p = s ? props::find_property(s->list, *found.package, name) : nullptr;
    return p ? number_of(p->value).value_or(0.0f) : 0.0f;
}

MinMax range_of(const std::optional<Found>& found)
{
    if (!found || !std::holds_alternative<props::StructProps>(found->value))
        return {};
    return {inner_number(*found, "Min"), inner_number(*found, "Max")};
}

std::optional<Found> inner_struct(const std::optional<Found>& found, std::string_view name)
{
    const auto* s = found ? std::get_if<props::StructProps>(&found->value) : nullptr;
    const props::Property* p = s ? props::find_property(s->list, *found->package, name) : nullptr;
    return p && std::holds_alternative<props::StructProps>(p->value) ? std::optional(Found{p->value, found->package})
                                                                      : std::nullopt;
}

std::array<MinMax, 3> position_ranges(const ActorReader& actor)
{
    const std::optional<Found> own = actor.own_value("Position");
    const std::optional<Found> fallback = actor.default_value("Position");
    std::array<MinMax, 3> ranges{};
    const std::array<std::string_view, 3> axes{"X", "Y", "Z"};
    for (std::size_t i = 0; i < 3; ++i) {
        std::optional<Found> axis = inner_struct(own, axes[i]);
        if (!axis)
            axis = inner_struct(fallback, axes[i]);
        ranges[i] = range_of(axis);
    }
    return ranges;
}

glm::vec3 spawn_velocity(const ActorReader& actor)
{
    const auto found = actor.value("spawnVel");
    if (!found)
        return glm::vec3(0.0f);
    if (const auto* v = std::get_if<props::Vector>(&found->value))
        return {v->x, v->y, v->z};
    if (std::holds_alternative<props::StructProps>(found->value))
        return {inner_number(*found, "X"), inner_number(*found, "Y"), inner_number(*found, "Z")};
    return glm::vec3(0.0f);
}

std::string name_of(const Found& found)
{
    const auto* n = std::get_if<props::Name>(&found.value);
    return n ? std::string(pkg_assets::package::name_text(*found.package, n->index)) : std::string();
}

std::string tag_of(const ActorReader& actor, std::string_view class_name)
{
    const auto own = actor.own_value("Tag");
    const std::string tag = own ? name_of(*own) : std::string();
    return tag.empty() ? std::string(class_name) : tag;
}

std::uint32_t particle_count(const ActorReader& actor, std::string_view name)
{
    const auto found = actor.value("numParticles");
    const auto* n = found ? std::get_if<props::Int>(&found->value) : nullptr;
    const std::uint32_t count = n && n->value > 0 ? std::uint32_t(n->value) : 0;
    if (count <= max_weather_particles)
        return count;
    havenrun::write_event("weather_capped", fmt::format("name={} field=numParticles value={} cap={}", havenrun::field_value(name), count,
                                                        max_weather_particles));
    return max_weather_particles;
}

WeatherEffect effect_of(const ActorReader& actor, std::string_view name, std::string_view class_name)
{
    WeatherEffect e;
    e.name = std::string(name);
    e.tag = tag_of(actor, class_name);
    e.particle_count = particle_count(actor, name);
    e.position = position_ranges(actor);
    e.speed = range_of(actor.value("Speed"));
    e.life = range_of(actor.value("Life"));
    e.size = range_of(actor.value("Size"));
    e.deviation = read_float(actor, "deviation", 0.0f);
    e.max_eye_distance = read_float(actor, "maxPclEyeDist", 1.0f);
    e.columns = read_float(actor, "numCols", 1.0f);
    e.rows = read_float(actor, "numRows", 1.0f);
    e.spawn_velocity = spawn_velocity(actor);
    e.scale_glow = read_float(actor, "ScaleGlow", 1.0f);
    if (const auto location = actor.own_value("Location"))
        if (const auto* v = std::get_if<props::Vector>(&location->value))
            e.location = {v->x, v->y, v->z};
    if (const auto type = actor.value("WeatherType"))
        if (const auto* b = std::get_if<props::Byte>(&type->value))
            e.weather_type = b->value;
    return e;
}

// Every volume of the level with its tag, read once for all weather actors.
struct TaggedVolume {
    std::string tag;
    BlockerVolume blocker;
};

std::vector<TaggedVolume> level_volumes(const defaults::ClassIndex& classes, const SharedPackage& level)
{
    std::vector<TaggedVolume> volumes;
    for (const std::size_t index : pkg_assets::package::level_actors(*level)) {
        const std::string_view class_name = pkg_assets::package::export_class_name(*level, index);
        if (!class_name.ends_with("Volume"))
            continue;
        const std::optional<PackageObject> cls = defaults::object_class(classes, {level, index});
        if (!cls || !defaults::class_is_a(classes, *cls, "Volume"))
            continue;
        const auto list = props::export_properties(*level, index);
        if (!list)
            continue;
        TaggedVolume volume;
        volume.tag = tag_of(ActorReader{classes, level, *list, cls}, class_name);
        volume.blocker.name = std::string(pkg_assets::package::export_name(*level, index));
        volume.blocker.polygons = world::zvolume::read_volume_brush(*level, *list);
        for (const auto& polygon : volume.blocker.polygons)
            for (const glm::vec3& point : polygon) {
                volume.blocker.box_min = glm::min(volume.blocker.box_min, point);
                volume.blocker.box_max = glm::max(volume.blocker.box_max, point);
            }
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

std::string_view type_word(std::uint8_t type)
{
    switch (type) {
    case 0:
        return "rain";
    case 1:
        return "snow";
    case 2:
        return "dust";
    default:
        return "unknown";
    }
}

// "1e-5", "2.5e16": the shortest digits, an exponent without sign or zero padding.
std::string exponent_form(float value)
{
    const std::string text = fmt::format("{}", value); // exponent form in this range
    const std::size_t e = text.find('e');
    if (e == std::string::npos)
        return text;
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+'))
        exponent.erase(0, 1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

// A range as "(1.0, 2.5)": always a fraction, exponent form for tiny and huge values.
std::string range_number(float value)
{
    const float magnitude = std::abs(value);
    if (value != 0.0f && (magnitude < 0.0001f || magnitude >= 1e16f))
        return exponent_form(value);
    std::string text = pkg_assets::text::plain(value);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string range_text(MinMax r)
{
    return fmt::format("({}, {})", range_number(r.min), range_number(r.max));
}


// The actor's first skin as a material description, with its path.
struct Skin {
    pkg_assets::material::MaterialDesc description;
    std::string path;
};

std::optional<Skin> first_skin(const pkg_assets::package_set::PackageSet& set, const ActorReader& actor)
{
    const auto skins = actor.value("Skins");
    const auto* array = skins ? std::get_if<props::Array>(&skins->value) : nullptr;
    if (!array || array->count == 0)
        return std::nullopt;
    pkg_assets::reader::ByteReader reader(array->bytes);
    const auto index = pkg_assets::reader::read_compact_index(reader);
    if (!index)
        return std::nullopt;
    const auto ref = pkg_assets::package::object_ref_from_index(*index);
    const auto object = pkg_assets::package_set::resolve_object(set, skins->package, ref);
    if (!object)
        return std::nullopt;
    Skin skin;
    pkg_assets::material::describe_material(set, *object, skin.description, 0);
    skin.path = pkg_assets::package::object_path(*object);
    return skin;
}

std::string skin_text(const std::optional<Skin>& skin)
{
    if (!skin)
        return "skin=none";
    const auto& d = skin->description;
    return fmt::format("skin={} blend={} modulate={} chain={}", havenrun::field_value(skin->path),
                       render::particles::blend_word(d.blend),
                       d.modulate ? "true" : "false", d.reason.value_or(""));
}

std::optional<std::array<float, 3>> colour_scale_of(const pkg_assets::material::MaterialDesc& d)
{
    if (!d.color_mod)
        return std::nullopt;
    const auto& c = d.color_mod->color;
    return std::array<float, 3>{float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f};
}

std::optional<render::particles::ParticleMaterial> weather_material(const pkg_assets::package_set::PackageSet& set,
                                                                    const std::optional<Skin>& skin,
                                                                    const render::particles::MaterialStores& stores)
{
    using B = pkg_assets::material::MaterialBlend;
    if (!skin || !skin->description.texture || skin->description.blend == B::Invisible)
        return std::nullopt;
    const auto& d = skin->description;
    const PackageObject& texture = *d.texture;
    if (d.modulate) {
        auto image = load_weather_image(set, texture, true, true, std::nullopt, *stores.images);
        if (!image)
            return std::nullopt;
        return stores.modulate->add(render::particles::ModulateMaterial{std::move(*image)});
    }
    if (d.blend == B::Additive) {
        auto image = load_weather_image(set, texture, true, false, colour_scale_of(d), *stores.images);
        if (!image)
            return std::nullopt;
        render::particles::BlendMaterial blend;
        blend.texture = std::move(*image);
        blend.blend = 3;
        blend.z_write = 0;
        blend.z_test = 1;
        blend.two_sided = 1;
        return stores.blend->add(std::move(blend));
    }
    auto image = load_weather_image(set, texture, d.blend == B::Opaque, false, colour_scale_of(d), *stores.images);
    if (!image)
        return std::nullopt;
    render::gpu::StandardMaterial material;
    material.base_color = glm::vec4(1.0f);
    material.base_color_texture = std::move(*image);
    material.unlit = true;
    material.double_sided = true;
    material.cull = render::gpu::CullMode::None;
    material.alpha_mode = d.blend == B::Masked      ? render::gpu::BlendMode::Mask
                          : d.blend == B::AlphaBlend ? render::gpu::BlendMode::Blend
                                                     : render::gpu::BlendMode::Opaque;
    material.alpha_cutoff = 0.5f;
    return stores.standard->add(std::move(material));
}

void log_actor(std::string_view map, const WeatherEffect& e, const std::string& skin, bool drawn)
{
    std::vector<WeatherBlocker> boxes;
    for (const BlockerVolume& b : e.blockers)
        boxes.push_back({b.name, b.box_min, b.box_max});
    const std::vector<std::string> blockers = blocker_texts(boxes);
    using pkg_assets::text::plain;
    havenrun::write_event(
        "weather_actor",
        fmt::format("map={} name={} type={} particles={} max_eye_dist={} grid={}x{} spawn_vel=({}, {}, {}) "
                    "position=({}, {}, {}) speed={} life={} size={} deviation={} scale_glow={} tag={} blockers={} "
                    "[{}] {} drawn={}",
                    havenrun::field_value(map), havenrun::field_value(e.name), type_word(e.weather_type), e.particle_count, plain(e.max_eye_distance),
                    plain(e.columns), plain(e.rows), plain(e.spawn_velocity.x), plain(e.spawn_velocity.y),
                    plain(e.spawn_velocity.z), range_text(e.position[0]), range_text(e.position[1]),
                    range_text(e.position[2]), range_text(e.speed), range_text(e.life), range_text(e.size),
                    plain(e.deviation), plain(e.scale_glow), havenrun::field_value(e.tag), e.blockers.size(), fmt::join(blockers, " "), skin,
                    drawn ? "true" : "false"));
}

glm::vec3 served_direction(glm::vec3 engine)
{
    return {-engine.z, engine.x, engine.y};
}

template <class M>
void insert_material(core::EntityCommands& entity, const core::Handle<M>& handle)
{
    entity.insert(render::gpu::MeshMaterial3d<M>{handle});
}
void insert_material(core::EntityCommands&, std::monostate) {}

std::string whole_vec3(glm::vec3 v)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", v.x, v.y, v.z);
}

} // namespace

void start_effect(WeatherEffect& effect)
{
    effect.particles.assign(effect.particle_count, WeatherParticle{});
    effect.last_eye = effect.location;
    effect.spawn_origin = effect.location;
}

std::optional<float> segment_triangle(glm::vec3 s, glm::vec3 p, glm::vec3 a, glm::vec3 b, glm::vec3 c)
{
    const glm::vec3 direction = p - s;
    const glm::vec3 e1 = b - a, e2 = c - a;
    const glm::vec3 pvec = glm::cross(direction, e2);
    const float det = glm::dot(e1, pvec);
    if (std::abs(det) < 1e-9f)
        return std::nullopt;
    const float inverse = 1.0f / det;
    const glm::vec3 tvec = s - a;
    const float u = glm::dot(tvec, pvec) * inverse;
    const glm::vec3 qvec = glm::cross(tvec, e1);
    const float v = glm::dot(direction, qvec) * inverse;
    const float t = glm::dot(e2, qvec) * inverse;
    if (u >= 0.0f && v >= 0.0f && u + v <= 1.0f && t >= 0.0f && t <= 1.0f)
        return t;
    return std::nullopt;
}

float blocker_stop(WeatherEffect& effect, glm::vec3 start, glm::vec3 path_end)
{
    const glm::vec3 low = glm::min(start, path_end), high = glm::max(start, path_end);
    for (const BlockerVolume& blocker : effect.blockers) {
        if (blocker.polygons.empty() || !boxes_touch(blocker.box_min, blocker.box_max, low, high))
            continue;
        if (world::zvolume::inside_brush(blocker.polygons, start)) {
            ++effect.blocked;
            ++effect.inside;
            return 1.0f;
        }
        std::optional<float> nearest;
        for (const world::zvolume::Polygon& polygon : blocker.polygons)
            for (std::size_t j = 1; j + 1 < polygon.size(); ++j)
                if (const auto t = segment_triangle(start, path_end, polygon[0], polygon[j], polygon[j + 1]))
                    nearest = nearest ? std::min(*nearest, *t) : *t;
        if (nearest) {
            ++effect.blocked;
            if (*nearest == 0.0f)
                ++effect.inside;
            return 1.0f - *nearest;
        }
    }
    return 0.0f;
}

void respawn_particle(WeatherEffect& effect, std::size_t i)
{
    std::array<std::uint32_t, 7> x{};
    for (std::uint32_t& draw : x)
        draw = random_step(effect.random);
    const glm::vec3 position = effect.spawn_origin + glm::vec3(in_range(effect.position[0], uniform(x[0])),
                                                               in_range(effect.position[1], uniform(x[1])),
                                                               in_range(effect.position[2], uniform(x[2])));
    const float speed = in_range(effect.speed, uniform(x[3]));
    const glm::vec3 velocity = speed * effect.spawn_velocity;
    const float lifetime = in_range(effect.life, uniform(x[4]));
    const float size = in_range(effect.size, uniform(x[5]));
    const std::uint32_t frames = whole_or_one(effect.columns * effect.rows);
    const float stop = blocker_stop(effect, position, position + velocity * lifetime);
    ++effect.spawned;
    WeatherParticle& p = effect.particles[i];
    p.position = position;
    p.velocity = velocity;
    p.life = 1.0f;
    p.size = size;
    p.stop = stop;
    p.inverse_lifetime = 1.0f / lifetime;
    p.frame = std::uint8_t((x[6] >> 16) % frames);
}

void step_particles(WeatherEffect& effect, float dt)
{
    if (!(dt > 0.0f))
        return;
    const float reach = effect.max_eye_distance * effect.max_eye_distance;
    for (std::size_t i = 0; i < effect.particles.size(); ++i) {
        WeatherParticle& p = effect.particles[i];
        p.life -= p.inverse_lifetime * dt;
        if (p.life <= 0.0f) {
            respawn_particle(effect, i);
            continue;
        }
        if (p.stop > p.life)
            continue;
        p.position += p.velocity * dt;
        const glm::vec3 away = p.position - effect.last_eye;
        p.eye_fade = 1.0f - glm::dot(away, away) / reach;
        if (p.eye_fade <= 0.0f)
            p.life = 0.0f;
        if (effect.weather_type != 1)
            continue;
        const std::uint32_t x = random_step(effect.random);
        if (float(x >> 16) / 65535.0f > effect.deviation)
            continue;
        const std::uint32_t a = random_step(effect.random);
        const std::uint32_t b = random_step(effect.random);
        p.velocity.x += float(a >> 16) * 0.0006103609f - 20.0f;
        p.velocity.y += float(b >> 16) * 0.0006103609f - 20.0f;
        for (float* component : {&p.velocity.x, &p.velocity.y})
            if (std::abs(*component) > 40.0f)
                *component *= 0.75f;
    }
}

void follow_viewer(WeatherEffect& effect, glm::vec3 eye)
{
    const glm::vec3 d = eye - effect.last_eye;
    const float since = effect.elapsed - effect.last_update_time;
    effect.last_update_time = effect.elapsed;
    effect.last_eye = eye;
    effect.spawn_origin = eye;
    const float moved = glm::length(d);
    if (moved > 0.001f)
        effect.spawn_origin = eye + (d / moved) * std::min(moved / std::clamp(since, 0.0001f, 10.0f), 300.0f);
}

WeatherQuads weather_quads(const WeatherEffect& effect, glm::vec3 eye, const CameraAxes& camera)
{
    WeatherQuads out;
    auto& lists = out.lists;
    const std::uint32_t columns = whole_or_one(effect.columns);
    const float ahead = glm::dot(camera.forward, eye);
    for (const WeatherParticle& p : effect.particles) {
        if (out.drawn > max_weather_quads - 1)
            break;
        if (!(p.life > 0.0f) || p.stop > p.life || glm::dot(camera.forward, p.position) < ahead)
            continue;
        const float s = p.size;
        const glm::vec3 r = s * camera.right, u = s * camera.up;
        const std::uint32_t row = p.frame / columns, column = p.frame % columns;
        const float left = float(column) / effect.columns, right = left + 1.0f / effect.columns;
        const float top = float(row) / effect.rows, bottom = top + 1.0f / effect.rows;
        std::array<glm::vec3, 4> corners;
        std::array<glm::vec2, 4> uvs;
        if (effect.weather_type == 0) {
            const glm::vec3 tip = p.position + p.velocity * 0.03f;
            corners = {p.position + r, p.position - r, tip - r, tip + r};
            uvs = {glm::vec2(right, top), glm::vec2(left, top), glm::vec2(left, bottom), glm::vec2(right, bottom)};
        } else {
            corners = {p.position + u, p.position - r, p.position - u, p.position + r};
            uvs = {glm::vec2(left, top), glm::vec2(left, bottom), glm::vec2(right, bottom), glm::vec2(right, top)};
        }
        const float life_fade = p.life < 0.05f ? p.life * 20.0f : (1.0f - p.life) * 1.0526316f;
        const float a = float(rounded_byte(std::max(s * 0.5f, 1.0f) * p.eye_fade * life_fade * 255.0f));
        const float g = std::clamp(effect.scale_glow * a, 0.0f, 255.0f);
        const std::uint32_t base = std::uint32_t(lists.positions.size());
        for (std::size_t k = 0; k < 4; ++k) {
            lists.positions.push_back(render::particles::to_engine(corners[k]));
            lists.uv0.push_back(uvs[k]);
            lists.colors.push_back(glm::vec4(g, g, g, a) / 255.0f);
        }
        lists.indices.insert(lists.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        ++out.drawn;
        out.visible += a > 0.0f ? 1 : 0;
    }
    return out;
}

void update_effect(WeatherEffect& effect, float dt, glm::vec3 eye, const CameraAxes& camera,
                   core::Assets<render::gpu::Mesh>& meshes)
{
    const auto started = std::chrono::steady_clock::now();
    effect.elapsed += dt;
    step_particles(effect, dt);
    follow_viewer(effect, eye);
    if (!effect.drawn)
        return;
    WeatherQuads quads = weather_quads(effect, eye, camera);
    if (render::gpu::Mesh* mesh = meshes.get_mut(effect.mesh))
        render::particles::write_particle_mesh(*mesh, std::move(quads.lists));
    effect.cpu_seconds += std::chrono::duration<float>(std::chrono::steady_clock::now() - started).count();
    ++effect.frames;
    effect.status_timer += dt;
    if (effect.status_timer < 1.0f)
        return;
    effect.status_timer = 0.0f;
    std::uint32_t alive = 0, stopped = 0;
    for (const WeatherParticle& p : effect.particles) {
        alive += p.life > 0.0f ? 1 : 0;
        stopped += p.life > 0.0f && p.life < p.stop ? 1 : 0;
    }
    havenrun::write_event(
        "weather_status",
        fmt::format("name={} alive={} stopped_in_blocker={} drawn={} drawn_visible={} spawned={} spawned_blocked={} "
                    "spawned_inside_blocker={} eye={} spawn_origin={} cpu_ms_per_frame={:.3f}",
                    havenrun::field_value(effect.name), alive, stopped, quads.drawn, quads.visible, effect.spawned, effect.blocked,
                    effect.inside, whole_vec3(eye), whole_vec3(effect.spawn_origin),
                    effect.cpu_seconds * 1000.0f / float(std::max(effect.frames, 1u))));
    effect.cpu_seconds = 0.0f;
    effect.frames = 0;
    effect.spawned = effect.blocked = effect.inside = 0;
}

std::vector<LoadedWeather> read_weather(const pkg_assets::package_set::PackageSet& set,
                                        const pkg_assets::class_defaults::ClassIndex& classes,
                                        const pkg_assets::package::SharedPackage& level, std::string_view map,
                                        const render::particles::MaterialStores& stores)
{
    std::vector<LoadedWeather> loaded;
    std::optional<std::vector<TaggedVolume>> volumes;
    for (const std::size_t index : pkg_assets::package::level_actors(*level)) {
        const std::optional<PackageObject> cls = defaults::object_class(classes, {level, index});
        if (!cls || !defaults::class_is_a(classes, *cls, "xWeatherEffect"))
            continue;
        const auto list = props::export_properties(*level, index);
        if (!list)
            continue;
        const ActorReader actor{classes, level, *list, cls};
        const std::string name(pkg_assets::package::export_name(*level, index));
        LoadedWeather weather{effect_of(actor, name, pkg_assets::package::export_class_name(*level, index)),
                              std::nullopt, index};
        if (!volumes)
            volumes = level_volumes(classes, level);
        for (const TaggedVolume& volume : *volumes)
            if (props::eq_ignore_case(volume.tag, weather.effect.tag))
                weather.effect.blockers.push_back(volume.blocker);
        const std::optional<Skin> skin = first_skin(set, actor);
        weather.material = weather_material(set, skin, stores);
        weather.effect.drawn = weather.material.has_value();
        log_actor(map, weather.effect, skin_text(skin), weather.effect.drawn);
        loaded.push_back(std::move(weather));
    }
    havenrun::write_event("weather", fmt::format("map={} actors={}", havenrun::field_value(map), loaded.size()));
    return loaded;
}

std::optional<core::Handle<render::gpu::Image>> load_weather_image(const pkg_assets::package_set::PackageSet& set,
                                                                   const pkg_assets::package::PackageObject& texture,
                                                                   bool force_opaque, bool double_colour,
                                                                   std::optional<std::array<float, 3>> colour_scale,
                                                                   core::Assets<render::gpu::Image>& images)
{
    std::optional<world::map::DecodedMips> mips = world::map::decoded_mips(set, texture);
    if (!mips || mips->levels.empty())
        return std::nullopt;
    render::gpu::Image image;
    image.data.width = mips->width;
    image.data.height = mips->height;
    image.data.mip_levels = std::uint32_t(mips->levels.size());
    for (std::vector<std::uint8_t>& level : mips->levels) {
        // The scale comes before the doubling, as the effect's colours are worked out.
        if (colour_scale)
            for (std::size_t i = 0; i + 4 <= level.size(); i += 4)
                for (std::size_t c = 0; c < 3; ++c)
                    level[i + c] = rounded_byte(float(level[i + c]) * (*colour_scale)[c]);
        render::particles::adjust_pixels(level, force_opaque, double_colour);
        image.data.bytes.insert(image.data.bytes.end(), level.begin(), level.end());
    }
    image.sampler.address_u = render::gpu::AddressMode::Repeat;
    image.sampler.address_v = render::gpu::AddressMode::Repeat;
    image.sampler.address_w = render::gpu::AddressMode::ClampToEdge;
    image.sampler.anisotropy = 1;
    return images.add(std::move(image));
}

void load_weather(core::Commands commands, std::optional<core::Res<world::map::MapRequest>> request,
                  core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                  core::ResMut<core::Assets<render::gpu::Image>> images,
                  core::ResMut<core::Assets<render::gpu::StandardMaterial>> standard,
                  core::ResMut<core::Assets<render::particles::ModulateMaterial>> modulate,
                  core::ResMut<core::Assets<render::particles::BlendMaterial>> blend)
{
    // The map name builds a file path: only a plain map name is read.
    if (!request || !net::is_plain_map_name((*request)->map))
        return;
    const world::map::MapRequest& r = **request;
    const pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open(r.root);
    const auto level = pkg_assets::package_set::read_package_file(set, world::map::map_file(r));
    if (!level)
        return;
    const pkg_assets::class_defaults::ClassIndex classes = pkg_assets::class_defaults::build_class_index(set);
    const render::particles::MaterialStores stores{&*images, &*standard, &*modulate, &*blend};
    for (LoadedWeather& weather : read_weather(set, classes, *level, r.map, stores)) {
        WeatherEffect& effect = weather.effect;
        start_effect(effect);
        effect.random = (std::uint32_t(weather.export_index) & ~1u) ^ 0x5eed0001u;
        effect.mesh = render::particles::new_particle_mesh(*meshes);
        core::EntityCommands entity =
            commands.spawn(core::Transform{}, render::gpu::Mesh3d{effect.mesh}, render::gpu::NoFrustumCulling{},
                           world::map_change::MapScoped{});
        if (weather.material)
            std::visit([&](const auto& handle) { insert_material(entity, handle); }, *weather.material);
        entity.insert(effect.drawn ? render::gpu::Visibility::Visible : render::gpu::Visibility::Hidden);
        entity.insert(std::move(effect));
    }
}

void update_weather(core::Res<core::Time<core::Virtual>> time,
                    core::Query<const engine::camera::FlyCamera&, const core::Transform&> cameras,
                    core::Query<WeatherEffect&> effects, core::ResMut<core::Assets<render::gpu::Mesh>> meshes)
{
    const auto camera = cameras.single();
    if (!camera)
        return;
    const core::Transform& transform = std::get<1>(*camera);
    const glm::vec3 eye = render::particles::to_served(transform.translation);
    const CameraAxes axes{served_direction(transform.rotation * glm::vec3(1, 0, 0)),
                          served_direction(transform.rotation * glm::vec3(0, 1, 0)),
                          served_direction(transform.rotation * glm::vec3(0, 0, -1))};
    const float dt = time->delta_seconds();
    core::Assets<render::gpu::Mesh>& store = *meshes;
    for (WeatherEffect& effect : effects)
        update_effect(effect, dt, eye, axes, store);
}

void WeatherPlugin::build(core::App& app) const
{
    // The particle plugin, built before this one, draws the particle materials.
    app.init_asset<render::gpu::Mesh>()
        .init_asset<render::particles::ModulateMaterial>()
        .init_asset<render::particles::BlendMaterial>()
        .init_asset<render::gpu::Image>()
        .init_asset<render::gpu::StandardMaterial>()
        .add_systems(world::map_change::PostMapLoad, load_weather)
        .add_systems(core::PostUpdate, update_weather);
}

} // namespace render::weather
