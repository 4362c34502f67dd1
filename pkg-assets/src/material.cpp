// The material walk: one pass over a material graph into a MaterialDesc.
#include "pkg_assets/material.hpp"

#include "asset_properties.hpp"
#include "pkg_assets/package_set.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace pkg_assets::material {
namespace {

using asset_properties::bool_or;
using asset_properties::byte_or;
using asset_properties::float_or;
using asset_properties::int_or;
using asset_properties::object_of;
using asset_properties::property_as;
using package_set::PackageSet;
using properties::PropertyList;

// Walks a material graph recursively and gathers the findings in one MaterialDesc passed by
// reference. describe_material is the hub: it loads a node, lets pre_pass and detail_step record
// facts on the way down, then picks a handler by class name, which may recurse one level deeper.
// Handlers such as FinalBlend and the wrappers act again after their child returns, so outer nodes
// override the blend and append modifiers. Inputs that must not disturb the outer result, such as
// masks, get a description of their own. material_stages also runs merge_blend_states once the
// walk has ended.
constexpr int max_depth = 8;
// Counts the nodes looked at, the texture included, so at most eight wrappers can surround it. The
// bound also ends a chain that loops back on itself.
constexpr int max_modifier_chain = 9;
constexpr int max_env_search = 9;

// Reaching one of these classes ends the outer part of the walk in pre_pass. FinalBlend,
// ColorModifier, MaterialSwitch and MaterialSequence are absent, so the walk still counts as outer
// while passing through them.
constexpr std::array<std::string_view, 12> rendered_classes = {
    "Shader",        "Texture",          "Cubemap",           "Combiner",
    "FadeColor",     "VertexColor",      "ConstantColor",     "TerrainMaterial",
    "ScriptedTexture", "ParticleMaterial", "ProjectorMaterial", "ShadowBitmapMaterial",
};

// Indexed by BlendState::mode when source is 2, so the order must match the rows in
// final_blend_state.
constexpr std::array<std::string_view, 8> frame_buffer_names = {
    "FB_Overwrite", "FB_Modulate", "FB_AlphaBlend", "FB_AlphaModulate",
    "FB_Translucent", "FB_Darken", "FB_Brighten", "FB_Invisible",
};

// Indexed by the shader's OutputBlending value, in the same order as the rows in
// shader_blend_state and by_mode in describe_shader.
constexpr std::array<std::string_view, 7> output_blending_names = {
    "OB_Normal", "OB_Masked", "OB_Modulate", "OB_Translucent", "OB_Invisible", "OB_Brighten", "OB_Darken",
};

bool is_rendered(std::string_view class_name)
{
    return std::find(rendered_classes.begin(), rendered_classes.end(), class_name) != rendered_classes.end();
}

// An object with its class name and, when they can be read, its properties.
struct Node {
    PackageObject object;
    std::string class_name;
    // Empty when the export's properties cannot be read. The handlers dereference this without a
    // test of their own, relying on describe_material to return first.
    std::optional<PropertyList> properties;

    const Package& package() const { return *object.package; }
};

Node load_node(const PackageObject& object)
{
    Node node{object, std::string(package::object_class_name(object)), std::nullopt};
    if (auto list = properties::export_properties(*object.package, object.index))
        node.properties = std::move(*list);
    return node;
}

// The object named by an object property of the node, resolved.
std::optional<PackageObject> resolved_property(const PackageSet& set, const Node& node, std::string_view name,
                                               std::uint32_t array_index = 0)
{
    return asset_properties::resolve_property(set, node.object, *node.properties, name, array_index);
}

bool has_object(const Node& node, std::string_view name)
{
    // This looks at the property alone and resolves nothing through the package set, so a true
    // result does not promise that resolved_property will find the object.
    return object_of(*node.properties, node.package(), name).has_value();
}

std::pair<float, float> texture_size(const PackageObject& texture)
{
    const auto list = properties::export_properties(*texture.package, texture.index);
    // Unreadable properties give a size of 0 by 0, the same as a texture that states no size.
    if (!list)
        return {0, 0};
    return {static_cast<float>(int_or(*list, *texture.package, "USize", 0)),
            static_cast<float>(int_or(*list, *texture.package, "VSize", 0))};
}

ColorBytes color_of(const Node& node, std::string_view name, ColorBytes fallback)
{
    const auto* color = property_as<properties::Color>(*node.properties, node.package(), name);
    return color ? ColorBytes{color->r, color->g, color->b, color->a} : fallback;
}

BlendState final_blend_state(const Node& node)
{
    const PropertyList& list = *node.properties;
    const Package& package = node.package();
    const std::uint8_t mode = byte_or(list, package, "FrameBufferBlending", 0);
    struct Row {
        std::uint8_t enabled, fog, src, dst;
    };
    static constexpr Row rows[8] = {
        {0, 0, factor::one, factor::zero},
        {1, 2, factor::dst, factor::src},
        {1, 0, factor::src_alpha, factor::one_minus_src_alpha},
        {1, 1, factor::one, factor::one_minus_src_alpha},
        {1, 1, factor::one, factor::one_minus_src},
        {1, 1, factor::zero, factor::one_minus_src},
        {1, 1, factor::src_alpha, factor::one},
        {1, 1, factor::zero, factor::one},
    };
    // A mode of 8 or more takes the same row as mode 0, yet state.mode below keeps the raw number
    // so that blend_mode_names can still print it.
    const Row row = mode < 8 ? rows[mode] : Row{0, 0, factor::one, factor::zero};
    BlendState state;
    state.enabled = row.enabled;
    state.alpha_test = bool_or(list, package, "AlphaTest", false);
    state.alpha_ref = byte_or(list, package, "AlphaRef", 0);
    state.z_write = bool_or(list, package, "ZWrite", true);
    state.z_test = bool_or(list, package, "ZTest", true);
    // Source 2 marks a state that came from a FinalBlend; shader_blend_state writes 0 or 1.
    // blend_mode_names relies on this to choose between the two name tables.
    state.source = 2;
    state.mode = mode;
    state.fog_mode = row.fog;
    state.src_factor = row.src;
    state.dst_factor = row.dst;
    return state;
}

BlendState shader_blend_state(std::uint8_t output_blending, bool has_opacity)
{
    struct Row {
        std::uint8_t enabled, alpha_test, alpha_ref, z_write, fog, src, dst;
    };
    static constexpr Row normal_with_opacity{1, 1, 0, 0, 0, factor::src_alpha, factor::one_minus_src_alpha};
    static constexpr Row rows[7] = {
        {0, 0, 0, 1, 0, factor::one, factor::zero},
        {0, 1, 127, 1, 0, factor::one, factor::zero},
        {1, 0, 0, 0, 2, factor::dst, factor::src},
        {1, 0, 0, 0, 1, factor::one, factor::one},
        {1, 0, 0, 0, 0, factor::zero, factor::one},
        {1, 0, 0, 0, 1, factor::one, factor::one_minus_src},
        {1, 0, 0, 0, 1, factor::zero, factor::one_minus_src},
    };
    // Opacity changes the row for mode 0 alone. With opacity, mode 0 blends by source alpha, tests
    // alpha against 0 and stops writing depth; mode 1 keeps its alpha reference of 127 either way.
    // A value such as 9 falls back to the opaque row even when opacity is present.
    const Row row = output_blending == 0 && has_opacity ? normal_with_opacity
                    : output_blending < 7               ? rows[output_blending]
                                                        : rows[0];
    BlendState state;
    state.enabled = row.enabled;
    state.alpha_test = row.alpha_test;
    state.alpha_ref = row.alpha_ref;
    state.z_write = row.z_write;
    state.z_test = 1;
    state.source = has_opacity ? 1 : 0;
    state.mode = output_blending;
    state.fog_mode = row.fog;
    state.src_factor = row.src;
    state.dst_factor = row.dst;
    return state;
}

// Follows a property: resolves it and describes its object one level deeper.
void follow(const PackageSet& set, const Node& node, std::string_view name, MaterialDesc& desc, int depth)
{
    // A reference that does not resolve leaves desc as it was, which is why callers test
    // desc.texture afterwards.
    if (const auto target = resolved_property(set, node, name))
        describe_material(set, *target, desc, depth + 1);
}

void merge_sequences(MaterialDesc& into, std::vector<MaterialSequence>&& sequences)
{
    for (MaterialSequence& sequence : sequences)
        add_sequence(into, std::move(sequence));
}

// A separate description of an input one level deeper; its sequences join the outer ones.
MaterialDesc nested_description(const PackageSet& set, const PackageObject& object, MaterialDesc& outer, int depth)
{
    // Only the sequence choices are handed down. The full and mask_opacity settings are not
    // copied, so the nested walk does not inherit the outer mode.
    MaterialDesc nested;
    nested.sequence_choices = outer.sequence_choices;
    describe_material(set, object, nested, depth + 1);
    // The sequences are moved out before the return, so the caller finds them in outer and not in
    // the returned description.
    merge_sequences(outer, std::move(nested.sequences));
    return nested;
}

struct TexturedInput {
    PackageObject texture;
    std::vector<TexModifier> modifiers;
};

std::optional<TexturedInput> textured_input(const PackageSet& set, const Node& node, std::string_view name,
                                            MaterialDesc& desc, int depth)
{
    const auto target = resolved_property(set, node, name);
    if (!target)
        return std::nullopt;
    // Sequences met on the way have already joined desc by the time this returns, even if no
    // texture turns up and the input is dropped.
    MaterialDesc nested = nested_description(set, *target, desc, depth);
    if (!nested.texture)
        return std::nullopt;
    return TexturedInput{*nested.texture, std::move(nested.modifiers)};
}

struct ModifiedTexture {
    PackageObject texture;
    std::vector<TexModifier> modifiers; // innermost first
};

// Follows Material properties through wrapper objects to a Texture.
std::optional<ModifiedTexture> texture_through_modifiers(const PackageSet& set, const PackageObject& start)
{
    // Wrappers are kept until the texture is reached, because read_modifier needs the texture's
    // size and that is known only at the end of the chain.
    std::vector<Node> wrappers;
    PackageObject current = start;
    bool found = false;
    for (int looked = 0; looked < max_modifier_chain; ++looked) {
        Node node = load_node(current);
        if (node.class_name == "Texture") {
            found = true;
            break;
        }
        // A rendered class other than Texture, a switch, a sequence or an unreadable node ends the
        // search without a result, since no single Material chain leads on from there.
        if (is_rendered(node.class_name) || node.class_name == "MaterialSwitch" ||
            node.class_name == "MaterialSequence" || !node.properties)
            return std::nullopt;
        const auto next = resolved_property(set, node, "Material");
        if (!next)
            return std::nullopt;
        wrappers.push_back(std::move(node));
        current = *next;
    }
    if (!found)
        return std::nullopt;
    ModifiedTexture result{current, {}};
    const auto size = texture_size(current);
    // The wrappers were collected from the outside in, so the reverse pass yields the innermost
    // modifier first, the order describe_wrapper also produces. A wrapper for which read_modifier
    // returns nothing is skipped.
    for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it)
        if (auto modifier = read_modifier(it->class_name, *it->properties, it->package(), size))
            result.modifiers.push_back(std::move(*modifier));
    return result;
}

// Both members are empty when the node names no detail. Otherwise read_detail sets exactly one of
// them: the detail or the reason it was refused.
struct DetailOutcome {
    std::optional<DetailDesc> detail;
    std::optional<std::string> refusal;
};

DetailOutcome read_detail(const PackageSet& set, const Node& node, std::string_view source)
{
    if (!has_object(node, "Detail"))
        return {};
    const float scale = float_or(*node.properties, node.package(), "DetailScale", 8.0f);
    const auto detail = resolved_property(set, node, "Detail");
    if (!detail)
        return {std::nullopt, "detail_not_found"};
    auto texture = texture_through_modifiers(set, *detail);
    if (!texture)
        return {std::nullopt, "detail_not_texture"};
    return {DetailDesc{std::move(texture->modifiers), texture->texture, std::string(source), scale}, std::nullopt};
}

// An empty outcome changes nothing. Because detail_step runs again for deeper nodes, a later
// detail replaces an earlier one, and a refusal sets the reason without clearing a detail already
// stored.
void apply_detail(MaterialDesc& desc, DetailOutcome outcome)
{
    if (outcome.refusal)
        desc.detail_reason = std::move(outcome.refusal);
    if (outcome.detail)
        desc.detail = std::move(outcome.detail);
}

void detail_step(const PackageSet& set, const Node& node, MaterialDesc& desc)
{
    if (node.class_name == "Texture") {
        // Inside a FinalBlend a texture's own detail is refused with a reason. The shader branch
        // below makes no such test.
        if (has_object(node, "Detail") && desc.in_final_blend)
            apply_detail(desc, {std::nullopt, "final_blend"});
        else
            apply_detail(desc, read_detail(set, node, "texture"));
        return;
    }
    if (node.class_name != "Shader")
        return;
    if (has_object(node, "Detail")) {
        apply_detail(desc, read_detail(set, node, "shader"));
        return;
    }
    // The same choice that describe_shader makes: self-illumination without a mask stands in for
    // the diffuse input, while a masked glow leaves Diffuse as the main one.
    const bool use_glow = has_object(node, "SelfIllumination") && !has_object(node, "SelfIlluminationMask");
    const auto input = resolved_property(set, node, use_glow ? "SelfIllumination" : "Diffuse");
    if (!input)
        return;
    const auto texture = texture_through_modifiers(set, *input);
    if (!texture)
        return;
    // The label stays "shader_diffuse" even when the texture was reached through SelfIllumination.
    apply_detail(desc, read_detail(set, load_node(texture->texture), "shader_diffuse"));
}

void pre_pass(const Node& node, MaterialDesc& desc)
{
    const PropertyList& list = *node.properties;
    const Package& package = node.package();
    // Everything below this test describes the nodes outside the first rendered one. Once that
    // node is reached, a deeper FinalBlend or Shader can no longer replace the recorded states,
    // and a ColorModifier is merely counted.
    if (desc.reached_rendered) {
        if (node.class_name == "ColorModifier")
            ++desc.inner_color_mods;
        return;
    }
    if (node.class_name == "FinalBlend") {
        // This assigns where the ColorModifier branch uses |=, so a FinalBlend inside a
        // ColorModifier discards the two-sided flag set further out. With nested FinalBlends the
        // innermost one also supplies the state.
        desc.final_blend_two_sided = bool_or(list, package, "TwoSided", false);
        desc.in_final_blend = true;
        desc.final_blend_state = final_blend_state(node);
        return;
    }
    if (node.class_name == "ColorModifier") {
        const bool alpha_blend = bool_or(list, package, "AlphaBlend", true);
        desc.final_blend_two_sided |= bool_or(list, package, "RenderTwoSided", true);
        if (!desc.color_mod) {
            desc.color_mod = ColorMod{{}, 1, alpha_blend, false, false};
        } else {
            ++desc.color_mod->count;
            desc.color_mod->alpha_blend |= alpha_blend;
        }
        // The colour is overwritten on each visit, so among several outer ColorModifiers the
        // innermost colour stays. Alpha blending adds up instead: one modifier that asks for it is
        // enough.
        desc.color_mod->color = color_of(node, "Color", {255, 255, 255, 255});
        return;
    }
    if (!is_rendered(node.class_name))
        return;
    desc.reached_rendered = true;
    if (node.class_name == "Shader") {
        desc.shader_two_sided = bool_or(list, package, "TwoSided", false);
        desc.shader_blend_state =
            shader_blend_state(byte_or(list, package, "OutputBlending", 0), has_object(node, "Opacity"));
    } else {
        // Other rendered classes have no shader blend state, so merge_blend_states then depends on
        // a FinalBlend for its record.
        desc.shader_two_sided = false;
    }
}

bool combined_from(const PackageSet& set, const Node& combiner, const PackageObject& texture)
{
    for (const char* input : {"Material1", "Material2"}) {
        const auto object = resolved_property(set, combiner, input);
        if (!object)
            continue;
        // Each input is walked afresh from depth 0 down to its main texture, so a texture behind
        // modifiers still counts as an input of the combiner.
        const auto base = base_texture_of(set, *object);
        if (base && same_object(*base, texture))
            return true;
    }
    return false;
}

void describe_shader(const PackageSet& set, const Node& node, MaterialDesc& desc, int depth)
{
    const PropertyList& list = *node.properties;
    const Package& package = node.package();
    const std::uint8_t ob = byte_or(list, package, "OutputBlending", 0);
    // Values above 6 count as normal, which also keeps the by_mode lookup further down within its
    // seven entries.
    const bool normal = ob == 0 || ob > 6;
    desc.two_sided |= bool_or(list, package, "TwoSided", false);
    const bool glowing = desc.full && has_object(node, "SelfIllumination");
    const bool masked_glow = has_object(node, "SelfIlluminationMask");

    if (masked_glow || !glowing) {
        const bool has_diffuse = has_object(node, "Diffuse");
        if (has_diffuse)
            follow(set, node, "Diffuse", desc, depth);
        if (!has_diffuse || !desc.texture) {
            follow(set, node, "SelfIllumination", desc, depth);
            if (glowing)
                desc.reason = "no_diffuse";
        } else if (glowing) {
            // Glow and mask are described separately, so their textures, modifiers and blends do
            // not overwrite those already gathered from Diffuse.
            auto glow = textured_input(set, node, "SelfIllumination", desc, depth);
            auto mask = textured_input(set, node, "SelfIlluminationMask", desc, depth);
            if (!glow) {
                desc.reason = "glow_without_texture";
            } else if (mask) {
                desc.glow = GlowDesc{std::move(glow->modifiers), std::move(mask->modifiers), mask->texture,
                                     glow->texture};
                desc.reason.reset();
                desc.chain.push_back("Glow");
            } else {
                desc.reason = "mask_without_texture";
            }
        }
    }
    // Without a mask the glow itself is the main input. It is followed straight into desc, Diffuse
    // is not walked, and the glow takes its modifiers and texture from what that walk left behind.
    if (glowing && !masked_glow) {
        follow(set, node, "SelfIllumination", desc, depth);
        if (desc.texture)
            desc.glow = GlowDesc{desc.modifiers, std::nullopt, std::nullopt, *desc.texture};
        else
            desc.reason = "glow_without_texture";
        if (desc.stages)
            desc.stages->glow = true;
    }
    desc.modulate = ob == 2;

    const bool has_opacity = has_object(node, "Opacity");
    // This runs after the inputs were followed, so a non-normal mode replaces the blend they set.
    // A normal shader without opacity keeps it, for example Masked from a texture with bMasked.
    if (normal) {
        if (has_opacity)
            desc.blend = desc.mask_opacity ? MaterialBlend::Masked : MaterialBlend::AlphaBlend;
    } else {
        static constexpr MaterialBlend by_mode[7] = {
            MaterialBlend::Opaque,   MaterialBlend::Masked,    MaterialBlend::AlphaBlend, MaterialBlend::Additive,
            MaterialBlend::Invisible, MaterialBlend::Additive, MaterialBlend::AlphaBlend,
        };
        desc.blend = by_mode[ob];
    }
    if (!has_opacity)
        return;

    const auto opacity = textured_input(set, node, "Opacity", desc, depth);
    // An opacity texture that is the main texture itself is not recorded a second time.
    if (opacity && !(desc.texture && same_object(opacity->texture, *desc.texture)))
        desc.opacity_texture = opacity->texture;
    // With mask_opacity set, a Diffuse combiner that already mixes in the opacity texture is
    // replaced by that texture, and the blend turns from Masked to AlphaBlend. The chain entry
    // records the swap.
    if (desc.mask_opacity && normal && opacity) {
        const auto diffuse = resolved_property(set, node, "Diffuse");
        if (!diffuse)
            return;
        const Node diffuse_node = load_node(*diffuse);
        if (diffuse_node.class_name == "Combiner" && diffuse_node.properties &&
            combined_from(set, diffuse_node, opacity->texture)) {
            desc.texture = opacity->texture;
            desc.blend = MaterialBlend::AlphaBlend;
            desc.chain.push_back("OpacityTexture");
        }
    }
}

struct EnvCubemap {
    PackageObject cubemap;
    bool camera_space = false;
};

std::optional<EnvCubemap> find_env_cubemap(const PackageSet& set, const PackageObject& start)
{
    PackageObject current = start;
    for (int level = 0; level < max_env_search; ++level) {
        const Node node = load_node(current);
        static constexpr std::string_view stops[] = {"Shader", "Texture", "Cubemap", "Combiner", "FinalBlend",
                                                     "MaterialSwitch"};
        if (std::find(std::begin(stops), std::end(stops), node.class_name) != std::end(stops) || !node.properties)
            return std::nullopt;
        const auto next = resolved_property(set, node, "Material");
        if (!next)
            return std::nullopt;
        // The cubemap counts only when a TexEnvMap holds it directly. This test must come before
        // the step to next, because the following pass would stop at class Cubemap and find
        // nothing.
        if (node.class_name == "TexEnvMap" && package::object_class_name(*next) == "Cubemap")
            return EnvCubemap{*next, byte_or(*node.properties, node.package(), "EnvMapType", 0) == 1};
        current = *next;
    }
    return std::nullopt;
}

std::optional<std::vector<PackageObject>> cube_faces(const PackageSet& set, const PackageObject& cubemap)
{
    const Node node = load_node(cubemap);
    if (!node.properties)
        return std::nullopt;
    std::vector<PackageObject> faces;
    for (std::uint32_t i = 0; i < 6; ++i) {
        const auto face = resolved_property(set, node, "Faces", i);
        // All six faces must resolve, otherwise none are returned. A caller can therefore index
        // the result from 0 to 5 in the order of the Faces array.
        if (!face)
            return std::nullopt;
        faces.push_back(*face);
    }
    return faces;
}

std::optional<MaskedEnvMap> read_masked_env_map(const PackageSet& set, const Node& node, MaterialDesc& desc, int depth)
{
    if (byte_or(*node.properties, node.package(), "CombineOperation", 0) != 5)
        return std::nullopt;
    std::optional<EnvCubemap> env;
    bool from_material2 = false;
    // Material1 is searched first and Material2 only if that finds nothing, so a combiner with an
    // environment map on both sides uses the first. from_material2 records which side supplied it.
    if (const auto m1 = resolved_property(set, node, "Material1"))
        env = find_env_cubemap(set, *m1);
    if (!env)
        if (const auto m2 = resolved_property(set, node, "Material2")) {
            env = find_env_cubemap(set, *m2);
            from_material2 = env.has_value();
        }
    if (!env)
        return std::nullopt;
    auto faces = cube_faces(set, env->cubemap);
    if (!faces)
        return std::nullopt;
    const auto mask = resolved_property(set, node, "Mask");
    if (!mask)
        return std::nullopt;
    // The mask is walked last, so its sequences join desc only after the cubemap and its faces
    // have been found.
    const MaterialDesc nested = nested_description(set, *mask, desc, depth);
    if (!nested.texture)
        return std::nullopt;
    return MaskedEnvMap{std::move(*faces), env->cubemap, *nested.texture, from_material2,
                        bool_or(*node.properties, node.package(), "InvertMask", false), env->camera_space};
}

std::optional<CombinerTint> combiner_tint(const PackageSet& set, const Node& node)
{
    const PropertyList& list = *node.properties;
    if (byte_or(list, node.package(), "CombineOperation", 0) != 2)
        return std::nullopt;
    for (const char* input : {"Material1", "Material2"}) {
        // The first input that is a readable ConstantColor decides the tint; if both qualify,
        // Material1 wins.
        const auto object = resolved_property(set, node, input);
        if (!object || package::object_class_name(*object) != "ConstantColor")
            continue;
        const Node constant = load_node(*object);
        if (!constant.properties)
            continue;
        const auto tint = tint_color(color_of(constant, "Color", {0, 0, 0, 0}),
                                     bool_or(list, node.package(), "Modulate2X", false),
                                     bool_or(list, node.package(), "Modulate4X", false));
        return CombinerTint{tint[0], tint[1], tint[2]};
    }
    return std::nullopt;
}

void describe_combiner(const PackageSet& set, const Node& node, MaterialDesc& desc, int depth)
{
    // Following the inputs can change the blend, for instance when a texture has bMasked set. The
    // value from before is kept so it can be restored below.
    const MaterialBlend kept_blend = desc.blend;
    // Set when a combiner further out already supplied the environment map. This one then neither
    // looks for another nor writes stages.
    const bool had_env = desc.masked_env_map.has_value();
    if (!had_env)
        desc.masked_env_map = read_masked_env_map(set, node, desc, depth);
    follow(set, node, "Material1", desc, depth);
    if (!desc.texture)
        follow(set, node, "Material2", desc, depth);
    if (!had_env && desc.full) {
        combiner::StagesOrRefusal list = combiner::combiner_stages(set, node.object, {}, desc);
        if (desc.masked_env_map)
            list = std::unexpected(std::string("env_map_material"));
        // The inputs were followed first, so an outer combiner overwrites stages left by an inner
        // one. If either found an environment map, the list holds the refusal "env_map_material"
        // instead of stages.
        desc.stages = CombinerStages{package::object_path(node.object), std::move(list), false,
                                     byte_or(*node.properties, node.package(), "CombineOperation", 0)};
    }
    if (desc.mask_opacity || (desc.stages && desc.stages->list))
        desc.blend = kept_blend;
    if (const auto tint = combiner_tint(set, node)) {
        CombinerTint merged = *tint;
        if (desc.tint) {
            // Tints from nested combiners multiply, as the inner one is already in desc by now:
            // 0.5 inside 0.5 gives 0.25.
            merged.r *= desc.tint->r;
            merged.g *= desc.tint->g;
            merged.b *= desc.tint->b;
        }
        desc.tint = merged;
        desc.chain.push_back("Tint");
    }
}

void describe_final_blend(const PackageSet& set, const Node& node, MaterialDesc& desc, int depth)
{
    const PropertyList& list = *node.properties;
    const Package& package = node.package();
    desc.two_sided |= bool_or(list, package, "TwoSided", false);
    follow(set, node, "Material", desc, depth);
    const auto* mode = property_as<properties::Byte>(list, package, "FrameBufferBlending");
    // Modulation survives only if the inner material asked for it and this node's mode is 1 as
    // well; an absent mode clears it.
    desc.modulate &= mode && mode->value == 1;
    const bool alpha_test = bool_or(list, package, "AlphaTest", false);
    // An absent mode behaves like mode 0: the inner blend stays unless AlphaTest is on. Modes 1,
    // 2, 3, 5 and those above 7 reach the last branch and become AlphaBlend.
    if (!mode || mode->value == 0) {
        if (alpha_test)
            desc.blend = MaterialBlend::Masked;
    } else if (mode->value == 4 || mode->value == 6) {
        desc.blend = MaterialBlend::Additive;
    } else if (mode->value == 7) {
        desc.blend = MaterialBlend::Invisible;
    } else {
        desc.blend = MaterialBlend::AlphaBlend;
    }
}

void describe_switch(const PackageSet& set, const Node& node, MaterialDesc& desc, int depth)
{
    // Negative values become 0 before the unsigned cast; otherwise -1 would turn into index
    // 4294967295.
    const std::int32_t current = std::max(int_or(*node.properties, node.package(), "Current", 0), 0);
    if (const auto target = asset_properties::resolve_element(set, node.object, *node.properties, "Materials",
                                                              static_cast<std::uint32_t>(current)))
        describe_material(set, *target, desc, depth + 1);
}

void describe_sequence(const PackageSet& set, const Node& node, MaterialDesc& desc, int depth)
{
    auto sequence = read_material_sequence(set, node.object);
    if (!sequence)
        return;
    const auto item = chosen_or_start_item(chosen_item(desc, sequence->path), *sequence);
    std::optional<PackageObject> target;
    // The target is taken before the sequence is handed to merge_sequences. The sequence is
    // recorded even when no item was chosen or the index lies beyond the list.
    if (item && *item < sequence->materials.size())
        target = sequence->materials[*item];
    merge_sequences(desc, {std::move(*sequence)});
    if (target)
        describe_material(set, *target, desc, depth + 1);
}

void add_outer_modifier_to_stages(MaterialDesc& desc, const TexModifier& modifier)
{
    // Requires that desc.stages and its list both hold a value. An outer modifier affects each
    // texture stage and goes to the end, after the inner ones; an environment stage just gets a
    // flag.
    for (combiner::CombinerStage& stage : desc.stages->list->stages) {
        if (auto* texture = std::get_if<combiner::TextureInput>(&stage.input))
            texture->modifiers.push_back(modifier);
        else if (auto* env = std::get_if<combiner::EnvInput>(&stage.input))
            env->env_transform = true;
    }
}

void describe_wrapper(const PackageSet& set, const Node& node, MaterialDesc& desc, int depth)
{
    // These two flags tell what the follow call below adds. Results that were there before lie
    // outside this wrapper, so its modifier must not touch them.
    const bool had_texture = desc.texture.has_value();
    const bool had_stages = desc.stages.has_value();
    follow(set, node, "Material", desc, depth);
    if (!had_stages && desc.stages && desc.stages->list) {
        if (node.class_name == "TexEnvMap") {
            desc.stages->list = std::unexpected(std::string("env_map_around_combiner"));
        } else {
            const combiner::CombinerStageList& list = *desc.stages->list;
            const std::pair<float, float> size{static_cast<float>(list.base_u), static_cast<float>(list.base_v)};
            if (auto modifier = read_modifier(node.class_name, *node.properties, node.package(), size))
                add_outer_modifier_to_stages(desc, *modifier);
        }
    }
    // Modifiers are appended as the recursion unwinds, which puts the innermost first. The test
    // also ensures that a texture exists whose size can be read.
    if (!had_texture && desc.texture)
        if (auto modifier = read_modifier(node.class_name, *node.properties, node.package(), texture_size(*desc.texture)))
            desc.modifiers.push_back(std::move(*modifier));
}

void describe_texture(const Node& node, MaterialDesc& desc)
{
    const PropertyList& list = *node.properties;
    desc.texture = node.object;
    // The masked flag is tested first and changes the blend from Opaque, so a texture with both
    // flags ends as Masked. A blend set earlier is left alone.
    if (bool_or(list, node.package(), "bMasked", false) && desc.blend == MaterialBlend::Opaque)
        desc.blend = MaterialBlend::Masked;
    if (bool_or(list, node.package(), "bAlphaTexture", false) && desc.blend == MaterialBlend::Opaque)
        desc.blend = MaterialBlend::AlphaBlend;
    desc.two_sided |= bool_or(list, node.package(), "bTwoSided", false);
}

void merge_blend_states(MaterialDesc& desc)
{
    const bool record_two_sided = desc.final_blend_two_sided || (!desc.in_final_blend && desc.shader_two_sided);
    // A FinalBlend's state takes precedence over the shader's. With neither, the blend found by
    // the walk stays.
    const std::optional<BlendState> record = desc.final_blend_state ? desc.final_blend_state : desc.shader_blend_state;
    if (record) {
        // The walk's own findings are saved here because the following lines replace them with
        // values derived from the record.
        desc.described_blend = DescribedBlend{desc.modulate, desc.blend, desc.two_sided};
        desc.two_sided = record_two_sided;
        const auto factors = std::pair{record->src_factor, record->dst_factor};
        if (record->enabled) {
            // Pairs other than the two named ones count as Additive. FrameBufferBlending 1, for
            // example, has dst and src as factors and becomes Additive with modulate set.
            desc.blend = factors == std::pair{factor::zero, factor::one}                          ? MaterialBlend::Invisible
                         : factors == std::pair{factor::src_alpha, factor::one_minus_src_alpha} ? MaterialBlend::AlphaBlend
                                                                                                  : MaterialBlend::Additive;
        } else {
            desc.blend = record->alpha_test ? MaterialBlend::Masked : MaterialBlend::Opaque;
        }
        desc.modulate = record->enabled && factors == std::pair{factor::dst, factor::src};
        desc.blend_state = *record;
        desc.blend_state->two_sided = record_two_sided ? 1 : 0;
    }
    if (!desc.color_mod)
        return;
    desc.color_mod->two_sided = record_two_sided;
    desc.two_sided = record_two_sided;
    // A ColorModifier that asks for alpha blending turns an opaque result into a blended one. The
    // recorded state is changed along with it so that desc.blend and the factors agree; its depth
    // settings stay as they were.
    if (desc.color_mod->alpha_blend && desc.blend == MaterialBlend::Opaque) {
        desc.color_mod->made_blended = true;
        desc.blend = MaterialBlend::AlphaBlend;
        if (desc.blend_state) {
            desc.blend_state->enabled = 1;
            desc.blend_state->src_factor = factor::src_alpha;
            desc.blend_state->dst_factor = factor::one_minus_src_alpha;
        }
        desc.chain.push_back("ColorModAlphaBlend");
    }
}

MaterialDesc describe_from(const PackageSet& set, const SharedPackage& package, ObjectRef ref, MaterialDesc desc)
{
    // A reference that does not resolve returns the description exactly as it was passed in.
    if (const auto object = package_set::resolve_object(set, package, ref))
        describe_material(set, *object, desc, 0);
    return desc;
}

MaterialDesc plain_resolve(const PackageSet& set, const SharedPackage& package, ObjectRef ref, bool mask_opacity)
{
    MaterialDesc desc;
    desc.mask_opacity = mask_opacity;
    desc = describe_from(set, package, ref, std::move(desc));
    // The two-sided flag from the outer nodes is merged in only when a ColorModifier was seen, as
    // merge_blend_states does not run on this path.
    if (desc.color_mod)
        desc.two_sided |= desc.final_blend_two_sided;
    return desc;
}

} // namespace

void describe_material(const PackageSet& set, const PackageObject& object, MaterialDesc& desc, int depth)
{
    // Depths 0 to 8 are described, nine levels in all; deeper nodes are dropped silently. This
    // also ends the walk when materials refer back to each other.
    if (depth > max_depth)
        return;
    const Node node = load_node(object);
    // The class is recorded before the property test, so an unreadable node still appears in the
    // chain.
    desc.chain.push_back(node.class_name);
    if (!node.properties)
        return;
    // pre_pass must run first: detail_step depends on the reached_rendered and in_final_blend
    // flags that it sets, possibly for this very node.
    pre_pass(node, desc);
    if (desc.reached_rendered && desc.full)
        detail_step(set, node, desc);
    if (node.class_name == "Shader")
        describe_shader(set, node, desc, depth);
    else if (node.class_name == "Texture")
        describe_texture(node, desc);
    else if (node.class_name == "Combiner")
        describe_combiner(set, node, desc, depth);
    else if (node.class_name == "FinalBlend")
        describe_final_blend(set, node, desc, depth);
    else if (node.class_name == "ConstantColor") {
        // The first constant met is kept, and one met after a texture is ignored.
        if (!desc.texture && !desc.constant_color)
            desc.constant_color = color_of(node, "Color", {0, 0, 0, 0});
    } else if (node.class_name == "MaterialSwitch")
        describe_switch(set, node, desc, depth);
    else if (node.class_name == "MaterialSequence")
        describe_sequence(set, node, desc, depth);
    else
        describe_wrapper(set, node, desc, depth);
}

MaterialDesc resolve_material(const PackageSet& set, const SharedPackage& package, ObjectRef ref)
{
    return plain_resolve(set, package, ref, false);
}

MaterialDesc resolve_material_with(const PackageSet& set, const SharedPackage& package, ObjectRef ref)
{
    return plain_resolve(set, package, ref, true);
}

MaterialDesc material_stages(const PackageSet& set, const SharedPackage& package, ObjectRef ref,
                             const std::vector<SequenceChoice>& choices)
{
    MaterialDesc desc;
    desc.full = true;
    desc.sequence_choices = choices;
    desc = describe_from(set, package, ref, std::move(desc));
    // This has to follow the complete walk, because it replaces the blend and two-sided values
    // that the handlers were still updating.
    merge_blend_states(desc);
    return desc;
}

MaterialDesc material_stages_plain(const PackageSet& set, const SharedPackage& package, ObjectRef ref)
{
    return material_stages(set, package, ref, {});
}

std::optional<PackageObject> base_texture_of(const PackageSet& set, const PackageObject& object)
{
    // A fresh description carries no sequence choices, so a sequence on the way falls back to what
    // chosen_or_start_item gives without one.
    MaterialDesc desc;
    describe_material(set, object, desc, 0);
    return desc.texture;
}

std::uint8_t surface_type(const PackageSet& set, const SharedPackage& package, ObjectRef ref)
{
    const auto object = package_set::resolve_object(set, package, ref);
    if (!object)
        return 0;
    const auto list = properties::export_properties(*object->package, object->index);
    // Only the object itself is asked; wrappers are not followed to an inner material. 0 stands
    // for an unresolved or unreadable object as well as an unset type.
    return list ? byte_or(*list, *object->package, "SurfaceType", 0) : 0;
}

const char* blend_name(MaterialBlend blend)
{
    switch (blend) {
    case MaterialBlend::Opaque: return "Opaque";
    case MaterialBlend::Masked: return "Masked";
    // AlphaBlend is reported under the name "Translucent", so the text differs from the
    // enumerator.
    case MaterialBlend::AlphaBlend: return "Translucent";
    case MaterialBlend::Additive: return "Additive";
    case MaterialBlend::Invisible: return "Invisible";
    }
    return "Opaque";
}

std::string blend_mode_names(const BlendState& state)
{
    if (state.source == 2)
        return state.mode < frame_buffer_names.size() ? std::string(frame_buffer_names[state.mode])
                                                      : fmt::format("FB_{}", state.mode);
    return state.mode < output_blending_names.size() ? std::string(output_blending_names[state.mode])
                                                     : fmt::format("OB_{}", state.mode);
}

std::optional<std::size_t> chosen_item(const MaterialDesc& description, std::string_view sequence_path)
{
    for (const SequenceChoice& choice : description.sequence_choices)
        if (choice.path == sequence_path)
            return choice.item;
    return std::nullopt;
}

void add_sequence(MaterialDesc& description, MaterialSequence sequence)
{
    // Sequences are told apart by path, and the first one recorded is kept. This lets nested
    // descriptions be merged repeatedly without duplicates.
    const bool known = std::any_of(description.sequences.begin(), description.sequences.end(),
                                   [&](const MaterialSequence& s) { return s.path == sequence.path; });
    if (!known)
        description.sequences.push_back(std::move(sequence));
}

bool same_object(const PackageObject& a, const PackageObject& b)
{
    // Packages are compared by name, ignoring case, so two separately loaded copies still match.
    // An object without a package equals nothing, not even itself.
    return a.index == b.index && a.package && b.package && properties::eq_ignore_case(a.package->name, b.package->name);
}

} // namespace pkg_assets::material
