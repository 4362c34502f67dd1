#pragma once
// A package holding a small zed-like skeletal mesh for zed-class tests and the
// sample install: ten bones (root, spine, neck, head, arms, legs, a gun barrel
// and its tip), one triangle on each bone, tags, and an animation whose
// sequences carry named notifies and, when asked, a moving root height and a
// swinging spine.
#include "pkg_assets_testing/bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pkg_assets::testing {

struct ZedNotifySpec {
    std::string name; // the notify's NotifyName
    float time = 0;
    std::string effect_class; // "Package.Class" of an effect notify, or empty
    std::string bone;         // the effect's bone
};

struct ZedSequenceSpec {
    std::string name;
    std::int32_t frames = 4;
    float rate = 10;
    std::vector<ZedNotifySpec> notifies;
    std::vector<float> root_heights; // per key: the root bone's z; empty keeps it at 0
    float spine_swing = 0;           // radians the spine turns about its x axis at the middle key
    std::optional<float> track_length; // written instead of the frame count as the track time
};

struct ZedMeshSpec {
    std::string mesh = "ZedMesh";
    std::string animation = "ZedAnims";
    // Exactly ten names, in the order of the skeleton described above.
    std::vector<std::string> bones = {"Root", "Spine", "Neck", "CHR_Head", "LArm", "RArm",
                                      "LLeg", "RLeg", "Barrel", "tip"};
    // Further bones after those ten, each on the spine, standing still, with no triangle.
    std::vector<std::string> extra_bones;
    std::vector<ZedSequenceSpec> sequences;
    bool with_animation = true;
    std::vector<std::pair<std::string, std::string>> tags; // (alias, bone)
    std::array<float, 3> scale{1, 1, 1};
    // The texture of its one material: an import "Package.Texture", or none.
    std::string texture_package;
    std::string texture;
};

// The mesh's MeshAnimation (when asked for) and SkeletalMesh exports, and one
// notify object export per notify.
ByteVec zed_package(const ZedMeshSpec& spec);

struct NotifySpec;
class PackageWriter;
// The notify object export of `notify` (named "Notify" and `number`) and its entry in a sequence.
NotifySpec zed_notify_object(PackageWriter& writer, const ZedNotifySpec& notify, std::size_t number);

// A Karma asset for that skeleton: parts on the root, spine and head bones (by
// the default names), each a ball of radius 8 so it lands on floors, a hinge about x from the spine to the root limited to
// [low, high] and a skeletal joint from the head to the spine.
std::string zed_karma_asset(std::string_view id, float low = -0.5f, float high = 0.5f);
// The asset in a whole Karma file.
std::string zed_karma_file(std::string_view id, float low = -0.5f, float high = 0.5f);

} // namespace pkg_assets::testing
