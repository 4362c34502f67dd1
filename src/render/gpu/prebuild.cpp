/*
 * Recreates a frame's resources on helper threads and draws its pipelines there, so that the
 * driver builds their shader variants ahead of the window's device. The constructor starts threads
 * that share one read-only set and take pipelines through an atomic counter; each thread has its
 * own renderer and its own id map. Images and targets are made before materials, and materials
 * before draws, since each step looks up ids that the earlier ones stored. A separate part turns
 * the same set into digests that do not depend on ids, and the last functions choose how many
 * threads to use.
 */
#include "render/gpu/prebuild.hpp"

#include "core/threads.hpp"
#include "base/event_log.hpp"

#include "render/gpu/renderer.hpp"
#include "render/gpu/upload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace render::gpu {
namespace {

// The window renderer's ids (one counter for every kind of resource) to a
// helper's own; an id it could not make is 0, which the helper's renderer
// treats as the window renderer treats an unknown one.
using IdMap = std::unordered_map<std::uint32_t, std::uint32_t>;

template <class Tag>
Id<Tag> mapped(const IdMap& ids, Id<Tag> id)
{
    const auto found = ids.find(id.value);
    return Id<Tag>{found == ids.end() ? 0u : found->second};
}

// Takes the shape by value, so the zero bytes go into a copy and the set that other helpers are
// reading stays unchanged.
ImageData zero_image(ImageData shape)
{
    shape.bytes.assign(image_data_size(shape), 0);
    return shape;
}

// An absent uv0 stays empty instead of being filled with zeros. The indices all name vertex 0,
// which exists because the caller skips shapes without vertices.
MeshData zero_mesh(const MeshShape& shape)
{
    MeshData mesh;
    mesh.positions.assign(shape.vertices, glm::vec3{0.0f});
    if (shape.uv0)
        mesh.uv0.assign(shape.vertices, glm::vec2{0.0f});
    mesh.indices.assign(shape.indices, 0u);
    return mesh;
}

void make_images_and_targets(Renderer& renderer, const PrebuildSet& set, IdMap& ids)
{
    ids[set.fallbacks[0]] = renderer.fallback_image().value;
    ids[set.fallbacks[1]] = renderer.fallback_cube().value;
    ids[set.fallbacks[2]] = renderer.black_image().value;
    // An image that could not be made gets no entry, so mapped later gives 0 for it and the work
    // goes on.
    for (const auto& [id, shape] : set.images)
        if (const auto made = renderer.create_image(zero_image(shape)))
            ids[id] = made->value;
    for (const PrebuildSet::TargetShape& target : set.targets) {
        const auto made = renderer.create_offscreen_target(target.width, target.height);
        if (!made)
            continue;
        ids[target.id] = made->value;
        // One target can be known by two window ids, its own and that of the image materials read
        // it through, so both are entered.
        if (target.sampled_as)
            if (const auto image = renderer.target_image(*made))
                ids[target.sampled_as] = image->value;
    }
}

// Needs the ids from make_images_and_targets. Kinds come before materials because each material's
// kind is looked up in the same map.
void make_materials(Renderer& renderer, const PrebuildSet& set, IdMap& ids)
{
    for (const auto& [marker, text] : set.libraries)
        renderer.set_shader_library(marker, text);
    for (const SamplerDesc& sampler : set.samplers)
        renderer.sampler(sampler); // the same ids: made in the same order
    for (const auto& [id, desc] : set.kinds)
        if (const auto made = renderer.register_material_kind(desc))
            ids[id] = made->value;
    // Each material is copied, because its ids are rewritten for this helper while the others
    // still need the window's ids in the set. Sampler ids stay as they are, since the samplers
    // were made in the set's order.
    for (auto [id, desc] : set.materials) {
        desc.kind = mapped(ids, desc.kind);
        for (BindingValue& value : desc.values)
            if (auto* texture = std::get_if<TextureBinding>(&value))
                texture->image = mapped(ids, texture->image);
        if (const auto made = renderer.create_material(desc))
            ids[id] = made->value;
    }
    for (const auto& [id, shape] : set.meshes)
        if (shape.vertices > 0)
            if (const auto made = renderer.create_mesh(zero_mesh(shape)))
                ids[id] = made->value;
}

// A pipeline's draws by one of the frame's cameras, over no pixel, in the
// helper's ids. Every camera of the frame comes with its own: the driver
// reads the uniforms it specialises a shader on from the start of the
// frame's view buffer, so the helper's buffer holds what the window's does.
FrameDesc warm_up_frame(const PrebuildSet& set, std::span<const PrebuildSet::Draw> draws, const IdMap& ids)
{
    FrameDesc frame;
    frame.lights = set.lights;
    frame.ambient = set.ambient;
    for (CameraDesc camera : set.cameras) {
        camera.target = mapped(ids, camera.target);
        // Post pass kinds have no entry in the id map, so a window id must not reach this
        // renderer. The passes stay in the camera's list with an empty kind.
        for (PostPassDesc& pass : camera.posts)
            pass.kind = {};
        frame.cameras.push_back(std::move(camera));
    }
    for (const PrebuildSet::Draw& item : draws) {
        DrawItem draw = item.draw;
        draw.mesh = mapped(ids, draw.mesh);
        draw.material = mapped(ids, draw.material);
        if (draw.lightmap)
            draw.lightmap->image = mapped(ids, draw.lightmap->image);
        draw.warm_only = true;
        frame.draws.push_back(std::move(draw));
    }
    return frame;
}

// Draws one pipeline's draws, each camera's in a frame of its own, in order.
bool draw_pipeline(Renderer& renderer, const PrebuildSet& set, std::span<const PrebuildSet::Draw> draws,
                   const IdMap& ids)
{
    // Cuts the list into runs of neighbouring draws with the same camera. Cameras 0, 0, 1, 0 give
    // three frames of 2, 1 and 1 draws; the last draw is not merged with the first run, which
    // keeps the order.
    while (!draws.empty()) {
        const auto same_camera = std::ranges::find_if(
            draws, [&](const PrebuildSet::Draw& draw) { return draw.camera != draws.front().camera; });
        // The iterator points at the first draw with another camera, or at the end. The front draw
        // matches itself, so the count is at least 1 and the loop always advances.
        const auto count = static_cast<std::size_t>(same_camera - draws.begin());
        if (!render_one_camera(renderer, warm_up_frame(set, draws.first(count), ids), draws.front().camera))
            return false;
        draws = draws.subspan(count);
    }
    return true;
}

// The set's full-screen passes run once over each post target, over no pixel
// (the renderer's own first-frame warm-up of them, warm_up_posts).
bool draw_posts(Renderer& renderer, const PrebuildSet& set)
{
    for (const PostPassKindDesc& desc : set.post_kinds)
        if (!renderer.register_post_pass_kind(desc))
            return false;
    FrameDesc frame;
    std::vector<TargetId> made;
    for (const PrebuildSet::PostTarget& target : set.post_targets) {
        const auto id = renderer.create_offscreen_target(target.width, target.height);
        if (!id)
            continue;
        made.push_back(*id);
        CameraDesc camera;
        camera.target = *id;
        // Counts the cameras added so far, so the orders run 0, 1, 2 without a gap even when a
        // target could not be made.
        camera.order = static_cast<int>(frame.cameras.size());
        camera.msaa = target.msaa;
        frame.cameras.push_back(std::move(camera));
    }
    const bool drawn = renderer.render(frame).has_value();
    // The targets are destroyed whether or not the render succeeded, so the result is kept in a
    // variable first.
    for (const TargetId id : made)
        renderer.destroy_target(id);
    return drawn;
}

} // namespace

// The flag array is sized from set_, not from the moved-from parameter; this works because set_ is
// declared before pipeline_drawn_. make_unique starts the flags as false.
Prebuilders::Prebuilders(PrebuildSet set, unsigned helpers)
    : set_(std::move(set)), pipeline_drawn_(std::make_unique<std::atomic<bool>[]>(set_.pipelines_work.size()))
{
    // Set to the full number before any thread starts, so an early finisher cannot make done()
    // true while others are still to be started.
    running_ = helpers;
    for (unsigned i = 0; i < helpers; ++i) {
        // A helper that cannot start leaves its share to the others and the caller.
        auto started = core::start_thread([this] { run_helper(); });
        if (!started) {
            // Takes off the failed helper and those never tried. With 4 wanted and a failure at i
            // = 2, it subtracts 2 and leaves the 2 that run.
            running_.fetch_sub(helpers - i);
            havenrun::write_event("threads_limited", fmt::format("pool=pipeline_prebuild wanted={} started={} error={}",
                                                                 helpers, i, havenrun::field_value(started.error())));
            break;
        }
        threads_.push_back(std::move(*started));
    }
}

Prebuilders::~Prebuilders()
{
    // The threads use this object's members, so they must be joined before those are destroyed.
    // Destroying a joinable std::thread would also end the process.
    stop();
}

// Helpers look at the flag between pipelines, so this can wait for a whole pipeline's draws. A
// second call finds nothing joinable and returns, but two threads must not call it at once.
void Prebuilders::stop()
{
    stop_ = true;
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

// The flags are atomic, so calling this early gives a partial list rather than a data race. The
// indices come out in ascending order.
std::vector<std::size_t> Prebuilders::drawn_pipelines() const
{
    std::vector<std::size_t> drawn;
    for (std::size_t i = 0; i < set_.pipelines_work.size(); ++i)
        if (pipeline_drawn_[i].load())
            drawn.push_back(i);
    return drawn;
}

void Prebuilders::run_helper()
{
    // Counted out only once its device is gone (the driver's cache written).
    struct Leaving {
        std::atomic<unsigned>& running;
        ~Leaving() { running.fetch_sub(1); }
    } leaving{running_};
    // The renderer is declared after leaving, and locals are destroyed in reverse order, so the
    // device closes before the count drops, on early returns as well.
    RendererOptions options;
    // This is a span, so the shader table it points to must outlive the helpers.
    options.prebuilt_shaders = set_.prebuilt_shaders;
    options.prebuild_in_parallel = false;
    options.fault_in_targets = false;
    auto renderer = Renderer::create(options);
    if (!renderer || stop_)
        return;
    IdMap ids;
    make_images_and_targets(**renderer, set_, ids);
    make_materials(**renderer, set_, ids);
    while (!stop_) {
        // fetch_add gives an index to one helper at most. A pipeline whose draw fails is not
        // handed out again: its flag stays false and this helper stops.
        const std::size_t index = next_.fetch_add(1);
        // Every helper that runs out gets here with an index past the end, and the exchange lets
        // just the first of them draw the passes. With 3 pipelines and 2 helpers, indices 3 and 4
        // both land here.
        if (index >= set_.pipelines_work.size()) {
            if (!set_.post_kinds.empty() && !posts_taken_.exchange(true))
                posts_drawn_ = draw_posts(**renderer, set_);
            break;
        }
        if (!draw_pipeline(**renderer, set_, set_.pipelines_work[index], ids))
            break;
        pipeline_drawn_[index] = true;
    }
    (*renderer)->finish();
}

namespace {

// A digest's text: the values a helper's draws are made of, each followed
// by a comma (texts by their length first).
class DigestText {
public:
    // The comma keeps neighbouring numbers apart: 1 then 23 gives "1,23,", while 12 then 3 gives
    // "12,3,".
    DigestText& operator<<(std::uint64_t value)
    {
        text_ += std::to_string(value);
        text_ += ',';
        return *this;
    }
    // Uses the exact bits, so no decimal rounding can make two values look equal. 1.0f is written
    // as 1065353216.
    DigestText& operator<<(float value)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return *this << std::uint64_t{bits};
    }
    // The length in front marks where a text ends: "ab" then "c" gives "2,ab1,c", while "a" then
    // "bc" gives "1,a2,bc".
    DigestText& operator<<(std::string_view text)
    {
        *this << std::uint64_t{text.size()};
        text_ += text;
        return *this;
    }
    DigestText& operator<<(std::span<const std::uint8_t> bytes)
    {
        return *this << std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Turns enums, bools and signed counts into the integer type DigestText takes. A scoped enum would
// not convert by itself, and a bool or int would be ambiguous between the integer and float
// overloads.
template <class Value>
std::uint64_t number(Value value)
{
    return static_cast<std::uint64_t>(value);
}

// Searches in order and gives null when the id is absent. The pointer leads into the vector, so it
// holds as long as the set is not changed.
template <class Value>
const Value* find_in(const std::vector<std::pair<std::uint32_t, Value>>& items, std::uint32_t id)
{
    const auto found = std::ranges::find(items, id, &std::pair<std::uint32_t, Value>::first);
    return found == items.end() ? nullptr : &found->second;
}

// The set's resources by the ids its draws name them by.
struct Digesting {
    const PrebuildSet& set;

    // Writes what an id stands for, never the id itself, so a renumbered but equal image gives the
    // same text. Pixel bytes are left out. The second fallback becomes "8,fallback1,".
    void add_image(DigestText& out, std::uint32_t id) const
    {
        if (const auto fallback = std::ranges::find(set.fallbacks, id); fallback != set.fallbacks.end()) {
            out << "fallback" << number(fallback - set.fallbacks.begin());
        } else if (const ImageData* image = find_in(set.images, id)) {
            out << "image" << std::uint64_t{image->width} << std::uint64_t{image->height}
                << std::uint64_t{image->layers} << std::uint64_t{image->mip_levels} << number(image->srgb)
                << number(image->format);
        } else if (const auto target = std::ranges::find(set.targets, id, &PrebuildSet::TargetShape::sampled_as);
                   id != 0 && target != set.targets.end()) {
            out << "target" << std::uint64_t{target->width} << std::uint64_t{target->height};
        } else {
            out << "none";
        }
    }

    void add_sampler(DigestText& out, std::uint32_t id) const
    {
        // Sampler ids count from 1 in the set's order: id 1 is samplers[0], and 0 or an id past
        // the end is written as the default.
        if (id == 0 || id > set.samplers.size()) {
            out << "default";
            return;
        }
        const SamplerDesc& sampler = set.samplers[id - 1];
        out << number(sampler.address_u) << number(sampler.address_v) << number(sampler.address_w)
            << number(sampler.mag) << number(sampler.min) << number(sampler.mip) << std::uint64_t{sampler.anisotropy};
    }

    static void add_key(DigestText& out, const PipelineKey& key)
    {
        out << number(key.blend) << number(key.factors.src_color) << number(key.factors.dst_color)
            << number(key.factors.src_alpha) << number(key.factors.dst_alpha) << number(key.depth_test)
            << number(key.depth_write) << number(key.cull);
        for (const std::uint32_t constant : key.constants)
            out << std::uint64_t{constant};
    }

    // A missing material and a missing kind both give "none". Uniform bytes are written whole, so
    // two materials that differ in one uniform value get different digests.
    void add_material(DigestText& out, std::uint32_t id) const
    {
        const MaterialDesc* material = find_in(set.materials, id);
        const MaterialKindDesc* kind = material ? find_in(set.kinds, material->kind.value) : nullptr;
        if (!kind) {
            out << "none";
            return;
        }
        out << kind->name << kind->fragment_source << number(kind->discards_only_masked);
        for (const BindingDesc& binding : kind->bindings)
            out << number(binding.kind) << std::uint64_t{binding.uniform_size} << number(binding.number);
        add_key(out, material->key);
        for (const BindingValue& value : material->values)
            if (const auto* texture = std::get_if<TextureBinding>(&value)) {
                add_image(out, texture->image.value);
                add_sampler(out, texture->sampler.value);
            } else {
                out << std::span<const std::uint8_t>(std::get<std::vector<std::uint8_t>>(value));
            }
    }

    void add_camera(DigestText& out, std::uint32_t index) const
    {
        out << std::uint64_t{index};
        if (index >= set.cameras.size())
            return;
        const CameraDesc& camera = set.cameras[index];
        const auto target = std::ranges::find(set.targets, camera.target.value, &PrebuildSet::TargetShape::id);
        // A target that is not in the set is written as 0 by 0, so the number of fields stays the
        // same.
        out << std::uint64_t{camera.msaa} << std::uint64_t{camera.effects_divisor} << number(camera.fog.enabled)
            << number(camera.fog.style) << std::uint64_t{target != set.targets.end() ? target->width : 0u}
            << std::uint64_t{target != set.targets.end() ? target->height : 0u};
    }

    // A mesh counts by whether it has uv0, not by its size, so swapping in a larger mesh of the
    // same layout keeps the digest.
    void add_draw(DigestText& out, const PrebuildSet::Draw& item) const
    {
        add_camera(out, item.camera);
        add_material(out, item.draw.material.value);
        const MeshShape* mesh = find_in(set.meshes, item.draw.mesh.value);
        out << number(mesh && mesh->uv0) << number(item.draw.lightmap.has_value()) << number(item.draw.warm_only)
            << number(item.draw.effect);
        if (item.draw.lightmap)
            add_image(out, item.draw.lightmap->image.value);
    }
};

} // namespace

PrebuildDigests prebuild_digests(const PrebuildSet& set, const CacheOwner& owner)
{
    // The device, driver and shader code every variant is made with, hashed
    // once and led with by each digest.
    DigestText common;
    common << std::uint64_t{owner.vendor} << std::uint64_t{owner.device} << std::uint64_t{owner.driver_version}
           << std::span<const std::uint8_t>(owner.uuid);
    for (const PrebuiltShader& shader : set.prebuilt_shaders)
        common << shader.name << shader.source_hash << std::uint64_t{shader.spirv.size()};
    for (const ShaderLibrary& library : set.libraries)
        common << library.marker << library.text;

    const std::uint64_t made_with = shader_source_hash(common.text());

    const Digesting digesting{set};
    PrebuildDigests digests;
    // The driver specialises a shader on the light count of the frame's view
    // block, so the lights count for every pipeline.
    DigestText lit;
    lit << made_with << std::uint64_t{set.lights.size()};
    for (const LightDesc& light : set.lights)
        lit << number(light.kind) << number(light.shadows) << std::uint64_t{light.layers}
            << number(light.affects_lightmapped);
    lit << number(set.ambient.affects_lightmapped) << set.ambient.brightness;
    for (const std::vector<PrebuildSet::Draw>& pipeline : set.pipelines_work) {
        // Starts from a copy of the shared device and light text, so one pipeline's draws do not
        // leak into the next digest. The draws follow in order, and reordering them changes the
        // number.
        DigestText out = lit;
        for (const PrebuildSet::Draw& item : pipeline)
            digesting.add_draw(out, item);
        digests.pipelines.push_back(shader_source_hash(out.text()));
    }
    DigestText passes;
    // Starts from made_with and not from lit, so a change of lights leaves the passes' digest
    // alone.
    passes << made_with;
    for (const PostPassKindDesc& kind : set.post_kinds)
        passes << kind.name << kind.fragment_source << std::uint64_t{kind.uniform_size} << std::uint64_t{kind.divisor};
    for (const PrebuildSet::PostTarget& target : set.post_targets)
        passes << std::uint64_t{target.width} << std::uint64_t{target.height} << std::uint64_t{target.msaa};
    digests.passes = shader_source_hash(passes.text());
    return digests;
}

PipelineThreads pipeline_threads_for_cores(unsigned cores)
{
    // Too few cores leave none for helpers beside the window's device.
    constexpr unsigned most_helpers = 4;
    // 2 cores give no helpers and 1 build thread, 8 give 2 and 2, and 32 give 4 and 8, as the cap
    // applies to helpers alone.
    return {std::min(most_helpers, cores / 4), std::max(1u, cores / 4)};
}

PipelineThreads pipeline_threads_for(unsigned cores, std::optional<std::uint64_t> address_limit)
{
    PipelineThreads threads = pipeline_threads_for_cores(cores);
    if (!address_limit)
        return threads;
    // What a run of the window's device takes with its map loaded, what one
    // more helper device takes, and what one more thread compiling takes at
    // its peak (the driver's compiler reserves its memory in large pieces).
    constexpr std::uint64_t MB = std::uint64_t{1} << 20;
    constexpr std::uint64_t run_bytes = 1800 * MB;
    constexpr std::uint64_t helper_bytes = 400 * MB;
    constexpr std::uint64_t build_thread_bytes = 200 * MB;
    // The comparison keeps the unsigned subtraction from wrapping. A limit at or below run_bytes
    // leaves 0 spare, which means no helpers and 1 build thread.
    const std::uint64_t spare = *address_limit > run_bytes ? *address_limit - run_bytes : 0;
    // With 16 cores and a limit of 2400 MB, 600 MB are spare: 600 / 200 gives 3 build threads and
    // 600 / 400 gives 1 helper, down from 4 and 4. The clamp needs an upper bound of at least 1,
    // which pipeline_threads_for_cores guarantees.
    threads.build_threads =
        static_cast<unsigned>(std::clamp<std::uint64_t>(spare / build_thread_bytes, 1, threads.build_threads));
    threads.helpers = static_cast<unsigned>(std::min<std::uint64_t>(spare / helper_bytes, threads.helpers));
    return threads;
}

std::optional<std::uint64_t> address_space_limit()
{
#ifdef _WIN32
    return std::nullopt; // no such limit there
#else
    struct rlimit limit {};
    // Reads the soft limit, the one the system enforces. A failed query is treated like having no
    // limit.
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

unsigned prebuild_helpers(std::size_t draws, std::size_t pipelines, unsigned most)
{
    // Below this a helper's own start (a device, the set's resources) costs
    // about what it saves.
    constexpr std::size_t least_work = 8;
    // The test for fewer than 2 pipelines also keeps the subtraction below from wrapping at 0.
    // With 20 draws, 3 pipelines and most = 4, the result is 2.
    if (draws < least_work || pipelines < 2)
        return 0;
    return std::min(most, static_cast<unsigned>(pipelines - 1));
}

} // namespace render::gpu
