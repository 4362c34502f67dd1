// The glow layer of a translated material: a glow record for the glow
// material extension, or the reason why the layer is not drawn.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/event_log.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

// Joins the descriptions with spaces; an empty list gives an empty string, which the event shows
// as [].
std::string describe_all(const std::vector<mat::TexModifier>& modifiers)
{
    std::vector<std::string> texts;
    for (const auto& modifier : modifiers)
        texts.push_back(mat::describe_modifiers(modifier));
    return fmt::format("{}", fmt::join(texts, " "));
}

// Returns the word for the log when the layer cannot be drawn, or nothing when it can. The texture
// is checked first, so a missing image is the reported reason even for a blended material.
std::optional<std::string> glow_refusal(const MaterialTranslator& translator, MaterialKey key,
                                        const FetchResult& layer)
{
    if (!layer)
        return "texture_not_decoded";
    const auto drawn = translator.drawn_as.find(key);
    // A material without an entry is drawn as the standard material, which can take the glow
    // extension.
    if (drawn == translator.drawn_as.end())
        return std::nullopt;
    switch (drawn->second.kind) {
    case DrawnAs::modulate: return "modulate";
    case DrawnAs::additive:
    case DrawnAs::comb_additive: return "additive";
    // An environment-mapped material is accepted here; glow_material_step then gives it the glow
    // through its own material.
    case DrawnAs::env: break;
    }
    return std::nullopt;
}

// An environment-mapped material draws the glow layer in its own extension.
void glow_into_env(MaterialTranslator& translator, const EnvHandle& handle, const render::glow::GlowEntry& record)
{
    // Without an environment material store, or when the handle finds no material in it, nothing
    // is changed.
    render::env_map::EnvMaterial* material = translator.envs ? translator.envs->get_mut(handle) : nullptr;
    if (!material)
        return;
    // The parameters are derived from the whole record, so its images and modifiers must be set
    // before this call.
    const render::glow::GlowExt glow = render::glow::glow_params(record);
    material->extension.glow_params = glow.params;
    material->extension.glow = glow.glow;
    material->extension.glow_mask = glow.mask;
    material->modified();
}

} // namespace

// Fetches the glow image and, where there is one, its mask. An empty mask beside a valid layer
// means that the material has no mask.
std::pair<FetchResult, FetchResult> glow_layer_images(MaterialTranslator& translator, const mat::GlowDesc& glow)
{
    FetchResult layer = fetch_texture(translator.textures, glow.glow_texture);
    FetchResult mask;
    if (glow.mask_texture) {
        mask = fetch_texture(translator.textures, *glow.mask_texture);
        // A mask that was asked for but not decoded takes the layer with it. Otherwise the glow
        // would be drawn without its mask, as if none had been asked for. The caller then reports
        // texture_not_decoded.
        if (!mask)
            layer.reset();
    }
    return {layer, mask};
}

// Records the result for one translated material: a glow record or a refusal, plus an event. The
// material's drawn_as entry must already exist if it has one, because both the refusal and the
// environment case depend on it.
void glow_material_step(MaterialTranslator& translator, const std::string& name, MaterialKey key,
                        const mat::MaterialDesc& desc)
{
    // The description carries a reason for not being usable, so that reason becomes the refusal
    // and no images are fetched.
    if (desc.reason) {
        translator.glow_seen.insert(name);
        translator.glow_refusal[name] = *desc.reason;
        havenrun::write_event("material_glow", fmt::format("material={} used=false why={} chain={}", havenrun::field_value(name),
                                                           *desc.reason, havenrun::field_value(chain_text(desc))));
        return;
    }
    // A material without a glow layer leaves no trace: no event and no entry in glow_seen.
    if (!desc.glow)
        return;
    translator.glow_seen.insert(name);
    const mat::GlowDesc& glow = *desc.glow;
    const auto [layer, mask] = glow_layer_images(translator, glow);
    const std::optional<std::string> refusal = glow_refusal(translator, key, layer);
    std::string outcome;
    if (refusal) {
        translator.glow_refusal[name] = *refusal;
        outcome = fmt::format("why={}", *refusal);
    } else {
        render::glow::GlowEntry record;
        record.name = name;
        record.base_mods = desc.modifiers;
        record.glow_mods = glow.glow_modifiers;
        record.mask_mods = glow.mask_modifiers.value_or(std::vector<mat::TexModifier>{});
        // The layer can be dereferenced here because glow_refusal returns a reason when it is
        // empty.
        record.glow = layer->image;
        if (mask)
            record.mask = mask->image;
        // Looked up once the record is filled, since glow_into_env reads it. The environment
        // material's handle is kept in the record as well.
        const auto drawn = translator.drawn_as.find(key);
        const bool env = drawn != translator.drawn_as.end() && drawn->second.kind == DrawnAs::env;
        if (env) {
            record.env = drawn->second.env;
            glow_into_env(translator, drawn->second.env, record);
        }
        // The index is taken before the push: with two records present, the new one gets index 2.
        // A second call with the same key points the key at the newer record and leaves the older
        // one in the list.
        translator.glow_index[key] = translator.glow_records.size();
        translator.glow_records.push_back(std::move(record));
        translator.glow_outcome[name] = env ? "env" : "glow";
        outcome = fmt::format("drawn={}", translator.glow_outcome[name]);
    }
    // The texts come from the description and not from the record, which has been moved into the
    // list by now.
    havenrun::write_event(
        "material_glow",
        fmt::format("material={} used={} {} glow={} glow_anims=[{}] mask={} mask_anims=[{}] blend={} texture={} "
                    "chain={}",
                    havenrun::field_value(name), !refusal, outcome, havenrun::field_value(pkg_assets::package::object_path(glow.glow_texture)),
                    describe_all(glow.glow_modifiers),
                    glow.mask_texture ? havenrun::field_value(pkg_assets::package::object_path(*glow.mask_texture))
                                      : std::string("none(replaces_unlit)"),
                    describe_all(glow.mask_modifiers.value_or(std::vector<mat::TexModifier>{})),
                    mat::blend_name(desc.blend),
                    desc.texture ? havenrun::field_value(pkg_assets::package::object_path(*desc.texture)) : std::string("none"),
                    havenrun::field_value(chain_text(desc))));
}

} // namespace world::map
