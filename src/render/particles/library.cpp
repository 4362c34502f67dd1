/*
 * Turns the emitter classes in the packages into the templates that effects are spawned from.
 * load_library opens the package set, reads the defaults of each class in the table and hands them
 * to build_effect_template, which copies and caps every emitter record and creates its materials,
 * mesh sections or beam end points. Images and materials go into the asset stores, and the
 * templates keep only handles to them. What was built, capped, dropped or failed is written to the
 * event log, so label helpers sit beside the builders. Warm-up draws come last, because they need
 * the finished library.
 */
#include "render/particles/library.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/emitter.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/static_mesh.hpp"
#include "render/particles/beam/beam.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map/textures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>

namespace render::particles {

namespace {

using pkg_assets::emitter::ParticleEmitterKind;
using pkg_assets::text::plain;

std::string_view bool_text(bool value)
{
    return value ? "true" : "false";
}

// Stands in for the sprite material when no sprite store is given; load_library always passes one,
// so its templates do not take this path.
ParticleMaterial standard_particle_material(core::Handle<render::gpu::Image> image, bool alpha_blend,
                                            core::Assets<render::gpu::StandardMaterial>& store)
{
    render::gpu::StandardMaterial material;
    material.base_color = glm::vec4(1.0f);
    material.base_color_texture = std::move(image);
    material.unlit = true;
    material.double_sided = true;
    material.cull = render::gpu::CullMode::None;
    material.alpha_mode = alpha_blend ? render::gpu::BlendMode::Blend : render::gpu::BlendMode::Mask;
    material.alpha_cutoff = 0.5f;
    return store.add(std::move(material));
}

// Picks the material type from the draw style, and with it the variant alternative that later
// tells how to draw the emitter. The image is moved into exactly one material. The modulate, blend
// and standard stores are used without a null test and must be set when their style occurs; the
// sprite store alone may be null.
ParticleMaterial styled_material(std::uint8_t style, core::Handle<render::gpu::Image> image,
                                 const MaterialStores& stores)
{
    switch (style) {
    case 2:
        return stores.modulate->add(ModulateMaterial{std::move(image)});
    case 3:
    case 4:
    case 5:
    case 6: {
        // These four styles share one material type and the same depth and two-sided settings, and
        // differ only in the number passed on in blend.
        BlendMaterial blend;
        blend.texture = std::move(image);
        blend.blend = style;
        blend.z_write = 0;
        blend.z_test = 1;
        blend.two_sided = 1;
        return stores.blend->add(std::move(blend));
    }
    // Style 1 asks for alpha blending here; style 0 and numbers above 6 also land in this branch,
    // without it.
    default:
        if (stores.sprite)
            return stores.sprite->add(SpriteMaterial{std::move(image), style == 1});
        return standard_particle_material(std::move(image), style == 1, *stores.standard);
    }
}

// The reason part stays empty when the description gives none, so such a label ends in a colon.
std::string texture_label(const pkg_assets::package::PackageObject& object,
                          const pkg_assets::material::MaterialDesc& description)
{
    return fmt::format("{}:{}", havenrun::field_value(pkg_assets::package::export_name(*object.package, object.index)),
                       description.reason.value_or(""));
}

std::string emitter_label(const EmitterRecord& record, const EmitterTemplate& emitter, const std::string& material)
{
    // The name comes from the package: quoted when it could be taken for the list's own marks.
    const std::string name = havenrun::field_value(record.name);
    switch (record.kind) {
    case ParticleEmitterKind::Sprite:
        return fmt::format("{}:sprite:{}", name, material);
    case ParticleEmitterKind::Mesh:
        return fmt::format("{}:mesh:sections={}", name, emitter.mesh_sections.size());
    case ParticleEmitterKind::Beam: {
        const auto& beam = record.beam;
        // Shows how many of the beam's end points were matched to a tag, next to how many the
        // record lists.
        const std::size_t found = std::size_t(std::count_if(emitter.end_points.begin(), emitter.end_points.end(),
                                                            [](const ResolvedEndPoint& p) { return p.found; }));
        // A missing beam block is logged as zeros, and sheet counts below 2 are written as 1,
        // while a count of 3 stays 3.
        return fmt::format("{}:beam:{}:end_by={}:end_points={}:found={}:sheets={}", name, material,
                           beam ? beam->determine_end_point_by : 0, beam ? beam->beam_end_points.size() : 0, found,
                           beam && beam->rotating_sheets >= 2 ? beam->rotating_sheets : 1);
    }
    case ParticleEmitterKind::Spark:
        return name + ":Spark:not_drawn";
    case ParticleEmitterKind::Trail:
        return name + ":Trail:not_drawn";
    default:
        return fmt::format("{}:Other({}):not_drawn", name, pkg_assets::text::quoted(record.other_class));
    }
}

// Builds a lit material for opaque and masked sections and an unlit one for the two blended kinds.
// Without an image the section is still drawn, in plain white.
core::Handle<render::gpu::StandardMaterial> section_material(const pkg_assets::material::MaterialDesc& description,
                                                             std::optional<core::Handle<render::gpu::Image>> image,
                                                             core::Assets<render::gpu::StandardMaterial>& store)
{
    using B = pkg_assets::material::MaterialBlend;
    render::gpu::StandardMaterial material;
    material.base_color = glm::vec4(1.0f);
    if (image)
        material.base_color_texture = std::move(*image);
    material.double_sided = true;
    material.cull = render::gpu::CullMode::None;
    material.unlit = description.blend == B::AlphaBlend || description.blend == B::Additive;
    material.perceptual_roughness = 0.6f;
    switch (description.blend) {
    case B::Masked:
        material.alpha_mode = render::gpu::BlendMode::Mask;
        material.alpha_cutoff = 0.5f;
        break;
    case B::AlphaBlend:
        material.alpha_mode = render::gpu::BlendMode::Blend;
        break;
    case B::Additive:
        material.alpha_mode = render::gpu::BlendMode::Additive;
        break;
    default:
        material.alpha_mode = render::gpu::BlendMode::Opaque;
        break;
    }
    return store.add(std::move(material));
}

// Reads the emitter's static mesh and splits it into one MeshSection per material section. A
// record without a mesh, or a mesh that cannot be read, yields an empty list and no event here;
// the emitter's label then shows sections=0.
std::vector<MeshSection> mesh_sections(const EmitterRecord& record, const pkg_assets::package_set::PackageSet& set,
                                       const MaterialStores& stores)
{
    if (!record.static_mesh)
        return {};
    const pkg_assets::package::PackageObject& object = *record.static_mesh;
    const auto mesh = pkg_assets::static_mesh::read_static_mesh(*object.package, object.index);
    if (!mesh)
        return {};
    const std::string_view mesh_name = pkg_assets::package::export_name(*object.package, object.index);
    // An index has to be valid in both arrays, so the shorter one sets the limit for
    // mesh_section_indices.
    const std::size_t vertices = std::min(mesh->positions.size(), mesh->normals.size());
    // Zero coordinates stand in when the mesh has no UV stream; otherwise the first stream
    // replaces them and further streams are ignored.
    std::vector<glm::vec2> uvs(mesh->positions.size(), glm::vec2(0.0f));
    if (!mesh->uv_streams.empty()) {
        uvs.clear();
        for (const auto& uv : mesh->uv_streams.front())
            uvs.emplace_back(uv[0], uv[1]);
    }
    std::vector<MeshSection> sections;
    for (std::size_t s = 0; s < mesh->sections.size(); ++s) {
        // Skipped sections leave no gap in the result, so a position in the returned list can
        // differ from the section number s used in the events.
        if (mesh->sections[s].triangle_count == 0)
            continue;
        // The material list may be shorter than the section list; a section beyond its end gets a
        // default description instead of reading past it.
        const pkg_assets::material::MaterialDesc description =
            s < mesh->materials.size() ? pkg_assets::material::resolve_material(set, object.package, mesh->materials[s])
                                       : pkg_assets::material::MaterialDesc{};
        std::optional<core::Handle<render::gpu::Image>> image;
        // This calls the map's loader, not the function of the same name further down, so neither
        // opaque alpha nor doubled colour is requested for mesh textures.
        if (description.texture)
            image = world::map::load_texture_image(description.texture->package, description.texture->index,
                                                   *stores.images);
        havenrun::write_event(
            "effect_mesh_material",
            fmt::format("mesh={} section={} texture={} blend={}", havenrun::field_value(mesh_name), s,
                        description.texture
                            ? fmt::format("Some({})", pkg_assets::text::quoted(pkg_assets::package::export_name(
                                                          *description.texture->package, description.texture->index)))
                            : std::string("None"),
                        blend_word(description.blend)));
        std::size_t dropped = 0;
        // Each section carries the full vertex arrays, which lets its indices stay as they are in
        // the mesh, with no renumbering.
        MeshSection section{mesh->positions, mesh->normals, uvs,
                            mesh_section_indices(mesh->indices, mesh->sections[s].first_index,
                                                 mesh->sections[s].triangle_count, vertices, dropped),
                            section_material(description, std::move(image), *stores.standard)};
        if (dropped > 0)
            havenrun::write_event("effect_mesh_triangles_dropped",
                                  fmt::format("mesh={} section={} dropped={} reason=index_past_vertices vertices={}",
                                              havenrun::field_value(mesh_name), s, dropped, vertices));
        // A section is kept even if all its triangles were dropped; its index list is then empty.
        sections.push_back(std::move(section));
    }
    return sections;
}

// Counts that size lists or loops are kept within what a frame can afford.
constexpr std::int32_t max_particles_per_emitter = 10000;

// Limits from above only: zero and negative values pass through, and the stepping code copes with
// those for the particle count. The event is written before the value changes, so a count of 25000
// is logged as value=25000 cap=10000 and stored as 10000.
void cap_value(std::string_view class_name, const EmitterRecord& record, std::string_view field, std::int32_t& value,
               std::int32_t cap)
{
    if (value <= cap)
        return;
    havenrun::write_event("effect_capped", fmt::format("class={} emitter={} field={} value={} cap={}", havenrun::field_value(class_name),
                                                       havenrun::field_value(record.name), field, value, cap));
    value = cap;
}

// Changes the record it is given, so build_effect_template calls it on the template's copy and
// leaves the decoded defaults alone.
void cap_record(std::string_view class_name, EmitterRecord& record)
{
    cap_value(class_name, record, "MaxParticles", record.max_particles, max_particles_per_emitter);
    if (record.beam) {
        cap_value(class_name, record, "LowFrequencyPoints", record.beam->low_frequency_points, beam::max_beam_points);
        cap_value(class_name, record, "HighFrequencyPoints", record.beam->high_frequency_points,
                  beam::max_beam_points);
        cap_value(class_name, record, "RotatingSheets", record.beam->rotating_sheets, beam::max_beam_sheets);
    }
    // The step count is worked out from the record and not stored in it, so there is nothing to
    // lower here and an excess is only reported. The two rate tests limit the report to emitters
    // that have a warm-up at all.
    const std::uint32_t warmup = warmup_steps(record);
    if (record.warmup_ticks_per_second > 0.0f && record.relative_warmup_time > 0.0f && warmup > max_warmup_steps)
        havenrun::write_event("effect_capped", fmt::format("class={} emitter={} field=WarmupSteps value={} cap={}",
                                                           havenrun::field_value(class_name), havenrun::field_value(record.name), warmup, max_warmup_steps));
}

} // namespace

// Works in place on four bytes per pixel; the loop condition leaves an incomplete pixel at the end
// untouched. Doubling affects the three colour bytes but not alpha.
void adjust_pixels(std::vector<std::uint8_t>& rgba, bool opaque_alpha, bool double_colour)
{
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        if (opaque_alpha)
            rgba[i + 3] = 255;
        if (double_colour)
            for (std::size_t c = 0; c < 3; ++c)
                rgba[i + c] = rgba[i + c] < 128 ? std::uint8_t(2 * rgba[i + c]) : std::uint8_t(255);
    }
}

// These words go into the effect_mesh_material event, where AlphaBlend reads as Translucent;
// changing one changes the log text.
std::string_view blend_word(pkg_assets::material::MaterialBlend blend)
{
    using B = pkg_assets::material::MaterialBlend;
    switch (blend) {
    case B::Masked:
        return "Masked";
    case B::AlphaBlend:
        return "Translucent";
    case B::Additive:
        return "Additive";
    case B::Invisible:
        return "Invisible";
    default:
        return "Opaque";
    }
}

// Copies a section's triangles, widened to 32 bits, and leaves out each one with a corner at or
// past the vertex count. A partly valid triangle goes as a whole, so the output length remains a
// multiple of three. The counter is reset on entry and therefore covers this call alone.
std::vector<std::uint32_t> mesh_section_indices(std::span<const std::uint16_t> indices, std::size_t first,
                                                std::size_t triangles, std::size_t vertices, std::size_t& dropped)
{
    std::vector<std::uint32_t> out;
    // A range that runs past the index list is cut short: with 10 indices, first = 3 and 4
    // triangles, end is 10, and the triangles at 3 and 6 are read. Those cut off this way are not
    // counted as dropped.
    const std::size_t end = std::min(indices.size(), first + 3 * triangles);
    dropped = 0;
    for (std::size_t i = first; i + 3 <= end; i += 3) {
        const std::array<std::uint32_t, 3> corners{indices[i], indices[i + 1], indices[i + 2]};
        if (corners[0] >= vertices || corners[1] >= vertices || corners[2] >= vertices) {
            ++dropped;
            continue;
        }
        out.insert(out.end(), corners.begin(), corners.end());
    }
    return out;
}

// Takes the first decoded level only, together with the decoded width and height, and returns
// nothing if there is no level. Pixels are adjusted before the image enters the store, so each
// call adds its own image, and the same texture can be loaded with different adjustments for
// different styles.
std::optional<core::Handle<render::gpu::Image>> load_texture_image(const pkg_assets::package_set::PackageSet& set,
                                                                   const pkg_assets::package::PackageObject& texture,
                                                                   bool opaque_alpha, bool double_colour,
                                                                   core::Assets<render::gpu::Image>& images)
{
    std::optional<world::map::DecodedMips> mips = world::map::decoded_mips(set, texture);
    if (!mips || mips->levels.empty())
        return std::nullopt;
    render::gpu::Image image;
    image.data.width = mips->width;
    image.data.height = mips->height;
    image.data.bytes = std::move(mips->levels.front());
    adjust_pixels(image.data.bytes, opaque_alpha, double_colour);
    return images.add(std::move(image));
}

// Follows the record's texture through its material description to an image and then to a styled
// material. If any link is missing, the material stays monostate and the emitter draws nothing,
// but the label is still filled in, with texture=false and the reason if one was given.
EmitterMaterial emitter_material(const EmitterRecord& record, const pkg_assets::package_set::PackageSet& set,
                                 const MaterialStores& stores)
{
    const std::uint8_t style = record.draw_style;
    EmitterMaterial result;
    std::string label;
    bool created = false;
    if (record.texture) {
        pkg_assets::material::MaterialDesc description;
        pkg_assets::material::describe_material(set, *record.texture, description, 0);
        label = texture_label(*record.texture, description);
        if (description.texture) {
            // Styles 2, 3, 5 and 6 have their alpha overwritten with 255; the others, 1 and 4
            // among them, keep the texture's own alpha. Colour is doubled for style 2 alone.
            const bool opaque = style == 2 || style == 3 || style == 5 || style == 6;
            if (std::optional<core::Handle<render::gpu::Image>> image =
                    load_texture_image(set, *description.texture, opaque, style == 2, *stores.images)) {
                result.material = styled_material(style, std::move(*image), stores);
                created = true;
            }
        }
    }
    result.label = fmt::format("texture={}:style={}:{}", bool_text(created), style, label);
    return result;
}

// Returns one entry per end point in the same order, so that an index into the record's list also
// fits this one. Unmatched tags therefore get an entry with found = false instead of being left
// out.
std::vector<ResolvedEndPoint> resolve_end_points(std::span<const pkg_assets::emitter::BeamEndPointDesc> end_points,
                                                 const std::map<std::string, glm::vec3>& tags)
{
    std::vector<ResolvedEndPoint> resolved;
    for (const auto& point : end_points) {
        const auto it = tags.find(point.tag);
        resolved.push_back(it == tags.end() ? ResolvedEndPoint{} : ResolvedEndPoint{true, it->second});
    }
    return resolved;
}

// The arguments must follow the order of the placeholders; swapping two of the same type compiles
// and mislabels the values. Note that pps is the rate for triggered births, while ipps and rate
// are the initial and the steady one.
std::string describe_emitter(const EmitterRecord& r)
{
    return fmt::format("{}:disabled={}:trigger_disabled={}:reset_on_trigger={}:spawn_on_trigger=({},{}):pps={}:max={}"
                       ":ipps={}:rate={}:auto_initial={}:respawn={}:life=({},{}):delay=({},{}):auto_reset={}"
                       ":auto_destroy={}",
                       havenrun::field_value(r.name), bool_text(r.disabled), bool_text(r.trigger_disabled),
                       bool_text(r.reset_on_trigger),
                       plain(r.spawn_on_trigger_range.min), plain(r.spawn_on_trigger_range.max),
                       plain(r.spawn_on_trigger_pps), r.max_particles, plain(r.initial_particles_per_second),
                       plain(r.particles_per_second), bool_text(r.automatic_initial_spawning),
                       bool_text(r.respawn_dead_particles), plain(r.lifetime_range.min), plain(r.lifetime_range.max),
                       plain(r.initial_delay_range.min), plain(r.initial_delay_range.max), bool_text(r.auto_reset),
                       bool_text(r.auto_destroy));
}

// Builds one template from a class's defaults. Sprites and beams get a material, meshes get
// sections, and the remaining kinds keep an empty material. The emitters stay in the order of the
// defaults, as do the labels in the closing event.
EffectTemplate build_effect_template(std::string_view class_name, const pkg_assets::emitter::EmitterDesc& defaults,
                                     const std::map<std::string, glm::vec3>& tags,
                                     const pkg_assets::package_set::PackageSet& set, const MaterialStores& stores)
{
    EffectTemplate effect;
    effect.class_name = std::string(class_name);
    std::vector<std::string> labels;
    for (const EmitterRecord& record : defaults.emitters) {
        EmitterTemplate emitter;
        emitter.record = record;
        cap_record(class_name, emitter.record);
        std::string material_label;
        if (record.kind == ParticleEmitterKind::Sprite || record.kind == ParticleEmitterKind::Beam) {
            EmitterMaterial material = emitter_material(record, set, stores);
            emitter.material = std::move(material.material);
            material_label = std::move(material.label);
        }
        if (record.kind == ParticleEmitterKind::Mesh)
            emitter.mesh_sections = mesh_sections(record, set, stores);
        if (record.kind == ParticleEmitterKind::Beam && record.beam)
            emitter.end_points = resolve_end_points(record.beam->beam_end_points, tags);
        // The label is made from the untouched record, so a sheet count above the cap appears here
        // as the data has it, while the template holds the capped one.
        labels.push_back(emitter_label(record, emitter, material_label));
        // The decoder's object references are used up here.
        emitter.record.texture.reset();
        // Only the stored copy is cleared; the defaults keep theirs. Library templates remain
        // after load_library has let go of its local package set, and by now the material and mesh
        // steps have read what they need.
        emitter.record.static_mesh.reset();
        effect.emitters.push_back(std::move(emitter));
    }
    effect.life_span = defaults.life_span;
    effect.cull_distance = defaults.cull_distance;
    effect.auto_destroy = defaults.auto_destroy;
    havenrun::write_event("effect_loaded", fmt::format("class={} life_span={} emitters=[{}]", havenrun::field_value(class_name),
                                                       plain(effect.life_span), fmt::join(labels, " ")));
    return effect;
}

// Does nothing without a map request, which leaves the library as it was. Otherwise it loads the
// whole class table in one call, so its cost falls on the frame that runs it.
void load_library(std::optional<core::Res<world::map::MapRequest>> request, core::ResMut<EffectLibrary> library,
                  core::ResMut<core::Assets<render::gpu::Image>> images,
                  core::ResMut<core::Assets<render::gpu::StandardMaterial>> standard,
                  core::ResMut<core::Assets<ModulateMaterial>> modulate,
                  core::ResMut<core::Assets<BlendMaterial>> blend, core::ResMut<core::Assets<SpriteMaterial>> sprite,
                  core::ResMut<core::Assets<render::gpu::Mesh>> meshes, core::Commands commands)
{
    if (!request)
        return;
    const auto start = std::chrono::steady_clock::now();
    const pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open((*request)->root);
    const pkg_assets::class_defaults::ClassIndex index = pkg_assets::class_defaults::build_class_index(set);
    const MaterialStores stores{&*images, &*standard, &*modulate, &*blend, &*sprite};
    for (const std::string_view class_path : effect_class_table) {
        // A class whose defaults cannot be read is logged and skipped, so one bad class does not
        // keep the rest from loading; its path then has no entry in the library.
        const auto defaults = pkg_assets::emitter::emitter_class_defaults_full(set, index, class_path);
        if (!defaults) {
            havenrun::write_event("effect_error", fmt::format("class={} error={}", havenrun::field_value(class_path),
                                                              pkg_assets::text::quoted(defaults.error())));
            continue;
        }
        // The empty braces are the tag map: beams loaded here find no tagged positions, so their
        // end points are unresolved. Templates are shared and const, so replacing an entry does
        // not disturb an effect that still holds the old one.
        library->templates[std::string(class_path)] =
            std::make_shared<const EffectTemplate>(build_effect_template(class_path, *defaults, {}, set, stores));
    }
    // Runs after the loop because it draws the materials of the templates loaded above. It comes
    // before the clock is read, so the logged seconds include queuing these draws.
    const std::size_t warm_ups = library->templates.empty() ? 0 : spawn_warm_ups(commands, *library, *meshes);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    havenrun::write_event("effect_warm_ups", fmt::format("materials={}", warm_ups));
    havenrun::write_event("effects_ready",
                          fmt::format("count={} seconds={:.2f}", library->templates.size(), seconds));
}

} // namespace render::particles
