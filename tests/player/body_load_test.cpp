// Body models: a character's skeletal mesh, the human pawn class's defaults and
// the ragdoll, loaded from a synthetic install, and the models kept by name.
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "player/body/load.hpp"
#include "player/body/mod.hpp"

#include <algorithm>

namespace player::body::load {
namespace {

namespace t = pkg_assets::testing;

// Gives the classes for BHMod.u. The species class is present in both forms, so leaving out the
// pawn class makes a load fail at the pawn lookup and not at the character record.
std::vector<t::ScriptClass> body_classes(bool with_pawn)
{
    std::vector<t::ScriptClass> classes = {{"SPECIES_BHMaleHuman", "", {}}};
    if (!with_pawn)
        return classes;
    // The values cover distinct paths. RagDeathVel is an integer that must become a float, Spine
    // matches a bone by its ending alone, and NoSuchBone matches none. RunF stands in both the
    // movement and hit names, so a merged list has to drop the repeat.
    const auto defaults = [](t::PropertyWriter& p, t::PackageWriter&) {
        p.add_name("MovementAnims", "RunF", 0)
            .add_name("MovementAnims", "RunB", 1)
            .add_name("IdleWeaponAnim", "Idle_Rest")
            .add_name("HitAnims", "RunF", 2)
            .add_vector("PrePivot", 0, 0, -5)
            .add_float("DrawScale", 1.5f)
            .add_int("RagDeathVel", 200)
            .add_name("FireRootBone", "FireRoot")
            .add_name("SpineBone1", "Spine")
            .add_name("SpineBone2", "NoSuchBone")
            .add_bool("bCanCrouch", true);
    };
    classes.push_back({"BHHumanPawn", "", defaults,
                       {{"MovementAnims", "NameProperty"}, {"IdleWeaponAnim", "NameProperty"},
                        {"HitAnims", "NameProperty"}, {"PrePivot", "StructProperty"},
                        {"DrawScale", "FloatProperty"}, {"RagDeathVel", "IntProperty"},
                        {"FireRootBone", "NameProperty"}, {"SpineBone1", "NameProperty"},
                        {"SpineBone2", "NameProperty"}, {"bCanCrouch", "BoolProperty"}}});
    return classes;
}

// Chars.NoSkin is not in the package, which must be logged as missing without failing the load.
// The text ends with a line break so that tests can append further records to it.
const char* const default_records = "Player=(DefaultName=Veverede_Rariv,Species=BHMod.SPECIES_BHMaleHuman,"
                                    "Mesh=Chars.FennMesh,BodySkin=Chars.NoSkin,Ragdoll=Fenn_Rag)\n";
// Builds the smallest ragdoll used here: one asset named Fenn_Rag with one part and no joints. The
// part's name decides whether it can bind to a bone of the mesh.
std::string ragdoll_with(std::string_view part)
{
    return "<KARMA><ASSET id=\"Fenn_Rag\"><MODEL id=\"m\" type=\"dynamics_only\"/><PART id=\"" + std::string(part) +
           "\" model=\"m\"/></ASSET></KARMA>";
}
// The lower-case root against the bone Root makes the normal case also test that parts bind to
// bones without regard to case.
const std::string ragdoll_file = ragdoll_with("root");

// A temporary install with one character mesh, its records and its ragdoll file. As the stores are
// built from the three asset collections, those must stay declared before them.
struct BodyInstall {
    t::TempDir dir;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::class_defaults::ClassIndex classes;
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
    render::skinned::PartStores stores{meshes, images, materials};

    // The two texts are used only while the constructor writes them to files, so a caller may pass
    // a temporary string.
    explicit BodyInstall(std::string_view records = default_records, std::string_view karma = ragdoll_file,
                         bool with_pawn = true)
    {
        t::BannerPackageSpec mesh;
        mesh.mesh = "FennMesh";
        mesh.animation = "FennAnims";
        // Bone order fixes the indexes the tests rely on: Root is 0, Bip01_Spine 1, FireRoot 2 and
        // WeaponR_Bone 3.
        mesh.bones = {"Root", "Bip01_Spine", "FireRoot", "WeaponR_Bone"};
        // RunB is named by the pawn class but has no sequence here, which puts it in the report of
        // missing animations.
        mesh.sequences = {"RunF", "Idle_Rest", "Weapon_Switch"};
        t::InstallWriter(dir.path())
            .package("System", "BHMod.u", t::level_script_package(body_classes(with_pawn)))
            .package("Animations", "Chars.ukx", t::banner_package(mesh))
            .file("System/Characters.upl", records)
            .file("KarmaData/BH_Characters_Fenn.ka", karma);
        set = pkg_assets::package_set::open(dir.path());
        classes = pkg_assets::class_defaults::build_class_index(set);
    }

    // With no name given, the default character Veverede_Rariv is loaded.
    std::expected<BodyModel, std::string> load(const std::optional<std::string>& wanted = std::nullopt)
    {
        return load_character_body(set, classes, dir.path(), wanted, stores);
    }
};

// Turns a bone index into its name, with a dash for no bone, so a failed comparison shows which
// bone was picked instead of a bare number.
std::string bone_name(const BodyModel& body, std::optional<std::size_t> bone)
{
    return bone ? body.model.mesh.bones[*bone].name : "-";
}

TEST(BodyLoad, BuildsTheDefaultCharacterWithThePawnDefaults)
{
    BodyInstall install;
    // Capture starts before the load because the record and ragdoll events are sent during it.
    const auto events = havenrun::capture_events();
    const auto body = install.load();
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body->name, "Veverede_Rariv");
    EXPECT_EQ(body->pre_pivot, (std::array<float, 3>{0, 0, -5}));
    EXPECT_EQ(body->draw_scale, 1.5f);
    EXPECT_EQ(body->rag_death_vel, 200.0f) << "an integer default converts";
    EXPECT_EQ(body->rag_death_up_kick, 0.0f);
    EXPECT_EQ(bone_name(*body, body->fire_root), "FireRoot");
    EXPECT_EQ(bone_name(*body, body->spine1), "Bip01_Spine") << "found by its _spine ending";
    EXPECT_EQ(bone_name(*body, body->spine2), "-");
    EXPECT_EQ(bone_name(*body, body->weapon_bone), "WeaponR_Bone");
    EXPECT_EQ(body->anims.movement, (std::array<std::string, 4>{"RunF", "RunB", "", ""}));
    // The merged names are sorted, free of blanks and without repeats: RunF appears once although
    // it fills movement slot 0 and hit slot 2.
    EXPECT_EQ(anim_set_names(body->anims), (std::vector<std::string>{"Idle_Rest", "RunB", "RunF"}));
    ASSERT_TRUE(body->ragdoll);
    EXPECT_EQ(body->ragdoll->name, "Fenn_Rag");
    // All four bones map to part 0, the single part in the file, so bones with no part of their
    // own name still get one.
    EXPECT_EQ(body->ragdoll->bone_parts, (std::vector<std::size_t>{0, 0, 0, 0})) << "the part binds to Root by case";
    EXPECT_EQ(reference_pose_bones(body->model).size(), 4u);
    const auto pawn = pkg_assets::package_set::find_object_by_path(install.set, PAWN_CLASS, "Class");
    ASSERT_TRUE(pawn);
    // The helpers do not fail on an absent property or one of another type: class_bool then gives
    // false and class_float gives the fallback passed by the caller.
    EXPECT_TRUE(class_bool(install.classes, *pawn, "bCanCrouch"));
    EXPECT_FALSE(class_bool(install.classes, *pawn, "DrawScale")) << "not a boolean";
    EXPECT_FALSE(class_bool(install.classes, *pawn, "bMissing"));
    EXPECT_EQ(class_float(install.classes, *pawn, "SpineBone1", 7.0f), 7.0f) << "a name is not a float";
    EXPECT_EQ(events.fields_of("body_record"),
              (std::vector<std::string>{"character=Veverede_Rariv mesh=Chars.FennMesh body_skin=Chars.NoSkin (missing) "
                                        "face_skin=\"\" (missing)"}));
    EXPECT_EQ(events.fields_of("body_ragdoll_loaded"),
              (std::vector<std::string>{"character=Veverede_Rariv ragdoll=Fenn_Rag parts=1 joints=0 "
                                        "masses_raised_to_minimum=[] worst_anchor_gap_mesh_units=0.00 at= "
                                        "worst_primary_axis_angle_deg=0.0 at= orthogonal_axis_angles_deg=[]"}));

    // Loading does not send body_loaded by itself; this separate call does, with the wanted name
    // and the seconds passed in. The count of exactly one below depends on that.
    report_body_load(*body, "-", 0.25);
    const auto loaded = events.fields_of("body_loaded");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_NE(loaded[0].find("character=Veverede_Rariv wanted=- bones=4 "), std::string::npos) << loaded[0];
    EXPECT_NE(loaded[0].find("fire_root=Some(\"FireRoot\") spine=[Some(\"Bip01_Spine\"), None] "
                             "weapon_bone=Some(\"WeaponR_Bone\") seconds=0.25 "
                             "sequences=Some([\"RunF\", \"Idle_Rest\", \"Weapon_Switch\"])"),
              std::string::npos)
        << loaded[0];
    // The death names are not among the pawn defaults of this install, yet they are checked as
    // well. RunF and Idle_Rest have sequences and so stay out of the list.
    EXPECT_EQ(events.fields_of("body_anims_missing"),
              (std::vector<std::string>{
                  "character=Veverede_Rariv source=pawn_class anims=[\"RunB\", \"DeathF\", \"DeathB\", \"DeathL\", "
                  "\"DeathR\"]"}));
}

// A ragdoll is optional: a wrong name, a broken file or a part that fits no bone each gives one
// error event, while the body itself still loads.
TEST(BodyLoad, RagdollProblemsLeaveTheModelWithoutOne)
{
    struct Case {
        const char* name;
        std::string records;
        std::string karma;
        std::string want_error;
    };
    // The asset is called Fenn_Rag in the file. Asset names are compared by case, unlike part
    // names, where root binds to Root.
    const std::string lower_rag = "Player=(DefaultName=Veverede_Rariv,Species=BHMod.SPECIES_BHMaleHuman,"
                                  "Mesh=Chars.FennMesh,Ragdoll=fenn_rag)\n";
    // For the file that does not parse, just the presence of an error is checked, so the parser's
    // wording may change without breaking this test.
    const Case cases[] = {
        {"a name differing by case is not in the file", lower_rag, ragdoll_file,
         "character=Veverede_Rariv ragdoll=\"fenn_rag\" error=\"not in file\""},
        {"a file that does not parse", default_records, "<KARMA><ASSET", "error="},
        {"a part without a bone", default_records, ragdoll_with("pelvis"),
         "character=Veverede_Rariv ragdoll=Fenn_Rag error=\"part pelvis has no bone in the mesh\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyInstall install(c.records, c.karma);
        const auto events = havenrun::capture_events();
        const auto body = install.load();
        ASSERT_TRUE(body) << body.error();
        EXPECT_FALSE(body->ragdoll);
        const auto errors = events.fields_of("body_ragdoll_error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.want_error), std::string::npos) << errors[0];
    }
}

TEST(BodyLoad, ErrorTexts)
{
    struct Case {
        const char* name;
        std::string records;
        bool with_pawn;
        std::string want;
    };
    // Unlike ragdoll problems, these stop the load: no usable record, a record whose mesh is not
    // in the package, and an install without the human pawn class.
    const Case cases[] = {
        {"no records", "", true, "no character record"},
        {"a mesh that is not there",
         "Player=(DefaultName=Veverede_Rariv,Species=BHMod.SPECIES_BHMaleHuman,Mesh=Chars.Nope)\n", true,
         "mesh Chars.Nope not found"},
        {"no pawn class", default_records, false, "pawn class not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyInstall install(c.records, ragdoll_file, c.with_pawn);
        const auto body = install.load();
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error(), c.want);
    }
}

TEST(BodyModelsByName, ResolvesTheRecordBeforeLoadingAndRemembersFailures)
{
    // Sara's record is valid but names a mesh that does not exist, so her failure comes at the
    // mesh load and not at the record lookup.
    BodyInstall install(std::string(default_records) +
                        "Player=(DefaultName=Sara,Species=BHMod.SPECIES_BHMaleHuman,Mesh=Chars.Missing)\n");
    BodyModels bodies;
    const auto events = havenrun::capture_events();
    const auto ensure = [&](std::string_view name) {
        return ensure_body_model(install.set, bodies, install.dir.path(), name, install.stores);
    };
    // A name without a record falls back to the default character. The model keeps that
    // character's own name, while the index stores the requested name in lower case, so the next
    // request for it needs no lookup of the record.
    const EnsuredModel unknown = ensure("Nobody");
    ASSERT_TRUE(unknown.loaded);
    EXPECT_EQ(bodies.models.at(unknown.index).name, "Veverede_Rariv");
    EXPECT_EQ(bodies.model_index.at("nobody"), std::optional<std::size_t>(unknown.index));

    // The default character and a second unknown name take the model already loaded.
    EXPECT_EQ(ensure("veverede_rariv").index, unknown.index);
    EXPECT_EQ(ensure("Somebody").index, unknown.index);
    EXPECT_EQ(bodies.models.size(), 1u);
    EXPECT_EQ(events.count("body_record"), 1u) << "one mesh load for three names";
    EXPECT_EQ(events.count("body_loaded"), 1u);

    // A character that fails is reported once and not tried again.
    EXPECT_FALSE(ensure("Sara").loaded);
    // The other spelling must reach the same lower-case entry; otherwise a second error would be
    // logged below.
    EXPECT_FALSE(ensure("SARA").loaded);
    EXPECT_EQ(events.fields_of("body_error"),
              (std::vector<std::string>{"error=\"mesh Chars.Missing not found\" wanted=Sara"}));
    // The entry exists but holds no index, which marks a known failure. A name never asked for
    // would have no entry, and at() would throw.
    EXPECT_EQ(bodies.model_index.at("sara"), std::nullopt);
}

// The body plugin in a small app over the install, with the choice given.
struct BodyApp {
    // The plugin gets the install's directory through the map request and does its own loading, so
    // the set and stores in BodyInstall play no part. The directory must exist for as long as the
    // app loads from it.
    core::App app;

    BodyApp(const BodyInstall& install, std::optional<std::string> choice)
    {
        app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
        app.insert_resource(world::map::MapRequest{install.dir.path(), "Test", {}});
        app.insert_resource(CharacterChoice{std::move(choice)});
        app.add_plugins(BodyPlugin{});
    }
    const BodyModels& bodies() { return app.world().resource<BodyModels>(); }
    // Changes the choice and runs one update, so the result of the change can be checked as soon
    // as this returns.
    void choose(std::string name)
    {
        app.world().resource_mut<CharacterChoice>().local = std::move(name);
        app.update();
    }
};

TEST(BodySystems, LoadOnceAtStartThenPawnsOnDemandAndChangesOfChoice)
{
    // Ann uses the same mesh as the default character, so her load succeeds but still has to add a
    // model of her own.
    BodyInstall install(std::string(default_records) +
                        "Player=(DefaultName=Sara,Species=BHMod.SPECIES_BHMaleHuman,Mesh=Chars.Missing)\n"
                        "Player=(DefaultName=Ann,Species=BHMod.SPECIES_BHMaleHuman,Mesh=Chars.FennMesh)\n");
    const auto events = havenrun::capture_events();
    BodyApp body_app(install, std::nullopt);
    body_app.app.update();
    ASSERT_EQ(body_app.bodies().models.size(), 1u);
    EXPECT_EQ(body_app.bodies().local, 0u);
    EXPECT_TRUE(body_app.bodies().model_index.empty()) << "no name was chosen";
    ASSERT_EQ(events.count("body_loaded"), 1u);
    EXPECT_NE(events.fields_of("body_loaded")[0].find("wanted=- "), std::string::npos);

    // Pawns: an unknown name and the default by case take the local model; a
    // broken character is reported once.
    core::World& world = body_app.app.world();
    // A default pawn state stands for the local pawn and remote_pawn_state for the others. The
    // difference matters later, when a change of choice may rebuild the local body alone.
    const core::Entity local = world.spawn(pawn::PawnState{}, pawn::PawnCharacter{"Nobody"});
    const core::Entity remote = world.spawn(pawn::remote_pawn_state(), pawn::PawnCharacter{"VEVEREDE_RARIV"});
    world.spawn(pawn::remote_pawn_state(), pawn::PawnCharacter{"Sara"});
    body_app.app.update();
    // The second frame would raise the error count to 2 if Sara's failure were not remembered.
    body_app.app.update();
    EXPECT_EQ(body_app.bodies().models.size(), 1u);
    EXPECT_EQ(events.count("body_loaded"), 1u);
    EXPECT_EQ(events.count("body_error"), 1u);

    // The steps run on one app, so each starts from the state the last one left. Error counts and
    // reload events are totals since the capture began, not amounts per step.
    struct Step {
        const char* name;
        std::string choice;
        std::size_t want_local;
        std::size_t want_errors;
        std::vector<std::string> want_reloaded;
        bool want_new_local_body;
    };
    // Sara has already failed for a pawn, yet choosing her adds an error, from 1 to 2: a change of
    // choice reports its failure again. Ann becomes model 1 beside the kept model 0, and just one
    // body is respawned.
    const Step steps[] = {
        {"the character already shown", "veverede_rariv", 0, 1, {}, false},
        {"a character that cannot load keeps the old model", "Sara", 0, 2, {}, false},
        {"a new character rebuilds the local pawn's body", "ann", 1, 2, {"character=Ann bodies_respawned=1"}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Both roots are copied before the change because a rebuild replaces the local one, and
        // the checks below need the old entity to see that it was removed.
        const core::Entity local_root = world.get<pawn::PawnBody>(local)->root;
        const core::Entity remote_root = world.get<pawn::PawnBody>(remote)->root;
        body_app.choose(step.choice);
        EXPECT_EQ(body_app.bodies().local, step.want_local);
        EXPECT_EQ(events.count("body_error"), step.want_errors);
        EXPECT_EQ(events.fields_of("body_reloaded"), step.want_reloaded);
        ASSERT_TRUE(world.has<pawn::PawnBody>(local));
        EXPECT_EQ(world.get<pawn::PawnBody>(local)->model, step.want_local);
        EXPECT_EQ(world.get<pawn::PawnBody>(local)->root != local_root, step.want_new_local_body);
        EXPECT_EQ(world.is_alive(local_root), !step.want_new_local_body) << "the old body is gone with it";
        EXPECT_EQ(world.get<pawn::PawnBody>(remote)->root, remote_root) << "remote bodies stay";
    }
    // Entry 0 came from the pawn that needed Sara. The one from the change of choice has its own
    // form, with a reason in place of the error text.
    EXPECT_EQ(events.fields_of("body_error")[1], "wanted=Sara reason=character_change");
}

TEST(BodySystems, AStartWithoutACharacterKeepsThePackagesForLaterLoads)
{
    // The file has a record for Ann but none for the default character. The unknown name therefore
    // cannot fall back, and Ann is not taken in its place.
    BodyInstall install("Player=(DefaultName=Ann,Species=BHMod.SPECIES_BHMaleHuman,Mesh=Chars.FennMesh)\n");
    const auto events = havenrun::capture_events();
    BodyApp body_app(install, "Nobody");
    body_app.app.update();
    EXPECT_EQ(events.fields_of("body_error"), (std::vector<std::string>{"error=\"no character record\""}));
    EXPECT_TRUE(body_app.bodies().models.empty());
    // The failed start must still leave the package set in its resource, since the load for Ann's
    // pawn in the next update reads from it.
    EXPECT_TRUE(body_app.app.world().resource<BodyPackages>().set);
    body_app.app.world().spawn(pawn::remote_pawn_state(), pawn::PawnCharacter{"Ann"});
    body_app.app.update();
    ASSERT_EQ(body_app.bodies().models.size(), 1u);
    EXPECT_EQ(body_app.bodies().models[0].name, "Ann");
}

TEST(FindBone, ExactNameFirstThenTheUnderscoreEnding)
{
    render::skinned::SkinnedModel model;
    for (const char* name : {"Root", "Bip01_Tip", "Tip", "Bip01_L_Tipx"})
        model.mesh.bones.push_back({name, {}, 0, {}});
    struct Case {
        const char* name;
        std::string_view bone;
        std::optional<std::size_t> want;
    };
    // Matching ignores case. For tip, bone 1 ends in _Tip but bone 2 is the exact name and wins.
    // For l_tipx, bone 3 has an underscore before the ending. For ip, two names end that way, but
    // the character before it is a T, so neither counts.
    const Case cases[] = {
        {"the exact name wins over an earlier ending", "tip", 2},
        {"an ending after an underscore", "l_tipx", 3},
        {"no underscore before the ending", "ip", std::nullopt},
        {"nothing", "Head", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_bone(model, c.bone), c.want);
    }
    // With the exact name at index 2 removed, the same search falls through to the ending and
    // finds Bip01_Tip at 1.
    model.mesh.bones.erase(model.mesh.bones.begin() + 2);
    EXPECT_EQ(find_bone(model, "TIP"), std::optional<std::size_t>(1));
}

} // namespace
} // namespace player::body::load
