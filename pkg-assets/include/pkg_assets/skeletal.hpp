#pragma once
// SkeletalMesh and MeshAnimation exports: reference skeleton, base mesh,
// texture slots, sockets, and the animation sequences with their notifies.
#include "pkg_assets/package.hpp"
#include "pkg_assets/reader.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pkg_assets::skeletal {

using package::ObjectRef;
using package::Package;
using reader::ByteReader;
using reader::Result;
using Vec3 = glm::vec3;
using Quat = std::array<float, 4>; // x, y, z, w as stored

struct MeshBone {
    std::string name;
    Quat orientation{};
    std::uint32_t parent = 0; // before the bone itself, except for the first bone
    Vec3 position{};
};

struct MeshWedge {
    std::uint32_t point = 0;
    float u = 0;
    float v = 0;
};

struct MeshFace {
    std::array<std::uint32_t, 3> wedges{};
    std::uint32_t material = 0;
};

struct BoneInfluence {
    std::uint32_t point = 0;
    std::uint32_t bone = 0;
    float weight = 0;
};

struct MeshSocket {
    std::string alias;
    std::string bone_name;
    Vec3 origin{}, x_axis{}, y_axis{}, z_axis{};
};

struct SkeletalMeshData {
    ObjectRef animation;
    std::vector<ObjectRef> textures;
    std::vector<std::uint32_t> material_textures;
    std::vector<MeshBone> bones;
    std::vector<Vec3> points;
    std::vector<MeshWedge> wedges;
    std::vector<MeshFace> faces;
    std::vector<BoneInfluence> influences;
    std::vector<MeshSocket> sockets;
    Vec3 scale{};
    Vec3 origin{};
    std::array<std::int32_t, 3> origin_rotation{};
};

struct SocketCandidate {
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<std::pair<std::string, std::string>> pairs; // (alias, bone name)
};

Result<SkeletalMeshData> read_skeletal_mesh(const Package& package, std::size_t export_index);

// A compact count whose elements of at least `element_size` bytes fit in what is left.
Result<std::size_t> read_count(ByteReader& reader, std::size_t element_size, std::string_view label);
Result<Vec3> read_vec3(ByteReader& reader);
// Skips a lazy array's 4-byte end offset and reads its count.
Result<std::int32_t> read_lazy_count(ByteReader& reader);
// Position of the first of the six raw mesh arrays at or after `start`.
std::optional<std::size_t> find_raw_arrays(std::span<const std::uint8_t> data, std::size_t serial_offset,
                                           std::size_t start);
std::vector<SocketCandidate> socket_candidates(const Package& package, std::size_t export_index,
                                               std::span<const MeshBone> bones, std::size_t limit);
std::vector<MeshSocket> find_sockets(const Package& package, std::size_t export_index, std::span<const MeshBone> bones,
                                     std::size_t raw_arrays);
// The first index that points outside its list, as a message.
std::optional<std::string> check_mesh_indices(const SkeletalMeshData& mesh);

// ---- animations ----

struct AnimTrack {
    std::vector<Quat> rotation_keys;
    std::vector<Vec3> position_keys;
    std::vector<float> key_times;
};

struct NotifySound {
    std::string path;
    float volume = 1.0f;
    float radius = 0;
    bool attenuate = false;
};

struct NotifyEffect {
    std::string class_path;
    std::string bone;
    Vec3 offset_location{};
    std::array<std::int32_t, 3> offset_rotation{};
    bool attach = false;
    float draw_scale = 1.0f;
};

struct AnimNotify {
    std::string function;
    std::string object_class;
    std::string notify_name;
    std::optional<NotifyEffect> effect;
    std::optional<NotifySound> sound;
    float time = 0;
};

struct AnimSequence {
    std::string name;
    std::vector<AnimTrack> tracks;
    std::vector<AnimNotify> notifies;
    std::uint32_t frame_count = 0;
    float rate = 0;
    float track_length = 0;
};

struct MeshAnimationData {
    std::vector<std::string> bone_names;
    std::vector<AnimSequence> sequences;
};

Result<MeshAnimationData> read_mesh_animation(const Package& package, std::size_t export_index);
Result<AnimTrack> read_track(ByteReader& reader);

} // namespace pkg_assets::skeletal
