/*
 * Builds triangle soups from quads and boxes and hands them to a physics world as one mesh. The
 * shape calls add to the same soup and return the builder, so they can be chained before add_to.
 */
#include "support/collision_worlds.hpp"

namespace test_worlds {

SoupBuilder& SoupBuilder::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d)
{
    // Indices count from the vertices already there: a second quad gets the triangles (4, 5, 6)
    // and (4, 6, 7).
    const auto first = static_cast<std::uint32_t>(soup.vertices.size());
    soup.vertices.insert(soup.vertices.end(), {a, b, c, d});
    soup.triangles.emplace_back(first, first + 1, first + 2);
    soup.triangles.emplace_back(first, first + 2, first + 3);
    return *this;
}

SoupBuilder& SoupBuilder::box(glm::vec3 lo, glm::vec3 hi)
{
    const auto corner = [&](int x, int y, int z) {
        return glm::vec3(x ? hi.x : lo.x, y ? hi.y : lo.y, z ? hi.z : lo.z);
    };
    // The corners of each face run counter-clockwise seen from outside, so the normals point
    // outwards as long as lo is below hi on each axis.
    quad(corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1)); // bottom
    quad(corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0)); // top
    quad(corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0)); // -z
    quad(corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1)); // +z
    quad(corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0)); // -x
    quad(corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1)); // +x
    return *this;
}

world::physics::ColliderId SoupBuilder::add_to(world::physics::PhysicsWorld& physics,
                                                world::physics::LayerMask layers) const
{
    world::physics::MeshCollider mesh;
    // The soup is copied, so the builder can grow further or be added again.
    mesh.soup = soup;
    mesh.layers = {layers, world::physics::ALL_LAYERS};
    return physics.add_triangle_mesh(std::move(mesh));
}

SoupBuilder& floor_slab(SoupBuilder& builder)
{
    return builder.box({-20.0f, -1.0f, -20.0f}, {20.0f, 0.0f, 20.0f});
}

} // namespace test_worlds
