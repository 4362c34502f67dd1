/*
 * Generates packages of skeletal meshes with animations from short descriptions: human figures
 * made of bevelled blocks, and rigid meshes made of tapered boxes. For a figure, the joints at
 * rest are computed once and then feed both the geometry and the parent-relative bone offsets, so
 * mesh and skeleton agree. Each sequence is turned into one pose per key and then into one track
 * per bone. Specs for all meshes are finished, with their names, imports and animations added to
 * the shared writer, before build_two_pass writes the bodies with real file offsets.
 */
#include "pkg_assets_testing/figure_package.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace pkg_assets::testing {
namespace {

using B = FigureBone;
using Vec = std::array<float, 3>;
using Quat = std::array<float, 4>; // x, y, z, w

constexpr float TAU = 6.2831853f;

std::size_t at(B bone)
{
    return static_cast<std::size_t>(bone);
}

// Looked up by bone number, so the entries must stay in the order of FigureBone. The pelvis is the
// root and names itself as its parent.
constexpr std::array<B, FIGURE_BONES> PARENT{
    B::Pelvis,        B::Pelvis,       B::Spine,     B::Chest,       B::Neck,      B::Chest,
    B::LeftUpperArm,  B::LeftForearm,  B::Chest,     B::RightUpperArm, B::RightForearm,
    B::Pelvis,        B::LeftThigh,    B::LeftShin,  B::Pelvis,      B::RightThigh, B::RightShin,
};

// The figure's half widths across (y) in heights, with its girth and belly:
// the trunk at the hips, the waist, the ribs and the top of the shoulders'
// yoke, and the limbs' thickness.
struct Widths {
    float hips, waist, ribs, yoke_top, arm, forearm, thigh, shin;
};

// At girth 1, a belly of 1.6 makes the waist 1.6 times as wide and the ribs 1.3 times (0.5 + 0.8).
// A belly below 1 narrows the waist but leaves the ribs at their normal width.
Widths widths_of(const FigureBuild& b)
{
    const float g = b.girth, belly = b.belly;
    // The belly fills the waist most, the ribs less, the hips and shoulders not.
    const float ribs = g * std::max(1.0f, 0.5f + 0.5f * belly);
    return {0.1f * g, 0.078f * g * belly, 0.095f * ribs, 0.05f * g, 0.032f * g, 0.028f * g, 0.048f * g, 0.039f * g};
}

// How far the arms hang out from the trunk and the legs stand apart, in
// heights at girth 1, so that the background shows between them from the front.
constexpr float ARM_GAP = 0.045f, LEG_GAP = 0.012f;

// The joints in model space at rest (the arms hang out a little from the
// trunk, the legs stand straight and apart).
std::array<Vec, FIGURE_BONES> rest_joints(const FigureBuild& b)
{
    const float h = b.height, f = b.feet_z, arm = b.arm_length;
    const Widths w = widths_of(b);
    // Levels are shares of the height above the feet. With height 100 and feet at -50, the hip is
    // at 2 and the shoulder at 32.
    const float hip = f + 0.52f * h;
    // The arm hangs from the shoulder and only its two segments scale with the arm length, so
    // longer arms reach lower without moving the shoulder. In the example above, arm length 1 puts
    // the elbow at 14 and the wrist at -2.
    const float shoulder = f + 0.82f * h, elbow = shoulder - 0.18f * h * arm, wrist = elbow - 0.16f * h * arm;
    // The shoulder sits at the ribs' outer edge; the elbow clears the waist by the gap.
    const float shoulder_y = (w.ribs + 0.3f * w.arm) * h;
    // The outer max keeps the elbow from falling inside the shoulder. At girth and belly 1 the
    // ribs decide, giving 0.0855 + 0.045 + 0.032 = 0.1625 heights; at belly 2 the waist takes over
    // and the elbow moves out to 0.233.
    const float elbow_y = std::max(shoulder_y, (std::max(w.waist, w.ribs * 0.9f) + ARM_GAP * b.girth + w.arm) * h);
    const float wrist_y = elbow_y + 0.015f * h * b.girth;
    const float leg_y = (w.thigh + LEG_GAP * b.girth) * h;
    const float knee = f + 0.27f * h, ankle = f + 0.045f * h;
    const float knee_y = leg_y + 0.006f * h * b.girth, ankle_y = leg_y + 0.012f * h * b.girth;
    std::array<Vec, FIGURE_BONES> j{};
    j[at(B::Pelvis)] = {0, 0, hip};
    j[at(B::Spine)] = {0, 0, f + 0.61f * h};
    j[at(B::Chest)] = {0, 0, f + 0.71f * h};
    j[at(B::Neck)] = {0, 0, f + 0.835f * h};
    j[at(B::Head)] = {0, 0, f + 0.88f * h};
    // The left side lies at negative y and the right side at positive y, with the same distances,
    // so the figure is symmetrical at rest.
    j[at(B::LeftUpperArm)] = {0, -shoulder_y, shoulder};
    j[at(B::LeftForearm)] = {0, -elbow_y, elbow};
    j[at(B::LeftHand)] = {0, -wrist_y, wrist};
    j[at(B::RightUpperArm)] = {0, shoulder_y, shoulder};
    j[at(B::RightForearm)] = {0, elbow_y, elbow};
    j[at(B::RightHand)] = {0, wrist_y, wrist};
    // The thigh joints sit a little below the pelvis joint, inside the pelvis block, which reaches
    // further down.
    j[at(B::LeftThigh)] = {0, -leg_y, hip - 0.02f * h};
    j[at(B::LeftShin)] = {0, -knee_y, knee};
    j[at(B::LeftFoot)] = {0, -ankle_y, ankle};
    j[at(B::RightThigh)] = {0, leg_y, hip - 0.02f * h};
    j[at(B::RightShin)] = {0, knee_y, knee};
    j[at(B::RightFoot)] = {0, ankle_y, ankle};
    return j;
}

Vec minus(const Vec& a, const Vec& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// A block from z0 to z1, its middle at `lo` (x, y) below and `hi` above, its
// half depth (x) and half width (y) at each end, its upright edges cut off by
// `bevel` (a share of each half extent) so that it shades round; `column` the
// skin's column band.
struct Box {
    std::array<float, 2> lo, hi;
    float z0, z1;
    std::array<float, 2> half0, half1;
    std::uint32_t column;
    // With 0.3, each broad side keeps 0.7 of the half extent to either side of its middle, and the
    // cut edges take the rest.
    float bevel = 0.3f;
};

// First columns of the bands in a skin 64 texels wide: skin 0 to 15, shirt 16 to 31, trousers 32
// to 47, boots 48 to 55 and face 56 to 63. add_box and figure_skin_texel both use these values,
// which keeps the painted bands under the right blocks.
constexpr std::uint32_t SKIN = 0, SHIRT = 16, TROUSERS = 32, BOOTS = 48, FACE = 56;

// The blocks of one bone at rest: one for most, two for the chest (the ribs
// and the shoulders' yoke sloping up to the neck).
std::vector<Box> boxes_of(B bone, const std::array<Vec, FIGURE_BONES>& j, const FigureBuild& b, bool bare_arms)
{
    const float h = b.height, g = b.girth, belly = b.belly, head = b.head;
    const Widths w = widths_of(b);
    const Vec& p = j[at(bone)];
    // A limb from its joint down to the child's, `top` and `bottom` its half thickness.
    const auto limb = [&](B child, float top, float bottom, float above, std::uint32_t column) {
        const Vec& c = j[at(child)];
        // The lower end is centred on the child's joint and the upper end on the bone's own, so
        // the block slants along the limb. `above` pushes the top past the joint, so that the
        // block overlaps its parent and no gap opens there.
        return Box{{c[0], c[1]}, {p[0], p[1]}, c[2], p[2] + above, {bottom * h, bottom * h}, {top * h, top * h}, column};
    };
    const float depth = 0.062f * h * g;
    switch (bone) {
    case B::Pelvis:
        // The upper end takes the wider of hips and waist, so a big belly does not stand out over
        // a narrow pelvis as a step.
        return {{{0, 0}, {0, 0}, p[2] - 0.065f * h, j[at(B::Spine)][2], {depth, w.hips * h},
                 {depth * belly, std::max(w.hips, w.waist) * h}, TROUSERS, 0.35f}};
    case B::Spine:
        // The block moves toward +x as the belly grows: a belly of 1 leaves it centred and 1.5
        // moves it by 0.005 heights.
        return {{{0.01f * h * (belly - 1), 0}, {0.01f * h * (belly - 1), 0}, p[2], j[at(B::Chest)][2],
                 {depth * belly, w.waist * h}, {depth * (0.5f + 0.5f * belly), std::max(w.waist, w.ribs * 0.95f) * h},
                 SHIRT, 0.4f}};
    case B::Chest: {
        // The rib block and the yoke meet at this height and use the same half extents there. The
        // yoke stops 0.01 heights below the neck joint, while the neck block starts 0.025 below
        // it, so the two overlap.
        const float yoke = p[2] + 0.08f * h, top = j[at(B::Neck)][2] - 0.01f * h;
        const float ribs_depth = 0.068f * h * std::max(g, 0.5f + 0.5f * belly * g);
        return {{{0, 0}, {0, 0}, p[2], yoke, {depth * (0.5f + 0.5f * belly), std::max(w.waist, w.ribs * 0.95f) * h},
                 {ribs_depth, w.ribs * h}, SHIRT, 0.4f},
                {{0, 0}, {-0.005f * h, 0}, yoke, top, {ribs_depth, w.ribs * h}, {0.045f * h * g, w.yoke_top * h}, SHIRT,
                 0.3f}};
    }
    case B::Neck:
        return {{{0, 0}, {0, 0}, p[2] - 0.025f * h, j[at(B::Head)][2] + 0.01f * h, {0.028f * h * g, 0.028f * h * g},
                 {0.025f * h * g, 0.025f * h * g}, SKIN, 0.35f}};
    // The block grows upward from the head joint by 0.125 heights times the head size. At size 1
    // the crown ends about one body height above the feet, at 0.88 + 0.125.
    case B::Head:
        // A jaw narrower than the skull.
        return {{{0.008f * h, 0}, {0.004f * h, 0}, p[2], p[2] + 0.125f * h * head, {0.05f * h * head, 0.04f * h * head},
                 {0.058f * h * head, 0.048f * h * head}, SKIN, 0.25f}};
    case B::LeftUpperArm:
        return {limb(B::LeftForearm, w.arm * 1.1f, w.arm * 0.85f, 0.012f * h, SHIRT)};
    case B::RightUpperArm:
        return {limb(B::RightForearm, w.arm * 1.1f, w.arm * 0.85f, 0.012f * h, SHIRT)};
    case B::LeftForearm:
        return {limb(B::LeftHand, w.forearm, w.forearm * 0.8f, 0.01f * h, bare_arms ? SKIN : SHIRT)};
    case B::RightForearm:
        return {limb(B::RightHand, w.forearm, w.forearm * 0.8f, 0.01f * h, bare_arms ? SKIN : SHIRT)};
    case B::LeftHand:
    case B::RightHand:
        // The hand has no child bone to reach for, so its block runs straight down from the wrist,
        // with a length that scales with the arm.
        return {{{p[0], p[1]}, {p[0], p[1]}, p[2] - 0.08f * h * b.arm_length, p[2] + 0.005f * h,
                 {0.03f * h, 0.018f * h * g}, {0.032f * h, 0.023f * h * g}, SKIN, 0.3f}};
    case B::LeftThigh:
        return {limb(B::LeftShin, w.thigh, w.thigh * 0.78f, 0.0f, TROUSERS)};
    case B::RightThigh:
        return {limb(B::RightShin, w.thigh, w.thigh * 0.78f, 0.0f, TROUSERS)};
    case B::LeftShin:
        return {limb(B::LeftFoot, w.shin, w.shin * 0.8f, 0.01f * h, TROUSERS)};
    case B::RightShin:
        return {limb(B::RightFoot, w.shin, w.shin * 0.8f, 0.01f * h, TROUSERS)};
    case B::LeftFoot:
    case B::RightFoot:
        // Shifted toward +x so that more of the foot lies in front of the ankle: the sole runs
        // from 0.04 heights behind the joint to 0.11 in front. Its underside is exactly at
        // `feet_z`, the floor level of the rest pose.
        return {{{p[0] + 0.035f * h, p[1]}, {p[0] + 0.03f * h, p[1]}, b.feet_z, p[2] + 0.01f * h,
                 {0.075f * h, 0.034f * h * g}, {0.05f * h, 0.03f * h * g}, BOOTS, 0.25f}};
    }
    // A value that matches no case gets no blocks.
    return {};
}

// Adds a quad of four points of its own (so that its normals stay flat) with
// texture coordinates `u0`..`u1` across and `v0`..`v1` down.
void add_quad(RawArrays& raw, const std::array<Vec, 4>& q, std::uint16_t bone, std::uint16_t material, float u0,
              float u1, float v0, float v1)
{
    // The faces below use this number as a wedge index although it counts points. That holds
    // because a point, a wedge and an influence are always added together, and nothing else may be
    // added to one list alone. The index has 16 bits, so a mesh must stay within 65536 points; a
    // figure uses 56 for each block, or 1008 for its 18 blocks without a gut.
    const auto first = static_cast<std::uint16_t>(raw.points.size());
    // Corners 0 and 1 are the quad's lower edge and take `v1`; corners 2 and 3 are the upper edge
    // and take `v0`. Callers must pass the corners in that order or the texture is turned.
    const std::array<std::array<float, 2>, 4> uv{{{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}}};
    for (std::uint16_t k = 0; k < 4; ++k) {
        raw.points.push_back(q[k]);
        raw.wedges.emplace_back(static_cast<std::uint16_t>(first + k), uv[k][0], uv[k][1]);
        // Full weight on a single bone, so blocks move stiffly and overlap at the joints instead
        // of bending.
        raw.influences.emplace_back(1.0f, static_cast<std::uint16_t>(first + k), bone);
    }
    // Both triangles share the diagonal from corner 0 to corner 2 and keep the winding of the
    // quad.
    raw.faces.push_back({first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2), material});
    raw.faces.push_back({first, static_cast<std::uint16_t>(first + 2), static_cast<std::uint16_t>(first + 3), material});
}

// Adds an end of eight corners (counter-clockwise about its outward normal),
// its texture taking the band `u0`..`u1` and rows `v0`..`v1`.
void add_cap(RawArrays& raw, const std::vector<Vec>& corners, std::uint16_t bone, float u0, float u1, float v0, float v1)
{
    // An octagon as three quads.
    const auto& c = corners;
    // The outer quads cover corners 0 to 3 and 4 to 7, and the middle one joins their long edges.
    // `corners` must hold eight entries.
    add_quad(raw, {c[0], c[1], c[2], c[3]}, bone, 0, u0, u1, v0, v1);
    add_quad(raw, {c[0], c[3], c[4], c[7]}, bone, 0, u0, u1, v0, v1);
    add_quad(raw, {c[4], c[5], c[6], c[7]}, bone, 0, u0, u1, v0, v1);
}

// The corners around one end of `box`, counter-clockwise seen from above,
// starting at the front side's right-hand end (-y).
std::vector<Vec> ring_of(const Box& box, bool top)
{
    // The list begins with the two ends of the +x side, so an even side number is a broad side and
    // an odd one a cut edge. add_box relies on this to pick texture columns and to find the front.
    // With a bevel of 0.3 the first corner is at (1, -0.7) half extents from the middle.
    const std::array<float, 2>& half = top ? box.half1 : box.half0;
    const std::array<float, 2>& mid = top ? box.hi : box.lo;
    const float z = top ? box.z1 : box.z0, c = 1.0f - box.bevel;
    const std::array<std::array<float, 2>, 8> unit{
        {{1, -c}, {1, c}, {c, 1}, {-c, 1}, {-1, c}, {-1, -c}, {-c, -1}, {c, -1}}};
    std::vector<Vec> out;
    for (const auto& [ux, uy] : unit)
        out.push_back({mid[0] + ux * half[0], mid[1] + uy * half[1], z});
    return out;
}

// Adds the eight upright sides of `box` on `bone` and its two ends. The four
// broad sides take the whole band, the cut edges its middle; the head's
// front takes the face.
void add_box(RawArrays& raw, const Box& box, std::uint16_t bone, bool face_on_front)
{
    const std::vector<Vec> lo = ring_of(box, false), hi = ring_of(box, true);
    const float u0 = static_cast<float>(box.column) / 64.0f;
    // The boots' band is 8 texels wide because the face takes the other half of the last 16; the
    // other bands are 16 wide.
    const float span = (box.column == BOOTS ? 8.0f : 16.0f) / 64.0f, u1 = u0 + span;
    for (std::size_t side = 0; side < 8; ++side) {
        // The remainder joins the last corner back to the first, closing the ring.
        const std::size_t a = side, b = (side + 1) % 8;
        const bool broad = side % 2 == 0;
        // A cut edge takes the middle fifth of the band. For the shirt, which spans 0.25 to 0.5,
        // that is 0.35 to 0.4.
        float su0 = broad ? u0 : u0 + 0.4f * span, su1 = broad ? u1 : u1 - 0.4f * span;
        // Side 0 faces +x, the front, and takes columns 56 to 63 in place of the skin band.
        if (face_on_front && side == 0) {
            su0 = static_cast<float>(FACE) / 64.0f;
            su1 = 1.0f;
        }
        add_quad(raw, {lo[a], lo[b], hi[b], hi[a]}, bone, 0, su0, su1, 0.0f, 1.0f);
    }
    // The top and bottom take the band's first and last rows.
    add_cap(raw, hi, bone, u0, u1, 0.0f, 0.05f);
    // Reversed, because the ring runs counter-clockwise seen from above and the bottom has to wind
    // the same way seen from below to face outward.
    add_cap(raw, std::vector<Vec>(lo.rbegin(), lo.rend()), bone, u0, u1, 0.95f, 1.0f);
}

// The gut's bone sits this far in front of the spine's joint, at rest.
Vec gut_place(const FigureBuild& b)
{
    // An offset from the spine's joint, not a place in the model. It serves both as the bone's
    // local position and as the centre of the block in figure_raw, so changing it moves both
    // together. At height 100 and belly 1 it is 5 forward and 3 up.
    return {0.05f * b.height * b.belly, 0, 0.03f * b.height};
}

// The gut's box about its bone (at `at`): a round belly in the shirt's band.
Box gut_box(const Vec& at, const FigureBuild& b)
{
    // Belly and girth are multiplied, so the gut grows with either, while its vertical extent
    // depends on the height alone.
    const float h = b.height, belly = b.belly * b.girth;
    return {{at[0], at[1]},  {at[0], at[1]}, at[2] - 0.07f * h, at[2] + 0.06f * h, {0.05f * h * belly, 0.085f * h * belly},
            {0.045f * h * belly, 0.08f * h * belly}, SHIRT, 0.45f};
}

// Builds the points in model space at rest, bone by bone. `gut` is the bone number the caller gave
// to the gut, if there is one; extra bones get no geometry here.
RawArrays figure_raw(const FigureSpec& spec, const std::array<Vec, FIGURE_BONES>& joints,
                     std::optional<std::uint16_t> gut)
{
    RawArrays raw;
    for (std::size_t bone = 0; bone < FIGURE_BONES; ++bone) {
        const auto which = static_cast<B>(bone);
        for (const Box& box : boxes_of(which, joints, spec.build, spec.bare_arms))
            add_box(raw, box, static_cast<std::uint16_t>(bone), which == B::Head);
    }
    if (gut) {
        const Vec place = gut_place(spec.build);
        const Vec& spine = joints[at(B::Spine)];
        add_box(raw, gut_box({spine[0] + place[0], spine[1] + place[1], spine[2] + place[2]}, spec.build), *gut,
                false);
    }
    return raw;
}

Quat axis_angle(const Vec& axis, float angle)
{
    // The angle is in radians and the axis must have length 1, or the result is not a unit
    // quaternion.
    const float s = std::sin(angle * 0.5f);
    return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle * 0.5f)};
}

// The Hamilton product. The order matters: the result turns by `b` first and then by `a`.
Quat times(const Quat& a, const Quat& b)
{
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// One key's pose: per bone a pitch (about y: positive swings the limb's end
// forward, toward +x), a roll (about x) and a yaw (about z), and the pelvis's lift.
struct Pose {
    std::array<Vec, FIGURE_BONES> turn{}; // pitch, roll, yaw
    float lift = 0;
};

void pitch(Pose& pose, B bone, float angle)
{
    // Angles add up, so a motion can build on what was set before it. A run's forearm gets 0.8 *
    // 0.6 = 0.48 from the stride and 0.6 more from the run, 1.08 in all.
    pose.turn[at(bone)][0] += angle;
}

void roll(Pose& pose, B bone, float angle)
{
    pose.turn[at(bone)][1] += angle;
}

// The legs and arms of a stride at phase `s` (a sine of the cycle), `reach` its size.
void stride(Pose& pose, float phase, float reach, float height)
{
    // At a phase of 0.25 the sine is 1: the left thigh is fully forward and the right one back,
    // with the arms the other way round.
    const float s = std::sin(TAU * phase), c = std::cos(TAU * phase);
    pitch(pose, B::LeftThigh, reach * s);
    pitch(pose, B::RightThigh, -reach * s);
    // The max keeps the shins at zero or negative pitch, so a knee folds back and never bends
    // forward. The left shin uses the negative half of the cosine and the right shin the positive
    // half, so the two are never bent together.
    pitch(pose, B::LeftShin, -reach * 1.2f * std::max(0.0f, -c));
    pitch(pose, B::RightShin, -reach * 1.2f * std::max(0.0f, c));
    pitch(pose, B::LeftUpperArm, -reach * 0.8f * s);
    pitch(pose, B::RightUpperArm, reach * 0.8f * s);
    pitch(pose, B::LeftForearm, reach * 0.6f);
    pitch(pose, B::RightForearm, reach * 0.6f);
    // The body sinks as the legs spread, twice in a cycle. At height 100 and reach 0.8 the lowest
    // point is 1.6 below rest. This sets the lift instead of adding to it.
    pose.lift = -std::abs(std::sin(TAU * phase)) * 0.02f * height * reach;
}

// The right arm held forward at chest height as if aiming, the left reaching under it.
void hold(Pose& pose)
{
    // These are assignments, not additions: whatever the motion gave the upper arms and forearms
    // is replaced. That is why pose_at calls this last, and why the legs and trunk keep their
    // motion.
    pose.turn[at(B::RightUpperArm)] = {1.2f, 0, 0};
    pose.turn[at(B::RightForearm)] = {0.35f, 0, 0};
    pose.turn[at(B::LeftUpperArm)] = {1.0f, -0.5f, 0};
    pose.turn[at(B::LeftForearm)] = {0.6f, 0, 0};
}

// Takes the time in two forms. `phase` stays below 1 and suits motions that loop, while `ramp`
// reaches 1 on the last key and suits motions that run once from start to end.
Pose pose_at(const FigureSequenceSpec& sequence, const FigureBuild& build, float phase, float ramp)
{
    Pose pose;
    const float h = build.height;
    // The neck takes back 0.7 of the chest's stoop, so the head keeps just 0.3 of the tilt.
    pitch(pose, B::Chest, build.stoop);
    pitch(pose, B::Neck, -build.stoop * 0.7f);
    const float breath = std::sin(TAU * phase);
    switch (sequence.motion) {
    case FigureMotion::Still:
        break;
    case FigureMotion::Idle:
        pitch(pose, B::Spine, 0.04f * breath);
        pitch(pose, B::Head, -0.05f * breath);
        roll(pose, B::LeftUpperArm, -0.08f - 0.04f * breath);
        roll(pose, B::RightUpperArm, 0.08f + 0.04f * breath);
        pitch(pose, B::LeftForearm, 0.2f);
        pitch(pose, B::RightForearm, 0.2f);
        break;
    case FigureMotion::Walk:
        stride(pose, phase, 0.45f, h);
        pitch(pose, B::Spine, 0.06f);
        break;
    case FigureMotion::Run:
        stride(pose, phase, 0.8f, h);
        pitch(pose, B::Spine, 0.2f);
        pitch(pose, B::LeftForearm, 0.6f);
        pitch(pose, B::RightForearm, 0.6f);
        break;
    case FigureMotion::Attack: {
        // Wind up over the first half, strike down through the second.
        const float up = ramp < 0.5f ? ramp * 2.0f : 1.0f - (ramp - 0.5f) * 2.0f;
        // At a ramp of 0.25, `up` is 0.5 and `strike` 0; at 0.5 they are 1 and 0; at 1 they are 0
        // and 1. The right upper arm thus rises to 2.6 in the middle and ends at 1.2.
        const float strike = ramp < 0.5f ? 0.0f : (ramp - 0.5f) * 2.0f;
        pitch(pose, B::RightUpperArm, 2.6f * up + 1.2f * strike);
        pitch(pose, B::RightForearm, 0.8f * up);
        // Half a sine, so the left arm starts and ends at rest and is furthest out in the middle.
        pitch(pose, B::LeftUpperArm, 1.4f * std::sin(TAU * 0.5f * ramp));
        pitch(pose, B::Chest, -0.2f * up + 0.35f * strike);
        pose.turn[at(B::Chest)][2] += 0.4f * up - 0.4f * strike;
        pitch(pose, B::RightThigh, -0.3f * strike);
        pitch(pose, B::LeftThigh, 0.35f * strike);
        break;
    }
    case FigureMotion::Flinch: {
        // Zero on the first key and practically zero on the last, so the figure returns to its
        // rest pose. Scream and Jump use the same curve.
        const float jolt = std::sin(TAU * 0.5f * ramp);
        pitch(pose, B::Chest, -0.4f * jolt);
        pitch(pose, B::Head, -0.35f * jolt);
        roll(pose, B::LeftUpperArm, -0.6f * jolt);
        roll(pose, B::RightUpperArm, 0.6f * jolt);
        pitch(pose, B::LeftShin, -0.3f * jolt);
        pitch(pose, B::RightShin, -0.3f * jolt);
        pose.lift = -0.03f * h * jolt;
        break;
    }
    case FigureMotion::Scream: {
        const float wide = std::sin(TAU * 0.5f * ramp);
        pitch(pose, B::Chest, -0.35f * wide);
        pitch(pose, B::Head, -0.45f * wide);
        roll(pose, B::LeftUpperArm, -1.2f * wide);
        roll(pose, B::RightUpperArm, 1.2f * wide);
        break;
    }
    // The one motion here that ends far from rest in the whole body. The pelvis turns with the
    // square of the ramp, so halfway it has done a quarter of its turn (about 0.36 of 1.45), while
    // the legs and the drop are already half done.
    case FigureMotion::Death:
        // Knees give, then the body falls back onto the floor.
        pitch(pose, B::Pelvis, -1.45f * ramp * ramp);
        pitch(pose, B::LeftThigh, 1.3f * ramp);
        pitch(pose, B::RightThigh, 1.1f * ramp);
        pitch(pose, B::LeftShin, -0.9f * ramp);
        pitch(pose, B::RightShin, -0.7f * ramp);
        roll(pose, B::LeftUpperArm, -1.0f * ramp);
        roll(pose, B::RightUpperArm, 1.3f * ramp);
        pose.lift = -0.42f * h * ramp;
        break;
    // Only the limbs move: no lift is set, so the root keeps its rest height apart from any drops
    // listed in the sequence.
    case FigureMotion::Jump: {
        const float tuck = std::sin(TAU * 0.5f * ramp);
        pitch(pose, B::LeftThigh, 0.9f * tuck);
        pitch(pose, B::RightThigh, 0.6f * tuck);
        pitch(pose, B::LeftShin, -1.2f * tuck);
        pitch(pose, B::RightShin, -1.0f * tuck);
        pitch(pose, B::LeftUpperArm, 1.6f * tuck);
        pitch(pose, B::RightUpperArm, 1.6f * tuck);
        break;
    }
    case FigureMotion::Hold:
        pitch(pose, B::Spine, 0.03f * breath);
        roll(pose, B::LeftUpperArm, -0.05f * breath);
        break;
    }
    // A sequence with any other motion can also hold, which gives a walk or a run with the arms
    // fixed in front.
    if (sequence.holding || sequence.motion == FigureMotion::Hold)
        hold(pose);
    return pose;
}

ChunkSpec figure_chunk(const FigureSpec& spec, const FigureSequenceSpec& sequence,
                       const std::vector<Vec>& locals)
{
    ChunkSpec chunk;
    // At least one key, so a sequence of zero frames still yields a valid track and no division by
    // zero. The chunk's length keeps the number from the spec.
    const std::int32_t keys = std::max(sequence.frames, 1);
    chunk.length = static_cast<float>(sequence.frames);
    std::vector<Pose> poses;
    for (std::int32_t key = 0; key < keys; ++key) {
        // With four keys the phase runs 0, 0.25, 0.5, 0.75 and the ramp 0, 0.33, 0.67, 1. A single
        // key has a ramp of 0, since dividing by `keys - 1` would divide by zero.
        const float phase = static_cast<float>(key) / static_cast<float>(keys);
        const float ramp = keys > 1 ? static_cast<float>(key) / static_cast<float>(keys - 1) : 0.0f;
        poses.push_back(pose_at(sequence, spec.build, phase, ramp));
    }
    // Poses are computed per key but the format stores tracks per bone, so all poses are made
    // first and read crosswise here. `locals` must have one entry for each bone of the animation,
    // in the same order.
    for (std::size_t bone = 0; bone < locals.size(); ++bone) {
        TrackSpec track;
        for (std::int32_t key = 0; key < keys; ++key) {
            const Pose& pose = poses[static_cast<std::size_t>(key)];
            Vec position = locals[bone];
            Quat rotation{0, 0, 0, 1};
            // Bones after the figure's own, the extra ones and the gut, have no entry in the pose.
            // They keep the identity rotation and simply follow their parent.
            if (bone < FIGURE_BONES) {
                const Vec& turn = pose.turn[bone];
                // Roll is applied first, then pitch, then yaw. The pitch is negated because a
                // positive turn about y would take the end of a hanging limb toward -x, and the
                // pose counts forward as positive.
                rotation = times(axis_angle({0, 0, 1}, turn[2]),
                                 times(axis_angle({0, 1, 0}, -turn[0]), axis_angle({1, 0, 0}, turn[1])));
            }
            // Just the root is moved; the other bones keep a constant offset from their parent and
            // are carried along. Drops are positive downward, and keys past the end of
            // `root_drops` get none.
            if (bone == 0) {
                position[2] += pose.lift;
                if (static_cast<std::size_t>(key) < sequence.root_drops.size())
                    position[2] -= sequence.root_drops[static_cast<std::size_t>(key)];
            }
            track.rotations.push_back(rotation);
            track.positions.push_back(position);
            // Times are key numbers, not seconds; the speed comes from the sequence's rate.
            track.times.push_back(static_cast<float>(key));
        }
        chunk.tracks.push_back(std::move(track));
    }
    return chunk;
}

ByteVec join(ByteVec a, const ByteVec& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}


// Mixes the bits with wrapping 32-bit arithmetic and no other state, so a texel gets the same
// noise on each run.
std::uint32_t hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

std::uint8_t shade(std::uint8_t c, float f)
{
    // Clamped before the cast, because converting a float outside the byte's range is undefined. A
    // value of 250 with a factor of 1.1 gives 255.
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(c) * f, 0.0f, 255.0f));
}

} // namespace

// The corner number is a set of sign bits: bit 0 for +x, bit 1 for +y and bit 2 for +z, so corner
// 5 is at +x, -y, +z. PART_BOX_SIDES picks corners by these numbers, so the two must be changed
// together.
std::array<Vec, 8> part_box_corners(const PartBox& box)
{
    const float cp = std::cos(box.turn[0]), sp = std::sin(box.turn[0]);
    const float cy = std::cos(box.turn[1]), sy = std::sin(box.turn[1]);
    std::array<Vec, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) {
        // The taper acts on the +x end alone: 0.5 halves its width and height, and 1 leaves a
        // plain box.
        const float ex = i & 1 ? 1.0f : -1.0f, scale = i & 1 ? box.taper : 1.0f;
        Vec v{ex * box.half[0], (i & 2 ? 1.0f : -1.0f) * box.half[1] * scale,
              (i & 4 ? 1.0f : -1.0f) * box.half[2] * scale};
        // A positive pitch lifts the +x end.
        v = {v[0] * cp - v[2] * sp, v[1], v[0] * sp + v[2] * cp};
        // The yaw comes after the pitch, so a raised box keeps its slope while it is turned about
        // the vertical. The centre is added last, so both turns are about the middle of the box.
        v = {v[0] * cy - v[1] * sy, v[0] * sy + v[1] * cy, v[2]};
        out[i] = {box.centre[0] + v[0], box.centre[1] + v[1], box.centre[2] + v[2]};
    }
    return out;
}

namespace {

// Each side shows the whole texture of the box's material, unlike the figure's blocks, which take
// bands of one skin.
void add_part_box(RawArrays& raw, const PartBox& box)
{
    const std::array<Vec, 8> c = part_box_corners(box);
    for (const auto& side : PART_BOX_SIDES)
        add_quad(raw, {c[side[0]], c[side[1]], c[side[2]], c[side[3]]}, box.bone, box.material, 0.0f, 1.0f, 0.0f,
                 1.0f);
}

// Works like figure_chunk, but the pose comes from a callback in the spec and each bone may shift
// as well as turn.
ChunkSpec rigid_chunk(const RigidMeshSpec& spec, const RigidSequenceSpec& sequence)
{
    ChunkSpec chunk;
    const std::int32_t keys = std::max(sequence.frames, 1);
    chunk.length = static_cast<float>(sequence.frames);
    std::vector<RigidPose> poses;
    for (std::int32_t key = 0; key < keys; ++key) {
        RigidPose pose;
        // Both lists are sized and zeroed before the callback runs, so it can index them by bone
        // and set just what moves. A sequence without a callback stays at rest.
        pose.turn.assign(spec.bones.size(), Vec{});
        pose.shift.assign(spec.bones.size(), Vec{});
        const float ramp = keys > 1 ? static_cast<float>(key) / static_cast<float>(keys - 1) : 0.0f;
        // The ramp comes first and the phase second; both are floats, so swapping them would
        // compile without a complaint.
        if (sequence.pose)
            sequence.pose(ramp, static_cast<float>(key) / static_cast<float>(keys), pose);
        poses.push_back(std::move(pose));
    }
    for (std::size_t bone = 0; bone < spec.bones.size(); ++bone) {
        TrackSpec track;
        for (std::int32_t key = 0; key < keys; ++key) {
            const RigidPose& pose = poses[static_cast<std::size_t>(key)];
            const Vec& turn = pose.turn[bone];
            track.rotations.push_back(times(axis_angle({0, 0, 1}, turn[2]),
                                            times(axis_angle({0, 1, 0}, -turn[0]), axis_angle({1, 0, 0}, turn[1]))));
            const Vec& place = spec.bones[bone].place;
            const Vec& shift = pose.shift[bone];
            // The shift is added to the bone's resting place, so both are measured from the
            // parent.
            track.positions.push_back({place[0] + shift[0], place[1] + shift[1], place[2] + shift[2]});
            track.times.push_back(static_cast<float>(key));
        }
        chunk.tracks.push_back(std::move(track));
    }
    return chunk;
}

} // namespace

// Finishes one spec per mesh, each with an animation of its own, and exports the meshes after all
// the animations. `built` and `refs` follow the order of `meshes`, which is what lets `which`
// select the right body.
ByteVec rigid_package(const std::vector<RigidMeshSpec>& meshes)
{
    PackageWriter writer;
    std::vector<SkeletalSpec> built;
    for (const RigidMeshSpec& spec : meshes) {
        AnimationSpec animation;
        for (const RigidBone& bone : spec.bones)
            animation.bones.push_back(writer.name(bone.name));
        for (const RigidSequenceSpec& sequence : spec.sequences) {
            animation.chunks.push_back(rigid_chunk(spec, sequence));
            animation.sequences.push_back(SequenceSpec{writer.name(sequence.name), sequence.frames, {}, sequence.rate});
        }
        SkeletalSpec mesh;
        // The animation is exported before the mesh body is made, because the body stores this
        // reference.
        mesh.animation =
            writer.add_export({.class_ref = writer.import_class("Engine", "MeshAnimation"), .name = spec.animation,
                               .data = join(PropertyWriter(writer).bytes(), animation_body(animation))});
        if (!spec.textures.empty()) {
            const std::int32_t package = writer.add_import({"Core", "Package", 0, spec.texture_package});
            // Material i uses texture i, so a box's material number picks directly from the spec's
            // texture list.
            for (std::size_t slot = 0; slot < spec.textures.size(); ++slot) {
                mesh.textures.push_back(writer.add_import({"Engine", "Texture", package, spec.textures[slot]}));
                mesh.material_textures.push_back(static_cast<std::int32_t>(slot));
            }
        }
        for (const RigidBone& bone : spec.bones)
            mesh.bones.push_back(BoneSpec{writer.name(bone.name), {0, 0, 0, 1}, bone.place, bone.parent});
        for (const PartBox& box : spec.boxes)
            add_part_box(mesh.raw, box);
        built.push_back(std::move(mesh));
    }
    const ByteVec properties = PropertyWriter(writer).bytes();
    std::vector<std::int32_t> refs;
    for (const RigidMeshSpec& spec : meshes)
        refs.push_back(writer.add_export({.class_ref = writer.import_class("Engine", "SkeletalMesh"), .name = spec.mesh}));
    // The bodies hold finished numbers and add nothing to the writer, so the names and imports are
    // the same in both passes and the offsets from the first stay valid.
    return build_two_pass(writer, refs, [&](std::size_t which, std::size_t offset) {
        return join(properties, skeletal_body(built[which], properties.size(), offset));
    });
}

// Computes one texel from its position and the colours alone, with no stored state, so texels can
// be asked for in any order and the seed alone changes the pattern.
std::array<std::uint8_t, 4> figure_skin_texel(const FigureColours& colours, std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t noise = hash(x * 131u + y * 7919u + colours.seed * 104729u);
    // The remainder is 0 to 20, so the brightness varies from 0.90 to 1.10.
    const float grain = 0.9f + static_cast<float>(noise % 21) / 100.0f;
    std::array<std::uint8_t, 3> base = x < SHIRT      ? colours.skin
                                       : x < TROUSERS ? colours.shirt
                                       : x < BOOTS    ? colours.trousers
                                       : x < FACE     ? colours.boots
                                                      : colours.skin;
    float light = grain;
    // Darkens column 16, the first of the shirt, and one row in sixteen: 15, 31, 47 and so on.
    if (x >= SHIRT && x < TROUSERS && (y % 16 == 15 || x % 16 == 0))
        light *= 0.7f; // seams of the shirt
    // Within the trousers this is column 40, the middle of the band.
    if (x >= TROUSERS && x < BOOTS && x % 16 == 8)
        light *= 0.75f; // the trousers' crease
    if (x >= FACE) {
        // The face: brows, two eyes and a mouth on the head's front.
        const std::uint32_t fx = x - FACE;
        // Columns counted from the start of the face, so the eyes are at texels 57, 58, 61 and 62.
        // Each feature is the same at the mirrored column, since `fx` runs from 0 to 7.
        const bool eye = y >= 22 && y <= 28 && (fx == 1 || fx == 2 || fx == 5 || fx == 6);
        const bool brow = y >= 18 && y <= 19 && fx >= 1 && fx <= 6;
        const bool mouth = y >= 40 && y <= 43 && fx >= 2 && fx <= 5;
        if (eye)
            base = colours.eyes;
        else if (brow || mouth)
            light *= 0.45f;
    }
    // Includes the boots, which lie between the trousers and the face; skin and face are never
    // stained.
    const bool cloth = x >= SHIRT && x < FACE;
    // `stains` is a share from 0 to 1: the hash gives 0 to 999, so 0 stains nothing, 0.1 about one
    // cloth texel in ten and 1 all of them.
    const bool stained = cloth && static_cast<float>(hash(noise + (x / 3) * 17u + (y / 3) * 29u) % 1000) <
                                      colours.stains * 1000.0f;
    // A stain replaces the cloth's colour and keeps the grain but not the darker seams.
    if (stained)
        return {shade(110, grain), shade(15, grain), shade(12, grain), 255};
    return {shade(base[0], light), shade(base[1], light), shade(base[2], light), 255};
}

ByteVec figure_package(const std::vector<FigureSpec>& figures)
{
    PackageWriter writer;
    std::vector<SkeletalSpec> meshes;
    // Counts on across all figures and sequences, so that each notify object gets a number of its
    // own within the package.
    std::size_t notifies = 0;
    for (const FigureSpec& spec : figures) {
        const std::array<Vec, FIGURE_BONES> joints = rest_joints(spec.build);
        std::vector<std::string> names(spec.bones.begin(), spec.bones.end());
        std::vector<Vec> locals;
        std::vector<std::uint32_t> parents;
        for (std::size_t bone = 0; bone < FIGURE_BONES; ++bone) {
            const std::size_t parent = at(PARENT[bone]);
            // Turns model-space joints into offsets from the parent, which is what the bones and
            // tracks store. The root has no parent to subtract and keeps its place in the model.
            locals.push_back(bone == 0 ? joints[0] : minus(joints[bone], joints[parent]));
            parents.push_back(static_cast<std::uint32_t>(bone == 0 ? 0 : parent));
        }
        for (const auto& [name, placed] : spec.extra_bones) {
            // Searches the names gathered so far, so an extra bone can hang from one of the
            // figure's bones or from an extra bone listed before it, but not from a later one or
            // the gut. An unknown parent throws, since its index would lie past the end.
            const auto parent = std::find(names.begin(), names.end(), placed.first);
            if (parent == names.end())
                throw std::invalid_argument("no bone " + placed.first + " for " + name);
            parents.push_back(static_cast<std::uint32_t>(parent - names.begin()));
            names.push_back(name);
            locals.push_back(placed.second);
        }
        std::optional<std::uint16_t> gut;
        if (!spec.gut_bone.empty()) {
            // Taken before the name is added, so that it is the index the new bone will have.
            // `names`, `parents` and `locals` must grow together, because they are read side by
            // side below.
            gut = static_cast<std::uint16_t>(names.size());
            parents.push_back(static_cast<std::uint32_t>(at(B::Spine)));
            names.push_back(spec.gut_bone);
            locals.push_back(gut_place(spec.build));
        }
        AnimationSpec animation;
        for (const std::string& bone : names)
            animation.bones.push_back(writer.name(bone));
        for (const FigureSequenceSpec& sequence : spec.sequences) {
            // Passes all the offsets, extra bones and gut included, so each chunk has as many
            // tracks as the animation has bones.
            animation.chunks.push_back(figure_chunk(spec, sequence, locals));
            SequenceSpec out{writer.name(sequence.name), sequence.frames, {}, sequence.rate};
            for (const ZedNotifySpec& notify : sequence.notifies)
                out.notifies.push_back(zed_notify_object(writer, notify, notifies++));
            animation.sequences.push_back(std::move(out));
        }
        // Added once all sequences are in, since the body is serialised here and later changes to
        // `animation` would not reach it.
        const std::int32_t anims =
            writer.add_export({.class_ref = writer.import_class("Engine", "MeshAnimation"), .name = spec.animation,
                               .data = join(PropertyWriter(writer).bytes(), animation_body(animation))});
        SkeletalSpec mesh;
        if (!spec.texture.empty()) {
            const std::int32_t package = writer.add_import({"Core", "Package", 0, spec.texture_package});
            mesh.textures = {writer.add_import({"Engine", "Texture", package, spec.texture})};
            mesh.material_textures = {0};
        }
        // The same names in the same order as in the animation, so that bone i of the mesh is
        // moved by track i.
        for (std::size_t bone = 0; bone < names.size(); ++bone)
            mesh.bones.push_back(BoneSpec{writer.name(names[bone]), {0, 0, 0, 1}, locals[bone], parents[bone]});
        mesh.animation = anims;
        if (!spec.tags.empty()) {
            std::vector<std::int32_t> aliases, bones;
            for (const auto& [alias, bone] : spec.tags) {
                aliases.push_back(writer.name(alias));
                bones.push_back(writer.name(bone));
            }
            // One matrix for each tag: two tags give two aliases, two bones and 24 floats counting
            // up from 0. The block lies before the raw arrays in the body, and skeletal_body
            // includes its length in their offsets.
            mesh.between = socket_block(aliases, bones, static_cast<std::int32_t>(spec.tags.size()), 0.0f);
        }
        mesh.raw = figure_raw(spec, joints, gut);
        meshes.push_back(std::move(mesh));
    }
    const ByteVec properties = PropertyWriter(writer).bytes();
    std::vector<std::int32_t> refs;
    for (const FigureSpec& spec : figures)
        refs.push_back(writer.add_export({.class_ref = writer.import_class("Engine", "SkeletalMesh"), .name = spec.mesh}));
    // `which` picks the figure's spec. That works because `meshes` and `refs` were both filled in
    // the order of `figures`.
    return build_two_pass(writer, refs, [&](std::size_t which, std::size_t offset) {
        return join(properties, skeletal_body(meshes[which], properties.size(), offset));
    });
}

} // namespace pkg_assets::testing
