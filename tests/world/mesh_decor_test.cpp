// Mesh decorations: which level actors become decorations, the animation each
// one plays, how they are drawn, and the frames, triggers and poses after.
#include <gtest/gtest.h>

#include "core/hierarchy.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "render/actor_light.hpp"
#include "world/mesh_decor.hpp"

#include <algorithm>

namespace world::mesh_decor {
namespace {

namespace t = pkg_assets::testing;

// A chain runs from the actor's own class up through its parents, and the nearest name with a row
// decides. The returned class_name is the table's spelling and not the actor's, so FLAG gives
// flag. Without a match the name is empty and the mode is Still, which lets callers use the row
// without checking for a miss.
TEST(DecorClassRow, FirstNameOfTheChainWithARowIgnoringCase)
{
    struct Case {
        const char* name;
        std::vector<std::string> chain;
        std::string_view want_class;
        DecorMode want_mode;
    };
    const Case cases[] = {
        {"the class in capitals", {"FLAG", "Actor"}, "flag", DecorMode::Loop},
        {"a subclass takes its parent's row", {"MyDrapes", "Drapes", "Actor"}, "Drapes", DecorMode::Loop},
        {"its own row wins over the parent's", {"Tarp", "Drapes", "Actor"}, "Tarp", DecorMode::Loop},
        {"the helicopter", {"ChopperProp"}, "ChopperProp", DecorMode::Helicopter},
        {"the airship holds its first frame", {"Deco_AirShip"}, "Deco_AirShip", DecorMode::FirstFrame},
        {"no row", {"Chair", "Actor"}, "", DecorMode::Still},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecorClassRow row = decor_class_row(c.chain);
        EXPECT_EQ(row.class_name, c.want_class);
        EXPECT_EQ(row.mode, c.want_mode);
    }
    // A miss still explains itself: the note in the returned row is the text the load later logs
    // for Chair0.
    EXPECT_EQ(decor_class_row(std::vector<std::string>{"Nothing"}).sequence_or_note,
              "class not known: no script animation");
    EXPECT_EQ(decor_class_table().size(), 18u);
    // The number comes from a byte property of the actor, so any value up to 255 can arrive. Value
    // 2 has no sequence although 4, above it, has one; a range check alone would not do.
    EXPECT_EQ(chopper_sequence(0), "Land_London");
    EXPECT_EQ(chopper_sequence(4), "StrafingRun_Land");
    EXPECT_EQ(chopper_sequence(2), std::nullopt);
    EXPECT_EQ(chopper_sequence(5), std::nullopt);
    EXPECT_EQ(chopper_sequence(255), std::nullopt);
}

TEST(DecorGeometry, RotatorAxesAndMeshPoints)
{
    const auto axes = rotator_axes(0, 16384, 0); // a quarter turn of yaw
    // Each axis says where a mesh direction ends up: forward x turns to +y, y turns to -x, and z
    // stays because yaw turns about it.
    EXPECT_NEAR(glm::distance(axes[0], glm::vec3(0, 1, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(axes[1], glm::vec3(-1, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(axes[2], glm::vec3(0, 0, 1)), 0.0f, 1e-5f);
    DecorTransform transform;
    transform.axes = axes;
    transform.origin = {1, 0, 0};
    transform.scale = {2, 2, 2};
    // The uneven scale shows the order of the steps. Applied after the turn, it stretches y from 4
    // to 12; applied before it, it would leave the x value of 4 unchanged and the result would be
    // (0,4,5).
    transform.draw_scale = {1, 3, 1};
    transform.pre_pivot = {0, 0, 5};
    // (3,0,0) - origin = (2,0,0), scaled (4,0,0), turned (0,4,0), drawn (0,12,0), lifted.
    EXPECT_NEAR(glm::distance(decor_mesh_point(transform, {3, 0, 0}), glm::vec3(0, 12, 5)), 0.0f, 1e-4f);
}

TEST(DecorRefList, LeavesOutAnUnreadableElementAndReadsOn)
{
    // An index of five bytes that still asks for more cannot be read; the element after it can.
    t::ByteVec broken = t::ref_elements({3});
    // The reader has to step over all five of these bytes. If it stopped early, the rest would be
    // taken for elements and the last reference would be lost or wrong.
    for (const std::uint8_t b : {0x40, 0x80, 0x80, 0x80, 0x80})
        broken.push_back(b);
    const t::ByteVec last = t::ref_elements({-2});
    broken.insert(broken.end(), last.begin(), last.end());
    pkg_assets::reader::ByteReader broken_reader{broken};
    const auto kept = read_ref_list(broken_reader, 3);
    ASSERT_EQ(kept.size(), 2u);
    // References are signed and count from one: a positive 3 is export 2, and -2 is import 1.
    EXPECT_EQ(kept[0], pkg_assets::package::ObjectRef::export_at(2));
    EXPECT_EQ(kept[1], pkg_assets::package::ObjectRef::import_at(1));

    const t::ByteVec bytes = t::ref_elements({3, 0, -2});
    struct Case {
        const char* name;
        // How much of the encoded list the reader gets to see, independent of the count it is
        // told.
        std::size_t keep_bytes;
        std::uint64_t count;
        std::size_t want;
    };
    // The count comes from the file and cannot be relied on. With a count of 2147483648 and three
    // elements of data the list must end after three, so the count must not drive the loop or an
    // allocation by itself.
    const Case cases[] = {
        {"all three", bytes.size(), 3, 3},
        {"a count past the data stops at its end", bytes.size(), 2147483648ull, 3},
        {"a cut element is left out", bytes.size() - 1, 3, 2},
        {"nothing", 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const std::uint8_t> data(bytes.data(), c.keep_bytes);
        pkg_assets::reader::ByteReader reader{data};
        const auto refs = read_ref_list(reader, c.count);
        EXPECT_EQ(refs.size(), c.want);
    }
    pkg_assets::reader::ByteReader reader{bytes};
    const auto refs = read_ref_list(reader, 3);
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0], pkg_assets::package::ObjectRef::export_at(2));
    // A null reference is a valid element and keeps its place. Only elements that cannot be read
    // are dropped, so the positions after a null do not shift.
    EXPECT_TRUE(refs[1].is_null());
    EXPECT_EQ(refs[2], pkg_assets::package::ObjectRef::import_at(1));
}

// ---- loading from a level

std::vector<t::ScriptClass> decoration_classes()
{
    const auto drawn = [](t::PropertyWriter& p, t::PackageWriter&) { p.add_byte("DrawType", 2); };
    std::vector<t::ScriptClass> classes = t::level_script_classes();
    for (const char* name : {"flag", "Drapes", "ChopperProp", "MechanicalManDance", "Pawn", "WeaponLocker", "Chair"})
        classes.push_back({name, "Actor", drawn});
    classes.push_back({"MyDrapes", "Drapes", {}});
    classes.push_back({"ZedPawn", "Pawn", {}});
    classes.push_back({"ShopKeeper", "WeaponLocker", {}});
    return classes;
}

// The level's decorations, the banner package beside it, and the load's world.
struct DecorLevel {
    t::LevelInstall install;
    core::World world;
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;

    explicit DecorLevel(const std::function<void(t::LevelBuilder&, std::int32_t banner)>& actors)
        : install(
              [&](t::LevelBuilder& level) {
                  t::PackageWriter& writer = level.writer();
                  const std::int32_t package = writer.add_import({"Core", "Package", 0, "Decos"});
                  // The mesh import names the package import as its outer, so the loader has to
                  // follow the reference into Decos. Each actor receives this import as its Mesh.
                  actors(level, writer.add_import({"Engine", "SkeletalMesh", package, "Banner"}));
                  level.level();
              },
              decoration_classes())
    {
        t::BannerPackageSpec spec;
        spec.sequences = {"Fly", "Land_London", "RobotDance"};
        // The banner package has to be on disk before the set is opened again. The class index and
        // the map are then made from that new set, in this order, so that nothing still refers to
        // a set opened without Decos.
        t::InstallWriter(install.dir.path()).package("Animations", "Decos.ukx", t::banner_package(spec));
        install.set = pkg_assets::package_set::open(install.dir.path());
        install.classes = pkg_assets::class_defaults::build_class_index(install.set);
        install.map = pkg_assets::package_set::load_package(install.set, "Test");
    }

    // Runs the load on every actor of the map. Anything with x above 5000 counts as sky, which is
    // why the sky actors are placed at 6000.
    void load()
    {
        core::Commands commands(world);
        const std::vector<std::size_t> actors = pkg_assets::package::level_actors(*install.map);
        load_decorations(commands, install.classes, install.map, actors,
                         [](glm::vec3 p) { return p.x > 5000.0f; }, {meshes, images, materials});
        // The load only queues its entities in the commands; until the flush the world has no
        // decorations to find.
        world.flush();
    }

    // Returns every entity that carries a MeshDecor with a pointer to it. The pointers lead into
    // the world and are valid only while it keeps those components.
    std::vector<std::pair<core::Entity, const MeshDecor*>> decorations()
    {
        std::vector<std::pair<core::Entity, const MeshDecor*>> out;
        for (const core::Entity e : world.all_entities())
            if (const MeshDecor* d = world.get<MeshDecor>(e))
                out.emplace_back(e, d);
        return out;
    }
    // Gives null for an actor that did not become a decoration, so tests check the result before
    // they read from it or accept a crash on failure.
    const MeshDecor* find(std::string_view actor)
    {
        for (const auto& [e, d] : decorations())
            if (d->actor == actor)
                return d;
        return nullptr;
    }
};

// Adds what an actor needs to be accepted, a mesh and a location, and returns the same writer so
// that a test can chain its own properties.
t::PropertyWriter& placed(t::PropertyWriter& p, std::int32_t mesh, float x = 0.0f)
{
    return p.add_object("Mesh", mesh).add_vector("Location", x, 0.0f, 0.0f);
}

// The 14 actors end in three ways. Eight spawn, three are skipped with a logged reason, and three
// (NotMeshDrawn, Zed and Keeper) are passed over without being counted, because their draw type or
// a parent class rules them out.
TEST(DecorLoad, ClassesSkipsAndAnimationChoices)
{
    DecorLevel f([](t::LevelBuilder& level, std::int32_t banner) {
        // An export that is a StaticMesh, so Stone has a mesh reference that resolves to a kind
        // the load turns down.
        const std::int32_t rock = level.object("StaticMesh", "Rock", t::ByteVec{0});
        const auto actor = [&](const char* cls, const char* name, const std::function<void(t::PropertyWriter&)>& more) {
            auto p = level.properties();
            more(p);
            level.actor(cls, name, p);
        };
        actor("flag", "Flag0", [&](auto& p) { placed(p, banner).add_float("CullDistance", 500.0f); });
        actor("flag", "Flag1", [&](auto& p) { placed(p, banner); });
        actor("flag", "Hidden", [&](auto& p) { placed(p, banner).add_bool("bHidden", true); });
        actor("flag", "NotMeshDrawn", [&](auto& p) { placed(p, banner).add_byte("DrawType", 1); });
        actor("ZedPawn", "Zed", [&](auto& p) { placed(p, banner); });
        actor("ShopKeeper", "Keeper", [&](auto& p) { placed(p, banner); });
        actor("flag", "Stone", [&](auto& p) { p.add_object("Mesh", rock); });
        actor("flag", "Bare", [](auto&) {});
        actor("MyDrapes", "Curtain", [&](auto& p) { placed(p, banner); });
        actor("ChopperProp", "Heli", [&](auto& p) { placed(p, banner).add_name("Tag", "Landing"); });
        // Value 2 has no sequence, so Parked gets a trigger with nothing to play. It still spawns
        // and keeps its chopper state.
        actor("ChopperProp", "Parked", [&](auto& p) { placed(p, banner).add_byte("ChopperTriggeredAnim", 2); });
        actor("MechanicalManDance", "Robot", [&](auto& p) { placed(p, banner).add_name("Tag", "Party"); });
        actor("Chair", "Chair0", [&](auto& p) { placed(p, banner); });
        actor("flag", "SkyFlag", [&](auto& p) { placed(p, banner, 6000.0f).add_float("CullDistance", 500.0f); });
    });
    auto events = havenrun::capture_events();
    f.load();

    // Cuts the text between the anim and at_gu fields out of the actor's line. The space after the
    // name in the prefix stops one actor from matching another whose name merely begins the same
    // way.
    const auto anim_of = [&](std::string_view actor) -> std::string {
        for (const std::string& line : events.fields_of("mesh_decor_spawned"))
            if (line.starts_with(fmt::format("actor={} ", actor)))
                return line.substr(line.find("anim=") + 5, line.find(" at_gu=") - line.find("anim=") - 5);
        return "not spawned";
    };
    EXPECT_EQ(anim_of("Flag0"), "loop:Fly");
    // MyDrapes takes the row of Drapes, which asks for Flap. The banner has no such sequence, so
    // the decoration spawns with Still and an error is logged under its own class name.
    EXPECT_EQ(anim_of("Curtain"), "\"loop:Flap(missing)\"");
    EXPECT_EQ(anim_of("Heli"), "\"once:Land_London,on_trigger:landing:Land_London\"");
    EXPECT_EQ(anim_of("Parked"), "\"once:Land_London,none(ChopperTriggeredAnim=2)\"");
    EXPECT_EQ(anim_of("Robot"), "\"none(on_trigger:RobotDance)\"");
    EXPECT_EQ(anim_of("Chair0"), "\"none(class not known: no script animation)\"");
    EXPECT_EQ(events.fields_of("mesh_decor_error"),
              std::vector<std::string>{"actor=Curtain class=MyDrapes error=\"linked animation BHMapObjects.Drapes "
                                       "not found\""});
    EXPECT_EQ(events.fields_of("mesh_decor_skipped"),
              (std::vector<std::string>{"actor=Hidden class=flag reason=\"bHidden\"",
                                        "actor=Stone class=flag reason=\"StaticMesh not supported\"",
                                        "actor=Bare class=flag reason=\"no Mesh\""}));
    EXPECT_EQ(events.count("mesh_decor_model"), 1u) << "one model for all";
    // By class, 1 + 2 + 1 + 1 + 3 makes the 8 spawned. Names sort by byte value, so capitals come
    // before flag and bHidden. The load time varies and is left out of the comparison.
    EXPECT_TRUE(events.fields_of("mesh_decor_ready").at(0).starts_with(
        "spawned=8 skipped=3 models=1 by_class={\"Chair\": 1, \"ChopperProp\": 2, \"MechanicalManDance\": 1, "
        "\"MyDrapes\": 1, \"flag\": 3} skip_reasons={\"StaticMesh not supported\": 1, \"bHidden\": 1, "
        "\"no Mesh\": 1} seconds="))
        << events.fields_of("mesh_decor_ready").at(0);

    const MeshDecor* curtain = f.find("Curtain");
    ASSERT_NE(curtain, nullptr);
    EXPECT_EQ(choice_name(curtain->choice), "Still");
    const MeshDecor* heli = f.find("Heli");
    ASSERT_NE(heli, nullptr);
    ASSERT_TRUE(heli->chopper);
    EXPECT_EQ(heli->chopper->sequence_name, "Land_London");
    // The state exists but its sequence is empty, which is how a trigger without a flight is told
    // from an actor that is no helicopter.
    EXPECT_EQ(f.find("Parked")->chopper->sequence, std::nullopt);
    EXPECT_EQ(f.find("Robot")->robot_tag, "party");
    EXPECT_TRUE(f.find("Robot")->robot->has_sequence);
    EXPECT_TRUE(f.find("Flag0")->log_flag);
    EXPECT_FALSE(f.find("Flag1")->log_flag) << "one sample decoration per class";
    EXPECT_TRUE(f.find("Flag0")->last_pose) << "a looping decoration starts with its first frame written";
    // The robot waits for its event and has no pose to write yet, so last_pose stays empty, unlike
    // that of a looping decoration.
    EXPECT_FALSE(f.find("Robot")->last_pose);
}

// Both actors ask for a cull distance of 500. On the ground it is kept; in the sky it is logged as
// 0 and no range is attached, so the sky part is never hidden by distance.
TEST(DecorLoad, LitPartsOnTheGroundAndUnlitNeverCulledPartsInTheSky)
{
    DecorLevel f([](t::LevelBuilder& level, std::int32_t banner) {
        auto ground = level.properties();
        placed(ground, banner).add_float("CullDistance", 500.0f).add_byte("MaxLights", 0).add_byte("AmbientGlow", 9);
        level.actor("flag", "Ground", ground);
        auto sky = level.properties();
        placed(sky, banner, 6000.0f).add_float("CullDistance", 500.0f);
        level.actor("flag", "SkyFlag", sky);
    });
    auto events = havenrun::capture_events();
    f.load();
    const auto spawned = events.fields_of("mesh_decor_spawned");
    ASSERT_EQ(spawned.size(), 2u);
    EXPECT_NE(spawned[0].find(" cull_distance=500 in_sky=false unlit=false "), std::string::npos) << spawned[0];
    EXPECT_NE(spawned[1].find(" cull_distance=0 in_sky=true unlit=true "), std::string::npos) << spawned[1];

    for (const auto& [root, decor] : f.decorations()) {
        SCOPED_TRACE(decor->actor);
        // Decides which way the checks below go: light, lit part and range belong to the ground
        // only, the sky layer to the sky only.
        const bool sky = decor->actor == "SkyFlag";
        const auto* light = f.world.get<render::actor_light::ActorLight>(root);
        EXPECT_EQ(light != nullptr, !sky);
        if (light) {
            EXPECT_EQ(light->name, "decor_Ground");
            EXPECT_EQ(light->max_lights, 1u) << "raised to 1";
            EXPECT_EQ(light->ambient_floor, 9u);
            EXPECT_GE(light->radius, 1.0f);
        }
        EXPECT_EQ(f.world.get<core::Name>(root)->value, "decor_" + decor->actor);
        ASSERT_EQ(decor->parts.size(), 1u);
        const core::Entity part = decor->parts[0];
        const auto* lit = f.world.get<render::actor_light::LitPart>(part);
        EXPECT_EQ(lit != nullptr, !sky);
        if (lit) {
            // The light sits on the root and the parts point back to it, so a part without the
            // right owner would not find its light.
            EXPECT_EQ(lit->owner, root);
        }
        const auto* layers = f.world.get<render::gpu::RenderLayers>(part);
        // The mask must equal the sky bit exactly. A part that was also on another layer would
        // fail.
        EXPECT_EQ(layers != nullptr && layers->mask == 1u << render::gpu::SKY_LAYER, sky);
        const auto* range = f.world.get<render::gpu::VisibilityRange>(part);
        EXPECT_EQ(range != nullptr, !sky);
        if (range) {
            // The level's distance of 500 becomes 10 in the renderer's units, a factor of 50.
            EXPECT_FLOAT_EQ(range->end, 10.0f);
        }
        EXPECT_NE(f.world.get<render::gpu::Aabb>(part), nullptr);
        EXPECT_NE(f.world.get<world::map_change::MapScoped>(root), nullptr);
    }
}

TEST(DecorLoad, ASkinsElementThatCannotBeReadIsLeftOut)
{
    DecorLevel f([](t::LevelBuilder& level, std::int32_t banner) {
        // Three elements: none, an index too long to read, none.
        t::ByteVec skins = t::ref_elements({0});
        for (const std::uint8_t b : {0x40, 0x80, 0x80, 0x80, 0x80})
            skins.push_back(b);
        skins.push_back(0);
        auto p = level.properties();
        // The stated count stays 3 although one element is unreadable. The two null elements
        // around it are kept, hence skins=2 both for the actor and for the model built from it.
        placed(p, banner).add_array("Skins", 3, skins);
        level.actor("flag", "Skinned", p);
    });
    auto events = havenrun::capture_events();
    f.load();
    const auto spawned = events.fields_of("mesh_decor_spawned");
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_NE(spawned[0].find(" skins=2 "), std::string::npos) << spawned[0];
    ASSERT_EQ(events.fields_of("mesh_decor_model").size(), 1u);
    EXPECT_NE(events.fields_of("mesh_decor_model")[0].find(" skins=2 "), std::string::npos);
}

TEST(DecorLoad, TheEnvironmentSwitchDisablesThemEvenWhenEmpty)
{
    DecorLevel f([](t::LevelBuilder& level, std::int32_t banner) {
        auto p = level.properties();
        placed(p, banner);
        level.actor("flag", "Flag0", p);
    });
    auto events = havenrun::capture_events();
    // The switch is read during the load, so it is set just before and removed right after. Left
    // in place, it would also disable the loads of later tests in the same process.
    pkg_assets::platform::set_env_var("BH_NO_MESH_DECOR", "");
    f.load();
    pkg_assets::platform::set_env_var("BH_NO_MESH_DECOR", std::nullopt);
    EXPECT_EQ(events.fields_of("mesh_decor_ready"), std::vector<std::string>{"spawned=0 disabled=BH_NO_MESH_DECOR"});
    EXPECT_TRUE(f.decorations().empty());
    // The resource is there even when nothing was loaded, so code that fetches it finds an empty
    // list instead of null.
    EXPECT_NE(f.world.get_resource<DecorModels>(), nullptr);
}

} // namespace
} // namespace world::mesh_decor
