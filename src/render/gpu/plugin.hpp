#pragma once
// GpuPlugin: the engine's window, input and renderer. Its build opens the
// window and the renderer (so later plugins can register material kinds and
// passes), registers the material types Material and StandardMaterial, and
// it adds the per-frame systems:
//   PreUpdate  pump_window_events  keyboard, mouse buttons and motion, resizes,
//                                 close
//   PostUpdate propagate_visibility  Visibility down the hierarchy (after the
//                                 transforms)
//   Last       apply_window_changes  WindowState edits reach the real window
//   Last       apply_cursor_options  CursorOptions reach the real cursor
//   Last       render_frame       assets to the GPU, cameras with their passes,
//                                 lights and meshes drawn, ViewVisibility set,
//                                 screenshots requested and delivered
// Without a display or a Vulkan device it warns and runs headless: no
// RenderAdapter, nothing drawn.
#include "core/app.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/renderer.hpp"

#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <type_traits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace render::gpu {

struct GpuPlugin {
    std::optional<WindowDesc> window = WindowDesc{}; // none: offscreen only
    PresentMode present = PresentMode::Fifo;
    // Shaders compiled at build time (the program passes prebuilt_shaders()).
    std::span<const PrebuiltShader> prebuilt_shaders = {};
    // Where the pipeline cache is kept between runs; none: not kept.
    std::optional<std::filesystem::path> pipeline_cache_file = std::nullopt;
    void build(core::App& app) const;
};

// Adds one finished frame's (or several frames') pass times.
void add_pass_times(GpuPassTimes& totals, std::span<const PassTime> frame);

// Main-thread-only resource: the window, the renderer and the GPU copies of
// the asset stores.
struct GpuContext {
    struct State;
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<State> state;
};

// The renderer, or null when running headless.
Renderer* renderer(core::World& world);

// Registers a material kind; its shaders are compiled now. Call from a
// plugin's build (after GpuPlugin). Headless: an empty kind id.
std::expected<MaterialKindId, GpuError> add_material_kind(core::World& world, const MaterialKindDesc& desc);
// Same, but a shader that does not compile stops the program with the
// compiler's message: the shader text is part of the program.
MaterialKindId require_material_kind(core::World& world, const MaterialKindDesc& desc);
// Replaces or adds a shared shader library for kinds registered later.
void set_shader_library(core::World& world, std::string_view marker, std::string text);

// ---- material types

// Adds a material type: the asset store of M and the drawing of every entity
// with Mesh3d and MeshMaterial3d<M>. M carries a `version` (bumped by its
// modified()); `lower` turns an M into a Material of its kind and runs only
// when that version changes.
template <class M>
void add_material_type(core::App& app, std::function<Material(const M&)> lower);

// The standard material as a Material of `kind` (the standard kind, or an
// extension's kind whose bindings start with the standard ones).
Material lower_standard(MaterialKindId kind, const StandardMaterial& material);
// A standard material as the program draws it: an unlit one (but in the
// multiply mode) through the unlit kind, the same picture without the lit
// shader, whose every branch a software driver runs at each fragment; else
// through the standard kind.
Material lower_standard_material(const StandardMaterials& kinds, const StandardMaterial& material);

// A standard material with an extension: a kind with its own fragment stage
// (which still calls "//STANDARD_LIB") and bindings beside the standard ones.
// Ext provides `void append_values(std::vector<MaterialValue>&) const` (the
// values of its extra bindings, in their order) and may provide
// `void specialize(PipelineKey&) const`.
template <class Ext>
struct ExtendedMaterial {
    StandardMaterial base;
    Ext extension;
    std::uint32_t version = 0;
    void modified() { ++version; }
};

// Registers the extension's kind (its fragment source and extra bindings) and
// its material type. Headless, the type is registered and nothing is drawn.
template <class Ext>
MaterialKindId add_standard_extension(core::App& app, std::string name, std::string fragment_source,
                                      std::span<const BindingDesc> extra_bindings);

// ---- full-screen passes

// A pass drawn for every active camera carrying component C, after the
// camera's meshes: C's bytes are the pass's uniform block (C is trivially
// copyable and at most desc.uniform_size bytes). A camera's passes run in
// ascending `stage`. A shader that does not compile stops the program.
template <class C>
PostPassKindId add_post_pass(core::App& app, const PostPassKindDesc& desc, int stage);

// Computes InheritedVisibility from Visibility down the hierarchy.
void propagate_visibility(core::World& world);

namespace detail {

// What one entity hands the frame besides its material.
struct DrawSource {
    core::Entity entity;
    const Mesh3d* mesh = nullptr;
    const core::GlobalTransform* global = nullptr;
    const RenderLayers* layers = nullptr;
    const Lightmap* lightmap = nullptr;
    const Aabb* aabb = nullptr;
    const InheritedVisibility* inherited = nullptr;
    const VisibilityRange* range = nullptr;
    bool no_frustum_culling = false;
    bool warm_only = false;
    bool effect = false;
};

using Collector = std::function<void(core::World&)>;
void add_collector(core::World& world, Collector collector);
// Adds one draw to the frame being built (called by collectors).
void add_draw(core::World& world, const DrawSource& source, const core::Handle<Material>& material);

using PassBytes = std::function<bool(const core::World&, core::Entity, std::vector<std::uint8_t>&)>;
void add_pass_source(core::World& world, int stage, PostPassKindId kind, PassBytes bytes);
PostPassKindId require_post_pass_kind(core::World& world, const PostPassKindDesc& desc);

// The Material of each asset of M, rebuilt when its version changes.
template <class M>
struct LoweredMaterials {
    struct Entry {
        std::uint32_t generation = 0;
        std::uint32_t version = 0;
        core::Handle<Material> lowered;
    };
    std::vector<Entry> entries;
    std::function<Material(const M&)> lower;

    const core::Handle<Material>* lowered_for(core::Assets<Material>& materials, const core::Assets<M>& store,
                                              const core::Handle<M>& handle)
    {
        const M* asset = store.get(handle);
        if (!asset)
            return nullptr;
        const core::AssetId<M> id = handle.id();
        if (id.index >= entries.size())
            entries.resize(std::size_t{id.index} + 1);
        Entry& e = entries[id.index];
        if (e.lowered.valid() && e.generation == id.generation && e.version == asset->version)
            return &e.lowered;
        Material value = lower(*asset);
        if (Material* existing = e.lowered.valid() ? materials.get_mut(e.lowered) : nullptr) {
            value.version = existing->version + 1;
            *existing = std::move(value);
        } else {
            e.lowered = materials.add(std::move(value));
        }
        e.generation = id.generation;
        e.version = asset->version;
        return &e.lowered;
    }
    // Lets lowered copies of assets that are gone be freed.
    void drop_unused(const core::Assets<M>& store)
    {
        for (std::uint32_t i = 0; i < entries.size(); ++i)
            if (entries[i].lowered.valid() && !store.contains(core::AssetId<M>{i, entries[i].generation}))
                entries[i] = Entry{};
    }
};

template <class M>
void collect_material_type(core::World& world, LoweredMaterials<M>& lowered)
{
    auto* store = world.get_resource<core::Assets<M>>();
    auto* materials = world.get_resource_mut<core::Assets<Material>>();
    if (!store || !materials)
        return;
    for (auto [entity, mesh, material, global, layers, lightmap, aabb, inherited, no_cull, range, warm_only, effect] :
         core::Query<core::Entity, const Mesh3d&, const MeshMaterial3d<M>&, const core::GlobalTransform&,
                     core::Maybe<const RenderLayers&>, core::Maybe<const Lightmap&>, core::Maybe<const Aabb&>,
                     core::Maybe<const InheritedVisibility&>, core::Maybe<const NoFrustumCulling&>,
                     core::Maybe<const VisibilityRange&>, core::Maybe<const WarmUpOnly&>,
                     core::Maybe<const EffectDraw&>>(world)) {
        if (inherited && !inherited->visible)
            continue;
        const core::Handle<Material>* handle = nullptr;
        if constexpr (std::is_same_v<M, Material>)
            handle = &material.material;
        else
            handle = lowered.lowered_for(*materials, *store, material.material);
        if (!handle)
            continue;
        add_draw(world,
                 {entity, &mesh, &global, layers, lightmap, aabb, inherited, range, no_cull != nullptr,
                  warm_only != nullptr, effect != nullptr},
                 *handle);
    }
    if constexpr (!std::is_same_v<M, Material>)
        lowered.drop_unused(*store);
}

} // namespace detail

template <class M>
void add_material_type(core::App& app, std::function<Material(const M&)> lower)
{
    app.init_asset<M>();
    auto lowered = std::make_shared<detail::LoweredMaterials<M>>();
    lowered->lower = std::move(lower);
    detail::add_collector(app.world(), [lowered](core::World& world) { detail::collect_material_type(world, *lowered); });
}

template <class Ext>
MaterialKindId add_standard_extension(core::App& app, std::string name, std::string fragment_source,
                                      std::span<const BindingDesc> extra_bindings)
{
    const MaterialKindId kind =
        require_material_kind(app.world(), extended_kind_desc(std::move(name), std::move(fragment_source), extra_bindings));
    add_material_type<ExtendedMaterial<Ext>>(app, [kind](const ExtendedMaterial<Ext>& m) {
        Material out = lower_standard(kind, m.base);
        m.extension.append_values(out.values);
        if constexpr (requires(PipelineKey& key) { m.extension.specialize(key); })
            m.extension.specialize(out.key);
        return out;
    });
    return kind;
}

template <class C>
PostPassKindId add_post_pass(core::App& app, const PostPassKindDesc& desc, int stage)
{
    static_assert(std::is_trivially_copyable_v<C>);
    const PostPassKindId kind = detail::require_post_pass_kind(app.world(), desc);
    detail::add_pass_source(app.world(), stage, kind,
                            [](const core::World& world, core::Entity camera, std::vector<std::uint8_t>& bytes) {
                                const C* pass = world.get<C>(camera);
                                if (!pass)
                                    return false;
                                bytes.resize(sizeof(C));
                                std::memcpy(bytes.data(), pass, sizeof(C));
                                return true;
                            });
    return kind;
}

// The engine's ready-made observer: saves a captured picture to `path`
// (PNG). A failure is reported on the console.
struct SaveToDisk {
    std::filesystem::path path;
    void operator()(core::Trigger<ScreenshotCaptured> captured) const;
};
inline SaveToDisk save_to_disk(std::filesystem::path path)
{
    return SaveToDisk{std::move(path)};
}

void pump_window_events(core::NonSendMut<GpuContext> gpu, core::ResMut<Keyboard> keyboard,
                        core::ResMut<MouseButtons> buttons, core::ResMut<MouseMotion> motion, core::ResMut<MouseWheel> wheel, core::Query<core::Mut<WindowState>, core::With<PrimaryWindow>> windows,
                        core::MessageWriter<core::AppExit> exit);
void apply_window_changes(core::NonSendMut<GpuContext> gpu,
                          core::Query<const WindowState&, core::Changed<WindowState>, core::With<PrimaryWindow>> windows);
// The primary window's CursorOptions (free and visible when absent) reach the
// real cursor; only changes are passed on.
void apply_cursor_options(core::NonSendMut<GpuContext> gpu,
                          core::Query<core::Maybe<const CursorOptions&>, core::With<PrimaryWindow>> windows);
void render_frame(core::World& world);

} // namespace render::gpu
