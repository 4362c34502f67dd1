/*
 * Turns actors, plain objects and a closing level object into exports of one PackageWriter. Each
 * actor added is also remembered in slots_, and level() writes those references as the level's
 * actor list, so it must be called after the last actor that should be in it. Objects added
 * through object() stay out of that list.
 */
#include "pkg_assets_testing/level_builder.hpp"

namespace pkg_assets::testing {

std::int32_t LevelBuilder::object(std::string_view class_name, std::string_view name, ByteVec data,
                                  std::string_view class_package)
{
    ExportSpec spec;
    spec.class_ref = writer_->import_class(class_package, class_name);
    spec.name = std::string(name);
    spec.data = std::move(data);
    return writer_->add_export(std::move(spec));
}

std::int32_t LevelBuilder::object(std::string_view class_name, std::string_view name,
                                  const PropertyWriter& properties, std::string_view class_package)
{
    return object(class_name, name, properties.bytes(), class_package);
}

std::int32_t LevelBuilder::actor(std::string_view class_name, std::string_view name,
                                 const PropertyWriter& properties, const ByteVec& tail,
                                 std::string_view class_package)
{
    return actor_of(writer_->import_class(class_package, class_name), name, properties, tail);
}

std::int32_t LevelBuilder::actor_of(std::int32_t class_ref, std::string_view name,
                                    const PropertyWriter& properties, const ByteVec& tail)
{
    ExportSpec spec;
    spec.class_ref = class_ref;
    spec.name = std::string(name);
    spec.data = properties.bytes();
    // The tail follows the serialized property list directly, for bytes that an actor stores
    // behind its properties.
    spec.data.insert(spec.data.end(), tail.begin(), tail.end());
    const std::int32_t ref = writer_->add_export(std::move(spec));
    slots_.push_back(ref);
    return ref;
}

std::int32_t LevelBuilder::level(std::int32_t model)
{
    LevelListSpec list;
    // Slots keep the order in which the actors were added.
    list.slots = slots_;
    list.model = model;
    // A property list without entries comes first, then the actor list.
    ByteVec data = PropertyWriter(*writer_).bytes();
    const ByteVec actors = level_actor_list(list);
    data.insert(data.end(), actors.begin(), actors.end());
    return object("Level", "MyLevel", std::move(data));
}

PropertyWriter reach_spec_properties(PackageWriter& writer, std::int32_t start, std::int32_t end, float distance,
                                     std::int32_t reach_flags, bool forced)
{
    PropertyWriter p(writer);
    p.add_object("Start", start).add_object("End", end).add_float("Distance", distance);
    p.add_int("reachFlags", reach_flags);
    // Left out when false, so the property is absent and not stored as false.
    if (forced)
        p.add_bool("bForced", true);
    return p;
}

} // namespace pkg_assets::testing
