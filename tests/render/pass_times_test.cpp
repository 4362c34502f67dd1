// GPU timestamps per pass: a frame's passes come back by name, each counted
// once per frame, and the program's frame line gets them.
#include "gpu_support.hpp"
#include "render/gpu/plugin.hpp"

#include <gtest/gtest.h>

namespace render::gpu {
namespace {

TEST(PassTimes, EachPassOfTheFinishedFramesByName)
{
    auto renderer = Renderer::create({});
    if (!renderer)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device: " << renderer.error().message);
    Renderer& r = **renderer;
    const TargetId target = *r.create_offscreen_target(16, 16);
    const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
    FrameDesc frame;
    CameraDesc camera = testing::ortho_camera(target);
    // Four samples give the camera its resolve pass; the list of names below counts on it.
    camera.msaa = 4;
    frame.cameras.push_back(camera);
    frame.draws.push_back({*r.create_mesh(testing::quad(-1, -1, 1, 1, -1)),
                           *r.create_material(unlit_material(kind, UnlitParams{}))});
    for (int i = 0; i < 3; ++i) {
        // Only the last of the three frames asks for a readback, so that pass is counted once and
        // the others three times.
        if (i == 2)
            r.request_readback(target);
        ASSERT_TRUE(r.render(frame).has_value());
    }
    // Waits for the frames still on the GPU, so that the times of all three are there to take.
    r.finish();
    const std::vector<PassTime> times = r.take_pass_times();
    ASSERT_FALSE(times.empty()) << "lavapipe and every GPU here have timestamps";
    // The names are kept in the order they came, so the comparison below checks the order of the
    // passes as well.
    std::vector<std::string> names;
    for (const PassTime& pass : times) {
        names.push_back(pass.name);
        EXPECT_EQ(pass.frames, pass.name == "readback" ? 1u : 3u) << pass.name;
        EXPECT_GE(pass.ms, 0.0) << pass.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"cam0_opaque", "cam0_blended", "cam0_resolve", "readback"}));
    EXPECT_TRUE(r.take_pass_times().empty()) << "taken once";
}

TEST(PassTimes, AddUpByName)
{
    GpuPassTimes totals;
    // "b" stands in both lists: its times add up to 2.0 + 3.0 = 5.0 ms and its frames to 1 + 2 =
    // 3. It keeps its place after "a", and "c" is appended as the third entry.
    add_pass_times(totals, std::vector<PassTime>{{"a", 1.0, 1}, {"b", 2.0, 1}});
    add_pass_times(totals, std::vector<PassTime>{{"b", 3.0, 2}, {"c", 0.5, 1}});
    ASSERT_EQ(totals.passes.size(), 3u);
    EXPECT_EQ(totals.passes[1].name, "b");
    EXPECT_DOUBLE_EQ(totals.passes[1].ms, 5.0);
    EXPECT_EQ(totals.passes[1].frames, 3u);
}

} // namespace
} // namespace render::gpu
