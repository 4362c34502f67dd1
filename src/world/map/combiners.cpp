// Combiner materials of the translation: the stage build within the shader's
// limits, where the build is drawn, and the "material_combiner" events.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "render/glow_combiner.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

namespace comb = pkg_assets::combiner;
using pkg_assets::package::PackageObject;
using render::combiner::CombStage;

// Matches the four texture members that comb_add_material copies out of a program, slots 0 to 3.
constexpr std::size_t max_textures = 4;

// The opacity texture as a last stage: keep the colour, take the texture's alpha.
comb::CombinerStage opacity_stage(const PackageObject& texture)
{
    comb::CombinerStage stage;
    // The modifier list is left empty, so the opacity texture adds no coordinate modifiers to the
    // program's stage_mods.
    stage.input = comb::TextureInput{{}, texture};
    stage.color_arg1 = 1;
    stage.color_arg2 = 1;
    stage.alpha_arg1 = 2;
    stage.alpha_arg2 = 1;
    stage.color_op = 2;
    stage.alpha_op = 2;
    return stage;
}

// The build under construction: the paths of its texture slots and its cube.
struct Slots {
    // The index of a path is its slot in program.textures; texture_slot extends both together.
    std::vector<std::string> texture_paths;
    // Empty until the first environment stage is met. A build holds a single cube, and later
    // environment stages are compared with this path.
    std::optional<std::string> cube_path;
};

// Gives a texture its slot, reusing the slot of a path seen before. Stages with textures A, B, A,
// C, D get slots 0, 1, 0, 2, 3; a fifth distinct texture fails. The search comes before the limit
// test, so a full build still accepts a texture it already holds.
std::expected<std::uint32_t, std::string> texture_slot(MaterialTranslator& translator, CombProgram& program,
                                                       Slots& slots, const PackageObject& texture)
{
    const std::string path = pkg_assets::package::object_path(texture);
    const auto known = std::find(slots.texture_paths.begin(), slots.texture_paths.end(), path);
    if (known != slots.texture_paths.end())
        return static_cast<std::uint32_t>(known - slots.texture_paths.begin());
    if (slots.texture_paths.size() == max_textures)
        return std::unexpected("too_many_textures");
    const FetchResult image = fetch_texture(translator.textures, texture);
    if (!image)
        return std::unexpected("texture_not_decoded");
    // Reached only with a decoded image, so a failed fetch takes no slot and the numbering has no
    // gaps.
    const auto slot = static_cast<std::uint32_t>(slots.texture_paths.size());
    program.textures[slot] = image->image;
    slots.texture_paths.push_back(path);
    return slot;
}

// Environment stages may repeat the same cubemap, which is uploaded for the first of them only; a
// second, different path refuses the build.
std::expected<std::uint32_t, std::string> cube_slot(MaterialTranslator& translator, CombProgram& program, Slots& slots,
                                                    const comb::EnvInput& env)
{
    const std::string path = pkg_assets::package::object_path(env.cubemap);
    if (slots.cube_path) {
        if (*slots.cube_path != path)
            return std::unexpected("two_cubemaps");
    } else {
        const auto cube = upload_cubemap(translator, env.cubemap, env.faces);
        if (!cube)
            return std::unexpected("cubemap_not_decoded");
        program.cube = *cube;
        slots.cube_path = path;
    }
    // The flag belongs to the parameters of the program, not to the stage, so one camera-space
    // input sets it for the whole build.
    if (env.camera_space)
        program.params.flags |= render::combiner::comb_flag::camera_space;
    return render::combiner::CUBE_SLOT;
}

// Picks the slot by the kind of input. A stage that samples neither a texture nor a cubemap is no
// error; it gets the marker for no slot.
std::expected<std::uint32_t, std::string> stage_slot(MaterialTranslator& translator, CombProgram& program,
                                                     Slots& slots, const comb::CombinerStage& stage)
{
    if (const auto* texture = std::get_if<comb::TextureInput>(&stage.input))
        return texture_slot(translator, program, slots, texture->texture);
    if (const auto* env = std::get_if<comb::EnvInput>(&stage.input))
        return cube_slot(translator, program, slots, *env);
    return render::combiner::NO_TEXTURE_SLOT;
}

std::string path_or_none(const std::optional<PackageObject>& object)
{
    return object ? pkg_assets::package::object_path(*object) : "none";
}

// Reports a combiner that got no build. It dereferences desc.stages unchecked, so the caller must
// have tested it. The reason "env_map" is printed as drawn=env_map_path, any other reason as
// drawn=false.
void write_unbuilt_event(const std::string& name, const mat::MaterialDesc& desc, const std::string& why)
{
    const mat::CombinerStages& record = *desc.stages;
    havenrun::write_event("material_combiner",
                          fmt::format("material={} combiner={} op={} drawn={} why={} texture={} chain={}", havenrun::field_value(name),
                                      havenrun::field_value(record.combiner_path), record.combine_operation,
                                      why == "env_map" ? "env_map_path" : "false", why, havenrun::field_value(path_or_none(desc.texture)),
                                      havenrun::field_value(chain_text(desc))));
}

// Hands out an index instead of a pointer, because the index stays right when further records are
// appended to glow_records.
std::optional<std::size_t> glow_record_of(const MaterialTranslator& translator, MaterialKey key)
{
    const auto found = translator.glow_index.find(key);
    return found == translator.glow_index.end() ? std::nullopt : std::optional(found->second);
}

// Puts a glow build on the material's existing glow record. It never creates one: without a
// record, or when the record's glow is not valid, the build is dropped and the event says
// glow_layer_not_drawn.
void attach_glow_stages(MaterialTranslator& translator, const AttachedCombiner& material, const mat::MaterialDesc& desc,
                        CombProgram build)
{
    const auto record = glow_record_of(translator, material.key);
    const bool drawn = record && translator.glow_records[*record].glow.valid();
    const std::string label = drawn ? "glow_stages" : "glow_layer_not_drawn";
    // Both counts are read before the build may be moved away, since the event below needs them.
    const std::uint32_t stages = build.params.count;
    const std::size_t textures = image_slots_used(build);
    if (drawn)
        translator.glow_records[*record].comb = std::move(build);
    coordinate_sources(translator, material.name, *desc.stages, label);
    havenrun::write_event("material_combiner",
                          fmt::format("material={} combiner={} op={} drawn={} how={} stages={} textures={} "
                                      "program=[{}]",
                                      havenrun::field_value(material.name), havenrun::field_value(desc.stages->combiner_path), desc.stages->combine_operation, drawn,
                                      havenrun::field_value(label), stages, textures, comb::stage_list_text(*desc.stages->list)));
}

std::string constant_text(const std::optional<mat::ColorBytes>& colour)
{
    return colour ? fmt::format("[{}, {}, {}, {}]", (*colour)[0], (*colour)[1], (*colour)[2], (*colour)[3]) : "none";
}

// Stores a base build where the material is drawn. If make_comb_additive has already entered the
// material as comb_additive, its own copy of the program is in use and only the event is written
// here. Otherwise the build goes into the material's glow record, so the additive step has to come
// before this one.
void attach_base_build(MaterialTranslator& translator, const AttachedCombiner& material, const mat::MaterialDesc& desc,
                       CombProgram build)
{
    const auto drawn = translator.drawn_as.find(material.key);
    const bool additive = drawn != translator.drawn_as.end() && drawn->second.kind == DrawnAs::comb_additive;
    const std::string label = additive ? "additive_stages" : "stages";
    const comb::CombinerStageList& list = *desc.stages->list;
    const std::uint32_t stages = build.params.count;
    const std::size_t textures = image_slots_used(build);
    const bool cube = build.cube.valid();
    if (!additive) {
        // A record made earlier for the same material keeps its other fields; just its build is
        // replaced.
        if (const auto record = glow_record_of(translator, material.key)) {
            translator.glow_records[*record].comb = std::move(build);
        } else {
            render::glow::GlowEntry entry;
            entry.name = material.name;
            entry.comb = std::move(build);
            // The index is taken before the push_back, when the size equals the position the new
            // record is about to get.
            translator.glow_index[material.key] = translator.glow_records.size();
            translator.glow_records.push_back(std::move(entry));
        }
    }
    coordinate_sources(translator, material.name, *desc.stages, label);
    // Stays "none" both without a base texture and when that texture can't be decoded; neither
    // stops the build.
    std::string one_texture_size = "none";
    if (desc.texture)
        if (const FetchResult base = fetch_texture(translator.textures, *desc.texture))
            one_texture_size = fmt::format("{}x{}", base->width, base->height);
    havenrun::write_event(
        "material_combiner",
        fmt::format("material={} combiner={} op={} drawn=true how={} approx={} ops=[{}] stages={} textures={} "
                    "cubemap={} constant={} size={}x{} one_texture_size={} blend={} opacity={} program=[{}]",
                    havenrun::field_value(material.name), havenrun::field_value(desc.stages->combiner_path), desc.stages->combine_operation, havenrun::field_value(label),
                    comb::env_map_label(list).value_or("-"), fmt::join(collect_material_stages(list.combiners), ","),
                    stages, textures, cube, constant_text(list.constant_color), material.width, material.height,
                    one_texture_size, mat::blend_name(desc.blend), desc.opacity_texture.has_value(),
                    comb::stage_list_text(list)));
}

} // namespace

// Translates the layer list into one program of stages and texture slots. It is all or nothing:
// the first stage whose image can't be had ends the build, and its reason is returned in place of
// a program.
std::expected<CombProgram, std::string> build_comb_program(MaterialTranslator& translator,
                                                           const comb::CombinerStageList& layers,
                                                           const std::optional<PackageObject>& opacity)
{
    // Works on a copy, because the opacity stage is appended and the material's own list must stay
    // as it is.
    std::vector<comb::CombinerStage> stages = layers.stages;
    if (opacity)
        stages.push_back(opacity_stage(*opacity));
    // Tested after the opacity stage is added, so that stage counts towards the limit. The test
    // also keeps the writes to params.stages below within its bounds.
    if (stages.size() > render::combiner::MAX_STAGES)
        return std::unexpected("too_many_stages");
    CombProgram program;
    render::combiner::CombParams& params = program.params;
    // Without a constant colour the factor stays zero. Otherwise bytes become fractions: 255 gives
    // 1.0 and 51 gives 0.2.
    params.tfactor = {0.0f, 0.0f, 0.0f, 0.0f};
    if (const auto& c = layers.constant_color)
        params.tfactor = {(*c)[0] / 255.0f, (*c)[1] / 255.0f, (*c)[2] / 255.0f, (*c)[3] / 255.0f};
    params.cmod = {0.0f, 0.0f, 0.0f, 0.0f};
    params.count = static_cast<std::uint32_t>(stages.size());
    // Assigned before the loop, because cube_slot may add the camera_space flag to it while the
    // stages are walked.
    params.flags = render::combiner::comb_flag::colours_base;
    params.stages.fill(CombStage{});
    Slots slots;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const comb::CombinerStage& stage = stages[i];
        const auto slot = stage_slot(translator, program, slots, stage);
        if (!slot)
            return std::unexpected(slot.error());
        CombStage& out = params.stages[i];
        out.ops = {stage.color_op, stage.color_arg1, stage.color_arg2, *slot};
        out.alpha_ops = {stage.alpha_op, stage.alpha_arg1, stage.alpha_arg2, 0};
        const auto* texture = std::get_if<comb::TextureInput>(&stage.input);
        // Each stage pushes one entry, empty if it has no texture, so stage_mods[i] belongs to
        // params.stages[i].
        program.stage_mods.push_back(texture ? texture->modifiers : std::vector<mat::TexModifier>{});
    }
    // Takes the whole program as its input, so it can run only once slots, stages and modifiers
    // are filled in.
    params = render::glow::comb_params_at(program, 0.0f);
    return program;
}

// Copies a program into a material for additive drawing. The byte arguments count as true for any
// nonzero value, and slots the program didn't use are passed on as they are.
render::combiner::CombAddMaterial comb_add_material(const CombProgram& program, std::uint8_t blend,
                                                    std::uint8_t z_write, std::uint8_t z_test, std::uint8_t two_sided)
{
    render::combiner::CombAddMaterial material;
    material.comb = program.params;
    material.comb_tex0 = program.textures[0];
    material.comb_tex1 = program.textures[1];
    material.comb_tex2 = program.textures[2];
    material.comb_tex3 = program.textures[3];
    material.comb_cube = program.cube;
    material.blend = blend;
    material.depth_write = z_write != 0;
    material.depth_test = z_test != 0;
    material.two_sided = two_sided != 0;
    return material;
}

// Lists the operations of each combiner as text for the event: combine operation 2 with alpha
// operation 0 gives "2/0".
std::vector<std::string> collect_material_stages(const std::vector<comb::CombinerMet>& combiners)
{
    std::vector<std::string> texts;
    for (const comb::CombinerMet& met : combiners)
        texts.push_back(fmt::format("{}/{}", met.combine_operation, met.alpha_operation));
    return texts;
}

// Counts distinct textures, not stages, because texture_slot shares a slot between stages with the
// same path. The cube is not included.
std::size_t image_slots_used(const CombProgram& program)
{
    return static_cast<std::size_t>(
        std::count_if(program.textures.begin(), program.textures.end(), [](const auto& image) { return image.valid(); }));
}

// Builds the program for a material and returns it as glow_stages or as base, never both. Without
// combiner stages the result is empty and nothing is logged. A refused build also returns empty,
// but records its reason in the coordinate statistics and in an event. A successful one is not
// logged until attach_combiner_builds runs.
CombinerBuilds combiner_builds(MaterialTranslator& translator, const std::string& name, const mat::MaterialDesc& desc)
{
    if (!desc.stages)
        return {};
    std::string why;
    CombinerBuilds builds;
    if (!desc.stages->list) {
        why = desc.stages->list.error();
    } else if (desc.modulate) {
        // Decided before build_comb_program is tried, so no textures are fetched for a material
        // that is refused here.
        why = "modulate";
    } else if (auto built = build_comb_program(translator, *desc.stages->list, desc.opacity_texture)) {
        if (desc.stages->glow) {
            using namespace render::combiner::comb_flag;
            // build_comb_program marks each program colours_base. For a glow that mark is
            // exchanged for glow_colour, while the other flags, such as camera_space, are kept.
            built->params.flags = (built->params.flags & ~(colours_base | glow_colour)) | glow_colour;
            builds.glow_stages = std::move(*built);
        } else {
            builds.base = std::move(*built);
        }
        return builds;
    } else {
        why = built.error();
    }
    // coordinate_sources and write_unbuilt_event both compare with the exact word "env_map", so
    // the longer reason has to be renamed before either is called.
    if (why == "env_map_material")
        why = "env_map";
    coordinate_sources(translator, name, *desc.stages, why);
    write_unbuilt_event(name, desc, why);
    return builds;
}

// Makes the additive material of a build and enters it in drawn_as. Without a comb_adds store it
// does nothing, and attach_base_build then finds no additive entry and uses a glow record.
void make_comb_additive(MaterialTranslator& translator, MaterialKey key, const CombProgram& build,
                        const mat::MaterialDesc& desc, std::uint8_t code, bool two_sided)
{
    if (!translator.comb_adds)
        return;
    // The flags and colour set below go into a copy, so the caller's build can still be attached
    // unchanged.
    CombProgram program = build;
    render::combiner::CombParams& params = program.params;
    if (desc.color_mod) {
        params.flags |= render::combiner::comb_flag::colour_modifier;
        params.cmod = mat::color_to_floats(desc.color_mod->color, true);
    }
    // Multiplying by 256 moves the reference value up by eight bits, next to the flag in the same
    // word: 128 becomes 32768.
    if (desc.blend_state && desc.blend_state->alpha_test)
        params.flags |= render::combiner::comb_flag::alpha_test + desc.blend_state->alpha_ref * 256u;
    // The three values are passed on in the order depth write, depth test, two-sided.
    const auto depth = special_depth(desc, two_sided);
    const CombAddHandle handle =
        translator.comb_adds->add(comb_add_material(program, code, depth[0], depth[1], depth[2]));
    // A program is kept beside its handle only if some stage has modifiers. It is moved there
    // last, after the material has been made from it.
    const bool moves = std::any_of(program.stage_mods.begin(), program.stage_mods.end(),
                                   [](const auto& mods) { return !mods.empty(); });
    if (moves)
        translator.additive_combiners.emplace_back(handle, std::move(program));
    DrawnEntry entry;
    entry.kind = DrawnAs::comb_additive;
    entry.comb = handle;
    translator.drawn_as[key] = std::move(entry);
}

// Attaches what combiner_builds returned. The helpers dereference the stage list without a test of
// their own, so the check here guards them.
void attach_combiner_builds(MaterialTranslator& translator, const AttachedCombiner& material,
                            const mat::MaterialDesc& desc, CombinerBuilds builds)
{
    if (!desc.stages || !desc.stages->list)
        return;
    if (builds.glow_stages)
        attach_glow_stages(translator, material, desc, std::move(*builds.glow_stages));
    if (builds.base)
        attach_base_build(translator, material, desc, std::move(*builds.base));
}

} // namespace world::map
