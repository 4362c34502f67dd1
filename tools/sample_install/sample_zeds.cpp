#include "sample_zeds.hpp"

#include "sample_effects.hpp"
#include "sample_parts.hpp"

#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/material_graph.hpp"
#include "pkg_assets_testing/script_writer.hpp"
#include "pkg_assets_testing/zed_package.hpp"

#include <array>
#include <vector>

namespace havenrun::sample {
namespace {

constexpr const char* ZED_MESHES = "BH_ZedMeshes";
constexpr const char* BOSS_MESHES = "BH_BossMeshes";
constexpr const char* GORE_MESHES = "BH_GoreMeshes";
constexpr const char* PIECE_MESH_PACKAGE = "SampleMeshes";
constexpr const char* PIECE_MESH = "Casing";
constexpr const char* RAGDOLL = "BH_Zed";

constexpr std::array<const char*, 4> WALKS = {"WalkF", "WalkB", "WalkL", "WalkR"};

using Write = std::function<void(t::PropertyWriter&, t::PackageWriter&)>;

std::int32_t import_object(t::PackageWriter& w, const char* package, const char* class_name, const char* name)
{
    return w.add_import({"Engine", class_name, w.add_import({"Core", "Package", 0, package}), name});
}

// Every sequence the base class names, a sinking knock-down, the boss's heal,
// a claw and the boss's two melee attacks with their hit notifies (fractions
// of the sequence), and a door bash.
t::ZedMeshSpec zed_mesh_spec()
{
    t::ZedMeshSpec spec;
    spec.mesh = "SampleZed";
    spec.animation = "SampleZedAnims";
    spec.texture_package = "SampleTextures";
    spec.texture = "Meadow";
    spec.tags = {{"HeadTag", "CHR_Head"}};
    for (const char* walk : WALKS)
        spec.sequences.push_back({.name = walk, .frames = 8, .rate = 16, .spine_swing = 0.3f});
    spec.sequences.push_back({.name = "Idle"});
    spec.sequences.push_back({.name = "HitF"});
    spec.sequences.push_back({.name = "KnockDown", .frames = 6, .root_heights = {0, -2, -6, -10, -10, -9}});
    spec.sequences.push_back({.name = "Heal", .frames = 10});
    spec.sequences.push_back({.name = "Claw", .frames = 10, .notifies = {{"ClawDamageTarget", 0.5f}}});
    spec.sequences.push_back({.name = "Siren_Scream", .frames = 10, .notifies = {{"SpawnTwoShots", 0.4f}}});
    spec.sequences.push_back({.name = "DoorBash", .frames = 10, .notifies = {{"DoorBashHit", 6}}});
    spec.sequences.push_back({.name = "MeleeClaw", .frames = 10, .notifies = {{"ClawDamageTarget", 0.4f}}});
    spec.sequences.push_back({.name = "MeleeImpale",
                              .frames = 12,
                              .notifies = {{"ClawDamageTarget", 0.25f}, {"ClawDamageTarget", 0.75f}}});
    return spec;
}

ByteVec zed_mesh_package()
{
    return t::zed_package(zed_mesh_spec());
}

// The boss's own mesh: the zeds' one with the three syringes it uses up, its
// entrance and its laugh.
ByteVec boss_mesh_package()
{
    t::ZedMeshSpec spec = zed_mesh_spec();
    spec.mesh = "SampleBoss";
    spec.animation = "SampleBossAnims";
    spec.extra_bones = {"Syrange1", "Syrange2", "Syrange3"};
    spec.sequences.push_back({.name = "Entrance", .frames = 12});
    spec.sequences.push_back({.name = "VictoryLaugh", .frames = 10});
    return t::zed_package(spec);
}

// The stumps' skinned mesh: a small card on a four-bone skeleton.
ByteVec gore_mesh_package()
{
    t::BannerPackageSpec spec;
    spec.mesh = "Stump";
    spec.animation = "StumpAnims";
    spec.bones = {"Root", "Base", "Flesh", "Spare"};
    spec.sequences = {"Idle"};
    spec.width = 6.0f;
    spec.height = 4.0f;
    spec.texture_package = "SampleTextures";
    spec.texture = "Meadow";
    return t::banner_package(spec);
}

void base_defaults(t::PropertyWriter& p, t::PackageWriter& w)
{
    p.add_object("Mesh", import_object(w, ZED_MESHES, "SkeletalMesh", "SampleZed"));
    for (std::uint32_t i = 0; i < WALKS.size(); ++i) {
        p.add_name("MovementAnims", WALKS[i], i);
        p.add_name("HeadlessWalkAnims", WALKS[i], i);
    }
    for (std::uint32_t i = 0; i < 3; ++i)
        p.add_name("BurningWalkAnims", WALKS[i], i);
    p.add_name("BurningWalkFAnims", "WalkF")
        .add_name("MeleeAnims", "Claw")
        .add_name("HitAnims", "HitF")
        .add_name("BHHitFront", "HitF")
        .add_name("IdleRestAnim", "Idle")
        .add_name("HeadBone", "head")
        .add_name("SpineBone1", "Spine")
        .add_name("FireRootBone", "Spine")
        .add_string("BHRagdollName", RAGDOLL)
        .add_float("Health", 130.0f)
        .add_float("HeadHealth", 25.0f)
        .add_float("GroundSpeed", 105.0f)
        .add_float("MeleeDamage", 6.0f)
        .add_float("MeleeRange", 20.0f)
        .add_float("CollisionRadius", 26.0f)
        .add_float("CollisionHeight", 44.0f)
        // The mesh sits low enough in its cylinder that the head lies inside it, so
        // a level shot at the head meets the body first as in the served game.
        .add_vector("PrePivot", 0, 0, -10)
        .add_object("MoanVoice", import_object(w, "SampleSounds", "Sound", "Hum"))
        .add_class("DetachedArmClass", t::class_ref(w, "SampleZedArm"))
        .add_class("DetachedLegClass", t::class_ref(w, "SampleZedLeg"))
        .add_class("DetachedHeadClass", t::class_ref(w, "SampleZedHead"));
}

Write static_mesh_drawn(float draw_scale)
{
    return [draw_scale](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_object("StaticMesh", import_object(w, PIECE_MESH_PACKAGE, "StaticMesh", PIECE_MESH))
            .add_float("DrawScale", draw_scale);
    };
}

std::vector<t::ScriptPackageClass> zed_classes()
{
    std::vector<t::ScriptPackageClass> classes = {
        {"SampleZedArm", "Engine.Actor", static_mesh_drawn(1.5f)},
        {"SampleZedLeg", "Engine.Actor", static_mesh_drawn(2.0f)},
        {"SampleZedHead", "Engine.Actor", static_mesh_drawn(1.0f)},
        {"ZombieSample", "Engine.Actor", base_defaults},
        {"HuskFireProjectile", "Engine.Projectile", static_mesh_drawn(1.25f)},
        {"BossLAWProj", "Engine.Projectile",
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("DrawScale", 0.5f); }},
    };
    const auto none = [](t::PropertyWriter&, t::PackageWriter&) {};
    for (const char* name : {"ZombieClot_STANDARD", "ZombieGorefast_STANDARD", "ZombieCrawler_STANDARD",
                             "ZombieStalker_STANDARD", "ZombieBloat_STANDARD", "ZombieHusk_STANDARD",
                             "ZombieScrake_STANDARD", "ZombieFleshPound_STANDARD"})
        classes.push_back({name, "ZombieSample", none});
    classes.push_back({"ZombieSiren_STANDARD", "ZombieSample", [](t::PropertyWriter& p, t::PackageWriter&) {
                           p.add_float("ScreamRadius", 500.0f).add_float("ScreamDamage", 8.0f);
                       }});
    classes.push_back({"ZombieBoss_STANDARD", "ZombieSample", [](t::PropertyWriter& p, t::PackageWriter& w) {
                           p.add_object("Mesh", import_object(w, BOSS_MESHES, "SkeletalMesh", "SampleBoss"))
                               .add_float("Health", 4000.0f)
                               .add_float("TransientSoundVolume", 1.5f);
                       }});
    return classes;
}

ByteVec zed_script_package()
{
    t::PackageWriter writer;
    t::add_script_classes(writer, zed_classes());
    return writer.build();
}

// The stalker's glow: a final blend around a shader whose self-illumination
// combines a warm texture (stored blue first) and whose mask fades from left to right.
ByteVec glow_package()
{
    t::PackageWriter writer;
    const std::int32_t colour =
        add_sized_texture(writer, "GlowColour", 16, 16, [](std::uint32_t, std::uint32_t) { return Texel{40, 120, 255, 255}; });
    const std::int32_t mask = add_sized_texture(writer, "GlowMask", 16, 16, [](std::uint32_t x, std::uint32_t) {
        return Texel{0, 0, 0, static_cast<std::uint8_t>(255 - x * 16)};
    });
    t::MaterialGraph graph(writer);
    const std::int32_t combiner = graph.combiner("GlowCombiner", colour, 0, 0);
    const std::int32_t shader = graph.add("Shader", "GlowShader", [&](t::PropertyWriter& p) {
        p.add_object("SelfIllumination", combiner).add_object("SelfIlluminationMask", mask);
    });
    graph.wrap("FinalBlend", "StalkerGlow", shader, [](t::PropertyWriter& p) { p.add_byte("FrameBufferBlending", 3); });
    return writer.build();
}

} // namespace

std::string zed_ragdoll_asset()
{
    return t::zed_karma_asset(RAGDOLL);
}

void add_gore_classes(t::PackageWriter& writer, std::string_view package)
{
    const auto mesh_drawn = [](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_object("Mesh", import_object(w, GORE_MESHES, "SkeletalMesh", "Stump")).add_byte("DrawType", 2);
    };
    if (package == "BHMod")
        t::add_script_classes(writer, {{"BHGibBrain", "Engine.Actor", static_mesh_drawn(0.5f)},
                                       {"BHGibBrainb", "BHGibBrain"}});
    if (package == "QVEffects")
        t::add_script_classes(writer, {{"SeveredHeadAttachment", "Engine.Actor", mesh_drawn},
                                       {"SeveredArmAttachment", "Engine.Actor", mesh_drawn},
                                       {"SeveredLegAttachment", "Engine.Actor", mesh_drawn}});
}

namespace {

// The zed sounds the program names itself: the bloat's pop, the boss's
// voice lines and the zed projectiles' impacts, each a short tone of its own pitch.
ByteVec zed_voice_package()
{
    std::vector<std::pair<std::string, ByteVec>> sounds;
    double frequency = 140.0;
    for (const char* name : {"Bloat_DeathPop", "Patriarch.Vod_Victory", "Patriarch.Vod_Entrance",
                             "Patriarch.Vod_KnockedDown", "Patriarch.Vod_WarnGun", "Patriarch.Vod_WarnRocket",
                             "Patriarch.Vod_SaveMe", "Husk.Husk_FireImpact", "Bloat.Bloat_AcidSplash"}) {
        sounds.emplace_back(name, tone_wav(frequency, 11025, 2756, false));
        frequency *= 1.125;
    }
    return sound_package_of(sounds);
}

} // namespace

void add_projectile_classes(t::PackageWriter& writer, std::string_view package)
{
    if (package != "BHMod")
        return;
    const auto by_reference = [](t::PropertyWriter& p, t::PackageWriter&) {
        p.add_string("StaticMeshRef", std::string(PIECE_MESH_PACKAGE) + "." + PIECE_MESH).add_float("DrawScale", 3.0f);
    };
    // The zed gun's beam glows with the sparks' texture.
    const auto beam_skin = [](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_array("Skins", 1, t::ref_elements({import_object(w, EFFECT_TEXTURES, "Texture", "Spark")}));
    };
    t::add_script_classes(writer, {{"ZEDGunProjectile", "Engine.Projectile", static_mesh_drawn(1.0f)},
                                   {"ZEDMKIIPrimaryProjectile", "ZEDGunProjectile"},
                                   {"ZEDMKIISecondaryProjectile", "ZEDGunProjectile"},
                                   {"MP7MHealinglProjectile", "Engine.Projectile", static_mesh_drawn(0.5f)},
                                   {"MP5MHealinglProjectile", "MP7MHealinglProjectile"},
                                   {"M7A3MHealinglProjectile", "MP7MHealinglProjectile"},
                                   {"KrissMHealingProjectile", "MP7MHealinglProjectile"},
                                   {"HuskGunProjectile", "Engine.Projectile", static_mesh_drawn(1.5f)},
                                   {"HuskGunProjectile_Weak", "HuskGunProjectile"},
                                   {"HuskGunProjectile_Strong", "HuskGunProjectile"},
                                   {"M79GrenadeProjectile", "Engine.Projectile", static_mesh_drawn(1.0f)},
                                   {"M32GrenadeProjectile", "M79GrenadeProjectile"},
                                   {"M203GrenadeProjectile", "M79GrenadeProjectile"},
                                   {"LAWProj", "Engine.Projectile", static_mesh_drawn(2.5f)},
                                   {"PipeBombProjectile", "Engine.Projectile", static_mesh_drawn(2.0f)},
                                   {"NailGunProjectile", "Engine.Projectile", by_reference},
                                   {"ZEDBeamEffect", "Engine.Actor", beam_skin},
                                   {"BHBloatVomit", "Engine.Projectile", static_mesh_drawn(0.75f)}});
}

void write_zed_files(t::InstallWriter& install)
{
    install.package("Sounds", "DU_RedivezIzaruRir.uax", zed_voice_package());
    install.package("Sounds", "BH_EnemyGlobalSndTwo.uax",
                    sound_package_of({{"Impact_Skull", tone_wav(700.0, 11025, 2756, false)}}));
    install.package("Sounds", "BH_BaseHusk.uax",
                    sound_package_of({{"Fire.husk_fireball_loop", tone_wav(180.0, 11025, 11025, true)}}));
    install.package("Sounds", "BH_LAWSnd.uax",
                    sound_package_of({{"Rocket_Propel", tone_wav(240.0, 11025, 11025, true)},
                                      {"Rocket_Explode", tone_wav(90.0, 11025, 5512, false)}}));
    install.package("System", "BHChar.u", zed_script_package());
    install.package("Textures", "BHX.utx", glow_package());
    install.package("Animations", std::string(ZED_MESHES) + ".ukx", zed_mesh_package());
    install.package("Animations", std::string(BOSS_MESHES) + ".ukx", boss_mesh_package());
    install.package("Animations", std::string(GORE_MESHES) + ".ukx", gore_mesh_package());
}

} // namespace havenrun::sample
