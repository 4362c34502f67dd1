/*
 * Steps the weapon input system through chosen frames and keeps the messages it wrote. GunBuilder
 * yields weapon definitions, which carry() puts into the Weapons resource; frame() then files the
 * scripted actions under the current frame number, advances the clock, updates the app and
 * collects. Each collected message kind has its own list and a count of what was already read, and
 * written() hands out that list. The constructor inserts no Weapons, so carry() has to come before
 * state().
 */
#pragma once
// The weapon controller in a small ECS world: hand-built weapon definitions,
// scripted input by frame and a manual clock, and what the frames wrote.
#include "weapons/weapon/input.hpp"

#include "base/event_log.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <type_traits>
#include <string>
#include <vector>

namespace weapons::weapon::testing {

// A fire mode of the given kind; every other value as a fire mode without a class.
inline FireMode fire_mode_of(FireKind kind, float fire_rate)
{
    FireMode mode;
    mode.kind = kind;
    mode.fire_rate = fire_rate;
    // The base rate starts equal to the current one; the two differ only once a test sets them
    // apart.
    mode.base_fire_rate = fire_rate;
    return mode;
}

// A carried weapon built field by field.
class GunBuilder {
public:
    GunBuilder(std::string class_path, std::string item_name, std::uint8_t group = 2)
    {
        def_.class_path = std::move(class_path);
        def_.item_name = std::move(item_name);
        def_.inventory_group = group;
        // A new gun fires instantly every 0.2 s on mode 0 and has no second mode. Ammo keeps its
        // WeaponDef default until ammo() is called.
        def_.fire_modes[0] = fire_mode_of(FireKind::Instant, 0.2f);
        def_.fire_modes[1] = fire_mode_of(FireKind::None, 0.5f);
    }
    GunBuilder& mode(std::uint8_t m, FireMode mode)
    {
        def_.fire_modes[m] = std::move(mode);
        return *this;
    }
    GunBuilder& ammo(std::uint32_t mag, std::uint32_t spare, std::uint32_t capacity, std::uint32_t max_total = 100)
    {
        // Filled by position, so the order of Ammo's fields matters. ammo(6, 24, 8) gives {6, 24,
        // 8, 6, 100, 8, 100}: magazine, capacity and total each appear twice.
        def_.ammo = Ammo{mag, spare, capacity, mag, max_total, capacity, max_total};
        return *this;
    }
    template <class F>
    GunBuilder& with(F change)
    {
        // The callable gets the held definition itself and runs at once, so a later mode() or
        // ammo() call overwrites what it set there.
        change(def_);
        return *this;
    }
    WeaponDef build() const { return def_; }
    // Lets a builder chain stand directly in the list given to carry(). It copies, so the builder
    // can be changed and used again.
    operator WeaponDef() const { return def_; }

private:
    WeaponDef def_;
};

// The world the controller runs in: the local player's camera at `eye`
// looking along -z, walking on the ground.
class ControllerWorld {
public:
    // 1/64 is exact in binary: a frame is 15,625,000 ns with no rounding, so times summed over
    // many frames stay exact.
    static constexpr float FRAME = 1.0f / 64.0f;
    glm::vec3 eye{1.0f, 2.0f, 3.0f};

    ControllerWorld()
    {
        app.insert_resource(core::ManualClock{});
        app.init_resource<havenrun::ScriptedInput>()
            .init_resource<aim::AimSetting>()
            .init_resource<weapon_bar::WeaponBar>()
            .init_resource<firing::Recoil>()
            .init_resource<game::combat::AmmoDisplay>()
            .init_resource<projectile::BoltRoom>()
            .init_resource<WeaponEffects>()
            .init_resource<game::combat::PlayerHealth>()
            .add_message<game::combat::ShotFired>()
            .add_message<game::combat::MeleeSwing>()
            .add_message<projectile::SpawnPlayerProjectile>()
            .add_message<projectile::BeamZap>()
            .add_message<projectile::BoltPickedUp>()
            .add_message<player::walk::PlayerAddVelocity>()
            .add_message<game::combat::GiveHealth>()
            .add_message<game::combat::HealTeammate>()
            .add_message<world::door::WeldHit>();
        app.add_systems(core::Update, core::systems(input::weapon_input));
        player::walk::Walker walker;
        walker.on_ground = true;
        camera = app.world().spawn(engine::camera::FlyCamera{}, core::Transform{eye}, walker);
        // One frame runs before the test's own, with no Weapons resource in the world yet.
        app.update();
    }

    // Carries these weapons, the first in hand and ready.
    Weapons& carry(std::vector<WeaponDef> list, std::size_t current = 0)
    {
        // Starts from a default Weapons, so a second call leaves no timers or held triggers from
        // the first. `current` is not checked against the list.
        Weapons weapons;
        weapons.weapons = std::move(list);
        weapons.current = current;
        weapons.action = ActionIdle{};
        app.insert_resource(std::move(weapons));
        return state();
    }

    // One frame of `dt` seconds with these scripted actions.
    void frame(std::initializer_list<const char*> actions = {}, float dt = FRAME)
    {
        // Read before update(), so that the steps carry the number of the frame about to run. Old
        // steps stay in the script and are told apart by this number.
        const std::uint32_t number = app.world().resource<core::FrameCount>().value;
        auto& script = app.world().resource_mut<havenrun::ScriptedInput>();
        for (const char* action : actions)
            script.steps.push_back({number, action});
        // The clock moves before the update, so the systems see `dt` in this very frame. The cast
        // drops fractions of a nanosecond.
        app.world().resource_mut<core::ManualClock>().advance(
            core::Duration{static_cast<std::int64_t>(static_cast<double>(dt) * 1e9)});
        app.update();
        collect();
    }
    void frames(int count, std::initializer_list<const char*> actions = {}, float dt = FRAME)
    {
        // The actions are filed again for each frame, which holds a key down for the whole run
        // rather than pressing it once.
        for (int i = 0; i < count; ++i)
            frame(actions, dt);
    }

    Weapons& state() { return app.world().resource_mut<Weapons>(); }
    template <class T>
    T& resource()
    {
        return app.world().resource_mut<T>();
    }
    // Every message of this kind written so far.
    template <class T>
    const std::vector<T>& written()
    {
        // The list grows with later frames, so a reference to one of its elements may dangle after
        // the next frame().
        return Collected<T>::of(*this).list;
    }

    // Declared before `app`, so it is constructed first and destroyed after it.
    havenrun::EventCapture events;
    core::App app;
    core::Entity camera = core::Entity::placeholder();

private:
    template <class T>
    struct Collected {
        std::uint64_t seen = 0;
        std::vector<T> list;
        static Collected& of(ControllerWorld& world)
        {
            // Picks the collector by type. The last branch returns the velocity kicks, so asking
            // for a kind without a collector fails to compile instead of giving an empty list.
            if constexpr (std::is_same_v<T, game::combat::ShotFired>)
                return world.shots_;
            else if constexpr (std::is_same_v<T, game::combat::MeleeSwing>)
                return world.swings_;
            else if constexpr (std::is_same_v<T, projectile::SpawnPlayerProjectile>)
                return world.projectiles_;
            else if constexpr (std::is_same_v<T, projectile::BeamZap>)
                return world.beams_;
            else if constexpr (std::is_same_v<T, game::combat::GiveHealth>)
                return world.heals_;
            else if constexpr (std::is_same_v<T, game::combat::HealTeammate>)
                return world.teammate_heals_;
            else if constexpr (std::is_same_v<T, world::door::WeldHit>)
                return world.welds_;
            else
                return world.kicks_;
        }
        void take(core::App& app)
        {
            const auto& store = app.world().resource<core::Messages<T>>();
            for (const T& message : store.since(seen))
                list.push_back(message);
            // Moving the mark to the total keeps a message from being taken twice: with 3 seen and
            // a total of 5, the next call adds two.
            seen = store.total();
        }
    };
    void collect()
    {
        // A new message kind needs a line here, a member, a branch in of() and an add_message in
        // the constructor.
        shots_.take(app);
        swings_.take(app);
        projectiles_.take(app);
        beams_.take(app);
        kicks_.take(app);
        heals_.take(app);
        teammate_heals_.take(app);
        welds_.take(app);
    }
    Collected<game::combat::ShotFired> shots_;
    Collected<game::combat::MeleeSwing> swings_;
    Collected<projectile::SpawnPlayerProjectile> projectiles_;
    Collected<projectile::BeamZap> beams_;
    Collected<player::walk::PlayerAddVelocity> kicks_;
    Collected<game::combat::GiveHealth> heals_;
    Collected<game::combat::HealTeammate> teammate_heals_;
    Collected<world::door::WeldHit> welds_;

public:
};

} // namespace weapons::weapon::testing
