/*
 * Evaluates each map material's modifier chain at the current time and writes the resulting UV
 * transform into the render materials that show it. Each frame, animate collects pointers to the
 * asset stores that are present and passes them to animate_at, which compares the fresh value with
 * the entry's last one and calls write_targets only on a difference. The start and log times kept
 * in MapUvAnims beside the entries limit the diagnostics to the first seconds of a map.
 */
#include "world/uv_anim.hpp"

#include <fmt/format.h>

#include "base/event_log.hpp"
#include "world/map_change.hpp"

namespace world::uv_anim {
namespace {

namespace mat = pkg_assets::material;

// Exact equality of all six numbers; a NaN anywhere counts as a change.
bool same_value(const UvTransformValue& a, const UvTransformValue& b)
{
    // Since NaN never equals itself, an entry whose chain yields one is written again every frame.
    for (std::size_t i = 0; i < a.linear.size(); ++i)
        if (!(a.linear[i] == b.linear[i]))
            return false;
    return a.offset[0] == b.offset[0] && a.offset[1] == b.offset[1];
}

render::gpu::UvTransform standard_transform(const UvTransformValue& value)
{
    render::gpu::UvTransform out;
    // glm::mat2 takes its scalars column by column, so linear[0] and linear[1] form the first
    // column.
    out.matrix = glm::mat2(value.linear[0], value.linear[1], value.linear[2], value.linear[3]);
    out.offset = glm::vec2(value.offset[0], value.offset[1]);
    return out;
}

// Visitor for the handle variant: the handle's type picks the overload, so the order of the
// alternatives does not matter. It holds references only, so it must not outlive the visit.
struct TargetWriter {
    const UvTransformValue& value;
    const UvStores& stores;

    void operator()(const core::Handle<render::gpu::StandardMaterial>& handle) const
    {
        // A missing store and a handle the store no longer knows both end as a null pointer, and
        // the target is skipped.
        if (auto* material = stores.standards ? stores.standards->get_mut(handle) : nullptr) {
            material->uv_transform = standard_transform(value);
            material->modified();
        }
    }
    void operator()(const core::Handle<render::baked::BakedMaterial>& handle) const
    {
        if (auto* material = stores.baked ? stores.baked->get_mut(handle) : nullptr) {
            material->base.uv_transform = standard_transform(value);
            material->modified();
        }
    }
    void operator()(const core::Handle<render::particles::BlendMaterial>& handle) const
    {
        if (auto* material = stores.blends ? stores.blends->get_mut(handle) : nullptr) {
            material->uv_linear = {value.linear[0], value.linear[1], value.linear[2], value.linear[3]};
            // This field has four components; the last two stay zero.
            material->uv_offset = {value.offset[0], value.offset[1], 0.0f, 0.0f};
            material->modified();
        }
    }
};

void log_offsets(float t, const MapUvAnims& anims)
{
    const std::size_t count = std::min(anims.entries.size(), LOGGED_ENTRIES);
    for (std::size_t i = 0; i < count; ++i) {
        const UvAnimEntry& entry = anims.entries[i];
        const UvTransformValue v = chain_transform(entry.modifiers, t);
        havenrun::write_event(
            "uv_anim_offset",
            fmt::format("material={} t={:.2f} offset=({:.4f}, {:.4f}) linear=({:.4f}, {:.4f}, {:.4f}, {:.4f}) "
                        "targets={}",
                        havenrun::field_value(entry.name), t, v.offset[0], v.offset[1], v.linear[0], v.linear[1],
                        v.linear[2], v.linear[3], entry.targets.size()));
    }
}

bool log_due(float t, const MapUvAnims& anims)
{
    // With a start at 10.0 s, offsets are logged at 10.0, then not before 10.5, and no longer once
    // t passes 13.0.
    if (!anims.start_time || t - *anims.start_time > LOG_WINDOW_SECONDS)
        return false;
    return !anims.last_log_time || t - *anims.last_log_time >= LOG_INTERVAL_SECONDS;
}

} // namespace

UvTransformValue chain_transform(const std::vector<mat::TexModifier>& modifiers, float t)
{
    const mat::UvTransform uv = mat::eval_modifiers(modifiers, t);
    return {{uv.a, uv.b, uv.c, uv.d}, {uv.e, uv.f}};
}

void write_targets(const UvAnimEntry& entry, const UvTransformValue& value, const UvStores& stores)
{
    for (const MaterialRef& target : entry.targets)
        std::visit(TargetWriter{value, stores}, target.handle);
}

void animate_at(float t, MapUvAnims& anims, const UvStores& stores)
{
    if (anims.entries.empty())
        return;
    // Set on the first frame that has entries, so the log window counts from there; the chains
    // themselves still get the unshifted t.
    if (!anims.start_time)
        anims.start_time = t;
    for (UvAnimEntry& entry : anims.entries) {
        const UvTransformValue value = chain_transform(entry.modifiers, t);
        // An entry without a current value is written unconditionally; after that, a chain that
        // does not vary with time costs only the comparison.
        if (entry.current && same_value(*entry.current, value))
            continue;
        entry.current = value;
        write_targets(entry, value, stores);
    }
    if (log_due(t, anims)) {
        anims.last_log_time = t;
        log_offsets(t, anims);
    }
}

void animate(core::Res<core::Time<>> time, core::ResMut<MapUvAnims> anims,
             std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> standards,
             std::optional<core::ResMut<core::Assets<render::baked::BakedMaterial>>> baked,
             std::optional<core::ResMut<core::Assets<render::particles::BlendMaterial>>> blends)
{
    if (anims->entries.empty())
        return;
    const UvStores stores{standards ? &**standards : nullptr, baked ? &**baked : nullptr,
                          blends ? &**blends : nullptr};
    animate_at(time->elapsed_seconds(), *anims, stores);
}

void UvAnimPlugin::build(core::App& app) const
{
    app.init_resource<MapUvAnims>();
    // The reset also clears start_time and last_log_time, which gives the next map its own log
    // window.
    world::map_change::reset_on_map_unload<MapUvAnims>(app);
    app.add_systems(core::Update, animate);
}

} // namespace world::uv_anim
