// Readers of weapon class defaults shared with the bodies: the path a default
// names, a class's light, and whether an attachment draws firing effects.
#include <gtest/gtest.h>

#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"
#include "weapons/weapon/load.hpp"

namespace weapons::weapon {
namespace {

namespace t = pkg_assets::testing;
using pkg_assets::package::PackageObject;

// Writes one package, System/BHMod.u, from the test's callback, then opens the folder as a package
// set and indexes its classes. The index comes last because it is built from the set.
struct ClassInstall {
    // Declared first and so destroyed last, after the set and the index made from it.
    t::TempDir dir;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::class_defaults::ClassIndex classes;

    explicit ClassInstall(const std::function<void(t::PackageWriter&)>& write)
    {
        t::PackageWriter w;
        write(w);
        t::InstallWriter(dir.path()).package("System", "BHMod.u", w.build());
        set = pkg_assets::package_set::open(dir.path());
        classes = pkg_assets::class_defaults::build_class_index(set);
    }
    // The name has to be a class that the callback wrote, as the lookup's result is dereferenced
    // directly.
    PackageObject cls(std::string_view name) const
    {
        return *pkg_assets::package_set::find_object_by_path(set, "BHMod." + std::string(name), "Class");
    }
};

TEST(ResolveClassObject, TheRefTextElseTheObjectsPath)
{
    ClassInstall install([](t::PackageWriter& w) {
        // The group becomes the middle part of the export's path, bhmod.Shots.Bang.
        const std::int32_t group = w.add_export({.class_ref = w.import_class("Core", "Package"), .name = "Shots"});
        const std::int32_t own = w.add_export(
            {.class_ref = w.import_class("Engine", "Sound"), .outer = group, .name = "Bang", .data = {0}});
        // The import names Snd.Boom, from a package that this install does not hold, so its path
        // can come only from the import entry itself.
        const std::int32_t other = w.add_import({"Engine", "Sound", w.add_import({"Core", "Package", 0, "Snd"}), "Boom"});
        const std::vector<std::pair<std::string, std::string>> declared = {
            {"SelectSound", "ObjectProperty"}, {"SelectSoundRef", "StrProperty"}, {"FireSound", "ObjectProperty"}};
        t::PropertyWriter with_ref(w);
        // Both the object and its Ref text are set here, and the text wins. Snd.Later exists
        // nowhere in the install, so the text is handed back as it stands, without a lookup.
        with_ref.add_object("SelectSound", own).add_string("SelectSoundRef", "Snd.Later").add_object("FireSound", other);
        t::add_script_class(w, {.name = "WithRef", .declared = declared, .defaults = with_ref.bytes()});
        t::PropertyWriter empty_ref(w);
        empty_ref.add_object("SelectSound", own).add_string("SelectSoundRef", "").add_object("FireSound", 0);
        t::add_script_class(w, {.name = "EmptyRef", .declared = declared, .defaults = empty_ref.bytes()});
    });
    const auto with_ref = install.cls("WithRef");
    const auto empty_ref = install.cls("EmptyRef");
    EXPECT_EQ(resolve_class_object(install.classes, with_ref, "SelectSound"), "Snd.Later");
    EXPECT_EQ(resolve_class_object(install.classes, empty_ref, "SelectSound"), "bhmod.Shots.Bang");
    EXPECT_EQ(resolve_class_object(install.classes, with_ref, "FireSound"), "Snd.Boom") << "an import as stored";
    EXPECT_EQ(resolve_class_object(install.classes, empty_ref, "FireSound"), std::nullopt) << "a null reference";
    EXPECT_EQ(resolve_class_object(install.classes, empty_ref, "NoSound"), std::nullopt);
}

TEST(ReadLightProperties, OnlyALightWithTypeAndBrightness)
{
    ClassInstall install([](t::PackageWriter& w) {
        const std::vector<std::pair<std::string, std::string>> declared = {{"LightType", "ByteProperty"},
                                                                            {"LightBrightness", "FloatProperty"},
                                                                            {"LightHue", "IntProperty"},
                                                                            {"LightSaturation", "IntProperty"},
                                                                            {"LightRadius", "IntProperty"}};
        // Dark has a type but a brightness of 0, which gives no light.
        t::PropertyWriter dark(w);
        dark.add_byte("LightType", 1).add_float("LightBrightness", 0.0f);
        t::add_script_class(w, {.name = "Dark", .declared = declared, .defaults = dark.bytes()});
        t::PropertyWriter lit(w);
        // The stored kinds differ from the declared ones: LightType is declared a byte and written
        // as the integer 300, and the brightness is declared a float and written as the byte 64.
        // The reader goes by what is stored, then clamps 300 to 255 and -4 to 0.
        lit.add_int("LightType", 300).add_byte("LightBrightness", 64).add_int("LightSaturation", -4).add_int(
            "LightRadius", 12);
        t::add_script_class(w, {.name = "Lit", .declared = declared, .defaults = lit.bytes()});
    });
    EXPECT_FALSE(load::read_light_properties(install.classes, install.cls("Dark")));
    const auto lit = load::read_light_properties(install.classes, install.cls("Lit"));
    ASSERT_TRUE(lit);
    EXPECT_EQ(lit->light_type, 255) << "300 is clamped";
    EXPECT_EQ(lit->saturation, 0) << "-4 is clamped";
    EXPECT_EQ(lit->brightness, 64.0f) << "a byte converts";
    EXPECT_EQ(lit->radius, 12.0f);
}

// The two flags are decided apart. Plain sets nothing and draws, so below BHWeaponAttachment a
// missing bDoFiringEffects counts as true. BlowerThrowerAttachment does not draw although no
// property turns it off, so the class itself is the reason. DualiesAttachment has no base here and
// does not draw, yet it sets the pistol flag.
TEST(AttachmentFiresEffects, TheServedGamesRules)
{
    ClassInstall install([](t::PackageWriter& w) {
        // Written first, because the classes derived from it need its reference as super_ref.
        const std::int32_t bh = t::add_script_class(w, {.name = "BHWeaponAttachment"});
        t::PropertyWriter off(w);
        off.add_bool("bDoFiringEffects", false);
        // Quiet declares the flag itself, as the base is written without properties.
        t::add_script_class(
            w, {.name = "Quiet", .super_ref = bh, .declared = {{"bDoFiringEffects", "BoolProperty"}}, .defaults = off.bytes()});
        t::add_script_class(w, {.name = "BlowerThrowerAttachment", .super_ref = bh});
        t::add_script_class(w, {.name = "Plain", .super_ref = bh});
        t::add_script_class(w, {.name = "DualiesAttachment"});
    });
    struct Case {
        const char* cls;
        bool want_draws;
        bool want_pistol;
    };
    const Case cases[] = {
        {"Quiet", false, false},
        {"BlowerThrowerAttachment", false, false},
        {"Plain", true, false},
        {"DualiesAttachment", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        const auto effects = load::attachment_fires_effects(install.classes, install.cls(c.cls));
        EXPECT_EQ(effects.draws_firing_effects, c.want_draws);
        EXPECT_EQ(effects.pistol_shotgun_attachment, c.want_pistol);
    }
}

} // namespace
} // namespace weapons::weapon
