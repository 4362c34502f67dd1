// Texture transforms of the map's animated materials, written into their
// render materials as the clock runs.
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "world/uv_anim.hpp"

namespace world::uv_anim {
namespace {

namespace mat = pkg_assets::material;

// Drives animate_at with chosen clock values and checks the transforms it writes, how often it
// writes them and what it logs. Stores owns the three material stores and view lends out pointers
// to them, so it must outlive each view. Each test fills a MapUvAnims and passes the same one from
// call to call, because it keeps the start time between frames. A material's version serves as the
// count of writes.
struct Stores {
    core::Assets<render::gpu::StandardMaterial> standards;
    core::Assets<render::baked::BakedMaterial> baked;
    core::Assets<render::particles::BlendMaterial> blends;
    UvStores view() { return {&standards, &baked, &blends}; }
};

UvAnimEntry entry(std::string name, std::vector<mat::TexModifier> modifiers, std::vector<MaterialRef> targets = {})
{
    return {std::nullopt, std::move(name), std::move(modifiers), std::move(targets)};
}

TEST(UvAnim, PanningMovesEveryKindOfTargetAndAConstantChainIsWrittenOnce)
{
    Stores stores;
    const auto standard = stores.standards.add({});
    const auto baked = stores.baked.add({});
    const auto blend = stores.blends.add({});
    const auto fixed = stores.standards.add({});
    MapUvAnims anims;
    // The number beside each handle picks the store it belongs to: 0 the standard materials, 1 the
    // baked ones, 2 the blends.
    anims.entries.push_back(entry("Pan", {mat::Panner{0.25f, 0.0f, 1.0f}}, {{0, standard}, {1, baked}, {2, blend}}));
    anims.entries.push_back(entry("Scaled", {mat::Scaler{2.0f, 4.0f}}, {{0, fixed}}));

    animate_at(1.0f, anims, stores.view());
    animate_at(3.0f, anims, stores.view());

    // 0.25 per second at clock 3.0 gives 0.75. The offset follows the clock itself, not the 2 s
    // since the first frame, which would give 0.5.
    EXPECT_EQ(stores.standards.get(standard)->uv_transform.offset, glm::vec2(0.0f, 0.75f));
    EXPECT_EQ(stores.baked.get(baked)->base.uv_transform.offset, glm::vec2(0.0f, 0.75f));
    EXPECT_EQ(stores.blends.get(blend)->uv_offset, glm::vec4(0.0f, 0.75f, 0.0f, 0.0f));
    EXPECT_EQ(stores.standards.get(standard)->version, 2u) << "written in both frames";
    EXPECT_EQ(stores.blends.get(blend)->version, 2u);
    const auto* scaled = stores.standards.get(fixed);
    EXPECT_EQ(scaled->version, 1u) << "an unchanging transform is written in the first frame only";
    // A scaler divides the coordinates: 2 and 4 become the factors 1/2 and 1/4 on the diagonal.
    EXPECT_EQ(scaled->uv_transform.matrix, glm::mat2(0.5f, 0.0f, 0.0f, 0.25f));
    EXPECT_EQ(anims.start_time, 1.0f);
}

TEST(UvAnim, PanningWrapsWithoutDriftAndARemovedTargetIsPassedOver)
{
    Stores stores;
    const auto gone = stores.blends.add({});
    const auto kept = stores.blends.add({});
    // The removed material's handle stays in the targets ahead of the kept one, so the update has
    // to get past it to reach the second.
    stores.blends.remove(gone.id());
    MapUvAnims anims;
    anims.entries.push_back(entry("Pan", {mat::Panner{3.0f, 1.0f, 0.0f}}, {{2, gone}, {2, kept}}));
    // Runs 61 frames from 0 to 3 s. Each time comes from the frame number, not from a running sum,
    // so the last one is exactly 3.0.
    for (int frame = 0; frame <= 60; ++frame)
        animate_at(static_cast<float>(frame) / 20.0f, anims, stores.view());
    EXPECT_FLOAT_EQ(stores.blends.get(kept)->uv_offset.x, 1.0f) << "9 repeats after 3 s, taken modulo 8";
    EXPECT_EQ(stores.blends.get(kept)->version, 61u);
}

TEST(UvAnim, TheFirstFortyEntriesAreLoggedEveryHalfSecondForThreeSecondsOfEachMap)
{
    auto events = havenrun::capture_events();
    Stores stores;
    MapUvAnims anims;
    // Ten entries more than the log takes. They have no targets, yet the first forty are still
    // logged.
    for (int i = 0; i < 50; ++i)
        anims.entries.push_back(entry("M" + std::to_string(i), {mat::Panner{0.5f, 1.0f, 0.0f}}));
    // The frames run from 10.0 to 15.0, two seconds past the window, so a window that did not
    // close would raise the count.
    for (int frame = 0; frame <= 20; ++frame)
        animate_at(10.0f + static_cast<float>(frame) * 0.25f, anims, stores.view());
    // Frames at 10.0, 10.5, ..., 13.0 log.
    EXPECT_EQ(events.count("uv_anim_offset"), 7u * 40u);
    const std::vector<std::string> lines = events.fields_of("uv_anim_offset");
    // The offset is 0.5 per second * 10 s = 5.
    EXPECT_EQ(lines.front(), "material=M0 t=10.00 offset=(5.0000, 0.0000) linear=(1.0000, 0.0000, 0.0000, 1.0000) "
                             "targets=0");
    // Lines come frame by frame: index 39 ends the first logged frame and index 40 starts the one
    // at 10.5.
    EXPECT_TRUE(lines[39].starts_with("material=M39 ")) << lines[39];
    EXPECT_TRUE(lines[40].starts_with("material=M0 t=10.50 ")) << lines[40];

    events.clear();
    // A fresh value has no start time, so the window now counts from 20.0.
    anims = MapUvAnims{};
    anims.entries.push_back(entry("Next", {mat::Panner{}}));
    animate_at(20.0f, anims, stores.view());
    EXPECT_EQ(events.count("uv_anim_offset"), 1u) << "a new map opens the window again";

    events.clear();
    MapUvAnims none;
    animate_at(0.0f, none, stores.view());
    EXPECT_FALSE(events.has("uv_anim_offset"));
    // Without entries the call leaves the start time unset, so an empty map does not use up the
    // log window.
    EXPECT_EQ(none.start_time, std::nullopt);
}

} // namespace
} // namespace world::uv_anim
