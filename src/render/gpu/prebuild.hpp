#pragma once
// Building a frame's shader variants in parallel on a software device.
//
// Lavapipe builds a fragment-shader variant at the first draw that uses a
// pipeline with a new set of bound texture formats, on the one thread that
// runs the queue: a map's first frame builds a few dozen, one after another
// (0.1 to 0.5 s each). The driver keeps what it builds in its disk cache,
// keyed by the shader and the draw's state. So helpers on threads of their
// own, each with a device of its own, draw the same materials (the same
// kinds, keys, texture formats, sizes and samplers, into targets of the same
// formats and sample counts) over no pixel; the window's device then finds
// the variants in the cache instead of building them. Nothing of theirs is
// seen: their pictures are thrown away, and a variant a helper has not
// written yet is simply built by the window's device as before.
// Internal to the GPU layer.
#include "render/gpu/pipeline_cache.hpp"
#include "render/gpu/shader.hpp"
#include "render/gpu/types.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace render::gpu {

struct MeshShape {
    std::uint32_t vertices = 0;
    std::uint32_t indices = 0;
    bool uv0 = false;
};

// What the helpers recreate, with the window renderer's ids: shapes only
// (image bytes and mesh vertices are zeros of the same sizes).
struct PrebuildSet {
    std::span<const PrebuiltShader> prebuilt_shaders;
    std::vector<ShaderLibrary> libraries;
    std::vector<SamplerDesc> samplers; // in id order
    std::array<std::uint32_t, 3> fallbacks{}; // white, white cube, black
    std::vector<std::pair<std::uint32_t, ImageData>> images;
    struct TargetShape {
        std::uint32_t id = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t sampled_as = 0; // the image id materials read it by, 0 if none
    };
    std::vector<TargetShape> targets;
    std::vector<std::pair<std::uint32_t, MaterialKindDesc>> kinds;
    std::vector<std::pair<std::uint32_t, MaterialDesc>> materials;
    std::vector<std::pair<std::uint32_t, MeshShape>> meshes;
    // The frame's cameras and, for each pipeline, one draw of each material
    // and sample count new to the frame, in the frame's order: the driver
    // specialises a pipeline's shader on the uniforms of its first draw, so
    // each pipeline's draws go to one helper in that order. The pipelines of
    // the kinds with the most pipelines come first; helpers take them from
    // the front while the window's device draws its warm-ups from the back.
    std::vector<CameraDesc> cameras;
    struct Draw {
        std::uint32_t camera = 0;
        DrawItem draw;
    };
    std::vector<std::vector<Draw>> pipelines_work;
    // The frame's lights and ambient: the driver specialises a shader on the
    // values of some of its uniforms (the light count among them), so the
    // helpers' view blocks must hold the same.
    std::vector<LightDesc> lights;
    AmbientDesc ambient;
    // The full-screen passes a camera can be given, warmed up by the first
    // helper out of pipelines (none of them is in the first view), over
    // targets of the window's cameras' sizes and sample counts: the driver's
    // variants depend on whether a sampled image's sides are powers of two.
    std::vector<PostPassKindDesc> post_kinds;
    struct PostTarget {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t msaa = 1;
    };
    std::vector<PostTarget> post_targets;
};

// Helpers working through one set; stopping joins them.
class Prebuilders {
public:
    Prebuilders(PrebuildSet set, unsigned helpers);
    ~Prebuilders(); // stop()
    Prebuilders(const Prebuilders&) = delete;
    Prebuilders& operator=(const Prebuilders&) = delete;
    bool done() const { return running_.load() == 0; }
    // Stops taking work and joins every helper (each has finished the
    // pipeline it was drawing and closed its device).
    void stop();
    // Once done: the set's pipelines whose draws a helper drew, in the
    // set's order, and whether the passes were drawn. The variants they
    // built are in the driver's cache.
    std::vector<std::size_t> drawn_pipelines() const;
    bool passes_drawn() const { return posts_drawn_.load(); }

private:
    void run_helper();
    PrebuildSet set_;
    std::atomic<std::size_t> next_{0}; // the next of set_.pipelines_work to take
    std::atomic<bool> posts_taken_{false};
    std::unique_ptr<std::atomic<bool>[]> pipeline_drawn_; // one for each of set_.pipelines_work
    std::atomic<bool> posts_drawn_{false};
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> running_{0};
    std::vector<std::thread> threads_;
};

// What helpers build for each of the set's pipelines and for its passes on
// this device and driver, each as one number: the same number again finds
// those variants in the driver's cache once a helper has drawn them. Made of
// what the draws are made of (shaders, states, the shapes of images and
// targets, the light count), not of the renderer's ids, so another start,
// map or loadout that draws a material the same way finds it too.
struct PrebuildDigests {
    std::vector<std::uint64_t> pipelines; // one for each of set.pipelines_work
    std::uint64_t passes = 0;             // the full-screen passes over the post targets
};
PrebuildDigests prebuild_digests(const PrebuildSet& set, const CacheOwner& owner);

// How many at once build pipelines on a software device: helpers, each with
// a device of its own (its rasterizer threads, the driver's compiler), and
// threads building the window device's pipelines side by side, each holding
// a compiler's memory while it builds.
struct PipelineThreads {
    unsigned helpers = 0;
    unsigned build_threads = 1;
    bool operator==(const PipelineThreads&) const = default;
};
// What the cores allow.
PipelineThreads pipeline_threads_for_cores(unsigned cores);
// What the cores allow, fewer under a limit on the process's address space
// (the driver fails or crashes when its compiler finds none left); none
// means no limit.
PipelineThreads pipeline_threads_for(unsigned cores, std::optional<std::uint64_t> address_limit);
// The process's address-space limit in bytes (RLIMIT_AS), if it has one.
std::optional<std::uint64_t> address_space_limit();

// Helpers worth starting for `draws` new materials in `pipelines` pipelines,
// at most `most`: none when there are too few to pay for the helpers' own
// devices.
unsigned prebuild_helpers(std::size_t draws, std::size_t pipelines, unsigned most);

} // namespace render::gpu
