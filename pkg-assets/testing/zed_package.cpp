/*
 * Builds a small package around one fixed ten-bone skeleton: a skeletal mesh, an optional
 * animation with notifies, and matching Karma XML. zed_package drives the work, and its
 * PackageWriter is shared by the helpers, which add imports and exports and return refs. Objects
 * are added before whatever refers to them, so animation and texture refs exist when the mesh body
 * is made.
 */
#include "pkg_assets_testing/zed_package.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <array>
#include <cmath>
#include <stdexcept>

namespace pkg_assets::testing {
namespace {

// A bone's parent index and its offset from that parent. The root names itself as parent.
struct BonePlace {
    std::uint32_t parent;
    std::array<float, 3> local;
};

// Root, spine, neck, head, left and right arm, left and right leg, barrel, tip.
constexpr std::array<BonePlace, 10> SKELETON{{
    {0, {0, 0, 0}},
    {0, {0, 0, 20}},
    {1, {0, 0, 20}},
    {2, {0, 0, 8}},
    {1, {0, -10, 15}},
    {1, {0, 10, 15}},
    {0, {0, -5, -2}},
    {0, {0, 5, -2}},
    {5, {10, 0, 0}},
    {8, {5, 0, 0}},
}};

// Sums the offsets from the bone up to the root. Adding them is enough because the mesh bones
// carry the identity rotation. For the tip, bone 9, the path 9, 8, 5, 1, 0 gives (15, 10, 35).
std::array<float, 3> model_position(std::size_t bone)
{
    std::array<float, 3> at{};
    for (std::size_t b = bone;; b = SKELETON[b].parent) {
        for (int k = 0; k < 3; ++k)
            at[k] += SKELETON[b].local[k];
        // The test comes after the addition so that the root's own offset counts. It must be
        // there, as the root is its own parent and the walk would not end.
        if (b == 0)
            break;
    }
    return at;
}

constexpr std::uint32_t EXTRA_PARENT = 1; // the spine
constexpr std::array<float, 3> EXTRA_PLACE{0, 0, 10};

// Bones past the ten fixed ones all get the same place, 10 above the spine.
BonePlace place_of(std::size_t bone)
{
    return bone < SKELETON.size() ? SKELETON[bone] : BonePlace{EXTRA_PARENT, EXTRA_PLACE};
}

// Gives every bone a track with the same number of keys, one per frame. Tracks follow bone order,
// the ten fixed bones first and then the extra ones, just as zed_package lists the animation's
// bone names.
ChunkSpec sequence_chunk(const ZedSequenceSpec& sequence, std::size_t bone_count)
{
    ChunkSpec chunk;
    // A sequence with 0 frames still gets one key, though its default length stays 0.
    const std::int32_t keys = std::max(sequence.frames, 1);
    chunk.length = sequence.track_length.value_or(static_cast<float>(sequence.frames));
    for (std::size_t bone = 0; bone < bone_count; ++bone) {
        TrackSpec track;
        for (std::int32_t key = 0; key < keys; ++key) {
            std::array<float, 3> position = place_of(bone).local;
            // Heights replace the root's z key by key; keys past the end of the list keep the
            // skeleton's height.
            if (bone == 0 && static_cast<std::size_t>(key) < sequence.root_heights.size())
                position[2] = sequence.root_heights[static_cast<std::size_t>(key)];
            // The spine swings at the middle key alone: key 2 of 4, or key 0 if there is just one.
            const float angle = bone == 1 && key == keys / 2 ? sequence.spine_swing : 0.0f;
            // Quaternion for a turn about x, which takes half the angle. An angle of 0 gives (0,
            // 0, 0, 1), no turn.
            track.rotations.push_back({std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f)});
            track.positions.push_back(position);
            track.times.push_back(static_cast<float>(key));
        }
        chunk.tracks.push_back(std::move(track));
    }
    return chunk;
}

std::int32_t import_path(PackageWriter& writer, const std::string& path, const char* class_name)
{
    const auto dot = path.find('.');
    if (dot == std::string::npos)
        throw std::invalid_argument("not Package.Object: " + path);
    const std::int32_t package = writer.add_import({"Core", "Package", 0, path.substr(0, dot)});
    return writer.add_import({"Core", class_name, package, path.substr(dot + 1)});
}

// Gives each fixed bone a triangle of its own, bound to it with full weight, so moving a bone
// moves just its triangle. Extra bones get none.
RawArrays one_triangle_per_bone()
{
    RawArrays raw;
    for (std::size_t bone = 0; bone < SKELETON.size(); ++bone) {
        const std::array<float, 3> at = model_position(bone);
        // Points and wedges both grow by three per bone, so one number serves as index into
        // either: bone 3 starts at 9 in both.
        const auto first = static_cast<std::uint16_t>(raw.points.size());
        raw.points.push_back(at);
        raw.points.push_back({at[0] + 2, at[1], at[2]});
        raw.points.push_back({at[0], at[1] + 2, at[2] + 1});
        for (std::uint16_t k = 0; k < 3; ++k) {
            raw.wedges.emplace_back(static_cast<std::uint16_t>(first + k), k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f);
            raw.influences.emplace_back(1.0f, static_cast<std::uint16_t>(first + k), static_cast<std::uint16_t>(bone));
        }
        raw.faces.push_back({first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2), 0});
    }
    return raw;
}

ByteVec join(ByteVec a, const ByteVec& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// An effect class makes the notify an AnimNotify_Effect; without one it is an AnimNotify_Script
// and the bone is ignored. number goes into the export's name, so the caller must not repeat it
// within a package.
NotifySpec zed_notify_object(PackageWriter& writer, const ZedNotifySpec& notify, std::size_t number)
{
    PropertyWriter p(writer);
    p.add_name("NotifyName", notify.name);
    if (!notify.effect_class.empty()) {
        p.add_object("EffectClass", import_path(writer, notify.effect_class, "Class"));
        if (!notify.bone.empty())
            p.add_name("Bone", notify.bone);
    }
    const char* kind = notify.effect_class.empty() ? "AnimNotify_Script" : "AnimNotify_Effect";
    const std::int32_t object = writer.add_export({.class_ref = writer.import_class("Engine", kind),
                                                   .name = "Notify" + std::to_string(number),
                                                   .data = p.bytes()});
    return NotifySpec{notify.time, writer.name("Notify"), object};
}

ByteVec zed_package(const ZedMeshSpec& spec)
{
    // Later loops index spec.bones by skeleton position, so a shorter list would be read past its
    // end.
    if (spec.bones.size() != SKELETON.size())
        throw std::invalid_argument("a zed mesh has ten bones");
    PackageWriter writer;
    std::int32_t anims = 0;
    if (spec.with_animation) {
        AnimationSpec animation;
        for (const std::string& bone : spec.bones)
            animation.bones.push_back(writer.name(bone));
        for (const std::string& bone : spec.extra_bones)
            animation.bones.push_back(writer.name(bone));
        // Counts across all sequences, which keeps the Notify0, Notify1 names distinct in the
        // whole package.
        std::size_t notifies = 0;
        for (const ZedSequenceSpec& sequence : spec.sequences) {
            animation.chunks.push_back(sequence_chunk(sequence, SKELETON.size() + spec.extra_bones.size()));
            SequenceSpec out{writer.name(sequence.name), sequence.frames, {}, sequence.rate};
            for (const ZedNotifySpec& notify : sequence.notifies)
                out.notifies.push_back(zed_notify_object(writer, notify, notifies++));
            animation.sequences.push_back(std::move(out));
        }
        const ByteVec body = animation_body(animation);
        anims = writer.add_export({.class_ref = writer.import_class("Engine", "MeshAnimation"), .name = spec.animation,
                                   .data = join(PropertyWriter(writer).bytes(), body)});
    }
    SkeletalSpec mesh;
    // Without a texture the mesh has neither a texture list nor a material entry pointing into it.
    if (!spec.texture.empty()) {
        const std::int32_t package = writer.add_import({"Core", "Package", 0, spec.texture_package});
        mesh.textures = {writer.add_import({"Engine", "Texture", package, spec.texture})};
        mesh.material_textures = {0};
    }
    mesh.scale = spec.scale;
    for (std::size_t i = 0; i < SKELETON.size(); ++i)
        mesh.bones.push_back(BoneSpec{writer.name(spec.bones[i]), {0, 0, 0, 1}, SKELETON[i].local, SKELETON[i].parent});
    for (const std::string& bone : spec.extra_bones)
        mesh.bones.push_back(BoneSpec{writer.name(bone), {0, 0, 0, 1}, EXTRA_PLACE, EXTRA_PARENT});
    // Stays 0, no object, when the mesh is built without animation.
    mesh.animation = anims;
    if (!spec.tags.empty()) {
        std::vector<std::int32_t> aliases, bones;
        for (const auto& [alias, bone] : spec.tags) {
            aliases.push_back(writer.name(alias));
            bones.push_back(writer.name(bone));
        }
        mesh.between = socket_block(aliases, bones, static_cast<std::int32_t>(spec.tags.size()), 0.0f);
    }
    mesh.raw = one_triangle_per_bone();
    const ByteVec properties = PropertyWriter(writer).bytes();
    // Added without data, because build_two_pass needs the ref and supplies the offset that
    // skeletal_body takes. Everything else the callback uses is ready by then, so it adds nothing
    // to the package.
    const std::int32_t ref =
        writer.add_export({.class_ref = writer.import_class("Engine", "SkeletalMesh"), .name = spec.mesh});
    return build_two_pass(writer, ref, [&](std::size_t offset) {
        return join(properties, skeletal_body(mesh, properties.size(), offset));
    });
}

// One ball-shaped model serves three parts joined in a chain. The joint positions repeat the
// skeleton's offsets: the spine lies 20 above the root, and the head 28 above the spine (20 for
// the neck plus 8). low and high limit the hinge and are printed by std::to_string with six
// decimals, so 0.5 becomes 0.500000.
std::string zed_karma_asset(std::string_view id, float low, float high)
{
    const std::string axes = "<PRIMARY_AXIS1>1,0,0</PRIMARY_AXIS1><PRIMARY_AXIS2>1,0,0</PRIMARY_AXIS2>"
                             "<ORTHOGONAL_AXIS1>0,1,0</ORTHOGONAL_AXIS1><ORTHOGONAL_AXIS2>0,1,0</ORTHOGONAL_AXIS2>";
    return "<ASSET id=\"" + std::string(id) +
           "\"><GEOMETRY id=\"zed_ball\"><PRIMITIVE type=\"sphere\"><RADIUS>8</RADIUS>"
           "<TM>1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1</TM></PRIMITIVE></GEOMETRY>"
           "<MODEL id=\"zed_model\" geometry=\"zed_ball\"><DYNAMICS><MASS>0.5</MASS></DYNAMICS></MODEL>"
           "<PART id=\"Root\" model=\"zed_model\"/><PART id=\"Spine\" model=\"zed_model\" parent=\"Root\"/>"
           "<PART id=\"CHR_Head\" model=\"zed_model\" parent=\"Spine\"/>"
           "<JOINT type=\"hinge\" part1=\"Spine\" part2=\"Root\"><LOW_LIMIT>" +
           std::to_string(low) + "</LOW_LIMIT><HIGH_LIMIT>" + std::to_string(high) +
           "</HIGH_LIMIT><LIMITED>1</LIMITED><POS1>0,0,0</POS1><POS2>0,0,20</POS2>" + axes +
           "</JOINT><JOINT type=\"skeletal\" part1=\"CHR_Head\" part2=\"Spine\"><CONE_HALF_ANGLE_X>0.5"
           "</CONE_HALF_ANGLE_X><CONE_HALF_ANGLE_Y>0.5</CONE_HALF_ANGLE_Y><TWIST_HALF_ANGLE>0.3</TWIST_HALF_ANGLE>"
           "<POS1>0,0,0</POS1><POS2>0,0,28</POS2>" + axes + "</JOINT></ASSET>";
}

std::string zed_karma_file(std::string_view id, float low, float high)
{
    return "<KARMA>" + zed_karma_asset(id, low, high) + "</KARMA>\n";
}

} // namespace pkg_assets::testing
