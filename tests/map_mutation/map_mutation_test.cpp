// Seeded hostile copies of the sample install's packages loaded through the map
// change, as the program changes maps: truncated files, flipped bytes, huge
// counts. Every change ends in a loaded map or in a failed-load mark with its
// event, and the frames after it run; nothing crashes or hangs. Run under
// AddressSanitizer and UBSan by scripts/test.
#include "mutation_files.hpp"
#include "sample_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/map_sound.hpp"
#include "audio/mixer.hpp"
#include "audio/music.hpp"
#include "audio/output.hpp"
#include "core/app.hpp"
#include "render/actor_light.hpp"
#include "render/decals.hpp"
#include "render/fluid/fluid.hpp"
#include "render/light_effects.hpp"
#include "render/map_projectors.hpp"
#include "render/particles/plugin.hpp"
#include "render/weather/weather.hpp"
#include "engine/camera.hpp"
#include "game/travel.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/mutation.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/properties.hpp"
#include "world/collision.hpp"
#include "world/door.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/physics_plugin.hpp"

namespace world::map_change {
namespace {

namespace fs = std::filesystem;
using pkg_assets::testing::ByteVec;
using namespace mutation_files;
using world::map::MapRequest;

// What one batch of changes came to.
struct Outcomes {
    int loaded = 0;
    int failed = 0;
};

// The map change of the program with the plugins that take part in a load and
// need no window or GPU, on a copy of the sample install.
class MapMutationTest : public SampleInstallSuite {
protected:
    void SetUp() override
    {
        app_.insert_resource(MapRequest{root(), havenrun::sample::SAMPLE_MAP});
        app_.add_plugins(world::physics::PhysicsPlugin{}, world::map::MapPlugin{}, engine::camera::FlyCameraPlugin{},
                         world::collision::CollisionPlugin{}, world::door::DoorPlugin{});
        app_.add_plugins(render::particles::ParticlePlugin{}, render::decals::DecalPlugin{});
        app_.insert_resource(audio::AudioSettings{"", true, audio::VolumeChoices{}, "default"});
        app_.add_plugins(audio::AudioPlugin{}, audio::MapSoundPlugin{}, audio::MusicPlugin{});
        app_.add_plugins(render::actor_light::ActorLightPlugin{}, render::light_effects::LightEffectsPlugin{});
        app_.add_plugins(render::weather::WeatherPlugin{}, render::projectors::ProjectorPlugin{});
        app_.add_plugins(render::fluid::FluidPlugin{});
        app_.update();
        ASSERT_EQ(events_.count("map_lifecycle_loaded"), 1u) << "the clean sample map must load";
        read_ = app_.world().messages<MapLoaded>()->total();
    }

    // Changes to `map` and runs two frames on what the change left; the change
    // must end in exactly one report that agrees with its event.
    void change_and_check(const std::string& map, const std::string& label)
    {
        SCOPED_TRACE(label);
        events_.clear();
        app_.world().write_message(ChangeMap{map});
        app_.update();
        app_.update();
        std::vector<MapLoaded> reports;
        for (const MapLoaded& m : app_.world().messages<MapLoaded>()->since(read_))
            reports.push_back(m);
        read_ = app_.world().messages<MapLoaded>()->total();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].map, map);
        if (reports[0].failure) {
            ++outcomes_.failed;
            EXPECT_FALSE(reports[0].failure->empty());
            EXPECT_EQ(events_.count("map_load_failed"), 1u);
            EXPECT_EQ(events_.count("map_lifecycle_loaded"), 0u);
        } else {
            ++outcomes_.loaded;
            EXPECT_EQ(events_.count("map_loaded"), 1u);
            EXPECT_EQ(events_.count("map_lifecycle_loaded"), 1u);
            EXPECT_EQ(events_.count("map_load_failed"), 0u);
        }
    }

    // Writes each mutant to `file` of the install and changes to `map`; the
    // original bytes are put back afterwards.
    void run_file_mutants(const fs::path& file, const std::string& map, std::uint64_t seed, int count)
    {
        const ByteVec original = read_file(root() / file);
        ASSERT_FALSE(original.empty()) << file;
        int n = 0;
        pkg_assets::testing::for_each_mutation(original, seed, count, [&](std::span<const std::uint8_t> mutant) {
            write_file(root() / file, mutant);
            change_and_check(map, fmt::format("{} mutant {} of seed {}", file.string(), n++, seed));
        });
        write_file(root() / file, original);
    }

    // The same inside the data of every export of `file`, `per_kib` mutants
    // per KiB of data and at least `least` per export.
    void run_export_mutants(const fs::path& file, const std::string& map, std::uint64_t seed, int least, int per_kib)
    {
        const ByteVec original = read_file(root() / file);
        const std::vector<Slice> slices = export_slices(original);
        ASSERT_FALSE(slices.empty()) << file;
        for (std::size_t e = 0; e < slices.size(); ++e) {
            const Slice slice = slices[e];
            const std::span<const std::uint8_t> data(original.data() + slice.offset, slice.size);
            const int count = std::max(least, static_cast<int>(slice.size * per_kib / 1024));
            int n = 0;
            pkg_assets::testing::for_each_mutation(data, seed + e, count, [&](std::span<const std::uint8_t> mutant) {
                write_file(root() / file, with_slice(original, slice, mutant));
                change_and_check(map, fmt::format("{} export {} mutant {} of seed {}", file.string(), e, n++, seed + e));
            });
        }
        write_file(root() / file, original);
    }

    havenrun::EventCapture events_;
    core::App app_;
    std::uint64_t read_ = 0;
    Outcomes outcomes_;
};

TEST_F(MapMutationTest, DamagedMapFilesLoadOrFailCleanly)
{
    const std::string map = "Mutant";
    for (const char* source : {havenrun::sample::SAMPLE_MAP, havenrun::sample::SECOND_MAP}) {
        fs::copy_file(root() / "Maps" / fmt::format("{}.rom", source), root() / "Maps" / "Mutant.rom",
                      fs::copy_options::overwrite_existing);
        run_file_mutants(fs::path("Maps") / "Mutant.rom", map, 0x5eed0001, 60);
    }
    // Most whole-file damage stops at the package tables; some must get past them.
    EXPECT_GT(outcomes_.failed, 0);
    EXPECT_GT(outcomes_.loaded, 0);
}

TEST_F(MapMutationTest, DamagedExportsOfTheMapsLoadOrFailCleanly)
{
    const std::string map = "Mutant";
    for (const char* source : {havenrun::sample::SAMPLE_MAP, havenrun::sample::SECOND_MAP}) {
        fs::copy_file(root() / "Maps" / fmt::format("{}.rom", source), root() / "Maps" / "Mutant.rom",
                      fs::copy_options::overwrite_existing);
        run_export_mutants(fs::path("Maps") / "Mutant.rom", map, 0x5eed1000, 3, 6);
    }
    // Damage inside an export leaves the tables intact: the map still loads
    // with whatever of it reads.
    EXPECT_GT(outcomes_.loaded, outcomes_.failed);
}

TEST_F(MapMutationTest, DamagedPackagesTheMapUsesLoadOrFailCleanly)
{
    // The map reads these packages as it loads; a damaged one costs the map
    // what it held, never the load.
    const char* packages[] = {"StaticMeshes/SampleMeshes.usx", "Textures/SampleTextures.utx",
                              "Textures/BleakhavenLabTextures.utx", "Sounds/SampleSounds.uax", "System/Engine.u"};
    std::uint64_t seed = 0x5eed2000;
    for (const char* package : packages) {
        run_file_mutants(package, havenrun::sample::SAMPLE_MAP, seed, 12);
        run_export_mutants(package, havenrun::sample::SAMPLE_MAP, seed + 100, 2, 1);
        seed += 1000;
    }
    change_and_check(havenrun::sample::SAMPLE_MAP, "the clean install again");
    EXPECT_EQ(outcomes_.failed, 0);
}

// The map's first light ("Light0") moved to `x`, its Location's bytes rewritten in place.
ByteVec with_light_at(const ByteVec& map, float x)
{
    namespace props = pkg_assets::properties;
    const auto package = pkg_assets::testing::load_bytes(map, "FarLight");
    if (!package)
        return {};
    const pkg_assets::package::LoadedPackage& loaded = **package;
    for (std::size_t e = 0; e < loaded.exports.size(); ++e) {
        if (pkg_assets::package::export_name(loaded, e) != "Light0")
            continue;
        const auto list = props::read_properties_at(loaded, e);
        const props::Property* location = list ? props::find_property(*list, loaded, "Location") : nullptr;
        const auto* vector = location ? std::get_if<props::Vector>(&location->value) : nullptr;
        if (!vector)
            return {};
        std::array<std::uint8_t, 12> was{};
        std::memcpy(was.data(), &vector->x, 4);
        std::memcpy(was.data() + 4, &vector->y, 4);
        std::memcpy(was.data() + 8, &vector->z, 4);
        const auto begin = map.begin() + loaded.exports[e].serial_offset;
        const auto found = std::search(begin, begin + loaded.exports[e].serial_size, was.begin(), was.end());
        if (found == begin + loaded.exports[e].serial_size)
            return {};
        ByteVec out = map;
        std::memcpy(out.data() + (found - map.begin()), &x, 4);
        return out;
    }
    return {};
}

// A light from data may sit anywhere: past where 32-bit grid cells reach
// (their loop once overflowed and filled memory) or at no finite place at all.
// The map loads with it, its frames run, and the lights stay few cells.
TEST_F(MapMutationTest, AFarLightLoadsWithTheMap)
{
    const ByteVec original = read_file(root() / "Maps" / fmt::format("{}.rom", havenrun::sample::SAMPLE_MAP));
    for (const float x : {1.7e12f, 3e13f, -3e38f, INFINITY, NAN}) {
        const ByteVec far = with_light_at(original, x);
        ASSERT_FALSE(far.empty()) << "the sample map's Light0 has a Location";
        write_file(root() / "Maps" / "FarLight.rom", far);
        change_and_check("FarLight", fmt::format("a light at x={}", x));
        EXPECT_EQ(outcomes_.failed, 0);
        const auto* lights = app_.world().get_resource<render::actor_light::ActorLights>();
        ASSERT_NE(lights, nullptr);
        EXPECT_LT(lights->grid.size(), 4096u);
        if (!std::isfinite(x))
            EXPECT_FALSE(lights->wide.empty()) << "a light at no finite place reaches every actor examined";
    }
}

} // namespace
} // namespace world::map_change
