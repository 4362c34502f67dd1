// Gore assets and actor models on package fixtures: what an actor class
// draws, the stumps and gibs of an install, a zed class's detached pieces,
// and the projectile helpers built on them.
#include "zed_fixture.hpp"

#include "core/hierarchy.hpp"
#include "core/transform.hpp"
#include "base/event_log.hpp"
#include "render/gpu/components.hpp"
#include "zeds/fireball.hpp"
#include "zeds/gore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zeds::gore {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::ZedInstall;
using testing::ZedInstallSpec;
namespace t = pkg_assets::testing;
using Write = std::function<void(t::PropertyWriter&, t::PackageWriter&)>;

// Builds small installs out of script classes and checks the models read from them: plain actors,
// stumps and gibs, a zed's detached pieces and projectiles. piece_mesh writes a reference to a
// mesh in the PieceMeshes package, and static_mesh wraps it as a class default for use in an
// install's spec. The loaders put meshes and materials into the install's stores and return
// handles, which the tests look up there. The last two tests need no install and check how a model
// is spawned and which players a projectile can hit.
std::int32_t piece_mesh(t::PackageWriter& w, const char* name)
{
    return w.add_import({"Engine", "StaticMesh", w.add_import({"Core", "Package", 0, "PieceMeshes"}), name});
}

// The returned function keeps the pointer, not a copy of the text, and runs later when the class
// is written. The name must live until then, as the string literals used here do.
Write static_mesh(const char* name)
{
    return [name](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("StaticMesh", piece_mesh(w, name)); };
}

TEST(ReadActorMesh, DrawsTheMeshOrTheStaticMesh)
{
    // One actor class and what reading it should give. The last two fields have defaults, so a
    // case that expects a static mesh at scale 1 can leave them out.
    struct Case {
        const char* name;
        Write defaults;
        std::string want_error; // empty: loads
        bool skeletal = false;
        float draw_scale = 1.0f;
    };
    // A DrawType of 2 settles on the skeletal mesh, so a StaticMesh beside it does not help when
    // Mesh is missing; without a DrawType the static mesh is used. Values count only in their own
    // type: DrawScale 3 written as an integer is ignored and gives 1, while 3 as a float gives 3.
    // A missing, mistyped, unresolved and empty static mesh each give their own error.
    const Case cases[] = {
        {"mesh type without a Mesh does not fall back",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_byte("DrawType", 2).add_object("StaticMesh", piece_mesh(w, "Piece")); },
         "no Mesh default"},
        {"mesh type draws the skeletal mesh",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_byte("DrawType", 2); testing::zed_mesh_default(p, w); }, "", true},
        {"no draw type draws the static mesh", static_mesh("Piece"), ""},
        {"an integer draw scale draws at 1",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("StaticMesh", piece_mesh(w, "Piece")).add_int("DrawScale", 3); },
         ""},
        {"a float draw scale",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("StaticMesh", piece_mesh(w, "Piece")).add_float("DrawScale", 3); },
         "", false, 3.0f},
        {"no triangles", static_mesh("Empty"), "no triangles"},
        {"no static mesh", {}, "no StaticMesh default"},
        {"static mesh an integer", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("StaticMesh", 1); },
         "StaticMesh is not an object"},
        {"static mesh unresolved", static_mesh("Gone"), "static mesh not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZedInstallSpec spec;
        // The name given here, "Piece", is looked up below as BHChar.Piece.
        spec.classes = {{"Piece", "", c.defaults}};
        ZedInstall install(spec);
        const auto model = read_actor_mesh(install.set, *install.classes, install.cls("BHChar.Piece"), "Piece", install.stores());
        if (!c.want_error.empty()) {
            // Must stop the test on failure, since the error may be read only when there is no
            // value.
            ASSERT_FALSE(model.has_value());
            EXPECT_EQ(model.error(), c.want_error);
            continue;
        }
        ASSERT_TRUE(model.has_value()) << model.error();
        EXPECT_EQ(model->skeletal, c.skeletal);
        EXPECT_EQ(model->draw_scale, c.draw_scale);
        EXPECT_EQ(model->name, "Piece");
        // Must hold before parts[0] is read below.
        ASSERT_EQ(model->parts.size(), 1u);
        const auto* mesh = install.meshes.get(model->parts[0].mesh);
        ASSERT_TRUE(mesh);
        // The geometry and material values below are those of the static test mesh, so the
        // skeletal case skips them.
        if (!c.skeletal) {
            // Served (1, 0, 0) is engine (0, 0, -0.02).
            EXPECT_EQ(mesh->data.positions[1], glm::vec3(0.0f, 0.0f, -0.02f));
            EXPECT_EQ(mesh->data.normals[1], glm::vec3(0.0f, 1.0f, 0.0f));
            const auto* material = install.materials.get(model->parts[0].material);
            ASSERT_TRUE(material);
            EXPECT_EQ(material->perceptual_roughness, 0.6f);
            EXPECT_EQ(material->reflectance, 0.2f);
        }
    }
}

TEST(GoreAssetsLoad, StumpsAndGibs)
{
    ZedInstallSpec spec;
    const Write stump = [](t::PropertyWriter& p, t::PackageWriter& w) { testing::zed_mesh_default(p, w); };
    // The arm class is left out on purpose. Its slot must stay empty while the leg still lands in
    // its own slot, and the failure must not stop the rest.
    spec.effect_classes = {{"SeveredHeadAttachment", "", stump}, {"SeveredLegAttachment", "", stump}};
    spec.mod_classes = {{"BHGibBrain", "", static_mesh("Piece")}};
    ZedInstall install(spec);
    // Opened before the read, because the events checked below are logged while it runs.
    const auto events = havenrun::capture_events();
    const GoreAssets assets = read_gore_assets(install.dir.path(), install.stores());
    EXPECT_TRUE(assets.stumps[NECK_STUMP]);
    EXPECT_FALSE(assets.stumps[ARM_STUMP]) << "its class is missing";
    EXPECT_TRUE(assets.stumps[LEG_STUMP]);
    // Unlike the stumps, which have fixed slots, gibs are a plain list of those that loaded. The
    // missing BHGibBrainb leaves no gap, only an error line.
    ASSERT_EQ(assets.gibs.size(), 1u);
    EXPECT_EQ(assets.gibs[0].name, "BHMod.BHGibBrain");
    // Only the start of each line is compared, so the upper bounds are left open.
    EXPECT_THAT(events.fields_of("gore_stump_loaded"),
                ElementsAre(StartsWith("class=QVEffects.SeveredHeadAttachment bones=10 triangles=10 rot_origin=[0, 0, 0] "
                                       "origin=[0, 0, 0] bounds_min=[0, -10, -2] bounds_max="),
                            StartsWith("class=QVEffects.SeveredLegAttachment ")));
    EXPECT_THAT(events.fields_of("gore_stump_error"),
                ElementsAre("class=QVEffects.SeveredArmAttachment error=\"class not found\""));
    EXPECT_THAT(events.fields_of("gore_gib_loaded"), ElementsAre("class=BHMod.BHGibBrain parts=1 draw_scale=1"));
    EXPECT_THAT(events.fields_of("gore_gib_error"), ElementsAre("class=BHMod.BHGibBrainb error=\"class not found\""));
}

TEST(GoreAssetsLoad, AnInstallWithoutGoreStillHasItsAssets)
{
    // With no classes at all the read still returns a result, one whose slots and list are empty,
    // so callers must check each entry.
    ZedInstall install(ZedInstallSpec{});
    const GoreAssets assets = read_gore_assets(install.dir.path(), install.stores());
    EXPECT_TRUE(assets.gibs.empty());
    for (const auto& stump : assets.stumps)
        EXPECT_FALSE(stump);
}

TEST(GorePiecesLoad, LoadsTheSlotsAClassNames)
{
    ZedInstallSpec spec;
    // Zombie names an arm piece that loads and a leg piece whose mesh has no triangles, and it
    // names no head piece, which covers the three outcomes of a slot.
    spec.classes = {{"ArmPiece", "", static_mesh("Piece")},
                    {"LegPiece", "", static_mesh("Empty")},
                    {"Zombie", "", [](t::PropertyWriter& p, t::PackageWriter& w) {
                         p.add_class("DetachedArmClass", t::class_ref(w, "ArmPiece"))
                             .add_class("DetachedLegClass", t::class_ref(w, "LegPiece"));
                     }}};
    ZedInstall install(spec);
    const auto events = havenrun::capture_events();
    const GorePieces pieces =
        load_gore_pieces("BHChar.Zombie", install.cls("BHChar.Zombie"), install.set, *install.classes, install.stores());
    // Slots are arm, leg and head in that order, and a failed one does not move the others.
    ASSERT_TRUE(pieces[0]);
    EXPECT_EQ(pieces[0]->name, "ArmPiece");
    EXPECT_FALSE(pieces[1]);
    EXPECT_FALSE(pieces[2]) << "no DetachedHeadClass";
    EXPECT_THAT(events.fields_of("gore_piece_loaded"),
                ElementsAre("class=BHChar.Zombie slot=DetachedArmClass piece=ArmPiece"));
    // The head slot has no line here: a class that names no piece is not an error, while a named
    // piece that fails to load is.
    EXPECT_THAT(events.fields_of("gore_piece_error"),
                ElementsAre("class=BHChar.Zombie slot=DetachedLegClass piece=LegPiece error=\"no triangles\""));
}

TEST(ClassStaticMesh, ReadsTheProjectileModel)
{
    ZedInstallSpec spec;
    // Ball's DrawScale is an integer, so as in the actor meshes it is ignored and the expected
    // scale is 1, not 4. Nothing has no defaults, so a mesh for it must come from elsewhere.
    spec.classes = {
        {"Ball", "", [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("StaticMesh", piece_mesh(w, "Piece")).add_int("DrawScale", 4); }},
        {"Nothing", ""},
    };
    ZedInstall install(spec);
    const auto ball = fireball::class_static_mesh(install.set, *install.classes, install.cls("BHChar.Ball"),
                                                  std::nullopt, "ball", install.stores());
    ASSERT_TRUE(ball.has_value()) << ball.error();
    EXPECT_EQ(ball->draw_scale, 1.0f);
    const auto nothing = fireball::class_static_mesh(install.set, *install.classes, install.cls("BHChar.Nothing"),
                                                     std::nullopt, "nothing", install.stores());
    ASSERT_FALSE(nothing.has_value());
    // A class without a StaticMesh gives the same error here as one that cannot be found, unlike
    // read_actor_mesh, which tells the two apart.
    EXPECT_EQ(nothing.error(), "static mesh not found");
    // A path passed in is enough by itself: the class still has no mesh of its own, yet the load
    // succeeds. The result is named by the label argument, not by the mesh.
    const auto explicit_path = fireball::class_static_mesh(install.set, *install.classes, install.cls("BHChar.Nothing"),
                                                           "PieceMeshes.Piece", "rocket", install.stores());
    ASSERT_TRUE(explicit_path.has_value()) << explicit_path.error();
    EXPECT_EQ(explicit_path->name, "rocket");
}

TEST(ModelMaterialHandles, OneChildPerPart)
{
    core::World world;
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::StandardMaterial> materials;
    ActorModel model{"three", {}, 1.0f, false};
    // Each part gets handles of its own, so a child holding another part's mesh would be noticed.
    for (int i = 0; i < 3; ++i)
        model.parts.push_back({meshes.add(render::gpu::Mesh{}), materials.add(render::gpu::StandardMaterial{})});
    const core::Entity parent = world.spawn();
    core::Commands commands(world);
    fireball::model_material_handles(model, commands, parent);
    // The children are only queued as commands until this point, so the parent's list can be read
    // only after it.
    world.flush();
    const auto* children = world.get<core::Children>(parent);
    ASSERT_TRUE(children);
    ASSERT_EQ(children->list.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Children are in the order of the parts, so both are walked with one index.
        const core::Entity child = children->list[i];
        EXPECT_EQ(world.get<render::gpu::Mesh3d>(child)->mesh, model.parts[i].mesh);
        // Each child has the identity transform, which leaves the placing of the whole model to
        // the parent.
        EXPECT_EQ(*world.get<core::Transform>(child), core::Transform{});
    }
}

TEST(HitCandidates, FirstThenLiveRemotePlayers)
{
    game::combat::RemotePlayers remote;
    // With no local player and no remote ones the list is empty, which is a normal result.
    EXPECT_TRUE(fireball::hit_candidates(std::nullopt, remote).empty());
    // The last value tells whether the player is alive, so peer 8 must be left out and two
    // candidates remain.
    remote.players = {{7, glm::vec3(0.02f, 0.04f, -0.06f), true}, {8, glm::vec3(0.0f), false}};
    const fireball::HitCandidate local{fireball::HitCandidate::Kind::LocalPlayer, 0, glm::vec3(1, 2, 3), 1};
    const auto candidates = fireball::hit_candidates(local, remote);
    ASSERT_EQ(candidates.size(), 2u);
    // The local candidate comes first and is passed through as given, with its flag of 1; remote
    // players get 0.
    EXPECT_EQ(candidates[0].flag, 1u);
    EXPECT_EQ(candidates[1].kind, fireball::HitCandidate::Kind::RemotePlayer);
    EXPECT_EQ(candidates[1].peer, 7u);
    // Remote positions are turned from engine into served units: X is -Z / 0.02 = 0.06 / 0.02 = 3,
    // Y is engine X, 0.02 / 0.02 = 1, and Z is engine Y, 0.04 / 0.02 = 2. The tolerance allows for
    // rounding in the scaling.
    EXPECT_NEAR(candidates[1].position.x, 3.0f, 1e-4f);
    EXPECT_NEAR(candidates[1].position.y, 1.0f, 1e-4f);
    EXPECT_NEAR(candidates[1].position.z, 2.0f, 1e-4f);
    EXPECT_EQ(candidates[1].flag, 0u);
}

} // namespace
} // namespace zeds::gore
