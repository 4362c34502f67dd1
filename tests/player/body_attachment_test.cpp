// Weapon attachments: the model a body holds for a weapon class, its
// animation names, muzzle flash, tip and fire sounds, read from a synthetic
// script package, and loaded once per weapon class.
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"
#include "player/body/load.hpp"

namespace player::body::load {
namespace {

namespace t = pkg_assets::testing;

// BHMod: the served game's base classes and a few weapons with their
// attachments and fire modes; Guns.ukx: the attachments' mesh with a tip bone.
t::ByteVec weapon_package()
{
    // References returned by this writer are passed on as supers, class values and import outers,
    // so a class has to be added before another one can name it. That is why the base classes come
    // first, then attachments and fire modes, then the weapons.
    t::PackageWriter w;
    // Adds one class to the package and returns its reference. A super of 0 means no base class,
    // and a null defaults pointer gives an empty block. The defaults are turned into bytes during
    // the call, so a property writer must be filled before it is passed in.
    const auto script = [&](std::string name, std::int32_t super, t::PropertyWriter* defaults = nullptr,
                            std::vector<std::pair<std::string, std::string>> declared = {}) {
        return t::add_script_class(w, {.name = std::move(name),
                                       .super_ref = super,
                                       .declared = std::move(declared),
                                       .defaults = defaults ? defaults->bytes() : t::ByteVec{}});
    };
    // These two bases are the contrast the tests rest on: attachments derived from the first get
    // animation names and may pass the muzzle gate, while one derived from the second gets
    // neither, even when it names a flash class.
    const std::int32_t bh_attachment = script("BHWeaponAttachment", 0);
    const std::int32_t single = script("SingleAttachment", 0);
    const std::int32_t bh_fire = script("BHFire", 0);
    const std::int32_t rof_fire = script("BHHighROFFire", bh_fire);
    const std::int32_t flash = script("SampleFlash", 0);
    // The mesh is imported with the Guns import as its outer, giving Guns.Gun3rd. Both names must
    // agree with the file name and mesh name that WeaponInstall writes, or the Mesh reference
    // leads nowhere.
    const std::int32_t guns = w.add_import({"Core", "Package", 0, "Guns"});
    const std::int32_t mesh = w.add_import({"Engine", "SkeletalMesh", guns, "Gun3rd"});

    // Values are picked for their edges. MovementAnims fills slot 0 alone, so the other three
    // slots stay empty in the logged event, and LightHue 300 lies above the byte range to show the
    // clamp to 255. bDoFiringEffects is left out, which has to count as true.
    t::PropertyWriter rifle_defaults(w);
    rifle_defaults.add_object("Mesh", mesh)
        .add_class("mMuzFlashClass", flash)
        .add_bool("bRapidFire", true)
        .add_name("MovementAnims", "RunF", 0)
        .add_name("IdleWeaponAnim", "Idle_Rifle")
        .add_name("FireAnims", "Fire_Rifle", 0)
        .add_byte("LightType", 1)
        .add_float("LightBrightness", 200.0f)
        .add_int("LightHue", 300);
    const std::int32_t rifle_attachment =
        script("RifleAttachment", bh_attachment, &rifle_defaults,
               {{"Mesh", "ObjectProperty"}, {"mMuzFlashClass", "ClassProperty"}, {"bRapidFire", "BoolProperty"},
                {"MovementAnims", "NameProperty"}, {"IdleWeaponAnim", "NameProperty"}, {"FireAnims", "NameProperty"},
                {"LightType", "ByteProperty"}, {"LightBrightness", "FloatProperty"}, {"LightHue", "IntProperty"}});
    // TransientSoundRadius is written as an integer to test its conversion to 900.0. No shot
    // volume or loop radius is set, so the 0.5 and 500 expected later are what a fire mode gets
    // when its class gives no value.
    t::PropertyWriter loop_defaults(w);
    loop_defaults.add_string("FireSoundRef", "Snd.Shot")
        .add_string("AmbientFireSoundRef", "Snd.Loop")
        .add_string("FireEndSoundRef", "Snd.End")
        .add_byte("AmbientFireVolume", 100)
        .add_int("TransientSoundRadius", 900);
    const std::int32_t loop_fire =
        script("RifleFire", rof_fire, &loop_defaults,
               {{"FireSoundRef", "StrProperty"}, {"AmbientFireSoundRef", "StrProperty"},
                {"FireEndSoundRef", "StrProperty"}, {"AmbientFireVolume", "ByteProperty"},
                {"TransientSoundRadius", "IntProperty"}});
    // FireModeClass is set at index 0 alone, which leaves the second fire mode without a class.
    t::PropertyWriter rifle(w);
    rifle.add_class("AttachmentClass", rifle_attachment)
        .add_class("FireModeClass", loop_fire, 0)
        .add_name("WeaponReloadAnim", "Reload_Rifle");
    script("Rifle", 0, &rifle,
           {{"AttachmentClass", "ClassProperty"}, {"FireModeClass", "ClassProperty"},
            {"WeaponReloadAnim", "NameProperty"}});

    // Not one of the served game's attachments: a mesh by its text, no anims, no flash.
    t::PropertyWriter pistol_defaults(w);
    // The flash class is set on purpose: when the loaded pistol has no muzzle flash, the cause is
    // its base class and not an absent property.
    pistol_defaults.add_string("MeshRef", "Guns.Gun3rd").add_class("mMuzFlashClass", flash).add_float("DrawScale", 2.0f);
    const std::int32_t pistol_attachment =
        script("PistolAttachment", single, &pistol_defaults,
               {{"MeshRef", "StrProperty"}, {"mMuzFlashClass", "ClassProperty"}, {"DrawScale", "FloatProperty"}});
    // A loop sound is given together with bWaitForRelease, so its absence after loading proves
    // that the flag suppresses it. AmbientFireVolume is left out to exercise the fallback of 255.
    t::PropertyWriter held_defaults(w);
    held_defaults.add_bool("bWaitForRelease", true)
        .add_string("AmbientFireSoundRef", "Snd.Loop")
        .add_bool("bRandomPitchFireSound", true)
        .add_float("RandomPitchAdjustAmt", 0.25f);
    const std::int32_t held_fire = script("PistolFire", rof_fire, &held_defaults,
                                          {{"bWaitForRelease", "BoolProperty"}, {"AmbientFireSoundRef", "StrProperty"},
                                           {"bRandomPitchFireSound", "BoolProperty"},
                                           {"RandomPitchAdjustAmt", "FloatProperty"}});
    t::PropertyWriter pistol(w);
    pistol.add_class("AttachmentClass", pistol_attachment).add_class("FireModeClass", held_fire, 0);
    script("Pistol", 0, &pistol, {{"AttachmentClass", "ClassProperty"}, {"FireModeClass", "ClassProperty"}});

    // A served-game attachment that draws no firing effects and has no mesh.
    t::PropertyWriter muted_defaults(w);
    // This class derives from the same base as the rifle's attachment and names a flash, so
    // bDoFiringEffects alone accounts for the closed gate.
    muted_defaults.add_bool("bDoFiringEffects", false).add_class("mMuzFlashClass", flash);
    const std::int32_t muted_attachment = script("MutedAttachment", bh_attachment, &muted_defaults,
                                                 {{"bDoFiringEffects", "BoolProperty"},
                                                  {"mMuzFlashClass", "ClassProperty"}});
    t::PropertyWriter muted(w);
    muted.add_class("AttachmentClass", muted_attachment);
    script("Muted", 0, &muted, {{"AttachmentClass", "ClassProperty"}});

    // Bare and Dangling fail at different points: the first has no AttachmentClass property at
    // all, the second has one whose import names a class that BHMod does not contain.
    script("Bare", 0);
    t::PropertyWriter dangling(w);
    dangling.add_class("AttachmentClass", w.import_class("BHMod", "Missing"));
    script("Dangling", 0, &dangling, {{"AttachmentClass", "ClassProperty"}});
    return w.build();
}

// A temporary install on disk with the package set, class index and asset stores needed to load
// from it. Member order matters: stores is built from the three collections declared before it,
// and dir, declared first, is destroyed last, after the set opened from it.
struct WeaponInstall {
    t::TempDir dir;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::class_defaults::ClassIndex classes;
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
    render::skinned::PartStores stores{meshes, images, materials};

    WeaponInstall()
    {
        // Gun3rd is the name used by both the Mesh import and the pistol's MeshRef text. Gun_Tip
        // is the one bone with a tip ending, so a found tip can come from no other bone.
        t::BannerPackageSpec gun;
        gun.mesh = "Gun3rd";
        gun.animation = "Gun3rdAnims";
        gun.bones = {"Root", "Grip", "Gun_Tip", "Spare"};
        gun.sequences = {"Idle"};
        t::InstallWriter(dir.path())
            .package("System", "BHMod.u", weapon_package())
            .package("Animations", "Guns.ukx", t::banner_package(gun));
        // The packages must be written before the set is opened on the directory, and the class
        // index is built from that set, so these steps cannot change places.
        set = pkg_assets::package_set::open(dir.path());
        classes = pkg_assets::class_defaults::build_class_index(set);
    }
    // Calls the loader directly, with no record of earlier loads, so repeated calls do not show
    // the once-per-class rule. That rule is tested through AttachmentApp.
    std::expected<WeaponAttachment, std::string> load(std::string_view weapon)
    {
        return load_attachment(set, classes, weapon, stores);
    }
};

TEST(WeaponAttachment, ErrorTexts)
{
    WeaponInstall install;
    struct Case {
        const char* weapon;
        std::string want;
    };
    // The cases follow the chain of lookups: the weapon class, then its AttachmentClass property,
    // then the class that property refers to. A break at each link must give its own text.
    const Case cases[] = {
        {"BHMod.NoSuchGun", "weapon class not found"},
        {"BHMod.Bare", "no AttachmentClass"},
        {"BHMod.Dangling", "AttachmentClass not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weapon);
        const auto attachment = install.load(c.weapon);
        ASSERT_FALSE(attachment);
        EXPECT_EQ(attachment.error(), c.want);
    }
}

TEST(WeaponAttachment, ReadsTheAttachmentClassAndTheFireModes)
{
    WeaponInstall install;
    const auto rifle = install.load("BHMod.Rifle");
    ASSERT_TRUE(rifle) << rifle.error();
    // The package part is in lower case while the class keeps its spelling, so code comparing this
    // path must not expect the BHMod spelling used in the request.
    EXPECT_EQ(rifle->path, "bhmod.RifleAttachment");
    ASSERT_TRUE(rifle->model) << "the Mesh object";
    EXPECT_EQ(rifle->points.size(), rifle->model->mesh.points.size());
    ASSERT_TRUE(rifle->tip) << "Gun_Tip by its ending";
    ASSERT_TRUE(rifle->anims);
    EXPECT_EQ(rifle->anims->idle_weapon, "Idle_Rifle");
    EXPECT_EQ(rifle->muzzle_flash, "bhmod.SampleFlash") << "the package as the class index loaded it";
    EXPECT_TRUE(rifle->rapid);
    EXPECT_FALSE(rifle->alt_rapid);
    // The rifle's classes never set bDoFiringEffects, so for an attachment with the served game's
    // base an absent flag leaves the effects on.
    EXPECT_TRUE(rifle->fires_effects);
    EXPECT_FALSE(rifle->alt_fire_no_effects);
    EXPECT_EQ(rifle->reload_anim, "Reload_Rifle");
    ASSERT_TRUE(rifle->light);
    EXPECT_EQ(rifle->light->hue, 255) << "an integer is clamped";
    EXPECT_EQ(rifle->light->brightness, 200.0f);
    const FireSounds& loop = rifle->fire_sounds[0];
    EXPECT_EQ(loop.fire_sound, "Snd.Shot");
    EXPECT_EQ(loop.loop_sound, "Snd.Loop");
    EXPECT_EQ(loop.end_sound, "Snd.End");
    EXPECT_EQ(loop.loop_volume, 100);
    EXPECT_EQ(loop.radius, 900.0f) << "an integer radius converts";
    // The fallbacks for a fire mode that exists but gives no values. Compare the second mode
    // below, where no class exists and the same volume is 0 rather than 0.5.
    EXPECT_EQ(loop.volume, 0.5f);
    EXPECT_EQ(loop.loop_radius, 500.0f);
    const FireSounds& missing = rifle->fire_sounds[1];
    EXPECT_FALSE(missing.fire_sound || missing.loop_sound || missing.end_sound) << "no FireModeClass 1";
    EXPECT_EQ(missing.volume, 0.0f);
    EXPECT_EQ(missing.radius, 0.0f);
    EXPECT_EQ(missing.loop_volume, 0);

    const auto pistol = install.load("BHMod.Pistol");
    ASSERT_TRUE(pistol) << pistol.error();
    EXPECT_TRUE(pistol->model) << "the MeshRef text";
    EXPECT_EQ(pistol->draw_scale, 2.0f);
    EXPECT_FALSE(pistol->anims) << "not a served-game attachment";
    EXPECT_FALSE(pistol->muzzle_flash) << "the muzzle gate is closed";
    EXPECT_FALSE(pistol->fires_effects);
    EXPECT_TRUE(pistol->alt_fire_no_effects);
    EXPECT_FALSE(pistol->light);
    const FireSounds& held = pistol->fire_sounds[0];
    EXPECT_FALSE(held.loop_sound) << "a mode waiting for release does not loop";
    EXPECT_FALSE(held.end_sound);
    // The amount is taken from RandomPitchAdjustAmt, with bRandomPitchFireSound set to true beside
    // it in the same class.
    EXPECT_EQ(held.random_pitch, 0.25f);
    EXPECT_EQ(held.loop_volume, 255);

    const auto muted = install.load("BHMod.Muted");
    ASSERT_TRUE(muted) << muted.error();
    // Without a mesh the load still succeeds: the model, points and tip are empty, and the other
    // fields are read as usual.
    EXPECT_FALSE(muted->model);
    EXPECT_TRUE(muted->points.empty());
    EXPECT_FALSE(muted->tip);
    // The set of names is present because of the base class, even though this attachment names no
    // animation. Presence therefore does not mean that a name is filled in.
    EXPECT_TRUE(muted->anims);
    EXPECT_FALSE(muted->muzzle_flash) << "bDoFiringEffects false closes the gate";
    EXPECT_FALSE(muted->fires_effects);
}

// The attachment system over pawns carrying weapons, with the local body given.
struct AttachmentApp {
    core::App app;
    // With no local body the model list stays empty. Otherwise the body becomes model 0, and
    // bodies.local keeps its default value.
    explicit AttachmentApp(WeaponInstall& install, std::optional<BodyModel> local)
    {
        app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
        BodyModels bodies;
        if (local)
            bodies.models.push_back(std::move(*local));
        app.insert_resource(std::move(bodies));
        // The app opens its own package set on the install's directory instead of sharing
        // install.set, so the WeaponInstall must outlive the app's loading.
        app.insert_non_send_resource(BodyPackages{pkg_assets::package_set::open(install.dir.path())});
        app.add_systems(core::Update, load_attachments);
    }
    // Spawns a further pawn on each call and does not change the weapon of an earlier one, so two
    // calls with one name give two carriers of the same class.
    void carry(std::string weapon)
    {
        pawn::PawnState state;
        state.weapon = std::move(weapon);
        app.world().spawn(state);
    }
    const BodyModels& bodies() { return app.world().resource<BodyModels>(); }
};

TEST(LoadAttachments, OncePerWeaponClassWithTheMissingAnimations)
{
    WeaponInstall install;
    BodyModel local;
    local.name = "Veverede_Rariv";
    // The keys are in lower case, the form in which names are looked up. RunF and Idle_Rifle are
    // thus found, while Fire_Rifle and Reload_Rifle are left to be reported.
    local.model.sequence_index = {{"runf", 0}, {"idle_rifle", 1}};
    AttachmentApp attachments(install, std::move(local));
    const auto events = havenrun::capture_events();
    attachments.carry("BHMod.Rifle");
    attachments.carry("BHMod.Rifle");
    attachments.carry("BHMod.Bare");
    // A pawn with a default state names no weapon and must cause neither a load nor an error.
    attachments.app.world().spawn(pawn::PawnState{});
    attachments.app.update();
    // The second round comes after a finished update, so it tests what was remembered: the same
    // rifle in another case, and a weapon that has already failed.
    attachments.carry("bhmod.RIFLE");
    attachments.carry("BHMod.Bare");
    attachments.app.update();

    EXPECT_EQ(attachments.bodies().attachments.size(), 1u);
    EXPECT_EQ(attachments.bodies().attachment_index.at("bhmod.rifle"), std::optional<std::size_t>(0));
    // A failed weapon keeps an entry with no index. The entry stops a second attempt, and at()
    // would throw if the key were absent, so this also proves that the failure was stored.
    EXPECT_EQ(attachments.bodies().attachment_index.at("bhmod.bare"), std::nullopt);
    EXPECT_EQ(events.fields_of("body_attachment"),
              (std::vector<std::string>{
                  "weapon=BHMod.Rifle attachment=bhmod.RifleAttachment mesh=4x4tris draw_scale=1 bh_anims=true "
                  "rapid=[true, false] reload_anim=Reload_Rifle movement=Some([\"RunF\", \"\", \"\", \"\"]) "
                  "idle=Idle_Rifle fire=Fire_Rifle fire_alt=\"\" hit=Some([\"\", \"\", \"\", \"\"]) "
                  "muzzle_flash=Some(\"bhmod.SampleFlash\") tip=true fire_sound=Some(\"Snd.Shot\") "
                  "fire_loop=Some(\"Snd.Loop\")"}));
    EXPECT_EQ(events.fields_of("body_attachment_error"),
              (std::vector<std::string>{"weapon=BHMod.Bare error=\"no AttachmentClass\""}));
    // One report for three carriers of the rifle. RunF and Idle_Rifle are not listed because the
    // local body has them, whatever their case.
    EXPECT_EQ(events.fields_of("body_anims_missing"),
              (std::vector<std::string>{"source=bhmod.RifleAttachment anims=[\"Fire_Rifle\", \"Reload_Rifle\"]"}));
}

TEST(LoadAttachments, NoMissingAnimationsWithoutALocalBody)
{
    WeaponInstall install;
    AttachmentApp attachments(install, std::nullopt);
    const auto events = havenrun::capture_events();
    attachments.carry("BHMod.Rifle");
    attachments.app.update();
    EXPECT_EQ(events.count("body_attachment"), 1u);
    // The attachment itself still loads. Its animations are checked against the local body's
    // sequences, and without such a body there is nothing to compare them with.
    EXPECT_EQ(events.count("body_anims_missing"), 0u);
}

} // namespace
} // namespace player::body::load
