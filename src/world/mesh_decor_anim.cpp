// Decoration animation: frames advanced every frame, skeletons posed only for
// what is seen and changed (identical poses shared), the triggered helicopter
// and robot sequences, and the cost and flight diagnostics.
#include "world/mesh_decor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "player/body/load.hpp"
#include "render/skinned/queries.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

namespace world::mesh_decor {
namespace {

using render::skinned::BonePose;
using render::skinned::PosedSkeleton;
using render::skinned::SkinnedModel;

constexpr std::string_view ROBOT_SOUND = "ZorodoradOrevIDI.MechanicalDancer.breakbeat_freak";
// Seconds of flight time between two chopper_anim lines, counted on the trigger's own clock `t`.
constexpr float CHOPPER_LOG_INTERVAL = 0.5f;

// An empty tag matches nothing, not even an event with an empty name, so untagged decorations
// can't be set off by accident.
bool tag_matches(const std::string& tag, const std::string& event)
{
    return !tag.empty() && pkg_assets::properties::eq_ignore_case(tag, event);
}

// Checks the index itself, so log code may pass a sequence that is missing or out of range and
// gets "-".
std::string sequence_name(const SkinnedModel& model, std::optional<std::size_t> sequence)
{
    if (!sequence || !model.animation || *sequence >= model.animation->sequences.size())
        return "-";
    return model.animation->sequences[*sequence].name;
}

// ---- the helicopter's flight line

// A pose of one run, with the decorations already written from it: another
// decoration in that pose with the same mesh transform takes a copy of their
// vertices instead of placing every point again.
struct SharedPose {
    PoseKey key;
    PosedSkeleton posed;
    // Lists only decorations placed point by point, not those that took a copy. The pointers last
    // for one animate_all call, as does the whole pose list.
    std::vector<const MeshDecor*> written;
};

PosedSkeleton pose_at(const SkinnedModel& model, std::optional<std::size_t> sequence, float frame)
{
    return render::skinned::pose_skeleton(model, {sequence, frame}, {});
}

// Takes the parent's rotation out of the bone's, so a rotor's spin is measured without the turning
// of the hull that carries it. For unit quaternions the conjugate is the inverse.
render::skinned::Quat parent_relative(const SkinnedModel& model, std::span<const BonePose> pose, std::size_t bone)
{
    const std::uint32_t parent = model.mesh.bones[bone].parent;
    // Bone 0, a parent outside the pose and a bone that is its own parent have nothing to be
    // relative to, so their rotation is used as it is. `bone` itself must be in range;
    // turns_per_second checks that against both poses.
    if (bone == 0 || parent >= pose.size() || parent == bone)
        return pose[bone].rotation;
    return render::skinned::multiply(render::skinned::conjugate(pose[parent].rotation), pose[bone].rotation);
}

// Compares two poses one frame apart and scales the angle to a second: 36 degrees between frames
// at rate 30 gives 36 * 30 / 360 = 3 turns. The direction is lost, and a step of more than half a
// turn reads as the shorter way round, so the result can't exceed rate / 2.
std::optional<float> turns_per_second(const SkinnedModel& model, const PosedSkeleton& now, const PosedSkeleton& next,
                                      std::string_view bone_name, float rate)
{
    const auto bone = player::body::load::find_bone(model, bone_name);
    if (!bone || *bone >= now.poses.size() || *bone >= next.poses.size())
        return std::nullopt;
    const render::skinned::Quat a = parent_relative(model, now.poses, *bone);
    const render::skinned::Quat b = parent_relative(model, next.poses, *bone);
    // q and -q are the same rotation, so the sign of the dot product is dropped; otherwise a tiny
    // turn could read as nearly a full one.
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    // Rounding can lift the dot product slightly above 1, where acos returns NaN.
    const float angle = 2.0f * std::acos(std::min(dot, 1.0f));
    return angle * 57.29578f * rate / 360.0f;
}

// Needs `d.chopper` to be set, which follow_flight has checked. It poses the skeleton twice just
// for the log, outside the shared poses, so these passes don't show up in skinning_passes.
void log_flight(const SkinnedModel& model, const MeshDecor& d)
{
    const std::optional<PoseKey> key = pose_key(d);
    const std::optional<std::size_t> sequence = key ? std::optional(key->sequence) : std::nullopt;
    const SequenceTiming timing = sequence_timing(model, sequence);
    const float frame = key ? key->frame : 0.0f;
    const PosedSkeleton now = pose_at(model, sequence, frame);
    // On the last frame both poses are the same one, so the rotors read 0 turns per second there.
    const PosedSkeleton next = pose_at(model, sequence, std::min(frame + 1.0f, timing.last_frame));
    const auto body = bone_world_point(model, now.poses, d, "Helicopter");
    const std::string height = body ? fmt::format("{:.0f}", body->z - d.location.z) : std::string("-");
    const float rate = sequence ? timing.rate : 30.0f;
    havenrun::write_event(
        "chopper_anim",
        fmt::format("actor={} t={:.2f} sequence={} frame={:.1f}/{:.0f} body_at_gu={} height_above_actor={} "
                    "main_rotor_at={} main_rotor_turns_per_s={} tail_rotor_turns_per_s={}",
                    havenrun::field_value(d.actor), d.chopper->t, havenrun::field_value(sequence_name(model, sequence)),
                    frame, sequence ? timing.last_frame : 0.0f, format_optional_triple(body), height,
                    format_optional_triple(bone_world_point(model, now.poses, d, "Object01")),
                    format_optional_number(turns_per_second(model, now, next, "Object01", rate)),
                    format_optional_number(turns_per_second(model, now, next, "back_blades", rate))));
}

// Must run after advance_frame, so that the end is noticed in the same frame in which the sequence
// reaches its last frame. Once `finished` is set, nothing more is logged for this flight.
void follow_flight(const SkinnedModel& model, MeshDecor& d, float dt)
{
    if (!d.chopper || !d.chopper->triggered || d.chopper->finished)
        return;
    ChopperTrigger& c = *d.chopper;
    const bool due = c.t >= c.next_log;
    const auto* once = std::get_if<Once>(&d.choice);
    // The test can rely on >= because advance_frame clamps a Once sequence to exactly last_frame.
    // A Loop or Hold choice never counts as over, so its lines go on at the interval.
    const bool over = once && d.frame >= sequence_timing(model, once->sequence).last_frame;
    if (over || due)
        log_flight(model, d);
    if (over)
        c.finished = true;
    // Steps from the planned time, not from `t`, so late frames don't shift the schedule: a line
    // due at 0.5 but written at 0.52 is still followed by one due at 1.0. After a long stall the
    // missed lines come one per frame.
    if (due)
        c.next_log += CHOPPER_LOG_INTERVAL;
    c.t += dt;
}

// ---- posing

SharedPose& shared_pose(std::vector<SharedPose>& shared, const SkinnedModel& model, const PoseKey& key,
                        DecorStats& stats)
{
    // A linear search is enough here because the list holds only the distinct poses of one run. A
    // hit counts as shared even if the vertices later have to be placed again for another
    // transform.
    for (SharedPose& entry : shared)
        if (entry.key == key) {
            ++stats.shared_poses;
            return entry;
        }
    ++stats.skinning_passes;
    // Growing the vector can move its entries, so a reference returned earlier is invalid after
    // the next call. animate_all therefore passes each one straight to write_pose.
    shared.push_back({key, pose_at(model, key.sequence, key.frame), {}});
    return shared.back();
}

// Copies the positions and normals of `source`'s meshes; false when a mesh is missing.
bool copy_written(const MeshDecor& source, const MeshDecor& d, core::Assets<render::gpu::Mesh>& meshes)
{
    // Meshes are paired by index, so both decorations need the same number of them.
    if (source.meshes.size() != d.meshes.size())
        return false;
    for (std::size_t i = 0; i < d.meshes.size(); ++i) {
        const render::gpu::Mesh* from = meshes.get(source.meshes[i]);
        render::gpu::Mesh* to = meshes.get_mut(d.meshes[i]);
        // A failure partway leaves the earlier meshes already overwritten. That does no harm,
        // since write_pose then places every point of the decoration anew.
        if (!from || !to)
            return false;
        to->data.positions = from->data.positions;
        to->data.normals = from->data.normals;
        to->modified(static_cast<render::gpu::MeshParts>(render::gpu::mesh_part::positions | render::gpu::mesh_part::normals));
    }
    return true;
}

// Tries the cheap copy first and places points only if no earlier decoration fits. Only the mesh
// transform has to match, so decorations standing at different locations can still share vertices.
void write_pose(SharedPose& pose, const SkinnedModel& model, MeshDecor& d, core::Assets<render::gpu::Mesh>& meshes)
{
    for (const MeshDecor* source : pose.written)
        if (source->transform == d.transform && copy_written(*source, d, meshes))
            return;
    write_decor_pose(model, d, pose.posed.points, meshes);
    pose.written.push_back(&d);
}

// `posed` tells whether vertices were written in this very frame, not whether the decoration has
// ever been posed. The number after the slash is the frame count, while chopper_anim prints the
// last frame in that place.
std::string anim_line(const SkinnedModel& model, const MeshDecor& d, const std::optional<PoseKey>& key, bool visible,
                      float distance, bool posed)
{
    const std::optional<std::size_t> sequence = key ? std::optional(key->sequence) : std::nullopt;
    const SequenceTiming timing = sequence_timing(model, sequence);
    return fmt::format("actor={} class={} sequence={} frame={:.2f}/{:.0f} rate={:.1f} visible={} distance={:.0f} "
                       "posed={}",
                       havenrun::field_value(d.actor), havenrun::field_value(d.class_name),
                       havenrun::field_value(sequence_name(model, sequence)), key ? key->frame : 0.0f,
                       sequence ? timing.frame_count : 0.0f, sequence ? timing.rate : 0.0f, visible, distance, posed);
}

void report(std::span<MeshDecor*> decors, const std::vector<std::string>& lines, DecorStats& stats)
{
    for (const std::string& line : lines)
        havenrun::write_event("mesh_decor_anim", line);
    // Keeps the division below valid when no frame was counted. As an example, 12000 microseconds
    // over 60 frames print as 0.200 ms per frame.
    const double frames = static_cast<double>(std::max<std::uint64_t>(stats.frames, 1));
    havenrun::write_event("mesh_decor_stats",
                          fmt::format("decorations={} frames={} skinning_passes={} shared_poses={} "
                                      "cpu_ms_per_frame={:.3f}",
                                      decors.size(), stats.frames, stats.skinning_passes, stats.shared_poses,
                                      stats.micros / 1000.0 / frames));
    // Clearing the stats also sets the timer back, which starts the next reporting second.
    stats = DecorStats{};
}

// The pointers lead into the query's own components, so the systems collect them afresh in each
// run and don't keep them.
std::vector<MeshDecor*> all_decors(core::Query<MeshDecor&>& query)
{
    std::vector<MeshDecor*> out;
    for (MeshDecor& decor : query)
        out.push_back(&decor);
    return out;
}

} // namespace

// Without a sequence or an animation the timing keeps its default values. The index is not checked
// against the sequence list here.
SequenceTiming sequence_timing(const SkinnedModel& model, std::optional<std::size_t> sequence)
{
    if (!sequence || !model.animation)
        return {};
    return {render::skinned::anim_rate(model, *sequence), render::skinned::anim_frame_count(model, *sequence),
            render::skinned::anim_last_frame(model, *sequence)};
}

void advance_frame(MeshDecor& decor, const SequenceTiming& timing, float dt)
{
    // The lower bound on the frame count keeps fmod from dividing by zero, which would turn the
    // frame into NaN for good.
    if (std::holds_alternative<Loop>(decor.choice))
        decor.frame = std::fmod(decor.frame + timing.rate * dt, std::max(timing.frame_count, 0.001f));
    else if (std::holds_alternative<Once>(decor.choice)) {
        const float next = decor.frame + timing.rate * dt;
        // NaN stands for an unknown last frame; the frame then runs on without a limit.
        decor.frame = std::isnan(timing.last_frame) ? next : std::min(next, timing.last_frame);
    }
}

// Hold supplies its own fixed frame and ignores `decor.frame`. The model is part of the key, so
// equal sequence and frame numbers of two models don't share a pose.
std::optional<PoseKey> pose_key(const MeshDecor& decor)
{
    if (const auto* hold = std::get_if<Hold>(&decor.choice))
        return PoseKey{decor.model, hold->sequence, hold->frame};
    if (const auto sequence = choice_sequence(decor.choice))
        return PoseKey{decor.model, *sequence, decor.frame};
    return std::nullopt;
}

// Hold has a pose key but doesn't count as animated, so animate_all writes no vertices for it.
bool is_animated(const AnimChoice& choice)
{
    return std::holds_alternative<Loop>(choice) || std::holds_alternative<Once>(choice);
}

// Playing n frames spans n - 1 steps: 31 frames at rate 30 last 1 second. The bounds give 0 for an
// empty sequence and avoid a division by zero rate.
float sequence_seconds(const SkinnedModel& model, std::optional<std::size_t> sequence)
{
    const SequenceTiming timing = sequence_timing(model, sequence);
    return std::max(timing.frame_count - 1.0f, 0.0f) / std::max(timing.rate, 0.001f);
}

// Brings the bone into mesh space with the decoration's transform, turns it by weighting the three
// rotator axes, then adds the location. The result is in the same units and axes as
// `decor.location`, and is empty if the bone is unknown or lies outside the pose.
std::optional<glm::vec3> bone_world_point(const SkinnedModel& model, std::span<const BonePose> pose,
                                          const MeshDecor& decor, std::string_view bone)
{
    const auto index = player::body::load::find_bone(model, bone);
    if (!index || *index >= pose.size())
        return std::nullopt;
    const glm::vec3 q = decor_mesh_point(decor.transform, pose[*index].translation);
    const auto axes = rotator_axes(decor.rotation[0], decor.rotation[1], decor.rotation[2]);
    return q.x * axes[0] + q.y * axes[1] + q.z * axes[2] + decor.location;
}

std::string format_optional_number(std::optional<float> value)
{
    return value ? fmt::format("{:.1f}", *value) : std::string("-");
}

std::string format_optional_triple(std::optional<glm::vec3> value)
{
    return value ? fmt::format("({}, {}, {})", value->x, value->y, value->z) : std::string("-");
}

// A helicopter answers its first matching event only; later ones are logged as ignored and leave
// the running sequence alone.
void trigger_choppers(const world::events::MapEventFired& event, std::span<MeshDecor*> decors,
                      const DecorModels& models)
{
    if (!event.trigger)
        return;
    for (MeshDecor* d : decors) {
        if (!d->chopper || !tag_matches(d->chopper->tag, event.name))
            continue;
        ChopperTrigger& c = *d->chopper;
        if (c.triggered) {
            havenrun::write_event("chopper_trigger",
                                  fmt::format("actor={} event={} result=ignored reason=already_triggered",
                                              havenrun::field_value(d->actor), havenrun::field_value(event.name)));
            continue;
        }
        // Set before the sequence is looked at, so a helicopter without one is used up by its
        // first event too.
        c.triggered = true;
        std::string result;
        if (!c.sequence) {
            result = fmt::format("result=no_sequence ChopperTriggeredAnim={}", c.raw);
        } else {
            // Choice and frame change together; with the old frame left in place the new sequence
            // would start somewhere in its middle.
            d->choice = Once{*c.sequence};
            d->frame = 0.0f;
            // These zeros are what the log shows when the model index is out of range. The choice
            // has been switched all the same.
            SequenceTiming timing{0.0f, 0.0f, 0.0f};
            float seconds = 0.0f;
            if (d->model < models.models.size()) {
                timing = sequence_timing(models.models[d->model], c.sequence);
                timing.frame_count = std::max(timing.frame_count, 1.0f);
                seconds = sequence_seconds(models.models[d->model], c.sequence);
            }
            result = fmt::format("result=play sequence={} frames={} rate={:.1f} seconds={:.2f}",
                                 havenrun::field_value(c.sequence_name.value_or("-")), timing.frame_count,
                                 timing.rate, seconds);
        }
        havenrun::write_event("chopper_trigger",
                              fmt::format("actor={} event={} instigator={} client_local={} {}",
                                          havenrun::field_value(d->actor), havenrun::field_value(event.name),
                                          world::events::instigator_text(event.instigator), event.sounds_only,
                                          result));
    }
}

// Unlike a helicopter, a robot can be set off again and then restarts its dance from frame 0.
// Events marked sounds_only are skipped here, whereas trigger_choppers acts on them.
void trigger_robots(const world::events::MapEventFired& event, std::span<MeshDecor*> decors,
                    const DecorModels& models, std::vector<audio::PlaySound>& sounds)
{
    if (!event.trigger || event.sounds_only)
        return;
    for (MeshDecor* d : decors) {
        if (!d->robot || !tag_matches(d->robot_tag, event.name))
            continue;
        const SkinnedModel* model = d->model < models.models.size() ? &models.models[d->model] : nullptr;
        // A robot without a usable model, animation or sequence keeps its current choice but still
        // plays its sound, and the log gives its sequence as "missing".
        const bool dances = d->robot->has_sequence && model && model->animation;
        if (dances) {
            d->choice = Once{d->robot->sequence};
            d->frame = 0.0f;
        }
        sounds.push_back(audio::PlaySound{std::string(ROBOT_SOUND),
                                          audio::SoundPos::at_point(world::map::engine_point(d->location)), 0, 2.0f,
                                          500.0f, 1.0f, false, audio::SoundSlot::Misc});
        const std::optional<std::size_t> sequence = dances ? std::optional(d->robot->sequence) : std::nullopt;
        havenrun::write_event(
            "robot_dance",
            fmt::format("actor={} event={} instigator={} from_host={} sequence={} seconds={:.2f} sound={}",
                        havenrun::field_value(d->actor), havenrun::field_value(event.name),
                        world::events::instigator_text(event.instigator), event.from_host,
                        dances ? havenrun::field_value(sequence_name(*model, sequence)) : std::string("missing"),
                        dances ? sequence_seconds(*model, sequence) : 0.0f, ROBOT_SOUND));
    }
}

// Frames advance for each decoration with a known model, seen or not, so a flight can end off
// screen and a decoration coming into view shows the current moment. Only the costly vertex work
// depends on visibility, range and a changed pose.
void animate_all(std::span<MeshDecor*> decors, const DecorModels& models, float dt, const DecorView& view,
                 core::Assets<render::gpu::Mesh>& meshes, DecorStats& stats)
{
    if (decors.empty())
        return;
    const auto started = std::chrono::steady_clock::now();
    stats.timer += dt;
    ++stats.frames;
    const bool reporting = stats.timer >= 1.0f;
    std::vector<SharedPose> shared;
    std::vector<std::string> lines;
    for (MeshDecor* d : decors) {
        if (d->model >= models.models.size())
            continue;
        const SkinnedModel& model = models.models[d->model];
        // Comes before pose_key, which reads the frame advanced here.
        advance_frame(*d, sequence_timing(model, choice_sequence(d->choice)), dt);
        follow_flight(model, *d, dt);
        const std::optional<PoseKey> key = pose_key(*d);
        const bool visible = view.visible && view.visible(*d);
        // Without a camera the distance is 0, so range culls nothing.
        const float distance = view.camera ? glm::distance(*view.camera, d->location) : 0.0f;
        // A cull distance of 0 or less means no limit.
        const bool in_range = d->cull_distance <= 0.0f || distance <= d->cull_distance;
        // A Once sequence resting on its last frame keeps the same key, so it is written once and
        // then costs nothing. `last_pose` changes only on a write, so a decoration hidden
        // meanwhile is caught up when it is next seen.
        const bool posed = key && is_animated(d->choice) && visible && in_range && d->last_pose != key;
        if (posed) {
            d->last_pose = key;
            write_pose(shared_pose(shared, model, *key, stats), model, *d, meshes);
        }
        if (reporting && d->log_flag)
            lines.push_back(anim_line(model, *d, key, visible, distance, posed));
    }
    stats.micros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    // Reporting comes after the time is taken, so writing these log lines isn't part of the
    // measured cost.
    if (reporting)
        report(decors, lines, stats);
}

void chopper_trigger(core::MessageReader<world::events::MapEventFired> events, core::Res<DecorModels> models,
                     core::Query<MeshDecor&> decors)
{
    std::vector<MeshDecor*> all;
    for (const world::events::MapEventFired& event : events.read()) {
        // Collected at the first event, so a frame without events doesn't walk the decorations.
        if (all.empty())
            all = all_decors(decors);
        trigger_choppers(event, all, *models);
    }
}

void robot_trigger(core::MessageReader<world::events::MapEventFired> events, core::Res<DecorModels> models,
                   core::Query<MeshDecor&> decors, core::MessageWriter<audio::PlaySound> sounds)
{
    std::vector<MeshDecor*> all;
    // One list gathers the sounds of all events in this run; they are sent after the loop.
    std::vector<audio::PlaySound> requests;
    for (const world::events::MapEventFired& event : events.read()) {
        if (all.empty())
            all = all_decors(decors);
        trigger_robots(event, all, *models, requests);
    }
    for (audio::PlaySound& request : requests)
        sounds.write(std::move(request));
}

void animate_decorations(core::Res<core::Time<>> time, core::Res<DecorModels> models,
                         core::Query<MeshDecor&> decors,
                         core::Query<const core::GlobalTransform&, core::With<engine::camera::FlyCamera>> cameras,
                         core::Query<const render::gpu::ViewVisibility&> visibility,
                         std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                         core::ResMut<DecorStats> stats)
{
    // Without mesh assets the whole step is skipped, so the frames stand still as well.
    if (!meshes)
        return;
    std::vector<MeshDecor*> all = all_decors(decors);
    if (all.empty())
        return;
    DecorView view;
    // The camera is converted to served-game units, because it is compared with decoration
    // locations and cull distances in those units.
    if (const core::GlobalTransform* camera = cameras.single())
        view.camera = world::map::served_point(camera->translation());
    // One visible part is enough, since the whole decoration is posed at once. Parts without a
    // visibility component count as unseen.
    view.visible = [&](const MeshDecor& d) {
        return std::ranges::any_of(d.parts, [&](core::Entity part) {
            const render::gpu::ViewVisibility* seen = visibility.get(part);
            return seen && seen->visible;
        });
    };
    animate_all(all, *models, time->delta_seconds(), view, **meshes, *stats);
}

void MeshDecorPlugin::build(core::App& app) const
{
    app.init_resource<DecorModels>().init_resource<DecorStats>();
    app.add_message<world::events::MapEventFired>().add_message<audio::PlaySound>();
    world::map_change::reset_on_map_unload<DecorModels>(app);
    // The chain runs the triggers before the animation, so a sequence started by an event is
    // advanced and posed in the same frame.
    app.add_systems(core::Update, core::chain(chopper_trigger, robot_trigger, animate_decorations));
}

} // namespace world::mesh_decor
