// What a hit leaves on a zed's body: a blood puff, a decal behind it, and on
// a decapitating or killing hit the stumps, jets, flying head or limbs and
// flesh chunks; and the dead bloat's bile burst.
#include "zeds/zed/animate_system.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "render/particles/particle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeds::zed::animate {

namespace {

// A full turn is 65536 rotator units, so this factor is 65536 / (2 * pi): a quarter turn of
// 1.5707963 radians becomes 16384 units. The constant below goes the other way.
constexpr float UNITS_PER_RADIAN = 10430.378f;
constexpr float RADIANS_PER_UNIT = 6.2831853f / 65536.0f;

// Positions in ZedClass::gore_pieces. Renumbering them changes which piece flies off a body.
enum PieceSlot : std::size_t { ARM_PIECE = 0, LEG_PIECE = 1, HEAD_PIECE = 2 };

// One limb that a killing hit can take off, with what sever_limb needs to do it.
struct LimbRow {
    // Tag for the limb's position and its hidden bone. It is also the name kept in anim.severed,
    // so it must match what fold_bone_name returns.
    std::string_view limb;
    // Tag that carries the stump and the blood jet, as opposed to the limb tag, where the pieces
    // start.
    std::string_view stump_tag;
    // Index into gore_pieces, one of PieceSlot.
    std::size_t piece;
    // Attachment kind. sever_limb compares it with gore::LEG_STUMP to choose between the leg and
    // arm scales.
    std::uint8_t stump_kind;
    // Number of flesh chunks asked of burst_pieces, on top of the flying limb.
    std::size_t chunks;
};

// killing_hit searches this table with a folded, lower-case name. A name without a row, such as
// "head" or a spine bone, severs nothing.
constexpr std::array<LimbRow, 4> LIMBS{{
    {"lthigh", "lleg", LEG_PIECE, 2, 3},
    {"rthigh", "rleg", LEG_PIECE, 2, 3},
    {"lfarm", "larm", ARM_PIECE, 1, 2},
    {"rfarm", "rarm", ARM_PIECE, 1, 2},
}};

// Maps the bones of a limb to the single name used in LIMBS, so that a hit on "rfoot" counts as
// "rthigh". The comparison is exact, so the caller lower-cases the name first; names not listed
// come back unchanged.
std::string fold_bone_name(std::string name)
{
    struct Fold {
        std::string_view from, to;
    };
    // The first match is returned and not folded again, so each target must already be a final
    // name.
    static constexpr std::array<Fold, 11> folds{{{"neck", "head"},
                                                 {"lleg", "lthigh"},
                                                 {"lfoot", "lthigh"},
                                                 {"rleg", "rthigh"},
                                                 {"rfoot", "rthigh"},
                                                 {"rarm", "rfarm"},
                                                 {"righthand", "rfarm"},
                                                 {"rshoulder", "rfarm"},
                                                 {"larm", "lfarm"},
                                                 {"lefthand", "lfarm"},
                                                 {"lshoulder", "lfarm"}}};
    for (const Fold& fold : folds)
        if (name == fold.from)
            return std::string(fold.to);
    return name;
}

// Gives zero instead of NaN for a vector of zero, infinite or NaN length, so a hit without
// momentum has no direction but still yields usable positions.
glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

// Changes axes only, with no scaling: engine up (0, 1, 0) becomes served up (0, 0, 1). Positions
// go through world::map::served_point instead.
glm::vec3 served_direction(glm::vec3 engine)
{
    return {-engine.z, engine.x, engine.y};
}

std::string served_text(glm::vec3 v)
{
    // Adding zero turns a negative zero positive, so it prints as 0.
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", v.x + 0.0f, v.y + 0.0f, v.z + 0.0f);
}

std::int32_t whole(float units)
{
    // A plain cast of a float outside the integer's range is undefined behaviour in C++, hence the
    // saturating cast.
    return pkg_assets::saturating_cast<std::int32_t>(units);
}

// The rotator of a world rotation whose columns are the x, y, z axes.
glm::vec3 rotator_of(const glm::mat3& rotation)
{
    // The x axis alone fixes pitch and yaw; roll comes from how high the y and z axes point. An x
    // axis pointing straight up gives a pitch of 16384.
    const glm::vec3 x = rotation[0], y = rotation[1], z = rotation[2];
    // Rounding can leave x.z slightly beyond 1, where asin would return NaN.
    const float pitch = std::asin(std::clamp(x.z, -1.0f, 1.0f));
    const float yaw = std::atan2(x.y, x.x);
    const float roll = std::atan2(-y.z, z.z);
    return {static_cast<float>(whole(pitch * UNITS_PER_RADIAN)), static_cast<float>(whole(yaw * UNITS_PER_RADIAN)),
            static_cast<float>(whole(roll * UNITS_PER_RADIAN))};
}

std::array<glm::vec3, 3> axes_of(std::int32_t pitch, std::int32_t yaw, std::int32_t roll)
{
    return render::particles::rotator_axes({pitch, yaw, roll});
}

gore::PieceSpawner spawner_of(BodyFrame& frame)
{
    return gore::PieceSpawner{frame.commands, frame.meshes, frame.effects};
}

std::optional<core::Entity> spawn_effect_at(BodyFrame& frame, std::string_view effect, glm::vec3 at,
                                            const std::array<glm::vec3, 3>& axes, std::uint32_t seed)
{
    // A frame without effect assets spawns nothing. bloat_burst logs the empty result as
    // spawned=false.
    if (!frame.effects)
        return std::nullopt;
    return render::particles::spawn_effect(frame.commands, *frame.effects, frame.meshes, effect, at, axes, seed);
}

// Looks at the kind and not the tag, so it suits the neck, of which there is one. Both legs share
// a stump kind, and sever_limb relies on anim.severed to avoid repeats.
bool has_attachment(const Zed& zed, std::uint8_t kind)
{
    return std::ranges::any_of(zed.anim.attachments, [&](const Attachment& a) { return a.kind == kind; });
}

// A stump of the kind at the tag, when the gore assets have one.
bool add_stump(BodyFrame& frame, ZedBody& body, std::uint8_t kind, std::string_view tag, float scale)
{
    // frame.gore is dereferenced without a check here; gore_hits returns early when it is null,
    // before any path leads to this call.
    std::vector<core::Handle<render::gpu::Mesh>> meshes =
        gore::spawn_stump_meshes(frame.commands, frame.meshes, *frame.gore, kind, body.entity);
    if (meshes.empty())
        return false;
    // The attachment keeps its own copy of the tag and takes over the mesh handles.
    body.zed.anim.attachments.push_back({std::string(tag), scale, kind, std::move(meshes)});
    return true;
}

std::optional<WorldFrame> tag_in_world(const ZedBody& body, std::string_view tag)
{
    // Uses the current bone_pose, so the result is where the tag is in the pose held now. Callers
    // must handle an empty result for a tag that cannot be resolved.
    const auto posed = tag_transform(body.zed_class.model, body.zed.anim.bone_pose, tag);
    if (!posed)
        return std::nullopt;
    return mesh_local_point(body.zed_class, body.transform, *posed);
}

void blood_puff(BodyFrame& frame, const ZedBody& body, const ZedHitRecord& hit, std::uint32_t seed)
{
    // Written as a negated comparison so that NaN damage is rejected along with zero and negative
    // damage.
    if (!(hit.damage > 0.0f) || !frame.effects)
        return;
    const glm::vec3 d = unit_or_zero(served_direction(hit.momentum));
    // Moves the puff from the hit point along the shot, by 25 units for a collision radius of 26.
    // With zero momentum it stays at the hit point.
    const glm::vec3 at = world::map::served_point(hit.point) + d * (body.zed_class.collision_radius - 1.0f);
    // Pitch and yaw are taken from -d, so the effect faces back towards where the shot came from.
    const std::int32_t pitch = whole(std::asin(std::clamp(-d.z, -1.0f, 1.0f)) * UNITS_PER_RADIAN);
    const std::int32_t yaw = whole(std::atan2(-d.y, -d.x) * UNITS_PER_RADIAN);
    spawn_effect_at(frame, "QVEffects.QVBloodPuff", at, axes_of(pitch, yaw, 0), seed);
}

void blood_decal(BodyFrame& frame, Zed& zed, const ZedHitRecord& hit, std::uint32_t& local)
{
    // Within 0.2 of the previous hit a decal is left only when the draw exceeds 0.8, about one
    // time in five. Otherwise it is certain and no random number is used up.
    const bool leave = zed.since_hit_effect < 0.2f ? draw(local) > 0.8f : true;
    // Reset even when no decal is left, so rapid hits keep each other in the thinned-out case. A
    // second hit in the same frame reads 0 here and has to roll.
    zed.since_hit_effect = 0.0f;
    if (leave)
        frame.out.decals.push_back({world::map::served_point(hit.point), served_direction(hit.momentum),
                                    render::decals::DecalKind::WallSplat, true});
}

// Adds the neck stump, then the jet and splash, and finally either a flying head or brain chunks.
// It runs from gore_hits, which has made sure of the gore assets and a non-empty pose.
void decapitation(BodyFrame& frame, ZedBody& body, const ZedHitRecord& hit, std::uint32_t& local,
                  std::uint64_t& counter)
{
    Zed& zed = body.zed;
    const ZedClass& zed_class = body.zed_class;
    // A zed that already has a neck stump does not get a second one on top.
    if (!has_attachment(zed, gore::NECK_STUMP))
        add_stump(frame, body, gore::NECK_STUMP, "neck", zed_class.severed_head_scale);
    const std::optional<WorldFrame> head = tag_in_world(body, "head");
    // Without a head tag there is no place for the effects, so only the stump remains and no event
    // is written.
    if (!head)
        return;
    const glm::vec3 head_rotator = rotator_of(head->rotation);
    const bool melee = hit.kind == 1;
    attach_effect_at_bone(frame, body, melee ? "BHMod.DismembermentJetDecapitate" : "BHMod.DismembermentJetHead",
                          "neck", local);
    // The xor gives the splash a seed that differs from the current value of local without
    // advancing it.
    spawn_effect_at(frame, "QVEffects.BrainSplash", head->position, axes_of(0, 0, 0), local ^ 0x9E37u);
    bool flying_head = false;
    std::size_t brain_chunks = 0;
    const auto& head_piece = zed_class.gore_pieces[HEAD_PIECE];
    // The whole head flies only for a melee hit on a class that has a head piece; a melee hit
    // without one falls through to the chunks.
    if (melee && head_piece) {
        const glm::vec3 launch =
            launch_rotator(world::map::served_point(hit.point), world::map::served_point(hit.location), local);
        launch_piece(frame, *head_piece, head->position, head_rotator, launch, 0.06f, glm::vec3(0.0f), true,
                     counter, local);
        flying_head = true;
    } else if (frame.gore) {
        // With pitch and roll at 0 the up axis is vertical whatever the yaw, so the chunks spray
        // upwards. A spread of 0.06 tilts each angle by up to about 1966 units, or 11 degrees.
        brain_chunks = burst_pieces(frame, 3, frame.gore->gibs, head->position, {0.0f, zed.yaw, 0.0f}, 0.06f, 250.0f,
                                    glm::vec3(0.0f), 1.0f, counter, local);
    }
    havenrun::write_event(
        "decap_fx", fmt::format("id={} melee={} stump={} brain_chunks={} flying_head={} head_gu={} dead={}", zed.id,
                                melee, has_attachment(zed, gore::NECK_STUMP), brain_chunks, flying_head,
                                served_text(head->position), hit.health <= 0.0f));
}

struct NearestBone {
    std::size_t bone = 0;
    // Starts at the largest float so that the first finite distance replaces it.
    float distance = std::numeric_limits<float>::max(); // engine units
};

// Returns the lowest-indexed child. For a bone that branches, nearest_bone therefore measures only
// the segment to this one child.
std::optional<std::size_t> first_child(std::span<const pkg_assets::skeletal::MeshBone> bones, std::size_t bone)
{
    for (std::size_t c = 0; c < bones.size(); ++c)
        if (c != bone && bones[c].parent == bone)
            return c;
    return std::nullopt;
}

// Treats each bone as a segment to its first child and picks the one closest to the line of the
// shot. Everything here is in engine axes and units, so the hit's point and momentum are used
// unconverted.
NearestBone nearest_bone(const ZedBody& body, const ZedHitRecord& hit)
{
    const auto& bones = body.zed_class.model.mesh.bones;
    const auto& pose = body.zed.anim.bone_pose;
    const render::skinned::MeshTransform m = mesh_transform(body.zed_class);
    const core::Transform& t = body.transform;
    // The shorter of the two lists sets the size, so a pose that does not match the mesh is not
    // read past its end.
    std::vector<glm::vec3> world(std::min(bones.size(), pose.size()));
    for (std::size_t b = 0; b < world.size(); ++b)
        world[b] = t.translation + t.rotation * (world::map::engine_point(render::skinned::transform_point(
                                                     m, pose[b].translation)) *
                                                 t.scale);
    const glm::vec3 d = unit_or_zero(hit.momentum);
    NearestBone best;
    for (std::size_t b = 0; b < world.size(); ++b) {
        const std::optional<std::size_t> child = first_child(bones, b);
        // A bone without a posed child shrinks to a single point.
        const glm::vec3 end = child && *child < world.size() ? world[*child] : world[b];
        const float distance = line_segment_distance(hit.point, d, world[b], end);
        // The strict comparison keeps the lower index on a tie. If nothing qualifies the result
        // stays at bone 0, which is why killing_hit first returns on a mesh without bones.
        if (distance < best.distance)
            best = {b, distance};
    }
    return best;
}

// Prefers the alias of the first socket on the bone, because the names that fold_bone_name and
// LIMBS know may be aliases rather than bone names. The index must be valid for the mesh.
std::string hit_name(const render::skinned::SkinnedModel& model, std::size_t bone)
{
    const std::string& name = model.mesh.bones[bone].name;
    for (const auto& socket : model.mesh.sockets)
        if (pkg_assets::properties::eq_ignore_case(socket.bone_name, name))
            return socket.alias;
    return name;
}

void sever_limb(BodyFrame& frame, ZedBody& body, const ZedHitRecord& hit, const LimbRow& row, std::uint32_t& local,
                std::uint64_t& counter)
{
    Zed& zed = body.zed;
    const ZedClass& zed_class = body.zed_class;
    const std::optional<WorldFrame> limb = tag_in_world(body, row.limb);
    // Nothing has been changed yet, so a limb that cannot be placed leaves the body whole and can
    // still be tried by a later hit.
    if (!limb)
        return;
    // Kept for the log, which prints a range whose end is one past the last piece: a leg with its
    // piece and 3 chunks starting at 700 logs 700..704.
    const std::uint64_t first = counter;
    const glm::vec3 rotator = rotator_of(limb->rotation);
    // The limb and the chunks share this launch direction, and each then adds its own jitter.
    const glm::vec3 launch =
        launch_rotator(world::map::served_point(hit.point), world::map::served_point(hit.location), local);
    const auto& piece = zed_class.gore_pieces[row.piece];
    if (piece)
        launch_piece(frame, *piece, limb->position, rotator, launch, 0.25f, glm::vec3(0.0f), false, counter, local);
    const std::size_t chunks = burst_pieces(frame, row.chunks, frame.gore->gibs, limb->position, launch, 0.25f,
                                            250.0f, glm::vec3(0.0f), 1.0f, counter, local);
    // Hiding the bone is separate from spawning the piece, so the limb disappears from the body
    // even for a class that has no piece model.
    const std::optional<std::size_t> hidden = tag_bone_index(zed_class.model, row.limb);
    if (hidden)
        zed.hidden_bones.push_back(*hidden);
    attach_effect_at_bone(frame, body, "BHMod.DismembermentJetLimb", row.stump_tag, local);
    const float scale = row.stump_kind == gore::LEG_STUMP ? zed_class.severed_leg_scale : zed_class.severed_arm_scale;
    const bool stump = add_stump(frame, body, row.stump_kind, row.stump_tag, scale);
    // Remembered so that killing_hit refuses this limb next time; without it a further hit would
    // spawn the limb again.
    zed.anim.severed.emplace_back(row.limb);
    havenrun::write_event(
        "limb_severed",
        fmt::format("id={} limb={} hidden_bone={} piece={} brain_chunks={} stump={} stump_tag={} stump_scale={} "
                    "at_gu={} piece_ids={}..{}",
                    zed.id, row.limb, hidden ? zed_class.model.mesh.bones[*hidden].name : std::string("none"),
                    piece ? piece->name : std::string("none"), chunks, stump, row.stump_tag, scale,
                    served_text(limb->position), first, counter));
}

// Finds the bone nearest the shot, turns it into a limb name and rolls for severing. The bone
// event is written even when the hit turns out to have no limb to take.
void killing_hit(BodyFrame& frame, ZedBody& body, const ZedHitRecord& hit, std::uint32_t& local,
                 std::uint64_t& counter)
{
    Zed& zed = body.zed;
    const ZedClass& zed_class = body.zed_class;
    if (zed_class.model.mesh.bones.empty())
        return;
    const NearestBone nearest = nearest_bone(body, hit);
    const std::string tag = hit_name(zed_class.model, nearest.bone);
    const std::string limb = fold_bone_name(pkg_assets::properties::lower_ascii(tag));
    havenrun::write_event("gore_hit_bone", fmt::format("id={} bone={} tag={} as={} distance_to_shot_line_gu={:.1f}",
                                                       zed.id, havenrun::field_value(zed_class.model.mesh.bones[nearest.bone].name),
                                                       havenrun::field_value(tag), havenrun::field_value(limb), nearest.distance / 0.02f));
    const auto row = std::ranges::find_if(LIMBS, [&](const LimbRow& r) { return r.limb == limb; });
    // Stops for a part without a row, a limb already gone, or a left arm the class marks as
    // gibbed. No random number is drawn in these cases.
    if (row == LIMBS.end() || std::ranges::find(zed.anim.severed, limb) != zed.anim.severed.end() ||
        (limb == "lfarm" && zed_class.left_arm_gibbed))
        return;
    // hit.health is the health after the hit. Health -20 and damage 45 give |-65| / 130 = 0.5,
    // while a sum of 130 or more is certain because draw stays below 1.
    const float chance = frame.always_sever ? 1.0f : std::abs(hit.health - hit.damage) / 130.0f;
    // Drawn even under always_sever, so the random sequence does not depend on that switch.
    const float roll = draw(local);
    const bool severed = chance > roll;
    havenrun::write_event("limb_roll", fmt::format("id={} limb={} health_after={:.1f} damage={:.1f} chance={:.2f} "
                                                   "roll={:.2f} severed={}",
                                                   zed.id, limb, hit.health, hit.damage, chance, roll, severed));
    if (severed)
        sever_limb(frame, body, hit, *row, local, counter);
}

} // namespace

// Mixes a per-process value with the time in milliseconds: 1.5 seconds contributes 1500. The
// multiplication wraps at 32 bits, and because the factor is odd, different inputs give different
// seeds.
std::uint32_t frame_seed(std::uint32_t process, double elapsed_seconds)
{
    const double ms = std::floor(elapsed_seconds * 1000.0);
    // The negated test sends NaN and negative times to 0, and the upper bound clamps large ones,
    // since casting an out-of-range double would be undefined.
    const std::uint32_t clamped = !(ms > 0.0) ? 0u : ms >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(ms);
    return (process ^ clamped) * 0x9E3779B1u;
}

// Distance between the endless line through p along d and the segment from a to b. d must be a
// unit vector or zero; with zero it becomes the distance from the point p to the segment.
float line_segment_distance(glm::vec3 p, glm::vec3 d, glm::vec3 a, glm::vec3 b)
{
    const glm::vec3 s = b - a;
    const float m = glm::dot(s, s);
    const float r = glm::dot(s, d);
    const glm::vec3 ap = a - p;
    float t = 0.0f;
    // m - r * r is the squared length of the segment across the line. When that is near zero the
    // segment is a point or runs parallel, the division would blow up, and a serves as well as any
    // other point.
    if (!(m < 1e-12f) && !(m - r * r < 1e-12f))
        t = std::clamp((r * glm::dot(ap, d) - glm::dot(s, ap)) / (m - r * r), 0.0f, 1.0f);
    const glm::vec3 q = a + t * s - p;
    // Dropping the part of q along d leaves the perpendicular offset. With p at the origin, d =
    // (1, 0, 0), a = (0, 1, -1) and b = (0, 1, 1), t is 0.5 and the distance is 1.
    return glm::length(q - glm::dot(q, d) * d);
}

void launch_piece(BodyFrame& frame, const gore::ActorModel& model, glm::vec3 start, glm::vec3 rotation,
                  glm::vec3 launch, float spread, glm::vec3 base_velocity, bool lift, std::uint64_t& counter,
                  std::uint32_t& rng)
{
    // Drawn in separate declarators because their order is fixed; as arguments of one call the
    // order would be unspecified, and a seed could give different throws.
    const float r0 = draw(rng), r1 = draw(rng), r2 = draw(rng), r3 = draw(rng);
    // Spread is a fraction of half a turn: 0.25 allows 8192 units, or 45 degrees, either way on
    // each angle.
    const float m = spread * 32768.0f;
    const auto jitter = [&](float value, float r) {
        return static_cast<float>(whole(value + m * (2.0f * r - 1.0f))) * RADIANS_PER_UNIT;
    };
    const glm::vec3 up = rotator_up(jitter(launch.x, r0), jitter(launch.y, r1), jitter(launch.z, r2));
    // The launch rotator's up axis is the direction of flight, at a speed of 100 up to 150.
    glm::vec3 velocity = base_velocity + up * (100.0f + 50.0f * r3);
    if (lift)
        velocity.z += 50.0f;
    gore::PieceSpawner spawner = spawner_of(frame);
    gore::spawn_piece(spawner, model, model.draw_scale, gore::SEVERED_PIECE, start, rotation, velocity, counter, rng);
    // The piece was spawned with the old value, so counter again names the next free number.
    counter += 1;
}

std::size_t burst_pieces(BodyFrame& frame, std::size_t count, std::span<const gore::ActorModel> models,
                         glm::vec3 start, glm::vec3 rotation, float spread, float speed, glm::vec3 base_velocity,
                         float size, std::uint64_t& counter, std::uint32_t& rng)
{
    // Leaves both the counter and the random state untouched when there is nothing to spawn.
    if (count == 0 || models.empty())
        return 0;
    gore::PieceSpawner spawner = spawner_of(frame);
    const std::uint64_t first = counter;
    const float m = spread * 32768.0f;
    for (std::size_t i = 0; i < count; ++i) {
        // Alternates between the first two models; with a single model the odd turns fall back to
        // it. Later entries are not used.
        const gore::ActorModel& model = i % 2 < models.size() ? models[i % 2] : models[0];
        const float r0 = draw(rng), r1 = draw(rng), r2 = draw(rng), r3 = draw(rng);
        const auto jitter = [&](float value, float r) {
            return static_cast<float>(whole(value + m * (2.0f * r - 1.0f))) * RADIANS_PER_UNIT;
        };
        const glm::vec3 up = rotator_up(jitter(rotation.x, r0), jitter(rotation.y, r1), jitter(rotation.z, r2));
        // The last draw adds up to a quarter to the speed, so 250 ranges up to 312.5.
        const glm::vec3 velocity = base_velocity + up * speed * (1.0f + 0.25f * r3);
        gore::spawn_piece(spawner, model, model.draw_scale * size, gore::GIB_PIECE, start, rotation, velocity,
                          first + i, rng);
        counter = first + i + 1;
    }
    return count;
}

void gore_hits(BodyFrame& frame, ZedBody& body)
{
    Zed& zed = body.zed;
    // Without the gore assets hits are dropped, so the queue cannot grow.
    std::vector<ZedHitRecord> hits = std::move(zed.received_hits);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
    zed.received_hits.clear();
    if (!frame.gore)
        return;
    // Piece numbers start from the zed's id: zed 7 with a piece_counter of 3 continues at 703.
    // Only the part above id * 100 is stored back at the end.
    std::uint64_t counter = zed.id * 100u + zed.anim.piece_counter;
    for (const ZedHitRecord& hit : hits) {
        // Each hit advances the zed's own generator, so two hits in one frame get different seeds.
        // The low bit is forced on because xorshift never leaves a zero state.
        std::uint32_t local = (next_random(zed) ^ frame.seed) | 1u;
        blood_puff(frame, body, hit, local);
        blood_decal(frame, zed, hit, local);
        // Puff and decal need only the hit itself, whereas everything below places things by the
        // pose.
        if (zed.anim.bone_pose.empty())
            continue;
        // Decapitation comes first, so a hit that both beheads and kills does not roll for a limb
        // as well.
        if (hit.severs_head)
            decapitation(frame, body, hit, local, counter);
        else if (hit.health <= 0.0f)
            killing_hit(frame, body, hit, local, counter);
    }
    zed.anim.piece_counter = counter - zed.id * 100u;
}

// Runs once per body, and only for a dead zed whose class names a spine_bone2 to hide.
void bloat_burst(BodyFrame& frame, ZedBody& body)
{
    Zed& zed = body.zed;
    const ZedClass& zed_class = body.zed_class;
    if (!zed.is_dead() || !zed_class.spine_bone2 || zed.anim.burst_done)
        return;
    // Set before the blocked check, so a burst blocked now is skipped for good and does not go off
    // later.
    zed.anim.burst_done = true;
    if (zed.anim.burst_blocked)
        return;
    zed.hidden_bones.push_back(*zed_class.spine_bone2);
    const glm::vec3 location = world::map::served_point(zed.position);
    const glm::vec3 at = location + glm::vec3(0.0f, 0.0f, zed_class.collision_height * 0.5f);
    const std::string_view effect = zed.decapitated ? "BHMod.BileExplosionHeadless" : "BHMod.BileExplosion";
    const bool spawned = spawn_effect_at(frame, effect, at, axes_of(0, whole(zed.yaw), 0), zed.rng).has_value();
    // A puppet shows the burst and hides the bone but launches no vomit.
    if (!zed.puppet) {
        for (int i = 0; i < 4; ++i) {
            next_random(zed);
            // The low 16 bits serve directly as a heading in rotator units, 16384 being a quarter
            // turn. The velocity has a length of about 400 and rises some 79 degrees above the
            // horizontal.
            const float a = static_cast<float>(zed.rng & 0xFFFFu) * RADIANS_PER_UNIT;
            frame.out.vomit.push_back({zed.id, location, {76.2299f * std::cos(a), 76.2299f * std::sin(a), 392.66907f}});
        }
    }
    havenrun::write_event("bloat_burst", fmt::format("id={} effect={} spawned={} at_gu={}", zed.id, effect, spawned,
                                                     served_text(at)));
}

} // namespace zeds::zed::animate
