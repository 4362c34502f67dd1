#include <gtest/gtest.h>

#include "core/app.hpp"

namespace core {
namespace {

TEST(Transforms, PropagatedDownTheHierarchyEveryFrame)
{
    App app;
    World& w = app.world();
    const Entity root = w.spawn(Transform::from_translation({1, 0, 0}));
    const Entity child = w.spawn(Transform::from_translation({0, 2, 0}));
    const Entity grandchild = w.spawn(Transform::from_translation({0, 0, 3}));
    const Entity loose = w.spawn(Name{"no transform"});
    const Entity under_loose = w.spawn(Transform::from_translation({4, 0, 0}));
    w.set_parent(child, root);
    w.set_parent(grandchild, child);
    w.set_parent(under_loose, loose);

    glm::vec3 seen_after{};
    // Without the ordering this system could run before propagation and read a global that is not
    // yet computed. It captures locals by reference, so they must outlive the updates.
    app.add_systems(PostUpdate, systems([&](Query<const GlobalTransform&> q) { seen_after = q.get(grandchild)->translation(); })
                                    .after(TransformSystems::Propagate));
    app.update();
    // The three translations add up along the chain: (1,0,0) + (0,2,0) + (0,0,3).
    EXPECT_EQ(w.get<GlobalTransform>(grandchild)->translation(), glm::vec3(1, 2, 3));
    EXPECT_EQ(seen_after, glm::vec3(1, 2, 3));
    EXPECT_EQ(w.get<GlobalTransform>(under_loose)->translation(), glm::vec3(4, 0, 0))
        << "a parent without a transform makes its child a root";

    // Only the root moves, yet the grandchild two levels down has to follow in the same update.
    w.get_mut<Transform>(root)->translation = {10, 0, 0};
    app.update();
    EXPECT_EQ(w.get<GlobalTransform>(grandchild)->translation(), glm::vec3(10, 2, 3));

    // Recomputed even when nothing changed: a hand-written global is overwritten next frame.
    w.get_mut<GlobalTransform>(grandchild)->matrix = glm::mat4(1.0f);
    app.update();
    EXPECT_EQ(w.get<GlobalTransform>(grandchild)->translation(), glm::vec3(10, 2, 3));
}

TEST(Transforms, MarkedChangedOnlyWhenThePoseMoves)
{
    App app;
    World& w = app.world();
    const Entity still = w.spawn(Transform::from_translation({1, 0, 0}));
    const Entity moving = w.spawn(Transform::from_translation({2, 0, 0}));
    std::vector<Entity> changed;
    app.add_systems(PostUpdate,
                    systems([&](Query<Entity, Changed<GlobalTransform>> q) {
                        // Cleared on each run, so the list holds the changes of the latest frame
                        // alone.
                        changed.clear();
                        for (Entity e : q)
                            changed.push_back(e);
                    }).after(TransformSystems::Propagate));
    app.update();
    EXPECT_EQ(changed, (std::vector<Entity>{still, moving})) << "new entities count as changed";
    // Propagation runs again here, but an unchanged result must not mark the global as changed.
    app.update();
    EXPECT_TRUE(changed.empty());
    w.get_mut<Transform>(moving)->translation = {3, 0, 0};
    app.update();
    EXPECT_EQ(changed, std::vector<Entity>{moving});
}

TEST(Transforms, RotationAndScaleCompose)
{
    Transform t;
    t.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    t.scale = glm::vec3(2.0f);
    // The point (1,0,0) is scaled to (2,0,0), and the quarter turn about Z then carries it to
    // (0,2,0).
    const glm::vec4 p = t.compute_matrix() * glm::vec4(1, 0, 0, 1);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 2.0f, 1e-6f);
}

struct Image {
    int w = 0;
};

TEST(Assets, HandlesKeepAssetsUntilTheFreePass)
{
    Assets<Image> images;
    Handle<Image> kept = images.add(Image{1});
    Handle<Image> dropped = images.add(Image{2});
    const AssetId<Image> dropped_id = dropped.id();
    Handle<Image> copy = kept;
    EXPECT_EQ(images.len(), 2u);

    // Assigning an empty handle gives up the last reference to the second image.
    dropped = Handle<Image>{};
    EXPECT_EQ(images.len(), 2u) << "nothing is freed until the pass runs";
    EXPECT_EQ(images.free_unused(), 1u);
    EXPECT_EQ(images.len(), 1u);
    EXPECT_EQ(images.get(dropped_id), nullptr);

    kept = Handle<Image>{};
    EXPECT_EQ(images.free_unused(), 0u) << "a copy of the handle keeps it";
    EXPECT_EQ(images.get(copy)->w, 1);

    Handle<Image> reuse = images.add(Image{3});
    // The index is the same while the old id still finds nothing, so an id must hold more than its
    // index.
    EXPECT_EQ(reuse.id().index, dropped_id.index);
    EXPECT_EQ(images.get(dropped_id), nullptr) << "an old id does not reach the asset that reuses its slot";
}

TEST(Assets, AppFreesUnreferencedAssetsEachFrame)
{
    App app;
    app.init_asset<Image>();
    auto& images = app.world().resource_mut<Assets<Image>>();
    Handle<Image> keep = images.add(Image{1});
    // The returned handle is a temporary that dies with this statement, so nothing refers to the
    // second image by the time of the update.
    images.add(Image{2});
    app.update();
    EXPECT_EQ(app.world().resource<Assets<Image>>().len(), 1u);
}

TEST(MainThreadResourcesDeathTest, ReachedOnlyThroughNonSend)
{
    App app;
    app.insert_non_send_resource(Image{4});
    int seen = 0;
    app.add_systems(Update, [&](NonSendMut<Image> img) { seen = img->w; });
    app.update();
    EXPECT_EQ(seen, 4);
    app.add_systems(Update, [](Res<Image>) {});
    // The death check runs the update in a child process, where asking for the resource through
    // Res stops the program.
    EXPECT_DEATH(app.update(), "main-thread-only");
}

} // namespace
} // namespace core
