// Glowing materials: the extension a table entry starts with, the change
// test, the swap of level meshes to glow materials, the static UV animation
// with its log window, and the glow shader drawn offscreen.
#include "app_pixels.hpp"
#include "gpu_support.hpp"
#include "base/event_log.hpp"
#include "render/glow.hpp"
#include "render/gpu/plugin.hpp"
#include "support/devices.hpp"
#include "world/map_change.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace render::glow {
namespace {

namespace mat = pkg_assets::material;

// One texel in one level, so any UV coordinate samples the same colour and no pixel check depends
// on filtering or on a UV transform.
gpu::Image solid_image(std::array<std::uint8_t, 4> rgba)
{
    gpu::Image image;
    image.data = {1, 1, 1, 1, true, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    return image;
}

// Builds one entry per combination of seeds and compares the flags and handles that glow_params
// gives. The values carried beside the flags are checked after the loop, on the entry that sets
// everything.
TEST(GlowParams, EntryGivesItsExtensionAtTimeZero)
{
    core::Assets<gpu::Image> images;
    const ImageHandle tex = images.add(solid_image({255, 0, 0, 255}));

    struct Case {
        const char* name;
        GlowEntry entry;
        std::uint32_t flags;
    };
    GlowEntry glow_only{.name = "g", .glow = tex};
    GlowEntry masked{.name = "m", .glow = tex, .mask = tex};
    GlowEntry mask_without_glow{.name = "n", .mask = tex};
    // Detail offset z is 1 so that the later check can tell a full copy of the four components
    // from one that keeps just the x and y shift.
    GlowEntry everything{.name = "e", .glow = tex, .mask = tex, .cmod = glm::vec4{0.5f, 1, 1, 1}, .alpha_ref = 0.25f,
                         .detail = GlowDetail{tex, {2, 0, 0, 2}, {0.5f, 0, 1, 0}}};
    // In the mask-alone case the flags stay 0 while the handle check in the loop still expects the
    // mask in the extension. The handle is passed through as it is; the flag is what withholds the
    // mask from use.
    const Case cases[] = {
        {"nothing", GlowEntry{.name = "x"}, 0},
        {"glow texture", glow_only, GLOW_LAYER},
        {"glow with mask", masked, GLOW_LAYER | GLOW_MASKED},
        {"mask alone never masks", mask_without_glow, 0},
        {"every seed", everything, GLOW_LAYER | GLOW_MASKED | GLOW_CMOD | GLOW_ALPHA_TEST | GLOW_DETAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlowExt ext = glow_params(c.entry);
        EXPECT_EQ(ext.params.flags, c.flags);
        EXPECT_EQ(ext.glow, c.entry.glow);
        EXPECT_EQ(ext.mask, c.entry.mask);
        // No entry starts inside a cross-fade, not even the one with every seed: the fade source
        // stays empty and the fade alpha 0.
        EXPECT_FALSE(ext.fade_from.valid());
        EXPECT_EQ(ext.params.fade_alpha, 0.0f);
    }
    const GlowExt e = glow_params(everything);
    EXPECT_EQ(e.params.cmod, glm::vec4(0.5f, 1, 1, 1));
    EXPECT_EQ(e.params.alpha_ref, 0.25f);
    EXPECT_EQ(e.params.detail_linear, glm::vec4(2, 0, 0, 2));
    EXPECT_EQ(e.params.detail_offset.z, 1.0f);
    // Without a colour modifier the parameter is white, the neutral factor, and GLOW_CMOD stays
    // off.
    EXPECT_EQ(glow_params(glow_only).params.cmod, glm::vec4(1.0f));
}

// A layer's 2x2 matrix is packed into a vec4 whose x and w hold the diagonal, so the identity
// reads (1, 0, 0, 1).
TEST(GlowParams, LayersTakeTheirModifierListsAtTimeZero)
{
    GlowEntry entry{.name = "pan"};
    // Unequal scales keep the axes apart: 2 gives 1/2 in x and 4 gives 1/4 in w, so swapped axes
    // would fail the check.
    entry.glow_mods = {mat::Scaler{2.0f, 4.0f, 0.0f, 0.0f}};
    entry.mask_mods = {};
    const GlowExt ext = glow_params(entry);
    EXPECT_EQ(ext.params.glow_linear, glm::vec4(0.5f, 0, 0, 0.25f)); // a scaler divides the coordinates
    EXPECT_EQ(ext.params.mask_linear, glm::vec4(1, 0, 0, 1)); // the empty list is the identity
    EXPECT_EQ(ext.params.offsets, glm::vec4(0.0f));
    EXPECT_EQ(ext.params.fade_from_linear, glm::vec4(1, 0, 0, 1));
}

// same_glow_material decides whether a rebuilt material differs from the stored one. Each case
// edits one field of a copy, which shows both the fields that count and the ones whose change goes
// unnoticed.
TEST(GlowMaterial, ChangeTestComparesWhatTheAnimationWrites)
{
    core::Assets<gpu::Image> images;
    const ImageHandle a = images.add(solid_image({1, 2, 3, 4}));
    // Same bytes as the first image but a separate handle. The case that swaps the glow texture
    // expects a difference, so textures are compared by handle and not by content.
    const ImageHandle b = images.add(solid_image({1, 2, 3, 4}));
    GlowMaterial stored;
    stored.extension.glow = a;

    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can't capture; the second texture reaches them
        // as an argument.
        void (*edit)(GlowMaterial&, const ImageHandle&);
        bool same;
    };
    const Case cases[] = {
        {"unchanged", [](GlowMaterial&, const ImageHandle&) {}, true},
        {"only the detail texture", [](GlowMaterial& m, const ImageHandle& t) { m.extension.detail = t; }, true},
        {"the roughness is not compared", [](GlowMaterial& m, const ImageHandle&) { m.base.perceptual_roughness = 1; },
         true},
        {"an absent and a present texture", [](GlowMaterial& m, const ImageHandle& t) { m.extension.mask = t; },
         false},
        {"another glow texture", [](GlowMaterial& m, const ImageHandle& t) { m.extension.glow = t; }, false},
        {"a NaN base colour", [](GlowMaterial& m, const ImageHandle&) { m.base.base_color.r = NAN; }, false},
        {"the cut-off outside mask mode", [](GlowMaterial& m, const ImageHandle&) { m.base.alpha_cutoff = 0.1f; },
         true},
        {"a UV offset", [](GlowMaterial& m, const ImageHandle&) { m.base.uv_transform.offset.x = 0.5f; }, false},
        {"the fade alpha", [](GlowMaterial& m, const ImageHandle&) { m.extension.params.fade_alpha = 0.2f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one edit from leaking into the next.
        GlowMaterial rebuilt = stored;
        c.edit(rebuilt, b);
        EXPECT_EQ(same_glow_material(rebuilt, stored), c.same);
    }
    // In mask mode the cut-off counts.
    stored.base.alpha_mode = gpu::BlendMode::Mask;
    GlowMaterial cut = stored;
    cut.base.alpha_cutoff = 0.1f;
    EXPECT_FALSE(same_glow_material(cut, stored));
    // Values are compared as floats, not as bytes. NaN differs even from itself, and the two
    // signed zeros are equal; a bytewise comparison would give the opposite answer in both checks.
    EXPECT_FALSE(variant_eq({NAN, 0, 0, 1}, {NAN, 0, 0, 1}));
    EXPECT_TRUE(variant_eq({-0.0f, 0, 0, 1}, {0.0f, 0, 0, 1}));
}

// Each marker is replaced by library text at its first occurrence. A second splice of the same
// function would define it twice, which GLSL rejects, whereas a leftover marker is just a comment
// line to the shader compiler.
TEST(GlowShader, LibrariesAreSplicedAtTheirFirstMarkerOnly)
{
    const std::string text = assemble_glow_shader("a\n//GLOW_LIB\nb\n//DETAIL_FN\n//DETAIL_FN\n");
    EXPECT_NE(text.find("uniform GlowBlock"), std::string::npos);
    EXPECT_NE(text.find("vec3 detail_stage("), std::string::npos);
    EXPECT_EQ(text.find("//GLOW_LIB"), std::string::npos);
    EXPECT_NE(text.find("//DETAIL_FN"), std::string::npos); // the second one stays
    EXPECT_NE(assemble_glow_shader("//COMB_LIB\n").find("uniform CombParams"), std::string::npos);
    // Text without markers comes back unchanged, with nothing put in front or behind.
    EXPECT_EQ(assemble_glow_shader("no markers"), "no markers");
}

// The swap system on its own: stores, the table and the system.
class GlowAssignTest : public ::testing::Test {
protected:
    // Only what apply_glow needs is set up, with no renderer. The system runs in PostUpdate, so
    // one app.update() is one pass over the meshes, and its results can be read as soon as the
    // call returns.
    void SetUp() override
    {
        app.init_asset<gpu::StandardMaterial>();
        app.init_asset<GlowMaterial>();
        app.init_resource<MapGlow>();
        app.add_systems(core::PostUpdate, apply_glow);
    }
    // Each call adds another default material, so two calls give two ids even though the contents
    // are equal. The swap goes by id.
    core::Handle<gpu::StandardMaterial> standard()
    {
        return app.world().resource_mut<core::Assets<gpu::StandardMaterial>>().add({});
    }
    void glows(const core::Handle<gpu::StandardMaterial>& material, GlowEntry entry)
    {
        MapGlow& glow = app.world().resource_mut<MapGlow>();
        // The index must be taken before the push: the size at this point is the position the new
        // entry is about to get, 0 for the first. Swapping the two lines would point every key one
        // past its entry.
        glow.by_material[material_key(material.id())] = glow.entries.size();
        glow.entries.push_back(std::move(entry));
    }
    // Passing no position leaves the entity without a Transform, which the swap has to cope with
    // too.
    core::Entity spawn(const core::Handle<gpu::StandardMaterial>& material, std::optional<glm::vec3> at)
    {
        const core::Entity e = app.world().spawn(gpu::MeshMaterial3d<gpu::StandardMaterial>{material});
        if (at)
            app.world().insert(e, core::Transform::from_translation(*at));
        return e;
    }
    core::App app;
    // Captures from before SetUp until the test ends. gtest builds a new fixture for each test, so
    // the counts below belong to one test alone.
    havenrun::EventCapture log;
};

// Glow materials are kept per source material in MapGlow::made: the first mesh creates one and the
// other nine take the same handle. The plain wall shows that materials outside the table are left
// alone.
TEST_F(GlowAssignTest, TenMeshesOfOneGlowingMaterialShareOneGlowMaterial)
{
    const auto glowing = standard();
    const auto plain = standard();
    glows(glowing, {.name = "Pkg.Lamp"});
    std::vector<core::Entity> lamps;
    for (int i = 0; i < 10; ++i)
        lamps.push_back(spawn(glowing, glm::vec3{1, 2, 3}));
    const core::Entity wall = spawn(plain, std::nullopt);
    app.update();

    const MapGlow& glow = app.world().resource<MapGlow>();
    EXPECT_EQ(glow.made.size(), 1u);
    EXPECT_EQ(glow.meshes_swapped, 10u);
    EXPECT_TRUE(glow.items.empty()); // nothing in the entry moves
    for (const core::Entity e : lamps) {
        // The old component must go when the new one is added, otherwise the mesh would carry both
        // materials.
        EXPECT_FALSE(app.world().get<gpu::MeshMaterial3d<gpu::StandardMaterial>>(e));
        ASSERT_TRUE(app.world().get<gpu::MeshMaterial3d<GlowMaterial>>(e));
        EXPECT_EQ(app.world().get<gpu::MeshMaterial3d<GlowMaterial>>(e)->material, glow.made.begin()->second);
    }
    EXPECT_TRUE(app.world().get<gpu::MeshMaterial3d<gpu::StandardMaterial>>(wall));
    EXPECT_EQ(log.fields_of("glow_material_made"),
              std::vector<std::string>{"material=Pkg.Lamp masked=false moves=false"});
    // Ten meshes are swapped but three positions are logged. Served units turn (x, y, z) into
    // (-50z, 50x, 50y), so (1, 2, 3) prints as (-150, 50, 100).
    EXPECT_EQ(log.fields_of("glow_mesh_at"), std::vector<std::string>(3, "material=Pkg.Lamp gu=(-150, 50, 100)"));
    EXPECT_EQ(log.fields_of("glow_meshes"),
              std::vector<std::string>{"swapped=10 total=10 glow_materials=1 moving=0"});

    // Later meshes reuse the material; swapped meshes are not visited again.
    spawn(glowing, std::nullopt);
    app.update();
    EXPECT_EQ(app.world().resource<MapGlow>().made.size(), 1u);
    // The first number counts this run and the second adds up over all runs, hence 1 and 11.
    EXPECT_EQ(log.fields_of("glow_meshes").back(), "swapped=1 total=11 glow_materials=1 moving=0");
    // The eleventh mesh adds no line because the three samples are used up, not because it has no
    // Transform: the next test logs a position for such a mesh.
    EXPECT_EQ(log.count("glow_mesh_at"), 3u);
    app.update();
    EXPECT_EQ(log.count("glow_meshes"), 2u); // a run that swaps nothing logs nothing
}

// An entry with a panner gets an item, which animate_static later walks; an entry without
// modifiers gets its material and no item, so it costs nothing per frame.
TEST_F(GlowAssignTest, MovingEntriesBecomeItemsAndPositionsPrintInServedUnits)
{
    core::Assets<gpu::Image> images;
    const auto a = standard();
    const auto b = standard();
    GlowEntry comb_free_mover{.name = "Pan"};
    comb_free_mover.glow_mods = {mat::Panner{}};
    glows(a, comb_free_mover);
    // The logged masked=true tells that the entry has a mask. With no glow texture beside it,
    // glow_params would still leave GLOW_MASKED off.
    glows(b, {.name = "Masked", .mask = images.add(solid_image({0, 0, 0, 0}))});
    spawn(a, std::nullopt);
    spawn(b, std::nullopt);
    app.update();
    const MapGlow& glow = app.world().resource<MapGlow>();
    ASSERT_EQ(glow.items.size(), 1u);
    // Items name their entry by its index in MapGlow::entries, so entries must keep their places
    // once items exist.
    EXPECT_EQ(glow.items[0].entry, 0u);
    EXPECT_EQ(log.fields_of("glow_material_made"),
              (std::vector<std::string>{"material=Pan masked=false moves=true", "material=Masked masked=true moves=false"}));
    // A mesh without a Transform is logged at the origin. The first served axis is the negated z,
    // so 0 becomes -0.
    EXPECT_EQ(log.fields_of("glow_mesh_at")[0], "material=Pan gu=(-0, 0, 0)"); // a negated zero keeps its sign
}

// Each look the sequence can reach later gets a mesh marked WarmUpOnly, which the renderer runs
// through its pipeline without showing it. The looks are gathered per material and duplicates are
// dropped.
TEST_F(GlowAssignTest, AMaterialFollowingSequencesGetsOneHiddenMeshPerOtherLook)
{
    core::Assets<gpu::Image> images;
    core::Assets<gpu::Mesh> meshes;
    const ImageHandle a = images.add(solid_image({255, 0, 0, 255}));
    const ImageHandle b = images.add(solid_image({0, 0, 255, 255}));
    const auto material = standard();
    GlowSequence sequence;
    GlowVariant bare;
    GlowVariant first;
    first.texture = a;
    GlowVariant second;
    second.texture = b;
    GlowVariant second_again = second; // the same look as `second`
    sequence.variants = {bare, first, second, second_again};
    glows(material, {.name = "Pkg.Flicker", .sequence = sequence});
    const core::Handle<gpu::Mesh> mesh = meshes.add({});
    // Two meshes share the material, yet the expected list below has each look once: hidden meshes
    // do not multiply with the number of users.
    for (int i = 0; i < 2; ++i) {
        const core::Entity e = spawn(material, std::nullopt);
        // The hidden meshes borrow this geometry, so an entity needs its Mesh3d before the swap
        // runs.
        app.world().insert(e, gpu::Mesh3d{mesh});
    }
    app.update();

    // The start shows the bare variant; the others: each textured look once
    // and the cross-fades between textured variants (the copy of `second`
    // adds only the fade between the two, which binds b twice).
    using Look = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>; // base, fade from, fade to
    std::vector<Look> looks;
    const auto& store = app.world().resource<core::Assets<GlowMaterial>>();
    for (auto [entity, hidden, drawn, with] :
         core::Query<core::Entity, const gpu::WarmUpOnly&, const gpu::Mesh3d&,
                     const gpu::MeshMaterial3d<GlowMaterial>&>(app.world())) {
        EXPECT_EQ(drawn.mesh, mesh);
        EXPECT_TRUE(app.world().get<world::map_change::MapScoped>(entity));
        const GlowMaterial* look = store.get(with.material);
        // The assertion ends the test here, since the next line dereferences the pointer.
        ASSERT_TRUE(look);
        looks.emplace_back(look->base.base_color_texture.id().index, look->extension.fade_from.id().index,
                           look->extension.fade_to.id().index);
    }
    // The order in which the query visits entities is not part of the contract, so both lists are
    // sorted before they are compared.
    std::ranges::sort(looks);
    const std::uint32_t none = ImageHandle{}.id().index;
    const std::uint32_t ia = a.id().index;
    const std::uint32_t ib = b.id().index;
    // Textured variants a, b, b give six ordered pairs: a to b twice, b to a twice and b to b
    // twice. Without duplicates three fades remain, and with the two plain looks that makes five.
    // The bare variant adds nothing, as it is already on show.
    std::vector<Look> expected{{ia, none, none}, {ib, none, none}, {none, ib, ia}, {none, ia, ib}, {none, ib, ib}};
    std::ranges::sort(expected);
    EXPECT_EQ(looks, expected);
}

TEST_F(GlowAssignTest, NothingHappensWithoutGlowingMaterials)
{
    const auto plain = standard();
    const core::Entity e = spawn(plain, std::nullopt);
    app.update();
    EXPECT_TRUE(app.world().get<gpu::MeshMaterial3d<gpu::StandardMaterial>>(e));
    EXPECT_TRUE(log.events().empty());
}

// A failed lookup must not be stored in made, or later meshes would be given a material that was
// never built. The refusal is logged the first time only, though two meshes ask for it.
TEST_F(GlowAssignTest, AMaterialMissingFromItsStoreIsTriedAgainWithTheNextMesh)
{
    auto missing = standard();
    glows(missing, {.name = "Gone"});
    const core::AssetId<gpu::StandardMaterial> id = missing.id();
    // The entity and the table go on using the id while the store no longer holds the material
    // behind it.
    app.world().resource_mut<core::Assets<gpu::StandardMaterial>>().remove(id);
    const core::Entity e = spawn(missing, std::nullopt);
    app.update();
    spawn(missing, std::nullopt);
    app.update();
    // The mesh keeps its standard material, so a refusal never leaves it without one.
    EXPECT_TRUE(app.world().get<gpu::MeshMaterial3d<gpu::StandardMaterial>>(e));
    EXPECT_TRUE(app.world().resource<MapGlow>().made.empty());
    EXPECT_FALSE(log.has("glow_meshes"));
    EXPECT_EQ(log.fields_of("glow_material_refused"),
              std::vector<std::string>{"material=Gone reason=standard_material_missing"}); // once
}

// Calls animate_static by hand with chosen times, so neither an app nor a clock is involved. The
// version of the stored material shows whether a call wrote to it.
TEST(GlowAnimation, StaticItemsFollowTheirListsAndLogDuringTheFirstSeconds)
{
    havenrun::EventCapture log;
    core::Assets<GlowMaterial> materials;
    MapGlow glow;
    GlowEntry entry{.name = "Scroll"};
    entry.glow_mods = {mat::Panner{0.5f, 1.0f, 0.0f}}; // pans u by 0.5 per second
    glow.entries.push_back(entry);
    const auto handle = materials.add({});
    glow.items.push_back({handle, 0});

    animate_static(glow, materials, 10.0f);
    const GlowMaterial& m = *materials.get(handle);
    // The expected transform comes from layer_at itself: this checks that the result lands in the
    // right fields, not the panner's arithmetic.
    const LayerTransform want = layer_at(entry.glow_mods, 10.0f);
    EXPECT_EQ(m.extension.params.glow_linear, want.linear);
    // The glow layer's offset fills the first two components; the other two stay 0 because no
    // other list here moves anything.
    EXPECT_EQ(m.extension.params.offsets, glm::vec4(want.offset, 0.0f, 0.0f));
    EXPECT_EQ(m.extension.params.mask_linear, glm::vec4(1, 0, 0, 1));
    const std::uint32_t version = m.version;
    EXPECT_GT(version, 0u);

    // The same values are not written again.
    animate_static(glow, materials, 10.0f);
    EXPECT_EQ(materials.get(handle)->version, version);

    // The log gate: 0.4 s later no events, 0.5 s after the last logging
    // frame again, and nothing after three seconds.
    const std::size_t first = log.count("glow_uv");
    // Two calls at 10.0 s gave one event: the second came 0 s after the last logging frame.
    EXPECT_EQ(first, 1u);
    animate_static(glow, materials, 10.4f);
    EXPECT_EQ(log.count("glow_uv"), 1u);
    // 10.0 and 10.5 are exact as floats, so the difference is exactly 0.5 and shows that the gate
    // includes its limit.
    animate_static(glow, materials, 10.5f);
    EXPECT_EQ(log.count("glow_uv"), 2u);
    // The three seconds run from the first animated frame, not from time zero: logging was open at
    // 10.0 s and is closed 3.5 s later.
    animate_static(glow, materials, 13.5f);
    EXPECT_EQ(log.count("glow_uv"), 2u);
    // The 42 characters end after the base offset's first number. That offset is 0 because only
    // the glow list has a panner.
    EXPECT_EQ(log.fields_of("glow_uv")[0].substr(0, 42), "material=Scroll t=10.00 base_offset=(0.000");
}

TEST(GlowAnimation, ItemsFollowingSequencesAreLeftToTheSequencePass)
{
    havenrun::EventCapture log;
    core::Assets<GlowMaterial> materials;
    MapGlow glow;
    // Ten entries with a sequence come first and a plain one last. All eleven have a panner, so
    // the sequence alone explains why an item is skipped.
    for (int i = 0; i < 11; ++i) {
        GlowEntry entry{.name = "E" + std::to_string(i)};
        if (i < 10)
            entry.sequence = GlowSequence{};
        entry.glow_mods = {mat::Panner{}};
        glow.entries.push_back(entry);
        glow.items.push_back({materials.add({}), static_cast<std::size_t>(i)});
    }
    animate_static(glow, materials, 1.0f);
    EXPECT_EQ(materials.get(glow.items[0].material)->version, 0u);
    EXPECT_GT(materials.get(glow.items[10].material)->version, 0u);
    // The log limit counts positions in the item list, skipped ones included. The first ten are
    // skipped and the eleventh lies beyond the limit, so no event appears although its material
    // was written.
    EXPECT_FALSE(log.has("glow_uv")); // the eleventh item is past the ten logged positions
}

// The glow material drawn offscreen by the real plugin.
class GlowDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.add_plugins(gpu::GpuPlugin{std::nullopt});
        // The renderer is looked up and checked before anything else uses it, as the rest of SetUp
        // and every test body dereference this pointer.
        r = gpu::renderer(app.world());
        if (!r)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
        app.add_plugins(GlowPlugin{});
        target = *r->create_offscreen_target(64, 64);
        gpu::Camera camera;
        camera.target.image = target;
        // Blue clear colour, so a discarded fragment shows up as pure blue in the alpha test.
        camera.clear = gpu::ClearColorConfig::custom({0, 0, 1, 1});
        // The view size of 2 fits the quad from -1 to 1 that spawn() adds, and the camera at z = 5
        // sees it well inside the range 0 to 100.
        camera.projection = gpu::Orthographic{2.0f, 0.0f, 100.0f};
        app.world().spawn(camera, core::Transform::from_translation({0, 0, 5}));
    }
    ImageHandle image(std::array<std::uint8_t, 4> rgba)
    {
        return app.world().resource_mut<core::Assets<gpu::Image>>().add(solid_image(rgba));
    }
    // Hands back the handle so that a test can edit the same material between frames instead of
    // spawning another mesh.
    core::Handle<GlowMaterial> spawn(GlowMaterial material)
    {
        auto& meshes = app.world().resource_mut<core::Assets<gpu::Mesh>>();
        auto handle = app.world().resource_mut<core::Assets<GlowMaterial>>().add(std::move(material));
        app.world().spawn(core::Transform{}, gpu::Mesh3d{meshes.add(gpu::Mesh{gpu::testing::quad(-1, -1, 1, 1, 0)})},
                          gpu::MeshMaterial3d<GlowMaterial>{handle});
        return handle;
    }
    gpu::testing::Pixel centre_after_frame()
    {
        const std::optional<gpu::CapturedImage> image = gpu::testing::read_frame(app, *r, target);
        return image ? gpu::testing::pixel_at(*image, 32, 32) : gpu::testing::Pixel{};
    }
    core::App app;
    gpu::Renderer* r = nullptr;
    gpu::TargetId target;
};

// The stored (sRGB-encoded) value of a linear channel, 0..1.
float stored(float linear)
{
    // Linear 0.2 gives 0.4845, which is 124 of 255. The mixing tests need this encoding because
    // the glow shader blends encoded values.
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

TEST_F(GlowDrawTest, AMaskedGlowMixesStoredValuesByTheMaskAlpha)
{
    GlowMaterial m;
    // Unlit, so the pixel depends on the material's own values and no light has to be set up.
    m.base.unlit = true;
    m.base.base_color = {0.2f, 0.2f, 0.2f, 1.0f};
    const auto handle = spawn(m);
    // Without flags the material draws like the standard one.
    const int grey = gpu::testing::srgb8(0.2f);
    gpu::testing::expect_near(centre_after_frame(), {grey, grey, grey});

    // Glow red through a mask of alpha 64/255: three quarters lit, one quarter glow.
    GlowMaterial* glowing = app.world().resource_mut<core::Assets<GlowMaterial>>().get_mut(handle);
    glowing->extension.glow = image({255, 0, 0, 255});
    glowing->extension.mask = image({0, 0, 0, 64});
    glowing->extension.params.flags = GLOW_LAYER | GLOW_MASKED;
    // Plain field writes announce nothing by themselves, so each edit in the drawn tests closes
    // with modified() before the next frame.
    glowing->modified();
    const float a = 64.0f / 255.0f;
    const float lit = stored(0.2f);
    // With a = 0.251 and lit = 0.4845 red is 157 and the other channels are 93. Mixing in linear
    // light would give a red of about 170, well away from this.
    const int red = static_cast<int>(std::lround(((1 - a) * lit + a) * 255.0f));
    const int rest = static_cast<int>(std::lround((1 - a) * lit * 255.0f));
    gpu::testing::expect_near(centre_after_frame(), {red, rest, rest});

    // The colour modifier scales stored values: half the red channel.
    glowing = app.world().resource_mut<core::Assets<GlowMaterial>>().get_mut(handle);
    glowing->extension.params.flags |= GLOW_CMOD;
    glowing->extension.params.cmod = {0.5f, 1.0f, 1.0f, 1.0f};
    glowing->modified();
    // The modifier applies to the lit part and the glow alike: 157 halves to 78.5, which lround
    // takes to 79.
    gpu::testing::expect_near(centre_after_frame(), {static_cast<int>(std::lround(red * 0.5f)), rest, rest});
}

TEST_F(GlowDrawTest, TheCombinerColoursTheBaseOrTheGlow)
{
    // One stage that takes its texture (slot 0) for colour and alpha.
    combiner::CombSource source;
    source.textures[0] = image({0, 255, 0, 255});
    source.params.count = 1;
    source.params.stages[0].ops = {2, 2, 1, 0};
    source.params.stages[0].alpha_ops = {2, 2, 1, 0};

    GlowMaterial m;
    m.base.unlit = true;
    m.base.base_color = {1.0f, 0.0f, 1.0f, 1.0f};
    // Fills the extension's combiner block from the source. The comb flags are set apart from it,
    // which is why the first frame still shows plain magenta.
    glow_layer_params(m.extension, source, 0.0f);
    const auto handle = spawn(m);
    // Flag 0: the stages are worked out and left unused.
    gpu::testing::expect_near(centre_after_frame(), {255, 0, 255});

    // Bit 1: the base colour times the stages' colour (magenta times green).
    GlowMaterial* edited = app.world().resource_mut<core::Assets<GlowMaterial>>().get_mut(handle);
    edited->extension.comb.flags = combiner::comb_flag::colours_base;
    edited->modified();
    gpu::testing::expect_near(centre_after_frame(), {0, 0, 0});

    // Bit 4: the stages' colour stands in for the glow texture's.
    edited = app.world().resource_mut<core::Assets<GlowMaterial>>().get_mut(handle);
    // Base magenta, stage green and glow blue are three different colours, so the pixel tells
    // which input reached the screen.
    edited->extension.comb.flags = combiner::comb_flag::glow_colour;
    edited->extension.glow = image({0, 0, 255, 255});
    edited->extension.params.flags = GLOW_LAYER;
    edited->modified();
    gpu::testing::expect_near(centre_after_frame(), {0, 255, 0});
    edited = app.world().resource_mut<core::Assets<GlowMaterial>>().get_mut(handle);
    // GLOW_LAYER is still set, so clearing the combiner flag brings back the glow texture's own
    // blue.
    edited->extension.comb.flags = 0;
    edited->modified();
    gpu::testing::expect_near(centre_after_frame(), {0, 0, 255});

    // The block without a combiner: no stages, whatever the texture.
    edited = app.world().resource_mut<core::Assets<GlowMaterial>>().get_mut(handle);
    glow_layer_params(edited->extension, std::nullopt, 0.0f);
    // With this flag a green stage left over from before would turn magenta to black. With the
    // flag at 0 the check would pass without proving that the chain is empty.
    edited->extension.comb.flags = combiner::comb_flag::colours_base; // an empty chain leaves white
    edited->extension.params.flags = 0;
    edited->modified();
    gpu::testing::expect_near(centre_after_frame(), {255, 0, 255});
}

TEST_F(GlowDrawTest, TheAlphaTestDiscardsBelowTheReference)
{
    GlowMaterial m;
    m.base.unlit = true;
    // Blend mode leaves discarding to the glow alpha test alone. The pixel that passes is white at
    // half strength over blue, so its red is well above 150.
    m.base.alpha_mode = gpu::BlendMode::Blend;
    m.base.base_color = {1.0f, 1.0f, 1.0f, 0.5f};
    m.extension.params.flags = GLOW_ALPHA_TEST;
    m.extension.params.alpha_ref = 0.5f; // equal passes
    const auto handle = spawn(m);
    const gpu::testing::Pixel passed = centre_after_frame();
    EXPECT_GT(passed.r, 150);
    GlowMaterial* edited = app.world().resource_mut<core::Assets<GlowMaterial>>().get_mut(handle);
    edited->extension.params.alpha_ref = 0.51f;
    edited->modified();
    // Alpha 0.5 is below 0.51, so nothing is drawn and the clear colour must match exactly, with
    // tolerance 0.
    gpu::testing::expect_near(centre_after_frame(), {0, 0, 255}, 0);
}

} // namespace
} // namespace render::glow
