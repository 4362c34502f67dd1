// Environment maps of the translation: cubemaps as cube images, and how the
// textures of combiner materials are sampled (for the combiner statistics).
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

namespace comb = pkg_assets::combiner;
using pkg_assets::package::PackageObject;

// Used both as the required number of faces and as the layer count of the cube image.
constexpr std::size_t cube_faces = 6;

// The faces' levels decoded, all square and of the first face's size; none otherwise.
std::optional<std::vector<DecodedMips>> decoded_faces(const pkg_assets::package_set::PackageSet& set,
                                                      const std::vector<PackageObject>& faces)
{
    if (faces.size() != cube_faces)
        return std::nullopt;
    std::vector<DecodedMips> decoded;
    for (const PackageObject& face : faces) {
        auto mips = decoded_mips(set, face);
        // A face has to be square and hold at least one level; one bad face rejects the whole
        // cube. Faces may still differ in their number of levels, which make_cube evens out.
        if (!mips || mips->width != mips->height || mips->levels.empty())
            return std::nullopt;
        if (!decoded.empty() && mips->width != decoded.front().width)
            return std::nullopt;
        decoded.push_back(std::move(*mips));
    }
    return decoded;
}

// Clamping on all axes keeps filtering at the border of a face from wrapping round to its opposite
// edge.
render::gpu::SamplerDesc cube_sampler()
{
    render::gpu::SamplerDesc sampler;
    sampler.address_u = sampler.address_v = sampler.address_w = render::gpu::AddressMode::ClampToEdge;
    sampler.anisotropy = 1;
    return sampler;
}

// Packs six decoded faces into one layered image and adds it to the image store. It keeps no
// record by path; upload_cubemap does that.
std::optional<ImageHandle> make_cube(MaterialTranslator& translator, const std::string& path,
                                     const std::vector<PackageObject>& faces)
{
    const auto decoded = decoded_faces(*translator.textures.set, faces);
    if (!decoded)
        return std::nullopt;
    // All layers share one mip count, so the face with the fewest levels sets it. If five faces
    // have 9 levels and one has 8, each contributes 8.
    std::size_t levels = decoded->front().levels.size();
    for (const DecodedMips& face : *decoded)
        levels = std::min(levels, face.levels.size());
    render::gpu::ImageData data;
    data.width = data.height = decoded->front().width;
    data.layers = cube_faces;
    data.mip_levels = static_cast<std::uint32_t>(levels);
    data.format = render::gpu::PixelFormat::Rgba8;
    // Bytes are laid out face by face, and within a face level by level. For size 4 with 3 levels
    // in RGBA8, a face takes 64 + 16 + 4 = 84 bytes and the cube 504.
    for (const DecodedMips& face : *decoded)
        for (std::size_t level = 0; level < levels; ++level)
            data.bytes.insert(data.bytes.end(), face.levels[level].begin(), face.levels[level].end());
    // The total and the event read the data here because it is moved into the image below.
    translator.textures.bytes += data.bytes.size();
    havenrun::write_event("cubemap_uploaded", fmt::format("cubemap={} size={} mips={} bytes={}", havenrun::field_value(path), data.width,
                                                          data.mip_levels, data.bytes.size()));
    render::gpu::Image image;
    image.data = std::move(data);
    image.sampler = cube_sampler();
    return translator.textures.images->add(std::move(image));
}

// Enters `source` under `key` when the key has none, or (with `upgrade`) one of a lower rank.
void enter_source(MaterialTranslator& translator, const std::string& key, CoordinateSource source, bool upgrade)
{
    // The first call for a key stores its source. Later calls change it only with upgrade and a
    // strictly higher rank, so between equal ranks the earlier one stays. try_emplace gets a copy,
    // which leaves source usable for the replacement.
    auto [found, fresh] = translator.coordinate_sources.try_emplace(key, source);
    if (!fresh && upgrade && found->second.rank < source.rank)
        found->second = std::move(source);
}

// These words have to match the labels that the attach functions in the combiner step pass on.
// "glow_layer_not_drawn" is not among them, so it counts as undrawn.
bool drawn_label(const std::string& label)
{
    return label == "stages" || label == "glow_stages" || label == "additive_stages";
}

} // namespace

// Uploads a cubemap once per path. A failure is stored as an empty result, so a cubemap that can't
// be decoded isn't tried again for the next material. For a known path the faces argument is not
// looked at.
std::optional<ImageHandle> upload_cubemap(MaterialTranslator& translator, const PackageObject& cubemap,
                                          const std::vector<PackageObject>& faces)
{
    const std::string path = pkg_assets::package::object_path(cubemap);
    if (const auto known = translator.cubemaps.find(path); known != translator.cubemaps.end())
        return known->second;
    const auto cube = make_cube(translator, path, faces);
    translator.cubemaps.emplace(path, cube);
    return cube;
}

// Makes the environment version of a standard material. The result is empty if there is no store
// for it, or if the cubemap, the mask or the standard material can't be had.
std::optional<EnvHandle> env_material(MaterialTranslator& translator, const StandardHandle& standard,
                                      const mat::MaskedEnvMap& env)
{
    if (!translator.envs)
        return std::nullopt;
    const auto cube = upload_cubemap(translator, env.cubemap, env.faces);
    if (!cube)
        return std::nullopt;
    const FetchResult mask = fetch_texture(translator.textures, env.mask_texture);
    if (!mask)
        return std::nullopt;
    const render::gpu::StandardMaterial* base = translator.standards->get(standard);
    if (!base)
        return std::nullopt;
    namespace flag = render::env_map::env_flag;
    render::env_map::EnvMaterial material;
    // The standard material is copied, so making the copy unlit leaves the original as it was.
    material.base = *base;
    material.base.unlit = true;
    material.base.version = 0;
    material.extension.flags = (env.env_from_material2 ? flag::swap_layers : 0u) |
                               (env.invert_mask ? flag::invert_mask : 0u) | (env.camera_space ? flag::camera_space : 0u);
    material.extension.cubemap = *cube;
    material.extension.mask = mask->image;
    return translator.envs->add(std::move(material));
}

// Tries to draw a material through its masked environment map and logs the result. Only a material
// with a texture that is neither additive nor modulated is tried, but each one with a masked map
// gets the event.
void environment_map(MaterialTranslator& translator, const std::string& name, const StandardHandle& standard,
                     const mat::MaterialDesc& desc)
{
    if (!desc.masked_env_map)
        return;
    const mat::MaskedEnvMap& env = *desc.masked_env_map;
    const MaterialKey key = material_key(standard);
    if (desc.texture && desc.blend != mat::MaterialBlend::Additive && !desc.modulate)
        if (const auto made = env_material(translator, standard, env)) {
            DrawnEntry entry;
            entry.kind = DrawnAs::env;
            entry.env = *made;
            translator.drawn_as[key] = std::move(entry);
        }
    std::vector<std::string> faces;
    for (const PackageObject& face : env.faces)
        faces.push_back(havenrun::field_value(pkg_assets::package::object_path(face)));
    // Looked up after the attempt, so the event names the new entry, an entry made earlier by
    // another step, or none.
    const auto drawn = translator.drawn_as.find(key);
    havenrun::write_event(
        "material_env",
        fmt::format("material={} cubemap={} faces=[{}] env_input={} mask={} invert_mask={} space={} texture={} "
                    "blend={} drawn={}",
                    havenrun::field_value(name), havenrun::field_value(pkg_assets::package::object_path(env.cubemap)), fmt::join(faces, ","),
                    env.env_from_material2 ? "Material2" : "Material1",
                    havenrun::field_value(pkg_assets::package::object_path(env.mask_texture)), env.invert_mask,
                    env.camera_space ? "camera" : "world",
                    desc.texture ? havenrun::field_value(pkg_assets::package::object_path(*desc.texture)) : std::string("none"),
                    mat::blend_name(desc.blend),
                    drawn_as_name(drawn == translator.drawn_as.end() ? std::nullopt
                                                                     : std::optional(drawn->second.kind))));
}

// Notes for the statistics how a combiner's textures get their coordinates. An undrawn combiner is
// entered under its own path, with rank 1 for "env_map" and 0 for other reasons. A drawn one is
// entered under the path of each texture it samples, with rank 1 or 2.
void coordinate_sources(MaterialTranslator& translator, const std::string& name, const mat::CombinerStages& combiner,
                        const std::string& label)
{
    translator.coordinate_labels[name] = label;
    const std::uint8_t operation = combiner.combine_operation;
    if (label == "env_map") {
        enter_source(translator, combiner.combiner_path, {"env_map_path", operation, 1}, false);
        return;
    }
    if (!drawn_label(label)) {
        enter_source(translator, combiner.combiner_path, {label, operation, 0}, false);
        return;
    }
    if (!combiner.list)
        return;
    // One environment label on the list marks all its texture stages as env_map_transform, not
    // just the stage that caused it.
    const bool transformed = comb::env_map_label(*combiner.list).has_value();
    const CoordinateSource source = transformed ? CoordinateSource{"env_map_transform", operation, 1}
                                                : CoordinateSource{"-", operation, 2};
    // With upgrade on, a texture shared by several combiners keeps its best rank: 1 from one
    // material and 2 from another end as 2, in either order. The opacity texture isn't entered,
    // since build_comb_program adds that stage to its own copy of the list.
    for (const comb::CombinerStage& stage : combiner.list->stages)
        if (const auto* texture = std::get_if<comb::TextureInput>(&stage.input))
            enter_source(translator, pkg_assets::package::object_path(texture->texture), source, true);
}

} // namespace world::map
