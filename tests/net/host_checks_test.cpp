// The host's judgement of what clients send, on plain data: hits by the
// host's copy of the shooter and the carried weapon's limits, heals by the
// medical tools' own rates, zed-time requests by the kills the host credited,
// and one line budget per peer for everything logged about its messages.
#include "game/buy_menu.hpp"
#include "game/healing.hpp"
#include "game/combat.hpp"
#include "base/event_log.hpp"
#include "net/carried.hpp"
#include "net/heals.hpp"
#include "net/pawns.hpp"
#include "net/rounds.hpp"
#include "net/server/peer_log.hpp"
#include "net/zeds/zeds.hpp"
#include "weapons/weapon/limits.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace net {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using weapons::weapon::WeaponLimits;
using ::zeds::zed::Zed;

// Positions handed to the judges are scaled by this, while the reaches and radii in WeaponLimits
// stay in served units. A zed at served x 1000 stands at 20 engine units, and a knife's reach of
// 70 covers 1.4 of them. Mixing the two scales would throw a range check off by a factor of fifty.
constexpr float UNIT = 0.02f; // engine units per served unit

// Damage types as the install builds them: the class chain and the melee flag.
const std::vector<std::string>& chain_of(const char* own)
{
    // The map is static and std::map does not move its values on later inserts, so the reference
    // handed out stays valid while other chains are added.
    static std::map<std::string, std::vector<std::string>> chains;
    // A chain is filled only when its key is new; a later call for the same name finds the entry
    // and returns the same vector.
    auto [at, fresh] = chains.try_emplace(own);
    if (fresh)
        at->second = {own, "bhweapondamagetype", "weapondamagetype", "damagetype"};
    return at->second;
}
// The install's type and the names a client sends are built from the same chain. A hit from
// names_of therefore matches a weapon from install_type exactly when the own name and the melee
// flag agree, and a case can break the match by changing either one.
weapons::weapon::DamageTypeRef install_type(const char* own, bool melee = false)
{
    return game::combat::DamageType(chain_of(own), melee).info();
}
protocol::DamageTypeNames names_of(const char* own, bool melee = false)
{
    return {chain_of(own), melee};
}

// A pistol as the sample's: 40 damage a shot, 1.1 on the head, about six shots a second.
WeaponLimits pistol()
{
    // Rate and burst are the two numbers that size the hit budget, so the rate tests further down
    // count on 6 and 1. Changing either moves their expected 38 passes and 62 refusals.
    WeaponLimits limits;
    limits.class_path = "BHMod.Single";
    limits.item_name = "9mm Pistol";
    limits.damage = 40.0f;
    limits.headshot_mult = 1.1f;
    limits.reach = 10000.0f;
    limits.hits_per_second = 6.0f;
    limits.burst_hits = 1.0f;
    // One kind with no fire: a hit that names another damage type, flips the melee flag or claims
    // a real burn source finds no match here.
    limits.kinds = {{install_type("damtypedualies"), std::nullopt, 40.0f}};
    return limits;
}

// The short-reach counterpart to the pistol. Its damage type carries the melee flag, so hits made
// for it must pass true to names_of as well, or they would be refused for the weapon before their
// distance mattered.
WeaponLimits knife()
{
    WeaponLimits limits;
    limits.class_path = "BHMod.Knife";
    limits.item_name = "Knife";
    limits.damage = 19.0f;
    limits.headshot_mult = 1.1f;
    limits.reach = 70.0f;
    limits.hits_per_second = 2.0f;
    limits.burst_hits = 32.0f;
    limits.kinds = {{install_type("damtypeknife", true), std::nullopt, 19.0f}};
    return limits;
}

// A pistol whose rounds a firebug loads with fire, and whose butt strikes harder than its rounds.
WeaponLimits incendiary_pistol()
{
    WeaponLimits limits = pistol();
    // The weapon's overall damage is 60, but only the butt's kind reaches it; both kinds of round
    // stay at 40. That gap lets a test tell a bound taken per kind from one taken per weapon.
    limits.damage = 60.0f;
    limits.kinds = {{install_type("damtypedualies"), std::nullopt, 40.0f},
                    {install_type("damtypeburned"), weapons::weapon::BurnSource::Mac10, 40.0f},
                    {install_type("damtypeknife", true), std::nullopt, 60.0f}};
    return limits;
}

// Takes served units and stores engine units, so callers can write positions on the same scale as
// the weapons' reaches. The collision radius and height are left in served units, as the limits
// are.
Zed zed_at_served(glm::vec3 served)
{
    Zed zed;
    zed.id = 5;
    zed.position = served * UNIT;
    zed.health = 100.0f;
    zed.collision_radius = 26.0f;
    zed.collision_height = 44.0f;
    return zed;
}

// The true is what sets this shooter apart from a default HostShooter, which the tests use as a
// dead pawn and which is refused with "weapon". It has no perk set; tests of the medic's clouds
// fill that in themselves.
zeds::HostShooter shooter_at_served(glm::vec3 served)
{
    return zeds::HostShooter{served * UNIT, true, std::nullopt, 0};
}

// An honest pistol hit at the zed's own position. Tests start from it and spoil one field at a
// time, so a refusal can be put down to that field. The names must stay in step with pistol(), or
// cases meant to fail on range or sight would fail on the weapon first.
protocol::NetHit hit_on(const Zed& zed, float damage)
{
    protocol::NetHit hit;
    hit.zed_id = static_cast<std::uint32_t>(zed.id);
    hit.damage = damage;
    hit.head_mult = 1.1f;
    hit.weapon = "9mm Pistol";
    hit.dam = names_of("damtypedualies");
    hit.hit_location = zed.position;
    return hit;
}

TEST(HostJudgesHits, ByTheHostsShooterAndTheCarriedWeapon)
{
    const Zed zed = zed_at_served({1000, 0, 0});
    const zeds::SightLine open = [](glm::vec3, glm::vec3) { return true; };
    // Blocks any pair of points, so a case using it fails on sight as long as weapon, damage and
    // range have passed.
    const zeds::SightLine walled = [](glm::vec3, glm::vec3) { return false; };
    const WeaponLimits gun = pistol();
    const WeaponLimits blade = knife();
    struct Case {
        const char* name;
        zeds::HostShooter shooter;
        const WeaponLimits* weapon;
        protocol::NetHit hit;
        const zeds::SightLine* sight;
        // An empty value means the hit is accepted; otherwise it is the reason the judge gives,
        // which also pins down which check speaks.
        std::optional<std::string_view> want;
    };
    // Builds a pistol hit of the given damage and lets the case alter it before it is stored,
    // which keeps each alteration beside the case that needs it.
    const auto with = [&](float damage, auto change) {
        protocol::NetHit hit = hit_on(zed, damage);
        change(hit);
        return hit;
    };
    const auto same = [](protocol::NetHit&) {};
    const zeds::HostShooter near = shooter_at_served({0, 0, 0});
    // Value-initialised, so it has neither a live pawn nor a place. The expected reason is
    // "weapon" and not "range": without a pawn there is nothing to measure a distance from.
    const zeds::HostShooter dead{};
    // The distances, in served units: the far shooter is 19000 from the zed against a reach of
    // 10000, the far knife 3000 against 70, the near knife 50. A hit point may stray 300 from the
    // zed but not 5000. Damage has slack too: 55 passes for a weapon of 40. A NaN must be refused
    // for its damage, which a plain "greater than the bound" comparison would miss, since
    // comparisons with NaN are false.
    const Case cases[] = {
        {"a pistol shot within reach and in sight", near, &gun, hit_on(zed, 40.0f), &open, std::nullopt},
        {"the same under a little more damage than the weapon's most", near, &gun, hit_on(zed, 55.0f), &open,
         std::nullopt},
        {"a million damage", near, &gun, hit_on(zed, 1e6f), &open, "damage"},
        {"damage that is no number", near, &gun, hit_on(zed, std::numeric_limits<float>::quiet_NaN()), &open,
         "damage"},
        {"a headshot multiplier the weapon lacks", near, &gun, with(40.0f, [](auto& h) { h.head_mult = 50.0f; }),
         &open, "damage"},
        {"a resistance scale above one", near, &gun, with(40.0f, [](auto& h) { h.damage_scale = 100.0f; }), &open,
         "damage"},
        {"a weapon the player never carried", near, nullptr, hit_on(zed, 1.0f), &open, "weapon"},
        {"a shooter without a live pawn", dead, &gun, hit_on(zed, 1.0f), &open, "weapon"},
        {"a shooter far beyond the pistol's trace", shooter_at_served({20000, 0, 0}), &gun, hit_on(zed, 1.0f), &open,
         "range"},
        {"a knife from across the room", shooter_at_served({-2000, 0, 0}), &blade,
         with(10.0f, [](auto& h) { h.weapon = "Knife", h.dam = names_of("damtypeknife", true); }), &open, "range"},
        {"a knife beside the zed", shooter_at_served({950, 0, 0}), &blade,
         with(10.0f, [](auto& h) { h.weapon = "Knife", h.dam = names_of("damtypeknife", true); }), &open,
         std::nullopt},
        {"a hit point far from the zed", near, &gun,
         with(1.0f, [&](auto& h) { h.hit_location = zed.position + glm::vec3(0, 0, 5000 * UNIT); }), &open, "range"},
        {"a hit point a tenth of a second of running away", near, &gun,
         with(1.0f, [&](auto& h) { h.hit_location = zed.position + glm::vec3(0, 0, 300 * UNIT); }), &open,
         std::nullopt},
        {"through the level", near, &gun, hit_on(zed, 1.0f), &walled, "sight"},
        {"without a level loaded", near, &gun, hit_on(zed, 1.0f), nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh budget for each case keeps the rate check out of the result, whatever the number
        // or order of cases.
        zeds::HitBudget budget;
        // An empty sight line stands for a host with no level loaded. The judge then has to skip
        // the sight check, as the last case expects the hit to pass.
        const zeds::SightLine none;
        EXPECT_EQ(zeds::judge_hit(c.shooter, c.weapon, zed, c.hit, budget, 10.0, c.sight ? *c.sight : none), c.want);
    }
}

TEST(HostJudgesHits, TheDamageTypeAndFireMustBeTheCarriedWeaponsAndTheBoundIsThatKinds)
{
    const Zed zed = zed_at_served({1000, 0, 0});
    const zeds::SightLine open = [](glm::vec3, glm::vec3) { return true; };
    const WeaponLimits gun = pistol();
    const WeaponLimits fiery = incendiary_pistol();
    const auto with = [&](float damage, auto change) {
        protocol::NetHit hit = hit_on(zed, damage);
        change(hit);
        return hit;
    };
    struct Case {
        const char* name;
        const WeaponLimits* weapon;
        protocol::NetHit hit;
        std::optional<std::string_view> want;
    };
    // A kind is the damage type, its melee flag and its fire together, and the damage bound
    // follows the kind that matched. On the fiery pistol 90 is too much for a round, whose kind
    // deals 40, yet passes for the butt, whose kind deals 60. Fire code 2 goes with the Mac10
    // kind: the burned type passes with it and is refused without it. Code 200 lies past the last
    // source and counts as no fire, which is what the plain pistol's kind has.
    const Case cases[] = {
        {"the pistol's own damage type", &gun, hit_on(zed, 40.0f), std::nullopt},
        {"the knife's damage type from the pistol", &gun,
         with(10.0f, [](auto& h) { h.dam = names_of("damtypeknife", true); }), "weapon"},
        {"the pistol's type claimed as melee", &gun,
         with(10.0f, [](auto& h) { h.dam = names_of("damtypedualies", true); }), "weapon"},
        {"a damage type this install lacks", &gun,
         with(10.0f, [](auto& h) { h.dam = names_of("damtypemadeup"); }), "weapon"},
        {"no damage type where the pistol names one", &gun, with(10.0f, [](auto& h) { h.dam.reset(); }), "weapon"},
        {"a fire the pistol never lights", &gun, with(10.0f, [](auto& h) { h.fire = 0; }), "weapon"},
        {"a fire code past the last is none, and the pistol's", &gun, with(10.0f, [](auto& h) { h.fire = 200; }),
         std::nullopt},
        {"a firebug's incendiary round", &fiery,
         with(40.0f, [](auto& h) { h.dam = names_of("damtypeburned"), h.fire = 2; }), std::nullopt},
        {"the incendiary type without its fire", &fiery,
         with(10.0f, [](auto& h) { h.dam = names_of("damtypeburned"); }), "weapon"},
        {"a round at the butt's damage", &fiery, hit_on(zed, 90.0f), "damage"},
        {"the butt at its own damage", &fiery,
         with(90.0f, [](auto& h) { h.dam = names_of("damtypeknife", true); }), std::nullopt},
        {"a resistance scale above the weapon's blasts'", &gun,
         with(10.0f, [](auto& h) { h.damage_scale = 2.0f; }), "damage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zeds::HitBudget budget;
        EXPECT_EQ(zeds::judge_hit(shooter_at_served({0, 0, 0}), c.weapon, zed, c.hit, budget, 10.0, open), c.want);
    }
    // A frag's blast sets its own resistance scale on armoured zeds.
    WeaponLimits frag = gun;
    frag.most_scale = 2.0f;
    zeds::HitBudget budget;
    EXPECT_EQ(zeds::judge_hit(shooter_at_served({0, 0, 0}), &frag, zed,
                              with(10.0f, [](auto& h) { h.damage_scale = 2.0f; }), budget, 10.0, open),
              std::nullopt);
}

TEST(HostJudgesHits, AtMostTheWeaponsRateWithABurstAndItsRefill)
{
    const Zed zed = zed_at_served({500, 0, 0});
    const WeaponLimits gun = pistol();
    const zeds::SightLine open = [](glm::vec3, glm::vec3) { return true; };
    // Shared by the calls of fair below, so that shots add up; a budget made inside the lambda
    // would start full each time and refuse nothing.
    zeds::HitBudget budget;
    const auto fair = [&](double now) {
        return !zeds::judge_hit(shooter_at_served({0, 0, 0}), &gun, zed, hit_on(zed, 1.0f), budget, now, open);
    };
    // Three seconds of the doubled rate and two shots at once, then nothing more.
    int passed = 0;
    // Six hits a second doubled is 12, over three seconds 36, and the burst of one doubled adds 2,
    // which makes 38. The clock stands still at 1.0, so nothing is refilled between the calls.
    for (int i = 0; i < 100; ++i)
        passed += fair(1.0);
    EXPECT_EQ(passed, 38);
    EXPECT_FALSE(fair(1.0));
    // A tenth of a second later the refill lets one more in.
    EXPECT_TRUE(fair(1.1));
    EXPECT_FALSE(fair(1.1));
    // An honest client's steady fire, twice the pistol's rate over ten seconds, never runs dry.
    zeds::HitBudget steady;
    int refused = 0;
    // One shot each twelfth of a second is exactly the doubled rate of 12, so each shot is paid
    // for by the refill since the last one and the budget stays near full for all 120.
    for (int i = 0; i < 120; ++i)
        refused += static_cast<bool>(zeds::judge_hit(shooter_at_served({0, 0, 0}), &gun, zed, hit_on(zed, 1.0f),
                                                     steady, 2.0 + i / 12.0, open));
    EXPECT_EQ(refused, 0);
}

// From here the limits are derived from a weapon's definition instead of being written by hand,
// which ties the fixtures above to what limits_of really produces.
TEST(HostJudgesHits, AFiremodesLimitsComeFromItsOwnData)
{
    weapons::weapon::WeaponDef def;
    def.class_path = "BHMod.Boomstick";
    def.item_name = "Hunting Shotgun";
    weapons::weapon::FireMode& fire = def.fire_modes[0];
    fire.kind = weapons::weapon::FireKind::Pellets;
    fire.fire_rate = 0.5f;
    fire.shot = weapons::weapon::ProjectileShot{};
    fire.shot->proj_per_fire = 10;
    fire.shot->bullet.damage = 35.0f;
    fire.shot->bullet.max_penetrations = 2.0f;
    const WeaponLimits limits = weapons::weapon::limits_of(def);
    EXPECT_EQ(limits.item_name, "Hunting Shotgun");
    EXPECT_EQ(limits.damage, 35.0f);
    // Ten pellets that may each go through two targets make up to 20 hits from one shot. With a
    // shot each half second that is 20 / 0.5 = 40 hits a second, the rate expected below. The
    // damage stays at one pellet's 35, because each pellet reports its own hit.
    EXPECT_EQ(limits.burst_hits, 20.0f);
    EXPECT_EQ(limits.hits_per_second, 40.0f);
    EXPECT_FALSE(limits.traced) << "pellets fly";
    EXPECT_GE(limits.reach, 10000.0f);
}

TEST(HostJudgesHits, AGrenadesBlastAndRoundsComeFromItsOwnData)
{
    weapons::weapon::WeaponDef def;
    def.item_name = "Frag Grenade";
    weapons::weapon::FireMode& toss = def.fire_modes[0];
    toss.kind = weapons::weapon::FireKind::Projectile;
    toss.fire_rate = 1.0f;
    toss.shot = weapons::weapon::ProjectileShot{};
    weapons::weapon::ThrownSpec nade;
    nade.damage = 300.0f;
    nade.damage_radius = 420.0f;
    toss.shot->thrown = nade;
    // The medic's version of the grenade starts as a copy with a smaller radius. Limits have to
    // cover both versions, as they are made from the weapon's data alone: the radius comes from
    // the larger, 420 over 200, and the pulses from the cloud, 8.
    weapons::weapon::ThrownSpec cloud = nade;
    cloud.damage_radius = 200.0f;
    cloud.medic = weapons::weapon::MedicCloud{10.0f, 8, 1.0f};
    toss.shot->medic_nade = cloud;
    def.ammo = weapons::weapon::Ammo{1, 1, 1, 2, 5, 1, 5};
    def.ammo_pickup[0] = 1;
    const WeaponLimits limits = weapons::weapon::limits_of(def);
    EXPECT_FALSE(limits.traced);
    // With impacts false a thrown weapon has no direct strike to allow for, only its blast.
    EXPECT_FALSE(limits.impacts) << "a grenade hurts by its blast alone";
    EXPECT_EQ(limits.blast_radius, 420.0f);
    EXPECT_EQ(limits.blast_pulses, 8.0f) << "the medic's cloud pulses";
    EXPECT_EQ(limits.blasts_per_round, 1.0f);
    EXPECT_EQ(limits.rounds, 2.0f);
    EXPECT_EQ(limits.pickup_rounds, 2.0f) << "one a pickup, twice that with the best perk's bonus";
}

TEST(HostJudgesHits, AWeaponsHitKindsAreEveryDamageTypeAndFireItsModesDeal)
{
    using weapons::weapon::BurnSource;
    using weapons::weapon::FireKind;
    using weapons::weapon::HitKind;
    weapons::weapon::WeaponDef def;
    def.item_name = "Mixed";
    weapons::weapon::FireMode& shots = def.fire_modes[0];
    shots.kind = FireKind::Instant;
    shots.combat.damage_max = 30.0f;
    shots.combat.dam = install_type("damtypemac10");
    shots.incendiary_dam = install_type("damtypemac10inc");
    weapons::weapon::FireMode& launcher = def.fire_modes[1];
    launcher.kind = FireKind::Projectile;
    launcher.shot = weapons::weapon::ProjectileShot{};
    // The shell has separate types for its blast and its impact, and only the blast carries a
    // fire. The projectile's bullet names the blast's type again without any fire, so that type
    // must show up as two kinds, told apart by the burn source.
    weapons::weapon::ExplosiveSpec shell;
    shell.damage = 300.0f;
    shell.impact_damage = 80.0f;
    shell.dam = install_type("damtypem79grenade");
    shell.impact_dam = install_type("damtypem79impact");
    shell.burn = BurnSource::HuskGun;
    shell.frag_factor = 1.5f;
    launcher.shot->explosive = shell;
    launcher.shot->bullet.dam = install_type("damtypem79grenade");
    // The same shell stands in all three places, so the charge adds no new damage type. It raises
    // the bound: 300 doubled is 600, and that holds for the impact kind too, although its own
    // damage is 80.
    launcher.husk_charge = weapons::weapon::HuskCharge{std::nullopt, shell, shell, shell, 3.0f};
    const WeaponLimits limits = weapons::weapon::limits_of(def);
    // The matcher wants exactly these five kinds in any order. A shell listed several times must
    // therefore collapse into one entry, and a further entry of any sort would fail the test.
    EXPECT_THAT(limits.kinds,
                ::testing::UnorderedElementsAre(HitKind{install_type("damtypemac10"), std::nullopt, 30.0f},
                                                HitKind{install_type("damtypemac10inc"), BurnSource::Mac10, 30.0f},
                                                HitKind{install_type("damtypem79grenade"), BurnSource::HuskGun, 600.0f},
                                                HitKind{install_type("damtypem79grenade"), std::nullopt, 600.0f},
                                                HitKind{install_type("damtypem79impact"), std::nullopt, 600.0f}))
        << "a charged shot deals up to twice its shell";
    EXPECT_EQ(limits.most_scale, 1.5f);
    // Type and fire are looked up as a pair. The plain type and the Mac10 fire both occur among
    // this weapon's kinds, but not together, so the lookup finds nothing.
    EXPECT_EQ(weapons::weapon::kind_damage(limits, install_type("damtypemac10"), BurnSource::Mac10), std::nullopt);
}

// A hand grenade as the sample's: 300 within 420 of its blast, thrown as far
// as a trace reaches, two in a fresh loadout.
WeaponLimits frag()
{
    WeaponLimits limits;
    limits.class_path = "bhmod.frag";
    limits.item_name = "Frag Grenade";
    limits.damage = 300.0f;
    // The 10000 of a trace plus the blast's radius of 420.
    limits.reach = 10420.0f;
    limits.hits_per_second = 32.0f;
    limits.burst_hits = 32.0f;
    // For a weapon that is not traced, the judge works from the blast's point, which the hit
    // carries as its instigator.
    limits.traced = false;
    limits.blast_radius = 420.0f;
    // The two allowances the round counting draws on: two grenades in a fresh loadout and two more
    // for each ammo pickup. Tests that spell out how many blasts or heals may pass depend on both.
    limits.rounds = 2.0f;
    limits.pickup_rounds = 2.0f;
    limits.most_scale = 2.0f;
    limits.kinds = {{install_type("damtypefrag"), std::nullopt, 300.0f}};
    return limits;
}

// A blast of the grenade at `blast` (served units) striking the zed on its side.
protocol::NetHit blast_on(const Zed& zed, glm::vec3 blast, float damage)
{
    protocol::NetHit hit = hit_on(zed, damage);
    hit.weapon = "Frag Grenade";
    // No headshot bonus for a blast; the pistol's 1.1 from hit_on would otherwise stay in place.
    hit.head_mult = 1.0f;
    hit.dam = names_of("damtypefrag");
    // The blast's point goes over in engine units. Moving it, with the zed and the thrower fixed,
    // is how the tests tell one grenade from another.
    hit.instigator = blast * UNIT;
    return hit;
}

TEST(HostJudgesHits, AThrownHitIsJudgedFromItsBlastsPoint)
{
    const Zed zed = zed_at_served({1000, 0, 0});
    // Placed 3000 from the origin, so that a blast at the thrower's feet is well inside the throw
    // and yet far outside its radius of 420 from the zed.
    const Zed far_zed = zed_at_served({3000, 0, 0});
    const WeaponLimits grenade = frag();
    const zeds::SightLine open = [](glm::vec3, glm::vec3) { return true; };
    // The level hides what lies beyond x 500 from what stands short of it.
    const zeds::SightLine wall_at_500 = [](glm::vec3 from, glm::vec3 to) {
        // Two points see each other when they are on the same side of x 500. The thrower at 0 and
        // the zed at 1000 are always parted, so the result depends on which stretch is looked
        // along: thrower to blast, or blast to zed.
        return (from.x < 500.0f * UNIT) == (to.x < 500.0f * UNIT);
    };
    protocol::NetHit far_point = blast_on(zed, {900, 0, 0}, 10.0f);
    far_point.hit_location = zed.position + glm::vec3(0, 0, 3000 * UNIT);
    struct Case {
        const char* name;
        const Zed* zed;
        protocol::NetHit hit;
        const zeds::SightLine* sight;
        std::optional<std::string_view> want;
    };
    // Both stretches of the path are checked. The blast at 950 is hidden from the thrower, the one
    // at 400 is in the thrower's sight but hidden from the zed. That second blast is 600 from the
    // zed, more than the radius of 420, and is still refused for sight and not for range. The far
    // hit point shows that a blast close to the zed does not excuse a hit location 3000 away from
    // it.
    const Case cases[] = {
        {"a blast beside a zed in sight", &zed, blast_on(zed, {900, 0, 0}, 300.0f), &open, std::nullopt},
        {"a blast at the thrower's feet, the zed far from it", &far_zed, blast_on(far_zed, {0, 0, 0}, 10.0f), &open,
         "range"},
        {"a blast beyond any throw", &zed, blast_on(zed, {20000, 0, 0}, 10.0f), &open, "range"},
        {"a blast beside a zed behind the wall", &zed, blast_on(zed, {950, 0, 0}, 10.0f), &wall_at_500, "sight"},
        {"a blast this side of the wall, the zed beyond it", &zed, blast_on(zed, {400, 0, 0}, 10.0f), &wall_at_500,
         "sight"},
        {"a grenade's hit point far from its zed", &zed, far_point, &open, "range"},
        {"a grenade's hit of more than its blast", &zed, blast_on(zed, {900, 0, 0}, 1000.0f), &open, "damage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zeds::HitBudget budget;
        EXPECT_EQ(zeds::judge_hit(shooter_at_served({0, 0, 0}), &grenade, *c.zed, c.hit, budget, 10.0, *c.sight),
                  c.want);
    }
}

TEST(HostJudgesHits, BlastsAreAtMostTheGrenadesTheHostCounts)
{
    const WeaponLimits grenade = frag();
    const zeds::SightLine open = [](glm::vec3, glm::vec3) { return true; };
    Zed one = zed_at_served({1000, 0, 0});
    Zed two = zed_at_served({1100, 0, 0});
    // A zed is told apart by its id. With the same id as the first, this one's hit would look like
    // the same blast striking one zed twice and be refused.
    two.id = 6;
    rounds::WeaponRounds blasts;
    int bought = 0;
    int for_sale = 1;
    // The count writes to the record in blasts, which is read back below. The callback is asked
    // for a round when the counted ones are used up: its first call sells one and raises bought,
    // and later calls fail before the increment, because && stops at the first false.
    rounds::RoundCount count{blasts, [&] { return for_sale-- > 0 && ++bought > 0; }};
    zeds::HitBudget budget;
    // The blast's point is the only thing that varies besides the zed, and points ten served units
    // apart count as different grenades. Time stays at 10.0, so the few hits here draw on the
    // budget's burst alone.
    const auto judge = [&](const Zed& zed, float blast_x) {
        return zeds::judge_hit(shooter_at_served({0, 0, 0}), &grenade, zed, blast_on(zed, {blast_x, 0, 0}, 50.0f),
                               budget, 10.0, open, &count);
    };
    EXPECT_EQ(judge(one, 1050.0f), std::nullopt) << "the first grenade";
    EXPECT_EQ(judge(two, 1050.0f), std::nullopt) << "its blast on another zed";
    // The repeat is refused outright and does not use up the second grenade, which is still there
    // for the next blast. This grenade has no cloud pulses; a medic's may strike the same zed
    // again from the same point.
    EXPECT_EQ(judge(one, 1050.0f), "rounds") << "its blast on the same zed again";
    EXPECT_EQ(judge(one, 1040.0f), std::nullopt) << "the second grenade";
    EXPECT_EQ(judge(one, 1030.0f), std::nullopt) << "a third, bought";
    EXPECT_EQ(bought, 1);
    EXPECT_EQ(judge(one, 1020.0f), "rounds") << "a fourth, with no cash for it";
    // Two from the loadout and one bought. Refused blasts and further zeds in one blast leave the
    // number alone.
    EXPECT_EQ(blasts.spent, 3.0f);
    // One pickup is worth pickup_rounds, here 2, so the allowance grows by a fourth and a fifth
    // grenade and the sixth is refused again.
    count.pickups = 1;
    EXPECT_EQ(judge(one, 1010.0f), std::nullopt) << "a fourth, from an ammo pickup";
    EXPECT_EQ(judge(one, 1000.0f), std::nullopt) << "a fifth, from the same pickup";
    EXPECT_EQ(judge(one, 990.0f), "rounds");
}

TEST(HostJudgesHits, AShotAtTheMapIsJudgedAsAHitIs)
{
    const WeaponLimits gun = pistol();
    const WeaponLimits blade = knife();
    const zeds::SightLine open = [](glm::vec3, glm::vec3) { return true; };
    const zeds::SightLine walled = [](glm::vec3, glm::vec3) { return false; };
    // The point is in engine units, 1500 served units from the usual shooter.
    const zeds::ShotTarget door{glm::vec3(1500.0f, 0.0f, 0.0f) * UNIT, 60.0f};
    const zeds::HostShooter near = shooter_at_served({0, 0, 0});
    struct Case {
        const char* name;
        zeds::HostShooter shooter;
        const WeaponLimits* weapon;
        float damage;
        const zeds::SightLine* sight;
        std::optional<std::string_view> want;
    };
    // The reasons are the same words judge_hit gives. The knife at 1400 is 100 from the door's
    // point, past its reach of 70, and passes all the same, while from 1500 away it is refused.
    // There is no hit message here, so damage type and fire play no part.
    const Case cases[] = {
        {"a pistol shot down the corridor", near, &gun, 40.0f, &open, std::nullopt},
        {"by a dead pawn", zeds::HostShooter{}, &gun, 10.0f, &open, "weapon"},
        {"holding nothing it may use", near, nullptr, 10.0f, &open, "weapon"},
        {"a billion", near, &gun, 1e9f, &open, "damage"},
        {"a knife from across the hall", near, &blade, 10.0f, &open, "range"},
        {"a knife beside the door", shooter_at_served({1400, 0, 0}), &blade, 10.0f, &open, std::nullopt},
        {"through the walls", near, &gun, 10.0f, &walled, "sight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zeds::HitBudget budget;
        EXPECT_EQ(zeds::judge_map_shot(c.shooter, c.weapon, door, c.damage, budget, 10.0, *c.sight), c.want);
    }
    zeds::HitBudget budget;
    int refused = 0;
    // The same budget arithmetic as for hits: 6 doubled over three seconds is 36, two more for the
    // burst makes 38, and 100 - 38 = 62 are refused. Comparing with "rate" keeps a refusal for any
    // other reason from being counted.
    for (int i = 0; i < 100; ++i)
        refused += zeds::judge_map_shot(near, &gun, door, 1.0f, budget, 10.0, open) ==
                   std::optional<std::string_view>("rate");
    EXPECT_EQ(refused, 62) << "three seconds of the doubled rate and two shots at once";
}

// Declared ahead of its body because the default initialiser of the catalogue member below calls
// it.
game::buy_menu::ShopCatalogue trader_stock();

// A host's record of the weapons, the trader's stock and a client's ledger.
struct CarriedWeaponsWorld {
    carried::CarriedWeapons carried;
    game::buy_menu::ShopCatalogue catalogue = trader_stock();
    pawns::PawnLedger ledger;
    CarriedWeaponsWorld();
};

// The trader's stock of the carried weapons' table: its least prices are three
// tenths of these (a sharpshooter's or a support's at level six), the dual
// handcannons half of that again.
game::buy_menu::ShopCatalogue trader_stock()
{
    game::buy_menu::ShopCatalogue catalogue;
    // Catalogue paths keep their mixed case, while the host's limits are keyed in lower case, so
    // each lookup by a name from here has to fold the case.
    const auto sell = [&](std::string name, std::int32_t cost, std::string pickup) {
        game::buy_menu::ShopItem item;
        item.class_path = "BHMod." + name;
        item.pickup_class = "BHMod." + pickup;
        item.cost = cost;
        catalogue.items.push_back(item);
    };
    sell("Shotgun", 500, "ShotgunPickup");             // least 150
    sell("M99SniperRifle", 3500, "M99Pickup");         // least 1050
    sell("DualDeagle", 1000, "DualDeaglePickup");      // least 150
    sell("Deagle", 500, "DeaglePickup");               // least 150
    sell("AA12AutoShotgun", 4000, "AA12Pickup");       // the host cannot read it
    return catalogue;
}

// What the host read of its install: the stock but the AA12, and a weapon the trader does not sell.
CarriedWeaponsWorld::CarriedWeaponsWorld()
{
    for (const char* path : {"bhmod.single", "bhmod.shotgun", "bhmod.m99sniperrifle", "bhmod.dualdeagle", "bhmod.deagle",
                             "bhmod.law", "bhmod.dualies"}) {
        // The item name is set to the path, which lets the tests look a weapon up with
        // usable_weapon by its lowered class path and need no second table of names.
        WeaponLimits weapon = pistol();
        weapon.class_path = path;
        weapon.item_name = path;
        carried.limits[path] = weapon;
    }
    // An entry without a value differs from a missing one: the host knows the class and could not
    // read it. The refusal is then "unreadable", even for a player with cash enough.
    carried.limits["bhmod.aa12autoshotgun"] = std::nullopt;
    ledger.players[7] = pawns::fresh_ledger(); // 300: the most any difficulty starts with
}

TEST(HostJudgesHits, AWeaponCountsWhenTheHostGaveItOrThePlayerCouldHaveBoughtIt)
{
    struct Case {
        const char* name;
        std::function<void(CarriedWeaponsWorld&)> before;
        std::string named; // the class the pawn names
        std::optional<std::string_view> refusal;
        double cash; // the ledger's after
    };
    // Both helpers return a step that runs on the case's own world, after it is built and before
    // the weapon is accounted for.
    const auto cash = [](double amount) { return [amount](CarriedWeaponsWorld& w) { w.ledger.players[7].cash = amount; }; };
    const auto given = [](const char* path) { return [path](CarriedWeaponsWorld& w) { carried::note_given(w.carried, 7, path); }; };
    // Whether a player can pay is judged by the full least price, but the charge is what is left
    // after a resale. A shotgun at 500 has a least price of 150 and costs 150 * 0.25 = 37.5,
    // leaving 262.5; with 149 in hand it is refused although 37.5 would be covered. A refusal
    // leaves the cash as it was. Class names match in any case, but the package and the whole path
    // must agree.
    const Case cases[] = {
        {"every player starts with it", {}, "BHMod.Single", std::nullopt, 300.0},
        {"the host gave it from a pickup", given("BHMod.LAW"), "BHMod.LAW", std::nullopt, 300.0},
        {"a second single pistol given makes the pair", given("BHMod.Single"), "BHMod.Dualies", std::nullopt, 300.0},
        {"bought and affordable: charged its least price less its sale", {}, "BHMod.Shotgun", std::nullopt,
         300.0 - 150.0 * 0.25},
        {"a dual pistol bought at half price", {}, "BHMod.DualDeagle", std::nullopt, 300.0 - 150.0 * 0.25},
        {"bought with the money the ledger credited", cash(2000.0), "bhmod.M99SNIPERRIFLE", std::nullopt,
         2000.0 - 1050.0 * 0.25},
        {"bought but unaffordable", {}, "BHMod.M99SniperRifle", "unaffordable", 300.0},
        {"nothing left to pay with", cash(149.0), "BHMod.Shotgun", "unaffordable", 149.0},
        {"not sold and never given", {}, "BHMod.LAW", "not_sold", 300.0},
        {"another package's class of a sold name", {}, "Evil.M99SniperRifle", "not_sold", 300.0},
        {"a sold class's name with more after it", {}, "BHMod.M99SniperRifle.x", "not_sold", 300.0},
        {"an empty class", {}, "", "not_sold", 300.0},
        {"a path longer than any class", {}, "BHMod." + std::string(200, 'a'), "not_sold", 300.0},
        {"given to another player", [](CarriedWeaponsWorld& w) { carried::note_given(w.carried, 8, "BHMod.LAW"); },
         "BHMod.LAW", "not_sold", 300.0},
        {"sold but the host cannot read it", cash(5000.0), "BHMod.AA12AutoShotgun", "unreadable", 5000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarriedWeaponsWorld w;
        // Cases with no preparation hold an empty std::function, and calling that would throw.
        if (c.before)
            c.before(w);
        const carried::Trader trader{&w.catalogue, &w.ledger};
        EXPECT_EQ(carried::account_weapon(w.carried, 7, c.named, trader), c.refusal);
        EXPECT_NEAR(w.ledger.players.at(7).cash, c.cash, 0.01) << "the perk factors are floats";
        // usable_weapon is asked with the lowered name, in the form the items were given in the
        // world's limits.
        std::string item = c.named;
        std::ranges::transform(item, item.begin(), [](char ch) { return char(std::tolower(ch)); });
        EXPECT_EQ(carried::usable_weapon(w.carried, 7, item) != nullptr, !c.refusal) << "its limits count when it does";
        // Player 8 is never put through account_weapon here, so only the starting pistol may count
        // for it. That also holds for the case in which the weapon was given to player 8.
        EXPECT_FALSE(carried::usable_weapon(w.carried, 8, item) && item != "bhmod.single") << "for that player alone";
    }
}

TEST(HostJudgesHits, ACarriedWeaponIsPaidForOnceAndADualsSingleComesWithIt)
{
    CarriedWeaponsWorld w;
    const carried::Trader trader{&w.catalogue, &w.ledger};
    EXPECT_EQ(carried::account_weapon(w.carried, 7, "BHMod.DualDeagle", trader), std::nullopt);
    // Clients name their weapon again and again, so a class already counted must pass without a
    // second charge. The cash check below would show 225 in place of 262.5 if it were charged
    // twice.
    EXPECT_EQ(carried::account_weapon(w.carried, 7, "BHMod.DualDeagle", trader), std::nullopt);
    EXPECT_EQ(carried::account_weapon(w.carried, 7, "BHMod.Deagle", trader), std::nullopt)
        << "a dual sold at the trader leaves its single";
    EXPECT_NEAR(w.ledger.players.at(7).cash, 300.0 - 150.0 * 0.25, 0.01) << "charged once";

    // A trader-less map sells nothing, and what was bought before still counts.
    const carried::Trader none{nullptr, &w.ledger};
    EXPECT_EQ(carried::account_weapon(w.carried, 7, "BHMod.Shotgun", none), "not_sold");
    EXPECT_EQ(carried::account_weapon(w.carried, 7, "BHMod.DualDeagle", none), std::nullopt);

    // However rich, a player counts a few dozen classes as carried, no more.
    CarriedWeaponsWorld rich;
    // Cash beyond any price leaves the cap on counted classes as the only thing that can refuse.
    // Each class is put in both the stock and the host's limits, or it would fail as not sold or
    // unreadable instead.
    rich.ledger.players[7].cash = 1e12;
    for (int i = 0; i < 40; ++i) {
        const std::string path = fmt::format("bhmod.made{}", i);
        game::buy_menu::ShopItem item;
        item.class_path = path;
        item.cost = 10;
        rich.catalogue.items.push_back(item);
        rich.carried.limits[path] = pistol();
    }
    int counted = 0;
    for (int i = 0; i < 40; ++i)
        counted += !carried::account_weapon(rich.carried, 7, fmt::format("BHMod.Made{}", i),
                                            carried::Trader{&rich.catalogue, &rich.ledger})
                        .has_value();
    // Of 40 classes the first 32 count. The cap bounds what one peer can make the host keep for
    // it.
    EXPECT_EQ(counted, 32);
}

// Carrying and counting for hits are two separate questions: a drop ends the first at once, while
// usable_weapon goes on answering for the weapon.
TEST(HostJudgesHits, APlayerCarriesWhatItWasGivenOrBoughtUntilItDropsIt)
{
    CarriedWeaponsWorld w;
    const carried::Trader trader{&w.catalogue, &w.ledger};
    EXPECT_TRUE(carried::carries(w.carried, 7, "BHMod.Single")) << "the base loadout";
    EXPECT_FALSE(carried::carries(w.carried, 7, "BHMod.DualDeagle")) << "never bought";
    EXPECT_EQ(carried::account_weapon(w.carried, 7, "BHMod.DualDeagle", trader), std::nullopt);
    carried::note_given(w.carried, 7, "BHMod.LAW");
    EXPECT_TRUE(carried::carries(w.carried, 7, "bhmod.dualdeagle"));
    EXPECT_TRUE(carried::carries(w.carried, 7, "BHMod.LAW"));
    EXPECT_FALSE(carried::carries(w.carried, 8, "BHMod.LAW")) << "another player's";
    carried::note_dropped(w.carried, 7, "BHMod.DualDeagle");
    // The starting pistol is carried without any record of being given, so dropping it has to be
    // remembered in its own right; note_given then cancels that.
    carried::note_dropped(w.carried, 7, "BHMod.Single");
    EXPECT_FALSE(carried::carries(w.carried, 7, "BHMod.DualDeagle"));
    EXPECT_TRUE(carried::carries(w.carried, 7, "BHMod.Deagle")) << "the pair leaves its single";
    EXPECT_FALSE(carried::carries(w.carried, 7, "BHMod.Single")) << "a dropped pistol of the base loadout";
    carried::note_given(w.carried, 7, "BHMod.Single");
    EXPECT_TRUE(carried::carries(w.carried, 7, "BHMod.Single")) << "taken back";
    EXPECT_NE(carried::usable_weapon(w.carried, 7, "bhmod.dualdeagle"), nullptr) << "its hits may trail the drop";
}

TEST(HostJudgesHeals, ByTheToolsOwnHealRateAndReach)
{
    const weapons::weapon::HealLimit syringe{20.0f, 0.1f, 2.0f};
    const weapons::weapon::HealLimit dart{20.0f, 1.0f, 2.0f};
    // The defaults of HealAsk describe an honest ask, seen fired, in reach and in sight, so each
    // case below switches off just the one fact it is about.
    const auto ask = [&](std::string source, float amount, glm::vec3 target_served,
                         std::optional<weapons::weapon::HealLimit> tool) {
        heals::HealAsk a;
        a.healer = glm::vec3(0.0f);
        a.target = target_served * UNIT;
        a.tool = tool;
        a.source = std::move(source);
        a.amount = amount;
        return a;
    };
    struct Case {
        const char* name;
        heals::HealAsk ask;
        std::optional<std::string_view> want;
    };
    // The tool heals 20 and a medic of level six heals 1.75 times that, exactly 35. The same
    // amount without the perk would have to fit the plain bound.
    heals::HealAsk medic = ask("syringe", 35.0f, {50, 0, 0}, syringe);
    medic.perk = heals::MEDIC_PERK, medic.perk_level = 6; // 1.75 times
    heals::HealAsk no_pawn = ask("syringe", 20.0f, {50, 0, 0}, syringe);
    no_pawn.healer.reset();
    heals::HealAsk unfired = ask("dart", 20.0f, {50, 0, 0}, dart);
    unfired.fired = false;
    heals::HealAsk out_of_reach = ask("dart", 20.0f, {50, 0, 0}, dart);
    // For darts and clouds the judge does not measure the distance itself; it relies on in_reach
    // and in_sight, which tool_reach works out from the healer's track.
    out_of_reach.in_reach = false;
    heals::HealAsk behind_a_wall = ask("dart", 20.0f, {50, 0, 0}, dart);
    behind_a_wall.in_sight = false;
    const weapons::weapon::HealLimit cloud{10.0f, 1.0f, 8.0f, 2000.0f, 10.0f};
    heals::HealAsk medic_cloud = ask("medic_nade", 10.0f, {50, 0, 0}, cloud);
    medic_cloud.perk = heals::MEDIC_PERK;
    heals::HealAsk cloud_afar = medic_cloud;
    cloud_afar.in_reach = false;
    // The two ways of judging reach show in the pair at 5000 units: the syringe is refused by the
    // distance between healer and target, while the dart passes because its flags say it was in
    // reach. A cloud needs the medic's perk besides the tool, and without it the source is
    // refused.
    const Case cases[] = {
        {"a syringe's heal beside the teammate", ask("syringe", 20.0f, {50, 0, 0}, syringe), std::nullopt},
        {"a medic's stronger syringe", medic, std::nullopt},
        {"more than the syringe heals", ask("syringe", 100.0f, {50, 0, 0}, syringe), "amount"},
        {"a heal below nothing", ask("syringe", -5.0f, {50, 0, 0}, syringe), "amount"},
        {"a syringe from across the map", ask("syringe", 20.0f, {5000, 0, 0}, syringe), "reach"},
        {"a dart from across the map", ask("dart", 20.0f, {5000, 0, 0}, dart), std::nullopt},
        {"a tool the healer lacks", ask("potion", 20.0f, {50, 0, 0}, std::nullopt), "source"},
        {"a healer without a live pawn", no_pawn, "pawn"},
        {"a dart the host did not see fired", unfired, "unfired"},
        {"a dart from nowhere it stood within the dart's flight", out_of_reach, "reach"},
        {"a dart from behind a wall", behind_a_wall, "sight"},
        {"a cloud of anyone but a medic", ask("medic_nade", 10.0f, {50, 0, 0}, cloud), "source"},
        {"a medic's cloud", medic_cloud, std::nullopt},
        {"a medic's cloud from outside the cloud's reach", cloud_afar, "reach"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heals::HealBudget budget;
        EXPECT_EQ(heals::judge_heal(c.ask, budget, 1.0), c.want);
    }

    // A full charge's two heals, then the recharge's pace.
    heals::HealBudget budget;
    const heals::HealAsk fair = ask("syringe", 20.0f, {50, 0, 0}, syringe);
    int passed = 0;
    // All at one moment, so only what the budget starts with can pass: three, one more than the
    // charge of two.
    for (int i = 0; i < 50; ++i)
        passed += !heals::judge_heal(fair, budget, 1.0);
    EXPECT_EQ(passed, 3);
    // One second brings back less than a whole heal. By 8.0 enough has gathered for one, and the
    // refused ask in between has not held the refill up.
    EXPECT_EQ(heals::judge_heal(fair, budget, 2.0), "rate");
    EXPECT_EQ(heals::judge_heal(fair, budget, 8.0), std::nullopt);
}

TEST(HostJudgesHeals, ADartOrCloudReachesFromWhereTheHealerStoodWithinItsTime)
{
    // A dart of 3000 units' flight that lives a second; a cloud that reaches 1000 units for ten.
    const weapons::weapon::HealLimit dart{20.0f, 1.0f, 2.0f, 3000.0f, 1.0f};
    const weapons::weapon::HealLimit cloud{10.0f, 1.0f, 8.0f, 1000.0f, 10.0f};
    heals::HealerTrack track;
    // The fourth argument's running count of shots, 4 here, is only a starting mark. Darts are
    // counted from its growth, so a healer first seen in the middle of a game is not credited with
    // earlier shots.
    heals::track_healer(track, glm::vec3(0.0f), 4, dart, 0.0);
    EXPECT_EQ(track.darts, 0.0f) << "the first look counts no shot";
    heals::track_healer(track, glm::vec3(0.0f), 6, std::nullopt, 0.5);
    EXPECT_EQ(track.darts, 0.0f) << "shots of a weapon without darts";
    // The count grows from 6 to 9, three shots, but the credit stops at the dart's charge of 2.
    heals::track_healer(track, glm::vec3(0.0f), 9, dart, 1.0);
    EXPECT_EQ(track.darts, 2.0f) << "three darts, no more than its charge holds";
    // It walks 10000 units east over five seconds.
    for (int step = 1; step <= 50; ++step)
        heals::track_healer(track, glm::vec3(200.0f * UNIT * static_cast<float>(step), 0.0f, 0.0f), 9, dart,
                            1.0 + 0.1 * step);
    const glm::vec3 behind(-1200.0f * UNIT, 0.0f, 0.0f); // west of where it started
    const auto clear = [](glm::vec3, glm::vec3) { return true; };
    const auto walled = [](glm::vec3 from, glm::vec3) { return from.x < 0.1f; }; // a wall hides it once it left
    struct Case {
        const char* name;
        glm::vec3 target;
        const weapons::weapon::HealLimit& tool;
        bool needs_sight;
        std::function<bool(glm::vec3, glm::vec3)> sight;
        bool in_reach, in_sight;
    };
    // A dart lives one second, so the places from 8000 to 10000 count. The target at 5800 is 4200
    // from the healer now but 2200 from where it stood at 5.0, within the flight of 3000. The one
    // at -1200 is 9200 from the nearest of those places. A cloud lasts ten seconds, which brings
    // the start at 0 back in: 1200 away passes, 3500 does not. Out of reach also means out of
    // sight, even with a clear view.
    const Case cases[] = {
        {"a dart beside it now", glm::vec3(10000.0f * UNIT, 0.0f, 0.0f), dart, true, clear, true, true},
        {"a dart 1000 units west of where it stood a second ago", glm::vec3(5800.0f * UNIT, 0, 0), dart, true,
         clear, true, true},
        {"a dart beside where it stood five seconds ago", behind, dart, true, clear, false, false},
        {"a dart behind a wall", glm::vec3(10000.0f * UNIT, 0.0f, 0.0f), dart, true, walled, true, false},
        {"a cloud beside where it stood five seconds ago", behind, cloud, false, walled, true, true},
        {"a cloud beyond its throw and the cloud", glm::vec3(-3500.0f * UNIT, 0.0f, 0.0f), cloud, false, clear,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const heals::ToolReach reach = heals::tool_reach(track, c.target, c.tool, c.needs_sight, c.sight, 6.0);
        EXPECT_EQ(reach.in_reach, c.in_reach);
        EXPECT_EQ(reach.in_sight, c.in_sight);
    }
}

// A medic's grenade as the sample's: two in a fresh loadout, two more in an
// ammo pickup, and a cloud that heals for ten seconds after the fuse.
WeaponLimits medic_frag()
{
    // Starts from the plain frag, so the rounds, the pickup's worth and the blast's radius are the
    // same and only the pulses and the cloud differ.
    WeaponLimits limits = frag();
    limits.blast_pulses = 8.0f;
    limits.medic_nade = weapons::weapon::HealLimit{10.0f, 1.0f, 8.0f, 2720.0f, 10.0f};
    return limits;
}

TEST(HostJudgesHeals, ACloudsHealComesOutOfAGrenadeTheHostCountedInThatLife)
{
    const WeaponLimits grenade = medic_frag();
    const zeds::SightLine open = [](glm::vec3, glm::vec3) { return true; };
    constexpr std::uint64_t PEER = 7;
    // What has been spent lives in this book, per peer and per lowered item name. The RoundCount
    // made in each step is only a view for one judgement.
    rounds::RoundBook book;
    carried::CarriedWeapons carried;
    int for_sale = 1; // the grenades the ledger's cash buys
    heals::HealAsk cloud;
    cloud.healer = glm::vec3(0.0f);
    // 900 is within 150 of each blast point used below, well inside the radius of 420, so time
    // alone decides which cloud a heal belongs to.
    cloud.target = glm::vec3(900.0f * UNIT, 0.0f, 0.0f); // beside the zed
    cloud.tool = grenade.medic_nade;
    cloud.perk = heals::MEDIC_PERK;
    cloud.perk_level = 6;
    cloud.source = "medic_nade";
    cloud.amount = 10.0f;
    zeds::HostShooter medic = shooter_at_served({0, 0, 0});
    medic.perk = heals::MEDIC_PERK;
    medic.perk_level = 6;
    const Zed zed = zed_at_served({1000, 0, 0});
    zeds::HitBudget hits;

    enum class Act : std::uint8_t { Heal, Blast, Pickup, NewLife };
    struct Step {
        const char* name;
        Act act;
        double now;
        float blast_x; // served units, a blast's point
        std::optional<std::string_view> want;
        float spent; // the grenades counted after it
    };
    // A heal or blast joins a grenade already counted while its ten seconds run and otherwise
    // counts a new one. The heal at 10.0 covers those at 15.0 and 16.0, and 21.0 is past it. Two
    // come from the loadout, the third from the cash, the fourth and fifth from the pickup. A
    // counted grenade takes one blast point only: at 42.0 the third's cloud is still open, but its
    // blast was at 1040, so the one at 1030 needs a new round.
    const Step steps[] = {
        {"a cloud's first heal counts a grenade", Act::Heal, 10.0, 0.0f, std::nullopt, 1.0f},
        {"its next pulse, within the cloud's time", Act::Heal, 15.0, 0.0f, std::nullopt, 1.0f},
        {"the same grenade's blast on a zed", Act::Blast, 15.0, 1050.0f, std::nullopt, 1.0f},
        {"that blast's next pulse", Act::Blast, 16.0, 1050.0f, std::nullopt, 1.0f},
        {"a heal past the first cloud's time counts the second", Act::Heal, 21.0, 0.0f, std::nullopt, 2.0f},
        {"a heal past both, of one the cash buys", Act::Heal, 40.0, 0.0f, std::nullopt, 3.0f},
        {"the bought grenade's blast", Act::Blast, 41.0, 1040.0f, std::nullopt, 3.0f},
        {"a new blast with none left", Act::Blast, 42.0, 1030.0f, "rounds", 3.0f},
        {"a heal within the bought grenade's cloud", Act::Heal, 45.0, 0.0f, std::nullopt, 3.0f},
        {"a heal past every cloud with none left", Act::Heal, 60.0, 0.0f, "rounds", 3.0f},
        {"a heal after an ammo pickup", Act::Pickup, 61.0, 0.0f, std::nullopt, 4.0f},
        {"that grenade's blast", Act::Blast, 62.0, 1020.0f, std::nullopt, 4.0f},
        {"the pickup's second grenade's blast, in the first one's time", Act::Blast, 63.0, 1010.0f, std::nullopt,
         5.0f},
        {"a heal within both clouds' time", Act::Heal, 64.0, 0.0f, std::nullopt, 5.0f},
        {"a heal past them with none left", Act::Heal, 80.0, 0.0f, "rounds", 5.0f},
        {"a new life's first, of its fresh loadout", Act::NewLife, 81.0, 0.0f, std::nullopt, 1.0f},
        {"its second", Act::Heal, 95.0, 0.0f, std::nullopt, 2.0f},
        {"no third: the pickup was the last life's", Act::Heal, 110.0, 0.0f, "rounds", 2.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.act == Act::Pickup)
            carried.ammo_pickups[PEER] += 1;
        // The pickups so far are handed over as the new life's starting mark. Without it the old
        // pickup would still be worth two rounds, and the heal at 110.0 would pass.
        if (step.act == Act::NewLife)
            rounds::forget_life(book, PEER, carried.ammo_pickups[PEER]);
        // Made anew for each step so that it sees the current number of pickups.
        rounds::RoundCount count = rounds::round_count(book, PEER, grenade, {&carried, nullptr, nullptr});
        // Stands in for a purchase from the ledger. It sells once, for the heal at 40.0, and fails
        // from then on.
        count.buy_round = [&] { return for_sale-- > 0; };
        std::optional<std::string_view> got;
        if (step.act == Act::Blast) {
            got = zeds::judge_hit(medic, &grenade, zed, blast_on(zed, {step.blast_x, 0, 0}, 50.0f), hits, step.now,
                                  open, &count);
        } else {
            heals::CloudCount clouds{count, grenade};
            // A new heal budget each step keeps the rate out of it; a refusal here can only come
            // from the counting of grenades.
            heals::HealBudget budget;
            got = heals::judge_heal(cloud, budget, step.now, &clouds);
        }
        EXPECT_EQ(got, step.want);
        EXPECT_EQ(book.players[PEER]["frag grenade"].spent, step.spent);
    }

    // Another perk's grenade makes no cloud its blast could join.
    rounds::RoundBook other;
    rounds::RoundCount count = rounds::round_count(other, PEER, grenade, {});
    for (const float x : {1050.0f, 1040.0f})
        EXPECT_EQ(zeds::judge_hit(shooter_at_served({0, 0, 0}), &grenade, zed, blast_on(zed, {x, 0, 0}, 50.0f), hits,
                                  200.0 + x / 1000.0, open, &count),
                  std::nullopt);
    EXPECT_EQ(other.players[PEER]["frag grenade"].spent, 2.0f);
    EXPECT_TRUE(other.players[PEER]["frag grenade"].clouds.empty());
}

TEST(HostJudgesHeals, ACloudHealsOnlyWithinItsRadiusOfWhereTheHostHadIt)
{
    const WeaponLimits grenade = medic_frag();
    const zeds::SightLine open = [](glm::vec3, glm::vec3) { return true; };
    constexpr std::uint64_t PEER = 7;
    rounds::RoundBook book;
    zeds::HostShooter medic = shooter_at_served({0, 0, 0});
    medic.perk = heals::MEDIC_PERK;
    // Within 50 of the one blast below, which has to pass the range check against its zed before
    // it is counted.
    const Zed zed = zed_at_served({2500, 0, 0});
    zeds::HitBudget hits;
    heals::HealAsk cloud;
    cloud.healer = glm::vec3(0.0f);
    cloud.tool = grenade.medic_nade;
    cloud.perk = heals::MEDIC_PERK;
    cloud.source = "medic_nade";
    cloud.amount = 5.0f;

    // The grenade's radius is 420, and the slack past it 420: a cloud first
    // heard of by a heal has its middle within the radius of that player.
    struct Step {
        const char* name;
        bool blast;
        double now;
        float x; // served units: the blast's point or the healed player's place
        std::optional<std::string_view> want;
        float spent;
    };
    // The first heal sets a cloud about 900. The blast at 2550 is 1650 from there and counts as a
    // second grenade. The heal at 2800 is 250 from that blast. The one at 300 is 600 from 900,
    // inside the 420 and the slack of 420, 840 together. At 4000 the nearer cloud is 1450 away, so
    // the heal would need a third grenade, and there is none.
    const Step steps[] = {
        {"a heal counts the first grenade about the healed player", false, 1.0, 900.0f, std::nullopt, 1.0f},
        {"a blast farther than its radius from it is another grenade", true, 2.0, 2550.0f, std::nullopt, 2.0f},
        {"a heal within that blast's radius", false, 3.0, 2800.0f, std::nullopt, 2.0f},
        {"a heal within the first cloud's reach of its player", false, 3.0, 300.0f, std::nullopt, 2.0f},
        {"a heal far from both, with none left", false, 4.0, 4000.0f, "rounds", 2.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        rounds::RoundCount count = rounds::round_count(book, PEER, grenade, {});
        std::optional<std::string_view> got;
        if (step.blast) {
            got = zeds::judge_hit(medic, &grenade, zed, blast_on(zed, {step.x, 0, 0}, 50.0f), hits, step.now, open,
                                  &count);
        } else {
            cloud.target = glm::vec3(step.x * UNIT, 0.0f, 0.0f);
            heals::CloudCount clouds{count, grenade};
            heals::HealBudget budget;
            got = heals::judge_heal(cloud, budget, step.now, &clouds);
        }
        EXPECT_EQ(got, step.want);
        EXPECT_EQ(book.players[PEER]["frag grenade"].spent, step.spent);
    }
}

TEST(HostJudgesZedTime, OneRequestPerCreditedKillWithinASecond)
{
    zeds::CreditedKills credits;
    // Two kills, half a second apart. The cases share this record and each granted request takes
    // one kill out of it, so their order matters.
    credits.at[7] = {10.0, 10.5};
    struct Case {
        const char* name;
        std::uint64_t peer;
        double now;
        bool want;
    };
    // The third request comes 0.3 seconds after the later kill, inside the window of one second;
    // it fails because both credits are spent, not because they are old.
    const Case cases[] = {
        {"a request at the kill", 7, 10.6, true},
        {"a second request for the second kill", 7, 10.7, true},
        {"a third has no kill left", 7, 10.8, false},
        {"another player's kills are not this one's", 8, 10.6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zeds::take_credit(credits, c.peer, c.now, 1.0), c.want);
    }
    credits.at[7] = {10.0};
    EXPECT_FALSE(zeds::take_credit(credits, 7, 11.5, 1.0)) << "a kill older than a second asks for nothing";
    // The look that refuses an old kill also clears it away, so stale credits do not pile up for a
    // player who asks for nothing in time.
    EXPECT_TRUE(credits.at[7].empty());
}

TEST(PeerLines, OneBudgetPerPeerWithCountsOfWhatWentUnlogged)
{
    const auto log = havenrun::capture_events();
    server::PeerLines lines;
    // The first flush sets the start of the current second, against which the flushes at 1.5 and
    // 2.0 are measured.
    server::flush_peer_lines(lines, 1.0);
    std::size_t taken = 0;
    // take_peer_line answers true while the budget lasts, and a false answer is counted as a line
    // that went unlogged.
    for (int i = 0; i < 1000; ++i)
        taken += server::take_peer_line(lines, 3);
    EXPECT_EQ(taken, server::PEER_LINES_PER_SECOND);
    EXPECT_TRUE(server::take_peer_line(lines, 4)) << "another peer has its own budget";
    server::flush_peer_lines(lines, 1.5);
    // Half a second is not yet a full one, so this flush neither writes a summary nor hands out a
    // new budget.
    EXPECT_FALSE(log.has("net_peer_lines_unlogged"));
    server::flush_peer_lines(lines, 2.0);
    // 1000 asked less the 20 allowed leaves 980. Peer 4 lost no line and so has no entry of its
    // own.
    EXPECT_THAT(log.fields_of("net_peer_lines_unlogged"), ElementsAre("peer=3 lines=980"));
    EXPECT_TRUE(server::take_peer_line(lines, 3));
}

TEST(PeerLines, RefusalsAreCountedByReasonAndLoggedOnceASecond)
{
    const auto log = havenrun::capture_events();
    server::PeerLines lines;
    server::flush_peer_lines(lines, 1.0);
    // Every third refusal, starting with the first, is for range: 10 in all, against 20 for rate.
    // The first one is written out at once and the other 29 are only counted.
    for (int i = 0; i < 30; ++i)
        server::refuse(lines, 3, "net_zed_hit_refused", i % 3 == 0 ? "range" : "rate", "zed=1");
    server::refuse(lines, 3, "net_heal_refused", "amount", "");
    EXPECT_THAT(log.fields_of("net_zed_hit_refused"), ElementsAre("peer=3 reason=range zed=1"));
    EXPECT_THAT(log.fields_of("net_heal_refused"), ElementsAre("peer=3 reason=amount"));
    // These totals take in the refusal that was logged as well, whereas the summary's range:9
    // leaves it out.
    EXPECT_EQ(server::refused_count(lines, 3, "net_zed_hit_refused", "range"), 10u);
    EXPECT_EQ(server::refused_count(lines, 3, "net_zed_hit_refused", "rate"), 20u);
    server::flush_peer_lines(lines, 2.0);
    // The heal refusal stands alone and was logged in full, so it gets no summary. The budget is
    // kept for each event name, not for each reason.
    EXPECT_THAT(log.fields_of("net_refusals_unlogged"),
                ElementsAre("peer=3 what=net_zed_hit_refused count=29 reasons=[range:9,rate:20]"));
    server::refuse(lines, 3, "net_zed_hit_refused", "rate", "zed=2");
    EXPECT_THAT(log.fields_of("net_zed_hit_refused"), SizeIs(1)) << "the summary took this second's line";
    server::flush_peer_lines(lines, 3.0);
    EXPECT_THAT(log.fields_of("net_refusals_unlogged").back(), HasSubstr(" count=1 reasons=[rate:1]"));
    // Nothing was left unlogged in the second before, so no summary is written and the line is
    // free again. The next refusal is therefore logged in full.
    server::flush_peer_lines(lines, 4.0);
    server::refuse(lines, 3, "net_zed_hit_refused", "rate", "zed=2");
    EXPECT_THAT(log.fields_of("net_zed_hit_refused"), ElementsAre("peer=3 reason=range zed=1", "peer=3 reason=rate zed=2"));
    server::forget_peer(lines, 3);
    EXPECT_EQ(server::refused_count(lines, 3, "net_zed_hit_refused", "rate"), 0u);
}

TEST(PeerLines, APeersTextIsCutShortAndQuoted)
{
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    };
    const std::string long_text(16 * 1024, 'a');
    // 63 plain bytes and then a character of two bytes, which puts the limit of 64 right between
    // its halves.
    const std::string accents = std::string(63, 'b') + "\xc3\xa9" + "tail";
    // A text that was cut is quoted even when it has no blanks, and the dots stand outside the
    // quotes, so they cannot be mistaken for part of what the peer sent. For the accented text the
    // cut moves back to 63 bytes and drops the character whole.
    const Case cases[] = {
        {"a plain name stays bare", "Deagle", "Deagle"},
        {"a name with blanks is quoted", "9mm Pistol", "\"9mm Pistol\""},
        {"sixteen kilobytes become sixty-four bytes", long_text, "\"" + std::string(64, 'a') + "\"..."},
        {"a cut never splits a character", accents, "\"" + std::string(63, 'b') + "\"..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(havenrun::peer_field_value(c.text), c.want);
    }
}

} // namespace
} // namespace net
