/*
 * Gathers the level's drawn triangles into a cell grid for placing decals, fades and removes the
 * decals that are alive, and registers the whole decal feature with the app. The grid pairs each
 * triangle with a kind bit, and place_decal looks both up by the index filed in the cells. Once
 * spawn_decals has made a decal, fade_decals ages it every frame, rewrites its vertex alphas while
 * a fade is running and despawns it at the end of its life. The plugin loads the classes after
 * start-up, turns ragdoll contacts into requests during Update, and spawns and fades in
 * PostUpdate.
 */
#include "render/decals.hpp"

#include "base/event_log.hpp"
#include "render/particles/plugin.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>

#include <cmath>

namespace render::decals {
namespace {

bool finite(glm::vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The kinds counted in the log: 1 BSP, 2 mesh, 4 terrain.
struct KindCounts {
    std::size_t bsp = 0, meshes = 0, terrain = 0, skipped = 0;
    void add(std::uint8_t kind)
    {
        if (kind == 1)
            ++bsp;
        else if (kind == 2)
            ++meshes;
        else if (kind == 4)
            ++terrain;
    }
};

} // namespace

// The kind's value is the row number, so the table must keep the order of the enum. A value beyond
// the table gives "?" instead of reading past its end.
std::string_view kind_name(DecalKind kind)
{
    const auto row = static_cast<std::size_t>(kind);
    return row < decal_kind_table.size() ? decal_kind_table[row].name : "?";
}

std::string_view kind_class(DecalKind kind)
{
    const auto row = static_cast<std::size_t>(kind);
    return row < decal_kind_table.size() ? decal_kind_table[row].decal_class : "";
}

// Each kind has to appear once. One left out would not be loaded, and since the array's size is
// fixed, the unfilled slot would silently become the kind with value 0.
const std::array<DecalKind, DECAL_KIND_COUNT> loading_order = {
    DecalKind::BulletHoleConcrete, DecalKind::BulletHoleMetal,      DecalKind::BulletHoleWood,
    DecalKind::BulletHoleFlesh,    DecalKind::BulletHoleIce,        DecalKind::BulletHoleSnow,
    DecalKind::BulletHoleMetalArmor, DecalKind::BulletHoleCloth,    DecalKind::BurnSmall,
    DecalKind::BurnMedium,         DecalKind::BurnLarge,            DecalKind::NadeScorch,
    DecalKind::MedicNade,          DecalKind::BulletHole,           DecalKind::Scorch,
    DecalKind::RocketMark,         DecalKind::Vomit,                DecalKind::WallSplat,
    DecalKind::Drip,               DecalKind::FloorSplat,           DecalKind::Streak,
};

// Flattens the sets into one list of triangles with a kind each and files every triangle under the
// cells its bounding box covers. Triangles with an index out of range or a corner that is not
// finite are dropped without being counted.
DecalSurfaces decal_surfaces(std::span<const SurfaceSet> sets)
{
    DecalSurfaces out;
    KindCounts counts;
    for (const SurfaceSet& set : sets) {
        if (!set.triangles)
            continue;
        const world::collision::TriangleGroup& group = *set.triangles;
        for (std::size_t i = 0; i < group.triangles.size(); ++i) {
            // The undrawn list may be shorter than the triangle list; triangles beyond its end
            // count as drawn.
            if (i < group.undrawn.size() && group.undrawn[i] != 0) {
                ++counts.skipped;
                continue;
            }
            const auto& [a, b, c] = group.triangles[i];
            const std::size_t n = group.vertices.size();
            if (a >= n || b >= n || c >= n)
                continue;
            const std::array<glm::vec3, 3> corners = {group.vertices[a], group.vertices[b], group.vertices[c]};
            if (!finite(corners[0]) || !finite(corners[1]) || !finite(corners[2]))
                continue;
            const glm::vec3 lo = glm::min(glm::min(corners[0], corners[1]), corners[2]);
            const glm::vec3 hi = glm::max(glm::max(corners[0], corners[1]), corners[2]);
            // The size before the push is the index this triangle is about to get. Filing and both
            // pushes must stay together, or the cells would point at the wrong triangle or kind.
            render::projectors::file_item(out.cells, render::projectors::cell_range(lo, hi),
                                          static_cast<std::uint32_t>(out.triangles.size()));
            out.triangles.push_back(corners);
            out.kinds.push_back(set.kind);
            counts.add(set.kind);
        }
    }
    havenrun::write_event("decal_surfaces",
                          fmt::format("triangles={} bsp={} meshes={} terrain={} cells={} not_drawn_skipped={}",
                                      out.triangles.size(), counts.bsp, counts.meshes, counts.terrain,
                                      out.cells.cells.size(), counts.skipped));
    return out;
}

// The kinds are single bits because place_decal tests them against a mask. Both mesh sets share
// kind 2 and are therefore treated and counted alike.
DecalSurfaces decal_surfaces_of(const world::collision::CollisionGeometry& geometry)
{
    const std::array<SurfaceSet, 4> sets = {{
        {&geometry.bsp, 1},
        {&geometry.meshes, 2},
        {&geometry.mesh_traces, 2},
        {&geometry.terrain, 4},
    }};
    return decal_surfaces(sets);
}

// Rises from 0 to 1 over fade_in and falls to 0 over the last second of life. With life 5 and
// fade_in 0.5, age 0.25 gives 0.5 and age 4.6 gives 0.4. A life under one second never reaches 1.
float fade_factor(float age, float life, float fade_in)
{
    const float in = fade_in > 0.0f ? std::min(age / fade_in, 1.0f) : 1.0f;
    const float out = std::min(1.0f, std::max(life - age, 0.0f));
    return in * out;
}

// Expects an age that already includes dt, and tests the age before it, so the frame that crosses
// the end of the fade-in still gets an update. With fade_in 0.5 and dt 0.1, age 0.55 counts and
// sets the full alpha; age 0.65 no longer does.
bool fade_changing(float age, float dt, float life, float fade_in)
{
    return (fade_in > 0.0f && age - dt < fade_in) || age > life - 1.0f;
}

void fade_decals(core::Commands commands, core::Res<core::Time<>> time, core::Query<core::Entity, Decal&> decals,
                 core::ResMut<core::Assets<render::gpu::Mesh>> meshes)
{
    const float dt = time->delta_seconds();
    for (auto [entity, decal] : decals) {
        decal.age += dt;
        if (decal.age >= decal.life) {
            havenrun::write_event("decal_removed", fmt::format("decal={} age={:.1f}", decal.serial, decal.age));
            commands.entity(entity).despawn();
            continue;
        }
        if (!fade_changing(decal.age, dt, decal.life, decal.fade_in))
            continue;
        render::gpu::Mesh* mesh = meshes->get_mut(decal.mesh);
        if (!mesh)
            continue;
        const float factor = fade_factor(decal.age, decal.life, decal.fade_in);
        mesh->data.colors.resize(decal.alphas.size());
        // Each alpha is worked out from the stored weight, not from the last colour, so the
        // factors of successive frames do not multiply up.
        for (std::size_t i = 0; i < decal.alphas.size(); ++i)
            mesh->data.colors[i] = glm::vec4(1.0f, 1.0f, 1.0f, decal.alphas[i] * factor);
        mesh->modified(render::gpu::mesh_part::colors);
    }
}

void DecalPlugin::build(core::App& app) const
{
    // Decals are drawn with the particles' modulate material.
    if (!app.is_plugin_added<render::particles::ParticlePlugin>())
        app.add_plugins(render::particles::ParticlePlugin{});
    app.add_message<SpawnDecal>()
        .add_message<audio::PlaySound>()
        .add_message<world::physics::CollisionStarted>()
        .init_resource<DecalLibrary>()
        .init_resource<RagdollStreaks>()
        .init_asset<render::gpu::Mesh>();
    // A new map's ragdolls start afresh even where an entity id comes back.
    world::map_change::reset_on_map_unload<RagdollStreaks>(app);
    app.add_systems(core::PostStartup, load_decals);
    // The chain drops the state of ragdolls that are gone before new contacts are read.
    app.add_systems(core::Update, core::chain(forget_gone_ragdolls, ragdoll_streaks));
    app.add_systems(core::PostUpdate, core::systems(spawn_decals, fade_decals));
}

} // namespace render::decals
