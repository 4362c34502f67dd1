// Blend modes, opacity and alpha test of the material translation.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

using mat::BlendState;
using mat::MaterialBlend;
using render::gpu::BlendMode;
namespace factor = mat::factor;

// Indexed by the factor's stored value, so the order must follow the values in mat::factor.
// factor_name prints a value past the end as "Zero".
constexpr const char* factor_names[] = {"Zero", "One", "SrcColor", "InvSrcColor", "SrcAlpha", "InvSrcAlpha",
                                        "DestColor"};
constexpr const char* fog_names[] = {"FogColor", "Black", "Grey"};

const char* factor_name(std::uint8_t value)
{
    return value < std::size(factor_names) ? factor_names[value] : "Zero";
}

// The half step puts the threshold between two 8-bit alphas, which turns a strict "greater than"
// test into one that float rounding cannot upset. For a reference of 127 the cutoff is 127.5 / 255
// = 0.5: alpha 127 (0.498) fails and 128 (0.502) passes. A reference of 255 gives a cutoff above
// 1, which no alpha reaches.
float alpha_cutoff(std::uint8_t alpha_ref)
{
    return (static_cast<float>(alpha_ref) + 0.5f) / 255.0f;
}

std::string object_path_or_none(const std::optional<pkg_assets::package::PackageObject>& object)
{
    return object ? pkg_assets::package::object_path(*object) : "none";
}

// The textures whose alpha a colour modifier's blending would show.
std::vector<pkg_assets::package::PackageObject> alpha_textures(const mat::MaterialDesc& desc)
{
    std::vector<pkg_assets::package::PackageObject> textures;
    // When the material has combiner stages, their inputs alone decide and the plain texture
    // fields are ignored. An environment input adds its faces one by one.
    if (desc.stages && desc.stages->list) {
        for (const auto& stage : desc.stages->list->stages) {
            if (const auto* texture = std::get_if<pkg_assets::combiner::TextureInput>(&stage.input))
                textures.push_back(texture->texture);
            else if (const auto* env = std::get_if<pkg_assets::combiner::EnvInput>(&stage.input))
                textures.insert(textures.end(), env->faces.begin(), env->faces.end());
        }
        return textures;
    }
    if (desc.texture)
        textures.push_back(*desc.texture);
    if (desc.opacity_texture)
        textures.push_back(*desc.opacity_texture);
    return textures;
}

// Answers from a cache keyed by object path, so the pixels of a texture are examined once. A
// texture that cannot be decoded counts as not opaque, which leaves its material blended, and that
// answer is cached too.
bool texture_is_opaque(MaterialTranslator& translator, const pkg_assets::package::PackageObject& texture)
{
    const std::string path = pkg_assets::package::object_path(texture);
    if (const auto known = translator.opaque_textures.find(path); known != translator.opaque_textures.end())
        return known->second;
    bool opaque = false;
    if (const auto pixels = first_level_pixels(*translator.textures.set, texture)) {
        opaque = true;
        // Pixels are four bytes with alpha last. Alphas from 248 to 255 pass as opaque, so slight
        // compression noise does not force blending.
        for (std::size_t i = 3; i < pixels->size(); i += 4)
            if ((*pixels)[i] < 248) {
                opaque = false;
                break;
            }
    }
    translator.opaque_textures.emplace(path, opaque);
    return opaque;
}

// The served game's mode for a final blend, and whether it modulates.
std::pair<MaterialBlend, bool> expected_mode(const BlendState& record)
{
    // With these factors the frame buffer receives src × dst + dst × src, twice the product of the
    // two. Such a record still gets the Additive mode from the code below, and this flag is what
    // tells it apart.
    const bool modulate = record.enabled == 1 && record.src_factor == factor::dst && record.dst_factor == factor::src;
    if (record.enabled == 1) {
        if (record.src_factor == factor::zero && record.dst_factor == factor::one)
            return {MaterialBlend::Invisible, modulate};
        if (record.src_factor == factor::src_alpha && record.dst_factor == factor::one_minus_src_alpha)
            return {MaterialBlend::AlphaBlend, modulate};
        // Additive stands for the remaining factor pairs, not just for one plus one.
        return {MaterialBlend::Additive, modulate};
    }
    return {record.alpha_test ? MaterialBlend::Masked : MaterialBlend::Opaque, modulate};
}

// Compares the blend described for the material with the one its render state gives. "same" covers
// both full agreement on mode, modulation and sidedness and the lack of a described blend;
// otherwise the described values are written out, so the log shows what differed.
std::string was_text(const BlendState& record, const mat::MaterialDesc& desc)
{
    if (!desc.described_blend)
        return "same";
    const mat::DescribedBlend& was = *desc.described_blend;
    const auto [mode, modulate] = expected_mode(record);
    if (was.two_sided == (record.two_sided != 0) && was.blend == mode && was.modulate == modulate)
        return "same";
    return fmt::format("{}{}{}", mat::blend_name(was.blend), was.modulate ? "+modulate" : "",
                       was.two_sided ? "+two_sided" : "");
}

// Judges a material drawn by the opaque or masked path, which tests and writes depth. The depth
// write is checked first, so a record with both switched off reports the write and not the test.
Exactness depth_rows(const BlendState& record)
{
    if (!record.z_write)
        return {false, record.enabled == 1 ? "cut_out_writes_depth" : "depth_written"};
    if (!record.z_test)
        return {false, "depth_test_off"};
    return {true, "-"};
}

// Judges a material drawn by alpha blending, which tests depth but does not write it. `reproduced`
// says whether the drawing also honours the alpha reference. A record that writes depth, tests
// against 127 and is not reproduced gives "no_depth_write+alpha_ref".
Exactness translucent_rows(const BlendState& record, bool reproduced)
{
    // A reference of 0 drops just the pixels with alpha 0, so it is handled like a record without
    // an alpha test.
    const bool alpha_tested = record.alpha_test && record.alpha_ref > 0;
    if (alpha_tested) {
        if (record.z_write)
            return {false, reproduced ? "no_depth_write" : "no_depth_write+alpha_ref"};
        if (record.z_test)
            return reproduced ? Exactness{true, "-"} : Exactness{false, "alpha_ref"};
        return {false, reproduced ? "depth_test_off" : "alpha_ref"};
    }
    if (record.z_write)
        return {false, "no_depth_write"};
    if (record.z_test)
        return {true, "-"};
    return {false, "depth_test_off"};
}

std::uint8_t apply_tint(std::uint8_t value, float tint)
{
    const float scaled = std::round(static_cast<float>(value) * tint);
    // NaN has to be caught before the clamp: std::clamp would let it through, and converting it to
    // a byte is undefined. Large tints saturate: 200 × 1.5 = 300 becomes 255.
    return static_cast<std::uint8_t>(std::clamp(std::isnan(scaled) ? 0.0f : scaled, 0.0f, 255.0f));
}

} // namespace

std::string chain_text(const mat::MaterialDesc& desc)
{
    return fmt::format("{}", fmt::join(desc.chain, ">"));
}

// Reads desc.blend, so color_mod_opacity and translucent_masked, which may change that field, must
// run before it for their verdicts to count.
AlphaMode alpha_mode(const mat::MaterialDesc& desc)
{
    switch (desc.blend) {
    case MaterialBlend::AlphaBlend:
    case MaterialBlend::Additive:
        return {BlendMode::Blend, 0.5f};
    case MaterialBlend::Masked: {
        // Without an alpha test in the record there is no reference to convert, so the cutoff is
        // the middle of the range.
        if (!desc.blend_state || !desc.blend_state->alpha_test)
            return {BlendMode::Mask, 0.5f};
        const float cutoff = alpha_cutoff(desc.blend_state->alpha_ref);
        // A masked material whose record still has blending on is one where partial alpha was
        // meant to fade. Drawn as a cut-out, a low reference would turn faint pixels solid: a
        // reference of 0 gives about 0.002, which is raised to 0.5 here.
        return {BlendMode::Mask, desc.blend_state->enabled == 1 ? std::max(cutoff, 0.5f) : cutoff};
    }
    case MaterialBlend::Opaque:
    case MaterialBlend::Invisible:
        break;
    }
    return {BlendMode::Opaque, 0.5f};
}

// Translates a pair of blend factors into the code of a blend material. The listed pairs exclude
// each other, so their order does not matter. A pair outside the list, such as source alpha with
// inverse source alpha, takes the fallback: 8 when the material modulates, else 3.
std::uint8_t blend_code(const mat::MaterialDesc& desc)
{
    const std::uint8_t fallback = desc.modulate ? 8 : 3;
    if (!desc.blend_state)
        return fallback;
    const std::uint8_t src = desc.blend_state->src_factor, dst = desc.blend_state->dst_factor;
    if (src == factor::one && dst == factor::one)
        return 3;
    if (src == factor::one && dst == factor::one_minus_src_alpha)
        return 4;
    if (src == factor::zero && dst == factor::one_minus_src)
        return 5;
    if (src == factor::one && dst == factor::one_minus_src)
        return 6;
    if (src == factor::src_alpha && dst == factor::one)
        return 7;
    if (src == factor::dst && dst == factor::src)
        return 8;
    return fallback;
}

// Returns depth write, depth test and two-sidedness, in that order. Without a render state the
// result is no depth write, depth test on and two-sided, whatever the argument says; with one,
// sidedness comes from the caller and not from the record.
std::array<std::uint8_t, 3> special_depth(const mat::MaterialDesc& desc, bool two_sided)
{
    if (!desc.blend_state)
        return {0, 1, 1};
    return {desc.blend_state->z_write, desc.blend_state->z_test, static_cast<std::uint8_t>(two_sided)};
}

// Makes a copy of a texture with the tint multiplied into its colours and, unless alpha is kept,
// alpha set to 255.
FetchResult tinted_texture(MaterialTranslator& translator, const pkg_assets::package::PackageObject& texture,
                           std::optional<std::array<float, 3>> tint, bool keep_alpha)
{
    const std::string tint_text =
        tint ? fmt::format("Some([{}, {}, {}])", (*tint)[0], (*tint)[1], (*tint)[2]) : std::string("None");
    // Tint and alpha handling are part of the key because one texture can be needed in several
    // forms. The floats are printed in their shortest exact form, so two different tints cannot
    // share an entry.
    const std::string key =
        fmt::format("{}|blend:{}:{}", pkg_assets::package::object_path(texture), tint_text, keep_alpha);
    auto& cache = translator.textures.cache;
    if (const auto cached = cache.find(key); cached != cache.end())
        return cached->second;
    FetchResult result;
    if (auto mips = decoded_mips(*translator.textures.set, texture)) {
        // Each mip level is changed in the same way, otherwise the tint would vanish with
        // distance.
        for (auto& level : mips->levels)
            for (std::size_t i = 0; i + 3 < level.size(); i += 4) {
                if (!keep_alpha)
                    level[i + 3] = 255;
                if (tint)
                    for (std::size_t c = 0; c < 3; ++c)
                        level[i + c] = apply_tint(level[i + c], (*tint)[c]);
            }
        result = FetchedTexture{upload_combined(translator.textures, *mips, key, "blend"), mips->width, mips->height};
    }
    // A failed decode is cached as well, so a broken texture is tried once and not again for each
    // material that uses it.
    cache.emplace(key, result);
    return result;
}

// Combines the colours of one texture with the alpha of another, at the size of the colour
// texture. Both must decode; if either fails, the default result is cached and returned.
FetchResult opacity_texture(MaterialTranslator& translator, const pkg_assets::package::PackageObject& base,
                            const pkg_assets::package::PackageObject& opacity)
{
    const std::string key = fmt::format("{}|alpha:{}", pkg_assets::package::object_path(base),
                                        pkg_assets::package::object_path(opacity));
    auto& cache = translator.textures.cache;
    if (const auto cached = cache.find(key); cached != cache.end())
        return cached->second;
    FetchResult result;
    auto base_mips = decoded_mips(*translator.textures.set, base);
    const auto alpha_mips = decoded_mips(*translator.textures.set, opacity);
    if (base_mips && alpha_mips) {
        for (std::uint32_t i = 0; i < base_mips->levels.size(); ++i) {
            // The shift reaches 0 on the short side of a texture that is not square: a 256×4
            // texture at level 3 would be 32×0, so the side is held at 1.
            const std::uint32_t bw = std::max(base_mips->width >> i, 1u), bh = std::max(base_mips->height >> i, 1u);
            // Picks the largest opacity level that fits within this colour level on both sides. A
            // 1024×1024 opacity over a 256×256 base uses level 2 for base level 0. The last level
            // is the start value for the case where even the smallest one is too large.
            std::size_t j = alpha_mips->levels.size() - 1;
            for (std::size_t k = 0; k < alpha_mips->levels.size(); ++k)
                if ((alpha_mips->width >> k) <= bw && (alpha_mips->height >> k) <= bh) {
                    j = k;
                    break;
                }
            const std::uint32_t ow = std::max(alpha_mips->width >> j, 1u), oh = std::max(alpha_mips->height >> j, 1u);
            const auto& alpha = alpha_mips->levels[j];
            auto& level = base_mips->levels[i];
            for (std::uint32_t y = 0; y < bh; ++y)
                for (std::uint32_t x = 0; x < bw; ++x) {
                    // Nearest-pixel lookup that scales the position to the opacity level. With a
                    // row 4 wide read from one 2 wide, x = 0, 1, 2, 3 reads columns 0, 0, 1, 1.
                    // The final 3 selects the alpha byte.
                    const std::size_t from = (std::size_t{y * oh / bh} * ow + x * ow / bw) * 4 + 3;
                    level[(std::size_t{y} * bw + x) * 4 + 3] = alpha[from];
                }
        }
        result = FetchedTexture{upload_combined(translator.textures, *base_mips, key, "opacity"), base_mips->width,
                                base_mips->height};
    }
    cache.emplace(key, result);
    return result;
}

// Chooses the prepared texture for a blend material. The second value of the result is true when
// an opacity texture had to be left out because a tint also applies. A material without a texture
// gives an empty result.
BlendTexture blend_texture(MaterialTranslator& translator, const mat::MaterialDesc& desc)
{
    if (!desc.texture)
        return {};
    // The modulating factors read colour and not alpha, so alpha is filled with 255. The tint is
    // left out on this path.
    if (desc.modulate)
        return {tinted_texture(translator, *desc.texture, std::nullopt, false), false};
    std::optional<std::array<float, 3>> tint;
    if (desc.color_mod) {
        const auto colour = mat::color_to_floats(desc.color_mod->color, true);
        tint = std::array<float, 3>{colour[0], colour[1], colour[2]};
        // A colour modifier and a tint multiply channel by channel: 0.5 and 0.5 give 0.25.
        if (desc.tint)
            *tint = {(*tint)[0] * desc.tint->r, (*tint)[1] * desc.tint->g, (*tint)[2] * desc.tint->b};
    } else if (desc.tint) {
        tint = std::array<float, 3>{desc.tint->r, desc.tint->g, desc.tint->b};
    }
    // Alpha matters when the record tests it or one of the two factors reads source alpha. A
    // missing record counts as using it, so alpha is not discarded on a guess.
    const bool uses_alpha = !desc.blend_state || desc.blend_state->alpha_test ||
                            desc.blend_state->src_factor == factor::src_alpha ||
                            desc.blend_state->src_factor == factor::one_minus_src_alpha ||
                            desc.blend_state->dst_factor == factor::src_alpha ||
                            desc.blend_state->dst_factor == factor::one_minus_src_alpha;
    if (uses_alpha && desc.opacity_texture) {
        // Opacity and tint are not combined in one texture. With both present the tint wins and
        // the base texture keeps its own alpha; log_material_blend has the reason
        // "opacity_with_tint" for this.
        if (!tint)
            return {opacity_texture(translator, *desc.texture, *desc.opacity_texture), false};
        return {tinted_texture(translator, *desc.texture, tint, true), true};
    }
    return {tinted_texture(translator, *desc.texture, tint, uses_alpha), false};
}

// Turns a material back to opaque when a colour modifier made it blended but the blending could
// not be seen. It acts only on such materials and logs its verdict either way.
void color_mod_opacity(MaterialTranslator& translator, const std::string& name, mat::MaterialDesc& desc)
{
    if (!desc.color_mod || !desc.color_mod->made_blended)
        return;
    const auto textures = alpha_textures(desc);
    std::string verdict = "blended";
    // The modifier's own alpha must be full too, since a lower value fades the surface even over
    // opaque textures.
    if (desc.color_mod->color[3] == 255) {
        // An empty texture list passes this test, so a material with no texture and a modifier
        // alpha of 255 becomes opaque.
        const bool opaque = std::all_of(textures.begin(), textures.end(), [&](const auto& texture) {
            return texture_is_opaque(translator, texture);
        });
        if (opaque) {
            verdict = "opaque(alpha_always_1)";
            desc.blend = MaterialBlend::Opaque;
        }
    }
    std::vector<std::string> paths;
    for (const auto& texture : textures)
        paths.push_back(havenrun::field_value(pkg_assets::package::object_path(texture)));
    havenrun::write_event("color_mod_alpha_blend",
                          fmt::format("material={} alpha={} textures={} drawn={}", havenrun::field_value(name),
                                      desc.color_mod->color[3],
                                      fmt::join(paths, ","), verdict));
}

// Turns an alpha-blended material into a cut-out when its alpha is nearly all on or off, so it can
// be drawn with depth writes. Modulating materials are left alone. The verdict is cached by
// texture path, and a texture that cannot be decoded stays blended.
void translucent_masked(MaterialTranslator& translator, mat::MaterialDesc& desc)
{
    if (desc.blend != MaterialBlend::AlphaBlend || desc.modulate)
        return;
    // A separate opacity texture supplies the alpha when there is one, so it is the one to
    // examine.
    const auto& texture = desc.opacity_texture ? desc.opacity_texture : desc.texture;
    if (!texture)
        return;
    const std::string path = pkg_assets::package::object_path(*texture);
    auto known = translator.mostly_opaque_alpha.find(path);
    if (known == translator.mostly_opaque_alpha.end()) {
        bool masked = false;
        if (const auto pixels = first_level_pixels(*translator.textures.set, *texture)) {
            std::size_t partial = 0;
            for (std::size_t i = 3; i < pixels->size(); i += 4)
                if ((*pixels)[i] >= 8 && (*pixels)[i] <= 247)
                    ++partial;
            // Fewer than one pixel in a hundred may have an alpha between 8 and 247. A 256×256
            // texture has 65536 pixels: 655 partial ones give 65500 and pass, 656 give 65600 and
            // do not.
            masked = partial * 100 < pixels->size() / 4;
        }
        known = translator.mostly_opaque_alpha.emplace(path, masked).first;
    }
    if (known->second)
        desc.blend = MaterialBlend::Masked;
}

// The judgement for drawings that do not honour the alpha reference, so a record with a reference
// above 0 is reported as inexact.
Exactness translucent_reason(const BlendState& record, const mat::MaterialDesc&)
{
    return translucent_rows(record, false);
}

// Reports how a material's render state was drawn and whether that is exact, then keeps the
// outcome by name. The record is read without a check, so desc.blend_state must be set. The
// branches run from specific to general, and their order matters.
void log_material_blend(MaterialTranslator& translator, const std::string& name,
                        const std::optional<StandardHandle>& standard, const mat::MaterialDesc& desc,
                        bool special_asked, bool opacity_dropped)
{
    const BlendState& record = *desc.blend_state;
    // Stays empty when there is no standard material or nothing special was recorded for it; the
    // plain alpha-blend branch relies on that.
    std::optional<DrawnAs> kind;
    if (standard)
        if (const auto entry = translator.drawn_as.find(material_key(*standard)); entry != translator.drawn_as.end())
            kind = entry->second.kind;
    std::string drawn;
    Exactness outcome;
    const bool blend_material = kind == DrawnAs::modulate || kind == DrawnAs::additive;
    if (desc.blend == MaterialBlend::Invisible) {
        drawn = "not_drawn";
        outcome = {true, "-"};
    } else if (blend_material) {
        drawn = "blend_texture";
        outcome = opacity_dropped ? Exactness{false, "opacity_with_tint"} : Exactness{true, "-"};
    } else if (kind == DrawnAs::comb_additive) {
        drawn = "blend_stages";
        outcome = {true, "-"};
    } else if (special_asked) {
        // Reached when a blend material was asked for but none of the kinds above was made. The
        // reason names the first obstacle that applies: combiner stages, then a texture that
        // failed to decode, then no texture.
        drawn = "standard_alpha_blend";
        outcome = {false, desc.stages ? "combiner_not_drawn" : desc.texture ? "texture_not_decoded" : "no_texture"};
    } else if (kind == DrawnAs::env && desc.blend == MaterialBlend::AlphaBlend) {
        drawn = "env_alpha_blend";
        outcome = translucent_reason(record, desc);
    } else if (desc.blend == MaterialBlend::Masked) {
        drawn = "standard_masked";
        outcome = depth_rows(record);
    } else if (!kind && desc.blend == MaterialBlend::AlphaBlend) {
        drawn = "standard_alpha_blend";
        // A masked environment map is the case where the alpha reference is not reproduced.
        outcome = translucent_rows(record, !desc.masked_env_map);
    } else {
        drawn = "standard_opaque";
        outcome = depth_rows(record);
    }
    const std::string mode = mat::blend_mode_names(record);
    const std::string alpha_test = record.alpha_test ? fmt::format(">{}", record.alpha_ref) : "off";
    havenrun::write_event(
        "material_blend",
        fmt::format("material={} mode={} src={} dst={} alpha_test={} z_write={} z_test={} two_sided={} fog={} "
                    "drawn={} exact={} why={} was={} chain={}",
                    havenrun::field_value(name), mode, factor_name(record.src_factor), factor_name(record.dst_factor),
                    alpha_test,
                    record.z_write != 0, record.z_test != 0, record.two_sided != 0,
                    fog_names[std::min<std::size_t>(record.fog_mode, 2)], drawn, outcome.exact, outcome.why,
                    was_text(record, desc), havenrun::field_value(chain_text(desc))));
    if (standard)
        translator.material_names[material_key(*standard)] = name;
    // These two reasons describe how a surface or sky layer ended up being drawn, which is more
    // specific than the result here. A later call for the same material must not overwrite them,
    // although its log line and name entry are still written.
    const auto earlier = translator.blend_outcomes.find(name);
    if (earlier != translator.blend_outcomes.end() &&
        (earlier->second.why == "bsp_surface_alpha_blended" || earlier->second.why == "sky_layer_no_depth_write"))
        return;
    translator.blend_outcomes[name] = {mode, drawn, outcome.why, outcome.exact};
}

// Sends an alpha-tested material through the glow material by storing the cutoff in its glow
// record. An existing record keeps its other fields; a new one starts with the name and modifiers.
// desc.blend_state must be set, as its reference is logged and stored beside the cutoff.
void alpha_test_glow(MaterialTranslator& translator, const std::string& name, MaterialKey key,
                     const mat::MaterialDesc& desc, float cutoff)
{
    if (const auto found = translator.glow_index.find(key); found != translator.glow_index.end()) {
        translator.glow_records[found->second].alpha_ref = cutoff;
    } else {
        render::glow::GlowEntry record;
        record.name = name;
        record.base_mods = desc.modifiers;
        record.alpha_ref = cutoff;
        // The index is the size before the push, which is where the new record lands; after the
        // push it would point one past it.
        translator.glow_index[key] = translator.glow_records.size();
        translator.glow_records.push_back(std::move(record));
    }
    const std::uint8_t alpha_ref = desc.blend_state->alpha_ref;
    translator.alpha_tests[name] = alpha_ref;
    havenrun::write_event("material_alpha_test",
                          fmt::format("material={} alpha_ref={} cutoff={:.4f} drawn=glow_material texture={} "
                                      "opacity={} chain={}",
                                      havenrun::field_value(name), alpha_ref, cutoff,
                                      havenrun::field_value(object_path_or_none(desc.texture)),
                                      havenrun::field_value(object_path_or_none(desc.opacity_texture)),
                                      havenrun::field_value(chain_text(desc))));
}

} // namespace world::map
