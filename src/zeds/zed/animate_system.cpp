/*
 * Advances every zed's body by one frame in three stages. Each zed is first started in turn on the
 * calling thread, where sounds, gore and effects may write to the shared BodyFrame. Zeds not
 * driven by a ragdoll are then posed and skinned, on workers where their meshes allow it, and
 * finally their attached effects are moved to the new pose. Output gathers in frame.out and goes
 * to the message writers once the whole batch is done.
 */
#include "zeds/zed/animate_system.hpp"

#include "render/skinned/pose.hpp"

#include <algorithm>

namespace zeds::zed::animate {

namespace {

// Works on a copy, so the head is hidden for this frame without being added to the zed's own
// hidden_bones.
std::vector<std::size_t> bones_to_hide(const Zed& zed, const ZedClass& zed_class)
{
    std::vector<std::size_t> hidden = zed.hidden_bones;
    if (zed.decapitated && zed_class.head_bone)
        hidden.push_back(*zed_class.head_bone);
    return hidden;
}

// Whether two zeds would write one mesh (their skinning would then race).
bool share_meshes(std::span<const BatchZed> zeds, std::span<const std::size_t> posing)
{
    // Collects the slot index of each valid mesh, attachments included, and sorts them so that any
    // repeat ends up next to its twin. Slots 4, 9, 4 sort to 4, 4, 9 and count as shared. A repeat
    // within a single zed counts too.
    std::vector<std::uint32_t> slots;
    const auto add = [&slots](const std::vector<core::Handle<render::gpu::Mesh>>& meshes) {
        for (const auto& mesh : meshes)
            if (mesh.valid())
                slots.push_back(mesh.id().index);
    };
    for (const std::size_t i : posing) {
        add(zeds[i].body.zed.meshes);
        for (const Attachment& attachment : zeds[i].body.zed.anim.attachments)
            add(attachment.meshes);
    }
    std::ranges::sort(slots);
    return std::ranges::adjacent_find(slots) != slots.end();
}

void send(BodyOut& out, core::MessageWriter<audio::PlaySound>& sounds,
          core::MessageWriter<render::decals::SpawnDecal>& decals, core::MessageWriter<vomit::SpawnVomit>& vomit)
{
    for (audio::PlaySound& sound : out.sounds)
        sounds.write(std::move(sound));
    for (const render::decals::SpawnDecal& decal : out.decals)
        decals.write(decal);
    for (const vomit::SpawnVomit& glob : out.vomit)
        vomit.write(glob);
    // The sounds were moved from, so the whole output is reset to leave the frame empty for reuse.
    out = {};
}

} // namespace

bool start_zed(BodyFrame& frame, ZedBody& body, ragdoll::RagdollState* ragdoll, std::vector<std::size_t>& hidden)
{
    zed_sounds(frame, body);
    gore_hits(frame, body);
    notify_effects(frame, body);
    muzzle_flash(frame, body);
    bloat_burst(frame, body);
    // Taken after the gore step, and as a copy, so later changes to the zed do not reach this
    // frame's list.
    hidden = bones_to_hide(body.zed, body.zed_class);
    // Needs both the live state and the class's ragdoll description; with either missing the zed
    // is posed from its channels. The ragdoll branch does the zed's remaining work itself, hence
    // the false.
    if (ragdoll && body.zed_class.ragdoll) {
        ragdoll_branch(frame, body, *ragdoll, hidden);
        return false;
    }
    // The channels must move on before pose_zed evaluates them, and the notifies passed on this
    // step are handed straight to the sound step.
    const std::vector<FiredNotify> fired = step_channels(body.zed, body.zed_class, frame.dt);
    notify_sounds(frame, body, fired);
    return true;
}

void pose_zed(core::Assets<render::gpu::Mesh>& meshes, const gore::GoreAssets* gore, ZedBody& body,
              std::span<const std::size_t> hidden, render::skinned::lanes::Scratch& scratch)
{
    Zed& zed = body.zed;
    evaluate_pose(zed, body.zed_class);
    auto bone_pose = render::skinned::bone_pose_list(body.zed_class.model, zed.anim.pose, {});
    // If no bone pose can be built, the previous one stays and the skinning below uses that.
    if (bone_pose)
        zed.anim.bone_pose = std::move(*bone_pose);
    // Both remaining steps come after the bone pose is stored, so the visible mesh and the hit
    // shapes follow the same frame's pose.
    skin_zed(meshes, gore, body, hidden, scratch);
    place_hit_shapes(body);
}

void animate_zed(BodyFrame& frame, ZedBody& body, ragdoll::RagdollState* ragdoll)
{
    std::vector<std::size_t> hidden;
    if (!start_zed(frame, body, ragdoll, hidden))
        return;
    pose_zed(frame.meshes, frame.gore, body, hidden, frame.skin);
    follow_attached_effects(frame, body);
}

void animate_zed_batch(BodyFrame& frame, std::span<BatchZed> zeds, render::skinned::SkinWorkers& workers)
{
    // One list per batch entry, sized up front and indexed by batch position, so jobs read
    // separate elements and the outer vector never grows under them.
    std::vector<std::vector<std::size_t>> hidden(zeds.size());
    std::vector<std::size_t> posing;
    posing.reserve(zeds.size());
    for (std::size_t i = 0; i < zeds.size(); ++i)
        if (start_zed(frame, zeds[i].body, zeds[i].ragdoll, hidden[i]))
            posing.push_back(i);
    // Nothing adds or removes meshes from here to the batch's end, so each job
    // finds its own meshes in the store while the others write theirs.
    const auto pose = [&](std::size_t k, render::skinned::lanes::Scratch& scratch) {
        // k counts the zeds to pose and i is the place in the batch. If zed 1 of 0, 1, 2 is a
        // ragdoll, posing holds 0 and 2, and job k = 1 poses zed 2.
        const std::size_t i = posing[k];
        pose_zed(frame.meshes, frame.gore, zeds[i].body, hidden[i], scratch);
    };
    // One shared mesh puts the whole batch on the calling thread, one zed after another, using the
    // frame's own scratch.
    if (share_meshes(zeds, posing)) {
        for (std::size_t k = 0; k < posing.size(); ++k)
            pose(k, frame.skin);
    } else {
        workers.run(posing.size(), pose);
    }
    // Runs back on the calling thread, since it uses the shared frame, and after the poses that
    // the effects are placed on.
    for (const std::size_t i : posing)
        follow_attached_effects(frame, zeds[i].body);
}

void animate_zeds(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
                  std::optional<core::Res<ZedSettings>> settings, std::optional<core::Res<ZedClasses>> classes,
                  GoreKit kit, core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                  core::Query<render::particles::ParticleEffect&> live, AnimateZedQuery zeds,
                  RagdollBodyQuery bodies, BodyReports reports,
                  std::optional<core::ResMut<render::skinned::SkinWorkers>> workers, core::Local<AnimateLocals> locals)
{
    const auto& [effects, gore, seed] = kit;
    auto& [sounds, preloads, decals, vomit] = reports;
    if (!classes)
        return;
    // Sent once, on the first run that finds the classes present; the early return above leaves
    // the flag unset until then.
    if (!locals->preloaded) {
        locals->preloaded = true;
        for (audio::PreloadSounds& preload : class_preloads(**classes))
            preloads.write(std::move(preload));
    }
    const float dt = time->delta_seconds();
    locals->report_clock += dt;
    // The clock restarts from zero and drops the excess: 0.99 plus a step of 0.03 reports at 1.02,
    // and the next second counts from 0.
    const bool report = locals->report_clock >= 1.0f;
    if (report)
        locals->report_clock = 0.0f;

    BodyFrame frame{commands, *meshes};
    frame.effects = effects ? &**effects : nullptr;
    frame.gore = gore ? &**gore : nullptr;
    frame.live = [&live](core::Entity e) { return live.get(e); };
    // A body that is gone gives no value, while one that merely lacks a velocity component counts
    // as still. The view points at the transform instead of copying it, so it should not be kept
    // beyond this run.
    frame.bodies = [&bodies](core::Entity e) -> std::optional<BodyView> {
        const auto found = bodies.get(e);
        if (!found)
            return std::nullopt;
        const auto& [transform, linear, angular, sleeping] = *found;
        return BodyView{&transform, linear ? linear->value : glm::vec3(0.0f),
                        angular ? angular->value : glm::vec3(0.0f), sleeping != nullptr};
    };
    frame.dt = dt;
    frame.seed = frame_seed(seed ? (*seed)->process : 0u, time->elapsed_seconds_f64());
    frame.always_sever = settings && (*settings)->always_sever;
    frame.report = report;
    // The scratch buffers are lent to the frame here and taken back after the batch. A return
    // added between the two would lose the storage kept for reuse.
    frame.skin = std::move(locals->skin);
    const ZedClasses& list = **classes;
    std::vector<BatchZed> batch;
    // A class index outside the list skips the zed entirely, so it gets no sounds, gore or pose
    // this frame. The class is held by reference, so the list must not change while the batch
    // lives.
    for (auto [entity, zed, transform, ragdoll] : zeds)
        if (zed.class_index < list.list.size())
            batch.push_back({ZedBody{entity, zed, transform, list.list[zed.class_index]}, ragdoll});
    // Stands in when there is no worker resource, so the batch takes the same path either way.
    render::skinned::SkinWorkers caller_only(0);
    animate_zed_batch(frame, batch, workers ? **workers : caller_only);
    locals->skin = std::move(frame.skin);
    send(frame.out, sounds, decals, vomit);
}

} // namespace zeds::zed::animate
