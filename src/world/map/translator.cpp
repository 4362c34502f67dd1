/*
 * Turns a material reference into render materials for one load pass, with all results kept in the
 * shared MaterialTranslator. translate_material swaps an empty or unresolvable reference for the
 * default texture, answers repeats from the memo and hands the rest to translate_resolved. That
 * function reads the description, settles its blend, adds a standard material to the store and
 * uses the new asset's key for everything that follows: special blend, environment map, UV
 * animation, glow, combiner, sequence and colour modifier. The order matters, because later steps
 * look up what earlier ones entered in drawn_as, glow_index and sequence_outcome. alias_material
 * and unlit_copy afterwards tie derived materials to the records of their source.
 */
#include "world/map/translator.hpp"
#include "render/srgb.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"

namespace world::map {
namespace {

using mat::MaterialBlend;
using pkg_assets::package::ObjectRef;
using pkg_assets::package::PackageObject;

// Material colours are authored in sRGB while the base colour factor is linear, so 0.5 becomes
// about 0.214. Alpha is fixed at 1 and not converted.
glm::vec4 srgb_colour(float r, float g, float b)
{
    return {render::srgb_to_linear(r), render::srgb_to_linear(g), render::srgb_to_linear(b), 1.0f};
}

std::string path_or_none(const std::optional<PackageObject>& object)
{
    return object ? pkg_assets::package::object_path(*object) : "none";
}

// The "Engine" package's DefaultTexture, looked up once per pass.
const std::optional<PackageObject>& default_texture(MaterialTranslator& translator)
{
    // The outer optional says whether the lookup has run, the inner one whether it found anything.
    // A failed lookup is therefore remembered too, and the package is not searched nor the event
    // written a second time.
    if (!translator.default_texture) {
        std::optional<PackageObject> found;
        if (const auto engine = pkg_assets::package_set::load_package(*translator.textures.set, "Engine"))
            for (std::size_t i = 0; i < engine->exports.size(); ++i)
                if (pkg_assets::package::export_class_name(*engine, i) == "Texture" &&
                    pkg_assets::properties::eq_ignore_case(pkg_assets::package::export_name(*engine, i),
                                                           "DefaultTexture")) {
                    found = PackageObject{engine, i};
                    break;
                }
        havenrun::write_event("default_material",
                              fmt::format("texture={}", found ? havenrun::field_value(pkg_assets::package::object_path(*found))
                                                : std::string("not_found")));
        // Assigning an empty `found` still engages the outer optional, which is what makes the
        // dereference in the return valid.
        translator.default_texture = found;
    }
    return *translator.default_texture;
}

// The factor that multiplies the base texture, or stands in for it. An image takes precedence and
// leaves only the tint (white without one); then comes a constant colour; then mid grey. The two
// cases without an image each write an event.
glm::vec4 base_colour(const std::string& name, const mat::MaterialDesc& desc, bool has_image)
{
    if (has_image)
        return desc.tint ? srgb_colour(desc.tint->r, desc.tint->g, desc.tint->b) : glm::vec4(1.0f);
    if (desc.constant_color) {
        const auto& c = *desc.constant_color;
        havenrun::write_event("material_constant_color", fmt::format("material={} color={},{},{} chain={}",
                                                                     havenrun::field_value(name), c[0], c[1], c[2],
                                                                     havenrun::field_value(chain_text(desc))));
        // Constant colours are bytes, so 255 gives 1.0 and 128 gives about 0.502 before the
        // conversion to linear.
        return srgb_colour(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
    }
    havenrun::write_event("material_no_texture",
                          fmt::format("material={} drawn=mid_grey chain={}", havenrun::field_value(name),
                                      havenrun::field_value(chain_text(desc))));
    return srgb_colour(0.5f, 0.5f, 0.5f);
}

// None means the standard material itself is drawn. Lookups go through here because operator[] on
// drawn_as would insert a default entry, whose kind is modulate; callers index the map only after
// this has returned a kind.
std::optional<DrawnAs> drawn_kind(const MaterialTranslator& translator, MaterialKey key)
{
    const auto found = translator.drawn_as.find(key);
    return found == translator.drawn_as.end() ? std::nullopt : std::optional(found->second.kind);
}

// The special material of a modulated or additive surface; whether one was asked for and
// whether the blend texture dropped an opacity texture for a tint.
std::pair<bool, bool> make_special(MaterialTranslator& translator, MaterialKey key, const mat::MaterialDesc& desc,
                                   const std::optional<CombProgram>& combiner, bool two_sided)
{
    // Ordinary surfaces ask for no special material. The first half of the result reports the
    // request, not its success: the later returns give true even when nothing was entered in
    // drawn_as.
    if (!desc.modulate && desc.blend != MaterialBlend::Additive)
        return {false, false};
    const std::uint8_t code = blend_code(desc);
    if (combiner) {
        // Code 8 is the modulate blend, for which no additive combiner material is made; such a
        // combiner surface stays without a special material here.
        if (code != 8)
            make_comb_additive(translator, key, *combiner, desc, code, two_sided);
        return {true, false};
    }
    const BlendTexture texture = blend_texture(translator, desc);
    // Without a decoded texture or a blend store no entry is made, so the surface goes on being
    // drawn with its standard material.
    if (!texture.image || !translator.blends)
        return {true, texture.opacity_dropped};
    render::particles::BlendMaterial blend;
    const bool alpha_test = desc.blend_state && desc.blend_state->alpha_test;
    // The half step puts the cutoff midway between two byte values: a reference of 127 gives 127.5
    // / 255 = 0.5, above 127/255 and below 128/255. Without an alpha test the cutoff is 0. The
    // second parameter flags the modulate blend.
    blend.params = {alpha_test ? (desc.blend_state->alpha_ref + 0.5f) / 255.0f : 0.0f, code == 8 ? 1.0f : 0.0f, 0.0f,
                    0.0f};
    blend.texture = texture.image->image;
    blend.blend = code;
    // The array order is z write, z test, two-sided; the three assignments below depend on it.
    const auto depth = special_depth(desc, two_sided);
    blend.z_write = depth[0];
    blend.z_test = depth[1];
    blend.two_sided = depth[2];
    DrawnEntry entry;
    entry.kind = code == 8 ? DrawnAs::modulate : DrawnAs::additive;
    entry.blend = translator.blends->add(std::move(blend));
    translator.drawn_as[key] = std::move(entry);
    return {true, texture.opacity_dropped};
}

// Registers the material's coordinate modifiers for the run time. It must run after make_special
// and environment_map, since both the targets and the decision to move depend on how the material
// is drawn.
void uv_animation(MaterialTranslator& translator, const std::string& name, const StandardHandle& standard,
                  const mat::MaterialDesc& desc)
{
    if (desc.modifiers.empty())
        return;
    const MaterialKey key = material_key(standard);
    const auto kind = drawn_kind(translator, key);
    // The number in a MaterialRef tells which handle type it holds: 0 for a standard material, 2
    // for a blend material. A modulated or additive surface animates both, so the two stay in
    // step.
    std::vector<world::uv_anim::MaterialRef> targets{{0, standard}};
    if (kind == DrawnAs::modulate || kind == DrawnAs::additive)
        targets.push_back({2, translator.drawn_as[key].blend});
    // Environment-mapped materials and those with sequences get no entry here. The event below is
    // still written for them, with moved=false.
    const bool moved = kind != DrawnAs::env && desc.sequences.empty();
    std::vector<std::string> anims;
    for (const auto& modifier : desc.modifiers)
        anims.push_back(mat::describe_modifiers(modifier));
    havenrun::write_event("material_uv_anim", fmt::format("material={} anims=[{}] drawn={} moved={} chain={}",
                                                          havenrun::field_value(name),
                                                          fmt::join(anims, " "), drawn_as_name(kind), moved,
                                                          havenrun::field_value(chain_text(desc))));
    if (!moved)
        return;
    // The index is taken before the push, so it names the entry about to be appended: with three
    // entries present the key maps to 3. Swapping the two lines would point one past the end.
    translator.uv_index[key] = translator.uv_anims.size();
    translator.uv_anims.push_back({std::nullopt, name, desc.modifiers, std::move(targets)});
}

// Puts the colour modifier on the material's glow record. An existing record keeps its glow, mask
// and other fields and only has its colour set; otherwise a new record is made that carries the
// base modifiers and the colour alone.
void color_mod_glow(MaterialTranslator& translator, const std::string& name, MaterialKey key,
                    const mat::MaterialDesc& desc, const std::array<float, 4>& colour)
{
    if (const auto found = translator.glow_index.find(key); found != translator.glow_index.end()) {
        translator.glow_records[found->second].cmod = glm::vec4{colour[0], colour[1], colour[2], colour[3]};
        return;
    }
    render::glow::GlowEntry record;
    record.name = name;
    record.base_mods = desc.modifiers;
    record.cmod = glm::vec4{colour[0], colour[1], colour[2], colour[3]};
    // As with the UV animations, the size before the push is the new record's index.
    translator.glow_index[key] = translator.glow_records.size();
    translator.glow_records.push_back(std::move(record));
}

void colour_modifier(MaterialTranslator& translator, const std::string& name, MaterialKey key,
                     const mat::MaterialDesc& desc)
{
    if (!desc.color_mod) {
        // Colour modifiers were found only inside the material, not as its outermost one. They are
        // counted and logged but not applied, and the key does not enter color_modified.
        if (desc.inner_color_mods == 0)
            return;
        translator.color_mod_outcome[name] = "nested_only";
        havenrun::write_event("material_color_mod", fmt::format("material={} drawn=false why=nested_only ignored={} "
                                                                "chain={}",
                                                                havenrun::field_value(name), desc.inner_color_mods,
                                                                havenrun::field_value(chain_text(desc))));
        return;
    }
    const mat::ColorMod& mod = *desc.color_mod;
    const std::array<float, 4> colour = mat::color_to_floats(mod.color, true);
    // Entered before the drawing path is chosen, so the set also holds materials whose modifier
    // ends up logged as not drawn.
    translator.color_modified.insert(key);
    bool drawn = true;
    std::string label;
    const std::optional<DrawnAs> kind = drawn_kind(translator, key);
    // Outcomes are kept by material name, not by key. translate_resolved calls sequence_step
    // before this function, so an outcome that step leaves under this name is visible here.
    const auto sequence = translator.sequence_outcome.find(name);
    // The first matching case wins. Modulated surfaces and additive sequences do not draw the
    // modifier; the additive kinds only get a label, with nothing changed here; environment-mapped
    // and remaining materials take the colour through a glow record.
    if (kind == DrawnAs::modulate) {
        drawn = false;
        label = "modulate";
    } else if (kind == DrawnAs::additive) {
        label = "additive_texture";
    } else if (kind == DrawnAs::comb_additive) {
        label = "additive_stages";
    } else if (kind == DrawnAs::env) {
        // The environment material already sits in its store, so its colour and the flag that
        // enables it are edited in place, followed by modified(). The glow record below gets the
        // same colour, keeping the two in agreement. A missing store or asset skips just the
        // in-place edit.
        if (render::env_map::EnvMaterial* env =
                translator.envs ? translator.envs->get_mut(translator.drawn_as[key].env) : nullptr) {
            env->extension.glow_params.cmod = glm::vec4{colour[0], colour[1], colour[2], colour[3]};
            env->extension.glow_params.flags |= render::glow::GLOW_CMOD;
            env->modified();
        }
        color_mod_glow(translator, name, key, desc, colour);
        label = "env";
    } else if (sequence != translator.sequence_outcome.end() && sequence->second.starts_with("additive")) {
        drawn = false;
        label = "additive_sequence";
    } else {
        color_mod_glow(translator, name, key, desc, colour);
        label = "glow_stage";
    }
    translator.color_mod_outcome[name] = label;
    havenrun::write_event(
        "material_color_mod",
        fmt::format("material={} drawn={} {}={} color={},{},{},{} factor_lit={:.3f},{:.3f},{:.3f},{:.3f} "
                    "alpha_blend={} made_blended={} blend={} two_sided={} modifiers={} ignored={} texture={} chain={}",
                    havenrun::field_value(name), drawn, drawn ? "how" : "why", havenrun::field_value(label), mod.color[0], mod.color[1], mod.color[2], mod.color[3],
                    colour[0], colour[1], colour[2], colour[3], mod.alpha_blend, mod.made_blended,
                    mat::blend_name(desc.blend), mod.two_sided, mod.count, desc.inner_color_mods,
                    havenrun::field_value(path_or_none(desc.texture)), havenrun::field_value(chain_text(desc))));
}

TranslatedMaterial translate_resolved(MaterialTranslator& translator, const PackageObject& owner, ObjectRef ref,
                                      bool two_sided_flag, const std::string& name, const std::string& memo_key)
{
    // The first reading takes no choices and shows which sequences the material contains. If there
    // are some, the description is read again with one item picked per sequence, and that second
    // result replaces the first.
    mat::MaterialDesc desc = mat::material_stages(*translator.textures.set, owner.package, ref, {});
    if (!desc.sequences.empty())
        desc = mat::material_stages(*translator.textures.set, owner.package, ref, sequence_choices(desc));
    // Both calls may change the blend in the description, so they have to come before anything
    // that reads desc.blend, including the event and the invisible case below.
    color_mod_opacity(translator, name, desc);
    translucent_masked(translator, desc);
    if (desc.blend != MaterialBlend::Opaque)
        havenrun::write_event("material_see_through",
                              fmt::format("material={} blend={} modulate={} chain={}", havenrun::field_value(name),
                                          mat::blend_name(desc.blend), desc.modulate,
                                          havenrun::field_value(chain_text(desc))));
    TranslatedMaterial result;
    // An invisible material returns without a handle and with the default 256 by 256 size. It is
    // memoised like the others, so repeats do not log again.
    if (desc.blend == MaterialBlend::Invisible) {
        if (desc.blend_state)
            log_material_blend(translator, name, std::nullopt, desc, false, false);
        translator.memo.emplace(memo_key, result);
        return result;
    }

    CombinerBuilds combiners = combiner_builds(translator, name, desc);
    // A combiner drawn as the base replaces the base image, which is then not fetched. Such a
    // material does not count as lacking a texture.
    const FetchResult image = combiners.base ? std::nullopt : base_image(translator, desc);
    if (!image && !combiners.base)
        ++translator.no_texture;
    if (image) {
        result.width = image->width;
        result.height = image->height;
    }
    // A combiner base supplies the size instead of the image. Both sides must be positive;
    // otherwise the 256 by 256 default stays, so no zero size is passed on.
    if (combiners.base && desc.stages->list->base_u > 0 && desc.stages->list->base_v > 0) {
        result.width = desc.stages->list->base_u;
        result.height = desc.stages->list->base_v;
    }
    const bool two_sided = two_sided_flag || desc.two_sided;
    render::gpu::StandardMaterial spec;
    spec.perceptual_roughness = 1.0f;
    spec.reflectance = 0.1f;
    // A combiner base keeps a white factor, which leaves the colours of its stages unchanged.
    spec.base_color = combiners.base ? glm::vec4(1.0f) : base_colour(name, desc, image.has_value());
    if (image)
        spec.base_color_texture = image->image;
    const AlphaMode alpha = alpha_mode(desc);
    spec.alpha_mode = alpha.mode;
    spec.alpha_cutoff = alpha.cutoff;
    spec.double_sided = two_sided;
    spec.cull = two_sided ? render::gpu::CullMode::None : render::gpu::CullMode::Back;
    // The material has to be in the store before the steps below, because its asset id is the key
    // they file their records under. `spec` is moved from here on.
    const StandardHandle standard = translator.standards->add(std::move(spec));
    const MaterialKey key = material_key(standard);
    result.material = standard;

    const auto [special_asked, opacity_dropped] = make_special(translator, key, desc, combiners.base, two_sided);
    if (desc.blend_state)
        log_material_blend(translator, name, standard, desc, special_asked, opacity_dropped);
    environment_map(translator, name, standard, desc);
    if (!combiners.base)
        uv_animation(translator, name, standard, desc);
    glow_material_step(translator, name, key, desc);
    // The builds are moved away, so `combiners` must not be read after this line.
    attach_combiner_builds(translator, {name, key, result.width, result.height}, desc, std::move(combiners));
    if (!desc.sequences.empty())
        sequence_step(translator, name, owner, ref, key, desc);
    // Comes after the special, environment, glow and sequence steps: it chooses its path from
    // their entries, and adds its colour to a glow record if one exists already.
    colour_modifier(translator, name, key, desc);
    // An alpha-blended surface that also has an alpha test needs its cutoff handed to the glow
    // side. This is limited to materials without a drawn_as entry, and a reference of 0 is
    // skipped. A reference of 127 passes 0.5.
    if (desc.blend_state && desc.blend == MaterialBlend::AlphaBlend && !desc.masked_env_map &&
        desc.blend_state->alpha_test && desc.blend_state->alpha_ref > 0 && !translator.drawn_as.contains(key))
        alpha_test_glow(translator, name, key, desc, (desc.blend_state->alpha_ref + 0.5f) / 255.0f);
    if (desc.detail || desc.detail_reason)
        detail_step(translator, name, key, desc);
    if (desc.tint)
        havenrun::write_event("material_tint",
                              fmt::format("material={} tint={:.3f},{:.3f},{:.3f} drawn={} texture={}", havenrun::field_value(name),
                                          desc.tint->r, desc.tint->g, desc.tint->b,
                                          drawn_as_name(drawn_kind(translator, key)),
                                          havenrun::field_value(path_or_none(desc.texture))));
    translator.memo.emplace(memo_key, result);
    return result;
}

} // namespace

FetchResult base_image(MaterialTranslator& translator, const mat::MaterialDesc& desc)
{
    // No texture and a texture that failed to decode both come back as none, so callers cannot
    // tell them apart from the result.
    if (!desc.texture)
        return std::nullopt;
    if (desc.opacity_texture)
        return opacity_texture(translator, *desc.texture, *desc.opacity_texture);
    return fetch_texture(translator.textures, *desc.texture);
}

const char* drawn_as_name(std::optional<DrawnAs> kind)
{
    if (!kind)
        return "standard";
    switch (*kind) {
    case DrawnAs::modulate: return "modulate";
    case DrawnAs::additive: return "additive";
    case DrawnAs::env: return "env";
    case DrawnAs::comb_additive: return "comb_additive";
    }
    return "standard";
}

MaterialKey material_key(const StandardHandle& handle)
{
    // The key is derived from the asset id, so two handles to the same standard material share one
    // key, while a copy gets a key of its own.
    return render::glow::material_key(handle.id());
}

TranslatedMaterial translate_material(MaterialTranslator& translator, const PackageObject& owner, ObjectRef ref,
                                      bool two_sided)
{
    const auto& set = *translator.textures.set;
    const std::string name = pkg_assets::package::write_object_path(*owner.package, ref);
    std::optional<std::string> reason;
    // A null reference is recorded as "none", one that does not resolve under its path. A
    // resolvable reference leaves the reason empty and skips the fallback.
    if (ref.is_null())
        reason = "none";
    else if (!pkg_assets::package_set::resolve_object(set, owner.package, ref))
        reason = name;
    if (reason) {
        // Uses are counted on each call, since this comes before the memo lookup. The nested call
        // passes the default texture as its own owner, so all failed references with the same
        // two_sided value share one memo entry. When there is no default texture, the original
        // reference is translated as it stands.
        if (const auto& fallback = default_texture(translator)) {
            // Both halves are names from the package: field values, so the summary list keeps one entry each.
            ++translator.default_uses[fmt::format("{}:{}", havenrun::field_value(pkg_assets::package::object_path(owner)),
                                                  havenrun::field_value(*reason))];
            return translate_material(translator, *fallback, ObjectRef::export_at(fallback->index), two_sided);
        }
    }
    // Sidedness is part of the key because it is baked into the culling of the standard material.
    // One material asked for both ways gives two entries, ending in "|false" and "|true", each
    // with its own handle.
    const std::string memo_key = fmt::format("{}|{}|{}", owner.package->name, name, two_sided);
    if (const auto known = translator.memo.find(memo_key); known != translator.memo.end())
        return known->second;
    return translate_resolved(translator, owner, ref, two_sided, name, memo_key);
}

void alias_material(MaterialTranslator& translator, MaterialKey source, const world::uv_anim::MaterialRef& derived)
{
    // Only kind 0 holds a StandardHandle, and std::get would throw for another kind. The derived
    // key gets the same record index, not a copy, so a later change to that record affects both
    // materials.
    if (derived.kind == 0)
        if (const auto glow = translator.glow_index.find(source); glow != translator.glow_index.end())
            translator.glow_index[material_key(std::get<StandardHandle>(derived.handle))] = glow->second;
    // The derived material joins the targets of the source's animation but gets no uv_index entry
    // itself. `source` should therefore be the key of the translated material, not of another
    // derived one, or the animation is not found.
    if (const auto uv = translator.uv_index.find(source); uv != translator.uv_index.end())
        translator.uv_anims[uv->second].targets.push_back(derived);
}

StandardHandle unlit_copy(MaterialTranslator& translator, const StandardHandle& source)
{
    const MaterialKey key = material_key(source);
    if (const auto known = translator.unlit_copies.find(key); known != translator.unlit_copies.end())
        return known->second;
    // A source gone from the store gives a plain white copy.
    render::gpu::StandardMaterial spec;
    if (const render::gpu::StandardMaterial* found = translator.standards->get(source))
        spec = *found;
    spec.unlit = true;
    // The copied spec also brings the source's version along; the new asset starts again from 0.
    spec.version = 0;
    const StandardHandle copy = translator.standards->add(std::move(spec));
    translator.unlit_copies.emplace(key, copy);
    // Follows only what the source has at this moment: a glow record or animation registered for
    // the source later does not reach the copy.
    alias_material(translator, key, {0, copy});
    return copy;
}

bool glow_test(const MaterialTranslator& translator, MaterialKey key)
{
    const auto found = translator.glow_index.find(key);
    if (found == translator.glow_index.end())
        return false;
    const render::glow::GlowEntry& record = translator.glow_records[found->second];
    // A record may exist and still hold nothing to draw, so its presence alone is not enough; at
    // least one of these fields must be set. A record made just for a colour modifier passes
    // through cmod.
    return record.glow.valid() || record.mask.valid() || record.sequence || record.env || record.cmod ||
           record.alpha_ref;
}

} // namespace world::map
