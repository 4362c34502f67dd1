/*
 * Turns plain spec structs into the serialised bodies of package exports: textures, palettes,
 * fonts, sounds, meshes and animations. Each builder appends fields to a ByteWriter in a fixed
 * order with no tags between them, so the order of the calls is the format. Optional declared
 * counts replace the number written in front of a list but not the entries after it, so a body can
 * disagree with its own header. Static meshes and the raw arrays of skeletal meshes hold absolute
 * file offsets; build_two_pass supplies the real positions by building the package once, parsing
 * it and building it again.
 */
#include "pkg_assets_testing/asset_builders.hpp"

#include "pkg_assets/package.hpp"
#include "pkg_assets_testing/fixtures.hpp"

#include <stdexcept>

namespace pkg_assets::testing {
namespace {

void floats(ByteWriter& w, std::initializer_list<float> values)
{
    for (const float v : values)
        w.f32(v);
}

// Zero bytes for a count that may be written negative on purpose.
std::size_t zero_bytes(std::int32_t count, std::size_t element_size)
{
    // The sign is tested before the cast, because a negative count cast to size_t would become a
    // huge length. A count of 3 with 4-byte elements gives 12, and -1 gives 0.
    return count > 0 ? static_cast<std::size_t>(count) * element_size : 0;
}

// Rotations, positions and times each carry their own count and are not checked against each
// other, so a track may hold one position and many rotations. An empty track still takes 7 bytes:
// the u32 and three one-byte counts.
void track(ByteWriter& w, const TrackSpec& t)
{
    w.u32(0);
    w.compact(static_cast<std::int32_t>(t.rotations.size()));
    for (const auto& q : t.rotations)
        floats(w, {q[0], q[1], q[2], q[3]});
    w.compact(static_cast<std::int32_t>(t.positions.size()));
    for (const auto& p : t.positions)
        floats(w, {p[0], p[1], p[2]});
    w.compact(static_cast<std::int32_t>(t.times.size()));
    for (const float time : t.times)
        w.f32(time);
}

} // namespace

// Eight bytes, little-endian. The two endpoints are written in the order given and never sorted,
// so the caller chooses the DXT1 block mode through which one is larger.
ByteVec dxt_colour_block(std::uint16_t colour0, std::uint16_t colour1, std::uint32_t indices)
{
    ByteWriter w;
    w.u16(colour0).u16(colour1).u32(indices);
    return w.take();
}

// Eight bytes: two endpoints and the low 48 bits of `indices`, lowest byte first, which is 3 bits
// for each of 16 texels. The top 16 bits of `indices` are dropped without an error.
ByteVec dxt5_alpha_block(std::uint8_t alpha0, std::uint8_t alpha1, std::uint64_t indices)
{
    ByteWriter w;
    w.u8(alpha0).u8(alpha1);
    for (int i = 0; i < 6; ++i)
        w.u8(static_cast<std::uint8_t>(indices >> (8 * i)));
    return w.take();
}

ByteVec mip_list(const std::vector<MipSpec>& mips, std::optional<std::int32_t> declared_count)
{
    ByteWriter w;
    // With two mips and a declared count of 5 the header says 5 while two entries follow.
    // `declared_length` does the same for the data of one mip.
    w.compact(declared_count.value_or(static_cast<std::int32_t>(mips.size())));
    for (const MipSpec& mip : mips) {
        w.u32(0);
        w.compact(mip.declared_length.value_or(static_cast<std::int32_t>(mip.data.size())));
        w.raw(mip.data);
        w.u32(mip.width).u32(mip.height).u8(0).u8(0);
    }
    return w.take();
}

ByteVec palette_body(const std::vector<std::array<std::uint8_t, 4>>& colours, std::optional<std::int32_t> declared_count)
{
    ByteWriter w;
    w.compact(declared_count.value_or(static_cast<std::int32_t>(colours.size())));
    for (const auto& c : colours)
        w.raw({c[0], c[1], c[2], c[3]});
    return w.take();
}

// The glyph, texture and remap counts can each be overridden on their own. A glyph entry is 17
// bytes: four i32 and the texture index byte.
ByteVec font_body(const FontSpec& font)
{
    ByteWriter w;
    w.compact(font.character_count.value_or(static_cast<std::int32_t>(font.glyphs.size())));
    for (const GlyphSpec& g : font.glyphs)
        w.i32(g.start_u).i32(g.start_v).i32(g.u_size).i32(g.v_size).u8(g.texture_index);
    w.compact(font.texture_count.value_or(static_cast<std::int32_t>(font.textures.size())));
    for (const std::int32_t ref : font.textures)
        w.compact(ref);
    w.i32(font.kerning);
    w.compact(font.remap_count.value_or(static_cast<std::int32_t>(font.remap.size())));
    for (const auto& [character, glyph] : font.remap)
        w.u16(character).u16(glyph);
    // Written as given, not worked out from the number of remap pairs above.
    w.u32(font.remapped);
    w.raw(font.trailing);
    return w.take();
}

// The written size covers `data` and leaves out `trailing`: 100 bytes of data and 4 trailing bytes
// give a size of 100, with the 4 bytes following the counted block.
ByteVec sound_body(const SoundSpec& sound)
{
    ByteWriter w;
    w.compact(sound.file_type).f32(sound.weight).u32(0);
    w.compact(sound.declared_size.value_or(static_cast<std::int32_t>(sound.data.size())));
    w.raw(sound.data).raw(sound.trailing);
    return w.take();
}

// `property_bytes` and `serial_offset` matter just for the version offset near the end; a mesh
// without a collision part returns before they are used.
ByteVec static_mesh_body(const StaticMeshSpec& mesh, std::size_t property_bytes, std::size_t serial_offset)
{
    ByteWriter w;
    for (const float v : mesh.box)
        w.f32(v);
    w.u8(0).zeros(16);
    w.compact(static_cast<std::int32_t>(mesh.sections.size()));
    for (const auto& [first, triangles] : mesh.sections)
        w.u32(0).u16(first).u16(0).u16(0).u16(0).u16(triangles);
    w.zeros(6 * 4 + 1);
    w.compact(static_cast<std::int32_t>(mesh.vertices.size()));
    for (const auto& v : mesh.vertices)
        for (const float f : v)
            w.f32(f);
    w.u32(0);
    // `colours` and `alphas` are counts, not lists: the entries are zero bytes, four for each. A
    // negative count is written as it stands and followed by no entries.
    w.compact(mesh.colours).zeros(zero_bytes(mesh.colours, 4)).u32(0);
    w.compact(mesh.alphas).zeros(zero_bytes(mesh.alphas, 4)).u32(0);
    w.compact(mesh.declared_uv_streams.value_or(static_cast<std::int32_t>(mesh.uv_streams.size())));
    // Each stream has its own count, which is not compared with the number of vertices, so streams
    // shorter or longer than the vertex list can be written.
    for (const auto& stream : mesh.uv_streams) {
        w.compact(static_cast<std::int32_t>(stream.size()));
        for (const auto& uv : stream)
            w.f32(uv[0]).f32(uv[1]);
        w.u32(0).u32(0);
    }
    w.compact(static_cast<std::int32_t>(mesh.indices.size()));
    for (const std::uint16_t index : mesh.indices)
        w.u16(index);
    w.u32(0);
    if (!mesh.collision_part)
        return w.take();
    w.compact(0).u32(0); // no wireframe indices
    w.compact(mesh.collision_model);
    w.compact(mesh.collision_nodes).zeros(zero_bytes(mesh.collision_nodes, 32));
    w.compact(static_cast<std::int32_t>(mesh.collision_triangles.size()));
    for (const auto& t : mesh.collision_triangles)
        w.u16(t[0]).u16(t[1]).u16(t[2]).u16(t[3]);
    // The file position right after the u32 that stores it, hence the extra 4. It must be worked
    // out before that u32 is appended, since w.size() grows with it. With the export at 1000, 20
    // property bytes and 300 bytes written so far, the result is 1324.
    const std::size_t version_at = serial_offset + property_bytes + w.size() + 4;
    w.u32(mesh.version_offset.value_or(static_cast<std::uint32_t>(version_at)));
    // Without a version the body stops here, and a computed offset then points just past its last
    // byte.
    if (mesh.mesh_version)
        w.i32(*mesh.mesh_version);
    return w.take();
}

// Form for a single export: it wraps `make` to drop the index and passes on a list of one
// reference.
ByteVec build_two_pass(PackageWriter& writer, std::int32_t export_ref,
                       const std::function<ByteVec(std::size_t serial_offset)>& make, const Layout& layout)
{
    return build_two_pass(writer, std::vector<std::int32_t>{export_ref},
                          [&](std::size_t, std::size_t serial_offset) { return make(serial_offset); }, layout);
}

// Runs `make` twice for each export, first with offset 0 and then with the offset found in the
// parsed first build. `make` must return the same number of bytes for any offset, or the exports
// would move and the second set of offsets would be wrong; the builders here keep to that by
// storing offsets as fixed four-byte values. References must be positive, because reference 1 is
// read from exports[0].
ByteVec build_two_pass(PackageWriter& writer, const std::vector<std::int32_t>& export_refs,
                       const std::function<ByteVec(std::size_t which, std::size_t serial_offset)>& make,
                       const Layout& layout)
{
    for (std::size_t i = 0; i < export_refs.size(); ++i)
        writer.export_spec(export_refs[i]).data = make(i, 0);
    const ByteVec first = writer.build(layout);
    auto parsed = parse_bytes(first);
    if (!parsed)
        throw std::runtime_error("two-pass build: the first pass does not parse");
    for (std::size_t i = 0; i < export_refs.size(); ++i)
        writer.export_spec(export_refs[i]).data =
            make(i, parsed->exports[static_cast<std::size_t>(export_refs[i] - 1)].serial_offset);
    return writer.build(layout);
}

// `at` is the distance from the start of the export to the first byte written here, so it includes
// the property block. Each array starts with the absolute file position of its own end.
ByteVec raw_arrays(const RawArrays& raw, std::size_t at, std::size_t serial_offset)
{
    ByteWriter w;
    const auto lazy = [&](std::size_t count, std::size_t element_size, const std::function<void(ByteWriter&)>& body) {
        ByteWriter elements;
        body(elements);
        const std::size_t count_bytes = compact(static_cast<std::int32_t>(count)).size();
        // The end counts the offset field, the count and the elements, and reads w.size() before
        // this array is appended. For two points at the start, with `serial_offset` 1000 and `at`
        // 200, it is 1000 + 200 + 0 + 4 + 1 + 24 = 1229. `element_size` must equal what `body`
        // writes for one element, or the end is off by the difference for each.
        const std::size_t end = serial_offset + at + w.size() + 4 + count_bytes + count * element_size;
        w.u32(static_cast<std::uint32_t>(end)).compact(static_cast<std::int32_t>(count)).raw(elements.bytes());
    };
    lazy(raw.points.size(), 12, [&](ByteWriter& e) {
        for (const auto& p : raw.points)
            floats(e, {p[0], p[1], p[2]});
    });
    lazy(raw.wedges.size(), 10, [&](ByteWriter& e) {
        for (const auto& [point, u, v] : raw.wedges)
            e.u16(point).f32(u).f32(v);
    });
    lazy(raw.faces.size(), 12, [&](ByteWriter& e) {
        // The material index is narrowed to one byte, so values above 255 wrap.
        for (const auto& f : raw.faces)
            e.u16(f[0]).u16(f[1]).u16(f[2]).u8(static_cast<std::uint8_t>(f[3])).u8(0).u32(0);
    });
    lazy(raw.influences.size(), 8, [&](ByteWriter& e) {
        for (const auto& [weight, point, bone] : raw.influences)
            e.f32(weight).u16(point).u16(bone);
    });
    // An empty array still has its end offset and a zero count, 5 bytes in all.
    lazy(0, 2, [](ByteWriter&) {});
    lazy(0, 2, [](ByteWriter&) {});
    return w.take();
}

ByteVec skeletal_body(const SkeletalSpec& mesh, std::size_t property_bytes, std::size_t serial_offset)
{
    ByteWriter w;
    w.zeros(41).i32(mesh.version).u32(0);
    w.compact(1).u32(0); // one skipped vertex entry
    w.compact(static_cast<std::int32_t>(mesh.textures.size()));
    for (const std::int32_t ref : mesh.textures)
        w.compact(ref);
    floats(w, {mesh.scale[0], mesh.scale[1], mesh.scale[2]});
    floats(w, {mesh.origin[0], mesh.origin[1], mesh.origin[2]});
    w.i32(mesh.rotation[0]).i32(mesh.rotation[1]).i32(mesh.rotation[2]);
    w.compact(1).u16(0);      // face levels
    w.compact(1).zeros(8);    // faces
    w.compact(0);             // collapses
    w.compact(1).zeros(10);   // lod wedges
    // Each entry is an index into the texture list written earlier, so a face's material number
    // leads to a texture in two steps.
    w.compact(static_cast<std::int32_t>(mesh.material_textures.size()));
    for (const std::int32_t texture : mesh.material_textures)
        w.u32(0).i32(texture);
    w.zeros(24).zeros(62);
    w.compact(static_cast<std::int32_t>(mesh.bones.size()));
    for (const BoneSpec& b : mesh.bones) {
        w.compact(b.name).u32(0);
        floats(w, {b.orientation[0], b.orientation[1], b.orientation[2], b.orientation[3]});
        floats(w, {b.position[0], b.position[1], b.position[2]});
        w.u32(0).zeros(12).u32(0).u32(b.parent);
    }
    w.compact(mesh.animation);
    w.raw(mesh.between);
    // w.size() is read after `between` has been appended, so the length of that block is already
    // part of the arrays' position. Anything added before this line moves the stored offsets along
    // with it.
    w.raw(raw_arrays(mesh.raw, property_bytes + w.size(), serial_offset));
    w.raw(mesh.after);
    return w.take();
}

// The matrix values count upward, so each float can be told from the next: with two frames and a
// first value of 0, the frames hold 0 to 11 and 12 to 23. The lengths of the alias and bone lists
// are not compared, and a negative frame count is written with no floats after it.
ByteVec socket_block(const std::vector<std::int32_t>& aliases, const std::vector<std::int32_t>& bone_names,
                     std::int32_t frames, float first_value)
{
    ByteWriter w;
    w.compact(static_cast<std::int32_t>(aliases.size()));
    for (const std::int32_t a : aliases)
        w.compact(a);
    w.compact(static_cast<std::int32_t>(bone_names.size()));
    for (const std::int32_t b : bone_names)
        w.compact(b);
    w.compact(frames);
    for (std::int32_t i = 0; i < frames; ++i)
        for (int k = 0; k < 12; ++k)
            w.f32(first_value + static_cast<float>(i * 12 + k));
    return w.take();
}

// Chunks and sequences are two separately counted lists. The package builders append one of each
// at a time, so that chunk i holds the keys of sequence i.
ByteVec animation_body(const AnimationSpec& animation)
{
    ByteWriter w;
    w.u32(0);
    w.compact(static_cast<std::int32_t>(animation.bones.size()));
    for (const std::int32_t bone : animation.bones)
        w.compact(bone).u32(0).u32(0);
    w.compact(static_cast<std::int32_t>(animation.chunks.size()));
    for (const ChunkSpec& chunk : animation.chunks) {
        floats(w, {0, 0, 0});
        w.f32(chunk.length).u32(0).u32(0);
        w.compact(1).u32(0); // one bone index
        w.compact(static_cast<std::int32_t>(chunk.tracks.size()));
        for (const TrackSpec& t : chunk.tracks)
            track(w, t);
        // Override bytes replace the whole extra track. An empty override means none was given, so
        // it cannot be used to leave the track out.
        if (chunk.extra_override.empty())
            track(w, chunk.extra);
        else
            w.raw(chunk.extra_override);
    }
    w.compact(static_cast<std::int32_t>(animation.sequences.size()));
    for (const SequenceSpec& s : animation.sequences) {
        w.u32(0).compact(s.name);
        // The sequence's own name is written a second time as its group.
        w.compact(1).compact(s.name); // one group
        w.u32(0).i32(s.frames);
        w.compact(static_cast<std::int32_t>(s.notifies.size()));
        for (const NotifySpec& n : s.notifies)
            w.f32(n.time).compact(n.function).compact(n.object);
        w.f32(s.rate);
    }
    w.raw(animation.trailing);
    return w.take();
}

} // namespace pkg_assets::testing
