// Pawn bodies: the local pawn's state fed from the camera, walker and hurts,
// bodies built for pawns once their model is loaded, and torn down when a
// pawn's character changes to another model.
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "player/body/animate_spawn.hpp"
#include "player/body/mod.hpp"
#include "render/actor_light.hpp"

namespace player::body {
namespace {

using animate::BodyRoot;
using load::BodyModels;

// The local pawn's state systems over a camera entity.
struct FeedApp {
    // Tests drive this by changing the world, calling app.update() once and reading the state
    // back.
    core::App app;
    FeedApp()
    {
        app.add_message<game::combat::PlayerHurt>();
        app.insert_resource(game::combat::PlayerHealth{});
        // Chained so that one update both gives a new camera its PawnState and fills it; the first
        // test reads the fed values after a single update.
        app.add_systems(core::Update, core::chain(add_local_pawn_state, feed_local_pawn));
    }
    core::World& world() { return app.world(); }
    // Dereferences without a check, so the entity must already have its PawnState, which takes one
    // update after the camera is spawned.
    const pawn::PawnState& state(core::Entity e) { return *world().get<pawn::PawnState>(e); }
    // Queues the message for the next update. An empty `from` stands for a hurt whose source is
    // not known.
    void hurt(float amount, std::optional<glm::vec3> from)
    {
        world().write_message(game::combat::PlayerHurt{from, amount});
    }
};

TEST(LocalPawn, FollowsTheWalkerTheViewAndTheHurts)
{
    FeedApp feed;
    walk::Walker walker;
    walker.center = glm::vec3(1.0f, 2.0f, 3.0f);
    walker.velocity = glm::vec3(0.5f, 0.0f, 0.0f);
    walker.on_ground = true;
    // The view and the walker sit on the same entity. The walker is handed over as a copy, so the
    // local `walker` keeps the expected values after the component is removed further down.
    const core::Entity camera = feed.world().spawn(engine::camera::FlyCamera{0.25f, -0.5f}, walker);
    feed.app.update();
    ASSERT_TRUE(feed.world().has<pawn::PawnState>(camera));
    EXPECT_TRUE(feed.state(camera).local);
    EXPECT_TRUE(feed.state(camera).active);
    EXPECT_EQ(feed.state(camera).location, walker.center);
    EXPECT_TRUE(feed.state(camera).on_ground);
    EXPECT_EQ(feed.state(camera).yaw, 0.25f);

    // Two hurts in one frame count twice; the later source stays; a hurt of 0 is ignored.
    feed.hurt(5.0f, glm::vec3(9.0f));
    // Placed between two real hurts, so counting it would give 3 instead of 2. Its source of 7
    // would be replaced by the later 4 in either case, which leaves the count as the telling
    // check.
    feed.hurt(0.0f, glm::vec3(7.0f));
    feed.hurt(3.0f, glm::vec3(4.0f));
    feed.app.update();
    EXPECT_EQ(feed.state(camera).hurts, 2u);
    EXPECT_EQ(feed.state(camera).hurt_from, glm::vec3(4.0f));
    feed.hurt(1.0f, std::nullopt);
    feed.app.update();
    EXPECT_EQ(feed.state(camera).hurts, 3u);
    EXPECT_FALSE(feed.state(camera).hurt_from) << "a hurt without a source clears it";

    // Fly mode: the walker is gone, so the place stays while the view follows.
    feed.world().remove<walk::Walker>(camera);
    feed.world().get_mut<engine::camera::FlyCamera>(camera)->yaw = 1.0f;
    // The state's dead flag is fed from this resource and not from the walker, so it still arrives
    // in fly mode.
    feed.world().resource_mut<game::combat::PlayerHealth>().dead = true;
    feed.app.update();
    EXPECT_FALSE(feed.state(camera).active);
    // Location and velocity hold the last values the walker gave, while active drops to false; a
    // reader that needs a live position has to look at active as well.
    EXPECT_EQ(feed.state(camera).location, walker.center);
    EXPECT_EQ(feed.state(camera).velocity, walker.velocity);
    EXPECT_EQ(feed.state(camera).yaw, 1.0f);
    EXPECT_TRUE(feed.state(camera).dead);

    // A second camera stops the feed (its hurts are dropped) until one is gone.
    const core::Entity second = feed.world().spawn(engine::camera::FlyCamera{2.0f, 0.0f});
    feed.app.update();
    feed.hurt(5.0f, std::nullopt);
    // The message is handled while two cameras exist. Yaw stays at 1.0 although the second camera
    // has 2.0, so neither camera is picked over the other.
    feed.app.update();
    EXPECT_EQ(feed.state(camera).yaw, 1.0f);
    EXPECT_EQ(feed.state(camera).hurts, 3u);
    feed.world().despawn(second);
    // With one camera left the feed runs again. A message still waiting from the stopped frame
    // would now raise the count to 4.
    feed.app.update();
    EXPECT_EQ(feed.state(camera).hurts, 3u) << "the hurt of the stopped frame is not counted later";
    EXPECT_EQ(core::Query<const pawn::PawnState&>(feed.world()).count(), 1u) << "never a second state";
}

// Body models whose parts are small meshes in the app's store.
struct SpawnApp {
    core::App app;
    std::vector<core::Handle<render::gpu::StandardMaterial>> materials;

    SpawnApp()
    {
        // Both stores have to exist before add_model is called, since it adds a mesh and a
        // material for each part.
        app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::StandardMaterial>();
        app.insert_resource(BodyModels{});
        // Following runs before spawning, so a pawn whose body was dropped for a changed character
        // gets its new one in the same update. In the other order it would be without a body for a
        // frame.
        app.add_systems(core::Update, core::chain(animate::follow_pawn_character, animate::spawn_bodies));
    }
    core::World& world() { return app.world(); }
    BodyModels& bodies() { return world().resource_mut<BodyModels>(); }
    // Appends a model of `parts` parts under `name`.
    std::size_t add_model(std::string name, std::size_t parts)
    {
        load::BodyModel model;
        model.name = std::move(name);
        auto& meshes = world().resource_mut<core::Assets<render::gpu::Mesh>>();
        auto& store = world().resource_mut<core::Assets<render::gpu::StandardMaterial>>();
        for (std::size_t i = 0; i < parts; ++i) {
            render::skinned::SkinnedPart part;
            render::gpu::Mesh mesh;
            // The vertex count marks the part: part 0 has 3 positions, part 1 has 4, part 2 has 5.
            // A copied mesh can then be traced back to the part it came from.
            mesh.data.positions.resize(3 + i);
            part.mesh = meshes.add(std::move(mesh));
            part.material = store.add(render::gpu::StandardMaterial{});
            model.model.parts.push_back(part);
        }
        bodies().models.push_back(std::move(model));
        // Models are appended and not removed here, so the index stays valid as more are added.
        return bodies().models.size() - 1;
    }
    // Null while the pawn has no body, which the tests use to tell whether one was built. Fetch it
    // again after an update, since the body may have been replaced.
    const pawn::PawnBody* body(core::Entity pawn) { return world().get<pawn::PawnBody>(pawn); }
};

TEST(BodyModelFor, LocalPawnsTakeTheLocalModelOthersTheirCharacters)
{
    BodyModels bodies;
    // Kept different from ann's index 0, so the result shows whether the local model or the
    // character's own was taken.
    bodies.local = 1;
    // An entry has three states: an index for a loaded model, an empty value for one that failed,
    // and no entry at all while loading. The keys are in lower case, so \"ANN\" has to be folded
    // to find \"ann\".
    bodies.model_index = {{"ann", 0}, {"sara", std::nullopt}};
    const pawn::PawnCharacter ann{"ANN"}, sara{"Sara"}, bob{"Bob"};
    struct Case {
        const char* name;
        bool local;
        const pawn::PawnCharacter* character;
        // Empty means there is nothing to build yet. That differs from a failed character, which
        // gets the local model at once.
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {"the local pawn, whatever its character", true, &ann, 1},
        {"a pawn without a character", false, nullptr, 1},
        {"a name differing only in case", false, &ann, 0},
        {"a character that failed to load", false, &sara, 1},
        {"a character still loading", false, &bob, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(animate::body_model_for(bodies, c.local, c.character), c.want);
    }
}

TEST(SpawnBodies, BuildsAHiddenRootWithOnePartPerLoadedMesh)
{
    SpawnApp spawn;
    spawn.add_model("Veverede_Rariv", 3);
    // A part whose mesh is gone gets no copy and no entity; the others keep their own.
    const auto gone = spawn.bodies().models[0].model.parts[1].mesh;
    // The mesh leaves the store, but the part stays in the model and still holds the handle, so
    // the body must keep a place for it.
    spawn.world().resource_mut<core::Assets<render::gpu::Mesh>>().remove(gone.id());
    const auto events = havenrun::capture_events();

    pawn::PawnState state;
    state.location = glm::vec3(1.0f, 2.0f, 3.0f);
    // Counters that are not zero show that a new body starts from the pawn's present counts.
    // Starting at 0 would make the 7 old flashes look new.
    state.flashes = 7;
    state.hurts = 2;
    state.yaw = 0.5f;
    const core::Entity local = spawn.world().spawn(state);
    const core::Entity named = spawn.world().spawn(pawn::remote_pawn_state(), core::Name{"Big Bad Bob"});
    const core::Entity unnamed = spawn.world().spawn(pawn::remote_pawn_state());
    spawn.app.update();

    const pawn::PawnBody* body = spawn.body(local);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->who, "local");
    EXPECT_EQ(body->last_flashes, 7u) << "shots before the body play nothing";
    EXPECT_EQ(body->last_hurts, 2u);
    EXPECT_EQ(body->last_yaw, 0.5f);
    EXPECT_EQ(body->rng, 0x9E3779B9u);
    // Three slots for three parts, although the middle one has no mesh: part_meshes is indexed by
    // part number, so leaving the slot out would pair part 2 with the wrong mesh.
    ASSERT_EQ(body->part_meshes.size(), 3u);
    EXPECT_FALSE(body->part_meshes[1].valid()) << "aligned with the parts";
    core::World& world = spawn.world();
    EXPECT_TRUE(world.has<BodyRoot>(body->root));
    // The root already has its place but is not shown on the frame it is built.
    EXPECT_EQ(*world.get<render::gpu::Visibility>(body->root), render::gpu::Visibility::Hidden);
    EXPECT_EQ(world.get<core::Transform>(body->root)->translation, state.location);
    EXPECT_EQ(world.get<render::actor_light::ActorLight>(body->root)->name, "body_local");
    EXPECT_EQ(world.get<render::actor_light::ActorLight>(body->root)->radius, 50.0f);
    const auto* children = world.get<core::Children>(body->root);
    ASSERT_TRUE(children);
    // Parts 0 and 2 have entities. A child's position in this list is therefore not its part
    // number: children->list[1] belongs to part 2.
    ASSERT_EQ(children->list.size(), 2u);
    const auto& store = world.resource<core::Assets<render::gpu::Mesh>>();
    const auto& parts = spawn.bodies().models[0].model.parts;
    const core::Entity last = children->list[1];
    EXPECT_EQ(world.get<render::gpu::Mesh3d>(last)->mesh, body->part_meshes[2]);
    EXPECT_NE(body->part_meshes[2], parts[2].mesh) << "the body's own copy";
    // 3 + 2 = 5 positions, so the copy was made from part 2 and not from a neighbour.
    EXPECT_EQ(store.get(body->part_meshes[2])->data.positions.size(), 5u);
    // The material is shared with the model by handle, unlike the mesh, so changing it through one
    // body would change it for other bodies of that model.
    EXPECT_EQ(world.get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(last)->material, parts[2].material);
    EXPECT_EQ(world.get<render::actor_light::LitPart>(last)->owner, body->root);

    ASSERT_TRUE(spawn.body(named));
    EXPECT_EQ(spawn.body(named)->who, "Big_Bad_Bob");
    ASSERT_TRUE(spawn.body(unnamed));
    // A pawn without a Name is known by its entity id; one with a Name has its spaces turned into
    // underscores, as above.
    EXPECT_EQ(spawn.body(unnamed)->who, fmt::format("{}", unnamed));
    EXPECT_EQ(world.get<render::actor_light::ActorLight>(spawn.body(unnamed)->root)->name,
              fmt::format("body_{}", unnamed));
    const auto spawned = events.fields_of("body_spawned");
    ASSERT_EQ(spawned.size(), 3u);
    // The count is that of the model's parts, so it says 3 although two part entities were made.
    EXPECT_EQ(spawned[0], fmt::format("character=Veverede_Rariv local=true parts=3 pawn={}", local));
}

TEST(FollowPawnCharacter, RebuildsOnlyWhenTheModelChanges)
{
    SpawnApp spawn;
    spawn.add_model("Veverede_Rariv", 1);
    spawn.add_model("Ann", 2);
    // `local` is left at its default, and the Sara step expects model 0 from it. Bob and Carl have
    // no entry and so count as still loading.
    spawn.bodies().model_index = {{"veverede_rariv", 0}, {"ann", 1}, {"sara", std::nullopt}};
    const auto events = havenrun::capture_events();
    const core::Entity pawn = spawn.world().spawn(pawn::remote_pawn_state(), pawn::PawnCharacter{"Bob"});
    spawn.app.update();
    EXPECT_FALSE(spawn.body(pawn)) << "still loading: no body yet";

    // The steps run on one pawn and each starts from the body the step before it left, so their
    // order matters.
    struct Step {
        const char* name;
        std::string character;
        // True when the body must not be the one from before. This includes the last step, where
        // the old body goes and none takes its place.
        bool want_new_body;
        std::optional<std::size_t> want_model;
    };
    const Step steps[] = {
        {"the model arrives", "ann", true, 1},
        {"another name of the same model", "ANN", false, 1},
        {"a failed character takes the local model", "Sara", true, 0},
        {"a character still loading leaves no body", "Carl Jr=1", true, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = events.count("body_character_change");
        // The placeholder stands for having no body, so in the first step any real root counts as
        // new.
        const core::Entity root = spawn.body(pawn) ? spawn.body(pawn)->root : core::Entity::placeholder();
        spawn.world().get_mut<pawn::PawnCharacter>(pawn)->name = step.character;
        spawn.app.update();
        EXPECT_EQ(spawn.body(pawn) ? std::optional(spawn.body(pawn)->model) : std::nullopt, step.want_model);
        if (spawn.body(pawn))
            EXPECT_EQ(spawn.body(pawn)->root != root, step.want_new_body);
        const bool had_body = root != core::Entity::placeholder();
        // An event is due when an existing body is given up. The first body of a pawn replaces
        // nothing and so logs nothing.
        EXPECT_EQ(events.count("body_character_change"), before + (had_body && step.want_new_body ? 1 : 0));
        if (had_body && step.want_new_body)
            EXPECT_FALSE(spawn.world().is_alive(root)) << "the old body is despawned";
    }
    // Four steps give two events: the first had no old body, and \"ANN\" leads to the same model 1
    // as \"ann\". The name with a space and an equals sign is quoted, so its \"=1\" stays inside
    // the value.
    EXPECT_EQ(events.fields_of("body_character_change"),
              (std::vector<std::string>{"wanted=Sara local=false", "wanted=\"Carl Jr=1\" local=false"}))
        << "a peer's name cannot forge a field";
}

TEST(DespawnBody, TakesTheRootItsPartsAndTheAttachment)
{
    core::World world;
    const core::Entity root = world.spawn();
    const core::Entity part = world.spawn();
    // Linked to the root, so it is expected to go along with it; despawn_body is not told of this
    // entity in any other way.
    world.set_parent(part, root);
    // Left without a parent, so removing the root would not reach it. It has to be found through
    // attachment_parts.
    const core::Entity weapon_part = world.spawn();
    pawn::PawnBody body;
    body.root = root;
    body.attachment_parts = {weapon_part};
    const core::Entity pawn = world.spawn(pawn::remote_pawn_state(), body);
    core::Commands commands(world);
    despawn_body(body, commands, pawn);
    // Commands are queued, and the checks below hold once the flush has applied them.
    world.flush();
    EXPECT_FALSE(world.is_alive(root));
    EXPECT_FALSE(world.is_alive(part));
    EXPECT_FALSE(world.is_alive(weapon_part));
    // The pawn outlives its body and keeps its state, which leaves it able to be given another
    // body later.
    EXPECT_TRUE(world.is_alive(pawn));
    EXPECT_FALSE(world.has<pawn::PawnBody>(pawn));
    EXPECT_TRUE(world.has<pawn::PawnState>(pawn));
}

} // namespace
} // namespace player::body
