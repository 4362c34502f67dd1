/*
 * Builds a zed that can be animated without asset files: body_class assembles a mesh and an
 * animation, runs them through build_skinned_model and fills in the class's indices by hand.
 * BodyWorld does this once and hands out zeds that own copies of the part meshes in its shared
 * store. Bones and sequences are referred to by position, so a change to either order has to be
 * carried through tracks, parents, influences and indices alike.
 */
#pragma once
// A zed class built in code: five bones (root, spine, head, left thigh, left
// calf) with tags on them, one point per bone, and the sequences Walk (20
// frames, notifies at 19.8 and 0.2), Flinch, One (a single frame) and
// KnockDown; a body frame over a world of its own.
#include "render/skinned_support.hpp"
#include "zeds/zed/animate_system.hpp"

#include <memory>

namespace zeds::zed::testing {

namespace rs = render::skinned::testing;
using pkg_assets::skeletal::AnimNotify;

inline AnimNotify sound_at(std::string sound, float time, float radius)
{
    AnimNotify notify;
    notify.sound = pkg_assets::skeletal::NotifySound{std::move(sound), 0.7f, radius, false};
    notify.time = time;
    return notify;
}

inline pkg_assets::skeletal::AnimSequence still(std::string name, std::uint32_t frames, float length)
{
    std::vector<pkg_assets::skeletal::AnimTrack> tracks;
    // Positions are relative to the parent bone: the head sits 10 above a spine that is itself 10
    // up, so 20 above the root.
    const std::array<render::skinned::Vec3, 5> at{{{0, 0, 0}, {0, 0, 10}, {0, 0, 10}, {0, 5, -5}, {0, 0, -10}}};
    for (const auto& p : at)
        tracks.push_back(rs::still_track({0, 0, 0, 1}, p));
    auto s = rs::sequence(std::move(name), std::move(tracks), length);
    s.frame_count = frames;
    return s;
}

inline pkg_assets::skeletal::MeshSocket tag(std::string alias, std::string bone)
{
    return {std::move(alias), std::move(bone), {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

// Values must follow the order of animation.sequences in body_class.
enum Seq : std::size_t { WALK = 0, FLINCH = 1, ONE = 2, KNOCK_DOWN = 3 };

inline ZedClass body_class(core::Assets<render::gpu::Mesh>& meshes)
{
    render::skinned::SkeletalMeshData mesh;
    // The number is the parent's index, and the root names itself.
    mesh.bones = {rs::bone("Root", 0, {0, 0, 0}), rs::bone("Spine", 0, {0, 0, 10}), rs::bone("Head", 1, {0, 0, 10}),
                  rs::bone("LThigh", 0, {0, 5, -5}), rs::bone("LCalf", 3, {0, 0, -10})};
    mesh.points = {{0, 0, 0}, {0, 0, 10}, {0, 0, 22}, {0, 5, -5}, {0, 5, -15}};
    mesh.wedges = rs::wedge_per_point(5);
    mesh.faces = {rs::MeshFace{{0, 1, 2}, 0}, rs::MeshFace{{2, 3, 4}, 0}};
    mesh.influences = {{0, 0, 1.0f}, {1, 1, 1.0f}, {2, 2, 1.0f}, {3, 3, 1.0f}, {4, 4, 1.0f}};
    mesh.material_textures = {0};
    mesh.scale = {1, 1, 1};
    mesh.sockets = {tag("head", "Head"), tag("neck", "Spine"), tag("lthigh", "LThigh"), tag("lleg", "LThigh")};
    render::skinned::MeshAnimationData animation;
    animation.bone_names = {"Root", "Spine", "Head", "LThigh", "LCalf"};
    auto walk = still("Walk", 20, 20.0f);
    // Times are fractions of the 20 frames: 0.99 gives 19.8 and 0.01 gives 0.2. The later one is
    // listed first, so code that assumes sorted notifies is caught.
    walk.notifies = {sound_at("Test.Late", 0.99f, 0.0f), sound_at("Test.Early", 0.01f, 100.0f)};
    animation.sequences = {walk, still("Flinch", 10, 10.0f), still("One", 1, 1.0f), still("KnockDown", 10, 10.0f)};
    auto built = render::skinned::build_skinned_model(std::move(mesh), std::move(animation), true, "Test.Zed", meshes, {});
    // A failed build marks the test as failed but does not stop it; the class is then returned
    // with an empty model.
    EXPECT_TRUE(built) << (built ? "" : built.error());
    ZedClass zed_class;
    zed_class.class_name = "Test.Zed";
    if (built)
        zed_class.model = std::move(*built);
    zed_class.death = KNOCK_DOWN;
    zed_class.death_hold_frame = 3.0f;
    zed_class.hit_reactions = {FLINCH, std::nullopt, std::nullopt, std::nullopt};
    zed_class.spine_bone = 1;
    zed_class.head_bone = 2;
    zed_class.head_height = 2.0f;
    zed_class.collision_radius = 20.0f;
    zed_class.collision_height = 44.0f;
    return zed_class;
}

// A world, its meshes and a body frame writing into them.
struct BodyWorld {
    // Order matters: commands need the world, and the class and the frame need the meshes.
    core::World world;
    core::Commands commands{world};
    core::Assets<render::gpu::Mesh> meshes;
    ZedClass zed_class = body_class(meshes);
    animate::BodyFrame frame{commands, meshes};

    Zed zed(std::uint64_t id = 7)
    {
        Zed z;
        z.id = id;
        z.rng = 12345;
        z.health = 100.0f;
        // A copy per zed, so changing one body's meshes leaves the class's model and other zeds
        // alone.
        z.meshes = render::skinned::copy_part_meshes(zed_class.model, meshes);
        return z;
    }
};

} // namespace zeds::zed::testing
