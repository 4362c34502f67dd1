/*
 * Decodes an animation export: bone names first, then all motion chunks, then all sequences. Chunk
 * k holds the tracks of sequence k, so the chunks are kept aside until the sequences are read and
 * their tracks are then moved over. Notifies inside a sequence may point to other exports, whose
 * property lists supply the details. Layout errors in the export itself fail the whole read, while
 * an unreadable notify object only leaves fields unset. The data must be used up exactly at the
 * end.
 */
#include "pkg_assets/skeletal.hpp"

#include "asset_properties.hpp"
#include "asset_reads.hpp"
#include "asset_try.hpp"
#include "pkg_assets/properties.hpp"

#include <fmt/format.h>

namespace pkg_assets::skeletal {
namespace {

using asset_reads::name_index_valid;

using asset_properties::property_as;
using properties::PropertyList;

// Holds the key data of one sequence until read_sequence takes it over.
struct MotionChunk {
    float length = 0;
    std::vector<AnimTrack> tracks;
};

// Treats a bad index as an error, unlike the function name of a notify, which may be missing.
Result<std::string> read_checked_name(ByteReader& reader, const Package& package, std::string_view what)
{
    ASSET_TRY_ASSIGN(const std::int32_t index, reader::read_compact_index(reader));
    if (!name_index_valid(package, index))
        return std::unexpected(reader.error(fmt::format("{} name index {}", what, index)));
    return std::string(package::name_text(package, index));
}

Result<MotionChunk> read_motion_chunk(ByteReader& reader)
{
    MotionChunk chunk;
    ASSET_TRY(read_vec3(reader));
    ASSET_TRY_ASSIGN(chunk.length, reader::read_f32(reader));
    ASSET_TRY(reader::read_u32(reader));
    ASSET_TRY(reader::read_u32(reader));
    ASSET_TRY_ASSIGN(const std::size_t bone_indices, read_count(reader, 4, "bone index"));
    // The bone indices are passed over, four bytes each.
    ASSET_TRY(reader::read_bytes(reader, bone_indices * 4));
    ASSET_TRY_ASSIGN(const std::size_t tracks, read_count(reader, 13, "track"));
    chunk.tracks.reserve(tracks);
    for (std::size_t i = 0; i < tracks; ++i) {
        ASSET_TRY_ASSIGN(AnimTrack track, read_track(reader));
        chunk.tracks.push_back(std::move(track));
    }
    ASSET_TRY(read_track(reader)); // one more track per chunk that nothing uses
    return chunk;
}

// The path comes from the reference and the rest from the notify's own properties. A missing
// volume counts as 1 and missing attenuation as false.
NotifySound notify_sound(const PropertyList& list, const Package& package, ObjectRef sound)
{
    NotifySound out;
    out.path = package::write_object_path(package, sound);
    out.volume = asset_properties::float_or(list, package, "Volume", 1.0f);
    // The radius is stored as an integer property and converted; without one the field keeps its
    // initial value.
    if (const auto* radius = property_as<properties::Int>(list, package, "Radius"))
        out.radius = static_cast<float>(radius->value);
    out.attenuate = asset_properties::bool_or(list, package, "bAttenuate", false);
    return out;
}

// Bone and offsets are overwritten only when their properties exist, while attachment falls back
// to false and draw scale to 1.
NotifyEffect notify_effect(const PropertyList& list, const Package& package, ObjectRef effect_class)
{
    NotifyEffect out;
    out.class_path = package::write_object_path(package, effect_class);
    if (const auto* bone = property_as<properties::Name>(list, package, "Bone"))
        out.bone = std::string(package::name_text(package, bone->index));
    if (const auto* location = property_as<properties::Vector>(list, package, "OffsetLocation"))
        out.offset_location = {location->x, location->y, location->z};
    if (const auto* rotation = property_as<properties::Rotator>(list, package, "OffsetRotation"))
        out.offset_rotation = {rotation->pitch, rotation->yaw, rotation->roll};
    out.attach = asset_properties::bool_or(list, package, "Attach", false);
    out.draw_scale = asset_properties::float_or(list, package, "DrawScale", 1.0f);
    return out;
}

// Fills the object parts of a notify; an unreadable object leaves only its class name.
void read_notify_object(const Package& package, std::size_t export_index, AnimNotify& notify)
{
    // Set before the properties are parsed so that it survives the early return below.
    notify.object_class = std::string(package::export_class_name(package, export_index));
    const auto list = properties::export_properties(package, export_index);
    if (!list)
        return;
    if (const auto* name = property_as<properties::Name>(*list, package, "NotifyName"))
        notify.notify_name = std::string(package::name_text(package, name->index));
    // Only a sound imported from another package is recorded. The effect class below has no such
    // condition.
    if (const auto* sound = property_as<properties::Object>(*list, package, "Sound"); sound && sound->ref.is_import())
        notify.sound = notify_sound(*list, package, sound->ref);
    if (const auto* effect = property_as<properties::Object>(*list, package, "EffectClass"))
        notify.effect = notify_effect(*list, package, effect->ref);
}

Result<AnimNotify> read_notify(ByteReader& reader, const Package& package)
{
    AnimNotify notify;
    ASSET_TRY_ASSIGN(notify.time, reader::read_f32(reader));
    ASSET_TRY_ASSIGN(const std::int32_t function, reader::read_compact_index(reader));
    ASSET_TRY_ASSIGN(const ObjectRef object, package::read_object_ref(reader));
    // An invalid index leaves the function name as it was initialized and does not fail the read;
    // only failed reads do that.
    if (name_index_valid(package, function))
        notify.function = std::string(package::name_text(package, function));
    // An export past the table is treated like a notify without object.
    if (object.is_export() && object.index < package.exports.size())
        read_notify_object(package, object.index, notify);
    return notify;
}

// Takes the chunk by value so that its tracks can be moved into the sequence instead of copied.
// The fields must be read in this order, with the rate behind the variable-length notify list.
Result<AnimSequence> read_sequence(ByteReader& reader, const Package& package, MotionChunk chunk)
{
    AnimSequence sequence;
    ASSET_TRY(reader::read_u32(reader));
    ASSET_TRY_ASSIGN(sequence.name, read_checked_name(reader, package, "sequence"));
    ASSET_TRY_ASSIGN(const std::size_t groups, read_count(reader, 1, "group"));
    // Group names are dropped, but each index varies in length and has to be decoded to find its
    // end.
    for (std::size_t i = 0; i < groups; ++i)
        ASSET_TRY(reader::read_compact_index(reader));
    ASSET_TRY(reader::read_u32(reader));
    ASSET_TRY_ASSIGN(const std::int32_t frames, reader::read_i32(reader));
    // Six is the smallest notify: four bytes for the time and one each for the function name and
    // the object reference.
    ASSET_TRY_ASSIGN(const std::size_t notifies, read_count(reader, 6, "notify"));
    sequence.notifies.reserve(notifies);
    for (std::size_t i = 0; i < notifies; ++i) {
        ASSET_TRY_ASSIGN(AnimNotify notify, read_notify(reader, package));
        sequence.notifies.push_back(std::move(notify));
    }
    ASSET_TRY_ASSIGN(sequence.rate, reader::read_f32(reader));
    // A negative count such as -1 becomes 0 instead of wrapping to a huge unsigned number.
    sequence.frame_count = static_cast<std::uint32_t>(std::max(frames, 0));
    sequence.tracks = std::move(chunk.tracks);
    sequence.track_length = chunk.length;
    return sequence;
}

} // namespace

// Reads three arrays, each with a count of its own. The counts are not compared here, so a
// consumer must not assume one key time per rotation or position.
Result<AnimTrack> read_track(ByteReader& reader)
{
    AnimTrack track;
    ASSET_TRY(reader::read_u32(reader));
    // Sixteen bytes per key, for the four floats read below.
    ASSET_TRY_ASSIGN(const std::size_t rotations, read_count(reader, 16, "rotation key"));
    track.rotation_keys.reserve(rotations);
    for (std::size_t i = 0; i < rotations; ++i) {
        Quat q{};
        for (float& component : q) {
            ASSET_TRY_ASSIGN(component, reader::read_f32(reader));
        }
        track.rotation_keys.push_back(q);
    }
    ASSET_TRY_ASSIGN(const std::size_t positions, read_count(reader, 12, "position key"));
    track.position_keys.reserve(positions);
    for (std::size_t i = 0; i < positions; ++i) {
        ASSET_TRY_ASSIGN(const Vec3 position, read_vec3(reader));
        track.position_keys.push_back(position);
    }
    ASSET_TRY_ASSIGN(const std::size_t times, read_count(reader, 4, "key time"));
    track.key_times.reserve(times);
    for (std::size_t i = 0; i < times; ++i) {
        ASSET_TRY_ASSIGN(const float time, reader::read_f32(reader));
        track.key_times.push_back(time);
    }
    return track;
}

// Bone names, chunks and sequences have to be read in that order, since nothing in the data says
// where the later parts start.
Result<MeshAnimationData> read_mesh_animation(const Package& package, std::size_t export_index)
{
    ASSET_TRY_ASSIGN(const PropertyList list, properties::export_properties(package, export_index));
    ByteReader reader(package::export_data(package, export_index));
    ASSET_TRY(reader::seek(reader, list.end));
    ASSET_TRY(reader::read_u32(reader));
    MeshAnimationData animation;
    // Nine is the smallest entry: a one-byte name index and the two 32-bit values dropped below.
    ASSET_TRY_ASSIGN(const std::size_t bones, read_count(reader, 9, "animation bone"));
    animation.bone_names.reserve(bones);
    for (std::size_t i = 0; i < bones; ++i) {
        ASSET_TRY_ASSIGN(std::string name, read_checked_name(reader, package, "animation bone"));
        ASSET_TRY(reader::read_u32(reader));
        ASSET_TRY(reader::read_u32(reader));
        animation.bone_names.push_back(std::move(name));
    }
    ASSET_TRY_ASSIGN(const std::size_t chunk_count, read_count(reader, 20, "motion chunk"));
    std::vector<MotionChunk> chunks;
    chunks.reserve(chunk_count);
    for (std::size_t i = 0; i < chunk_count; ++i) {
        ASSET_TRY_ASSIGN(MotionChunk chunk, read_motion_chunk(reader));
        chunks.push_back(std::move(chunk));
    }
    ASSET_TRY_ASSIGN(const std::size_t sequence_count, read_count(reader, 15, "sequence"));
    // Equal counts make the pairing by index valid and keep chunks[k] in bounds in the loop below.
    if (sequence_count != chunk_count)
        return std::unexpected(
            reader.error(fmt::format("{} sequences but {} motion chunks", sequence_count, chunk_count)));
    animation.sequences.reserve(sequence_count);
    for (std::size_t k = 0; k < sequence_count; ++k) {
        // Each chunk is visited once, so its tracks can be given away.
        ASSET_TRY_ASSIGN(AnimSequence sequence, read_sequence(reader, package, std::move(chunks[k])));
        animation.sequences.push_back(std::move(sequence));
    }
    // Leftover bytes mean that the layout was misread somewhere, even if every single read
    // succeeded.
    if (!reader.at_end())
        return std::unexpected(reader.error(fmt::format("{} bytes left after sequences", reader.remaining())));
    return animation;
}

} // namespace pkg_assets::skeletal
