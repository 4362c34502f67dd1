#include "core/transform.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "core/hierarchy.hpp"

namespace core {

glm::mat4 Transform::compute_matrix() const
{
    glm::mat4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

namespace {

void propagate_down(World& world, Storage<Transform>& locals, Storage<GlobalTransform>& globals, Entity entity,
                    const glm::mat4& parent_matrix)
{
    const Transform* local = locals.get(entity.index);
    if (!local)
        return; // the chain of transforms ends here
    const glm::mat4 matrix = parent_matrix * local->compute_matrix();
    if (const std::uint32_t d = globals.dense_of(entity.index); d != absent_position) {
        // Marked only when the pose moved, so Changed<GlobalTransform> finds the entities that moved.
        if (globals.value_at(d).matrix != matrix) {
            globals.value_at(d).matrix = matrix;
            globals.set_changed_at(d, world.change_tick());
        }
    }
    // The walk writes global transforms alone, so the children's list stays as it is under it.
    if (const Children* children = world.get<Children>(entity))
        for (const Entity child : children->list)
            if (world.is_alive(child))
                propagate_down(world, locals, globals, child, matrix);
}

} // namespace

void propagate_transforms(World& world)
{
    Storage<Transform>* locals = world.storage_if<Transform>();
    if (!locals)
        return;
    Storage<GlobalTransform>& globals = world.storage<GlobalTransform>();
    const std::vector<Entity> roots = world.entities_with<Transform>();
    for (Entity e : roots) {
        const Parent* parent = world.get<Parent>(e);
        // Entities under a parent with a transform are reached from that parent.
        if (parent && world.is_alive(parent->entity) && locals->contains(parent->entity.index))
            continue;
        propagate_down(world, *locals, globals, e, glm::mat4(1.0f));
    }
}

} // namespace core
