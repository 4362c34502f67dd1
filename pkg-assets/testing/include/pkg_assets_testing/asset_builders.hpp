#pragma once
// Export data of content objects for tests: textures and palettes, fonts,
// sounds, static meshes, skeletal meshes and animations, and DXT blocks built
// from chosen endpoint colours.
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace pkg_assets::testing {

// ---- DXT blocks ----

// A colour block: two 5:6:5 endpoints and sixteen 2-bit indices.
ByteVec dxt_colour_block(std::uint16_t colour0, std::uint16_t colour1, std::uint32_t indices);
// A DXT5 alpha block: two endpoints and sixteen 3-bit indices in the low 48 bits.
ByteVec dxt5_alpha_block(std::uint8_t alpha0, std::uint8_t alpha1, std::uint64_t indices);

// ---- textures, palettes, fonts, sounds ----

struct MipSpec {
    ByteVec data;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::optional<std::int32_t> declared_length; // written instead of data.size()
};

// The mip list that follows a texture's properties.
ByteVec mip_list(const std::vector<MipSpec>& mips, std::optional<std::int32_t> declared_count = std::nullopt);
// Property list bytes followed by colours (r, g, b, a as stored).
ByteVec palette_body(const std::vector<std::array<std::uint8_t, 4>>& colours,
                     std::optional<std::int32_t> declared_count = std::nullopt);

struct GlyphSpec {
    std::int32_t start_u = 0, start_v = 0, u_size = 0, v_size = 0;
    std::uint8_t texture_index = 0;
};

struct FontSpec {
    std::vector<GlyphSpec> glyphs;
    std::vector<std::int32_t> textures; // object references in the file's signed form
    std::int32_t kerning = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> remap;
    std::uint32_t remapped = 0;
    std::optional<std::int32_t> character_count, texture_count, remap_count; // declared instead
    ByteVec trailing;
};

// Everything after the font's property list.
ByteVec font_body(const FontSpec& font);

struct SoundSpec {
    std::int32_t file_type = 0; // name index
    float weight = 1;
    ByteVec data;
    std::optional<std::int32_t> declared_size;
    ByteVec trailing;
};

// Everything after the sound's property list.
ByteVec sound_body(const SoundSpec& sound);

// ---- static meshes ----

struct StaticMeshSpec {
    std::array<float, 6> box{};
    std::vector<std::pair<std::uint16_t, std::uint16_t>> sections; // first index, triangle count
    std::vector<std::array<float, 6>> vertices;                    // position, normal
    std::int32_t colours = 0;
    std::int32_t alphas = 0;
    std::vector<std::vector<std::array<float, 2>>> uv_streams;
    std::optional<std::int32_t> declared_uv_streams;
    std::vector<std::uint16_t> indices;
    // The collision part, written for packages of version 126 and later.
    bool collision_part = true;
    std::int32_t collision_model = 0;
    std::int32_t collision_nodes = 0;
    std::vector<std::array<std::uint16_t, 4>> collision_triangles; // three vertices, section
    std::optional<std::int32_t> mesh_version;                       // stored after the part, pointed at
    std::optional<std::uint32_t> version_offset;                    // written instead of the real offset
};

// Everything after the mesh's property list; `serial_offset` is the export's offset in the file.
ByteVec static_mesh_body(const StaticMeshSpec& mesh, std::size_t property_bytes, std::size_t serial_offset);

// Builds the package twice so that export data can hold absolute file offsets:
// `make` receives the export's serial offset (0 on the first pass).
ByteVec build_two_pass(PackageWriter& writer, std::int32_t export_ref,
                       const std::function<ByteVec(std::size_t serial_offset)>& make, const Layout& layout = {});
// The same for several exports, `which` naming the export's place in `export_refs`; their
// data sizes must not depend on the offsets.
ByteVec build_two_pass(PackageWriter& writer, const std::vector<std::int32_t>& export_refs,
                       const std::function<ByteVec(std::size_t which, std::size_t serial_offset)>& make,
                       const Layout& layout = {});

// ---- skeletal meshes and animations ----

struct BoneSpec {
    std::int32_t name = 0; // name index
    std::array<float, 4> orientation{0, 0, 0, 1};
    std::array<float, 3> position{};
    std::uint32_t parent = 0;
};

struct RawArrays {
    std::vector<std::array<float, 3>> points;
    std::vector<std::tuple<std::uint16_t, float, float>> wedges;
    std::vector<std::array<std::uint16_t, 4>> faces; // three wedges, material
    std::vector<std::tuple<float, std::uint16_t, std::uint16_t>> influences; // weight, point, bone
};

struct SkeletalSpec {
    std::int32_t version = 4;
    std::vector<std::int32_t> textures;
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> origin{};
    std::array<std::int32_t, 3> rotation{};
    std::vector<std::int32_t> material_textures;
    std::vector<BoneSpec> bones;
    std::int32_t animation = 0;
    ByteVec between; // bytes between the animation reference and the raw arrays
    RawArrays raw;
    ByteVec after;
};

// Everything after the mesh's property list (which is `property_bytes` long).
ByteVec skeletal_body(const SkeletalSpec& mesh, std::size_t property_bytes, std::size_t serial_offset);
// Lazy arrays as a mesh stores them, starting at `at` within the export data.
ByteVec raw_arrays(const RawArrays& raw, std::size_t at, std::size_t serial_offset);
// A socket block: aliases, bone names (name indices), then `frames` frames of twelve floats.
ByteVec socket_block(const std::vector<std::int32_t>& aliases, const std::vector<std::int32_t>& bone_names,
                     std::int32_t frames, float first_value = 1);

struct TrackSpec {
    std::vector<std::array<float, 4>> rotations;
    std::vector<std::array<float, 3>> positions;
    std::vector<float> times;
};

struct ChunkSpec {
    float length = 1;
    std::vector<TrackSpec> tracks;
    TrackSpec extra;
    ByteVec extra_override; // written instead of the extra track when not empty
};

struct NotifySpec {
    float time = 0;
    std::int32_t function = 0; // name index
    std::int32_t object = 0;   // object reference
};

struct SequenceSpec {
    std::int32_t name = 0; // name index
    std::int32_t frames = 1;
    std::vector<NotifySpec> notifies;
    float rate = 30;
};

struct AnimationSpec {
    std::vector<std::int32_t> bones; // name indices
    std::vector<ChunkSpec> chunks;
    std::vector<SequenceSpec> sequences;
    ByteVec trailing;
};

// Everything after the animation's property list.
ByteVec animation_body(const AnimationSpec& animation);

} // namespace pkg_assets::testing
