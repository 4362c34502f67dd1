/*
 * Turns colour functions, boxes and sine tones into texture, object and sound exports, mesh data
 * and WAV bytes. Texels come row by row from a callback or ready-made from the caller, become one
 * mip level or a whole chain, and follow the property bytes in the export. Texture and object
 * exports go into the caller's writer, and the returned reference lets a later export name them.
 * The sound package alone creates its own writer and builds it to bytes. Nothing here keeps state
 * between calls.
 */
#include "sample_parts.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/wav_builder.hpp"

#include <cmath>

namespace havenrun::sample {
namespace {

// `top` must hold 64 x 64 texels of four bytes, 16384 in all, since the filter indexes it without
// a check. The chain runs 64, 32, 16, 8, 4, 2, 1, largest first.
std::vector<t::MipSpec> mip_chain(ByteVec top)
{
    std::vector<t::MipSpec> chain{{std::move(top), TEXTURE_SIZE, TEXTURE_SIZE}};
    // `side` is unsigned; halving 1 gives 0, which ends the loop after the 1 x 1 level.
    for (std::uint32_t side = TEXTURE_SIZE / 2; side >= 1; side /= 2) {
        // This reference holds only until the push_back below, which may move the chain's
        // elements, so each pass takes it anew.
        const ByteVec& above = chain.back().data;
        ByteVec level;
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                for (std::uint32_t c = 0; c < 4; ++c) {
                    std::uint32_t sum = 0;
                    // `k` walks a 2 x 2 block of the level above, which is side * 2 texels wide: k
                    // / 2 picks the row and k % 2 the column. The mean rounds down: 10, 11, 11 and
                    // 11 sum to 43 and give 10.
                    for (std::uint32_t k = 0; k < 4; ++k)
                        sum += above[((2 * y + k / 2) * side * 2 + 2 * x + k % 2) * 4 + c];
                    level.push_back(static_cast<std::uint8_t>(sum / 4));
                }
        chain.push_back({std::move(level), side, side});
    }
    return chain;
}

// UBits and VBits are the base-2 logarithm of the side, 6 for 64; they are written as literals and
// must change along with TEXTURE_SIZE.
t::PropertyWriter size_properties(t::PackageWriter& writer, std::uint8_t format)
{
    t::PropertyWriter properties(writer);
    properties.add_byte("Format", format)
        .add_int("USize", TEXTURE_SIZE)
        .add_int("VSize", TEXTURE_SIZE)
        .add_byte("UBits", 6)
        .add_byte("VBits", 6);
    return properties;
}

// The smallest exponent whose power of two reaches `size`: 64 gives 6, 100 gives 7, and 0 and 1
// both give 0.
std::uint8_t bits_for(std::uint32_t size)
{
    std::uint8_t bits = 0;
    while ((1u << bits) < size)
        ++bits;
    return bits;
}

} // namespace

std::int32_t add_sized_texture(t::PackageWriter& writer, const std::string& name, std::uint32_t width,
                               std::uint32_t height, const std::function<Texel(std::uint32_t, std::uint32_t)>& texel,
                               std::int32_t outer)
{
    ByteVec pixels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (const std::uint8_t b : texel(x, y))
                pixels.push_back(b);
    t::PropertyWriter properties(writer);
    properties.add_byte("Format", FORMAT_RGBA8)
        .add_int("USize", static_cast<std::int32_t>(width))
        .add_int("VSize", static_cast<std::int32_t>(height))
        .add_byte("UBits", bits_for(width))
        .add_byte("VBits", bits_for(height));
    return writer.add_export(
        t::ExportSpec{.class_ref = writer.import_class("Engine", "Texture"),
                      .outer = outer,
                      .name = name,
                      .data = t::concat({properties.bytes(), t::mip_list({{std::move(pixels), width, height}})})});
}

ByteVec rgba8_of(const std::function<Texel(std::uint32_t, std::uint32_t)>& texel)
{
    ByteVec pixels;
    for (std::uint32_t y = 0; y < TEXTURE_SIZE; ++y)
        for (std::uint32_t x = 0; x < TEXTURE_SIZE; ++x)
            for (const std::uint8_t b : texel(x, y))
                pixels.push_back(b);
    return pixels;
}

// `top` must already be encoded in `format`, as nothing here converts or measures it.
std::int32_t add_texture(t::PackageWriter& writer, const char* name, std::uint8_t format, ByteVec top,
                         std::int32_t palette)
{
    t::PropertyWriter properties = size_properties(writer, format);
    if (palette != 0)
        properties.add_object("Palette", palette);
    const ByteVec mips = t::mip_list({t::MipSpec{std::move(top), TEXTURE_SIZE, TEXTURE_SIZE}});
    return writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", "Texture"),
                                           .name = name,
                                           .data = t::concat({properties.bytes(), mips})});
}

std::int32_t add_mipped_texture(t::PackageWriter& writer, const char* name, ByteVec top,
                                const std::function<void(t::PropertyWriter&)>& more)
{
    t::PropertyWriter properties = size_properties(writer, FORMAT_RGBA8);
    // `more` is empty by default, and calling an empty std::function throws. It runs before the
    // property bytes are taken below, so what it adds lands in the same list as the sizes.
    if (more)
        more(properties);
    return writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", "Texture"),
                                           .name = name,
                                           .data = t::concat({properties.bytes(), t::mip_list(mip_chain(std::move(top)))})});
}

std::int32_t add_figure_skin(t::PackageWriter& writer, const std::string& name, const t::FigureColours& colours)
{
    return add_mipped_texture(writer, name.c_str(), rgba8_of([&](std::uint32_t x, std::uint32_t y) {
        const auto rgba = t::figure_skin_texel(colours, x, y);
        // Swaps the first and third channels into the stored blue-first order: {200, 100, 50, 255}
        // becomes {50, 100, 200, 255}.
        return Texel{rgba[2], rgba[1], rgba[0], rgba[3]};
    }));
}

std::int32_t add_object(t::PackageWriter& writer, const char* class_name, const char* name,
                        const std::function<void(t::PropertyWriter&)>& fill)
{
    t::PropertyWriter properties(writer);
    // Called without a test, so `fill` must not be empty; pass a function that does nothing for an
    // object without properties.
    fill(properties);
    return writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", class_name),
                                           .name = name,
                                           .data = properties.bytes()});
}

t::StaticMeshSpec box_mesh(const std::array<float, 3>& half, float lift)
{
    struct Face {
        std::array<float, 3> normal, u, v;
    };
    // In each row u x v equals the normal. The corner order and the index list below rely on this,
    // so a row that breaks it would wind its face the wrong way.
    const Face faces[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    t::StaticMeshSpec mesh;
    mesh.box = {-half[0], -half[1], lift - half[2], half[0], half[1], lift + half[2]};
    std::vector<std::array<float, 2>> uvs;
    for (const Face& face : faces) {
        // Each face gets four vertices of its own, because corners shared between faces would need
        // several normals.
        const auto first = static_cast<std::uint16_t>(mesh.vertices.size());
        for (const auto& [a, b] : std::array<std::array<float, 2>, 4>{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}) {
            std::array<float, 6> vertex{};
            for (int k = 0; k < 3; ++k) {
                // The normal, u and v each lie on a different axis, so every coordinate comes out
                // as plus or minus its half extent. With half {10, 20, 30} and lift 30, the first
                // corner of the +x face is (10, -20, -30), which the lift moves to (10, -20, 0).
                vertex[k] = half[k] * (face.normal[k] + a * face.u[k] + b * face.v[k]);
                vertex[3 + k] = face.normal[k];
            }
            vertex[2] += lift;
            mesh.vertices.push_back(vertex);
            // Pushed in step with the vertices, so both lists share one index. The second
            // coordinate falls from 1 to 0 as b rises, so on the four sides it decreases with
            // height.
            uvs.push_back({(a + 1) * 0.5f, (1 - b) * 0.5f});
        }
        // Corners run counter-clockwise about the normal in the file's axes,
        // which turn clockwise in the engine's; list them the other way round.
        for (const std::uint16_t corner : {0, 2, 1, 0, 3, 2})
            mesh.indices.push_back(static_cast<std::uint16_t>(first + corner));
    }
    mesh.uv_streams = {uvs};
    return mesh;
}

ByteVec tone_wav(double frequency, std::uint32_t rate, std::uint32_t samples, bool loop)
{
    ByteVec body;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double phase = 2.0 * 3.14159265358979 * frequency * static_cast<double>(i) / rate;
        const auto sample = static_cast<std::int16_t>(std::lround(6000.0 * std::sin(phase)));
        // Low byte first, as WAV data requires. Going through uint16_t keeps the bit pattern of
        // negative samples: -2 is 0xFFFE and is stored as FE FF.
        body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) & 0xFF));
        body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    pkg_assets_testing::WavBuilder wav;
    wav.fmt(1, 1, rate, 16).data(body);
    // The loop ends on the last sample's index, so a looped tone needs at least one sample. It
    // repeats without a jump only if frequency * samples / rate is whole: 441 Hz at 22050 takes 50
    // samples a cycle.
    if (loop)
        wav.smpl(1, 0, samples - 1);
    return wav.bytes;
}

ByteVec sound_package_of(const std::vector<std::pair<std::string, ByteVec>>& sounds)
{
    t::PackageWriter writer;
    std::vector<std::pair<std::string, std::int32_t>> groups;
    // Exports a group on first use and returns the same reference afterwards, so sounds with the
    // same prefix share one Package export.
    const auto group_of = [&](const std::string& group) {
        for (const auto& [name, ref] : groups)
            if (name == group)
                return ref;
        const std::int32_t ref =
            writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Core", "Package"), .name = group});
        groups.emplace_back(group, ref);
        return ref;
    };
    for (const auto& [path, wav] : sounds) {
        // Splits at the first dot only: "a.b.c" becomes sound "b.c" in group "a", and a name
        // without a dot gets outer 0. The group is exported before its sound, which needs the
        // reference.
        const std::size_t dot = path.find('.');
        const std::int32_t outer = dot == std::string::npos ? 0 : group_of(path.substr(0, dot));
        const std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
        const ByteVec body = t::sound_body({.file_type = writer.name("WAV"), .weight = 1.0f, .data = wav});
        writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", "Sound"),
                                        .outer = outer,
                                        .name = name,
                                        .data = t::concat({t::PropertyWriter(writer).bytes(), body})});
    }
    return writer.build();
}

} // namespace havenrun::sample
