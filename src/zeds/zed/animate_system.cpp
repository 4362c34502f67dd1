#include "zeds/zed/animate_system.hpp"

#include "render/skinned/pose.hpp"

namespace zeds::zed::animate {

namespace {

std::vector<std::size_t> bones_to_hide(const Zed& zed, const ZedClass& zed_class)
{
    std::vector<std::size_t> hidden = zed.hidden_bones;
    if (zed.decapitated && zed_class.head_bone)
        hidden.push_back(*zed_class.head_bone);
    return hidden;
}

void animation_branch(BodyFrame& frame, ZedBody& body, std::span<const std::size_t> hidden)
{
    Zed& zed = body.zed;
    const ZedClass& zed_class = body.zed_class;
    const std::vector<FiredNotify> fired = step_channels(zed, zed_class, frame.dt);
    notify_sounds(frame, body, fired);
    evaluate_pose(zed, zed_class);
    auto bone_pose = render::skinned::bone_pose_list(zed_class.model, zed.anim.pose, {});
    if (bone_pose)
        zed.anim.bone_pose = std::move(*bone_pose);
    skin_zed(frame, body, hidden);
    follow_attached_effects(frame, body);
    place_hit_shapes(body);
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
    out = {};
}

} // namespace

void animate_zed(BodyFrame& frame, ZedBody& body, ragdoll::RagdollState* ragdoll)
{
    zed_sounds(frame, body);
    gore_hits(frame, body);
    notify_effects(frame, body);
    muzzle_flash(frame, body);
    bloat_burst(frame, body);
    const std::vector<std::size_t> hidden = bones_to_hide(body.zed, body.zed_class);
    if (ragdoll && body.zed_class.ragdoll)
        ragdoll_branch(frame, body, *ragdoll, hidden);
    else
        animation_branch(frame, body, hidden);
}

void animate_zeds(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
                  std::optional<core::Res<ZedSettings>> settings, std::optional<core::Res<ZedClasses>> classes,
                  std::optional<core::Res<render::particles::EffectLibrary>> effects,
                  std::optional<core::Res<gore::GoreAssets>> gore, std::optional<core::Res<GoreSeed>> seed,
                  core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                  core::Query<render::particles::ParticleEffect&> live, AnimateZedQuery zeds,
                  RagdollBodyQuery bodies, core::MessageWriter<audio::PlaySound> sounds,
                  core::MessageWriter<audio::PreloadSounds> preloads,
                  core::MessageWriter<render::decals::SpawnDecal> decals,
                  core::MessageWriter<vomit::SpawnVomit> vomit, core::Local<AnimateLocals> locals)
{
    if (!classes)
        return;
    if (!locals->preloaded) {
        locals->preloaded = true;
        for (audio::PreloadSounds& preload : class_preloads(**classes))
            preloads.write(std::move(preload));
    }
    const float dt = time->delta_seconds();
    locals->report_clock += dt;
    const bool report = locals->report_clock >= 1.0f;
    if (report)
        locals->report_clock = 0.0f;

    BodyFrame frame{commands, *meshes};
    frame.effects = effects ? &**effects : nullptr;
    frame.gore = gore ? &**gore : nullptr;
    frame.live = [&live](core::Entity e) { return live.get(e); };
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
    frame.skin = std::move(locals->skin);
    const ZedClasses& list = **classes;
    for (auto [entity, zed, transform, ragdoll] : zeds) {
        if (zed.class_index >= list.list.size())
            continue;
        ZedBody body{entity, zed, transform, list.list[zed.class_index]};
        animate_zed(frame, body, ragdoll);
    }
    locals->skin = std::move(frame.skin);
    send(frame.out, sounds, decals, vomit);
}

} // namespace zeds::zed::animate
