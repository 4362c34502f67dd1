// The digest of a first frame's helper set: a start that would build the
// same variants gives the same number, one that would build any other (a
// material's state, an image's format, the light count, another driver) a
// different one, and where the cameras, lights and draws stand does not count.
#include "render/gpu/prebuild.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace render::gpu {
namespace {

CacheOwner owner()
{
    return {0x10005, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
}

PrebuildSet small_set()
{
    PrebuildSet set;
    set.libraries.push_back({"//FOG_LIB", "float fog() { return 1.0; }"});
    set.samplers.push_back(SamplerDesc{});
    set.fallbacks = {1, 2, 3};
    ImageData image;
    image.width = 64;
    image.height = 32;
    image.bytes.assign(64 * 32 * 4, 7);
    set.images.emplace_back(4, image);
    set.targets.push_back({5, 1280, 720, 6});
    set.kinds.emplace_back(7, MaterialKindDesc{"unlit", "void main() {}", {{BindingKind::Uniform, 16, -1}}, false});
    MaterialDesc material;
    material.kind = MaterialKindId{7};
    material.values.emplace_back(std::vector<std::uint8_t>(16, 1));
    material.values.emplace_back(TextureBinding{ImageId{4}, SamplerId{1}});
    set.materials.emplace_back(8, material);
    set.meshes.emplace_back(9, MeshShape{4, 6, true});
    CameraDesc camera;
    camera.target = TargetId{5};
    camera.msaa = 4;
    set.cameras.push_back(camera);
    DrawItem draw;
    draw.mesh = MeshId{9};
    draw.material = MaterialId{8};
    set.pipelines_work.push_back({{0, draw}});
    set.lights.push_back(LightDesc{});
    return set;
}

TEST(PrebuildDigest, OnlyWhatTheVariantsAreMadeOfCounts)
{
    const std::uint64_t base = prebuild_digest(small_set(), owner());
    EXPECT_EQ(prebuild_digest(small_set(), owner()), base);

    using Change = std::function<void(PrebuildSet&, CacheOwner&)>;
    struct Case {
        const char* name;
        Change change;
        bool counts;
    };
    const Case cases[] = {
        {"another driver version", [](PrebuildSet&, CacheOwner& o) { ++o.driver_version; }, true},
        {"another driver cache", [](PrebuildSet&, CacheOwner& o) { o.uuid[3] ^= 1; }, true},
        {"a shader library's text", [](PrebuildSet& s, CacheOwner&) { s.libraries[0].text += " "; }, true},
        {"a sampler's filter", [](PrebuildSet& s, CacheOwner&) { s.samplers[0].mag = Filter::Nearest; }, true},
        {"an image's format", [](PrebuildSet& s, CacheOwner&) { s.images[0].second.format = PixelFormat::Bc1; }, true},
        {"an image's size", [](PrebuildSet& s, CacheOwner&) { s.images[0].second.width = 128; }, true},
        {"a target's size", [](PrebuildSet& s, CacheOwner&) { s.targets[0].height = 768; }, true},
        {"a kind's shader", [](PrebuildSet& s, CacheOwner&) { s.kinds[0].second.fragment_source += "//"; }, true},
        {"a material's blend",
         [](PrebuildSet& s, CacheOwner&) { s.materials[0].second.key.blend = BlendMode::Blend; }, true},
        {"a material's constants", [](PrebuildSet& s, CacheOwner&) { s.materials[0].second.key.constants[2] = 1; },
         true},
        {"a material's texture",
         [](PrebuildSet& s, CacheOwner&) { std::get<TextureBinding>(s.materials[0].second.values[1]).image = {}; },
         true},
        {"a mesh without texture coordinates", [](PrebuildSet& s, CacheOwner&) { s.meshes[0].second.uv0 = false; },
         true},
        {"the camera's samples", [](PrebuildSet& s, CacheOwner&) { s.cameras[0].msaa = 1; }, true},
        {"one more light", [](PrebuildSet& s, CacheOwner&) { s.lights.emplace_back(); }, true},
        {"a shadowed light", [](PrebuildSet& s, CacheOwner&) { s.lights[0].shadows = true; }, true},
        {"a draw with a lightmap",
         [](PrebuildSet& s, CacheOwner&) { s.pipelines_work[0][0].draw.lightmap = LightmapDesc{ImageId{4}}; }, true},
        {"a full-screen pass",
         [](PrebuildSet& s, CacheOwner&) { s.post_kinds.push_back({"blur", "void main() {}"}); }, true},
        {"the image's texels",
         [](PrebuildSet& s, CacheOwner&) { s.images[0].second.bytes.assign(64 * 32 * 4, 9); }, false},
        {"where the camera looks from", [](PrebuildSet& s, CacheOwner&) { s.cameras[0].view = glm::mat4(2.0f); },
         false},
        {"where the light stands", [](PrebuildSet& s, CacheOwner&) { s.lights[0].position = {5, 6, 7}; }, false},
        {"where the draw stands",
         [](PrebuildSet& s, CacheOwner&) { s.pipelines_work[0][0].draw.model = glm::mat4(3.0f); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrebuildSet set = small_set();
        CacheOwner o = owner();
        c.change(set, o);
        EXPECT_EQ(prebuild_digest(set, o) != base, c.counts);
    }
}

} // namespace
} // namespace render::gpu
