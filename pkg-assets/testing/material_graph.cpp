/*
 * Writes material exports that refer to each other by export reference. Every builder ends in add,
 * which serializes the properties and appends one export of an Engine class. The returned
 * reference can be passed to later builders, so a graph is built from its leaves up: textures
 * first, then the wrappers, combiners or switches around them. Where a builder takes a fill, it
 * adds further properties after the fixed ones.
 */
#include "pkg_assets_testing/material_graph.hpp"

#include <string>

namespace pkg_assets::testing {

std::int32_t MaterialGraph::add(std::string_view class_name, std::string_view name, const Fill& fill)
{
    PropertyWriter properties(*writer_);
    // Runs before the export is added, so exports made inside fill get lower references than this
    // one.
    if (fill)
        fill(properties);
    ByteVec data = properties.bytes();
    const std::int32_t cls = writer_->import_class("Engine", class_name);
    return writer_->add_export(ExportSpec{.class_ref = cls, .name = std::string(name), .data = std::move(data)});
}

std::int32_t MaterialGraph::texture(std::string_view name, std::int32_t usize, std::int32_t vsize, const Fill& fill)
{
    return add("Texture", name, [&](PropertyWriter& p) {
        p.add_int("USize", usize).add_int("VSize", vsize);
        if (fill)
            fill(p);
    });
}

std::int32_t MaterialGraph::wrap(std::string_view class_name, std::string_view name, std::int32_t material,
                                 const Fill& fill)
{
    return add(class_name, name, [&](PropertyWriter& p) {
        p.add_object("Material", material);
        if (fill)
            fill(p);
    });
}

std::int32_t MaterialGraph::combiner(std::string_view name, std::int32_t material1, std::int32_t material2,
                                     std::uint8_t operation, const Fill& fill)
{
    return add("Combiner", name, [&](PropertyWriter& p) {
        // 0 means no material, and the property is then left out instead of stored as a null
        // reference.
        if (material1 != 0)
            p.add_object("Material1", material1);
        if (material2 != 0)
            p.add_object("Material2", material2);
        p.add_byte("CombineOperation", operation);
        if (fill)
            fill(p);
    });
}

std::int32_t MaterialGraph::cubemap(std::string_view name, int faces)
{
    // The faces are exported first: in an empty package, cubemap("Sky", 6) makes SkyFace0 to
    // SkyFace5 as exports 1 to 6 and Sky itself as 7.
    std::vector<std::int32_t> face_refs;
    for (int i = 0; i < faces; ++i)
        face_refs.push_back(texture(std::string(name) + "Face" + std::to_string(i), 32, 32));
    return add("Cubemap", name, [&](PropertyWriter& p) {
        p.add_int("USize", 32).add_int("VSize", 32);
        // Each face is a separate Faces property with its array index, not one packed array.
        for (std::size_t i = 0; i < face_refs.size(); ++i)
            p.add_object("Faces", face_refs[i], static_cast<std::uint32_t>(i));
    });
}

std::int32_t MaterialGraph::sequence(std::string_view name, const std::vector<Item>& items, const Fill& fill)
{
    return add("MaterialSequence", name, [&](PropertyWriter& p) {
        std::vector<PropertyWriter> elements;
        for (const Item& item : items) {
            // Each item is a property list of its own, since an element of the array is a struct.
            PropertyWriter element(*writer_);
            element.add_byte("Action", item.fade ? 1 : 0).add_float("Time", item.time);
            if (item.material != 0)
                element.add_object("Material", item.material);
            elements.push_back(element);
        }
        p.add_struct_array("SequenceItems", elements);
        if (fill)
            fill(p);
    });
}

std::int32_t MaterialGraph::material_switch(std::string_view name, const std::vector<std::int32_t>& materials,
                                            std::int32_t current)
{
    return add("MaterialSwitch", name, [&](PropertyWriter& p) {
        p.add_int("Current", current);
        for (std::size_t i = 0; i < materials.size(); ++i)
            p.add_object("Materials", materials[i], static_cast<std::uint32_t>(i));
    });
}

// Same content as material_switch, but stored as one array property whose elements are compact
// references back to back.
std::int32_t MaterialGraph::packed_material_switch(std::string_view name, const std::vector<std::int32_t>& materials,
                                                   std::int32_t current)
{
    ByteWriter refs;
    for (const std::int32_t material : materials)
        refs.compact(material);
    return add("MaterialSwitch", name, [&](PropertyWriter& p) {
        p.add_int("Current", current);
        p.add_array("Materials", static_cast<std::int32_t>(materials.size()), refs.bytes());
    });
}

} // namespace pkg_assets::testing
