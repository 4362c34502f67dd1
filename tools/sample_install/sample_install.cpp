#include "sample_install.hpp"
#include "sample_arena.hpp"
#include "sample_characters.hpp"
#include "sample_effects.hpp"
#include "sample_gui.hpp"
#include "sample_loading.hpp"
#include "sample_menus.hpp"
#include "sample_nav.hpp"
#include "sample_parts.hpp"
#include "sample_rooms.hpp"
#include "sample_shop.hpp"
#include "sample_trader.hpp"
#include "sample_waves.hpp"
#include "sample_weapon_shapes.hpp"
#include "sample_weapon_kit.hpp"
#include "sample_weapons.hpp"
#include "sample_zeds.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <array>
#include <cmath>
#include <exception>
#include <optional>
#include <tuple>
#include <functional>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

constexpr const char* MESHES = "SampleMeshes";
constexpr const char* CASING_MESH = "Casing";
// The event the relay fires when the alarm's script has run.
constexpr const char* RELAYED_EVENT = "SampleRelayed";
// The animated decorations' meshes; the helicopter and the robot wait for the alarm.
constexpr const char* DECORATIONS = "SampleDecorations";
constexpr const char* DECORATION_EVENT = "SampleAlarm";
// The window's tag, which the trigger in front of it fires.
constexpr const char* WINDOW_EVENT = "SampleWindow";

// ---- textures: one of each stored form the readers decode

ByteVec rgba8_bricks()
{
    ByteVec pixels;
    for (std::uint32_t y = 0; y < TEXTURE_SIZE; ++y) {
        for (std::uint32_t x = 0; x < TEXTURE_SIZE; ++x) {
            const std::uint32_t row = y / 16;
            const bool mortar = y % 16 == 0 || (x + (row % 2) * 16) % 32 == 0;
            const std::uint8_t shade = static_cast<std::uint8_t>(150 + (x * 7 + y * 13) % 40);
            const ByteVec texel = mortar ? ByteVec{200, 196, 186, 255}
                                         : ByteVec{shade, static_cast<std::uint8_t>(shade / 3), 40, 255};
            pixels.insert(pixels.end(), texel.begin(), texel.end());
        }
    }
    return pixels;
}

ByteVec p8_tiles()
{
    ByteVec indices;
    for (std::uint32_t y = 0; y < TEXTURE_SIZE; ++y)
        for (std::uint32_t x = 0; x < TEXTURE_SIZE; ++x)
            indices.push_back(static_cast<std::uint8_t>(((x / 16 + y / 16) % 2) * 2 + ((x % 16 == 0 || y % 16 == 0) ? 1 : 0)));
    return indices;
}

std::vector<std::array<std::uint8_t, 4>> tile_palette()
{
    std::vector<std::array<std::uint8_t, 4>> colours(256, {0, 0, 0, 255});
    colours[0] = {70, 110, 160, 255};
    colours[1] = {30, 40, 60, 255};
    colours[2] = {200, 200, 190, 255};
    colours[3] = {30, 40, 60, 255};
    return colours;
}

// Blocks of two colours in a diagonal pattern, so the decoded picture is not flat.
ByteVec dxt_blocks(bool with_alpha)
{
    ByteVec blocks;
    const std::uint32_t count = (TEXTURE_SIZE / 4) * (TEXTURE_SIZE / 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (with_alpha)
            for (std::uint8_t b : t::dxt5_alpha_block(255, 96, (i % 3 == 0) ? 0x249249249249ull : 0))
                blocks.push_back(b);
        const std::uint16_t light = with_alpha ? 0x9E7F : 0xC618; // pale blue / light grey (5:6:5)
        const std::uint16_t dark = with_alpha ? 0x2945 : 0x4208;
        for (std::uint8_t b : t::dxt_colour_block(light, dark, (i % 2) ? 0x55AA55AAu : 0xAA55AA55u))
            blocks.push_back(b);
    }
    return blocks;
}

// Opaque grey whose alpha rises from the left edge to the right: the blend of
// the upper terrain layer and the density of its decoration.
ByteVec rgba8_ramp()
{
    ByteVec pixels;
    for (std::uint32_t y = 0; y < TEXTURE_SIZE; ++y)
        for (std::uint32_t x = 0; x < TEXTURE_SIZE; ++x)
            for (const std::uint8_t b : {std::uint8_t(128), std::uint8_t(128), std::uint8_t(128),
                                         static_cast<std::uint8_t>(x * 255 / (TEXTURE_SIZE - 1))})
                pixels.push_back(b);
    return pixels;
}

// Meadow grass and sand, RGBA8 with their whole mip chain (box-filtered down
// to 1 x 1): the terrain and its shrubs are seen at a distance.
ByteVec rgba8_meadow(bool sand)
{
    ByteVec pixels;
    for (std::uint32_t y = 0; y < TEXTURE_SIZE; ++y)
        for (std::uint32_t x = 0; x < TEXTURE_SIZE; ++x) {
            const auto speckle = static_cast<std::uint8_t>((x * 13 + y * 29) % 48);
            const ByteVec texel = sand ? ByteVec{static_cast<std::uint8_t>(90 + speckle / 2), 170, 200, 255}
                                       : ByteVec{40, static_cast<std::uint8_t>(120 + speckle), 50, 255};
            pixels.insert(pixels.end(), texel.begin(), texel.end());
        }
    return pixels;
}

// A material sequence showing each material for a second, fading into the second.
std::int32_t add_sequence(t::PackageWriter& writer, const char* name, std::int32_t first, std::int32_t second)
{
    return add_object(writer, "MaterialSequence", name, [&](t::PropertyWriter& p) {
        t::PropertyWriter show(writer), fade(writer);
        show.add_byte("Action", 0).add_float("Time", 1.0f).add_object("Material", first);
        fade.add_byte("Action", 1).add_float("Time", 1.0f).add_object("Material", second);
        p.add_struct_array("SequenceItems", {show, fade}).add_float("TotalTime", 2.0f);
    });
}

// The corridor's materials: walls glowing in bands of ember light, a floor of
// flagstones with a fine detail texture over them, a ceiling that fades from
// combined stages to frost, and bricks under drifting ember light for the
// beacon down the corridor.
void corridor_materials(t::PackageWriter& writer, std::int32_t bricks, std::int32_t stages, std::int32_t frost)
{
    add_sequence(writer, "FlickerCeiling", stages, frost);
    const std::int32_t ember = add_mipped_texture(writer, "Ember", rgba8_of([](std::uint32_t x, std::uint32_t) {
        return std::array<std::uint8_t, 4>{20, static_cast<std::uint8_t>(90 + x), 250, 255};
    }));
    const std::int32_t bands = add_mipped_texture(writer, "EmberBands", rgba8_of([](std::uint32_t, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{0, 0, 0, static_cast<std::uint8_t>(y % 16 < 6 ? 255 : 0)};
    }));
    add_object(writer, "Shader", "EmberWall", [&](t::PropertyWriter& p) {
        p.add_object("Diffuse", bricks).add_object("SelfIllumination", ember).add_object("SelfIlluminationMask", bands);
    });
    // The same ember light drifting sideways over bricks, without a sequence.
    const std::int32_t drift = add_object(writer, "TexPanner", "EmberDrift", [&](t::PropertyWriter& p) {
        p.add_object("Material", ember).add_rotator("PanDirection", 0, 16384, 0).add_float("PanRate", 0.25f);
    });
    add_object(writer, "Shader", "PanningEmber", [&](t::PropertyWriter& p) {
        p.add_object("Diffuse", bricks).add_object("SelfIllumination", drift);
    });
    const std::int32_t grain = add_mipped_texture(writer, "Grain", rgba8_of([](std::uint32_t x, std::uint32_t y) {
        const auto v = static_cast<std::uint8_t>(112 + (x * 37 + y * 91) % 32);
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    }));
    add_mipped_texture(writer, "Flagstones",
                       rgba8_of([](std::uint32_t x, std::uint32_t y) {
                           const bool joint = x % 32 < 2 || y % 32 < 2;
                           const auto v = static_cast<std::uint8_t>(joint ? 90 : 170);
                           return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(v - 20), v, v, 255};
                       }),
                       [&](t::PropertyWriter& p) { p.add_object("Detail", grain).add_float("DetailScale", 4.0f); });
}

ByteVec texture_package()
{
    t::PackageWriter writer;
    const std::int32_t bricks = add_texture(writer, "Bricks", FORMAT_RGBA8, rgba8_bricks());
    const std::int32_t ramp = add_texture(writer, "Ramp", FORMAT_RGBA8, rgba8_ramp());
    // The first-person weapons' finish: a magenta nothing else in the sample has.
    add_texture(writer, "GunFinish", FORMAT_RGBA8, rgba8_of([](std::uint32_t, std::uint32_t) { return Texel{255, 0, 255, 255}; }));
    add_mipped_texture(writer, "Meadow", rgba8_meadow(false));
    add_mipped_texture(writer, "Sand", rgba8_meadow(true));
    const std::int32_t palette = writer.add_export(t::ExportSpec{
        .class_ref = writer.import_class("Engine", "Palette"),
        .name = "TilesPal",
        .data = t::concat({t::PropertyWriter(writer).bytes(), t::palette_body(tile_palette())})});
    add_texture(writer, "Tiles", FORMAT_P8, p8_tiles(), palette);
    const std::int32_t metal = add_texture(writer, "Metal", FORMAT_DXT1, dxt_blocks(false));
    const std::int32_t frost = add_texture(writer, "Frost", FORMAT_DXT5, dxt_blocks(true));
    // Frost-on-metal stages: the corridor's ceiling shows them, and caps add them over what lies behind.
    const std::int32_t mix = add_object(writer, "Combiner", "FrostMix", [&](t::PropertyWriter& p) {
        p.add_object("Material1", metal).add_object("Material2", frost).add_byte("CombineOperation", 2);
    });
    corridor_materials(writer, bricks, mix, frost);
    add_object(writer, "FinalBlend", "GlintCaps", [&](t::PropertyWriter& p) {
        p.add_object("Material", mix).add_byte("FrameBufferBlending", 4);
    });
    // Frost seen through: the sky zone's cloud.
    add_object(writer, "FinalBlend", "SmokyFrost", [&](t::PropertyWriter& p) {
        p.add_object("Material", frost).add_byte("FrameBufferBlending", 2);
    });
    // Bricks that reflect a frosty cube where the ramp's alpha lets them.
    const std::int32_t cube = add_object(writer, "Cubemap", "FrostCube", [&](t::PropertyWriter& p) {
        for (std::uint32_t face = 0; face < 6; ++face)
            p.add_object("Faces", face % 2 ? metal : frost, face);
    });
    const std::int32_t reflection =
        add_object(writer, "TexEnvMap", "FrostReflection", [&](t::PropertyWriter& p) { p.add_object("Material", cube); });
    add_object(writer, "Combiner", "ShinyBricks", [&](t::PropertyWriter& p) {
        p.add_byte("CombineOperation", 5).add_object("Material1", reflection).add_object("Material2", bricks);
        p.add_object("Mask", ramp);
    });
    return writer.build();
}

// The cracked look a struck window pane takes: pale lines over clear glass.
ByteVec lab_package()
{
    t::PackageWriter writer;
    const std::int32_t cracks = add_mipped_texture(writer, "CrackedPane", rgba8_of([](std::uint32_t x, std::uint32_t y) {
        const bool crack = (x + y) % 21 == 0 || (x * 3 + 64 - y) % 29 == 0;
        return crack ? std::array<std::uint8_t, 4>{235, 235, 235, 255} : std::array<std::uint8_t, 4>{200, 190, 180, 40};
    }));
    add_object(writer, "Shader", "ShaderCrackedGlass", [&](t::PropertyWriter& p) { p.add_object("Diffuse", cracks); });
    return writer.build();
}

// ---- meshes

// A static mesh export whose properties name `material` for its one section.
struct MeshExport {
    std::int32_t ref;
    ByteVec properties;
    t::StaticMeshSpec mesh;
};

MeshExport add_mesh(t::PackageWriter& writer, const char* name, std::int32_t material, t::StaticMeshSpec mesh)
{
    t::PropertyWriter element(writer), properties(writer);
    element.add_object("Material", material);
    properties.add_struct_array("Materials", {element});
    const std::int32_t ref =
        writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", "StaticMesh"), .name = name});
    return {ref, properties.bytes(), std::move(mesh)};
}

// A body holds its own file offset, and the tables before the bodies hold
// their sizes: the first round gives every body its size, the second places
// each at offsets that no longer move.
ByteVec build_meshes(t::PackageWriter& writer, const std::vector<MeshExport>& meshes)
{
    ByteVec bytes;
    for (int round = 0; round < 2; ++round)
        for (const MeshExport& mesh : meshes)
            bytes = t::build_two_pass(writer, mesh.ref, [&](std::size_t offset) {
                return t::concat({mesh.properties, t::static_mesh_body(mesh.mesh, mesh.properties.size(), offset)});
            });
    return bytes;
}

// A crossed pair of upright 24 x 32 unit cards: a shrub for the terrain
// decoration; and the spent casing the shell-eject emitters throw.
ByteVec mesh_package()
{
    t::PackageWriter writer;
    const std::int32_t textures = writer.add_import({"Core", "Package", 0, "SampleTextures"});
    t::StaticMeshSpec shrub;
    shrub.box = {-12, -12, 0, 12, 12, 32};
    shrub.sections = {{0, 4}};
    shrub.vertices = {{-12, 0, 0, 0, 1, 0}, {12, 0, 0, 0, 1, 0}, {12, 0, 32, 0, 1, 0}, {-12, 0, 32, 0, 1, 0},
                      {0, -12, 0, 1, 0, 0}, {0, 12, 0, 1, 0, 0}, {0, 12, 32, 1, 0, 0}, {0, -12, 32, 1, 0, 0}};
    shrub.uv_streams = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    shrub.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    std::vector<MeshExport> meshes = {
        add_mesh(writer, "Shrub", writer.add_import({"Engine", "Texture", textures, "Meadow"}), std::move(shrub)),
        add_mesh(writer, CASING_MESH, writer.add_import({"Engine", "Texture", textures, "Metal"}), casing_mesh()),
    };
    // The level's pickups: a weapon case, an ammunition crate, a wad of cash,
    // a vest and the heavier vest one placement draws instead.
    const auto pickup_mesh = [](std::array<float, 3> half) {
        t::StaticMeshSpec mesh = box_mesh(half, 0.0f);
        mesh.sections = {{0, 12}};
        return mesh;
    };
    const std::int32_t metal = writer.add_import({"Engine", "Texture", textures, "Metal"});
    const std::int32_t sand = writer.add_import({"Engine", "Texture", textures, "Sand"});
    for (auto [name, material, half] : std::vector<std::tuple<const char*, std::int32_t, std::array<float, 3>>>{
             {"WeaponCase", metal, {14, 5, 4}},
             {"AmmoCrate", metal, {9, 9, 7}},
             {"CashWad", sand, {5, 3, 1}},
             {"VestMesh", sand, {10, 4, 8}},
             {"ArmouredVest", metal, {12, 5, 8}},
         })
        meshes.push_back(add_mesh(writer, name, material, pickup_mesh(half)));
    // Each weapon's pickup in the weapon's own shape, twice its size in the hand.
    const std::int32_t skins = writer.add_import({"Core", "Package", 0, WEAPON_SKINS});
    for (const weapon_kit::Sale& sale : weapon_kit::sales())
        meshes.push_back(add_mesh(writer, (std::string(sale.mesh) + "PickupMesh").c_str(),
                                  writer.add_import({"Engine", "Texture", skins, sale.finish}),
                                  weapon_pickup_mesh(sale.mesh, 2.0f)));
    return build_meshes(writer, meshes);
}

// The boss's rocket, a long casing.
ByteVec rocket_mesh_package()
{
    t::PackageWriter writer;
    const std::int32_t textures = writer.add_import({"Core", "Package", 0, "SampleTextures"});
    t::StaticMeshSpec rocket = box_mesh({2.0f, 2.0f, 12.0f}, 0.0f);
    rocket.sections = {{0, 12}};
    const std::vector<MeshExport> meshes = {
        add_mesh(writer, "LAWRocket", writer.add_import({"Engine", "Texture", textures, "Metal"}), std::move(rocket))};
    return build_meshes(writer, meshes);
}

// ---- sounds

ByteVec sound_package()
{
    return sound_package_of({{"Hum", tone_wav(110.0, 22050, 22050, true)}});
}

using Sounds = std::vector<std::pair<std::string, ByteVec>>;

// The sounds the program names itself (the trader's radio, her beeps and
// replies, the pickup of a vest, the walking player's steps, jumps and
// landings), each a short tone of its own pitch, by package.
std::vector<std::pair<std::string, Sounds>> named_sounds()
{
    constexpr std::uint32_t rate = 11025;
    const auto tones = [&](std::initializer_list<const char*> names, double first) {
        Sounds sounds;
        double frequency = first;
        for (const char* name : names) {
            sounds.emplace_back(name, tone_wav(frequency, rate, rate / 4, false));
            frequency *= 1.125;
        }
        return sounds;
    };
    return {
        {"BH_Trader",
         tones({"Radio_Moving", "Radio_AlmostOpen", "Radio_ShopsOpen", "Radio_LastWave", "Radio_ThirtySeconds",
                "Radio_TenSeconds", "Radio_Closed", "Walkie_Beep", "TooExpensive", "TooHeavy"},
               330.0)},
        {"BHWeaponSound", tones({"bullethitflesh2", "bullethitglass", "bullethitglass2"}, 180.0)},
        {"BH_InventorySnd", tones({"Vest_Pickup", "Ammo_GenericPickup"}, 520.0)},
        // The sample maps' floors are of the default surface kind.
        {"BH_PlayerGlobalSnd", tones({"Player_StepDefault", "Player_LandDefault", "Player_LandDirt", "Zedtime_Enter",
                                      "Zedtime_Exit"},
                                     150.0)},
        {"Inf_Player", tones({"footsteps.JumpDirt", "playerhurt.Wounding", "playerdeath.Headshot"}, 260.0)},
        // The breathing of a badly hurt player.
        {"BHPlayerSound", tones({"Malebreath"}, 120.0)},
        // A shot that strikes the default surface, and a pellet that glances off a wall.
        {"ProjectileSounds", tones({"Bullets.Impact_Dirt", "Bullets.Impact_Metal"}, 600.0)},
    };
}

// The robot's music, in its group as the program names it.
ByteVec robot_sound_package()
{
    return sound_package_of({{"MechanicalDancer.breakbeat_freak", tone_wav(220.0, 11025, 2756, false)}});
}

// A banner that flies, lands as a helicopter and dances as a robot.
ByteVec decoration_package()
{
    t::BannerPackageSpec spec;
    spec.sequences = {"Fly", "Land_London", "RobotDance"};
    spec.rate = 6.0f; // a swing in 4/3 s: screenshots a second apart catch it elsewhere
    spec.texture_package = "SampleTextures";
    spec.texture = "Meadow";
    return t::banner_package(spec);
}

// ---- maps

// The baked light of every side: one page, brighter on its first half.
constexpr std::uint32_t LIGHT_PAGE_SIZE = 16;
constexpr std::uint8_t LIGHT_BRIGHT = 200, LIGHT_DIM = 70;

t::LightmapTextureSpec light_page()
{
    const auto level = [](std::uint32_t size) {
        ByteVec texels;
        for (std::uint32_t y = 0; y < size; ++y)
            for (std::uint32_t x = 0; x < size; ++x) {
                const std::uint8_t v = x < size / 2 ? LIGHT_BRIGHT : LIGHT_DIM;
                texels.insert(texels.end(), {v, v, v, 255});
            }
        return texels;
    };
    t::LightmapTextureSpec page;
    page.stamp = page.data_stamp = 1;
    page.width = page.height = LIGHT_PAGE_SIZE;
    page.mips = {level(LIGHT_PAGE_SIZE), level(LIGHT_PAGE_SIZE / 2)};
    return page;
}

// A side's corners on the whole light page, in the order of its vertex pool.
// The page's halves split the side along its first edge, or along its second
// when `turned` (the floor: its halves lie left and right of the player start).
t::SectionSpec lit_section(bool turned)
{
    t::SectionSpec section;
    section.lightmap_texture = 0;
    const float u[4] = {0, 1, 1, 0};
    const float v[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        section.vertices.push_back({0, 0, 0, 0, 0, turned ? v[i] : u[i], turned ? u[i] : v[i], 0, 0, 0});
    return section;
}


// The ceiling shows the sky zone instead of itself.
constexpr std::uint32_t SURFACE_FAKE_BACKDROP = 0x80;

} // namespace

t::ModelSpec empty_model()
{
    t::ModelSpec model;
    model.vectors = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0},
                     {0.25f, 0, 0}, {0, 0.25f, 0}, {0, 0, -0.25f}};
    model.lighting = t::LightingSpec{};
    model.lighting->textures = {light_page()};
    return model;
}

namespace {

// One BSP polygon: corners, the indices of its normal and texture axes in the
// model's vectors, material, flags and plane.
struct Quad {
    std::array<t::Vec3, 4> corners;
    std::int32_t normal, u, v, material;
    std::uint32_t flags;
    std::array<float, 4> plane;
};

// The quad as its own node and surface, chained after the model's earlier nodes.
void add_quad(t::ModelSpec& model, const Quad& quad, const BoxLook& look)
{
    // The zone-splitting nodes ahead of the quads have no polygon and keep their own children.
    if (!model.nodes.empty() && model.nodes.back().vertex_count > 0)
        model.nodes.back().front = static_cast<std::int32_t>(model.nodes.size());
    t::NodeSpec node;
    if (look.lit) {
        node.section = static_cast<std::int32_t>(model.lighting->sections.size());
        model.lighting->sections.push_back(lit_section(quad.normal == 0));
    }
    node.plane = quad.plane;
    node.zone_front = look.zone;
    node.vertex_pool = static_cast<std::int32_t>(model.vertex_pool.size());
    node.vertex_count = 4;
    node.surface = static_cast<std::int32_t>(model.surfaces.size());
    for (const t::Vec3& corner : quad.corners) {
        model.vertex_pool.push_back(static_cast<std::int32_t>(model.points.size()));
        model.points.push_back(corner);
    }
    model.surfaces.push_back(t::SurfaceSpec{.material = quad.material, .flags = quad.flags, .base = 0,
                                            .normal = quad.normal, .texture_u = quad.u, .texture_v = quad.v});
    model.nodes.push_back(node);
}

// The west wall of the box as a quad, or as three around its doorway.
std::vector<Quad> west_wall(const Box& box, std::int32_t material, const std::optional<Doorway>& door)
{
    const auto [x0, y0, z0] = box.min;
    const auto [x1, y1, z1] = box.max;
    const auto wall = [&](float ya, float yb, float za, float zb) {
        return Quad{{{{x0, ya, za}, {x0, yb, za}, {x0, yb, zb}, {x0, ya, zb}}}, 2, 7, 8, material, 0, {1, 0, 0, x0}};
    };
    if (!door)
        return {wall(y0, y1, z0, z1)};
    return {wall(y0, door->y0, z0, z1), wall(door->y1, y1, z0, z1), wall(door->y0, door->y1, z0 + door->height, z1)};
}

// The east wall of the box as a quad, or as three around its doorway.
std::vector<Quad> east_wall(const Box& box, std::int32_t material, const std::optional<Doorway>& door)
{
    const auto [x0, y0, z0] = box.min;
    const auto [x1, y1, z1] = box.max;
    const auto wall = [&](float ya, float yb, float za, float zb) {
        return Quad{{{{x1, ya, za}, {x1, ya, zb}, {x1, yb, zb}, {x1, yb, za}}}, 3, 7, 8, material, 0, {-1, 0, 0, -x1}};
    };
    if (!door)
        return {wall(y0, y1, z0, z1)};
    return {wall(y0, door->y0, z0, z1), wall(door->y1, y1, z0, z1), wall(door->y0, door->y1, z0 + door->height, z1)};
}

} // namespace

void add_box(t::ModelSpec& model, const Box& box, const BoxLook& look)
{
    const auto [x0, y0, z0] = box.min;
    const auto [x1, y1, z1] = box.max;
    const auto [floor, walls, ceiling] = look.materials;
    std::vector<Quad> quads = {
        {{{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}}}, 0, 6, 7, floor, 0, {0, 0, 1, z0}},
        {{{{x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}}}, 1, 6, 7, ceiling, look.ceiling_flags,
         {0, 0, -1, -z1}},
        {{{{x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}}}, 4, 6, 8, walls, 0, {0, 1, 0, y0}},   // south
        {{{{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}}, 5, 6, 8, walls, 0, {0, -1, 0, -y1}}, // north
    };
    if (!look.open_west)
        for (const Quad& quad : west_wall(box, walls, look.west_doorway))
            quads.push_back(quad);
    if (!look.open_east)
        for (const Quad& quad : east_wall(box, walls, look.east_doorway))
            quads.push_back(quad);
    for (const Quad& quad : quads)
        add_quad(model, quad, look);
}

namespace {

// ---- static meshes

// A 64-unit crate standing on its origin: four sides in the first section,
// top and bottom in the second, 24 vertices with face normals.
std::int32_t crate_mesh(t::LevelBuilder& level, std::int32_t sides, std::int32_t caps)
{
    t::PackageWriter& writer = level.writer();
    t::PropertyWriter properties(writer);
    t::PropertyWriter side_material(writer);
    side_material.add_object("Material", sides);
    t::PropertyWriter cap_material(writer);
    cap_material.add_object("Material", caps);
    properties.add_struct_array("Materials", {side_material, cap_material});

    // Sides first, then top and bottom.
    t::StaticMeshSpec mesh = box_mesh({32, 32, 32}, 32);
    mesh.sections = {{0, 8}, {24, 4}};
    mesh.collision_part = false;
    const ByteVec head = properties.bytes();
    return level.object("StaticMesh", "Crate", t::concat({head, t::static_mesh_body(mesh, head.size(), 0)}));
}

// Stored light of the crate: warm at the top, dark at the foot.
std::int32_t crate_light(t::LevelBuilder& level)
{
    std::vector<std::array<std::uint8_t, 4>> colours;
    for (int i = 0; i < 24; ++i) {
        const bool high = (i % 4) >= 2 || i >= 16;
        colours.push_back(high ? std::array<std::uint8_t, 4>{200, 170, 120, 255}
                               : std::array<std::uint8_t, 4>{70, 60, 50, 255});
    }
    return level.object("StaticMeshInstance", "CrateLight", t::instance_colours_data(level.writer(), colours));
}

// Places the crates and the lift; gives the crate mesh.
std::int32_t add_crates(t::LevelBuilder& level, std::int32_t sides, std::int32_t caps, std::int32_t shiny_sides,
                        std::int32_t glint_caps, const t::Vec3& at)
{
    const std::int32_t crate = crate_mesh(level, sides, caps);
    auto lit = level.properties();
    lit.add_object("StaticMesh", crate)
        .add_array("Skins", 1, t::ref_elements({shiny_sides}))
        .add_object("StaticMeshInstance", crate_light(level))
        .add_vector("Location", at[0], at[1] + 96.0f, at[2]);
    level.actor("StaticMeshActor", "LitCrate", lit);
    auto mirrored = level.properties();
    mirrored.add_object("StaticMesh", crate)
        .add_array("Skins", 2, t::ref_elements({0, glint_caps}))
        .add_vector("Location", at[0], at[1] - 96.0f, at[2])
        .add_rotator("Rotation", 0, 8192, 0)
        .add_vector("DrawScale3D", -1.0f, 1.0f, 1.5f);
    level.actor("StaticMeshActor", "MirroredCrate", mirrored);

    // A lift that rises and sinks for ever.
    auto lift = level.properties();
    lift.add_object("StaticMesh", crate)
        .add_vector("Location", at[0], at[1], at[2])
        .add_vector("BasePos", at[0], at[1], at[2])
        .add_name("InitialState", "ConstantLoop")
        .add_bool("bBlockNonZeroExtentTraces", true)
        .add_struct("KeyPos", "Vector", t::ByteWriter().f32(0).f32(0).f32(96).take(), 1);
    level.actor("Mover", "Lift", lift);
    return crate;
}

// A door behind the player start that the trigger beside the start opens.
std::int32_t add_door(t::LevelBuilder& level, std::int32_t mesh, const t::Vec3& at)
{
    auto door = level.properties();
    door.add_object("StaticMesh", mesh)
        .add_vector("Location", at[0], at[1], at[2])
        .add_vector("BasePos", at[0], at[1], at[2])
        .add_name("Tag", "SampleEntered")
        .add_name("InitialState", "TriggerOpenTimed")
        .add_float("MoveTime", 0.5f)
        .add_bool("bBlockNonZeroExtentTraces", true)
        .add_bool("bBlockZeroExtentTraces", true)
        .add_struct("KeyPos", "Vector", t::ByteWriter().f32(0).f32(0).f32(96).take(), 1);
    const std::int32_t sample_door = level.actor("BHDoorMover", "SampleDoor", door);
    // Its use trigger, between the door and the start: the use key works the
    // door and the welder seals it.
    auto use = level.properties();
    use.add_vector("Location", at[0] + 64.0f, at[1], at[2] + 60.0f)
        .add_name("Event", "SampleEntered")
        .add_float("CollisionRadius", 64.0f)
        .add_float("CollisionHeight", 64.0f)
        .add_float("MaxWeldStrength", 200.0f)
        .add_string("Message", "Press USE to open the door.");
    level.actor("BHUseTrigger", "DoorTrigger", use);
    return sample_door;
}

struct MapPlan {
    const char* title;
    const char* shot; // the loading screen's preview of the map
    Box room;
    t::Vec3 start;
    std::int32_t start_yaw;
    bool outdoor_corner = false; // a terrain patch with shrubs and a pond
};

// A trigger beside the player start, a use trigger across the room, a short
// scripted trigger and a relay: the use trigger's event sounds the hum and
// fires the scripted trigger's own event, which the relay passes on.
void add_level_events(t::LevelBuilder& level, const MapPlan& plan, std::int32_t hum)
{
    const auto [x0, y0, z0] = plan.room.min;
    const auto [x1, y1, z1] = plan.room.max;
    auto trigger = level.properties();
    trigger.add_vector("Location", plan.start[0], plan.start[1] + 96.0f, plan.start[2])
        .add_name("Event", "SampleEntered")
        .add_bool("bInitiallyActive", true)
        .add_bool("bCollideActors", true)
        .add_float("CollisionRadius", 64.0f)
        .add_string("Message", "You entered the sample room.");
    level.actor("Trigger", "Trigger0", trigger);

    auto use = level.properties();
    use.add_vector("Location", (x0 + x1) * 0.25f, (y0 + y1) * 0.5f, z0 + 60.0f)
        .add_name("Event", "SampleAlarm")
        .add_bool("bCollideActors", true)
        .add_float("CollisionRadius", 64.0f)
        .add_string("Message", "Press E to sound the alarm.");
    level.actor("UseTrigger", "UseTrigger0", use);

    const auto action = [&](const char* cls, const char* name, const std::function<void(t::PropertyWriter&)>& fill) {
        auto properties = level.properties();
        fill(properties);
        return level.object(cls, name, properties);
    };
    const std::vector<std::int32_t> actions = {
        action("Action_WaitForEvent", "Action_WaitForEvent0", [](auto& p) { p.add_name("ExternalEvent", "SampleAlarm"); }),
        action("Action_PlaySound", "Action_PlaySound0", [&](auto& p) { p.add_object("Sound", hum); }),
        action("Action_TriggerEvent", "Action_TriggerEvent0", [](auto& p) { p.add_name("Event", "SampleAlarmDone"); }),
        action("Action_GotoAction", "Action_GotoAction0", [](auto& p) { p.add_int("ActionNumber", 0); }),
    };
    auto script = level.properties();
    script.add_vector("Location", 0.0f, 0.0f, z1 - 64.0f)
        .add_array("Actions", static_cast<std::uint32_t>(actions.size()), t::ref_elements(actions));
    level.actor("ScriptedTrigger", "ScriptedTrigger0", script);

    // The relay passes the script's closing event on to the fountain.
    auto relay = level.properties();
    relay.add_vector("Location", 0.0f, 0.0f, z1 - 96.0f)
        .add_name("Tag", "SampleAlarmDone")
        .add_name("Event", RELAYED_EVENT);
    level.actor("NetworkTrigger", "Relay", relay);
}

// A projector above the mirrored crate, throwing the frost texture straight
// down onto the crate's top and the floor around it.
void add_projector(t::LevelBuilder& level, std::int32_t texture, const t::Vec3& crate)
{
    auto projector = level.properties();
    projector.add_object("ProjTexture", texture)
        .add_vector("Location", crate[0], crate[1], crate[2] + 160.0f)
        .add_rotator("Rotation", -16384, 0, 0)
        .add_float("DrawScale", 0.75f)
        .add_int("MaxTraceDistance", 200)
        .add_bool("bProjectBSP", true)
        .add_bool("bProjectStaticMesh", true);
    level.actor("Projector", "Projector0", projector);
}

// A window pane across the corridor and, in front of it, a trigger whose
// event is the pane's tag: walking up to the window breaks it.
void add_window(t::LevelBuilder& level, std::int32_t crate, const t::Vec3& at)
{
    auto pane = level.properties();
    pane.add_object("StaticMesh", crate)
        .add_vector("Location", at[0], at[1], at[2])
        .add_vector("DrawScale3D", 0.1f, 1.0f, 1.0f)
        .add_name("Tag", WINDOW_EVENT);
    level.actor("BHGlassMover", "Window", pane);
    auto trigger = level.properties();
    trigger.add_vector("Location", at[0] + 96.0f, at[1], at[2] + 40.0f)
        .add_name("Event", WINDOW_EVENT)
        .add_bool("bInitiallyActive", true)
        .add_bool("bCollideActors", true)
        .add_float("CollisionRadius", 48.0f);
    level.actor("Trigger", "WindowTrigger", trigger);
}

// Down the corridor: a crate that turns (drawn only within 3000 units), a
// window pane and a smashable vase, all of the crate mesh.
void add_corridor_props(t::LevelBuilder& level, std::int32_t crate, const t::Vec3& middle)
{
    auto spinner = level.properties();
    spinner.add_object("StaticMesh", crate)
        .add_vector("Location", middle[0], middle[1], middle[2])
        .add_byte("Physics", 5)
        .add_rotator("RotationRate", 0, 8192, 0)
        .add_bool("bFixedRotationDir", true)
        .add_float("CullDistance", 3000.0f);
    level.actor("StaticMeshActor", "Spinner", spinner);
    add_window(level, crate, {middle[0] - 256.0f, middle[1], middle[2]});
    auto vase = level.properties();
    vase.add_object("StaticMesh", crate)
        .add_vector("Location", middle[0] + 256.0f, middle[1] + 64.0f, middle[2])
        .add_vector("DrawScale3D", 0.5f, 0.5f, 0.5f)
        .add_int("Health", 20);
    level.actor("BHDECO_Smashable", "Vase", vase);
}

// Ahead of the start: a flag flying at an angle to the view, a helicopter
// and a dancing robot waiting for the alarm.
void add_decorations(t::LevelBuilder& level, const t::Vec3& start)
{
    t::PackageWriter& writer = level.writer();
    const std::int32_t package = writer.add_import({"Core", "Package", 0, DECORATIONS});
    const std::int32_t banner = writer.add_import({"Engine", "SkeletalMesh", package, "Banner"});
    const auto place = [&](const char* class_name, const char* name, float x, float y, bool tagged) {
        auto decoration = level.properties();
        decoration.add_object("Mesh", banner)
            .add_vector("Location", start[0] + x, start[1] + y, 30.0f)
            .add_rotator("Rotation", 0, 8192, 0);
        if (tagged)
            decoration.add_name("Tag", DECORATION_EVENT);
        // The helicopter shows no flight until its event lands it (ChopperTriggeredAnim 0).
        if (std::string_view(class_name) == "ChopperProp")
            decoration.add_byte("ChopperAnim", 2);
        level.actor(class_name, name, decoration);
    };
    place("flag", "Flag0", 224.0f, -40.0f, false);
    place("ChopperProp", "ChopperProp0", 320.0f, -200.0f, true);
    place("MechanicalManDance", "MechanicalManDance0", 320.0f, 140.0f, true);
}

// A translucent cloud in the sky zone, below the sky camera's view.
void add_sky_cloud(t::LevelBuilder& level, std::int32_t crate, std::int32_t smoky)
{
    auto cloud = level.properties();
    cloud.add_object("StaticMesh", crate)
        .add_array("Skins", 2, t::ref_elements({smoky, smoky}))
        .add_vector("Location", 9700.0f, 0.0f, 100.0f);
    level.actor("StaticMeshActor", "Cloud", cloud);
}

// A half-sized crate down the corridor whose ember glow pans across it.
void add_beacon(t::LevelBuilder& level, std::int32_t crate, std::int32_t panning, const t::Vec3& at)
{
    auto beacon = level.properties();
    beacon.add_object("StaticMesh", crate)
        .add_array("Skins", 2, t::ref_elements({panning, panning}))
        .add_vector("Location", at[0], at[1], at[2])
        .add_vector("DrawScale3D", 0.5f, 0.5f, 0.5f);
    level.actor("StaticMeshActor", "Beacon", beacon);
}

// A small dynamic lamp beside the lit crate: while it reaches the crate, the
// crate adds the lamp's light to its stored light.
void add_crate_lamp(t::LevelBuilder& level, const t::Vec3& crate)
{
    auto lamp = level.properties();
    lamp.add_vector("Location", crate[0] - 64.0f, crate[1], crate[2] + 80.0f)
        .add_bool("bDynamicLight", true)
        .add_byte("LightType", 1)
        .add_float("LightBrightness", 64.0f)
        .add_float("LightRadius", 4.0f)
        .add_byte("LightSaturation", 255);
    level.actor("Light", "CrateLamp", lamp);
}

// A 9 x 9 patch of low hills a little above the floor: a grass base, sand
// blended over its right side, shrubs where the sand shows; its stored light
// is brighter on the half nearer the room's middle.
void add_terrain(t::LevelBuilder& level, std::int32_t base, std::int32_t upper, std::int32_t ramp,
                 std::int32_t shrub)
{
    t::PackageWriter& writer = level.writer();
    constexpr std::uint32_t side = 9;
    t::ByteWriter samples;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            samples.u16(static_cast<std::uint16_t>(32768 + ((x * 7 + y * 3) % 5) * 8));
    t::PropertyWriter height_props(writer);
    height_props.add_byte("Format", 10);
    const std::int32_t heights =
        level.object("Texture", "TerrainHeights",
                     t::concat({height_props.bytes(), t::mip_list({t::MipSpec{samples.take(), side, side}})}));

    const auto layer = [&](std::int32_t texture, std::int32_t alpha) {
        t::PropertyWriter x_plane(writer), y_plane(writer), matrix(writer), element(writer);
        x_plane.add_float("X", 1.0f / 256.0f);
        y_plane.add_float("Y", 1.0f / 256.0f);
        matrix.add_struct_props("XPlane", "Plane", x_plane).add_struct_props("YPlane", "Plane", y_plane);
        element.add_object("Texture", texture).add_object("AlphaMap", alpha);
        element.add_struct_props("TerrainMatrix", "Matrix", matrix);
        return element;
    };
    t::PropertyWriter one(writer), scale(writer), density(writer), fade(writer), deco(writer);
    one.add_float("Min", 0.8f).add_float("Max", 1.2f);
    scale.add_struct_props("X", "Range", one).add_struct_props("Y", "Range", one).add_struct_props("Z", "Range", one);
    density.add_float("Min", 0.5f).add_float("Max", 1.0f);
    fade.add_float("Min", 1500.0f).add_float("Max", 2500.0f);
    deco.add_object("StaticMesh", shrub).add_object("DensityMap", ramp).add_int("Seed", 11);
    deco.add_struct_props("ScaleMultiplier", "RangeVector", scale)
        .add_struct_props("DensityMultiplier", "Range", density)
        .add_struct_props("FadeoutRadius", "Range", fade);
    deco.add_int("MaxPerQuad", 2).add_bool("ShowOnTerrain", true).add_bool("RandomYaw", true);

    t::PropertyWriter terrain(writer);
    terrain.add_object("TerrainMap", heights)
        .add_vector("Location", 160.0f, 250.0f, 8.0f)
        .add_vector("TerrainScale", 40.0f, 40.0f, 64.0f)
        .add_int("TerrainSectorSize", 4);
    terrain.add_struct_props("Layers", "TerrainLayer", layer(base, 0), 0, 0);
    terrain.add_struct_props("Layers", "TerrainLayer", layer(upper, ramp), 0, 1);
    terrain.add_struct_array("DecoLayers", {deco});
    t::ByteWriter light;
    light.compact(side * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint8_t grey = y < side / 2 ? 210 : 130;
            light.u8(grey).u8(grey).u8(grey).u8(255);
        }
    level.actor("TerrainInfo", "TerrainInfo0", terrain, light.take());
}

// A square pond of 8 x 8 cells resting on the floor, lit per vertex by the
// lamps that reach it.
void add_pond(t::LevelBuilder& level, std::int32_t skin)
{
    t::PropertyWriter pond(level.writer());
    pond.add_array("Skins", 1, t::ref_elements({skin}))
        .add_vector("Location", -300.0f, -300.0f, 4.0f)
        .add_int("FluidXSize", 8)
        .add_int("FluidYSize", 8)
        .add_float("FluidGridSpacing", 24.0f)
        .add_byte("FluidGridType", 0)
        .add_float("UTiles", 2.0f)
        .add_float("VTiles", 2.0f);
    level.actor("FluidSurfaceInfo", "FluidSurfaceInfo0", pond);
}

// ---- zones and volumes

// The map's BSP zones: 0 outside, 1 the sky box, 2 the room, 3 the corridor.
constexpr std::uint8_t SKY_ZONE = 1, ROOM_ZONE = 2, CORRIDOR_ZONE = 3;

// Two nodes ahead of the drawn quads split space into the zones: west of the
// room's west wall lies the corridor, far east the sky box, the room between.
void add_zone_splits(t::ModelSpec& model, float room_west, float sky_west)
{
    model.nodes.push_back(t::NodeSpec{.plane = {1, 0, 0, room_west}, .back = -1, .front = 1,
                                      .zone_back = CORRIDOR_ZONE, .zone_front = ROOM_ZONE});
    model.nodes.push_back(t::NodeSpec{.plane = {1, 0, 0, sky_west}, .back = -1, .front = -1,
                                      .zone_back = ROOM_ZONE, .zone_front = SKY_ZONE});
}

// The corridor's kill height, below its floor at 0 (served Z).
constexpr float CORRIDOR_KILL_Z = -256.0f;

// The corridor's zone: a grey-blue distance fog that it also clears to,
// blended in over two seconds.
std::int32_t add_corridor_zone(t::LevelBuilder& level, const t::Vec3& at)
{
    auto zone = level.properties();
    zone.add_vector("Location", at[0], at[1], at[2])
        .add_bool("bDistanceFog", true)
        .add_float("DistanceFogStart", 256.0f)
        .add_float("DistanceFogEnd", 2048.0f)
        .add_color("DistanceFogColor", 70, 80, 100, 255)
        .add_float("DistanceFogBlendTime", 2.0f)
        .add_bool("bClearToFogColor", true)
        // The screen overlay stays the neutral grey of the rest of the map.
        .add_bool("bNewBHColorCorrection", true)
        .add_color("BHOverlayColor", 128, 128, 128, 255)
        // Nothing lies under the corridor's floor: a pawn that gets below it falls out of the world.
        .add_float("KillZ", CORRIDOR_KILL_Z);
    return level.actor("ZoneInfo", "CorridorZone", zone);
}

} // namespace

std::int32_t box_brush(t::LevelBuilder& level, const std::string& name, const t::Vec3& half)
{
    const auto [hx, hy, hz] = half;
    const std::vector<t::PolygonSpec> sides = {
        {{0, 0, -1}, {{-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {-hx, hy, -hz}}},
        {{0, 0, 1}, {{-hx, -hy, hz}, {-hx, hy, hz}, {hx, hy, hz}, {hx, -hy, hz}}},
        {{0, -1, 0}, {{-hx, -hy, -hz}, {-hx, -hy, hz}, {hx, -hy, hz}, {hx, -hy, -hz}}},
        {{0, 1, 0}, {{-hx, hy, -hz}, {hx, hy, -hz}, {hx, hy, hz}, {-hx, hy, hz}}},
        {{-1, 0, 0}, {{-hx, -hy, -hz}, {-hx, hy, -hz}, {-hx, hy, hz}, {-hx, -hy, hz}}},
        {{1, 0, 0}, {{hx, -hy, -hz}, {hx, -hy, hz}, {hx, hy, hz}, {hx, hy, -hz}}},
    };
    t::ModelSpec model;
    model.polys = level.object("Polys", name + "Polys", t::polys_data(level.writer(), sides));
    return level.object("Model", name, t::model_data(level.writer(), model));
}

namespace {

// A stretch of the corridor's far half (a quarter of its length, from a
// quarter in): a physics volume whose own fog, thicker and greener than the
// corridor's, replaces it while the camera is inside.
void add_fog_volume(t::LevelBuilder& level, const Box& corridor)
{
    const float quarter = (corridor.max[0] - corridor.min[0]) * 0.25f;
    const float west = corridor.min[0] + quarter, east = west + quarter;
    const t::Vec3 half{(east - west) * 0.5f, (corridor.max[1] - corridor.min[1]) * 0.5f,
                       (corridor.max[2] - corridor.min[2]) * 0.5f};
    auto volume = level.properties();
    volume.add_object("Brush", box_brush(level, "FogVolumeBrush", half))
        .add_vector("Location", west + half[0], corridor.min[1] + half[1], corridor.min[2] + half[2])
        .add_int("Priority", 1)
        .add_bool("bDistanceFog", true)
        .add_float("DistanceFogStart", 64.0f)
        .add_float("DistanceFogEnd", 768.0f)
        .add_color("DistanceFogColor", 60, 90, 60, 255);
    level.actor("PhysicsVolume", "CorridorFogVolume", volume);
}

// The corridor's far end (its first quarter from the west): a physics volume
// of low gravity, where a jump carries about three times as high.
void add_low_gravity_volume(t::LevelBuilder& level, const Box& corridor)
{
    const float quarter = (corridor.max[0] - corridor.min[0]) * 0.25f;
    const t::Vec3 half{quarter * 0.5f, (corridor.max[1] - corridor.min[1]) * 0.5f,
                       (corridor.max[2] - corridor.min[2]) * 0.5f};
    auto volume = level.properties();
    volume.add_object("Brush", box_brush(level, "LowGravityBrush", half))
        .add_vector("Location", corridor.min[0] + half[0], corridor.min[1] + half[1], corridor.min[2] + half[2])
        .add_vector("Gravity", 0.0f, 0.0f, -300.0f);
    level.actor("PhysicsVolume", "CorridorLowGravity", volume);
}

// A stretch of floor in the room's far corner that hurts whoever stands in
// it: 10 damage on entry and every second after.
void add_pain_volume(t::LevelBuilder& level, const Box& room)
{
    const t::Vec3 half{64.0f, 64.0f, 64.0f};
    auto volume = level.properties();
    volume.add_object("Brush", box_brush(level, "PainVolumeBrush", half))
        .add_vector("Location", room.max[0] - 128.0f, room.max[1] - 96.0f, room.min[2] + half[2])
        .add_bool("bPainCausing", true)
        .add_float("DamagePerSec", 10.0f);
    level.actor("PhysicsVolume", "RoomPainVolume", volume);
}

// The trader's shop in the middle of the room's north side: its volume, a
// trader door that its Event works, and two teleporters south of
// it that put a player out when the shop closes. Returns the first teleporter.
std::int32_t add_shop(t::LevelBuilder& level, std::int32_t mesh)
{
    const t::Vec3 half{64.0f, 64.0f, 64.0f};
    auto shop = level.properties();
    shop.add_object("Brush", box_brush(level, "ShopVolumeBrush", half))
        .add_vector("Location", 0.0f, 160.0f, half[2])
        .add_string("URL", "SampleShopOut")
        .add_name("Event", "SampleShopDoor");
    level.actor("ShopVolume", "SampleShop", shop);
    // Behind the player start, out of the sample's pictures.
    auto door = level.properties();
    door.add_object("StaticMesh", mesh)
        .add_vector("Location", -900.0f, 200.0f, 0.0f)
        .add_vector("BasePos", -900.0f, 200.0f, 0.0f)
        .add_name("Tag", "SampleShopDoor")
        .add_name("InitialState", "TriggerToggle")
        .add_float("MoveTime", 0.5f)
        .add_struct("KeyPos", "Vector", t::ByteWriter().f32(0).f32(0).f32(96).take(), 1);
    level.actor("BHTraderDoor", "SampleShopDoor", door);
    std::int32_t first = 0;
    for (const auto& [name, x] : {std::pair{"ShopExitWest", -96.0f}, std::pair{"ShopExitEast", 96.0f}}) {
        auto teleporter = level.properties();
        teleporter.add_vector("Location", x, -160.0f, 40.0f)
            .add_rotator("Rotation", 0, 32768, 0)
            .add_name("Tag", "SampleShopOut");
        const std::int32_t ref = level.actor("Teleporter", name, teleporter);
        first = first != 0 ? first : ref;
    }
    add_trader_figures(level, {0.0f, 160.0f, 44.0f});
    return first;
}

// Where zeds may enter the room: a box in its far corner whose squads need
// the sample door passable.
void add_zombie_volume(t::LevelBuilder& level, const Box& room, std::int32_t door)
{
    t::PropertyWriter element(level.writer());
    element.add_object("DoorActor", door);
    auto volume = level.properties();
    volume.add_object("Brush", box_brush(level, "ZombieVolumeBrush", {128, 128, 128}))
        .add_vector("Location", room.max[0] - 192.0f, room.min[1] + 192.0f, room.min[2] + 128.0f)
        .add_struct_array("RoomDoorsList", {element})
        .add_bool("bNormalZeds", true)
        .add_bool("bVolumeIsEnabled", true);
    level.actor("ZombieVolume", "RoomZombieVolume", volume);
    // A second one in the room's other far corner where squads may come in
    // plain sight, so a wave fills even while the door stays shut.
    auto open = level.properties();
    open.add_object("Brush", box_brush(level, "OpenZombieVolumeBrush", {96, 96, 128}))
        .add_vector("Location", room.max[0] - 160.0f, room.max[1] - 320.0f, room.min[2] + 128.0f)
        .add_bool("bNormalZeds", true)
        .add_bool("bMassiveZeds", true)
        .add_bool("bAllowPlainSightSpawns", true)
        .add_bool("bVolumeIsEnabled", true);
    level.actor("ZombieVolume", "OpenZombieVolume", open);
}

// Ahead of the player start: a random spawn of three weighted weapons, two
// ammunition boxes and a vest placed with a mesh of its own.
void add_pickups(t::LevelBuilder& level, const std::array<float, 3>& floor)
{
    t::PackageWriter& writer = level.writer();
    const auto bh_class = [&](const char* name) { return t::import_script_class(writer, "BHMod", name); };
    const auto at = [&](t::PropertyWriter& p, float x, float y, float z) {
        p.add_vector("Location", floor[0] + x, floor[1] + y, floor[2] + z);
    };
    auto spawn = level.properties();
    at(spawn, 160, 64, 40);
    const std::array<std::pair<const char*, std::int32_t>, 3> weighted{
        {{"SinglePickup", 3}, {"ShotgunPickup", 2}, {"KnifePickup", 1}}};
    for (std::uint32_t k = 0; k < weighted.size(); ++k)
        spawn.add_object("PickupClasses", bh_class(weighted[k].first), k).add_int("PickupWeight", weighted[k].second, k);
    level.actor("BHRandomSpawn", "BHRandomSpawn0", spawn);
    const std::array<std::pair<float, float>, 2> boxes{{{30.5f, -64.0f}, {30.9f, -128.0f}}};
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        auto box = level.properties();
        at(box, 192, boxes[k].second, 30);
        box.add_float("RespawnTime", boxes[k].first);
        level.actor_of(bh_class("AmmoBox"), "AmmoBox" + std::to_string(k), box);
    }
    const std::int32_t meshes = writer.add_import({"Core", "Package", 0, MESHES});
    auto vest = level.properties();
    at(vest, 224, 128, 30);
    vest.add_object("StaticMesh", writer.add_import({"Engine", "StaticMesh", meshes, "ArmouredVest"}))
        .add_rotator("Rotation", 0, 8192, 0);
    level.actor_of(bh_class("Vest"), "Vest0", vest);
}

ByteVec map_package(const MapPlan& plan)
{
    t::PackageWriter writer;
    t::LevelBuilder level(writer);
    const std::int32_t textures = writer.add_import({"Core", "Package", 0, "SampleTextures"});
    const std::int32_t tiles = writer.add_import({"Engine", "Texture", textures, "Tiles"});
    const std::int32_t bricks = writer.add_import({"Engine", "Texture", textures, "Bricks"});
    const std::int32_t metal = writer.add_import({"Engine", "Texture", textures, "Metal"});
    const std::int32_t frost = writer.add_import({"Engine", "Texture", textures, "Frost"});
    const std::int32_t ember_wall = writer.add_import({"Engine", "Shader", textures, "EmberWall"});
    const std::int32_t flagstones = writer.add_import({"Engine", "Texture", textures, "Flagstones"});
    const std::int32_t flicker = writer.add_import({"Engine", "MaterialSequence", textures, "FlickerCeiling"});
    const std::int32_t sounds = writer.add_import({"Core", "Package", 0, "SampleSounds"});
    const std::int32_t hum = writer.add_import({"Engine", "Sound", sounds, "Hum"});

    const std::int32_t effects = writer.add_import({"Core", "Package", 0, EFFECT_TEXTURES});
    const std::int32_t flare = writer.add_import({"Engine", "Texture", effects, "Flare"});

    auto info = level.properties();
    info.add_string("Title", plan.title);
    level.actor("LevelInfo", "LevelInfo0", info);
    add_level_summary(writer, plan.title, "Havenrun", plan.shot);
    // No zone tint over the picture: screenshots compare the map's own colours.
    auto single_player = level.properties();
    single_player.add_bool("bUseVisionOverlay", false);
    level.actor("BHSPLevelInfo", "SinglePlayerInfo", single_player);

    auto start = level.properties();
    start.add_vector("Location", plan.start[0], plan.start[1], plan.start[2]).add_rotator("Rotation", 0, plan.start_yaw, 0);
    level.actor("PlayerStart", "PlayerStart0", start);

    const auto [x0, y0, z0] = plan.room.min;
    const auto [x1, y1, z1] = plan.room.max;
    const float light_z = z1 - 64.0f;
    const std::array<std::array<float, 3>, 2> lights{{{x0 * 0.5f, y0 * 0.5f, light_z}, {x1 * 0.5f, y1 * 0.5f, light_z}}};
    const std::array<std::uint8_t, 2> hues{20, 150};
    for (std::size_t i = 0; i < lights.size(); ++i) {
        auto light = level.properties();
        light.add_vector("Location", lights[i][0], lights[i][1], lights[i][2])
            .add_float("LightBrightness", 200.0f)
            .add_float("LightRadius", 64.0f)
            .add_byte("LightHue", hues[i])
            .add_byte("LightSaturation", 120);
        // Each lamp shines with a corona of the flare, a quarter of the lamp's distance across.
        light.add_bool("bCorona", true).add_array("Skins", 1, t::ref_elements({flare})).add_float("DrawScale", 0.25f);
        level.actor("Light", "Light" + std::to_string(i), light);
    }

    auto ambient = level.properties();
    ambient.add_object("AmbientSound", hum)
        .add_byte("SoundVolume", 160)
        .add_float("SoundRadius", 2000.0f)
        .add_vector("Location", 0.0f, 0.0f, z0 + 64.0f);
    level.actor("AmbientSound", "AmbientSound0", ambient);

    add_level_events(level, plan, hum);
    // Past the use trigger, in front of the far wall.
    const std::int32_t glint = writer.add_import({"Engine", "FinalBlend", textures, "GlintCaps"});
    const std::int32_t shiny = writer.add_import({"Engine", "Combiner", textures, "ShinyBricks"});
    const std::int32_t crate =
        add_crates(level, bricks, metal, shiny, glint, {plan.start[0] + 512.0f, plan.start[1], z0});
    add_projector(level, frost, {plan.start[0] + 512.0f, plan.start[1] - 96.0f, z0});
    add_crate_lamp(level, {plan.start[0] + 512.0f, plan.start[1] + 96.0f, z0});
    const std::int32_t door = add_door(level, crate, {plan.start[0] - 192.0f, plan.start[1], z0});
    add_zombie_volume(level, plan.room, door);
    add_pain_volume(level, plan.room);
    const std::int32_t shop_exit = add_shop(level, crate);
    add_level_rules(level);
    add_corridor_props(level, crate, {plan.room.min[0] - 512.0f, 0.0f, z0});
    add_decorations(level, plan.start);
    add_sky_cloud(level, crate, writer.add_import({"Engine", "FinalBlend", textures, "SmokyFrost"}));
    add_beacon(level, crate, writer.add_import({"Engine", "Shader", textures, "PanningEmber"}),
               {plan.room.min[0] - 768.0f, 64.0f, z0});
    // Ahead of the start and off to one side, a fountain the relay bursts;
    // rain over the map with the outdoor corner, dust in the other.
    add_map_emitter(level, effects, {plan.start[0] + 320.0f, plan.start[1] - 200.0f, z0}, RELAYED_EVENT);
    add_weather(level, effects, plan.start, plan.outdoor_corner ? 0 : 2);
    const PlacedActor path_node = add_navigation(level, {plan.room.min[0], plan.start[0] + 512.0f, z0});
    add_shop_route(level, plan.start, {shop_exit, {-96.0f, -160.0f, 40.0f}}, path_node);
    add_pickups(level, {plan.start[0], plan.start[1], z0});

    if (plan.outdoor_corner) {
        const std::int32_t ramp = writer.add_import({"Engine", "Texture", textures, "Ramp"});
        const std::int32_t meadow = writer.add_import({"Engine", "Texture", textures, "Meadow"});
        const std::int32_t sand = writer.add_import({"Engine", "Texture", textures, "Sand"});
        const std::int32_t meshes = writer.add_import({"Core", "Package", 0, MESHES});
        const std::int32_t shrub = writer.add_import({"Engine", "StaticMesh", meshes, "Shrub"});
        add_terrain(level, meadow, sand, ramp, shrub);
        add_pond(level, metal);
    }

    // The sky zone: a box far from the room, seen through the room's ceiling.
    const Box sky_box{{8192, -1024, 0}, {10240, 1024, 1024}};
    auto sky = level.properties();
    sky.add_vector("Location", 9216.0f, 0.0f, 512.0f);
    const std::int32_t sky_zone = level.actor("SkyZoneInfo", "SkyZoneInfo0", sky);

    // A corridor leads west out of the room, behind the player start.
    const auto [rx0, ry0, rz0] = plan.room.min;
    const Doorway doorway{-128, 128, 256};
    const Box corridor{{rx0 - 1024, doorway.y0, rz0}, {rx0, doorway.y1, rz0 + doorway.height}};
    const std::int32_t corridor_zone = add_corridor_zone(level, {rx0 - 512.0f, 0.0f, rz0 + 128.0f});
    add_fog_volume(level, corridor);
    add_low_gravity_volume(level, corridor);

    t::ModelSpec bsp = empty_model();
    bsp.zones = {0, sky_zone, 0, corridor_zone};
    add_zone_splits(bsp, rx0, (plan.room.max[0] + sky_box.min[0]) * 0.5f);
    add_box(bsp, plan.room, {{tiles, bricks, metal}, ROOM_ZONE, SURFACE_FAKE_BACKDROP, true, doorway});
    add_box(bsp, corridor, {{flagstones, ember_wall, flicker}, CORRIDOR_ZONE, 0, true, std::nullopt, true});
    add_box(bsp, sky_box, {{frost, frost, frost}, SKY_ZONE, 0, false});
    const std::int32_t model = level.object("Model", "Model0", t::model_data(writer, bsp));
    level.level(model);
    return writer.build();
}

// The decorations draw their skeletal mesh.
void add_decoration_classes(std::vector<t::ScriptClass>& classes)
{
    const auto mesh_drawn = [](t::PropertyWriter& p, t::PackageWriter&) { p.add_byte("DrawType", 2); };
    classes.push_back({"flag", "Actor", mesh_drawn});
    classes.push_back({"ChopperProp", "Actor", mesh_drawn});
    classes.push_back({"MechanicalManDance", "Actor", mesh_drawn});
}

// The engine classes plus those of the level's triggers, scripts, relays and effects.
std::vector<t::ScriptClass> script_classes()
{
    auto none = [](t::PropertyWriter&, t::PackageWriter&) {};
    std::vector<t::ScriptClass> classes = t::level_script_classes();
    classes.push_back({"Trigger", "Actor", [](t::PropertyWriter& p, t::PackageWriter&) {
                           p.add_name("InitialState", "NormalTrigger").add_float("CollisionRadius", 40.0f);
                       }});
    classes.push_back({"UseTrigger", "Actor", none});
    classes.push_back({"ScriptedTrigger", "Actor", none});
    classes.push_back({"ScriptedAction", "", [](t::PropertyWriter& p, t::PackageWriter&) {
                           p.add_bool("bValidForTrigger", true);
                       }, {{"bValidForTrigger", "BoolProperty"}}});
    classes.push_back({"Action_PlaySound", "ScriptedAction", [](t::PropertyWriter& p, t::PackageWriter&) {
                           p.add_float("Volume", 1.0f).add_float("Pitch", 1.0f).add_bool("bAttenuate", true);
                       }, {{"Volume", "FloatProperty"}, {"Pitch", "FloatProperty"}, {"bAttenuate", "BoolProperty"}}});
    for (const char* name : {"Action_WaitForEvent", "Action_TriggerEvent", "Action_GotoAction"})
        classes.push_back({name, "ScriptedAction", none});
    classes.push_back({"NetworkTrigger", "Actor", none});
    add_decoration_classes(classes);
    classes.push_back({"BHSPLevelInfo", "LevelInfo", none});
    classes.push_back({"PhysicsVolume", "Actor", none});
    classes.push_back({"ZombieVolume", "Actor", none});
    classes.push_back({"ShopVolume", "Actor", none});
    classes.push_back({"Teleporter", "Actor", none});
    add_effect_engine_classes(classes);
    add_nav_classes(classes);
    add_trader_engine_classes(classes);
    add_weapon_engine_classes(classes);
    return classes;
}

void write_files(const std::filesystem::path& root)
{
    t::InstallWriter install(root, "[FirstRun]\nLabel=Havenrun-Sample\n");
    install.file("README.txt",
                 "A synthetic install written by Havenrun's make-sample-install. It holds no content of\n"
                 "the served game: every map, texture and sound in it is generated.\n");
    install.package("System", "Engine.u", t::level_script_package(script_classes()));
    install.package("Textures", "SampleTextures.utx", texture_package());
    install.package("Textures", "BleakhavenLabTextures.utx", lab_package());
    install.package("Textures", "BHMapEndTextures.utx", map_end_package());
    install.package("Textures", std::string(EFFECT_TEXTURES) + ".utx", effect_texture_package());
    for (const ScriptPackage& package : effect_script_packages(MESHES, CASING_MESH))
        install.package("System", package.name + ".u", package.bytes);
    install.package("Sounds", "SampleSounds.uax", sound_package());
    for (const auto& [name, sounds] : named_sounds())
        install.package("Sounds", name + ".uax", sound_package_of(sounds));
    install.package("StaticMeshes", std::string(MESHES) + ".usx", mesh_package());
    install.package("StaticMeshes", "BleakhavenStatics.usx", rocket_mesh_package());
    install.package("Animations", std::string(DECORATIONS) + ".ukx", decoration_package());
    install.package("Sounds", "ZorodoradOrevIDI.uax", robot_sound_package());
    write_character_files(install);
    write_weapon_files(install);
    write_shop_files(install);
    write_zed_files(install);
    write_loading_files(install, SAMPLE_MAP, SECOND_MAP);
    write_menu_textures(install);
    write_gui_packages(install);
    write_trader_files(install);
    install.package("Maps", std::string(SAMPLE_MAP) + ".rom",
                    map_package({"Havenrun Sample", "SampleShot", {{-512, -512, 0}, {512, 512, 384}}, {-256, 0, 100}, 0, true}));
    install.package("Maps", std::string(SECOND_MAP) + ".rom",
                    map_package({"Havenrun Sample Hall", "HallShot", {{-1024, -256, 0}, {1024, 256, 512}}, {-800, 0, 100}, 0}));
    install.package("Maps", std::string(ARENA_MAP) + ".rom", arena_map_package());
    install.package("Maps", std::string(VOTE_MAP) + ".rom",
                    map_package({"Havenrun Sample Hall", "HallShot", {{-1024, -256, 0}, {1024, 256, 512}}, {-800, 0, 100}, 0}));
}

} // namespace

std::expected<void, std::string> write_sample_install(const std::filesystem::path& root)
{
    try {
        write_files(root);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    return {};
}

} // namespace havenrun::sample
