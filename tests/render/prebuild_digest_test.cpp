// The digests of a first frame's helper work: a pipeline's draws that would
// build the same variants give the same number, whatever ids the renderer
// gave their resources; a change to what a draw is made of (a material's
// state, an image's format, the driver) changes that pipeline's number, the
// lights every pipeline's; where the cameras, lights and draws stand counts
// for none.
#include "render/gpu/prebuild.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace render::gpu {
namespace {

// Takes the digests of one small PrebuildSet as a base, then compares them with the digests of the
// same set after a single change. small_set builds two pipelines that share a camera, kind,
// sampler and light but have their own image, material and mesh, so a change to a shared part
// should show in both digests and a change to an own part in one. The post passes have a digest
// apart from the pipelines'. The table of cases names elements by their index, so it depends on
// the order in which small_set adds them.
CacheOwner owner()
{
    return {0x10005, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
}

// Two pipelines of one kind (the second blended), each a material with a
// texture of its own, drawn by one camera; a pass over the camera's target.
PrebuildSet small_set(std::uint32_t first_id = 10)
{
    // Offsets 0 and 1 are the target and the kind; each pipeline then takes three, for image,
    // material and mesh: 2, 3, 4 and 5, 6, 7. With the default first_id that makes 10 to 17, clear
    // of the fallback ids 1 to 3, which stay the same under renumbering.
    const auto id = [&](std::uint32_t n) { return first_id + n; };
    PrebuildSet set;
    set.libraries.push_back({"//FOG_LIB", "float fog() { return 1.0; }"});
    set.samplers.push_back(SamplerDesc{});
    set.fallbacks = {1, 2, 3};
    set.targets.push_back({id(0), 1280, 720, 0});
    set.kinds.emplace_back(id(1), MaterialKindDesc{"unlit", "void main() {}", {{BindingKind::Uniform, 16, -1}}, false});
    CameraDesc camera;
    camera.target = TargetId{id(0)};
    camera.msaa = 4;
    set.cameras.push_back(camera);
    for (std::uint32_t n = 0; n < 2; ++n) {
        ImageData image;
        // The images are 64 x 32 and 128 x 32. Both dimensions must be set before image_data_size
        // works out the byte count from them.
        image.width = 64 << n;
        image.height = 32;
        image.bytes.assign(image_data_size(image), 7);
        set.images.emplace_back(id(2 + 3 * n), image);
        MaterialDesc material;
        material.kind = MaterialKindId{id(1)};
        material.key = pipeline_key_for(n == 0 ? BlendMode::Opaque : BlendMode::Blend);
        material.values.emplace_back(std::vector<std::uint8_t>(16, 1));
        material.values.emplace_back(TextureBinding{ImageId{id(2 + 3 * n)}, SamplerId{1}});
        set.materials.emplace_back(id(3 + 3 * n), material);
        set.meshes.emplace_back(id(4 + 3 * n), MeshShape{4, 6, true});
        DrawItem draw;
        draw.mesh = MeshId{id(4 + 3 * n)};
        draw.material = MaterialId{id(3 + 3 * n)};
        // Each turn adds one pipeline holding a single draw, so pipeline n uses images[n],
        // materials[n] and meshes[n]. The cases rely on this when they expect only the first or
        // only the second digest to move.
        set.pipelines_work.push_back({{0, draw}});
    }
    set.lights.push_back(LightDesc{});
    set.post_kinds.push_back({"blur", "void main() {}"});
    // This sample count is set apart from the camera's, so one case can change the camera's and
    // move only the pipelines, and another can change this one and move only the passes.
    set.post_targets.push_back({1280, 720, 4});
    return set;
}

TEST(PrebuildDigest, EachPipelineByWhatItsDrawsAreMadeOf)
{
    const PrebuildDigests base = prebuild_digests(small_set(), owner());
    ASSERT_EQ(base.pipelines.size(), 2u);
    // The two differ in blend mode and in image width, 64 against 128.
    EXPECT_NE(base.pipelines[0], base.pipelines[1]);
    EXPECT_NE(base.passes, base.pipelines[0]);
    // The ids now run from 500 to 507 while the contents stay the same, so an id that leaked into
    // a digest would fail here.
    const PrebuildDigests renumbered = prebuild_digests(small_set(500), owner());
    EXPECT_EQ(renumbered.pipelines, base.pipelines) << "the renderer's ids do not count";
    EXPECT_EQ(renumbered.passes, base.passes);

    using Change = std::function<void(PrebuildSet&, CacheOwner&)>;
    // The flags state both what must change and what must not: a false one demands a digest equal
    // to the base.
    struct Case {
        const char* name;
        Change change;
        bool first, second, passes; // whose digest changes
    };
    // The owner and the shader library count for all three digests, while the sampler, kind,
    // camera, target size and lights count for both pipelines but not the passes. The last four
    // cases change only texels or placement and expect no digest to move. Each change has to
    // differ from what small_set puts in: the second image goes from width 128 to 32, and byte 3
    // of the second uniform from 1 to 9.
    const Case cases[] = {
        {"another driver version", [](PrebuildSet&, CacheOwner& o) { ++o.driver_version; }, true, true, true},
        {"another driver cache", [](PrebuildSet&, CacheOwner& o) { o.uuid[3] ^= 1; }, true, true, true},
        {"a shader library's text", [](PrebuildSet& s, CacheOwner&) { s.libraries[0].text += " "; }, true, true, true},
        {"the sampler's filter", [](PrebuildSet& s, CacheOwner&) { s.samplers[0].mag = Filter::Nearest; }, true, true,
         false},
        {"the first image's format",
         [](PrebuildSet& s, CacheOwner&) { s.images[0].second.format = PixelFormat::Bc1; }, true, false, false},
        {"the second image's size", [](PrebuildSet& s, CacheOwner&) { s.images[1].second.width = 32; }, false, true,
         false},
        {"the kind's shader", [](PrebuildSet& s, CacheOwner&) { s.kinds[0].second.fragment_source += "//"; }, true,
         true, false},
        {"the first material's constants",
         [](PrebuildSet& s, CacheOwner&) { s.materials[0].second.key.constants[2] = 1; }, true, false, false},
        {"the second material's uniform",
         [](PrebuildSet& s, CacheOwner&) { std::get<0>(s.materials[1].second.values[0])[3] = 9; }, false, true,
         false},
        {"the first material's texture the white one",
         [](PrebuildSet& s, CacheOwner&) { std::get<TextureBinding>(s.materials[0].second.values[1]).image = {1}; },
         true, false, false},
        {"the second mesh without texture coordinates",
         [](PrebuildSet& s, CacheOwner&) { s.meshes[1].second.uv0 = false; }, false, true, false},
        {"the camera's samples", [](PrebuildSet& s, CacheOwner&) { s.cameras[0].msaa = 1; }, true, true, false},
        {"the camera's target size", [](PrebuildSet& s, CacheOwner&) { s.targets[0].width = 640; }, true, true, false},
        {"one more light", [](PrebuildSet& s, CacheOwner&) { s.lights.emplace_back(); }, true, true, false},
        {"a shadowed light", [](PrebuildSet& s, CacheOwner&) { s.lights[0].shadows = true; }, true, true, false},
        {"the first draw with a lightmap",
         [](PrebuildSet& s, CacheOwner&) { s.pipelines_work[0][0].draw.lightmap = LightmapDesc{ImageId{1}}; }, true,
         false, false},
        {"another pass", [](PrebuildSet& s, CacheOwner&) { s.post_kinds.push_back({"tint", "void main() {}"}); },
         false, false, true},
        {"the passes' target", [](PrebuildSet& s, CacheOwner&) { s.post_targets[0].msaa = 1; }, false, false, true},
        {"the images' texels", [](PrebuildSet& s, CacheOwner&) { s.images[0].second.bytes.assign(64 * 32 * 4, 9); },
         false, false, false},
        {"where the camera looks from", [](PrebuildSet& s, CacheOwner&) { s.cameras[0].view = glm::mat4(2.0f); },
         false, false, false},
        {"where the light stands", [](PrebuildSet& s, CacheOwner&) { s.lights[0].position = {5, 6, 7}; }, false,
         false, false},
        {"where the draw stands",
         [](PrebuildSet& s, CacheOwner&) { s.pipelines_work[0][0].draw.model = glm::mat4(3.0f); }, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set and owner for each case keep changes from adding up, so a digest that moves
        // is due to this case alone.
        PrebuildSet set = small_set();
        CacheOwner o = owner();
        c.change(set, o);
        const PrebuildDigests digests = prebuild_digests(set, o);
        // Stops before the indexing below if a pipeline's digest is absent.
        ASSERT_EQ(digests.pipelines.size(), 2u);
        // Comparing the inequality with the flag catches both a digest that misses a change and
        // one that reacts to something it should ignore.
        EXPECT_EQ(digests.pipelines[0] != base.pipelines[0], c.first);
        EXPECT_EQ(digests.pipelines[1] != base.pipelines[1], c.second);
        EXPECT_EQ(digests.passes != base.passes, c.passes);
    }
}

} // namespace
} // namespace render::gpu
