#pragma once
// A running program of the projectile module on a collision world built in
// code, with zeds standing in it; what the projectiles wrote, collected.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/time.hpp"
#include "game/combat.hpp"
#include "game/perks.hpp"
#include "support/collision_worlds.hpp"
#include "support/message_tail.hpp"
#include "weapons/bullet_fx.hpp"
#include "weapons/projectile.hpp"
#include "world/collision.hpp"
#include "world/events.hpp"
#include "world/glass.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"
#include "world/shootable.hpp"
#include "zeds/zed.hpp"

namespace projectile_tests {

// A clot-sized zed whose hit cylinder stands centred on the served point.
zeds::zed::Zed zed_at(std::uint64_t id, glm::vec3 served_centre, float health = 100.0f);

struct ProjectileWorld {
    core::App app;

    ProjectileWorld();
    core::World& world() { return app.world(); }
    world::physics::PhysicsWorld& physics() { return world().resource_mut<world::physics::PhysicsWorld>(); }
    // A wall across the served X axis at `x`, for served Y and Z within ±200.
    core::Entity wall_at(float x);
    core::Entity add_zed(const zeds::zed::Zed& zed) { return world().spawn(zed); }
    void fire(weapons::projectile::SpawnPlayerProjectile request) { world().write_message(std::move(request)); }
    // One frame of `seconds` on the virtual clock.
    void frame(float seconds = 0.05f);
    // Every message of the kind written since the world was made.
    template <class T>
    const std::vector<T>& seen()
    {
        return std::get<Seen<T>>(seen_).list;
    }
    std::vector<const zeds::zed::Zed*> zeds();
    std::vector<weapons::projectile::PlayerProjectile> flying();
    std::uint32_t kills() { return world().resource<game::combat::KillCount>().kills; }

private:
    template <class T>
    struct Seen {
        test_messages::MessageTail<T> tail;
        std::vector<T> list;
        void take(const core::World& world)
        {
            for (T& message : tail.fresh(world))
                list.push_back(std::move(message));
        }
    };
    std::tuple<Seen<weapons::bullet_fx::BulletFx>, Seen<world::glass::GlassDamage>, Seen<world::shootable::MapShot>,
               Seen<world::events::ProjectileSweep>, Seen<audio::PlaySound>>
        seen_;
};

// A shotgun pellet fired from the served origin along +X.
weapons::projectile::SpawnPlayerProjectile pellet(float damage = 30.0f);

} // namespace projectile_tests
