/*
 * Flattens a graph of combiner materials into a linear list of texture stages, each able to use
 * the result of the one before, and can evaluate that list or write it as text. combiner_stages
 * starts a Flattener: classify follows wrappers down to what an input really is, and flatten turns
 * that into stages, recursing through flatten_combiner. The stages and the single constant colour
 * they share gather in the Flattener's list, so the order of pushes is the order of evaluation. A
 * graph that does not fit is refused with a word, which passes up to the caller.
 */
#include "pkg_assets/combiner.hpp"

#include "asset_properties.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace pkg_assets::combiner {
namespace {

using asset_properties::bool_or;
using asset_properties::byte_or;
using asset_properties::int_or;
using asset_properties::object_of;
using asset_properties::property_as;
using asset_properties::resolve_property;
using material::MaterialDesc;
using material::TexModifier;
using package_set::PackageSet;
using properties::PropertyList;

// How many objects classify looks at along one run of wrappers before it gives up; this also ends
// a loop of wrappers.
constexpr int max_classify_steps = 16;
// Depth counts from 0 and is refused only above this value, so nine levels, 0 to 8, can be
// flattened.
constexpr int max_flatten_depth = 8;
// Objects at depths 0 to 13 are sized; anything deeper counts as 0 by 0, which ends loops in the
// graph.
constexpr int max_size_depth = 13;

using Size = std::pair<std::uint32_t, std::uint32_t>;

// A wrapper or sequence that leads to no material. It makes no stage and, unlike Refused, does not
// stop the flattening by itself.
struct Nothing {};
struct VertexColor {};
struct ConstantColor {
    material::ColorBytes color{};
};
// An input that one stage can sample directly, either a texture or an environment map.
struct Bitmap {
    StageInput input;
};
// A combiner still to be flattened, with the modifiers that apply to it from outside, innermost
// first.
struct CombinerRef {
    std::vector<TexModifier> modifiers;
    PackageObject object;
};
struct Unsupported {};
// Carries the reason for a refusal from classify, which cannot fail itself, to the point where the
// input is used.
struct Refused {
    std::string word;
};

using CombinerInput = std::variant<Nothing, VertexColor, ConstantColor, Bitmap, CombinerRef, Unsupported, Refused>;

std::unexpected<std::string> refuse(std::string_view word) { return std::unexpected(std::string(word)); }

// The material a sequence shows by choice or at time zero.
std::optional<PackageObject> sequence_material(const material::MaterialSequence& sequence, const MaterialDesc& desc)
{
    // An item chosen for this sequence in the description goes before its starting item; an item
    // out of range gives no material.
    const auto item = material::chosen_or_start_item(material::chosen_item(desc, sequence.path), sequence);
    if (!item || *item >= sequence.materials.size())
        return std::nullopt;
    return sequence.materials[*item];
}

// Base sizes, memoised per object and remaining depth: shared sub-graphs are sized once.
class SizeCache {
public:
    // Keeps references to both arguments, so they must outlive the cache.
    SizeCache(const PackageSet& set, const MaterialDesc& desc) : set_(set), desc_(desc) {}

    Size size_of(const PackageObject& object, int depth)
    {
        if (depth > max_size_depth)
            return {0, 0};
        // Depth is part of the key because the limit can cut a result short: a Shader at depth 13
        // sizes its Diffuse at 14 and gets 0 by 0, though at depth 0 it would get the real size.
        const auto key = std::tuple{object.package.get(), object.index, depth};
        if (const auto found = memo_.find(key); found != memo_.end())
            return found->second;
        const Size size = compute(object, depth);
        memo_.emplace(key, size);
        return size;
    }

private:
    Size compute(const PackageObject& object, int depth)
    {
        const std::string_view class_name = package::object_class_name(object);
        const auto list = properties::export_properties(*object.package, object.index);
        if (!list)
            return {0, 0};
        const package::Package& package = *object.package;
        // Empty means that the reference did not resolve. A target that resolves but has no usable
        // size still gives 0 by 0.
        auto deeper = [&](std::string_view name) -> std::optional<Size> {
            const auto target = resolve_property(set_, object, *list, name);
            return target ? std::optional(size_of(*target, depth + 1)) : std::nullopt;
        };
        if (class_name == "Shader")
            return deeper("Diffuse").or_else([&] { return deeper("SelfIllumination"); }).value_or(Size{0, 0});
        if (class_name == "Texture" || class_name == "Cubemap") {
            const auto side = [&](std::string_view name) {
                // A negative size is raised to 0 before the cast, which would otherwise make it
                // huge.
                return static_cast<std::uint32_t>(std::max(int_or(*list, package, name, 0), 0));
            };
            return {side("USize"), side("VSize")};
        }
        if (class_name == "Combiner") {
            const Size a = deeper("Material1").value_or(Size{0, 0});
            const Size b = deeper("Material2").value_or(Size{0, 0});
            // Each axis takes the larger input by itself: 256 by 64 and 128 by 128 give 256 by
            // 128.
            return {std::max(a.first, b.first), std::max(a.second, b.second)};
        }
        if (class_name == "MaterialSequence") {
            const auto sequence = material::read_material_sequence(set_, object);
            const auto target = sequence ? sequence_material(*sequence, desc_) : std::nullopt;
            return target ? size_of(*target, depth + 1) : Size{0, 0};
        }
        // Other classes are taken as wrappers and have the size of what they wrap.
        return deeper("Material").value_or(Size{0, 0});
    }

    const PackageSet& set_;
    const MaterialDesc& desc_;
    std::map<std::tuple<const void*, std::size_t, int>, Size> memo_;
};

// The chain was gathered from the outside in, while outer is already innermost first. A chain of
// A, B with outer C therefore gives B, A, C.
std::vector<TexModifier> innermost_first(std::vector<TexModifier> chain, const std::vector<TexModifier>& outer)
{
    std::reverse(chain.begin(), chain.end());
    chain.insert(chain.end(), outer.begin(), outer.end());
    return chain;
}

// Remembers an environment map passed on the way down until the cubemap below it is reached.
// chain_had_modifiers tells whether modifiers had been met by then.
struct PendingEnv {
    bool camera_space = false;
    bool chain_had_modifiers = false;
};

// Holds the state of one flattening. A refusal can leave part of a list behind, so the list is of
// use only after flatten has succeeded.
class Flattener {
public:
    Flattener(const PackageSet& set, MaterialDesc& desc) : set_(set), desc_(desc), sizes_(set, desc) {}

    CombinerStageList list;

    // Adds no stage, but may record a material sequence in the description.
    CombinerInput classify(PackageObject object, const std::vector<TexModifier>& outer);
    std::expected<void, std::string> flatten(const CombinerInput& input, bool invert, int depth);
    Size base_size(const PackageObject& object) { return sizes_.size_of(object, 0); }

private:
    // Stages are added only through here, so the list cannot grow beyond max_stages.
    std::expected<void, std::string> push(CombinerStage stage)
    {
        if (list.stages.size() >= max_stages)
            return refuse("bh_no_stages_left");
        list.stages.push_back(std::move(stage));
        return {};
    }

    // All stages share one constant, so a second use is accepted only with the same colour; two
    // different constants anywhere in the graph are refused.
    std::expected<void, std::string> use_constant(const material::ColorBytes& color)
    {
        if (list.constant_color && *list.constant_color != color)
            return refuse("bh_only_one_constant_color");
        list.constant_color = color;
        return {};
    }

    CombinerInput classify_cubemap(const PackageObject& cubemap, const PropertyList& list,
                                   const std::optional<PendingEnv>& pending, const std::vector<TexModifier>& outer);
    std::expected<void, std::string> flatten_combiner(const CombinerRef& combiner, bool invert, int depth);

    const PackageSet& set_;
    MaterialDesc& desc_;
    SizeCache sizes_;
};

CombinerInput Flattener::classify_cubemap(const PackageObject& cubemap, const PropertyList& list,
                                          const std::optional<PendingEnv>& pending,
                                          const std::vector<TexModifier>& outer)
{
    // A cubemap has to be reached through an environment map.
    if (!pending)
        return Refused{"cubemap_without_env_map"};
    EnvInput env;
    // All six faces, elements 0 to 5, must resolve; one missing face refuses the whole cubemap.
    for (std::uint32_t i = 0; i < 6; ++i) {
        const auto face = resolve_property(set_, cubemap, list, "Faces", i);
        if (!face)
            return Refused{"cubemap_faces_missing"};
        env.faces.push_back(*face);
    }
    env.cubemap = cubemap;
    env.camera_space = pending->camera_space;
    // The modifiers themselves are not kept for an environment map, just the fact that there were
    // some; env_map_label reports it.
    env.env_transform = !outer.empty() || pending->chain_had_modifiers;
    return Bitmap{std::move(env)};
}

// Follows one reference at a time from wrapper to wrapper until it meets a class that ends the
// walk, collecting texture modifiers on the way. outer holds the modifiers of the enclosing
// combiner, which apply after those found here.
CombinerInput Flattener::classify(PackageObject object, const std::vector<TexModifier>& outer)
{
    std::vector<TexModifier> chain; // outermost first
    std::optional<PendingEnv> pending;
    for (int step = 0; step < max_classify_steps; ++step) {
        const std::string class_name(package::object_class_name(object));
        const auto list = properties::export_properties(*object.package, object.index);
        if (!list)
            return Unsupported{};
        const package::Package& package = *object.package;
        if (class_name == "Shader" || class_name == "TerrainMaterial" || class_name == "ParticleMaterial" ||
            class_name == "ProjectorMaterial")
            return Unsupported{};
        if (class_name == "Texture") {
            // An environment map needs a cubemap beneath it, so a flat texture is refused.
            if (pending)
                return Refused{"env_map_of_2d_texture"};
            return Bitmap{TextureInput{innermost_first(std::move(chain), outer), object}};
        }
        if (class_name == "Cubemap")
            return classify_cubemap(object, *list, pending, outer);
        if (class_name == "Combiner")
            return CombinerRef{innermost_first(std::move(chain), outer), object};
        if (class_name == "VertexColor")
            return VertexColor{};
        if (class_name == "ConstantColor") {
            const auto* color = property_as<properties::Color>(*list, package, "Color");
            return ConstantColor{color ? material::ColorBytes{color->r, color->g, color->b, color->a}
                                       : material::ColorBytes{}};
        }
        std::optional<PackageObject> next;
        if (class_name == "MaterialSwitch") {
            // A negative Current selects element 0.
            const std::int32_t current = std::max(int_or(*list, package, "Current", 0), 0);
            next = asset_properties::resolve_element(set_, object, *list, "Materials",
                                                     static_cast<std::uint32_t>(current));
        } else if (class_name == "MaterialSequence") {
            if (auto sequence = material::read_material_sequence(set_, object)) {
                // The item must be picked before the next line moves the sequence into the
                // description.
                next = sequence_material(*sequence, desc_);
                material::add_sequence(desc_, std::move(*sequence));
            }
        } else {
            next = resolve_property(set_, object, *list, "Material");
            if (next && class_name == "TexEnvMap") {
                // The environment map is noted here and not added to the chain as a modifier.
                pending = PendingEnv{byte_or(*list, package, "EnvMapType", 0) == 1, !chain.empty()};
            } else if (next) {
                // The modifier is read with the size of the material it wraps, so that is measured
                // first, with the depth starting again at 0.
                const Size size = sizes_.size_of(*next, 0);
                const std::pair<float, float> sized{static_cast<float>(size.first), static_cast<float>(size.second)};
                // A wrapper that yields no modifier is passed through without a trace.
                if (auto modifier = material::read_modifier(class_name, *list, package, sized))
                    chain.push_back(std::move(*modifier));
            }
        }
        if (!next)
            return Nothing{};
        object = *next;
    }
    return Unsupported{};
}

// Appends the stages that leave the input as the running result. With invert set, the enclosing
// combiner wants this input's alpha flipped because it serves as an inverted mask.
std::expected<void, std::string> Flattener::flatten(const CombinerInput& input, bool invert, int depth)
{
    if (depth > max_flatten_depth)
        return refuse("too_deep");
    if (const auto* refused = std::get_if<Refused>(&input))
        return refuse(refused->word);
    if (std::holds_alternative<VertexColor>(input))
        return push({{}, arg::diffuse, arg::current, arg::current, arg::current, op::select_arg1, op::select_arg2});
    if (const auto* constant = std::get_if<ConstantColor>(&input)) {
        // The shared constant must be claimed before a stage refers to it.
        if (auto ok = use_constant(constant->color); !ok)
            return ok;
        return push({{}, arg::tfactor, arg::current, arg::tfactor, arg::current, op::select_arg1, op::select_arg1});
    }
    if (const auto* bitmap = std::get_if<Bitmap>(&input)) {
        // The complement flag makes the stage read one minus the texture's alpha, so the inversion
        // costs no extra stage.
        const std::uint8_t alpha = arg::texture | (invert ? arg::complement : 0);
        return push({bitmap->input, arg::texture, arg::current, alpha, arg::current, op::select_arg1, op::select_arg1});
    }
    if (const auto* combiner = std::get_if<CombinerRef>(&input))
        return flatten_combiner(*combiner, invert, depth);
    return {}; // Nothing or Unsupported: no stage
}

// Refused counts as simple so that its own word is reported, and not the vaguer refusal for a pair
// without a simple input.
bool is_simple(const CombinerInput& input)
{
    return std::holds_alternative<Bitmap>(input) || std::holds_alternative<Refused>(input);
}

// Two absent materials are not the same, so a missing mask does not match a missing Material2.
bool same(const std::optional<PackageObject>& a, const std::optional<PackageObject>& b)
{
    return a && b && material::same_object(*a, *b);
}

// The order must match the by_source table in flatten_combiner, which is indexed by these values.
enum class MaskSource { Current, Texture, Factor, Diffuse };

// Flattens one input first, so that it becomes the running result, and samples the other as the
// texture of a final stage that joins the two. One input may thus be a whole graph, but the other
// must be a single bitmap.
std::expected<void, std::string> Flattener::flatten_combiner(const CombinerRef& combiner, bool invert_in, int depth)
{
    const PackageObject& object = combiner.object;
    const auto list = properties::export_properties(*object.package, object.index);
    if (!list)
        return refuse("unreadable");
    const package::Package& package = *object.package;
    const std::uint8_t combine = byte_or(*list, package, "CombineOperation", 0);
    const std::uint8_t alpha_operation = byte_or(*list, package, "AlphaOperation", 0);
    const bool invert_mask = bool_or(*list, package, "InvertMask", false);
    // Modulate4X wins when both flags are set.
    const std::uint8_t modulate = bool_or(*list, package, "Modulate4X", false)   ? op::modulate4x
                                  : bool_or(*list, package, "Modulate2X", false) ? op::modulate2x
                                                                                 : op::modulate;
    // Recorded before the recursion, so an outer combiner is listed ahead of the ones inside it.
    // The this-> is needed because the local property list hides the member.
    this->list.combiners.push_back({package::object_path(object), combine, alpha_operation});

    const auto material1 = resolve_property(set_, object, *list, "Material1");
    const auto material2 = resolve_property(set_, object, *list, "Material2");
    const auto mask = resolve_property(set_, object, *list, "Mask");
    if (!material1)
        return refuse("bh_combiner_must_specify_material1");
    // Modifiers around the combiner apply to both of its inputs, and to a separate mask further
    // down.
    const CombinerInput input1 = classify(*material1, combiner.modifiers);
    const CombinerInput input2 = material2 ? classify(*material2, combiner.modifiers) : CombinerInput{Nothing{}};

    // swapped means that Material2 becomes the running result and Material1 the sampled texture.
    // It is needed when only Material1 is a simple input.
    bool swapped = false;
    if (is_simple(input1) && !is_simple(input2))
        swapped = true;
    else if (is_simple(input1) && is_simple(input2))
        swapped = invert_mask && same(mask, material2);
    else if (!is_simple(input2))
        return refuse("bh_neither_input_simple_bitmap");
    const CombinerInput& recursive = swapped ? input2 : input1;
    const CombinerInput& simple = swapped ? input1 : input2;
    const std::optional<PackageObject>& recursive_object = swapped ? material2 : material1;
    const std::optional<PackageObject>& simple_object = swapped ? material1 : material2;

    // This must come before any stage of this combiner is pushed, since those stages read its
    // outcome as the current value.
    if (auto ok = flatten(recursive, invert_mask && same(mask, recursive_object), depth + 1); !ok)
        return ok;

    if (const auto* refused = std::get_if<Refused>(&simple))
        return refuse(refused->word);
    const auto* bitmap = std::get_if<Bitmap>(&simple);
    if (!bitmap)
        return refuse("not_simple_bitmap");
    // Starts as a stage that passes the running colour and alpha through; the mask, colour and
    // alpha steps below replace parts of it.
    CombinerStage stage{bitmap->input, arg::current, arg::current, arg::current, arg::current, op::select_arg1,
                        op::select_arg1};
    // The running alpha, flipped when the enclosing combiner asked for an inverted result.
    const std::uint8_t cur = arg::current | (invert_in ? arg::complement : 0);

    MaskSource source = MaskSource::Current;
    if (!mask || same(mask, recursive_object)) {
        source = MaskSource::Current;
    } else if (same(mask, simple_object)) {
        if (!invert_mask) {
            // The mask is the texture this stage samples anyway, so its alpha can drive the blend
            // without another stage.
            stage.alpha_arg1 = arg::texture | (invert_in ? arg::complement : 0);
            source = MaskSource::Texture;
        } else {
            // The blends read the plain texture alpha and have no inverted form. An extra stage
            // therefore puts the flipped alpha into the running result and leaves the colour
            // alone, and the final stage blends by the current alpha.
            if (auto ok = push({bitmap->input, arg::current, arg::current, arg::texture | arg::complement,
                                arg::current, op::select_arg1, op::select_arg1});
                !ok)
                return ok;
            stage.alpha_arg1 = cur;
        }
    } else {
        const CombinerInput mask_input = classify(*mask, combiner.modifiers);
        if (std::holds_alternative<VertexColor>(mask_input)) {
            // The vertex alpha is at hand in every stage, so this mask needs no stage of its own.
            stage.alpha_arg1 = arg::diffuse;
            source = MaskSource::Diffuse;
        } else if (const auto* constant = std::get_if<ConstantColor>(&mask_input)) {
            if (auto ok = use_constant(constant->color); !ok)
                return ok;
            stage.alpha_arg1 = arg::tfactor;
            source = MaskSource::Factor;
        } else if (const auto* mask_bitmap = std::get_if<Bitmap>(&mask_input)) {
            // A separate bitmap mask takes a stage that loads its alpha and keeps the running
            // colour. Two plain bitmaps with such a mask thus use three stages: first input, mask,
            // blend.
            const std::uint8_t alpha = arg::texture | (invert_mask ? arg::complement : 0);
            if (auto ok = push({mask_bitmap->input, arg::current, arg::current, alpha, arg::current, op::select_arg2,
                                op::select_arg1});
                !ok)
                return ok;
            stage.alpha_arg1 = cur;
        } else if (const auto* refused = std::get_if<Refused>(&mask_input)) {
            return refuse(refused->word);
        } else {
            return refuse("bh_mask_must_be_bitmap_vertex_constant_or_input");
        }
    }

    // Subtraction and blending depend on the order of their arguments, so the pair of argument
    // codes is turned round after a swap: 2 - s and 1 + s give 2, 1 when s is 0 and 1, 2 when s is
    // 1.
    const std::uint8_t s = swapped ? 1 : 0;
    const auto set_colour = [&](std::uint8_t a1, std::uint8_t a2, std::uint8_t operation) {
        stage.color_arg1 = a1;
        stage.color_arg2 = a2;
        stage.color_op = operation;
    };
    switch (combine) {
    // Shows Material1 alone: it is the running result normally, hence the second argument, and the
    // texture after a swap. The next case does the same for Material2.
    case 0: set_colour(arg::texture, arg::current, swapped ? op::select_arg1 : op::select_arg2); break;
    case 1: set_colour(arg::texture, arg::current, swapped ? op::select_arg2 : op::select_arg1); break;
    // The product does not depend on the order of its arguments, so a swap needs no care here; the
    // same holds for the sum below.
    case 2: set_colour(arg::texture, arg::current, modulate); break;
    case 3: set_colour(arg::texture, arg::current, op::add); break;
    case 4: set_colour(2 - s, 1 + s, op::subtract); break;
    case 5: {
        static constexpr std::uint8_t by_source[] = {op::blend_current_alpha, op::blend_texture_alpha,
                                                     op::blend_factor_alpha, op::blend_diffuse_alpha};
        // The blend weight is the alpha of whichever register the mask step left the mask in.
        set_colour(2 - s, 1 + s, by_source[static_cast<int>(source)]);
        break;
    }
    case 6: set_colour(2 - s, 1 + s, op::modulate_alpha_add_color); break;
    // An unknown operation keeps the running colour set up at the start.
    default: break;
    }

    const bool alpha_op = alpha_operation >= 1 && alpha_operation <= 4;
    // These four operations join the alphas of the two inputs and overwrite whatever the mask step
    // chose for the stage's alpha.
    if (alpha_op) {
        // A third material as mask would need the alpha that the operation is about to replace, so
        // only a missing mask or one of the inputs is accepted.
        if (mask && !same(mask, material1) && !same(mask, material2))
            return refuse("bh_mask_must_be_input_for_alpha_operation");
        // Both tables give the same meaning for either order. Operation 3 yields Material1's
        // alpha: that is the running value, argument 2, in plain, and the texture, argument 1, in
        // when_swapped.
        static constexpr std::uint8_t plain[] = {op::modulate, op::add, op::select_arg2, op::select_arg1};
        static constexpr std::uint8_t when_swapped[] = {op::modulate, op::add, op::select_arg1, op::select_arg2};
        stage.alpha_arg1 = arg::texture;
        stage.alpha_arg2 = arg::current;
        stage.alpha_op = (swapped ? when_swapped : plain)[alpha_operation - 1];
    }
    if (auto ok = push(std::move(stage)); !ok)
        return ok;
    // The alpha operation has replaced any flipped argument, so the inversion asked for by the
    // enclosing combiner takes one more stage, which keeps the colour.
    if (alpha_op && invert_in)
        return push({{}, arg::current, arg::current, arg::current | arg::complement, arg::current, op::select_arg1,
                     op::select_arg1});
    return {};
}

// An object's path in a stage's text, which goes into the event log: between
// quotes when it holds a mark that would end the item, the list or the field.
std::string path_text(const PackageObject& object)
{
    const std::string path = package::object_path(object);
    // Bytes are compared as unsigned, so those of 0x80 and above are not taken for negative values
    // and mistaken for control characters.
    const bool plain = path.find_first_of(" \"=\\[](),") == std::string::npos && !text::has_hidden_character(path) &&
                       std::ranges::none_of(path, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
    return plain ? path : text::quoted(path);
}

// A texture is followed by its modifiers in brackets, innermost first; a stage without an input is
// written as a dash.
std::string input_text(const StageInput& input)
{
    if (const auto* texture = std::get_if<TextureInput>(&input)) {
        std::string out = path_text(texture->texture);
        if (!texture->modifiers.empty()) {
            std::vector<std::string> texts;
            for (const TexModifier& modifier : texture->modifiers)
                texts.push_back(material::describe_modifiers(modifier));
            out += fmt::format("[{}]", fmt::join(texts, " "));
        }
        return out;
    }
    if (const auto* env = std::get_if<EnvInput>(&input))
        return fmt::format("env({},{})", path_text(env->cubemap), env->camera_space ? "camera" : "world");
    return "-";
}

Rgba select(std::uint8_t argument, const Rgba& diffuse, const Rgba& current, const Rgba& texture, const Rgba& factor)
{
    Rgba value{};
    // The low four bits name the register and the complement flag is tested apart from them. An
    // unknown register reads as zeros, or as ones when complemented.
    switch (argument & 0x0f) {
    case arg::diffuse: value = diffuse; break;
    case arg::current: value = current; break;
    case arg::texture: value = texture; break;
    case arg::tfactor: value = factor; break;
    default: break;
    }
    if (argument & arg::complement)
        for (float& c : value)
            c = 1.0f - c;
    return value;
}

// Computes one channel without clamping, which eval_stages does afterwards.
float apply(std::uint8_t operation, std::size_t channel, const Rgba& a, const Rgba& b, const Rgba& diffuse,
            const Rgba& current, const Rgba& texture, const Rgba& factor)
{
    // With a weight of 0.25, a of 1.0 and b of 0.2 the result is 0.25 + 0.15 = 0.4. The weight is
    // read from the register itself, so a complement flag on an argument does not affect it.
    const auto blend = [&](float alpha) { return a[channel] * alpha + b[channel] * (1.0f - alpha); };
    switch (operation) {
    case op::select_arg1: return a[channel];
    case op::select_arg2: return b[channel];
    case op::modulate: return a[channel] * b[channel];
    case op::modulate2x: return 2.0f * a[channel] * b[channel];
    case op::modulate4x: return 4.0f * a[channel] * b[channel];
    case op::add: return a[channel] + b[channel];
    case op::subtract: return a[channel] - b[channel];
    case op::blend_diffuse_alpha: return blend(diffuse[3]);
    case op::blend_texture_alpha: return blend(texture[3]);
    case op::blend_factor_alpha: return blend(factor[3]);
    case op::blend_current_alpha: return blend(current[3]);
    // The weight is the alpha of the first argument as selected, so here a complement flag does
    // count.
    case op::modulate_alpha_add_color: return a[channel] + a[3] * b[channel];
    default: return a[channel];
    }
}

} // namespace

// Starts at depth 0 without inversion. The description can gain sequences met on the way, even
// when the outcome is a refusal.
StagesOrRefusal combiner_stages(const PackageSet& set, const PackageObject& combiner, const std::vector<TexModifier>& outer,
                                MaterialDesc& description)
{
    Flattener flattener(set, description);
    const Size size = flattener.base_size(combiner);
    flattener.list.base_u = size.first;
    flattener.list.base_v = size.second;
    if (auto ok = flattener.flatten(CombinerRef{outer, combiner}, false, 0); !ok)
        return std::unexpected(ok.error());
    if (flattener.list.stages.size() > max_stages)
        return refuse("bh_no_stages_left");
    return std::move(flattener.list);
}

// Each call starts an empty cache, so nothing is reused from one call to the next.
std::pair<std::uint32_t, std::uint32_t> base_size(const PackageSet& set, const PackageObject& object,
                                                  const MaterialDesc& description)
{
    return SizeCache(set, description).size_of(object, 0);
}

// Writes each stage as its input, then the colour operation with its two arguments, then the same
// for alpha, in order of evaluation.
std::string stage_list_text(const CombinerStageList& list)
{
    std::vector<std::string> texts;
    for (const CombinerStage& s : list.stages)
        texts.push_back(fmt::format("{}:c{}({},{}):a{}({},{})", input_text(s.input), s.color_op, s.color_arg1,
                                    s.color_arg2, s.alpha_op, s.alpha_arg1, s.alpha_arg2));
    return fmt::format("{}", fmt::join(texts, " | "));
}

// One environment map that lost its modifiers is enough to give the label.
std::optional<std::string> env_map_label(const CombinerStageList& list)
{
    for (const CombinerStage& stage : list.stages)
        if (const auto* env = std::get_if<EnvInput>(&stage.input); env && env->env_transform)
            return "env_map_transform";
    return std::nullopt;
}

// Runs the stages for a single point. textures[i] is the sample for stage i, counting stages that
// have no input too, and a missing sample reads as zeros. An empty list returns the vertex colour
// unchanged.
Rgba eval_stages(const CombinerStageList& list, std::span<const Rgba> textures, const Rgba& diffuse)
{
    Rgba factor{};
    if (list.constant_color)
        for (std::size_t i = 0; i < 4; ++i)
            factor[i] = (*list.constant_color)[i] / 255.0f;
    // The first stage has no earlier result, so its current value is the vertex colour.
    Rgba current = diffuse;
    for (std::size_t i = 0; i < list.stages.size(); ++i) {
        const CombinerStage& stage = list.stages[i];
        const Rgba texture = i < textures.size() ? textures[i] : Rgba{};
        const Rgba c1 = select(stage.color_arg1, diffuse, current, texture, factor);
        const Rgba c2 = select(stage.color_arg2, diffuse, current, texture, factor);
        const Rgba a1 = select(stage.alpha_arg1, diffuse, current, texture, factor);
        const Rgba a2 = select(stage.alpha_arg2, diffuse, current, texture, factor);
        // Collected apart from current because every channel, alpha included, must see the result
        // of the previous stage and not a half-updated one.
        Rgba next{};
        for (std::size_t ch = 0; ch < 3; ++ch)
            next[ch] = apply(stage.color_op, ch, c1, c2, diffuse, current, texture, factor);
        next[3] = apply(stage.alpha_op, 3, a1, a2, diffuse, current, texture, factor);
        // Clamping after each stage changes later ones: 0.8 + 0.7 goes on as 1.0, so subtracting
        // 0.5 next gives 0.5 and not 1.0.
        for (float& c : next)
            c = std::clamp(c, 0.0f, 1.0f);
        current = next;
    }
    return current;
}

} // namespace pkg_assets::combiner
