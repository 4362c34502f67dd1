/*
 * Builds a whole package holding one animation and one or more skeletal meshes shaped like a flat
 * banner that swings from one edge. The animation is exported first, because the mesh body stores
 * its reference. Names and imports are added to the one shared writer while the specs are filled
 * in, before the two-pass build starts, so that both passes see the same tables.
 */
#include "pkg_assets_testing/banner_package.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <cmath>

namespace pkg_assets::testing {
namespace {

ByteVec join(ByteVec a, const ByteVec& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every key of the sequence: the edge bone (2) swings about the vertical,
// the others rest; sequence `index` swings by a wider angle than the one before.
ChunkSpec swinging_chunk(const BannerPackageSpec& spec, std::size_t index)
{
    ChunkSpec chunk;
    chunk.length = static_cast<float>(spec.frames);
    // Radians: sequence 0 reaches 0.5, sequence 1 reaches 0.75 and sequence 2 reaches 1.0.
    const float reach = 0.5f + 0.25f * static_cast<float>(index);
    for (std::size_t bone = 0; bone < spec.bones.size(); ++bone) {
        TrackSpec track;
        for (std::int32_t key = 0; key < spec.frames; ++key) {
            // One full sine over the sequence. The division is by the number of frames, so the
            // last key stops one step short of the start and a loop does not show the same pose
            // twice. With 32 frames, key 8 is the widest point. With no frames the loop is skipped
            // and the tracks stay empty.
            const float angle =
                bone == 2 ? reach * std::sin(6.2831853f * static_cast<float>(key) / static_cast<float>(spec.frames))
                          : 0.0f;
            // A unit quaternion about z as x, y, z, w, which is why the angle is halved.
            track.rotations.push_back({0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)});
            track.positions.push_back({0.0f, 0.0f, 0.0f});
            track.times.push_back(static_cast<float>(key));
        }
        chunk.tracks.push_back(std::move(track));
    }
    return chunk;
}

SkeletalSpec banner_mesh(PackageWriter& writer, const BannerPackageSpec& spec, std::int32_t animation)
{
    SkeletalSpec mesh;
    if (!spec.texture.empty()) {
        const std::int32_t package = writer.add_import({"Core", "Package", 0, spec.texture_package});
        mesh.textures = {writer.add_import({"Engine", "Texture", package, spec.texture})};
        mesh.material_textures = {0};
        if (!spec.second_texture.empty()) {
            const std::int32_t second = writer.add_import({"Engine", "Texture", package, spec.second_texture});
            // Fills all slots up to `second_slot` with the second texture, so that the index
            // stored below exists. A slot of 3 gives one first texture and three of the second.
            while (mesh.textures.size() <= spec.second_slot)
                mesh.textures.push_back(second);
            mesh.material_textures.push_back(static_cast<std::int32_t>(spec.second_slot));
        }
    }
    // Bones 0 and 1 have bone 0 as parent, later ones bone 1. All rest at the origin, so the
    // swinging bone turns about the banner's fixed edge.
    for (std::size_t i = 0; i < spec.bones.size(); ++i)
        mesh.bones.push_back(BoneSpec{writer.name(spec.bones[i]), {0, 0, 0, 1}, {0, 0, 0},
                                      static_cast<std::uint32_t>(i < 2 ? 0 : 1)});
    mesh.animation = animation;
    const float w = spec.width, h = spec.height;
    mesh.raw.points = {{0, 0, 0}, {0, 0, h}, {0, w, 0}, {0, w, h}};
    // Both sides, so the banner shows from either side whichever way it
    // swings. Each side has wedges of its own: sides sharing vertices would
    // cancel each other's normals and leave the banner unlit by its lights.
    mesh.raw.wedges = {{0, 0, 1}, {1, 0, 0}, {2, 1, 1}, {3, 1, 0}, {0, 0, 1}, {1, 0, 0}, {2, 1, 1}, {3, 1, 0}};
    // Material 1 exists just when both textures are named; otherwise the back faces share material
    // 0 with the front.
    const std::uint16_t back = spec.texture.empty() || spec.second_texture.empty() ? 0 : 1;
    // Wedges 4 to 7 repeat points 0 to 3, and their triangles wind the other way round.
    mesh.raw.faces = {{0, 2, 1, 0}, {1, 2, 3, 0}, {4, 5, 6, back}, {5, 7, 6, back}};
    // Points 0 and 1, the edge at y = 0, follow bone 1; points 2 and 3, the far edge, follow bone
    // 2. The spec therefore needs at least three bones.
    mesh.raw.influences = {{1.0f, 0, 1}, {1.0f, 1, 1}, {1.0f, 2, 2}, {1.0f, 3, 2}};
    return mesh;
}

} // namespace

ByteVec banner_package(const BannerPackageSpec& spec)
{
    PackageWriter writer;
    AnimationSpec animation;
    for (const std::string& bone : spec.bones)
        animation.bones.push_back(writer.name(bone));
    for (std::size_t i = 0; i < spec.sequences.size(); ++i) {
        animation.chunks.push_back(swinging_chunk(spec, i));
        animation.sequences.push_back(SequenceSpec{writer.name(spec.sequences[i]), spec.frames, {}, spec.rate});
    }
    const std::int32_t anims =
        writer.add_export({.class_ref = writer.import_class("Engine", "MeshAnimation"), .name = spec.animation,
                           .data = join(PropertyWriter(writer).bytes(), animation_body(animation))});
    const SkeletalSpec mesh = banner_mesh(writer, spec, anims);
    const ByteVec properties = PropertyWriter(writer).bytes();
    std::vector<std::int32_t> refs;
    refs.push_back(writer.add_export({.class_ref = writer.import_class("Engine", "SkeletalMesh"), .name = spec.mesh}));
    for (const std::string& name : spec.more_meshes)
        refs.push_back(writer.add_export({.class_ref = writer.import_class("Engine", "SkeletalMesh"), .name = name}));
    // All meshes share one body and differ in name and in the offsets inside it. The property
    // bytes are made once, so their length is the same in both passes.
    return build_two_pass(writer, refs, [&](std::size_t, std::size_t offset) {
        return join(properties, skeletal_body(mesh, properties.size(), offset));
    });
}

} // namespace pkg_assets::testing
