#include "sample_zeds.hpp"

#include "sample_effects.hpp"
#include "sample_parts.hpp"

#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/figure_package.hpp"
#include "pkg_assets_testing/material_graph.hpp"
#include "pkg_assets_testing/script_writer.hpp"
#include "pkg_assets_testing/zed_package.hpp"

#include <array>
#include <vector>

namespace havenrun::sample {
namespace {

constexpr const char* ZED_MESHES = "BH_ZedMeshes";
constexpr const char* BOSS_MESHES = "BH_BossMeshes";
// Every kind's collision cylinder: its half height, served units.
constexpr float BODY_HALF_HEIGHT = 44.0f;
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

constexpr const char* SKINS = "SampleSkins";
constexpr const char* GUT_BONE = "Gut";

// The zeds' skeleton: the names the bodies, gore and ragdoll look up.
const std::array<std::string, t::FIGURE_BONES> ZED_BONES = {
    "Root", "Spine", "Chest", "Neck", "CHR_Head", "LArm", "LFArm", "LeftHand", "RArm",
    "RFArm", "RightHand", "LLeg", "LShin", "LFoot", "RLeg", "RShin", "RFoot"};

using Motion = t::FigureMotion;

// Every sequence the base class names, a sinking knock-down, the boss's heal,
// a claw and the boss's two melee attacks with their hit notifies (fractions
// of the sequence), and a door bash.
std::vector<t::FigureSequenceSpec> zed_sequences()
{
    std::vector<t::FigureSequenceSpec> out;
    for (const char* walk : WALKS)
        out.push_back({.name = walk, .motion = Motion::Walk, .frames = 8, .rate = 16});
    out.push_back({.name = "Idle", .motion = Motion::Idle, .frames = 4});
    out.push_back({.name = "HitF", .motion = Motion::Flinch, .frames = 4});
    out.push_back({.name = "KnockDown", .motion = Motion::Flinch, .frames = 6, .root_drops = {0, 2, 6, 10, 10, 9}});
    out.push_back({.name = "Heal", .motion = Motion::Idle, .frames = 10});
    out.push_back({.name = "Claw", .motion = Motion::Attack, .frames = 10, .notifies = {{"ClawDamageTarget", 0.5f}}});
    out.push_back(
        {.name = "Siren_Scream", .motion = Motion::Scream, .frames = 10, .notifies = {{"SpawnTwoShots", 0.4f}}});
    out.push_back({.name = "DoorBash", .motion = Motion::Attack, .frames = 10, .notifies = {{"DoorBashHit", 6}}});
    out.push_back(
        {.name = "MeleeClaw", .motion = Motion::Attack, .frames = 10, .notifies = {{"ClawDamageTarget", 0.4f}}});
    out.push_back({.name = "MeleeImpale",
                   .motion = Motion::Attack,
                   .frames = 12,
                   .notifies = {{"ClawDamageTarget", 0.25f}, {"ClawDamageTarget", 0.75f}}});
    return out;
}

// The sequences a kind's own moves play: its grabs, bites and saws with
// their hit notifies, the runs of the chargers, and the ranged attacks with
// the notify where the shots leave (the husk's fireball, with its muzzle
// flash at the hand, and the bloat's bile).
std::vector<t::FigureSequenceSpec> kind_sequences(std::string_view mesh)
{
    const auto swing = [](const char* name, std::int32_t frames, float hit) {
        return t::FigureSequenceSpec{.name = name, .motion = Motion::Attack, .frames = frames,
                                     .notifies = {{"ClawDamageTarget", hit}}};
    };
    const auto run = [](const char* name) {
        return t::FigureSequenceSpec{.name = name, .motion = Motion::Run, .frames = 8, .rate = 20};
    };
    if (mesh == "Clot")
        return {swing("ClotGrapple", 10, 0.5f), swing("ClotGrappleTwo", 10, 0.45f), swing("ClotGrappleThree", 12, 0.5f),
                swing("Claw2", 10, 0.55f)};
    if (mesh == "Gorefast")
        return {run("ZombieRun"), swing("GoreAttack1", 12, 0.5f)};
    if (mesh == "Bloat")
        return {{.name = "ZombieBarf", .motion = Motion::Scream, .frames = 12, .notifies = {{"SpawnTwoShots", 0.45f}}}};
    if (mesh == "Siren")
        return {swing("Siren_Bite", 8, 0.5f), swing("Siren_Bite2", 8, 0.5f)};
    if (mesh == "Husk")
        return {{.name = "ShootBurns",
                 .motion = Motion::Hold,
                 .frames = 12,
                 .notifies = {{"MuzzleFlash", 0.45f, "QVEffects.HuskMuzzle", "RightHand"}, {"SpawnTwoShots", 0.5f}}}};
    if (mesh == "Scrake")
        return {swing("SawZombieAttack1", 10, 0.5f), swing("SawZombieAttack2", 10, 0.5f),
                swing("SawImpaleLoop", 6, 0.5f), run("ChargeF")};
    if (mesh == "FleshPound")
        return {swing("PoundAttack1", 10, 0.5f), swing("PoundAttack2", 10, 0.5f), swing("PoundAttack3", 12, 0.5f),
                swing("FPRageAttack", 12, 0.5f), {.name = "PoundRage", .motion = Motion::Scream, .frames = 10},
                run("PoundRun")};
    if (mesh == "Patriarch") {
        // The gun arm raised for the chaingun and the rocket, and the charge.
        std::vector<t::FigureSequenceSpec> out;
        for (const char* aim : {"PreFireMG", "FireMG", "FireEndMG", "PreFireMissile", "FireEndMissile"})
            out.push_back({.name = aim, .motion = Motion::Hold, .frames = 8});
        out.push_back({.name = "transition", .motion = Motion::Idle, .frames = 4});
        out.push_back(run("RunF"));
        return out;
    }
    return {};
}

// A kind of zed as it looks: its class, mesh, build and skin colours, and
// what a kill of it scores.
struct ZedLook {
    const char* zed_class;
    const char* mesh;
    t::FigureBuild build;
    t::FigureColours colours;
    bool bare_arms;
    float score;
};

// The ten kinds told apart by size, build and colour (the collision cylinder
// is the base class's: each stands on its floor, the tall ones reach above it
// and take the shots there in a second cylinder).
const std::array<ZedLook, 10> ZED_LOOKS{{
    // The clot: short but thickset and hunched, broad in the shoulders and gut.
    {"ZombieClot_STANDARD", "Clot",
     {.height = 88, .girth = 1.5f, .belly = 1.35f, .arm_length = 1.12f, .head = 1.15f, .stoop = 0.3f},
     {{120, 150, 100}, {70, 95, 70}, {45, 55, 90}, {40, 35, 30}, {230, 40, 30}, 1, 0.1f}, true, 8},
    {"ZombieGorefast_STANDARD", "Gorefast", {.height = 90, .girth = 0.8f, .arm_length = 1.2f, .stoop = 0.3f},
     {{170, 150, 150}, {120, 30, 30}, {60, 50, 50}, {30, 25, 25}, {255, 220, 60}, 2, 0.25f}, true, 12},
    {"ZombieCrawler_STANDARD", "Crawler", {.height = 56, .girth = 0.8f, .arm_length = 1.3f, .head = 1.2f, .stoop = 0.7f},
     {{120, 160, 80}, {90, 120, 60}, {70, 90, 50}, {50, 60, 40}, {255, 255, 80}, 3, 0.1f}, true, 10},
    {"ZombieStalker_STANDARD", "Stalker", {.height = 84, .girth = 0.7f},
     {{185, 195, 215}, {35, 35, 45}, {30, 30, 40}, {20, 20, 25}, {80, 200, 255}, 4, 0.05f}, true, 15},
    {"ZombieBloat_STANDARD", "Bloat", {.height = 86, .girth = 1.15f, .belly = 1.9f, .head = 0.85f, .stoop = 0.15f},
     {{200, 190, 120}, {210, 200, 170}, {100, 90, 70}, {50, 45, 35}, {200, 255, 100}, 5, 0.35f}, false, 18},
    {"ZombieHusk_STANDARD", "Husk", {.height = 88, .girth = 1.0f, .stoop = 0.1f},
     {{70, 50, 40}, {110, 110, 115}, {60, 60, 65}, {30, 30, 30}, {255, 140, 20}, 6, 0.1f}, false, 20},
    {"ZombieScrake_STANDARD", "Scrake", {.height = 100, .girth = 1.1f, .arm_length = 1.05f},
     {{160, 140, 130}, {210, 120, 40}, {50, 45, 40}, {25, 20, 20}, {255, 60, 60}, 7, 0.2f}, false, 70},
    {"ZombieFleshPound_STANDARD", "FleshPound", {.height = 112, .girth = 1.4f, .belly = 1.3f, .head = 0.92f},
     {{205, 140, 130}, {90, 90, 95}, {70, 70, 75}, {35, 35, 40}, {255, 230, 40}, 8, 0.15f}, true, 150},
    {"ZombieSiren_STANDARD", "Siren", {.height = 86, .girth = 0.72f, .head = 1.05f},
     {{215, 210, 205}, {110, 60, 130}, {60, 40, 70}, {30, 25, 35}, {255, 255, 255}, 9, 0.12f}, true, 25},
    {"ZombieBoss_STANDARD", "Patriarch", {.height = 130, .girth = 1.3f, .belly = 1.15f},
     {{175, 160, 150}, {60, 85, 60}, {50, 50, 55}, {25, 25, 25}, {255, 40, 40}, 10, 0.1f}, false, 400},
}};

std::string skin_name(const ZedLook& look)
{
    return std::string(look.mesh) + "Skin";
}

t::FigureSpec zed_figure(const ZedLook& look)
{
    t::FigureSpec spec;
    spec.mesh = look.mesh;
    spec.animation = std::string(look.mesh) + "Anims";
    spec.bones = ZED_BONES;
    spec.build = look.build;
    spec.bare_arms = look.bare_arms;
    // The boss's gun on its right hand, as every zed's skeleton names it.
    spec.extra_bones = {{"Barrel", {"RightHand", {10, 0, 0}}}, {"tip", {"Barrel", {5, 0, 0}}}};
    spec.texture_package = SKINS;
    spec.texture = skin_name(look);
    // The head, the forearms and thighs a shot cuts off, and where their stumps sit.
    spec.tags = {{"HeadTag", "CHR_Head"}, {"head", "CHR_Head"}, {"neck", "Neck"}, {"lfarm", "LFArm"}, {"rfarm", "RFArm"},
                 {"lthigh", "LLeg"},      {"rthigh", "RLeg"},   {"larm", "LFArm"},  {"rarm", "RFArm"},
                 {"lleg", "LLeg"},        {"rleg", "RLeg"}};
    // The bloat's gut bursts apart from the rest of it.
    if (std::string_view(look.mesh) == "Bloat")
        spec.gut_bone = GUT_BONE;
    spec.sequences = zed_sequences();
    for (t::FigureSequenceSpec& own : kind_sequences(look.mesh))
        spec.sequences.push_back(std::move(own));
    return spec;
}

ByteVec zed_mesh_package()
{
    std::vector<t::FigureSpec> figures;
    for (const ZedLook& look : ZED_LOOKS)
        if (std::string_view(look.mesh) != "Patriarch")
            figures.push_back(zed_figure(look));
    return t::figure_package(figures);
}

// The boss's own mesh: with the three syringes it uses up, its entrance and its laugh.
ByteVec boss_mesh_package()
{
    t::FigureSpec spec = zed_figure(ZED_LOOKS.back());
    for (const char* syringe : {"Syrange1", "Syrange2", "Syrange3"})
        spec.extra_bones.push_back({syringe, {"Chest", {0, 0, 10}}});
    spec.sequences.push_back({.name = "Entrance", .motion = Motion::Scream, .frames = 12});
    spec.sequences.push_back({.name = "VictoryLaugh", .motion = Motion::Scream, .frames = 10});
    return t::figure_package({spec});
}

// Each kind's skin.
ByteVec skin_package()
{
    t::PackageWriter writer;
    for (const ZedLook& look : ZED_LOOKS)
        add_figure_skin(writer, skin_name(look), look.colours);
    return writer.build();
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
    p.add_object("Mesh", import_object(w, ZED_MESHES, "SkeletalMesh", "Clot"));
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
        .add_float("CollisionHeight", BODY_HALF_HEIGHT)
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

// How much bigger than a clot's a kind's cut-off pieces and stumps are.
float piece_scale(const ZedLook& look)
{
    return look.build.height / 88.0f * look.build.girth;
}

// Each kind's own cut-off arm, leg and head, and its stumps, in its size.
void kind_pieces(t::PropertyWriter& p, t::PackageWriter& w, const ZedLook& look)
{
    const std::string mesh = look.mesh;
    const float scale = piece_scale(look);
    p.add_class("DetachedArmClass", t::class_ref(w, (mesh + "Arm").c_str()))
        .add_class("DetachedLegClass", t::class_ref(w, (mesh + "Leg").c_str()))
        .add_class("DetachedHeadClass", t::class_ref(w, (mesh + "Head").c_str()))
        .add_float("SeveredArmAttachScale", scale)
        .add_float("SeveredLegAttachScale", scale)
        .add_float("SeveredHeadAttachScale", scale);
}

// A kind's own numbers and the names of its bones and runs.
void kind_defaults(t::PropertyWriter& p, t::PackageWriter& w, const ZedLook& look)
{
    const std::string_view mesh = look.mesh;
    p.add_float("ScoringValue", look.score);
    kind_pieces(p, w, look);
    if (mesh == "Bloat")
        p.add_name("SpineBone2", GUT_BONE);
    if (mesh == "Husk")
        p.add_float("ProjectileFireInterval", 5.5f);
    // The clot grabs with its arms while it walks on; a grab whose target got away ends.
    if (mesh == "Clot")
        for (std::uint32_t i = 0; i < 3; ++i)
            p.add_name("MeleeAnims", std::array{"ClotGrapple", "ClotGrappleTwo", "ClotGrappleThree"}[i], i);
    if (mesh == "Crawler")
        p.add_float("PounceSpeed", 330.0f);
    if (mesh == "FleshPound")
        p.add_name("ChargingAnim", "PoundRun");
    if (mesh == "Patriarch")
        p.add_name("ChargingAnim", "RunF");
}

// A kind taller than the base cylinder: a second cylinder, from the body
// cylinder's middle to the top of the head, takes the shots at its chest and
// head, which would otherwise pass over it.
void tall_defaults(t::PropertyWriter& p, const t::FigureBuild& build)
{
    const float half = (build.height - BODY_HALF_HEIGHT) * 0.5f;
    p.add_bool("bUseExtendedCollision", true)
        .add_vector("ColOffset", 0.0f, 0.0f, half)
        .add_float("ColRadius", 15.0f * build.girth)
        .add_float("ColHeight", half);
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
    // Each kind draws its own mesh; the siren also screams, the boss is strong.
    for (const ZedLook& look : ZED_LOOKS) {
        const std::string mesh = look.mesh;
        const std::string name = look.zed_class;
        const char* package = mesh == "Patriarch" ? BOSS_MESHES : ZED_MESHES;
        const float scale = piece_scale(look);
        classes.push_back({mesh + "Arm", "SampleZedArm", static_mesh_drawn(1.5f * scale)});
        classes.push_back({mesh + "Leg", "SampleZedLeg", static_mesh_drawn(2.0f * scale)});
        classes.push_back({mesh + "Head", "SampleZedHead", static_mesh_drawn(scale)});
        classes.push_back({name, "ZombieSample", [=](t::PropertyWriter& p, t::PackageWriter& w) {
                               p.add_object("Mesh", import_object(w, package, "SkeletalMesh", mesh.c_str()));
                               kind_defaults(p, w, look);
                               if (look.build.height > 2.0f * BODY_HALF_HEIGHT)
                                   tall_defaults(p, look.build);
                               if (name == "ZombieSiren_STANDARD")
                                   p.add_float("ScreamRadius", 500.0f).add_float("ScreamDamage", 8.0f);
                               if (name == "ZombieBoss_STANDARD")
                                   p.add_float("Health", 4000.0f).add_float("TransientSoundVolume", 1.5f);
                           }});
    }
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
    // The players' own projectiles are the weapons' (sample_weapon_families.cpp).
    t::add_script_classes(writer, {{"NailGunProjectile", "Engine.Projectile", by_reference},
                                   {"ZEDBeamEffect", "Engine.Actor", beam_skin},
                                   {"BHBloatVomit", "Engine.Projectile", static_mesh_drawn(0.75f)}});
}

void write_zed_files(t::InstallWriter& install)
{
    install.package("Sounds", "DU_RedivezIzaruRir.uax", zed_voice_package());
    // A body thrown against a wall, and blows on a door of metal or of wood.
    install.package("Sounds", "BH_EnemyGlobalSnd.uax",
                    sound_package_of({{"Zomb_BodyImpact", tone_wav(120.0, 11025, 2756, false)},
                                      {"Zomb_HitDoor_Metal", tone_wav(520.0, 11025, 2756, false)},
                                      {"Zomb_HitDoor_Wood", tone_wav(260.0, 11025, 2756, false)}}));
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
    install.package("Textures", std::string(SKINS) + ".utx", skin_package());
}

} // namespace havenrun::sample
