/*
 * Joins the game's world to the window and the GPU renderer. GpuPlugin::build opens both,
 * registers the standard material kinds and schedules the systems: window events come in during
 * PreUpdate, visibility is worked out in PostUpdate, and Last applies window changes and renders.
 * render_frame first takes the outcome of the frame it handed over before, then refills one
 * FrameDesc from the world and hands that to the renderer. GpuContext::State is shared by these
 * steps; it maps asset slots to GPU copies, which the sync functions bring up to date when
 * something uses them. Without a window or renderer the game still runs, and the functions here
 * return early or give empty ids.
 */
#include "render/gpu/plugin.hpp"

#include "base/event_log.hpp"

#include "render/gpu/device_kind.hpp"
#include "render/gpu/key_messages.hpp"
#include "render/gpu/latest_pass_times.hpp"
#include "render/gpu/png.hpp"
#include "render/gpu/presses.hpp"
#include "render/gpu/unlit.hpp"
#include "render/gpu/warm_up.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace render::gpu {

namespace detail {

// One quad of a UI node with what orders it.
struct UiEntry {
    // Ties go by the entity's index, see the sort in collect_ui.
    std::int32_t z = 0;
    core::Entity entity;
    UiQuad quad;
};

} // namespace detail

// The GPU copy of every asset in use, indexed by asset slot, and the
// screenshot requests in flight.
struct GpuContext::State {
    // The generation tells an asset from an earlier one in the same slot, the version tells an
    // edit of the same asset. They are noted for a refused upload too, so the same data is not
    // sent again each frame.
    struct MeshEntry {
        std::uint32_t generation = 0;
        std::uint32_t version = 0;
        MeshId id;
        bool failed = false;
        Bounds bounds; // of the vertices, in the mesh's own space
    };
    // The sampler is kept even when the upload was refused, because another image's binding may
    // borrow it (SharedSamplerImage).
    struct ImageEntry {
        std::uint32_t generation = 0;
        std::uint32_t version = 0;
        ImageId id;
        SamplerId sampler;
        bool failed = false;
        std::uint64_t synced_in = 0; // the last frame that brought it up to date
    };
    struct MaterialEntry {
        std::uint32_t generation = 0;
        std::uint32_t version = 0;
        MaterialId id;
        // The kind the GPU material was made with; another kind in the asset means making it anew.
        MaterialKindId kind;
        // The bindings it was last given. Comparing them lets the material follow a replaced image
        // although its own version stands still.
        std::vector<TextureBinding> textures;
        bool failed = false;
        std::uint64_t synced_in = 0; // the last frame that brought it up to date
    };
    std::vector<MeshEntry> meshes;
    std::vector<ImageEntry> images;
    std::vector<MaterialEntry> materials;
    // A post pass that cameras may run: `bytes` fills the uniform for one camera and answers
    // whether the pass runs there.
    struct PassSource {
        int stage = 0;
        PostPassKindId kind;
        detail::PassBytes bytes;
    };
    std::unordered_map<std::uint64_t, core::Entity> shots; // readback ticket -> request entity
    FrameDesc frame;                                       // reused every frame
    // Runs parallel to `frame.draws`: the renderer's drawn flags come back by draw index, and this
    // leads from there to the entity. Both lists must grow and be cleared together.
    std::vector<core::Entity> draw_entities;               // the entity of each draw of `frame`
    // The bindings of the material being synced, in the order of its image values.
    std::vector<TextureBinding> scratch_textures;
    // Run by render_frame in the order they were added.
    std::vector<detail::Collector> collectors; // one per material type
    std::vector<PassSource> passes;            // by stage
    std::vector<detail::UiEntry> ui_entries;    // scratch of the frame's UI nodes
    KeyMessages keys;                           // this frame's, until written as messages
    std::vector<PressEvent> waiting_keys;       // second presses within a frame, for the next ones
    std::vector<PressEvent> waiting_buttons;
    // Counts the frames drawn. No image changes while a frame is collected,
    // so an image or material brought up to date in this frame stays so.
    std::uint64_t frame_number = 0;
    bool device_failed = false; // said and the run ending
};

namespace {

// The key and focus messages the window pump collected this frame.
void write_key_messages(core::NonSendMut<GpuContext> gpu, core::MessageWriter<KeyInput> keys,
                        core::MessageWriter<KeyboardFocusLost> focus_lost)
{
    if (!gpu.read().state)
        return;
    // Emptying the buffer is no change that systems watching the context should see, so change
    // detection is bypassed.
    KeyMessages& collected = gpu.bypass_change_detection().state->keys;
    for (KeyInput& key : collected.keys)
        keys.write(std::move(key));
    for (std::uint32_t i = 0; i < collected.focus_lost; ++i)
        focus_lost.write(KeyboardFocusLost{});
    // Without the reset the same focus losses would be sent again next frame.
    collected = KeyMessages{};
}

// Marks a screenshot request whose readback is on its way.
struct ScreenshotInFlight {};

// Grows the list to reach the slot: index 5 in a list of 3 makes it 6 long, with empty entries
// between. The reference holds until the same list grows again.
template <class Entry>
Entry& entry_at(std::vector<Entry>& entries, std::uint32_t index)
{
    if (index >= entries.size())
        entries.resize(std::size_t{index} + 1);
    return entries[index];
}

Bounds world_bounds(const Bounds& local, const glm::mat4& model)
{
    const glm::mat3 m{model};
    // With absolute values in the matrix, the reaches of the turned box's axes add up, which gives
    // the axis-aligned box around it. Half extents (1, 2, 3) turned 90 degrees about Z become (2,
    // 1, 3).
    const glm::mat3 reach{glm::abs(m[0]), glm::abs(m[1]), glm::abs(m[2])};
    return {glm::vec3(model * glm::vec4(local.center, 1.0f)), reach * local.half_extents};
}

// Brings the GPU copy of a mesh to the asset's version: an edit updates the copy in place, another
// asset in the slot replaces it. Null when there is no such asset or the upload tried here was
// refused. The pointer leads into `s.meshes` and holds until that list grows.
GpuContext::State::MeshEntry* sync_mesh(Renderer& r, GpuContext::State& s, const core::Assets<Mesh>& meshes,
                                        const core::Handle<Mesh>& handle)
{
    const Mesh* mesh = meshes.get(handle);
    if (!mesh)
        return nullptr;
    const core::AssetId<Mesh> id = handle.id();
    auto& e = entry_at(s.meshes, id.index);
    const bool same_slot = e.id && e.generation == id.generation;
    if (same_slot && e.version == mesh->version)
        return &e;
    // A creation refused for this very version is not tried or warned about again; a new version
    // gets another try.
    if (!e.id && e.failed && e.generation == id.generation && e.version == mesh->version)
        return nullptr;
    // After a refused update the GPU copy is stale as a whole.
    const MeshParts changed = e.failed ? mesh_part::all : mesh->changed_since(e.version);
    e.failed = false;
    // Bounds follow the positions alone (vertex light, for one, changes only colours).
    if (!same_slot || (changed & mesh_part::positions)) {
        // Bounds the mesh already carries save working them out from its data.
        const Bounds* noted = mesh->bounds_noted();
        e.bounds = noted ? *noted : bounds_of(mesh->data);
    }
    if (same_slot) {
        if (auto ok = r.update_mesh(e.id, mesh->data, changed); !ok) {
            core::warn("mesh update refused: " + ok.error().message);
            e.failed = true;
        }
    } else {
        // An id still here belongs to an earlier asset of this slot.
        if (e.id)
            r.destroy_mesh(e.id);
        auto created = r.create_mesh(mesh->data);
        e.id = created.value_or(MeshId{});
        if (!created) {
            core::warn("mesh upload refused: " + created.error().message);
            e.failed = true;
        }
    }
    // Noted after a refusal as well; the early return for refused creations depends on it.
    e.generation = id.generation;
    e.version = mesh->version;
    return e.failed ? nullptr : &e;
}

// Gives the image's GPU id and sampler, uploading when the slot holds another asset or version
// than last time. A missing asset gives an empty binding, a refused upload an empty image with its
// sampler.
TextureBinding sync_image(Renderer& r, GpuContext::State& s, const core::Assets<Image>& images,
                          const core::Handle<Image>& handle)
{
    const core::AssetId<Image> id = handle.id();
    if (id.index < s.images.size()) {
        // Images are often shared by many draws, so after the first use in a frame the asset is
        // not even looked up.
        const auto& known = s.images[id.index];
        if (known.synced_in == s.frame_number && known.generation == id.generation)
            return {known.id, known.sampler};
    }
    const Image* image = images.get(handle);
    if (!image)
        return {};
    auto& e = entry_at(s.images, id.index);
    e.synced_in = s.frame_number;
    // `e.failed` counts as up to date here, so a refused image waits for a new version before it
    // is tried again.
    if (e.generation == id.generation && e.version == image->version && (e.id || e.failed))
        return {e.id, e.sampler};
    if (e.id)
        r.destroy_image(e.id);
    // An image that stands for a render target has no pixels of its own to upload; it gets the
    // target's image.
    auto created = image->render_target ? r.target_image(*image->render_target) : r.create_image(image->data);
    if (!created)
        core::warn("image upload refused: " + created.error().message);
    e = {id.generation, image->version, created.value_or(ImageId{}), r.sampler(image->sampler), !created,
         s.frame_number};
    return {e.id, e.sampler};
}

// Brings a material and the images it reads up to date and returns its id, empty when the asset is
// missing or its creation was refused. A change in either the material's version or its bindings
// leads to an update.
MaterialId sync_material(Renderer& r, GpuContext::State& s, const core::Assets<Material>& materials,
                         const core::Assets<Image>& images, const core::Handle<Material>& handle)
{
    const Material* material = materials.get(handle);
    if (!material)
        return {};
    const core::AssetId<Material> id = handle.id();
    if (id.index < s.materials.size()) {
        const auto& known = s.materials[id.index];
        // Unlike the shortcut for images this one compares the version too, so a material changed
        // since its last sync is synced again within the same frame.
        if (known.synced_in == s.frame_number && known.generation == id.generation &&
            known.version == material->version && (known.id || known.failed))
            return known.id;
    }
    // Textures first: a material follows its images when they are replaced.
    s.scratch_textures.clear();
    for (const MaterialValue& value : material->values) {
        if (const auto* image = std::get_if<core::Handle<Image>>(&value)) {
            s.scratch_textures.push_back(sync_image(r, s, images, *image));
        } else if (const auto* shared = std::get_if<SharedSamplerImage>(&value)) {
            // The pixels of one image read with the sampler of another, so both have to be synced.
            TextureBinding binding = sync_image(r, s, images, shared->image);
            binding.sampler = sync_image(r, s, images, shared->sampler_of).sampler;
            s.scratch_textures.push_back(binding);
        }
    }
    auto& e = entry_at(s.materials, id.index);
    e.synced_in = s.frame_number;
    // A refused material counts as the same slot: it is tried again when its version or a texture
    // changes, not each frame.
    const bool same_slot = (e.id || e.failed) && e.generation == id.generation;
    auto same_textures = [&] {
        if (e.textures.size() != s.scratch_textures.size())
            return false;
        for (std::size_t i = 0; i < e.textures.size(); ++i)
            if (e.textures[i].image != s.scratch_textures[i].image ||
                e.textures[i].sampler != s.scratch_textures[i].sampler)
                return false;
        return true;
    };
    if (same_slot && e.version == material->version && same_textures())
        return e.id;

    MaterialDesc desc{material->kind, {}, material->key, material->sort_bias};
    // Walks the bindings gathered above in the same order. Any value that is not bytes takes the
    // next one, so a new sort of MaterialValue has to push a binding in the first loop as well, or
    // this index runs past the end.
    std::size_t texture = 0;
    for (const MaterialValue& value : material->values) {
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value))
            desc.values.emplace_back(*bytes);
        else
            desc.values.emplace_back(s.scratch_textures[texture++]);
    }
    // A material that changes its kind (a standard one turned unlit) is made
    // anew: the renderer keeps a material's kind for its life.
    if (same_slot && e.id && e.kind == desc.kind) {
        // A refused update leaves the id as it is. The version is noted below all the same, so the
        // warning is not repeated while nothing changes.
        if (auto ok = r.update_material(e.id, desc); !ok)
            core::warn("material update refused: " + ok.error().message);
    } else {
        // Either an earlier asset of this slot, or this one under its former kind.
        if (e.id)
            r.destroy_material(e.id);
        auto created = r.create_material(desc);
        if (!created)
            core::warn("material refused: " + created.error().message);
        e.id = created.value_or(MaterialId{});
        e.failed = !created;
    }
    e.generation = id.generation;
    e.version = material->version;
    e.kind = desc.kind;
    e.textures = s.scratch_textures;
    return e.id;
}

// Drops GPU copies whose asset is gone.
template <class Entry, class Asset, class Destroy>
void release_unused(std::vector<Entry>& entries, const core::Assets<Asset>& assets, Destroy destroy)
{
    // The id asked about carries the entry's own generation, so a copy left from an earlier asset
    // in a reused slot is not mistaken for the new one. Refused entries have nothing to destroy
    // but are reset too.
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if ((e.id || e.failed) && !assets.contains(core::AssetId<Asset>{i, e.generation})) {
            if (e.id)
                destroy(e.id);
            e = Entry{};
        }
    }
}

// Nothing returned means the camera does not clear its target and draws over what is there.
std::optional<glm::vec4> clear_of(const Camera& camera, const ClearColor& default_color)
{
    switch (camera.clear.kind) {
    case ClearColorConfig::Kind::Default: return default_color.color;
    case ClearColorConfig::Kind::Custom: return camera.clear.color;
    case ClearColorConfig::Kind::None: return std::nullopt;
    }
    return std::nullopt;
}

void collect_passes(const core::World& world, const GpuContext::State& s, core::Entity camera, CameraDesc& desc)
{
    // The list is sorted by stage (add_pass_source), so the camera's passes come out in that
    // order.
    for (const GpuContext::State::PassSource& pass : s.passes) {
        // The kind is empty when the pass was registered without a renderer.
        if (!pass.kind)
            continue;
        PostPassDesc post{pass.kind, {}};
        // The callback writes straight into the description; when it answers false, the
        // description is dropped and this camera goes without the pass.
        if (pass.bytes(world, camera, post.uniform))
            desc.posts.push_back(std::move(post));
    }
}

void collect_cameras(core::World& world, Renderer& r, const GpuContext::State& s, FrameDesc& frame)
{
    // A world without these resources gets the defaults: ClearColor's own, FogStyle::Engine and an
    // effects divisor of 1.
    const ClearColor* clear = world.get_resource<ClearColor>();
    const ClearColor fallback;
    const FogDrawing* fog_drawing = world.get_resource<FogDrawing>();
    const FogStyle fog_style = fog_drawing ? fog_drawing->style : FogStyle::Engine;
    const EffectsResolution* effects = world.get_resource<EffectsResolution>();
    // Msaa and the global transform are required, so a camera entity without one of them is not
    // drawn; layers and fog may be missing.
    for (auto [entity, camera, global, msaa, layers, fog] :
         core::Query<core::Entity, const Camera&, const core::GlobalTransform&, const Msaa&,
                     core::Maybe<const RenderLayers&>, core::Maybe<const DistanceFog&>>(world)) {
        if (!camera.active)
            continue;
        CameraDesc desc;
        // A camera without an image of its own draws to the window. With no window there is no
        // target either, and the camera is skipped.
        desc.target = camera.target.image.value_or(r.window_target());
        if (!desc.target)
            continue;
        const auto [w, h] = r.target_size(desc.target);
        // An empty target has nothing to draw to, and a height of 0 would make the aspect ratio
        // below a division by zero.
        if (w == 0 || h == 0)
            continue;
        desc.order = camera.order;
        desc.clear_color = clear_of(camera, clear ? *clear : fallback);
        // The entity's matrix leads from camera to world space; the view is the way back.
        desc.view = glm::inverse(global.matrix);
        desc.projection = projection_matrix(camera.projection, static_cast<float>(w) / static_cast<float>(h));
        // Mask 1 is the default for draws and lights as well, so entities without RenderLayers
        // meet each other.
        desc.layers = layers ? layers->mask : 1u;
        if (fog)
            desc.fog = {true, fog->color, fog->start, fog->end, fog_style};
        desc.msaa = msaa.samples;
        desc.effects_divisor = effects ? effects->divisor : 1u;
        collect_passes(world, s, entity, desc);
        frame.cameras.push_back(std::move(desc));
    }
}

// Lights that are shown, with their world pose; -Z of the entity is where a
// spot or directional light shines.
void collect_lights(core::World& world, FrameDesc& frame)
{
    // An entity without InheritedVisibility counts as shown.
    auto shown = [](const InheritedVisibility* v) { return !v || v->visible; };
    // glm matrices are indexed by column, so matrix[2] is the entity's Z axis in world space. It
    // is not normalized: its length is the entity's scale along Z.
    auto forward = [](const core::GlobalTransform& g) { return -glm::vec3(g.matrix[2]); };
    // The two zeros stand where a spot light has its cone angles. The shadow fields that follow
    // the layers are not given and keep LightDesc's defaults.
    for (auto [light, global, layers, visible] :
         core::Query<const PointLight&, const core::GlobalTransform&, core::Maybe<const RenderLayers&>,
                     core::Maybe<const InheritedVisibility&>>(world))
        if (shown(visible))
            frame.lights.push_back({LightKind::Point, glm::vec3(global.matrix[3]), forward(global), light.color,
                                    light.intensity, light.range, 0.0f, 0.0f, light.affects_lightmapped_meshes,
                                    layers ? layers->mask : 1u});
    // Of the three sorts this is the one that passes its shadow settings on.
    for (auto [light, global, layers, visible] :
         core::Query<const SpotLight&, const core::GlobalTransform&, core::Maybe<const RenderLayers&>,
                     core::Maybe<const InheritedVisibility&>>(world))
        if (shown(visible))
            frame.lights.push_back({LightKind::Spot, glm::vec3(global.matrix[3]), forward(global), light.color,
                                    light.intensity, light.range, light.inner_angle, light.outer_angle,
                                    light.affects_lightmapped_meshes, layers ? layers->mask : 1u,
                                    light.shadows_enabled, light.shadow_depth_bias, light.shadow_normal_bias});
    // The illuminance goes where the others have their intensity; range and cone angles are zero.
    for (auto [light, global, layers, visible] :
         core::Query<const DirectionalLight&, const core::GlobalTransform&, core::Maybe<const RenderLayers&>,
                     core::Maybe<const InheritedVisibility&>>(world))
        if (shown(visible))
            frame.lights.push_back({LightKind::Directional, glm::vec3(global.matrix[3]), forward(global),
                                    light.color, light.illuminance, 0.0f, 0.0f, 0.0f,
                                    light.affects_lightmapped_meshes, layers ? layers->mask : 1u});
    const AmbientLight* ambient = world.get_resource<AmbientLight>();
    const AmbientLight fallback;
    const AmbientLight& a = ambient ? *ambient : fallback;
    frame.ambient = {a.color, a.brightness, a.affects_lightmapped_meshes};
}

// Whether entities are shown: by their own setting, or when it inherits, as
// the nearest ancestor whose setting decides (shown when none does). Each
// entity's answer is worked out once, so it holds while the world is unchanged.
class ShownInHierarchy {
public:
    explicit ShownInHierarchy(const core::World& world) : world_(world) {}
    bool operator()(core::Entity entity);

private:
    // `unknown` marks an entity not yet answered, which is what new places in `known_` are filled
    // with.
    enum Answer : std::uint8_t { unknown, hidden, shown };
    const core::World& world_;
    // The index alone, without the entity's generation, so an answer must not outlive the pass
    // over the world it was made for. Both users make a new object each time.
    std::vector<Answer> known_; // by entity index
    // The entities walked through in the current call; a member so its memory is reused from call
    // to call.
    std::vector<core::Entity> path_;
};

// sRGB-encoded to linear light, alpha kept.
glm::vec4 linear_color(const glm::vec4& srgb)
{
    // The sRGB curve, straight near black and a power above: 0.5 becomes about 0.214. The
    // renderer's colours are linear, while UI colours are given encoded.
    const auto channel = [](float c) {
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    return {channel(srgb.r), channel(srgb.g), channel(srgb.b), srgb.a};
}

// A percentage is of the window's side that the caller passes, not of a parent node: 50 percent of
// 1280 gives 640. Other values are taken as logical pixels.
float ui_length(const Val& value, float window_logical)
{
    return value.unit == Val::Unit::Percent ? value.value * 0.01f * window_logical : value.value;
}

// The UI nodes that are shown, as quads in the window's pixels, by ascending
// z-index: each node's background colour, then its picture.
void collect_ui(core::World& world, Renderer& r, GpuContext::State& s, FrameDesc& frame)
{
    const auto* images = world.get_resource<core::Assets<Image>>();
    const auto window = core::Query<const WindowState&, core::With<PrimaryWindow>>(world).single();
    if (!images || !window || !r.window_target())
        return;
    const float scale = window->scale_factor();
    // Nodes are laid out in logical pixels and scaled back at the end. A window 1920 wide at scale
    // 1.5 is 1280 logical; a node at 50 percent starts at 640, which is pixel 960.
    const glm::vec2 logical = glm::vec2(float(window->physical_width), float(window->physical_height)) / scale;
    std::vector<detail::UiEntry>& entries = s.ui_entries;
    entries.clear();
    ShownInHierarchy shown_in_hierarchy(world);
    for (auto [entity, node, z, image, background, added] :
         core::Query<core::Entity, const UiNode&, core::Maybe<const GlobalZIndex&>, core::Maybe<const UiImage&>,
                     core::Maybe<const BackgroundColor&>, core::Maybe<const UiAddedImage&>>(world)) {
        // Asks the hierarchy itself, so nodes need no InheritedVisibility component.
        if (!shown_in_hierarchy(entity))
            continue;
        const float left = ui_length(node.left, logical.x);
        const float top = ui_length(node.top, logical.y);
        // Left, top, right and bottom edges, not a width and height.
        const glm::vec4 rect = glm::vec4(left, top, left + ui_length(node.width, logical.x),
                                         top + ui_length(node.height, logical.y)) * scale;
        // A NaN or infinite length leaves the whole node out, its background included.
        if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.z) || !std::isfinite(rect.w))
            continue;
        const std::int32_t order = z ? z->value : 0;
        // A fully transparent background would add a quad that shows nothing.
        if (background && background->color.a > 0.0f)
            entries.push_back({order, entity, {ImageId{}, rect, {0, 0, 1, 1}, linear_color(background->color), ImageId{}, {}}});
        if (!image)
            continue;
        UiQuad quad{ImageId{}, rect, {0, 0, 1, 1}, linear_color(image->color), ImageId{}, {}};
        // May be null while the asset is not there; the quad is pushed all the same, with an empty
        // image and its colour.
        const Image* picture = images->get(image->image);
        if (image->image.valid() && picture)
            quad.image = sync_image(r, s, *images, image->image).image;
        const glm::vec2 size = picture ? glm::vec2(float(picture->data.width), float(picture->data.height))
                                       : glm::vec2(1.0f);
        // The rect is in the picture's pixels: (0, 0, 64, 32) of a 128 by 64 picture becomes (0,
        // 0, 0.5, 0.5). Without a picture the size is 1, so it passes unchanged, and a picture
        // with an empty side keeps the full range.
        if (image->rect && size.x > 0.0f && size.y > 0.0f)
            quad.uv = *image->rect / glm::vec4(size, size);
        if (added) {
            if (added->overlay.valid() && images->get(added->overlay))
                quad.overlay = sync_image(r, s, *images, added->overlay).image;
            // Set even when the overlay image is not there yet; `quad.overlay` then stays empty.
            quad.added = glm::vec4(added->offset, added->opacity, 1.0f);
        }
        entries.push_back({order, entity, quad});
    }
    // A node's background and picture share z and entity, so they compare equal, and the stable
    // sort keeps the background first as it was pushed. Ties between nodes go by entity index,
    // which keeps the order independent of how the query visits them.
    std::ranges::stable_sort(entries, [](const detail::UiEntry& a, const detail::UiEntry& b) {
        return a.z != b.z ? a.z < b.z : a.entity.index < b.entity.index;
    });
    for (const detail::UiEntry& entry : entries)
        frame.ui.push_back(entry.quad);
}

void release_unused_assets(core::World& world, Renderer& r, GpuContext::State& s)
{
    const auto* meshes = world.get_resource<core::Assets<Mesh>>();
    const auto* materials = world.get_resource<core::Assets<Material>>();
    const auto* images = world.get_resource<core::Assets<Image>>();
    // With one of the stores missing nothing is released, not even from the others.
    if (!meshes || !materials || !images)
        return;
    // Materials go before the images they bind.
    release_unused(s.meshes, *meshes, [&](MeshId id) { r.destroy_mesh(id); });
    release_unused(s.materials, *materials, [&](MaterialId id) { r.destroy_material(id); });
    release_unused(s.images, *images, [&](ImageId id) { r.destroy_image(id); });
}

// Every entity with ViewVisibility learns whether a camera drew it.
void record_view_visibility(core::World& world, Renderer& r, const GpuContext::State& s)
{
    // The flags are by draw index of the frame last handed over, so this has to run while
    // `draw_entities` still holds that frame's entities.
    const std::span<const std::uint8_t> drawn = r.drawn_last_frame();
    std::vector<core::Entity> seen;
    // An entity may stand here more than once, for instance with several draws; one drawn is
    // enough, and duplicates do not disturb the search below.
    for (std::size_t i = 0; i < s.draw_entities.size() && i < drawn.size(); ++i)
        if (drawn[i])
            seen.push_back(s.draw_entities[i]);
    std::ranges::sort(seen);
    // set_if_neq marks a change when the answer flips, not each frame.
    for (auto [entity, visibility] : core::Query<core::Entity, core::Mut<ViewVisibility>>(world))
        visibility.set_if_neq(ViewVisibility{std::ranges::binary_search(seen, entity)});
}

void request_screenshots(core::World& world, Renderer& r, GpuContext::State& s)
{
    // The requests stay unmarked, so they are picked up once there is a window target.
    if (!r.window_target())
        return;
    // Gathered first, because inserting a component while the query runs would change what it is
    // iterating over.
    std::vector<core::Entity> fresh;
    for (core::Entity e : core::Query<core::Entity, core::With<Screenshot>, core::Without<ScreenshotInFlight>>(world))
        fresh.push_back(e);
    for (core::Entity e : fresh) {
        s.shots.emplace(r.request_readback(r.window_target()), e);
        // Keeps the query above from asking for the same picture again next frame.
        world.insert(e, ScreenshotInFlight{});
    }
}

void deliver_screenshots(core::World& world, Renderer& r, GpuContext::State& s)
{
    // A picture asked for is delivered in the frame after the one it shows,
    // as soon as the GPU has drawn that one.
    if (!s.shots.empty())
        r.finish();
    for (auto it = s.shots.begin(); it != s.shots.end();) {
        std::optional<Readback> done = r.take_readback(it->first);
        // Not ready yet: the ticket stays for a later frame.
        if (!done) {
            ++it;
            continue;
        }
        // Copied before the erase, which frees the map's node.
        const core::Entity entity = it->second;
        it = s.shots.erase(it);
        // Whoever asked has despawned the request meanwhile, and the picture is dropped.
        if (!world.is_alive(entity))
            continue;
        // Before the despawn, since the event is aimed at the request entity.
        world.trigger_targets(ScreenshotCaptured{std::move(done->image)}, entity);
        world.despawn(entity);
    }
}

// Forgets last frame's presses and releases (not a change of what is held).
template <typename Pressable>
void start_frame(core::ResMut<Pressable>& state)
{
    Pressable& s = state.bypass_change_detection();
    s.pressed.clear();
    s.released.clear();
}

// In arrival order, so a press and release within one frame still counts as
// pressed this frame but leaves the key or button up.
template <typename Pressable>
void apply_presses(core::ResMut<Pressable>& state, const std::vector<PressEvent>& events)
{
    // Returns before `*state`, whose mutable access marks the resource as changed; a frame without
    // presses is thus no change.
    if (events.empty())
        return;
    Pressable& s = *state;
    // A key that goes down and up within the batch ends up in both `pressed` and `released` but
    // not in `held`.
    for (const PressEvent& event : events) {
        if (event.down) {
            s.pressed.insert(event.id);
            s.held.insert(event.id);
        } else {
            s.released.insert(event.id);
            s.held.erase(event.id);
        }
    }
}

void spawn_window_and_monitors(core::World& world, const Window& window, PresentMode present)
{
    WindowState state;
    state.mode = window.mode();
    std::tie(state.physical_width, state.physical_height) = window.physical_size();
    state.scale_factor_override = window.scale_factor_override();
    // With an override the window's scale factor is not the system's, so 1 is noted in its place.
    state.system_scale = window.scale_factor_override() ? 1.0f : window.scale_factor();
    state.present = present;
    state.resizable = window.resizable();
    state.title = window.title();
    world.spawn(std::move(state), PrimaryWindow{});
    for (Monitor& monitor : list_monitors()) {
        // Read before the monitor is moved into its component.
        const bool primary = monitor.primary;
        const core::Entity e = world.spawn(MonitorInfo{std::move(monitor)});
        if (primary)
            world.insert(e, PrimaryMonitor{});
    }
}

} // namespace

namespace detail {

// Without a GpuContext in the world the collector is dropped, so the context has to be inserted
// before collectors are added.
void add_collector(core::World& world, Collector collector)
{
    if (GpuContext* gpu = world.get_resource_mut<GpuContext>())
        gpu->state->collectors.push_back(std::move(collector));
}

// Adds one entity's draw to the frame being collected, syncing its mesh, material and lightmap on
// the way. A draw whose mesh or material is not there is left out and tried again next frame.
void add_draw(core::World& world, const DrawSource& source, const core::Handle<Material>& material)
{
    GpuContext* gpu = world.get_resource_mut<GpuContext>();
    const auto* meshes = world.get_resource<core::Assets<Mesh>>();
    const auto* materials = world.get_resource<core::Assets<Material>>();
    const auto* images = world.get_resource<core::Assets<Image>>();
    if (!gpu || !gpu->renderer || !meshes || !materials || !images)
        return;
    Renderer& r = *gpu->renderer;
    GpuContext::State& s = *gpu->state;
    // The pointer stays good over the next line: syncing a material grows the material and image
    // lists, not the meshes.
    const GpuContext::State::MeshEntry* mesh = sync_mesh(r, s, *meshes, source.mesh->mesh);
    const MaterialId material_id = sync_material(r, s, *materials, *images, material);
    if (!mesh || !material_id)
        return;
    DrawItem draw;
    draw.mesh = mesh->id;
    draw.material = material_id;
    draw.model = source.global->matrix;
    draw.layers = source.layers ? source.layers->mask : 1u;
    // The entity's own box wins over the mesh's, for instance when vertices are moved beyond the
    // mesh's bounds.
    const Bounds local = source.aabb ? Bounds{source.aabb->center, source.aabb->half_extents} : mesh->bounds;
    draw.bounds = world_bounds(local, draw.model);
    draw.cull = !source.no_frustum_culling;
    draw.warm_only = source.warm_only;
    draw.effect = source.effect;
    if (source.lightmap) {
        const TextureBinding image = sync_image(r, s, *images, source.lightmap->image);
        // A lightmap that is missing or was refused is read as black, so the draw still counts as
        // lightmapped.
        draw.lightmap = LightmapDesc{image.image ? image.image : r.black_image(), source.lightmap->uv_rect};
    }
    if (source.range) {
        // The distance is measured from the entity's position, not from the centre of its bounds.
        draw.range_end = source.range->end;
        draw.range_origin = glm::vec3(draw.model[3]);
    }
    // The two pushes belong together; record_view_visibility pairs the lists by index.
    s.frame.draws.push_back(draw);
    s.draw_entities.push_back(source.entity);
}

void add_pass_source(core::World& world, int stage, PostPassKindId kind, PassBytes bytes)
{
    GpuContext* gpu = world.get_resource_mut<GpuContext>();
    if (!gpu)
        return;
    auto& passes = gpu->state->passes;
    // After the entries of the same stage, so equal stages run in the order they were added: with
    // 10, 20, 20 in the list, another 20 goes last and a 15 goes second.
    const auto at = std::ranges::upper_bound(passes, stage, {}, &GpuContext::State::PassSource::stage);
    passes.insert(at, {stage, kind, std::move(bytes)});
}

PostPassKindId require_post_pass_kind(core::World& world, const PostPassKindDesc& desc)
{
    Renderer* r = renderer(world);
    // An empty kind, which collect_passes skips, so callers need no case for running without a
    // renderer.
    if (!r)
        return {};
    auto kind = r->register_post_pass_kind(desc);
    if (!kind)
        core::fatal(kind.error().message);
    // Reading the value here relies on core::fatal not returning.
    return *kind;
}

} // namespace detail

Image black_image()
{
    Image image;
    image.data = {1, 1, 1, 1, true, {0, 0, 0, 255}};
    return image;
}

Material lower_standard(MaterialKindId kind, const StandardMaterial& m)
{
    Material out;
    out.kind = kind;
    // The uniform's bytes, then the texture; sync_material hands the values to the renderer in
    // this order.
    out.values = {standard_uniform(m), m.base_color_texture};
    out.key = standard_pipeline_key(m);
    out.sort_bias = m.depth_bias;
    return out;
}

namespace {

// The unlit kind's material of `p`, its colour read from `texture`.
Material unlit_reading(MaterialKindId kind, const UnlitParams& p, core::Handle<Image> texture)
{
    // Made for its uniform bytes, key and bias. Its texture is not used; a handle takes that
    // place, so the image is synced like those of other materials.
    const MaterialDesc desc = unlit_material(kind, p);
    Material out;
    out.kind = kind;
    out.values = {std::get<std::vector<std::uint8_t>>(desc.values[0]), texture};
    out.key = desc.key;
    out.sort_bias = desc.sort_bias;
    return out;
}

} // namespace

Material lower_standard_material(const StandardMaterials& kinds, const StandardMaterial& m)
{
    // Multiply stays with the standard kind even when the material is unlit.
    if (!m.unlit || m.alpha_mode == BlendMode::Multiply)
        return lower_standard(kinds.standard, m);
    UnlitParams p;
    p.base_color = m.base_color;
    p.alpha_mode = m.alpha_mode;
    p.alpha_cutoff = m.alpha_cutoff;
    p.uv_transform = m.uv_transform;
    p.fog = m.fog;
    Material out = unlit_reading(kinds.unlit, p, m.base_color_texture);
    // Key and bias are the ones lower_standard would give; they replace those worked out from `p`,
    // which has no double_sided or bias set.
    out.key = standard_pipeline_key(m);
    out.sort_bias = m.depth_bias;
    return out;
}

namespace {

bool ShownInHierarchy::operator()(core::Entity entity)
{
    // Up the chain of living parents to the first entity that decides or is
    // known; then everything on the way has its answer. The walk is bounded
    // by the entity count, so a corrupted link can never loop forever.
    path_.clear();
    // Stands when the chain ends without a setting that decides.
    Answer answer = shown;
    core::Entity at = entity;
    for (std::size_t steps = 0;; ++steps) {
        // An ancestor answered in an earlier call ends the walk, so siblings do not climb their
        // common parents again.
        if (at.index < known_.size() && known_[at.index] != unknown) {
            answer = known_[at.index];
            break;
        }
        // Noted before its setting is read, so the entity that decides gets its answer stored too.
        path_.push_back(at);
        const Visibility* own = world_.get<Visibility>(at);
        if (own && *own != Visibility::Inherited) {
            answer = *own == Visibility::Visible ? shown : hidden;
            break;
        }
        const core::Parent* parent = world_.get<core::Parent>(at);
        if (!parent || !world_.is_alive(parent->entity) || steps > world_.entity_count())
            break;
        at = parent->entity;
    }
    // Those walked through either inherit or are the one that decided, so they share the answer.
    // If a hidden parent has an inheriting child, both are noted as hidden, and a second child
    // then stops at the parent.
    for (const core::Entity on_the_way : path_) {
        if (on_the_way.index >= known_.size())
            known_.resize(std::size_t{on_the_way.index} + 1, unknown);
        known_[on_the_way.index] = answer;
    }
    return answer == shown;
}

} // namespace

void propagate_visibility(core::World& world)
{
    ShownInHierarchy shown_in_hierarchy(world);
    // Changes are marked where the answer differs, so systems watching InheritedVisibility are not
    // woken each frame.
    for (auto [entity, inherited] : core::Query<core::Entity, core::Mut<InheritedVisibility>>(world))
        inherited.set_if_neq(InheritedVisibility{shown_in_hierarchy(entity)});
}

// Here key and bias follow from `p`, unlike for an unlit StandardMaterial, and `kinds.unlit` is
// the kind registered before the standard one.
Material unlit(const StandardMaterials& kinds, const UnlitMaterial& params)
{
    UnlitParams p;
    p.base_color = params.base_color;
    p.alpha_mode = params.alpha_mode;
    p.alpha_cutoff = params.alpha_cutoff;
    p.double_sided = params.double_sided;
    p.fog = params.fog;
    p.sort_bias = params.sort_bias;
    return unlit_reading(kinds.unlit, p, params.texture);
}

void GpuPlugin::build(core::App& app) const
{
    core::World& world = app.world();
    world.init_resource<ClearColor>();
    world.init_resource<Keyboard>();
    world.init_resource<TakenKeys>();
    world.init_resource<MouseButtons>();
    world.init_resource<MouseMotion>();
    world.init_resource<MouseWheel>();
    app.init_asset<Mesh>().init_asset<Image>().init_asset<Material>();

    GpuContext gpu;
    gpu.state = std::make_shared<GpuContext::State>();
    if (window) {
        auto opened = Window::open(*window);
        if (opened)
            gpu.window = std::move(*opened);
        else
            core::warn("no window, running without one: " + opened.error().message);
    }
    // Two cases get a renderer: an open window, or none asked for, which draws to images alone. A
    // window that was asked for but did not open leaves the game without a renderer.
    if (!window || gpu.window) {
        RendererOptions options{gpu.window ? gpu.window->sdl() : nullptr, present, prebuilt_shaders,
                                pipeline_cache_file,
                                [](std::string_view name, std::string_view fields) {
                                    havenrun::write_event(name, fields);
                                }};
        auto created = Renderer::create(options);
        if (created)
            gpu.renderer = std::move(*created);
        else
            core::warn("no GPU renderer, nothing will be drawn: " + created.error().message);
    }
    if (gpu.window)
        spawn_window_and_monitors(world, *gpu.window, present);
    // Both sets share the standard kind but differ in the unlit one. This set is the resource that
    // unlit() is given; the other goes into the StandardMaterial collector.
    StandardMaterials kinds;
    StandardMaterials standard_drawing; // the kinds that draw StandardMaterial
    if (gpu.renderer) {
        world.insert_resource(RenderAdapter{gpu.renderer->adapter()});
        world.insert_resource(DeviceKind{gpu.renderer->cpu_device()});
        world.insert_resource(
            CompressedImageFormats{gpu.renderer->adapter().bc_compression, gpu.renderer->cpu_device()});
        // The unlit kind again for unlit standard materials, registered after
        // the standard kind: the renderer groups opaque draws by kind, and
        // theirs keep their place after its draws, as when it drew them.
        MaterialKindDesc standard_unlit = unlit_kind_desc();
        standard_unlit.name = "standard_unlit";
        // Registered in the order listed, which sets how opaque draws are grouped.
        for (auto [kind, desc] : {std::pair{&kinds.unlit, unlit_kind_desc()},
                                  std::pair{&kinds.standard, standard_kind_desc()},
                                  std::pair{&standard_drawing.unlit, standard_unlit}}) {
            auto made = gpu.renderer->register_material_kind(desc);
            if (!made)
                core::fatal(made.error().message);
            *kind = *made;
        }
    }
    // Inserted without a renderer as well, with empty ids, so code that reads it finds it.
    world.insert_resource(kinds);
    world.init_resource<AmbientLight>();
    world.init_resource<GpuPassTimes>();
    world.init_resource<LatestPassTimes>();
    // `gpu` is moved from here on. It has to be in the world before the material types below, as
    // add_collector looks for it there.
    app.insert_non_send_resource(std::move(gpu));
    add_material_type<Material>(app, [](const Material& m) { return m; });
    standard_drawing.standard = kinds.standard;
    // Captures the kinds by value, since the lambda outlives this function; the standard kind must
    // be filled in before.
    add_material_type<StandardMaterial>(app, [standard_drawing](const StandardMaterial& m) {
        return lower_standard_material(standard_drawing, m);
    });
    app.add_message<KeyInput>().add_message<KeyboardFocusLost>();
    // give_back_taken_keys runs before this one and write_key_messages after it, so the messages
    // are those collected in the same frame.
    app.add_systems(core::PreUpdate, pump_window_events);
    app.add_systems(core::PreUpdate, core::systems(give_back_taken_keys).before(pump_window_events));
    app.add_systems(core::PreUpdate, core::systems(write_key_messages).after(pump_window_events));
    // Leaves the answers in InheritedVisibility for collect_lights, which runs later in Last.
    app.add_systems(core::PostUpdate, core::systems(propagate_visibility).after(core::TransformSystems::Propagate));
    // Chained so a mode, title or present mode changed during the frame is applied before that
    // frame is rendered.
    app.add_systems(core::Last, core::chain(apply_window_changes, apply_cursor_options, render_frame));
}

// Null when the plugin was not built or no renderer could be made. The context keeps ownership.
Renderer* renderer(core::World& world)
{
    GpuContext* gpu = world.get_resource_mut<GpuContext>();
    return gpu ? gpu->renderer.get() : nullptr;
}

std::expected<MaterialKindId, GpuError> add_material_kind(core::World& world, const MaterialKindDesc& desc)
{
    Renderer* r = renderer(world);
    // Running without a renderer is no error: the caller gets an empty id and carries on.
    if (!r)
        return MaterialKindId{};
    return r->register_material_kind(desc);
}

MaterialKindId require_material_kind(core::World& world, const MaterialKindDesc& desc)
{
    auto kind = add_material_kind(world, desc);
    if (!kind)
        core::fatal(kind.error().message);
    // As in require_post_pass_kind, this relies on core::fatal not returning.
    return *kind;
}

void set_shader_library(core::World& world, std::string_view marker, std::string text)
{
    if (Renderer* r = renderer(world))
        r->set_shader_library(marker, std::move(text));
}

void add_pass_times(GpuPassTimes& totals, std::span<const PassTime> frame)
{
    for (const PassTime& pass : frame) {
        // Passes are matched by name. A pass of 2 ms in one frame and 3 ms in the next stands at 5
        // ms over 2 frames, which a reader can divide into 2.5 ms.
        auto total = std::ranges::find(totals.passes, pass.name, &PassTime::name);
        if (total == totals.passes.end())
            totals.passes.push_back(pass);
        else {
            total->ms += pass.ms;
            total->frames += pass.frames;
        }
    }
}

void SaveToDisk::operator()(core::Trigger<ScreenshotCaptured> captured) const
{
    if (auto ok = write_png(path, captured.event().image); !ok)
        core::warn("screenshot not saved: " + ok.error());
}

void pump_window_events(core::NonSendMut<GpuContext> gpu, core::ResMut<Keyboard> keyboard,
                        core::ResMut<MouseButtons> buttons, core::ResMut<MouseMotion> motion,
                        core::ResMut<MouseWheel> wheel,
                        core::Query<core::Mut<WindowState>, core::With<PrimaryWindow>> windows,
                        core::MessageWriter<core::AppExit> exit)
{
    // Done before the window check, so nothing stays pressed or moving when there is no window.
    start_frame(keyboard);
    start_frame(buttons);
    motion.bypass_change_detection().delta = {0.0f, 0.0f};
    wheel.bypass_change_detection().steps = 0.0f;
    if (!gpu.read().window)
        return;
    GpuContext::State& pump = *gpu.bypass_change_detection().state;
    WindowPresses presses;
    const WindowEvents events = poll_window_events(pump.keys, presses);
    // What take_frame_presses holds back stays in the waiting lists until a later frame.
    apply_presses(keyboard, take_frame_presses(pump.waiting_keys, presses.keys));
    apply_presses(buttons, take_frame_presses(pump.waiting_buttons, presses.buttons));
    // Written when there was movement, so the resource counts as changed in just those frames; the
    // reset above bypasses the mark.
    if (events.mouse_motion != glm::vec2{0.0f})
        motion->delta = events.mouse_motion;
    if (events.mouse_wheel != 0.0f)
        wheel->steps = events.mouse_wheel;
    if (events.close_requested)
        exit.write(core::AppExit::success());

    const Window& window = *gpu.read().window;
    const auto [w, h] = window.physical_size();
    const std::optional<glm::dvec2> cursor = window.cursor_position();
    for (core::Mut<WindowState> state : windows) {
        // Under an override the window does not report the system's scale, so the value already
        // noted is kept.
        const float system_scale = window.scale_factor_override() ? state.read().system_scale : window.scale_factor();
        // Compared through read() because mutable access marks the state as changed, and
        // apply_window_changes runs on that mark.
        if (state.read().physical_width != w || state.read().physical_height != h ||
            state.read().system_scale != system_scale || state.read().cursor_position != cursor) {
            state->physical_width = w;
            state->physical_height = h;
            state->system_scale = system_scale;
            state->cursor_position = cursor;
        }
    }
    if (events.resized && gpu.read().renderer)
        gpu.bypass_change_detection().renderer->window_resized();
}

void apply_window_changes(core::NonSendMut<GpuContext> gpu,
                          core::Query<const WindowState&, core::Changed<WindowState>, core::With<PrimaryWindow>> windows)
{
    GpuContext& g = gpu.bypass_change_detection();
    if (!g.window)
        return;
    for (const WindowState& state : windows) {
        // The window's own values are compared, since the pump's updates of size and cursor also
        // bring states here, with nothing to apply. A refused mode stays in the state and is tried
        // again when the state next changes.
        if (state.mode != g.window->mode() && !g.window->set_mode(state.mode))
            core::warn("the window system refused the window mode");
        if (state.title != g.window->title())
            g.window->set_title(state.title);
        if (g.renderer && state.present != g.renderer->present_mode())
            g.renderer->set_present_mode(state.present);
    }
}

void apply_cursor_options(core::NonSendMut<GpuContext> gpu,
                          core::Query<core::Maybe<const CursorOptions&>, core::With<PrimaryWindow>> windows)
{
    if (!gpu.read().window)
        return;
    const auto window = windows.single();
    if (!window)
        return;
    // The outer optional is the window entity, the inner one its CursorOptions; a window without
    // them gets the defaults. This runs each frame, so taking the component off sets the cursor
    // back.
    const CursorOptions options = *window ? **window : CursorOptions{};
    gpu.bypass_change_detection().window->set_cursor(options.grab == CursorGrab::Locked, options.visible);
}

// The device can no longer draw the game: the run ends with the program's own
// error, once, instead of going on without what it could not make.
void end_on_device_failure(core::World& world, GpuContext::State& s, const GpuError& error)
{
    // exchange gives the former value, so the first failure passes and later ones return here.
    if (std::exchange(s.device_failed, true))
        return;
    std::fprintf(stderr, "error: %s\n", error.message.c_str());
    havenrun::write_event("error",
                          fmt::format("reason=graphics_device_failed what={}", havenrun::field_value(error.message)));
    world.write_message(core::AppExit::error(1));
}

// What the frame handed to the renderer last came to: its error, pass times,
// what it drew, and the screenshots finished since.
void take_last_frame(core::World& world, Renderer& r, GpuContext::State& s)
{
    // First of the steps: it closes the frame under way, whose times, flags and pictures are read
    // below. A fatal error ends the run, another costs just that frame.
    if (auto ok = r.finish_render(); !ok && ok.error().fatal)
        end_on_device_failure(world, s, ok.error());
    else if (!ok)
        core::warn("frame not drawn: " + ok.error().message);
    if (GpuPassTimes* times = world.get_resource_mut<GpuPassTimes>()) {
        std::vector<PassTime> passes = r.take_pass_times();
        // Added to the totals before the list is moved away into the latest times.
        add_pass_times(*times, passes);
        if (LatestPassTimes* latest = world.get_resource_mut<LatestPassTimes>())
            latest->passes = std::move(passes);
    }
    record_view_visibility(world, r, s);
    deliver_screenshots(world, r, s);
}

void render_frame(core::World& world)
{
    GpuContext* gpu = world.get_resource_mut<GpuContext>();
    if (!gpu || !gpu->renderer)
        return;
    Renderer& r = *gpu->renderer;
    GpuContext::State& s = *gpu->state;
    // The frame before was recorded while the game made this one: its
    // outcome comes first, while its draws' entities are still at hand.
    take_last_frame(world, r, s);
    // The renderer may read `s.frame` from start_render until finish_render returns, so it must
    // not be touched before take_last_frame. Clearing keeps the memory for this frame.
    s.frame.cameras.clear();
    s.frame.draws.clear();
    s.frame.lights.clear();
    s.frame.ui.clear();
    s.draw_entities.clear();
    // The first frame is number 1, so a new entry, whose `synced_in` is 0, cannot pass for synced.
    ++s.frame_number;
    collect_cameras(world, r, s, s.frame);
    collect_ui(world, r, s, s.frame);
    collect_lights(world, s.frame);
    const WarmUpTiming* timing = world.get_resource<WarmUpTiming>();
    // Allowed without a WarmUpTiming or when it does not ask to wait; otherwise just while out of
    // play.
    s.frame.warm_up_unseen = !timing || !timing->wait_out_of_play || timing->out_of_play;
    // The collectors append the draws, after the frame number has moved on, so assets used by
    // several of them are synced once.
    for (const detail::Collector& collect : s.collectors)
        collect(world);
    release_unused_assets(world, r, s);
    // Before the frame is handed over, so the picture shows this frame; deliver_screenshots picks
    // it up from the next one on.
    request_screenshots(world, r, s);
    // From here the frame belongs to the renderer until the next call's finish_render.
    r.start_render(s.frame);
}

} // namespace render::gpu
