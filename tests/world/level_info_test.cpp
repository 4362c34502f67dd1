// The level properties read beside the navigation data: the single-player
// level info's vision overlay switch and the entries of sound-emitter lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg_assets_testing/level_fixture.hpp"
#include "world/nav.hpp"

namespace world::nav {
namespace {

using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::LevelInstall;
using pkg_assets::testing::PropertyWriter;

struct OverlayCase {
    const char* name;
    const char* class_name;
    std::function<void(PropertyWriter&)> fill;
    bool turns_off;
};

TEST(LevelVisionOverlay, OnlyTheSinglePlayerLevelInfoTurningItOff)
{
    const OverlayCase cases[] = {
        {"switched off", "BHSPLevelInfo", [](PropertyWriter& p) { p.add_bool("bUseVisionOverlay", false); }, true},
        {"switched on", "BHSPLevelInfo", [](PropertyWriter& p) { p.add_bool("bUseVisionOverlay", true); }, false},
        {"not set", "BHSPLevelInfo", [](PropertyWriter&) {}, false},
        {"not a bool", "BHSPLevelInfo", [](PropertyWriter& p) { p.add_int("bUseVisionOverlay", 0); }, false},
        {"a class named in lower case", "bhsplevelinfo",
         [](PropertyWriter& p) { p.add_bool("bUseVisionOverlay", false); }, false},
        {"another level info", "LevelInfo", [](PropertyWriter& p) { p.add_bool("bUseVisionOverlay", false); },
         false},
    };
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LevelInstall install([&](LevelBuilder& level) {
            auto info = level.properties();
            c.fill(info);
            level.actor(c.class_name, "Info", info);
            level.level();
        });
        const std::size_t actor = pkg_assets::package::level_actors(*install.map).front();
        EXPECT_EQ(level_vision_overlay(*install.map, actor), c.turns_off);
    }
}

TEST(LevelEmitSound, AnImportedSoundWithItsTimes)
{
    struct Case {
        const char* name;
        std::function<void(PropertyWriter&, std::int32_t sound, std::int32_t own)> fill;
        std::optional<EmitSound> want;
    };
    const Case cases[] = {
        {"sound, interval and variance",
         [](PropertyWriter& p, std::int32_t sound, std::int32_t) {
             p.add_object("EmitSound", sound).add_float("EmitInterval", 10.0f).add_float("EmitVariance", 4.0f);
         },
         EmitSound{"AmbSnd.Drip", 10.0f, 4.0f}},
        {"without times", [](PropertyWriter& p, std::int32_t sound, std::int32_t) { p.add_object("EmitSound", sound); },
         EmitSound{"AmbSnd.Drip", 0.0f, 0.0f}},
        {"times of another type",
         [](PropertyWriter& p, std::int32_t sound, std::int32_t) {
             p.add_object("EmitSound", sound).add_int("EmitInterval", 3);
         },
         EmitSound{"AmbSnd.Drip", 0.0f, 0.0f}},
        {"a sound of the map itself",
         [](PropertyWriter& p, std::int32_t, std::int32_t own) { p.add_object("EmitSound", own); }, std::nullopt},
        {"a null sound", [](PropertyWriter& p, std::int32_t, std::int32_t) { p.add_object("EmitSound", 0); },
         std::nullopt},
        {"no sound", [](PropertyWriter& p, std::int32_t, std::int32_t) { p.add_float("EmitInterval", 1.0f); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LevelInstall install([&](LevelBuilder& level) {
            auto& w = level.writer();
            const std::int32_t package = w.add_import({"Core", "Package", 0, "AmbSnd"});
            const std::int32_t sound = w.add_import({"Engine", "Sound", package, "Drip"});
            const std::int32_t own = level.object("Sound", "OwnSound", level.properties());
            auto emitter = level.properties();
            c.fill(emitter, sound, own);
            level.actor("AmbientSound", "Emitter", emitter);
            level.level();
        });
        const std::size_t actor = pkg_assets::package::level_actors(*install.map).front();
        const auto list = pkg_assets::properties::export_properties(*install.map, actor);
        ASSERT_TRUE(list);
        const std::optional<EmitSound> got = level_emit_sound(*install.map, *list);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->sound, c.want->sound);
            EXPECT_EQ(got->interval, c.want->interval);
            EXPECT_EQ(got->variance, c.want->variance);
        }
    }
}

} // namespace
} // namespace world::nav
