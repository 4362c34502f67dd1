// Zed classes loaded through the real loader from package fixtures: the
// failures of one class, the property rules, the death-hold frame, the
// ragdoll and its hinge check, the Patriarch's table, the sounds, the loading
// helpers and the whole list of ten.
#include "zed_fixture.hpp"

#include "base/event_log.hpp"
#include "core/message.hpp"
#include "pkg_assets/karma.hpp"
#include "zeds/fireball.hpp"
#include "zeds/gore.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/animate_system.hpp"
#include "zeds/zed/effects.hpp"
#include "zeds/zed/load.hpp"
#include "zeds/zed/spawn.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace zeds::zed::load {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::ZedInstall;
using testing::ZedInstallSpec;
namespace t = pkg_assets::testing;

using Write = std::function<void(t::PropertyWriter&, t::PackageWriter&)>;

// The base class (Mesh, walk set, ragdoll) and one class on it with `more`.
ZedInstallSpec one_class(const char* name, Write more = {}, Write base_more = {})
{
    // The fixture serves these classes as "BHChar.<name>", which is the path the tests load. The
    // base holds what the tests take for granted, so a test writes just the defaults it is about
    // into the derived class, where they win over the base's.
    ZedInstallSpec spec;
    spec.classes = {
        {"ZombieBase", "", [base_more](t::PropertyWriter& p, t::PackageWriter& w) {
             testing::zed_mesh_default(p, w);
             // The running index makes the four names elements 0 to 3 of one array property. Array
             // elements are inherited one by one: a class that writes only index 1 still gets 0, 2
             // and 3 from here, which MovementArraysAndDoorBashAreLogged relies on.
             for (std::uint32_t i = 0; const char* walk : {"WalkF", "WalkB", "WalkL", "WalkR"})
                 p.add_name("MovementAnims", walk, i++);
             // Each class built here therefore asks for the ragdoll ZedDoll unless it writes its
             // own BHRagdollName. In a fixture without that ragdoll the class still loads, but
             // logs a ragdoll_error.
             p.add_string("BHRagdollName", "ZedDoll");
             if (base_more)
                 base_more(p, w);
         }},
        {name, "ZombieBase", std::move(more)},
    };
    return spec;
}

// Runs the loader and hands back its error text, for tests that expect a refusal. Tests that need
// a usable class go through loaded() instead.
std::expected<ZedClass, std::string> load(ZedInstall& install, ZedKind kind, std::string_view path,
                                          std::uint8_t difficulty = 1)
{
    // An unreadable or absent ragdoll file becomes an empty set here, so it cannot fail the class.
    // The loader then finds no ragdoll by that name and reports "not in file", the same text as
    // for a misspelt name.
    const KarmaAssets ragdolls = ragdoll::read_ragdoll_file(install.dir.path() / ragdoll::RAGDOLL_FILE).value_or(KarmaAssets{});
    const LoadContext context{install.set, *install.classes, ragdolls, difficulty, install.stores()};
    return load_zed_class(context, kind, path);
}

// Loads a class that is expected to succeed. On an error it records a test failure with the
// loader's reason and returns a default ZedClass, so the caller carries on and its later checks
// may fail as well; the first failure in the output is the one to read.
ZedClass loaded(ZedInstall& install, ZedKind kind, std::string_view path, std::uint8_t difficulty = 1)
{
    auto zed = load(install, kind, path, difficulty);
    // ADD_FAILURE is used because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns a ZedClass.
    if (!zed)
        ADD_FAILURE() << zed.error();
    return zed.value_or(ZedClass{});
}

TEST(ZedClassLoad, RefusesAClassWithTheReason)
{
    struct Case {
        const char* name;
        const char* path;
        Write defaults;
        std::string want;
    };
    // The rows follow the path from left to right and then the Mesh property: split at the dot,
    // find the package, find the class, read Mesh, find the mesh it names. Each row passes the
    // steps before the one it breaks, so its text shows which step refused.
    const Case cases[] = {
        {"no dot", "BHCharZombie", {}, "bad class path"},
        {"no package", "Nowhere.Zombie", {}, "package not found"},
        {"no class", "BHChar.Nobody", {}, "class not found"},
        {"no Mesh", "BHChar.Bare", {}, "no Mesh default"},
        {"Mesh an integer", "BHChar.Bare", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("Mesh", 3); },
         "Mesh is not an object"},
        {"Mesh unresolved", "BHChar.Bare",
         [](t::PropertyWriter& p, t::PackageWriter& w) { testing::zed_mesh_default(p, w, "Missing"); }, "mesh not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZedInstallSpec spec;
        // Bare has no parent, unlike the classes from one_class(). With ZombieBase above it, the
        // "no Mesh" row would inherit a mesh and load.
        spec.classes = {{"Bare", "", c.defaults}};
        ZedInstall install(spec);
        const auto zed = load(install, ZedKind::Clot, c.path);
        // This has to be an ASSERT: calling error() on an expected that holds a value is undefined
        // behaviour.
        ASSERT_FALSE(zed.has_value());
        EXPECT_EQ(zed.error(), c.want);
    }
}

TEST(ZedClassLoad, ReadsPropertiesByTheirRules)
{
    // One row writes some defaults into an otherwise plain class, loads it as the given kind and
    // difficulty, and checks the fields those defaults should move. Rows with empty defaults pin
    // the fallbacks of the kind itself.
    struct Case {
        const char* name;
        ZedKind kind;
        Write defaults;
        std::uint8_t difficulty;
        std::function<void(const ZedClass&)> check;
    };
    const auto f = [](t::PropertyWriter& p, const char* name, float v) { p.add_float(name, v); };
    // Two rules recur in the rows. A number may be stored as an integer or a float, but a string
    // is not parsed, so GroundSpeed "200" gives the fallback 440. Melee damage is scaled by
    // difficulty, cut to a whole number and raised to at least 1: 2 on difficulty 0 is 2 x 0.225 =
    // 0.45, cut to 0, raised to 1.
    const Case cases[] = {
        {"head scale alone", ZedKind::Clot, [&](t::PropertyWriter& p, t::PackageWriter&) { f(p, "HeadScale", 1.5f); }, 1,
         [](const ZedClass& z) {
             // The class writes HeadScale and neither of these sizes, so both results come from
             // the loader's fallbacks with the scale of 1.5 applied.
             EXPECT_FLOAT_EQ(z.head_radius, 10.5f);
             EXPECT_FLOAT_EQ(z.head_height, 3.0f);
         }},
        {"integer ground speed", ZedKind::Clot, [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("GroundSpeed", 200); }, 1,
         [](const ZedClass& z) { EXPECT_EQ(z.ground_speed, 200.0f); }},
        {"string ground speed falls back", ZedKind::Clot,
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_string("GroundSpeed", "200"); }, 1,
         [](const ZedClass& z) { EXPECT_EQ(z.ground_speed, 440.0f); }},
        {"hoe melee 30", ZedKind::Clot, [&](t::PropertyWriter& p, t::PackageWriter&) { f(p, "MeleeDamage", 30); }, 4,
         [](const ZedClass& z) { EXPECT_EQ(z.melee_damage, 39.0f); }},
        {"beginner melee 2", ZedKind::Clot, [&](t::PropertyWriter& p, t::PackageWriter&) { f(p, "MeleeDamage", 2); }, 0,
         [](const ZedClass& z) { EXPECT_EQ(z.melee_damage, 1.0f); }},
        {"default melee on normal", ZedKind::Clot, {}, 1, [](const ZedClass& z) {
             EXPECT_EQ(z.melee_damage, 4.0f);
             EXPECT_EQ(z.melee_dam_type, ZedDamageType::ZombieMelee);
         }},
        {"head bone by its suffix", ZedKind::Clot,
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_name("HeadBone", "HEAD"); }, 1,
         [](const ZedClass& z) { EXPECT_EQ(z.head_bone, std::optional<std::size_t>(3)); }},
        {"siren without scream radius", ZedKind::Siren, {}, 1, [](const ZedClass& z) {
             // The siren row writes no properties, so the attack range and the scream radius both
             // take the same fallback of 700. A change to one fallback without the other shows up
             // here.
             EXPECT_EQ(z.ranged_range, 700.0f);
             // The ASSERT guards the dereferences below. In a lambda it leaves only the lambda, so
             // the remaining rows of the table still run.
             ASSERT_TRUE(z.scream);
             EXPECT_EQ(z.scream->radius, 700.0f);
             EXPECT_EQ(z.scream->damage, 6.0f);
             EXPECT_TRUE(z.scream_shake);
             EXPECT_EQ(z.ranged_chance, 1.0f);
         }},
        {"fleshpound without its rage package", ZedKind::Fleshpound, {}, 1, [](const ZedClass& z) {
             // An absent package for the rage material is no load error: the optional stays empty
             // and the rest of the fleshpound's values are still set.
             EXPECT_FALSE(z.rage_material);
             EXPECT_EQ(z.block_scale, 0.5f);
             EXPECT_EQ(z.kind_scalar, 10.0f);
             EXPECT_TRUE(z.kind_flag);
         }},
        {"health alone and health max", ZedKind::Clot,
         [&](t::PropertyWriter& p, t::PackageWriter&) { f(p, "Health", 300); }, 1,
         [](const ZedClass& z) { EXPECT_EQ(z.max_health, 300.0f); EXPECT_EQ(z.health, 300.0f); }},
        {"health max kept apart", ZedKind::Clot,
         [&](t::PropertyWriter& p, t::PackageWriter&) { f(p, "Health", 300); f(p, "HealthMax", 500); }, 1,
         [](const ZedClass& z) { EXPECT_EQ(z.max_health, 500.0f); EXPECT_EQ(z.health, 300.0f); }},
        {"clot claws twice and the gore attack's length", ZedKind::Clot, {}, 1, [](const ZedClass& z) {
             // The size tells three behaviours apart: 3 would mean the unresolved Claw2 kept a
             // place, 1 would mean the repeated Claw was merged, and 2 means unresolved names are
             // dropped while duplicates stay.
             ASSERT_EQ(z.claw_anims.size(), 2u) << "Claw twice, Claw2 missing";
             EXPECT_EQ(z.claw_anims[0], z.claw_anims[1]);
             EXPECT_FLOAT_EQ(z.gore_attack_seconds, 0.5f);
             EXPECT_EQ(z.walk, z.movement[0]);
             EXPECT_EQ(z.headless, z.movement) << "headless entries fall back to the walk set";
             EXPECT_TRUE(z.door_bash);
             EXPECT_FALSE(z.boss);
         }},
        {"stalker cloak and extended collision", ZedKind::Stalker,
         [](t::PropertyWriter& p, t::PackageWriter&) {
             // The radius is written as a float and the height as an integer, and both must arrive
             // as floats, by the same conversion as the integer GroundSpeed row.
             p.add_bool("bUseExtendedCollision", true).add_float("ColRadius", 12).add_int("ColHeight", 9);
         },
         1, [](const ZedClass& z) {
             EXPECT_TRUE(z.cloak_material);
             ASSERT_TRUE(z.ext_collision);
             EXPECT_EQ(z.ext_collision->radius, 12.0f);
             EXPECT_EQ(z.ext_collision->height, 9.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh install per row keeps one row's defaults out of the next.
        ZedInstall install(one_class("ZombieOne", c.defaults));
        c.check(loaded(install, c.kind, "BHChar.ZombieOne", c.difficulty));
    }
}

TEST(ZedClassLoad, WhoCanLoseAHeadAndWhoCanBeKnockedDown)
{
    struct Case {
        ZedKind kind;
        bool knockdown;
    };
    const Case cases[] = {
        {ZedKind::Clot, true},     {ZedKind::Gorefast, true}, {ZedKind::Crawler, false},   {ZedKind::Stalker, true},
        {ZedKind::Bloat, false},   {ZedKind::Siren, false},   {ZedKind::Husk, true},       {ZedKind::Scrake, true},
        {ZedKind::Fleshpound, false}, {ZedKind::Patriarch, false},
    };
    // One install serves all ten kinds because the class's properties are the same for each. Any
    // difference in the result can then only come from the kind passed to the loader.
    ZedInstall install(one_class("ZombieOne"));
    for (const Case& c : cases) {
        // The trace prints the enum's number, so a failure has to be matched to the ZedKind
        // declaration by value.
        SCOPED_TRACE(static_cast<int>(c.kind));
        const Zed zed = spawn::new_zed(loaded(install, c.kind, "BHChar.ZombieOne"), 0, 1, {}, 0.0f, false, 1);
        EXPECT_FALSE(zed.no_decapitation) << "every kind can lose its head";
        EXPECT_EQ(zed.knockdown_allowed, c.knockdown);
    }
}

TEST(ZedClassLoad, HoldsTheDeadAtTheLowestKnockDownFrame)
{
    struct Case {
        const char* name;
        std::vector<t::ZedSequenceSpec> knock_down;
        bool with_animation;
        float want;
    };
    // The hold frame is the index of the lowest root height, and an equal height later on does not
    // replace it: for 0, -3, -5, -5, -2 the minimum -5 is at frames 2 and 3, and the answer is 2.
    // Without a knock-down sequence, or without an animation set, the frame is 0.
    const Case cases[] = {
        {"first of equal lowest", {{.name = "KnockDown", .frames = 5, .root_heights = {0, -3, -5, -5, -2}}}, true, 2},
        {"a single frame", {{.name = "KnockDown", .frames = 1}}, true, 0},
        {"no knock-down", {}, true, 0},
        {"no animation set", {}, false, 0},
        {"a frame count past two billion is capped",
         {{.name = "KnockDown", .frames = 3, .root_heights = {0, -1, -2}, .track_length = 2147483648.0f}}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZedInstallSpec spec = one_class("ZombieOne");
        // This replaces the fixture's default sequences, so KnockDown exists only when the row
        // adds it. WalkF stays in so that the "no knock-down" row still has an animation set,
        // which makes it a different case from "no animation set".
        spec.mesh.sequences = {{.name = "WalkF"}};
        for (const auto& s : c.knock_down)
            spec.mesh.sequences.push_back(s);
        spec.mesh.with_animation = c.with_animation;
        ZedInstall install(spec);
        const auto events = havenrun::capture_events();
        const ZedClass zed = loaded(install, ZedKind::Clot, "BHChar.ZombieOne");
        EXPECT_EQ(zed.death_hold_frame, c.want);
        // With no animation set no name can resolve, so the sequence indexes are empty optionals
        // and not 0, which would be a valid sequence.
        if (!c.with_animation) {
            EXPECT_FALSE(zed.death);
            EXPECT_FALSE(zed.walk);
        }
    }
}

TEST(ZedClassLoad, BindsTheRagdollAndChecksItsHinge)
{
    struct Case {
        const char* name;
        std::optional<std::string> karma;
        const char* ragdoll_name;
        std::string want_event;
        std::string want_fields;
    };
    // The ragdoll name is compared with its case, unlike the notify names checked in the Patriarch
    // tests: "zeddoll" does not find ZedDoll. The row without a file gives the same error text,
    // because load() passes an empty ragdoll set in that case.
    const Case cases[] = {
        {"found", t::zed_karma_file("ZedDoll"), "ZedDoll", "ragdoll_loaded", "class=BHChar.ZombieOne ragdoll=ZedDoll parts=3"},
        {"case counts", t::zed_karma_file("ZedDoll"), "zeddoll", "ragdoll_error",
         "class=BHChar.ZombieOne ragdoll=zeddoll error=\"not in file\""},
        {"no file", std::nullopt, "ZedDoll", "ragdoll_error", "class=BHChar.ZombieOne ragdoll=ZedDoll error=\"not in file\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing BHRagdollName on the derived class overrides the base's ZedDoll, which lets each
        // row choose the name that is looked up.
        ZedInstallSpec spec = one_class("ZombieOne", [&](t::PropertyWriter& p, t::PackageWriter&) {
            p.add_string("BHRagdollName", c.ragdoll_name);
        });
        spec.karma = c.karma;
        ZedInstall install(spec);
        const auto events = havenrun::capture_events();
        const ZedClass zed = loaded(install, ZedKind::Clot, "BHChar.ZombieOne");
        EXPECT_THAT(events.fields_of(c.want_event), ElementsAre(StartsWith(c.want_fields)));
        // A ragdoll that cannot be bound leaves the optional empty but does not refuse the class;
        // loaded() would have recorded a failure if it did.
        EXPECT_EQ(zed.ragdoll.has_value(), c.want_event == "ragdoll_loaded");
        // The walk's range of -0.30 to 0.00 becomes 0.00 to 0.30 when mirrored. Both lie within
        // -0.50 to 0.50, hence true twice.
        if (zed.ragdoll)
            EXPECT_THAT(events.fields_of("ragdoll_hinge_check"),
                        ElementsAre("part=Spine walk_angle_range=(-0.30, 0.00) file_limits=(-0.50, 0.50) "
                                    "inside_as_is=true inside_mirrored=true"));
    }
}

TEST(ZedClassLoad, HingeCheckComparesTheWalkWithTheFileLimits)
{
    ZedInstallSpec spec = one_class("ZombieOne");
    ZedInstall install(spec);
    const ZedClass zed = loaded(install, ZedKind::Clot, "BHChar.ZombieOne");
    // The fixture's default karma file must supply ZedDoll here; the rest of the test works on a
    // copy of that ragdoll.
    ASSERT_TRUE(zed.ragdoll);
    struct Case {
        const char* name;
        // The lowest and highest hinge angle, in the same unit and sign as the walk's measured
        // range.
        std::array<float, 2> limits;
        bool as_is, mirrored;
    };
    // The walk turns the spine from 0 down to -0.3.
    const Case cases[] = {
        {"within the tolerance", {-0.26f, 0.0f}, true, false},
        {"only mirrored", {-0.1f, 0.3f}, false, true},
        {"neither", {-0.1f, 0.2f}, false, false},
    };
    // A copy, so that the loaded class keeps the limits from the file. Each row overwrites them in
    // full, so no row depends on the one before.
    ragdoll::RagdollDesc narrow = *zed.ragdoll;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& joint : narrow.joints)
            joint.limits = c.limits;
        // Row by row: limits from -0.26 are passed by 0.04 at -0.3, which the tolerance allows,
        // while the mirrored 0 to 0.3 is far above 0. Limits -0.1 to 0.3 hold only the mirrored
        // range. With -0.1 to 0.2 the mirrored end is 0.1 too high and fails. The tolerance must
        // therefore stay at 0.04 or more and below 0.1.
        const auto ranges = check_ragdoll_hinges(narrow, zed.model, zed.walk);
        // The limits of all joints were changed, yet one range is expected: the karma fixture
        // yields a single hinge that can be measured.
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_NEAR(ranges[0].min, -0.3f, 1e-4f);
        EXPECT_NEAR(ranges[0].max, 0.0f, 1e-4f);
        EXPECT_EQ(ranges[0].inside_as_is, c.as_is);
        EXPECT_EQ(ranges[0].inside_mirrored, c.mirrored);
    }
    // Without a walk sequence there is nothing to measure, so the result is an empty list and not
    // a range of zeros.
    EXPECT_TRUE(check_ragdoll_hinges(narrow, zed.model, std::nullopt).empty());
}

TEST(ZedClassLoad, BuildsThePatriarchTable)
{
    struct Case {
        const char* name;
        std::vector<t::ZedSequenceSpec> sequences;
        std::string want_event;
        std::string want_fields;
    };
    // The number beside each notify is its frame, and these frames become the hit times in the
    // boss table: 2 gives claw_hits=[2.0].
    const t::ZedSequenceSpec claw{.name = "MeleeClaw", .notifies = {{"ClawDamageTarget", 2}}};
    // The second notify is spelled in lower case and must still count, giving impale_hits=[1.0,
    // 3.0]. A case-sensitive match would lose the second hit.
    const t::ZedSequenceSpec impale{.name = "MeleeImpale", .notifies = {{"ClawDamageTarget", 1}, {"clawdamagetarget", 3}}};
    const Case cases[] = {
        {"both attacks", {claw, impale}, "boss_loaded",
         "class=BHChar.ZombieBoss claw_hits=[2.0] claw_range=85 impale_hits=[1.0, 3.0] impale_range=45"},
        {"impale without its notify", {claw, {.name = "MeleeImpale", .notifies = {{"Step", 1}}}}, "boss_error",
         "class=BHChar.ZombieBoss error=\"MeleeImpale has no ClawDamageTarget notify\""},
        {"no claw", {impale}, "boss_error", "class=BHChar.ZombieBoss error=\"no MeleeClaw animation\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZedInstallSpec spec = one_class("ZombieBoss");
        // The default sequences are replaced altogether, so the base's walk names resolve to
        // nothing in these rows. The class has to load regardless.
        spec.mesh.sequences = c.sequences;
        ZedInstall install(spec);
        const auto events = havenrun::capture_events();
        const ZedClass zed = loaded(install, ZedKind::Patriarch, "BHChar.ZombieBoss");
        EXPECT_THAT(events.fields_of(c.want_event), ElementsAre(c.want_fields));
        // A boss error leaves the table empty while the class itself still loads, so code that
        // uses a Patriarch must check boss before reading it.
        EXPECT_EQ(zed.boss.has_value(), c.want_event == "boss_loaded");
        // The list has one entry per model part even in the rows where the table failed, so it can
        // be indexed by part without looking at boss first.
        EXPECT_EQ(zed.boss_materials.size(), zed.model.parts.size());
    }
}

TEST(BossAnims, ReadyFlagsAndLengths)
{
    ZedInstallSpec spec = one_class("ZombieBoss");
    // MeleeClaw and MeleeImpale, each with a hit notify, are here because the boss table is not
    // built without them. The other sequences exercise the lengths, which are frames divided by
    // rate: 6 / 12 = 0.5, 3 / 30 = 0.1, 60 / 30 = 2 and, with the rate floor, 2 / 0.001 = 2000.
    spec.mesh.sequences = {{.name = "MeleeClaw", .notifies = {{"ClawDamageTarget", 2}}},
                           {.name = "MeleeImpale", .notifies = {{"ClawDamageTarget", 1}}},
                           {.name = "PreFireMG", .frames = 6, .rate = 12},
                           {.name = "FireMG", .frames = 3, .rate = 30},
                           {.name = "VictoryLaugh", .frames = 60, .rate = 30},
                           {.name = "Heal", .frames = 2, .rate = 0}};
    ZedInstall install(spec);
    const ZedClass zed = loaded(install, ZedKind::Patriarch, "BHChar.ZombieBoss");
    ASSERT_TRUE(zed.boss);
    // The flag needs the whole set of machine-gun sequences. The lengths of those that do exist
    // are filled in all the same, as the next two checks show, so a length above zero does not
    // mean the attack is ready.
    EXPECT_FALSE(zed.boss->mg_ready) << "no FireEndMG";
    EXPECT_FLOAT_EQ(zed.boss->mg_pre_fire.seconds, 0.5f);
    EXPECT_FLOAT_EQ(zed.boss->mg_fire.seconds, 0.1f);
    EXPECT_FLOAT_EQ(zed.boss->victory_laugh.seconds, 2.0f);
    EXPECT_FLOAT_EQ(zed.boss->heal.seconds, 2000.0f) << "a rate of 0 counts as 0.001";
    EXPECT_FALSE(zed.boss->missile_ready);
    // The fixture's mesh has ten bones, so index 9 is its last one. Adding or reordering bones in
    // the fixture changes this number.
    EXPECT_EQ(zed.boss->gun_tip, std::optional<std::size_t>(9));
}

TEST(ZedSoundsLoad, ReadsSoundsAndVolumes)
{
    struct Case {
        const char* name;
        ZedKind kind;
        Write defaults;
        std::function<void(const ZedSounds&)> check;
    };
    // Builds the import chain a sound reference needs: first the package ZedSounds, then the sound
    // with that package as its outer. The loader turns the chain into the text "ZedSounds.Moan".
    const auto sound = [](t::PackageWriter& w, const char* name) {
        return w.add_import({"Engine", "Sound", w.add_import({"Core", "Package", 0, "ZedSounds"}), name});
    };
    // The volumes follow the kind as well as the class: a Patriarch's TransientSoundVolume of 1.5
    // gives a hit volume of 3.0, and with nothing written it is 2.0.
    const Case cases[] = {
        {"radius without an ambient sound", ZedKind::Clot,
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("SoundRadius", 100); },
         [](const ZedSounds& s) {
             // Radius and volume stay at zero when there is no ambient sound to play, even though
             // the class writes a SoundRadius.
             EXPECT_EQ(s.ambient_radius, 0.0f);
             EXPECT_EQ(s.ambient_volume, 0);
         }},
        {"ambient radius scaled", ZedKind::Clot,
         [&](t::PropertyWriter& p, t::PackageWriter& w) {
             // The radius is the product of the two properties: 100 x 1.5 = 150.
             p.add_object("AmbientSound", sound(w, "Moan")).add_float("SoundRadius", 100).add_float("AmbientSoundScaling", 1.5f);
         },
         [](const ZedSounds& s) {
             EXPECT_EQ(s.ambient_sound, std::optional<std::string>("ZedSounds.Moan"));
             EXPECT_EQ(s.ambient_radius, 150.0f);
             EXPECT_EQ(s.ambient_volume, 128);
         }},
        {"integer radius counts as absent", ZedKind::Clot,
         [&](t::PropertyWriter& p, t::PackageWriter& w) {
             // SoundRadius is read more strictly than GroundSpeed, for which an integer is
             // accepted. Here the 100 is ignored; had it been converted, the result would be 150
             // and not 96.
             p.add_object("AmbientSound", sound(w, "Moan")).add_int("SoundRadius", 100).add_float("AmbientSoundScaling", 1.5f);
         },
         [](const ZedSounds& s) { EXPECT_EQ(s.ambient_radius, 96.0f); }},
        {"patriarch hit volume", ZedKind::Patriarch,
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("TransientSoundVolume", 1.5f); },
         [](const ZedSounds& s) { EXPECT_EQ(s.hit_volume, 3.0f); EXPECT_TRUE(s.heavy_kind); }},
        {"patriarch default hit volume", ZedKind::Patriarch, {}, [](const ZedSounds& s) { EXPECT_EQ(s.hit_volume, 2.0f); }},
        {"bloat's fixed death sound", ZedKind::Bloat,
         [&](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("DeathSound", sound(w, "Moan")); },
         [](const ZedSounds& s) {
             // The kind's own sound wins over the class's DeathSound, which is written here just
             // to show that it is not used.
             EXPECT_EQ(s.death_sound, std::optional<std::string>("DU_RedivezIzaruRir.Bloat_DeathPop"));
             EXPECT_EQ(s.death_volume, 2.0f);
         }},
        {"challenge sounds 0 and 2", ZedKind::Clot,
         [&](t::PropertyWriter& p, t::PackageWriter& w) {
             // Element 1 is left unset on purpose of the check below: the list closes the gap and
             // keeps the order of the array, so a position in challenge_sounds is not the index in
             // the class.
             p.add_object("ChallengeSound", sound(w, "Moan"), 0).add_object("ChallengeSound", sound(w, "Growl"), 2);
         },
         [](const ZedSounds& s) {
             EXPECT_THAT(s.challenge_sounds, ElementsAre("ZedSounds.Moan", "ZedSounds.Growl"));
             EXPECT_FALSE(s.heavy_kind);
             EXPECT_EQ(s.melee_hit_volume, 2.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZedInstall install(one_class("ZombieOne", c.defaults));
        // The sounds are read from the class defaults alone, without loading the mesh or a
        // ZedClass first.
        c.check(load_zed_sounds(*install.classes, install.cls("BHChar.ZombieOne"), c.kind));
    }
}

TEST(ZedLoadHelpers, DamageScaledByDifficultyIsCutAndAtLeastOne)
{
    struct Case {
        const char* name;
        std::uint8_t difficulty;
        float value;
        float want;
    };
    // The order is scale, cut, then raise to 1. For the unknown difficulty 10 x 0.75 = 7.5 is cut
    // to 7, not rounded to 8. NaN compares false with everything, so a lower bound written as "if
    // below 1, use 1" would let it through; the last row guards against that.
    const Case cases[] = {
        {"beginner: 0.225 gives 1, not 0", 0, 1.0f, 1.0f},
        {"beginner: 2.25 is cut to 2", 0, 10.0f, 2.0f},
        {"an unknown difficulty scales by 0.75", 9, 10.0f, 7.0f},
        {"NaN gives 1", 1, std::nanf(""), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scaled_damage(c.value, c.difficulty), c.want);
    }
    // EXPECT_EQ compares exactly, and 0.22500001f is the next float above 0.225f, so the shorter
    // literal would fail here.
    EXPECT_EQ(zed_damage_scale(0), 0.22500001f) << "beginner's scale as the table stores it";
}

TEST(ZedLoadHelpers, ReadClassDefaults)
{
    ZedInstall install(one_class("ZombieOne", [](t::PropertyWriter& p, t::PackageWriter&) {
        // RotMag is written with the wrong type and must be ignored, not reinterpreted, while the
        // integer ShakeTime is converted to 3.0. OffsetMag is not written, so its check further
        // down pins the fallback.
        p.add_vector("RotMag", 1, 2, 3).add_int("ShakeTime", 3).add_float("ScreamBlurScale", 0.5f);
        p.add_name("BHHitFront", "Claw").add_name("BHHitBack", "Idle").add_name("BHHitLeft", "Nope").add_name("BHHitRight", "WalkR");
    }));
    const auto cls = install.cls("BHChar.ZombieOne");
    const ScreamShake shake = read_scream_shake(*install.classes, cls);
    EXPECT_EQ(shake.rot_mag, glm::vec3(150.0f)) << "a vector is no rotator";
    EXPECT_EQ(shake.shake_time, 3.0f);
    EXPECT_EQ(shake.scream_blur_scale, 0.5f);
    EXPECT_EQ(shake.offset_mag, glm::vec3(0, 5, 1));
    const ZedClass zed = loaded(install, ZedKind::Clot, "BHChar.ZombieOne");
    // The results keep the order of the names passed in, so index 0 is the front and index 3 the
    // right. Reordering the four names here would silently swap the reactions.
    const auto hits = hit_anim_sequences(*install.classes, cls, {"BHHitFront", "BHHitBack", "BHHitLeft", "BHHitRight"}, zed.model);
    // The lookup is done in lower case while the defaults say Claw, Idle and WalkR, so sequence
    // names match whatever their case.
    EXPECT_EQ(hits[0], animate::sequence_index(zed.model, "claw"));
    EXPECT_EQ(hits[1], animate::sequence_index(zed.model, "idle"));
    EXPECT_FALSE(hits[2]) << "left names a sequence the mesh lacks";
    EXPECT_EQ(hits[3], animate::sequence_index(zed.model, "walkr"));
    // The loader must read the same four properties in the same order as this direct call.
    EXPECT_EQ(zed.hit_reactions, hits);
}

TEST(ZedLoadHelpers, TextsAndNotifies)
{
    using pkg_assets::skeletal::AnimNotify;
    AnimNotify effect;
    effect.notify_name = "Blood";
    effect.time = 0.4f;
    effect.effect = pkg_assets::skeletal::NotifyEffect{.class_path = "BHMod.Spray", .bone = "CHR_Head"};
    // The middle notify is the one with an effect attached. The outer two share a name apart from
    // its case, which lets one list serve all three helpers below.
    const std::vector<AnimNotify> notifies = {{.notify_name = "SpawnTwoShots", .time = 0.2f}, effect,
                                              {.notify_name = "spawntwoshots", .time = 0.6f}};
    // The name matches in either spelling, and the times keep the order of the list.
    EXPECT_THAT(two_shot_times(notifies), ElementsAre(0.2f, 0.6f));
    // Labels keep the spelling of the source and print the time with two decimals.
    EXPECT_THAT(notify_labels(notifies), ElementsAre("SpawnTwoShots@0.20", "Blood@0.40", "spawntwoshots@0.60"));
    // A notify is picked by having an effect set, not by its name, so the two shot notifies are
    // left out.
    const auto effects = effect_notifies(notifies);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].time, 0.4f);
    EXPECT_EQ(effects[0].effect.bone, "CHR_Head");

    pkg_assets::skeletal::AnimSequence walk;
    walk.name = "WalkF";
    walk.frame_count = 12;
    walk.rate = 30.0f;
    EXPECT_THAT(sequence_labels(std::vector{walk}), ElementsAre("WalkF:12f@30.0"));
    // The three states of an AnimName: found, never named, and named but absent from the mesh. The
    // label prints "-" for a name that was never given, so the last two can be told apart in a
    // log.
    const std::vector<AnimName> names = {{"WalkF", 0}, {std::nullopt, std::nullopt}, {"Gone", std::nullopt}};
    EXPECT_THAT(anim_labels(names), ElementsAre("WalkF", "-(missing)", "Gone(missing)"));
}

TEST(ZedLoadHelpers, MovementArraysAndDoorBashAreLogged)
{
    ZedInstall install(one_class("ZombieOne", [](t::PropertyWriter& p, t::PackageWriter&) {
        // Only index 1 of the walk set and index 0 of the headless set are written; the base
        // supplies the other walks and nothing for headless.
        p.add_name("MovementAnims", "Gone", 1).add_name("HeadlessWalkAnims", "WalkB", 0);
    }));
    const auto events = havenrun::capture_events();
    const ZedClass zed = loaded(install, ZedKind::Clot, "BHChar.ZombieOne");
    // The event shows what the class names, before any fallback. Headless entries 1 to 3 are
    // logged as "-(missing)" although the loaded class fills them from the walk set.
    EXPECT_THAT(events.fields_of("zed_move_anims"),
                ElementsAre("class=BHChar.ZombieOne movement=[WalkF,Gone(missing),WalkL,WalkR] "
                            "headless=[WalkB,-(missing),-(missing),-(missing)] burning=[-(missing),-(missing),-(missing)]"));
    EXPECT_EQ(zed.headless[0], animate::sequence_index(zed.model, "WalkB"));
    // The fallback works per entry: index 0 keeps its own WalkB while index 2 takes the walk of
    // the same index.
    EXPECT_EQ(zed.headless[2], zed.movement[2]);
    EXPECT_FALSE(zed.movement[1]);
    // The notifies appear in the order the sequence lists them, not sorted by time: 6.00 comes
    // before 1.50.
    EXPECT_THAT(events.fields_of("zed_door_bash_anim"),
                ElementsAre("class=BHChar.ZombieOne frames=10 notifies=[DoorBashHit@6.00 Step@1.50]"));
}

TEST(ZedClassesLoad, LeavesFailedKindsOut)
{
    ZedInstallSpec spec = one_class("ZombieClot_STANDARD");
    // With the clot above this makes eight of the ten classes. The siren and the boss are left out
    // of the package, one in the middle of the list and one at its end.
    for (const char* name : {"ZombieGorefast_STANDARD", "ZombieCrawler_STANDARD", "ZombieStalker_STANDARD",
                             "ZombieBloat_STANDARD", "ZombieHusk_STANDARD", "ZombieScrake_STANDARD",
                             "ZombieFleshPound_STANDARD"})
        spec.classes.push_back({name, "ZombieBase"});
    ZedInstall install(spec);
    const auto events = havenrun::capture_events();
    const ZedClasses classes = read_zed_classes(install.dir.path(), 1, install.stores());
    ASSERT_EQ(classes.list.size(), 8u);
    EXPECT_FALSE(class_slot(classes, ZedKind::Siren));
    EXPECT_FALSE(class_slot(classes, ZedKind::Patriarch));
    // The list has no holes: the siren would come before the husk, so its absence moves the husk
    // from 6 to 5. A kind's number is therefore no index into the list; class_slot has to be
    // asked, and it gives nothing for a kind that failed.
    EXPECT_EQ(class_slot(classes, ZedKind::Husk), std::optional<std::size_t>(5));
    EXPECT_EQ(classes.list[5].kind, ZedKind::Husk);
    EXPECT_THAT(events.fields_of("zed_class_error"),
                ElementsAre("class=BHChar.ZombieSiren_STANDARD error=\"class not found\"",
                            "class=BHChar.ZombieBoss_STANDARD error=\"class not found\""));
    EXPECT_EQ(events.count("zed_class_loaded"), 8u);
    // The load time differs from run to run, so the text is compared only up to "seconds=".
    EXPECT_THAT(events.fields_of("zed_classes_ready"), ElementsAre(StartsWith("count=8 seconds=")));
    EXPECT_THAT(events.fields_of("zed_class_chain"),
                ::testing::Contains("class=BHChar.ZombieClot_STANDARD chain=[ZombieClot_STANDARD ZombieBase]"));
    const auto first = events.fields_of("zed_class_loaded").front();
    // Pins the wording and order of the log line together with the fallback values of a plain
    // class. A change to the fixture's mesh, to a fallback or to the format fails here.
    EXPECT_THAT(first, StartsWith("class=BHChar.ZombieClot_STANDARD bones=10 triangles=10 draw_scale=1 "
                                  "pre_pivot=[0.0, 0.0, 0.0] collision=22x22 ground_speed=440 turn_rate=20000 "
                                  "melee_range=50 idle=None walk=Some(0) melee=[] death=Some(5) death_hold_frame=2 "));
    EXPECT_THAT(first, HasSubstr("head_bone=None melee_damage=4 melee_dam_type=ZombieMelee ext_collision=None"));
}

TEST(ZedClassesLoad, AnUnusableRagdollFileStillLoadsEveryClass)
{
    struct Case {
        const char* name;
        std::optional<std::string> karma;
        std::string want_error;
    };
    // In each row the file as a whole is unusable, and that is reported once. The oversized row is
    // one byte over the limit of 16777216, the smallest size that must be refused.
    const Case cases[] = {
        {"missing", std::nullopt, "error=\"no such file\""},
        {"larger than any ragdoll file, refused unread", std::string(ragdoll::RAGDOLL_FILE_LIMIT + 1, ' '),
         "error=\"is larger than 16777216 bytes\""},
        {"not karma text", std::string("<KARMA><ASSET id=\"x\"><JOINT type=\"odd\"/></ASSET></KARMA>"), "error="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZedInstallSpec spec = one_class("ZombieClot_STANDARD");
        spec.karma = c.karma;
        ZedInstall install(spec);
        const auto events = havenrun::capture_events();
        const ZedClasses classes = read_zed_classes(install.dir.path(), 1, install.stores());
        EXPECT_EQ(classes.list.size(), 1u);
        // The third row asks only for some error text, so the parser's wording can change without
        // touching this test.
        EXPECT_THAT(events.fields_of("ragdoll_file_error"), ElementsAre(HasSubstr(c.want_error)));
        // Beside the file's own error, the one class that loaded reports that its ragdoll was not
        // found.
        EXPECT_THAT(events.fields_of("ragdoll_error"), ElementsAre(HasSubstr("error=\"not in file\"")));
    }
}

TEST(ZedClassesLoad, AMeshWithoutAnimationLoads)
{
    ZedInstallSpec spec = one_class("ZombieClot_STANDARD");
    spec.mesh.with_animation = false;
    ZedInstall install(spec);
    const auto events = havenrun::capture_events();
    const ZedClasses classes = read_zed_classes(install.dir.path(), 1, install.stores());
    ASSERT_EQ(classes.list.size(), 1u);
    // "None" stands for a mesh without an animation set, which the log keeps apart from a set that
    // is empty.
    EXPECT_THAT(events.fields_of("zed_class_sequences"), ElementsAre("class=BHChar.ZombieClot_STANDARD sequences=None"));
    EXPECT_EQ(classes.list[0].death_hold_frame, 0.0f);
}

} // namespace
} // namespace zeds::zed::load

namespace zeds {
namespace {

TEST(ZedPlugins, LoadTheClassesAndGoreOnceAfterStartUp)
{
    using namespace zed::load;
    testing::ZedInstallSpec spec;
    // This class has no parent and only a Mesh, so it names neither walks nor a ragdoll. That is
    // enough for it to load.
    spec.classes = {{"ZombieClot_STANDARD", "", [](pkg_assets::testing::PropertyWriter& p,
                                                   pkg_assets::testing::PackageWriter& w) {
                         testing::zed_mesh_default(p, w);
                     }}};
    testing::ZedInstall install(spec);
    core::App app;
    // The request carries the install directory, from which the classes are read once the app
    // runs. It is in place before the first update.
    app.insert_resource(world::map::MapRequest{install.dir.path(), "Test"});
    app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
    app.add_plugins(zed::ZedPlugin{}, gore::GorePlugin{}, fireball::FireballPlugin{});
    // Checked before any update: the fireball resources exist as soon as the plugins are added,
    // whereas the zed classes are checked only after the app has run.
    EXPECT_TRUE(app.world().contains_resource<fireball::FireballModel>());
    EXPECT_TRUE(app.world().contains_resource<core::Messages<fireball::SpawnFireball>>());
    const auto events = havenrun::capture_events();
    app.update();
    // The second update is there to catch a load that runs again; with one update the count below
    // would be 1 either way.
    app.update();
    ASSERT_TRUE(app.world().contains_resource<zed::ZedClasses>());
    EXPECT_EQ(app.world().resource<zed::ZedClasses>().list.size(), 1u);
    EXPECT_TRUE(app.world().contains_resource<gore::GoreAssets>());
    EXPECT_EQ(events.count("zed_classes_ready"), 1u) << "once, not per frame";
}

TEST(ZedPlugins, TheZedChainBurnsBeforeItAnimates)
{
    // The app is never updated. The test reads the order of the systems from the schedule, so it
    // needs neither an install nor a map request.
    core::App app;
    app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
    app.add_plugins(zed::ZedPlugin{});
    core::Schedule* update = app.world().schedules().get(core::Update.name);
    ASSERT_NE(update, nullptr);
    const std::vector<std::string> names = update->system_names(app.world());
    // Gives the position of a system, or names.size() when it is not in the schedule.
    const auto at = [&](std::string_view name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    const auto burn = at(core::type_name<decltype(&zed::effects::burn_zeds)>());
    const auto animate = at(core::type_name<decltype(&zed::animate::animate_zeds)>());
    const auto cloaks = at(core::type_name<decltype(&zed::effects::apply_cloaks)>());
    // Checking the last position is enough to show that all three systems exist: an absent one
    // would sit at names.size(), and the two comparisons below require burn and animate to be
    // lower than cloaks.
    ASSERT_LT(cloaks, static_cast<std::ptrdiff_t>(names.size()));
    EXPECT_LT(burn, animate);
    EXPECT_LT(animate, cloaks);
}

} // namespace
} // namespace zeds
