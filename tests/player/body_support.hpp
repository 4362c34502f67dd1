#pragma once
// Body models for the animation, pose and fire-effect tests: the two-bone
// skinned model of the skinned-mesh tests with still sequences of the given
// names (10 frames at 30 per second unless a length is given).
#include "player/body/animate.hpp"
#include "render/skinned_support.hpp"

#include <string>
#include <utility>
#include <vector>

namespace player::body::testing {

namespace rs = render::skinned::testing;

struct NamedSequence {
    std::string name;
    float length = 10.0f;
};

inline render::skinned::SkinnedModel two_bone_model(const std::vector<NamedSequence>& sequences,
                                                    render::skinned::SkeletalMeshData mesh = rs::two_bone_mesh())
{
    pkg_assets::skeletal::MeshAnimationData animation;
    animation.bone_names = {"Root", "Arm"};
    for (const NamedSequence& s : sequences) {
        auto sequence = rs::sequence(s.name, {rs::still_track({0, 0, 0, 1}, {0, 0, 0}),
                                              rs::still_track({0, 0, 0, 1}, {10, 0, 0})},
                                     s.length);
        sequence.frame_count = static_cast<std::uint32_t>(s.length);
        animation.sequences.push_back(std::move(sequence));
    }
    return rs::model_of(std::move(mesh), std::move(animation));
}

// A body whose pawn class names the usual sequences; the fire root is the root.
inline load::BodyModel body_of(const std::vector<NamedSequence>& sequences)
{
    load::BodyModel body;
    body.model = two_bone_model(sequences);
    body.fire_root = 0;
    body.weapon_bone = 1;
    body.name = "Tester";
    load::AnimSet& a = body.anims;
    a.movement = {"RunF", "RunB", "RunL", "RunR"};
    a.turn_left = "TurnL";
    a.turn_right = "TurnR";
    a.air = {"JumpF", "JumpF", "JumpF", "JumpF"};
    a.air_still = "Air";
    a.takeoff = {"TakeoffF", "TakeoffF", "TakeoffF", "TakeoffF"};
    a.takeoff_still = "Takeoff";
    a.land = {"Land", "LandF", "LandF", "LandF"};
    a.idle_weapon = "Idle";
    a.fire = {"Fire", "Fire", "Fire", "Fire"};
    a.fire_alt = {"FireAlt", "FireAlt", "FireAlt", "FireAlt"};
    a.hit = {"HitF", "HitB", "HitL", "HitR"};
    a.post_fire_blend_stand = "Blend";
    return body;
}

inline std::vector<NamedSequence> all_sequences()
{
    std::vector<NamedSequence> out;
    for (const char* name : {"RunF", "RunB", "RunL", "RunR", "TurnL", "TurnR", "JumpF", "Air", "TakeoffF", "Takeoff",
                             "Land", "LandF", "Idle", "Fire", "FireAlt", "HitF", "HitB", "HitL", "HitR", "Blend",
                             "Reload", "Weapon_Switch", "DeathF", "DeathB", "DeathL", "DeathR"})
        out.push_back({name});
    return out;
}

} // namespace player::body::testing
