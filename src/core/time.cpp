/*
 * Registers the clocks, then advances them in dependency order: real time feeds virtual, which the
 * default clock copies.
 */
#include "core/time.hpp"

namespace core {

void init_time(World& world)
{
    world.init_resource<Time<Real>>();
    world.init_resource<Time<Virtual>>();
    world.init_resource<Time<Fixed>>();
    world.init_resource<Time<>>();
    world.init_resource<FrameCount>();
}

void update_time(World& world)
{
    const Instant now = real_now(world);
    auto& real = world.resource_mut<Time<Real>>();
    real.update_to(now);
    auto& virt = world.resource_mut<Time<Virtual>>();
    // The cap applies before the speed: with the default 250 ms cap, 300 ms at speed 0.5 gives 125
    // ms.
    virt.advance_from_real(real.delta());
    world.resource_mut<Time<>>().copy_clock_from(virt);
}

} // namespace core
