// The value rules of class defaults and the small readers of object-valued
// properties, on classes whose chains cross two script packages.
#include "weapon_fixture.hpp"

#include <gtest/gtest.h>

namespace weapons::weapon::load {
namespace {

using namespace weapons::weapon::testing;

// One install shared by the ValueRules tests, built on the first call and kept for the rest of the
// process, so the tests must only read it. Values derives from BaseValues in the other package,
// which supplies InheritedInt and InheritedName.
WeaponInstall& values_install()
{
    static WeaponInstall install({
        {"Values", "BHBase.BaseValues", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // AnInt lies below and BigInt above the range of a byte, which reaches both clamps.
             // ANull is a null reference, while ALostObject is an import whose target cannot be
             // found: two different ways to have no object.
             p.add_float("AFloat", 2.5f)
                 .add_int("AnInt", -7)
                 .add_int("Five", 5)
                 .add_int("BigInt", 300)
                 .add_byte("AByte", 200)
                 .add_bool("ABool", true)
                 .add_name("AName", "Idle_Aim")
                 .add_string("AStr", "")
                 .add_vector("AVector", 1, 2, 3)
                 .add_object("AnObject", skin_import(w, "Metal"))
                 .add_object("ANull", 0)
                 .add_object("ALostObject", skin_import(w, "NoSuchSkin"));
         }},
    });
    return install;
}

struct Case {
    const char* property;
    std::optional<float> want;
};

// The three readers accept more kinds from one to the next: float_value a float alone,
// number_value also an integer, projectile_number also a byte. A refused kind gives no value
// rather than 0. InheritedInt is set in the base class, so its row also covers the walk up the
// chain.
TEST(ValueRules, FloatNumberAndProjectileNumberTakeTheirKinds)
{
    WeaponInstall& in = values_install();
    const PackageObject cls = in.cls("BHMod.Values");
    struct Row {
        const char* property;
        std::optional<float> as_float, as_number, as_projectile;
    };
    const Row rows[] = {
        {"AFloat", 2.5f, 2.5f, 2.5f},
        {"AnInt", std::nullopt, -7.0f, -7.0f},
        {"AByte", std::nullopt, std::nullopt, 200.0f},
        {"InheritedInt", std::nullopt, 11.0f, 11.0f},
        {"AName", std::nullopt, std::nullopt, std::nullopt},
        {"Missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.property);
        EXPECT_EQ(float_value(in.classes, cls, row.property), row.as_float);
        EXPECT_EQ(number_value(in.classes, cls, row.property), row.as_number);
        EXPECT_EQ(projectile_number(in.classes, cls, row.property), row.as_projectile);
    }
}

// count_value takes integers only and raises negatives to 0, so -7 gives 0 and 300 stays.
// byte_value takes integers and bytes and clamps to 0..255, so 300 gives 255. integer_value takes
// the same kinds and leaves the number alone. All three refuse a float rather than round it.
TEST(ValueRules, CountByteAndIntegerClampAsTheirRulesSay)
{
    WeaponInstall& in = values_install();
    const PackageObject cls = in.cls("BHMod.Values");
    struct Row {
        const char* property;
        std::optional<std::uint32_t> count;
        std::optional<std::uint8_t> byte;
        std::optional<std::int32_t> integer;
    };
    const Row rows[] = {
        {"Five", 5u, std::uint8_t{5}, 5},
        {"AnInt", 0u, std::uint8_t{0}, -7},
        {"BigInt", 300u, std::uint8_t{255}, 300},
        {"AByte", std::nullopt, std::uint8_t{200}, 200},
        {"AFloat", std::nullopt, std::nullopt, std::nullopt},
        {"Missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.property);
        EXPECT_EQ(count_value(in.classes, cls, row.property), row.count);
        EXPECT_EQ(byte_value(in.classes, cls, row.property), row.byte);
        EXPECT_EQ(integer_value(in.classes, cls, row.property), row.integer);
    }
}

// A property of the wrong kind reads like a missing one: name_value refuses the string AStr, and
// text_value refuses the name AName. flag_value has no empty answer and gives false, even for
// AnInt, whose -7 is not zero.
TEST(ValueRules, FlagNameTextVectorAndObject)
{
    WeaponInstall& in = values_install();
    const PackageObject cls = in.cls("BHMod.Values");
    EXPECT_TRUE(flag_value(in.classes, cls, "ABool"));
    EXPECT_FALSE(flag_value(in.classes, cls, "AnInt")) << "not a boolean";
    EXPECT_FALSE(flag_value(in.classes, cls, "Missing"));
    EXPECT_EQ(name_value(in.classes, cls, "AName"), "Idle_Aim") << "case kept";
    EXPECT_EQ(name_value(in.classes, cls, "InheritedName"), "Base_Anim") << "read in the package that holds it";
    EXPECT_EQ(name_value(in.classes, cls, "AStr"), std::nullopt);
    EXPECT_EQ(text_value(in.classes, cls, "AStr"), "") << "an empty string is a value";
    EXPECT_EQ(text_value(in.classes, cls, "AName"), std::nullopt);
    EXPECT_EQ(vector_value(in.classes, cls, "AVector"), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(vector_value(in.classes, cls, "AFloat"), std::nullopt);
    // object_value needs the package set as well as the index, because the reference is an import
    // and the object itself lies in WeaponSkins. A null reference, a lost target and a wrong kind
    // all give nothing.
    const auto object = object_value(in.set, in.classes, cls, "AnObject");
    ASSERT_TRUE(object);
    EXPECT_EQ(pkg_assets::package::object_path(*object), "WeaponSkins.Metal");
    EXPECT_FALSE(object_value(in.set, in.classes, cls, "ANull"));
    EXPECT_FALSE(object_value(in.set, in.classes, cls, "ALostObject"));
    EXPECT_FALSE(object_value(in.set, in.classes, cls, "AName"));
    // This is the path of the object found, so a lost import gives nothing. resolve_class_object
    // differs: it gives an import's path without finding the object.
    EXPECT_EQ(object_property_path(in.classes, cls, in.set, "AnObject"), "WeaponSkins.Metal");
    EXPECT_EQ(object_property_path(in.classes, cls, in.set, "ALostObject"), std::nullopt);
    // The chain starts at the class itself, goes on to its bases and leaves out the package names.
    EXPECT_EQ(lower_chain(in.classes, cls), (std::vector<std::string>{"values", "basevalues"}));
}

TEST(ClassObjects, PathsComeFromTheRefStringOrTheReference)
{
    // A base with a dot lies in BHBase; a bare one, such as WithRef, is another class of this
    // list. EmptyRef writes no SelectSound of its own, so the path it gives is that of the Click
    // import it inherits.
    WeaponInstall in({
        {"WithRef", "BHBase.BHWeapon", [](t::PropertyWriter& p, t::PackageWriter& w) {
             p.add_string("SelectSoundRef", "LoadedLater.Group.Click").add_object("SelectSound",
                                                                                  sound_import(w, "Click"));
         }},
        {"EmptyRef", "WithRef", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_string("SelectSoundRef", ""); }},
        {"OwnExport", "BHBase.BHWeapon", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // The sound is an export of the package being written and sits in a group, so its
             // path is package, group and name: bhmod.Snd.Bang.
             const std::int32_t group =
                 w.add_export({.class_ref = w.import_class("Core", "Package"), .name = "Snd"});
             const std::int32_t sound =
                 w.add_export({.class_ref = w.import_class("Engine", "Sound"), .outer = group, .name = "Bang"});
             // ThrowSound is a null reference and ToggleSound an integer where a reference is
             // expected; both give no path, as does a property that is not there.
             p.add_object("SelectSound", sound).add_object("ThrowSound", 0).add_int("ToggleSound", 3);
         }},
    });
    EXPECT_EQ(resolve_class_object(in.classes, in.cls("BHMod.WithRef"), "SelectSound"), "LoadedLater.Group.Click");
    EXPECT_EQ(resolve_class_object(in.classes, in.cls("BHMod.EmptyRef"), "SelectSound"), "WeaponSounds.Click")
        << "an import's path starts with its package";
    const PackageObject own = in.cls("BHMod.OwnExport");
    EXPECT_EQ(resolve_class_object(in.classes, own, "SelectSound"), "bhmod.Snd.Bang")
        << "the package named as the class index loaded it";
    EXPECT_EQ(resolve_class_object(in.classes, own, "ThrowSound"), std::nullopt) << "null";
    EXPECT_EQ(resolve_class_object(in.classes, own, "ToggleSound"), std::nullopt) << "not a reference";
    EXPECT_EQ(resolve_class_object(in.classes, own, "Missing"), std::nullopt);
}

// A light needs both a type and a brightness, and the type is judged after clamping: -4 becomes 0,
// which counts as no type, so ClampedLow gives no light despite its brightness of 9. For
// ClampedHigh 300 becomes 255, which is a light.
TEST(ClassObjects, LightsNeedATypeAndABrightness)
{
    struct Row {
        const char* name;
        std::function<void(t::PropertyWriter&)> write;
        std::optional<std::uint8_t> type; // none: no light
        float brightness;
    };
    const std::vector<Row> rows = {
        {"TypeNoBrightness", [](t::PropertyWriter& p) { p.add_byte("LightType", 1); }, std::nullopt, 0},
        {"BrightNoType", [](t::PropertyWriter& p) { p.add_float("LightBrightness", 9); }, std::nullopt, 0},
        {"ClampedHigh", [](t::PropertyWriter& p) {
             p.add_int("LightType", 300).add_byte("LightBrightness", 64).add_int("LightSaturation", -4).add_int(
                 "LightRadius", 12);
         }, std::uint8_t{255}, 64.0f},
        {"ClampedLow", [](t::PropertyWriter& p) { p.add_int("LightType", -4).add_float("LightBrightness", 9); },
         std::nullopt, 0},
        {"Full", [](t::PropertyWriter& p) {
             p.add_byte("LightType", 1).add_int("LightBrightness", 150).add_float("LightRadius", 8).add_byte(
                 "LightHue", 30).add_byte("LightSaturation", 40).add_byte("LightEffect", 2);
         }, std::uint8_t{1}, 150.0f},
    };
    Classes classes;
    // All rows go into one install, each as a class of its own. The wrapper copies the row's
    // one-argument writer and gives it the two-argument shape that the class list takes.
    for (const Row& row : rows)
        classes.push_back({row.name, "BHBase.BHWeapon", [write = row.write](t::PropertyWriter& p, t::PackageWriter&) {
                               write(p);
                           }});
    WeaponInstall in(classes);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto light = read_light_properties(in.classes, in.cls(std::string("BHMod.") + row.name));
        // A mismatch ends the whole test here, so row.type can be read below whenever there is a
        // light, and the two reads after the loop are sure to have one.
        ASSERT_EQ(light.has_value(), row.type.has_value());
        if (!light)
            continue;
        EXPECT_EQ(light->light_type, *row.type);
        EXPECT_EQ(light->brightness, row.brightness);
    }
    const auto clamped = read_light_properties(in.classes, in.cls("BHMod.ClampedHigh"));
    EXPECT_EQ(clamped->saturation, 0) << "-4 is clamped";
    EXPECT_EQ(clamped->radius, 12.0f) << "an integer converts";
    const auto full = read_light_properties(in.classes, in.cls("BHMod.Full"));
    EXPECT_EQ(full->radius, 8.0f);
    EXPECT_EQ(full->hue, 30);
    EXPECT_EQ(full->saturation, 40);
    EXPECT_EQ(full->light_effect, 2);
}

// These classes have names of their own, so a match has to come from an ancestor. LoudPipe sets
// bDoFiringEffects to true and still does not draw, because its PipeBombAttachment base rules it
// out. Pistol sets both flags, DualPistols only the pistol one. NotAttachment derives from
// WeaponAttachment, not BHWeaponAttachment, and gets neither.
TEST(ClassObjects, AttachmentFlagsFollowTheClassTree)
{
    WeaponInstall in({
        {"PlainAttachment", "BHBase.BHWeaponAttachment"},
        {"QuietAttachment", "BHBase.BHWeaponAttachment",
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_bool("bDoFiringEffects", false); }},
        {"LoudPipe", "BHBase.PipeBombAttachment",
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_bool("bDoFiringEffects", true); }},
        {"Blower", "BHBase.BlowerThrowerAttachment"},
        {"Pistol", "BHBase.SingleAttachment"},
        {"DualPistols", "BHBase.DualiesAttachment"},
        {"NotAttachment", "BHBase.WeaponAttachment"},
    });
    struct Row {
        const char* cls;
        bool draws, pistol_shotgun;
    };
    const Row rows[] = {
        {"PlainAttachment", true, false}, {"QuietAttachment", false, false}, {"LoudPipe", false, false},
        {"Blower", false, false},         {"Pistol", true, true},           {"DualPistols", false, true},
        {"NotAttachment", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cls);
        const FiringEffects flags = attachment_fires_effects(in.classes, in.cls(std::string("BHMod.") + row.cls));
        EXPECT_EQ(flags.draws_firing_effects, row.draws);
        EXPECT_EQ(flags.pistol_shotgun_attachment, row.pistol_shotgun);
    }
}

TEST(ClassObjects, AmbientSoundsPickupSoundsAndAmmoPickups)
{
    WeaponInstall in({
        {"Humming", "BHBase.BHWeaponAttachment", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // No pitch is written here; the 64 expected below is what the reader gives in that
             // case.
             p.add_object("AmbientSound", sound_import(w, "Hum")).add_byte("SoundVolume", 90).add_float("SoundRadius",
                                                                                                         200);
         }},
        {"IntVolume", "Humming", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("SoundVolume", 90); }},
        {"GunPickup", "BHBase.BHWeaponPickup", [](t::PropertyWriter& p, t::PackageWriter& w) {
             p.add_object("PickupSound", sound_import(w, "Pick"));
         }},
        {"Takes", "BHBase.BHAmmunition", [](t::PropertyWriter& p, t::PackageWriter&) {
             p.add_bool("bAcceptsAmmoPickups", true).add_int("AmmoPickupAmount", 12);
         }},
        {"TakesNegative", "Takes", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("AmmoPickupAmount", -5); }},
        {"TakesFloat", "Takes", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("AmmoPickupAmount", 5); }},
        {"Refuses", "BHBase.BHAmmunition", [](t::PropertyWriter& p, t::PackageWriter&) {
             p.add_int("AmmoPickupAmount", 12);
         }},
        {"NotBH", "BHBase.Ammunition", [](t::PropertyWriter& p, t::PackageWriter&) {
             p.add_bool("bAcceptsAmmoPickups", true).add_int("AmmoPickupAmount", 12);
         }},
    });
    const auto hum = attachment_ambient_sound(in.classes, in.cls("BHMod.Humming"));
    ASSERT_TRUE(hum);
    EXPECT_EQ(hum->sound, "WeaponSounds.Hum");
    EXPECT_EQ(hum->volume, 90);
    EXPECT_EQ(hum->radius, 200.0f);
    EXPECT_EQ(hum->pitch, 64);
    // IntVolume writes its volume as an integer, which is refused. The result is 128 and not the
    // 90 of its base: the nearest value hides the inherited one even when its kind is wrong.
    EXPECT_EQ(attachment_ambient_sound(in.classes, in.cls("BHMod.IntVolume"))->volume, 128) << "bytes only";
    EXPECT_FALSE(attachment_ambient_sound(in.classes, in.cls("BHMod.GunPickup")));
    EXPECT_EQ(pickup_sound(in.classes, in.cls("BHMod.GunPickup")), "WeaponSounds.Pick");
    // An amount needs a BHAmmunition class that accepts pickups and holds an integer.
    // TakesNegative clamps -5 to 0, which is still a value and not a refusal. TakesFloat hides the
    // inherited 12 behind a float and gives nothing. Refuses lacks the flag, and NotBH has flag
    // and amount but derives from Ammunition.
    const std::pair<const char*, std::optional<std::uint32_t>> amounts[] = {
        {"Takes", 12u}, {"TakesNegative", 0u}, {"TakesFloat", std::nullopt},
        {"Refuses", std::nullopt}, {"NotBH", std::nullopt},
    };
    for (const auto& [cls, want] : amounts) {
        SCOPED_TRACE(cls);
        EXPECT_EQ(ammo_pickup_amount(in.classes, in.cls(std::string("BHMod.") + cls)), want);
    }
}

} // namespace
} // namespace weapons::weapon::load
