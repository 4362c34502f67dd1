/*
 * Writes the packages behind the trader's surroundings and places their users in a level. The
 * figure mesh, its textures and the arrow mesh are built as separate packages, and the level and
 * class code refers to the first two by import. add_trader_figures() puts two actors on one
 * imported mesh, and add_shop_route() lays path nodes and links them both ways into the existing
 * network.
 */
#include "sample_trader.hpp"
#include "sample_characters.hpp"

#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <cmath>
#include <string>

namespace havenrun::sample {
namespace {

// These names are used both to write the packages and to import from them, so one constant serves
// both sides and a rename cannot split them.
constexpr const char* FIGURE_PACKAGE = "SampleTrader";
constexpr const char* FIGURE_MESH = "TraderFigure";
constexpr const char* WHISP_TEXTURES = "SampleTraderTextures";
constexpr const char* WHISP_ATLAS = "WhispAtlas";
constexpr float NODE_HEIGHT = 44.0f;

// Sixteen cells, each a red glow of its own brightness fading to its edges.
Texel atlas_texel(std::uint32_t x, std::uint32_t y)
{
    // The page is four by four cells. Taking the remainder by the cell size restarts the pattern
    // in each, and the added half measures from pixel centres.
    constexpr std::uint32_t cell = TEXTURE_SIZE / 4;
    const float cx = static_cast<float>(x % cell) + 0.5f - cell * 0.5f;
    const float cy = static_cast<float>(y % cell) + 0.5f - cell * 0.5f;
    // The glow falls to 0 at half a cell from the middle, so a cell's light ends before it reaches
    // its neighbour.
    const float glow = std::max(0.0f, 1.0f - std::sqrt(cx * cx + cy * cy) / (cell * 0.5f));
    // Cells are numbered row by row from 0 to 15, which spreads the gain from 0.5 to 1. The third
    // cell of the second row is number 6 and gets 0.5 + 0.5 * 6 / 15 = 0.7.
    const float cell_gain = 0.5f + 0.5f * static_cast<float>((y / cell) * 4 + x / cell) / 15.0f;
    const auto v = static_cast<std::uint8_t>(255.0f * glow * cell_gain);
    return Texel{v, v, v, 255};
}

// The shopkeepers' skin: a white shirt, dark blue trousers and black boots.
constexpr const char* FIGURE_SKIN = "TraderSkin";

ByteVec whisp_texture_package()
{
    t::PackageWriter writer;
    add_sized_texture(writer, WHISP_ATLAS, TEXTURE_SIZE, TEXTURE_SIZE, atlas_texel);
    add_figure_skin(writer, FIGURE_SKIN,
                    {{215, 170, 140}, {225, 220, 205}, {45, 50, 80}, {25, 25, 28}, {80, 60, 40}, 31, 0.0f});
    return writer.build();
}

// A person built like the players, breathing through its idle.
ByteVec figure_package()
{
    t::FigureSpec spec = person_spec(FIGURE_MESH, "TraderAnims", WHISP_TEXTURES, FIGURE_SKIN);
    // The feet lie 44 below the mesh's origin, the same 44 that add_trader_figures() gives as
    // collision height; change them together or the figures no longer stand on their cylinder's
    // base.
    spec.build.feet_z = -44;
    spec.sequences.push_back({.name = "Idle", .motion = t::FigureMotion::Idle, .frames = 8, .rate = 4.0f});
    return t::figure_package({spec});
}

// A solid bar pointing along +X, one section over its twelve faces.
ByteVec arrow_package()
{
    t::PackageWriter writer;
    const std::int32_t textures = writer.add_import({"Core", "Package", 0, "SampleTextures"});
    const std::int32_t group =
        writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Core", "Package"), .name = "Arrows"});
    t::PropertyWriter element(writer), properties(writer);
    element.add_object("Material", writer.add_import({"Engine", "Texture", textures, "Metal"}));
    properties.add_struct_array("Materials", {element});
    const std::int32_t ref = writer.add_export(
        t::ExportSpec{.class_ref = writer.import_class("Engine", "StaticMesh"), .outer = group, .name = "debugarrow1"});
    t::StaticMeshSpec mesh = box_mesh({40.0f, 10.0f, 10.0f}, 0.0f);
    // One section of twelve triangles, two for each side of the box, replaces any that box_mesh()
    // set, matching the single entry in Materials.
    mesh.sections = {{0, 12}};
    const ByteVec props = properties.bytes();
    // The mesh body takes its offset as an argument, so it is made in a callback that receives
    // one. The property bytes come first, and their size is handed to the body too.
    return t::build_two_pass(writer, ref, [&](std::size_t offset) {
        return t::concat({props, t::static_mesh_body(mesh, props.size(), offset)});
    });
}

void whisp_defaults(t::PropertyWriter& p, t::PackageWriter& w)
{
    const std::int32_t package = w.add_import({"Core", "Package", 0, WHISP_TEXTURES});
    p.add_array("Skins", 1, t::ref_elements({w.add_import({"Engine", "Texture", package, WHISP_ATLAS})}));
}

void link(t::LevelBuilder& level, const std::string& name, std::int32_t start, std::int32_t end, float distance)
{
    // One link leads one way only, from start to end; a path usable in both directions needs two.
    t::PropertyWriter spec = t::reach_spec_properties(level.writer(), start, end, distance, 1, false);
    spec.add_float("CollisionRadius", 40.0f).add_float("CollisionHeight", 50.0f);
    level.object("ReachSpec", name, spec);
}

} // namespace

void add_trader_engine_classes(std::vector<t::ScriptClass>& classes)
{
    classes.push_back({"WeaponLocker", "Actor", [](t::PropertyWriter&, t::PackageWriter&) {}});
}

void add_trader_classes(t::PackageWriter& writer, std::string_view package)
{
    if (package != "BHMod")
        return;
    t::add_script_classes(writer, {{"RedWhisp", "", whisp_defaults}});
}

void add_trader_figures(t::LevelBuilder& level, const t::Vec3& shop)
{
    t::PackageWriter& writer = level.writer();
    const std::int32_t package = writer.add_import({"Core", "Package", 0, FIGURE_PACKAGE});
    const std::int32_t mesh = writer.add_import({"Engine", "SkeletalMesh", package, FIGURE_MESH});
    // Writing std::pair without template arguments turns both names into const char*, so the two
    // entries share a type although the literals differ in length.
    for (const auto& [name, dx] : {std::pair{"TraderLeft", -32.0f}, std::pair{"TraderRight", 32.0f}}) {
        auto figure = level.properties();
        // A full turn is 65536 units, so -16384 is a quarter turn of yaw. Both figures share it
        // and stand 32 to either side of the shop's middle.
        figure.add_object("Mesh", mesh)
            .add_vector("Location", shop[0] + dx, shop[1] + 24.0f, shop[2])
            .add_rotator("Rotation", 0, -16384, 0)
            .add_float("CollisionHeight", 44.0f);
        level.actor("WeaponLocker", name, figure);
    }
}

// Builds three nodes, appends the exit, and links each place to the next: a step south of the
// start, halfway across, level with the exit, then the exit itself. Three neighbouring pairs plus
// the join make four pairs, so eight specs are written, ShopRouteSpec0 to ShopRouteSpec7.
void add_shop_route(t::LevelBuilder& level, const t::Vec3& start, const PlacedActor& exit, const PlacedActor& joined)
{
    // South of the crates that stand between the start and the shop in the hall.
    const float south = exit.at[1] - 60.0f;
    const t::Vec3 first{start[0], start[1] - 40.0f, NODE_HEIGHT};
    // Halfway between start and exit in x only: from 100 and 500 it stands at 300, already on the
    // southern line.
    const t::Vec3 second{(start[0] + exit.at[0]) * 0.5f, south, NODE_HEIGHT};
    const t::Vec3 third{exit.at[0], south, NODE_HEIGHT};
    std::vector<PlacedActor> route;
    for (const auto& [name, at] :
         {std::pair{"ShopRoute0", first}, std::pair{"ShopRoute1", second}, std::pair{"ShopRoute2", third}}) {
        auto node = level.properties();
        node.add_vector("Location", at[0], at[1], at[2]);
        route.push_back({level.actor("PathNode", name, node), at});
    }
    // The exit is an actor placed earlier, so only its reference enters the route and no new node
    // is made for it.
    route.push_back(exit);
    int count = 0;
    const auto both_ways = [&](const PlacedActor& a, const PlacedActor& b) {
        const float d = std::hypot(a.at[0] - b.at[0], a.at[1] - b.at[1], a.at[2] - b.at[2]);
        // The running count gives every spec a name of its own; the distance is the same in both
        // directions.
        link(level, "ShopRouteSpec" + std::to_string(count++), a.ref, b.ref, d);
        link(level, "ShopRouteSpec" + std::to_string(count++), b.ref, a.ref, d);
    };
    for (std::size_t i = 0; i + 1 < route.size(); ++i)
        both_ways(route[i], route[i + 1]);
    // Without this last pair the route would be linked within itself but not through `joined`.
    both_ways(joined, route.front());
}

void write_trader_files(t::InstallWriter& install)
{
    install.package("Animations", std::string(FIGURE_PACKAGE) + ".ukx", figure_package());
    install.package("Textures", std::string(WHISP_TEXTURES) + ".utx", whisp_texture_package());
    install.package("StaticMeshes", "DebugObjects.usx", arrow_package());
}

} // namespace havenrun::sample
