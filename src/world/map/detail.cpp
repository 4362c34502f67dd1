// Detail textures of the translation: a finer texture multiplied over the
// surface, drawn through the material's glow record.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>

#include "base/event_log.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

// Why the detail is not drawn, or none when it is.
std::optional<std::string> detail_refusal(const MaterialTranslator& translator, MaterialKey key,
                                          const mat::MaterialDesc& desc, const FetchResult& image)
{
    // The checks run in order and the first that applies gives the reason, so a reason already in
    // the description hides all later ones.
    if (desc.detail_reason)
        return *desc.detail_reason;
    // Only the presence of the variable counts; setting it to "0" turns details off as well.
    if (std::getenv("BH_NO_DETAIL") != nullptr)
        return "BH_NO_DETAIL";
    // A detail needs the glow record, so a material entered in drawn_as is refused under the name
    // of that kind. Entries made after this step go unseen.
    if (const auto drawn = translator.drawn_as.find(key); drawn != translator.drawn_as.end())
        return drawn_as_name(drawn->second.kind);
    if (!desc.sequences.empty())
        return "sequence";
    // Also catches a description without a detail, for which detail_step passes no image. Passing
    // this test is what lets detail_step dereference both.
    if (!image)
        return "texture_not_decoded";
    return std::nullopt;
}

// Evaluates the modifiers once, at 0, so the detail keeps a fixed transform. The scale multiplies
// a to d but not e and f: with scale 4, a = d = 1, b = c = 0 and e = 0.5, the result is {4, 0, 0,
// 4} and an offset still at 0.5.
render::glow::GlowDetail detail_transform(const mat::DetailDesc& detail, const ImageHandle& image)
{
    const mat::UvTransform m = mat::eval_modifiers(detail.modifiers, 0.0f);
    const float s = detail.scale;
    const float follows_mesh = detail.source == "texture" ? 0.0f : 1.0f;
    return {image, {s * m.a, s * m.b, s * m.c, s * m.d}, {m.e, m.f, follows_mesh, 0.0f}};
}

void attach_detail(MaterialTranslator& translator, const std::string& name, MaterialKey key,
                   const mat::MaterialDesc& desc, render::glow::GlowDetail detail)
{
    // An existing record gains the detail and keeps the rest. Only a new record takes its name and
    // base modifiers from this material.
    if (const auto found = translator.glow_index.find(key); found != translator.glow_index.end()) {
        translator.glow_records[found->second].detail = std::move(detail);
    } else {
        render::glow::GlowEntry record;
        record.name = name;
        record.base_mods = desc.modifiers;
        record.detail = std::move(detail);
        translator.glow_index[key] = translator.glow_records.size();
        translator.glow_records.push_back(std::move(record));
    }
    translator.detail_materials[key] = name;
}

// The chain's "Tex" classes outside the first Shader, when a Shader names the detail.
std::vector<std::string> outside_shader(const mat::MaterialDesc& desc)
{
    std::vector<std::string> names;
    if (!desc.detail || desc.detail->source == "texture")
        return names;
    // A chain of TexPanner, Shader, TexScaler yields just TexPanner, because the walk ends at the
    // first Shader.
    for (const std::string& name : desc.chain) {
        if (name == "Shader")
            break;
        if (name.starts_with("Tex"))
            names.push_back(name);
    }
    return names;
}

} // namespace

// Decides on the detail of one material, attaches it if nothing refuses, and records the outcome
// and an event in either case, even for a material without a detail.
void detail_step(MaterialTranslator& translator, const std::string& name, MaterialKey key, const mat::MaterialDesc& desc)
{
    // Fetched before the refusal is known, so the event can give the detail's size for a refused
    // material too.
    const FetchResult image = desc.detail ? fetch_texture(translator.textures, desc.detail->texture) : std::nullopt;
    const std::optional<std::string> refusal = detail_refusal(translator, key, desc, image);
    if (!refusal)
        attach_detail(translator, name, key, desc, detail_transform(*desc.detail, image->image));
    translator.detail_outcome[name] = refusal.value_or("drawn");
    std::vector<std::string> anims;
    if (desc.detail)
        for (const auto& modifier : desc.detail->modifiers)
            anims.push_back(mat::describe_modifiers(modifier));
    const std::string outcome =
        refusal ? fmt::format("drawn=false why={}", *refusal) : std::string("drawn=true how=drawn");
    havenrun::write_event(
        "material_detail",
        fmt::format("material={} {} detail={} scale={} source={} detail_size={} detail_anims=[{}] outside_shader=[{}] "
                    "blend={} texture={} chain={}",
                    havenrun::field_value(name), outcome,
                    desc.detail ? havenrun::field_value(pkg_assets::package::object_path(desc.detail->texture)) : std::string("none"),
                    desc.detail ? fmt::format("{}", desc.detail->scale) : std::string("-"),
                    desc.detail ? desc.detail->source : std::string("-"),
                    image ? fmt::format("{}x{}", image->width, image->height) : std::string("none"),
                    fmt::join(anims, " "), havenrun::joined_field_values(outside_shader(desc), ","),
                    mat::blend_name(desc.blend),
                    desc.texture ? havenrun::field_value(pkg_assets::package::object_path(*desc.texture)) : std::string("none"),
                    havenrun::field_value(chain_text(desc))));
}

} // namespace world::map
