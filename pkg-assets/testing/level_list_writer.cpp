/*
 * Serializes a level's actor list: the count twice, the compact slots, then, when with_url is set,
 * a fixed URL with its options and the model.
 */
#include "pkg_assets_testing/level_list_writer.hpp"

namespace pkg_assets::testing {

ByteVec level_actor_list(const LevelListSpec& spec)
{
    ByteWriter w;
    // An explicit count may disagree with the slots, which are all written regardless.
    const auto count = spec.count.value_or(static_cast<std::int32_t>(spec.slots.size()));
    w.i32(count).i32(count);
    for (std::int32_t slot : spec.slots)
        w.compact(slot);
    if (!spec.with_url)
        return w.take();
    w.fstring("unreal").fstring("").fstring("Map.rom").fstring("");
    w.compact(static_cast<std::int32_t>(spec.url_options.size()));
    for (const std::string& option : spec.url_options)
        w.fstring(option);
    w.i32(7777).i32(1);
    w.compact(spec.model);
    return w.take();
}

} // namespace pkg_assets::testing
