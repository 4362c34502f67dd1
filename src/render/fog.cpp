/*
 * Inserts the resource that selects the served fog on the first Update run, after which the system
 * returns at once; with BH_ENGINE_FOG in the environment the system is not registered at all.
 */
#include "render/fog.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace render::fog {

void patch_engine_fog(core::Local<FogPatchState> state, core::Commands commands)
{
    if (state->done)
        return;
    ++state->frames;
    state->done = true;
    commands.insert_resource(gpu::FogDrawing{gpu::FogStyle::Served});
    havenrun::write_event("fog_shader", fmt::format("patched=true frame={} depth=planar mix=stored", state->frames));
}

void FogPlugin::build(core::App& app) const
{
    // Presence alone decides: BH_ENGINE_FOG=0 keeps the engine's fog too.
    if (std::getenv("BH_ENGINE_FOG")) {
        havenrun::write_event("fog_shader", "patched=false reason=BH_ENGINE_FOG");
        return;
    }
    app.add_systems(core::Update, patch_engine_fog);
}

} // namespace render::fog
