#pragma once
// Building blocks shared by the packages of the sample install: textures of
// generated texels, plain objects with properties, packages of named sounds
// and tones as WAV files.
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/figure_package.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace havenrun::sample {

namespace t = pkg_assets::testing;
using t::ByteVec;

inline constexpr std::uint32_t TEXTURE_SIZE = 64;
inline constexpr std::uint8_t FORMAT_P8 = 0, FORMAT_DXT1 = 3, FORMAT_RGBA8 = 5, FORMAT_DXT5 = 8;

// One texel as stored: blue, green, red, alpha.
using Texel = std::array<std::uint8_t, 4>;

// TEXTURE_SIZE² texels from a function of (x, y).
ByteVec rgba8_of(const std::function<Texel(std::uint32_t, std::uint32_t)>& texel);

// A texture export of one TEXTURE_SIZE² level in `format`, with its palette when not 0.
std::int32_t add_texture(t::PackageWriter& writer, const char* name, std::uint8_t format, ByteVec top,
                         std::int32_t palette = 0);

// An RGBA8 texture with its whole mip chain (box-filtered down to 1 x 1); `more`
// adds properties.
std::int32_t add_mipped_texture(t::PackageWriter& writer, const char* name, ByteVec top,
                                const std::function<void(t::PropertyWriter&)>& more = {});

// An RGBA8 texture of one level of any size, in the group `outer` (0: none).
std::int32_t add_sized_texture(t::PackageWriter& writer, const std::string& name, std::uint32_t width,
                               std::uint32_t height, const std::function<Texel(std::uint32_t, std::uint32_t)>& texel,
                               std::int32_t outer = 0);

// A figure's skin of TEXTURE_SIZE² texels with its mip chain, in `colours`.
std::int32_t add_figure_skin(t::PackageWriter& writer, const std::string& name, const t::FigureColours& colours);

// An export of the Engine class `class_name` holding the properties `fill` writes.
std::int32_t add_object(t::PackageWriter& writer, const char* class_name, const char* name,
                        const std::function<void(t::PropertyWriter&)>& fill);

// A box of 24 vertices with face normals, `half` its half extents, centred
// `lift` above its origin: the four sides first, then top and bottom, two
// triangles each, and one texture coordinate stream; no sections.
t::StaticMeshSpec box_mesh(const std::array<float, 3>& half, float lift);

// A mono 16-bit sine tone of `samples` samples at `rate`, looped whole when `loop`.
ByteVec tone_wav(double frequency, std::uint32_t rate, std::uint32_t samples, bool loop);

// A sound package of plain sounds: (name, WAV bytes) each; a name "group.sound"
// puts the sound in that group.
ByteVec sound_package_of(const std::vector<std::pair<std::string, ByteVec>>& sounds);

} // namespace havenrun::sample
