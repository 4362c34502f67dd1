// Re-uploading only the parts of a mesh that changed.
#include "render/gpu/components.hpp"
#include "render/gpu/upload.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace render::gpu {
namespace {

// Copies instead of casting the pointer, because the byte buffer need not be aligned for T. T must
// be trivially copyable, and offset plus count elements must lie within the buffer.
template <class T>
std::vector<T> read_back(const std::vector<std::uint8_t>& buffer, VkDeviceSize offset, std::size_t count)
{
    std::vector<T> out(count);
    std::memcpy(out.data(), buffer.data() + offset, count * sizeof(T));
    return out;
}

TEST(MeshParts, VersionsTellWhichPartsChanged)
{
    Mesh mesh;
    // A mesh that was not modified is still at version 0, so a reader that has seen nothing finds
    // nothing to upload.
    EXPECT_EQ(mesh.changed_since(0), 0);
    mesh.modified(mesh_part::positions | mesh_part::normals);
    // A reader keeps the version it last saw; later queries then report just the parts touched
    // after it.
    const std::uint32_t seen = mesh.version;
    mesh.modified(mesh_part::colors);
    EXPECT_EQ(mesh.changed_since(seen), mesh_part::colors);
    EXPECT_EQ(mesh.changed_since(0), mesh_part::positions | mesh_part::normals | mesh_part::colors);
    // Without an argument all parts count as changed.
    mesh.modified();
    EXPECT_EQ(mesh.changed_since(seen), mesh_part::all);
}

TEST(MeshParts, NotedBoundsHoldUntilThePositionsChange)
{
    Mesh mesh;
    mesh.data.positions = {{0, 0, 0}, {2, 4, -2}};
    EXPECT_EQ(mesh.bounds_noted(), nullptr) << "nothing noted";
    mesh.modified(mesh_part::positions);
    // Noted after the positions are marked as modified; marking them afterwards would drop the box
    // again, as happens below. The corners (0, 0, 0) and (2, 4, -2) give centre (1, 2, -1) and
    // half extents (1, 2, 1).
    mesh.note_bounds();
    ASSERT_NE(mesh.bounds_noted(), nullptr);
    EXPECT_EQ(mesh.bounds_noted()->center, glm::vec3(1, 2, -1));
    EXPECT_EQ(mesh.bounds_noted()->half_extents, glm::vec3(1, 2, 1));
    mesh.modified(mesh_part::colors);
    EXPECT_NE(mesh.bounds_noted(), nullptr) << "colours leave the box as it was";
    mesh.data.positions[1] = {8, 8, 8};
    mesh.modified(mesh_part::positions);
    EXPECT_EQ(mesh.bounds_noted(), nullptr) << "new positions without a new box";
    mesh.modified();
    EXPECT_EQ(mesh.bounds_noted(), nullptr);
}

TEST(MeshParts, WritingSomePartsLeavesTheOthersAsUploaded)
{
    MeshData data;
    data.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    data.colors.assign(3, {1, 0, 0, 1});
    data.indices = {0, 1, 2};
    const auto layout = mesh_layout(data);
    ASSERT_TRUE(layout);
    std::vector<std::uint8_t> buffer(layout->total);
    write_mesh(data, *layout, buffer.data());

    MeshData edited = data;
    // The counts stay the same, so the layout worked out from the first data still fits the edited
    // mesh.
    edited.positions[1] = {5, 5, 5};
    edited.colors.assign(3, {0, 0, 1, 1});
    // Both parts were edited but just the positions are named, so the colours in the buffer must
    // still be the old red ones.
    write_mesh(edited, *layout, buffer.data(), mesh_part::positions);
    EXPECT_EQ(read_back<glm::vec3>(buffer, layout->attribute_offsets[0], 3), edited.positions);
    EXPECT_EQ(read_back<glm::vec4>(buffer, layout->attribute_offsets[4], 3), data.colors) << "colours not copied";
    write_mesh(edited, *layout, buffer.data(), mesh_part::colors);
    EXPECT_EQ(read_back<glm::vec4>(buffer, layout->attribute_offsets[4], 3), edited.colors);
}

} // namespace
} // namespace render::gpu
