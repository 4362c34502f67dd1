#include "sample_weapon_shapes.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

namespace havenrun::sample {
namespace {

// Skin slots: the weapon's finish, the sleeve (the slot a character's sleeve
// texture replaces), the hands, a second finish, a third.
constexpr std::uint16_t FINISH = 0, SLEEVE = 1, HAND = 2, SECOND = 3, THIRD = 4;

// Bones: the root holds the weapon and the right hand; the slide and the left arm move on their own.
enum Bone : std::uint16_t { ROOT, TIP, SHELL_EJECT, LIGHT, SLIDE, LEFT_ARM };

constexpr float PI = 3.14159265f;

t::PartBox part(std::array<float, 3> centre, std::array<float, 3> half, std::uint16_t material,
                std::uint16_t bone = ROOT, float taper = 1, std::array<float, 2> turn = {})
{
    return {.bone = bone, .centre = centre, .half = half, .taper = taper, .turn = turn, .material = material};
}

struct Shape {
    std::vector<t::PartBox> boxes;
    std::array<float, 3> tip;        // the muzzle
    std::array<float, 3> left_hand;  // where the left hand holds (or rests)
    std::vector<std::string> skins;  // per slot
    std::optional<std::array<float, 3>> second_tip; // the left-hand muzzle of two pistols
};

Shape pistol()
{
    return {{part({4, 0, 1.0f}, {5, 0.8f, 0.95f}, FINISH, SLIDE),       // slide
             part({9.4f, 0, 0.9f}, {0.5f, 0.38f, 0.38f}, SECOND),        // barrel's end
             part({3.6f, 0, -0.35f}, {4.2f, 0.7f, 0.45f}, SECOND),      // frame
             part({-0.2f, 0, -2.5f}, {1.1f, 0.72f, 2.2f}, SECOND, ROOT, 1, {0.25f, 0}), // grip
             part({2.3f, 0, -1.3f}, {1.0f, 0.22f, 0.5f}, SECOND),       // trigger guard
             part({-0.6f, 0, 2.2f}, {0.3f, 0.5f, 0.25f}, FINISH, SLIDE), // rear sight
             part({8.5f, 0, 2.1f}, {0.2f, 0.15f, 0.2f}, FINISH, SLIDE)}, // front sight
            {10, 0, 0.9f},
            {0.6f, -1.4f, -2.6f},
            {"GunSteel", "Sleeve", "Hand", "GripPolymer"}};
}

Shape shotgun()
{
    return {{part({11, 0, 0.9f}, {11, 0.55f, 0.55f}, FINISH),            // barrel
             part({8, 0, -0.3f}, {8, 0.5f, 0.5f}, FINISH),                // magazine tube
             part({0, 0, 0.2f}, {3, 0.95f, 1.4f}, FINISH),               // receiver
             part({9.5f, 0, -0.5f}, {3, 0.95f, 0.85f}, SECOND, SLIDE),   // pump
             part({-7, 0, -1.4f}, {5, 0.85f, 1.3f}, SECOND, ROOT, 1.3f, {-0.1f, 0}), // stock
             part({-2.3f, 0, -2.2f}, {1.0f, 0.7f, 1.6f}, SECOND, ROOT, 1, {0.3f, 0})}, // grip
            {22, 0, 0.9f},
            {9.5f, -0.9f, -1.2f},
            {"GunSteel", "Sleeve", "Hand", "Wood"}};
}

Shape knife()
{
    return {{part({5.5f, 0, 0.6f}, {5, 0.14f, 0.9f}, FINISH, ROOT, 0.35f, {0.25f, 0}), // blade
             part({0.3f, 0, 0.4f}, {0.35f, 0.5f, 1.6f}, SECOND),                      // guard
             part({-2.4f, 0, 0.2f}, {2.3f, 0.6f, 0.72f}, THIRD)},                     // handle
            {10, 0, 1.8f},
            {-3, -6, -4},
            {"Blade", "Sleeve", "Hand", "GunSteel", "GripPolymer"}};
}

Shape welder()
{
    return {{part({3.2f, 0, 0.2f}, {4.5f, 2.0f, 2.2f}, FINISH),                 // body
             part({9, 0, 0.8f}, {1.6f, 0.55f, 0.55f}, SECOND, ROOT, 0.6f),     // nozzle
             part({-1.45f, 0, 0.7f}, {0.15f, 1.6f, 1.2f}, SECOND),             // the screen's frame
             part({-1.65f, 0, 0.7f}, {0.08f, 1.4f, 1.0f}, 3),                  // the screen
             part({0.8f, 0, -2.6f}, {1.0f, 0.8f, 1.4f}, THIRD)},               // handle
            {10.6f, 0, 0.8f},
            {3.5f, -2.4f, -1.0f},
            {"WelderPaint", "Sleeve", "Hand", "WelderScreenBack", "GripPolymer"}};
}

Shape syringe()
{
    return {{part({4.5f, 0, 0.6f}, {4, 0.6f, 0.6f}, FINISH),        // barrel
             part({-1.0f, 0, 0.6f}, {1.6f, 0.25f, 0.25f}, SECOND), // plunger
             part({-2.7f, 0, 0.6f}, {0.2f, 0.9f, 0.9f}, SECOND),   // thumb rest
             part({0.6f, 0, 0.6f}, {0.2f, 1.1f, 0.3f}, SECOND),    // finger grip
             part({9.8f, 0, 0.6f}, {1.3f, 0.07f, 0.07f}, SECOND)}, // needle
            {11, 0, 0.6f},
            {-3, -6, -4},
            {"Glass", "Sleeve", "Hand", "GunSteel"}};
}

Shape grenade()
{
    return {{part({1.8f, 0, 0.8f}, {1.7f, 1.6f, 2.0f}, FINISH, ROOT, 0.85f), // body
             part({1.8f, 0, 3.1f}, {0.6f, 0.6f, 0.5f}, SECOND),            // fuse
             part({0.6f, 0, 1.8f}, {0.25f, 0.35f, 1.5f}, SECOND),          // lever
             part({2.4f, 0.9f, 3.3f}, {0.35f, 0.05f, 0.35f}, SECOND)},     // ring
            {1.8f, 0, 3.5f},
            {-3, -6, -4},
            {"Olive", "Sleeve", "Hand", "GunSteel"}};
}

Shape rifle()
{
    Shape shape = shotgun();
    shape.boxes = {part({9, 0, 0.9f}, {9, 0.45f, 0.45f}, FINISH),                     // barrel
                   part({0.5f, 0, 0.4f}, {4, 0.9f, 1.3f}, FINISH),                   // receiver
                   part({1.5f, 0, -2.4f}, {0.9f, 0.6f, 1.8f}, SECOND, ROOT, 1, {-0.2f, 0}), // magazine
                   part({7, 0, 0.2f}, {3, 0.85f, 0.8f}, SECOND),                     // handguard
                   part({-7, 0, -1.0f}, {4.5f, 0.8f, 1.2f}, SECOND, ROOT, 1.2f, {-0.1f, 0}), // stock
                   part({-2.3f, 0, -2.2f}, {0.9f, 0.7f, 1.5f}, SECOND, ROOT, 1, {0.3f, 0})}; // grip
    shape.tip = {18, 0, 0.9f};
    shape.left_hand = {7, -0.9f, -1.0f};
    shape.skins = {"GunSteel", "Sleeve", "Hand", "GripPolymer"};
    return shape;
}

// Two pistols: the right one in the right hand, the left one on the left arm,
// its muzzle the second tip.
Shape dual_pistols()
{
    Shape shape = pistol();
    const std::size_t right = shape.boxes.size();
    for (std::size_t i = 0; i < right; ++i) {
        t::PartBox box = shape.boxes[i];
        box.centre[1] -= 10;
        box.bone = LEFT_ARM;
        shape.boxes.push_back(box);
    }
    shape.left_hand = {-0.2f, -10.2f, -1.9f};
    shape.second_tip = std::array<float, 3>{10, -10, 0.9f};
    return shape;
}

// Two barrels side by side over a walnut fore-end and a short stock.
Shape boomstick()
{
    return {{part({8, 0.55f, 0.9f}, {8, 0.5f, 0.5f}, FINISH),                   // right barrel
             part({8, -0.55f, 0.9f}, {8, 0.5f, 0.5f}, FINISH),                  // left barrel
             part({0, 0, 0.4f}, {2.2f, 1.1f, 1.3f}, FINISH),                     // breech
             part({6, 0, -0.2f}, {3, 0.9f, 0.6f}, SECOND),                       // fore-end
             part({-5.5f, 0, -1.3f}, {4, 0.85f, 1.3f}, SECOND, ROOT, 1.3f, {-0.15f, 0}), // stock
             part({-1.8f, 0, -2.0f}, {0.9f, 0.7f, 1.5f}, SECOND, ROOT, 1, {0.3f, 0})},  // grip
            {16, 0, 0.9f},
            {6, -0.9f, -0.6f},
            {"GunSteel", "Sleeve", "Hand", "Wood"}};
}

// A fat short barrel that breaks open over a wooden stock.
Shape launcher()
{
    return {{part({5, 0, 1.2f}, {5.5f, 1.3f, 1.3f}, FINISH),                    // barrel
             part({-0.5f, 0, 0.6f}, {2, 1.0f, 1.3f}, FINISH),                    // breech
             part({2.5f, 0, 2.7f}, {0.6f, 0.2f, 0.6f}, FINISH),                  // leaf sight
             part({4.5f, 0, -0.4f}, {3, 0.95f, 0.6f}, SECOND),                   // fore-end
             part({-6.5f, 0, -1.2f}, {4.5f, 0.9f, 1.4f}, SECOND, ROOT, 1.3f, {-0.15f, 0}), // stock
             part({-2.2f, 0, -2.0f}, {0.9f, 0.7f, 1.5f}, SECOND, ROOT, 1, {0.3f, 0})},    // grip
            {10.5f, 0, 1.2f},
            {4.5f, -1.0f, -0.8f},
            {"Olive", "Sleeve", "Hand", "Wood"}};
}

// A steel pipe with end caps, a detonator box taped on and its light.
Shape pipe_bomb()
{
    return {{part({2.5f, 0, 0.8f}, {4, 1.1f, 1.1f}, FINISH),                    // pipe
             part({-1.7f, 0, 0.8f}, {0.4f, 1.35f, 1.35f}, SECOND),               // back cap
             part({6.7f, 0, 0.8f}, {0.4f, 1.35f, 1.35f}, SECOND),                // front cap
             part({2.5f, 0, 2.3f}, {1.6f, 0.8f, 0.5f}, THIRD),                   // detonator
             part({3.4f, 0, 2.9f}, {0.25f, 0.25f, 0.2f}, 5)},                    // its light
            {6.7f, 0, 0.8f},
            {-3, -6, -4},
            {"GunSteel", "Sleeve", "Hand", "GripPolymer", "Olive", "ZedGlow"}};
}

// A long thick tube over a gas tank, with a front grip.
Shape husk_gun()
{
    return {{part({9, 0, 1.0f}, {10, 1.3f, 1.3f}, FINISH, ROOT, 0.85f),       // tube
             part({17.8f, 0, 1.0f}, {1.0f, 1.6f, 1.6f}, SECOND),                 // muzzle ring
             part({6, 0, -1.2f}, {4, 1.0f, 1.0f}, THIRD),                        // gas tank
             part({0, 0, 0.3f}, {3, 1.2f, 1.6f}, FINISH),                        // body
             part({-6, 0, -0.8f}, {4, 0.9f, 1.2f}, SECOND, ROOT, 1.2f, {-0.1f, 0}), // stock
             part({-2.3f, 0, -2.2f}, {0.9f, 0.7f, 1.5f}, SECOND, ROOT, 1, {0.3f, 0}), // grip
             part({10, 0, -2.6f}, {0.8f, 0.7f, 1.4f}, SECOND)},                  // front grip
            {19, 0, 1.0f},
            {10, -0.9f, -2.6f},
            {"GunSteel", "Sleeve", "Hand", "GripPolymer", "TankRed"}};
}

// A long nozzle with a pilot light, the fuel tank slung under it.
Shape flamethrower()
{
    return {{part({10, 0, 1.0f}, {9, 0.5f, 0.5f}, FINISH),                     // nozzle tube
             part({19.5f, 0, 1.0f}, {0.8f, 0.8f, 0.8f}, SECOND),                 // nozzle
             part({19.5f, 0, 0.0f}, {0.3f, 0.3f, 0.3f}, 5),                      // pilot light
             part({3, 0, -1.6f}, {5, 1.6f, 1.6f}, THIRD),                        // fuel tank
             part({0, 0, 0.8f}, {3, 1.0f, 1.0f}, FINISH),                        // body
             part({-2.3f, 0, -2.2f}, {0.9f, 0.7f, 1.5f}, SECOND, ROOT, 1, {0.3f, 0}), // grip
             part({11, 0, -1.4f}, {0.8f, 0.7f, 1.6f}, SECOND)},                  // front grip
            {20.5f, 0, 1.0f},
            {11, -0.9f, -1.4f},
            {"GunSteel", "Sleeve", "Hand", "GripPolymer", "TankRed", "ZedGlow"}};
}

// A compact sub-machine gun with the dart tube under its barrel.
Shape medic_gun()
{
    return {{part({3, 0, 0.6f}, {4, 0.8f, 1.1f}, FINISH),                      // receiver
             part({8, 0, 0.9f}, {1.5f, 0.35f, 0.35f}, FINISH),                   // barrel
             part({5.5f, 0, -0.6f}, {2.5f, 0.5f, 0.5f}, THIRD),                  // dart tube
             part({-0.2f, 0, -2.5f}, {0.9f, 0.6f, 2.0f}, SECOND, ROOT, 1, {0.2f, 0}), // grip and magazine
             part({-3.5f, 0, 0.2f}, {2.5f, 0.5f, 0.4f}, SECOND)},                // folded stock
            {9.5f, 0, 0.9f},
            {5.5f, -0.9f, -1.0f},
            {"GunSteel", "Sleeve", "Hand", "GripPolymer", "Glass"}};
}

// A stock with the bow's limbs across its front, the string and a scope.
Shape crossbow()
{
    return {{part({4, 0, 0.6f}, {8, 0.6f, 0.7f}, SECOND),                      // stock
             part({11, 0, 0.8f}, {0.6f, 8, 0.5f}, FINISH, ROOT, 0.6f),           // limbs
             part({7, 0, 1.1f}, {4, 7, 0.06f}, FINISH, ROOT, 0.1f),              // string
             part({5, 0, 1.5f}, {6, 0.1f, 0.1f}, SECOND),                        // bolt
             part({1, 0, 2.6f}, {3, 0.6f, 0.6f}, FINISH),                        // scope
             part({-2.05f, 0, 2.6f}, {0.05f, 0.5f, 0.5f}, THIRD),                // its lens
             part({-2.3f, 0, -1.6f}, {0.9f, 0.7f, 1.5f}, SECOND, ROOT, 1, {0.3f, 0})}, // grip
            {11, 0, 1.5f},
            {8, -0.9f, -0.2f},
            {"GunSteel", "Sleeve", "Hand", "Wood", "ScopeLens"}};
}

// A bulky body with glowing coils round the barrel and two prongs.
Shape zed_gun()
{
    return {{part({2, 0, 0.6f}, {5, 1.6f, 1.8f}, FINISH),                      // body
             part({9, 0, 0.8f}, {3, 0.8f, 0.8f}, SECOND),                        // barrel
             part({8, 0, 0.8f}, {0.4f, 1.2f, 1.2f}, THIRD),                      // coil
             part({10, 0, 0.8f}, {0.4f, 1.1f, 1.1f}, THIRD),                     // coil
             part({12.5f, 0.9f, 0.8f}, {1.5f, 0.2f, 0.3f}, SECOND),              // prong
             part({12.5f, -0.9f, 0.8f}, {1.5f, 0.2f, 0.3f}, SECOND),             // prong
             part({-2.3f, 0, -2.4f}, {0.9f, 0.7f, 1.5f}, SECOND, ROOT, 1, {0.3f, 0}), // grip
             part({7, 0, -1.6f}, {0.8f, 0.7f, 1.4f}, SECOND)},                   // front grip
            {14, 0, 0.8f},
            {7, -0.9f, -1.6f},
            {"WelderPaint", "Sleeve", "Hand", "GunSteel", "ZedGlow"}};
}

// A long heavy rifle with a big scope and a muzzle brake.
Shape sniper_rifle()
{
    return {{part({12, 0, 0.9f}, {12, 0.45f, 0.45f}, FINISH),                  // barrel
             part({24.5f, 0, 0.9f}, {1.0f, 0.7f, 0.6f}, FINISH),                 // muzzle brake
             part({0.5f, 0, 0.4f}, {4.5f, 1.0f, 1.4f}, FINISH),                  // receiver
             part({1, 0, 2.8f}, {4.5f, 0.8f, 0.8f}, SECOND),                     // scope
             part({-3.55f, 0, 2.8f}, {0.05f, 0.65f, 0.65f}, THIRD),              // its lens
             part({1.5f, 0, -2.4f}, {1.0f, 0.7f, 1.6f}, SECOND),                 // magazine
             part({-8, 0, -1.0f}, {5, 0.8f, 1.3f}, SECOND, ROOT, 1.2f, {-0.1f, 0}), // stock
             part({-2.5f, 0, -2.2f}, {0.9f, 0.7f, 1.5f}, SECOND, ROOT, 1, {0.3f, 0})}, // grip
            {25.5f, 0, 0.9f},
            {8, -0.9f, -0.6f},
            {"GunSteel", "Sleeve", "Hand", "GripPolymer", "ScopeLens"}};
}

// The assault rifle: the rifle's shape with a wooden stock and a long curved magazine.
Shape assault_rifle()
{
    Shape shape = rifle();
    shape.boxes[2] = part({2, 0, -2.8f}, {0.9f, 0.6f, 2.2f}, FINISH, ROOT, 1, {-0.35f, 0});
    shape.skins = {"GunSteel", "Sleeve", "Hand", "Wood"};
    return shape;
}

Shape shape_of(const std::string& mesh)
{
    static const std::map<std::string, Shape (*)(), std::less<>> shapes = {
        {"Shotgun", shotgun},     {"Knife", knife},         {"Welder", welder},       {"Syringe", syringe},
        {"Frag", grenade},        {"Rifle", rifle},         {"Dualies", dual_pistols}, {"BoomStick", boomstick},
        {"M79", launcher},        {"PipeBomb", pipe_bomb},  {"HuskGun", husk_gun},    {"FlameThrower", flamethrower},
        {"MP7M", medic_gun},      {"Crossbow", crossbow},   {"ZEDGun", zed_gun},      {"M99", sniper_rifle},
        {"AK47", assault_rifle},  {"DualDeagle", dual_pistols}, {"AA12", shotgun}};
    const auto found = shapes.find(mesh);
    return found == shapes.end() ? pistol() : found->second();
}

// The right hand round the grip and its sleeve running back and down to the
// bottom right; the left hand at `left` and its sleeve to the bottom left.
void add_arms(std::vector<t::PartBox>& boxes, std::array<float, 3> left)
{
    boxes.push_back(part({-0.2f, 0.2f, -1.9f}, {1.6f, 1.25f, 1.7f}, HAND));
    boxes.push_back(part({-8.5f, 2.6f, -5.2f}, {7.5f, 1.7f, 1.7f}, SLEEVE, ROOT, 1.15f, {0.35f, -0.28f}));
    boxes.push_back(part({-1.5f, 2.3f, -3.7f}, {0.9f, 1.9f, 1.9f}, SLEEVE, ROOT)); // the cuff
    boxes.push_back(part(left, {1.5f, 0.85f, 1.4f}, HAND, LEFT_ARM));
    const std::array<float, 3> elbow{left[0] - 7.5f, left[1] - 4.5f, left[2] - 3.5f};
    boxes.push_back(part({(left[0] + elbow[0]) / 2 - 1, (left[1] + elbow[1]) / 2, (left[2] + elbow[2]) / 2 - 0.3f},
                         {5.5f, 1.55f, 1.55f}, SLEEVE, LEFT_ARM, 1.1f, {0.38f, 0.5f}));
}

float rise(float x)
{
    return std::sin(PI * std::clamp(x, 0.0f, 1.0f));
}

using Pose = t::RigidPose;

// Select, put down, idle, reload, fire and toss, each a second long as before.
std::vector<t::RigidSequenceSpec> base_sequences(const std::string& mesh)
{
    const bool blade = mesh == "Knife";
    const auto lowered = [](Pose& p, float away) {
        p.shift[ROOT] = {-2 * away, 2 * away, -12 * away * away};
        p.turn[ROOT] = {-0.9f * away * away, 0.3f * away, 0};
    };
    return {
        {"Select", 8, 8, [=](float r, float, Pose& p) { lowered(p, 1 - r); }},
        {"PutDown", 8, 8, [=](float r, float, Pose& p) { lowered(p, r); }},
        {"Idle", 8, 8,
         [](float, float phase, Pose& p) {
             p.shift[ROOT] = {0, 0, 0.3f * std::sin(2 * PI * phase)};
             p.turn[ROOT] = {0.02f * std::sin(2 * PI * phase), 0, 0};
         }},
        {"Reload", 8, 8,
         [](float r, float, Pose& p) {
             const float k = rise(r);
             p.turn[ROOT] = {0.3f * k, 0.6f * k, 0.15f * k};
             p.shift[ROOT] = {-1.5f * k, -1.0f * k, -1.5f * k};
             p.shift[LEFT_ARM] = {-2 * rise(r * 2), 0, -6 * rise(r * 2)};
         }},
        {"Fire", 8, 8,
         [=](float r, float, Pose& p) {
             if (blade) {
                 // A slash from the right across to the left.
                 p.turn[ROOT] = {0.3f * rise(r), 0.5f * rise(r), 1.0f - 2.0f * r};
                 p.shift[ROOT] = {4 * rise(r), -4 * r + 2, 0};
                 return;
             }
             const float kick = (1 - r) * (1 - r);
             p.shift[ROOT] = {-2.5f * kick, 0, 0.4f * kick};
             p.turn[ROOT] = {0.3f * kick, 0, 0};
             p.shift[SLIDE] = {-2.0f * kick, 0, 0};
         }},
        {"Toss", 8, 8,
         [](float r, float, Pose& p) {
             // Back over the shoulder, then thrown forward.
             const float back = rise(r * 1.6f), forward = std::clamp(r * 2.5f - 1.2f, 0.0f, 1.0f);
             p.shift[ROOT] = {-5 * back + 10 * forward, -2 * back, 5 * back + 2 * forward};
             p.turn[ROOT] = {0.8f * back - 1.2f * forward, 0, 0};
         }},
    };
}

// The left pistol's own kick, the charge of the husk gun and the zed gun, and
// the flamethrower's steady shake while it pours.
std::vector<t::RigidSequenceSpec> family_sequences(const std::string& mesh)
{
    const auto kick = [](std::uint16_t bone) {
        return [bone](float r, float, Pose& p) {
            const float k = (1 - r) * (1 - r);
            p.shift[bone] = {-2.5f * k, 0, 0.4f * k};
            p.turn[bone] = {0.3f * k, 0, 0};
        };
    };
    const auto raise = [](float from, float to) {
        return [=](float r, float phase, Pose& p) {
            const float k = from + (to - from) * r;
            p.shift[ROOT] = {-1.5f * k, 0, 0.8f * k + 0.15f * std::sin(8 * PI * phase) * k};
            p.turn[ROOT] = {-0.15f * k, 0, 0.05f * std::sin(8 * PI * phase) * k};
        };
    };
    if (mesh == "Dualies")
        return {{"FireLeft", 8, 8, kick(LEFT_ARM)}};
    if (mesh == "HuskGun" || mesh == "ZEDGun")
        return {{"Charge", 8, 8, raise(0, 1)}, {"ChargeLoop", 8, 8, raise(1, 1)}, {"ChargeDown", 8, 8, raise(1, 0)}};
    if (mesh == "FlameThrower")
        return {{"FireLoop", 8, 8, [](float, float phase, Pose& p) {
                     p.shift[ROOT] = {-0.6f + 0.3f * std::sin(4 * PI * phase), 0, 0.2f * std::sin(6 * PI * phase)};
                 }}};
    return {};
}

std::vector<t::RigidSequenceSpec> weapon_sequences(const std::string& mesh)
{
    std::vector<t::RigidSequenceSpec> sequences = base_sequences(mesh);
    for (t::RigidSequenceSpec& more : family_sequences(mesh))
        sequences.push_back(std::move(more));
    return sequences;
}

// ---- finishes ----

std::uint32_t hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

Texel rgb(float r, float g, float b)
{
    const auto c = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
    return {c(b), c(g), c(r), 255};
}

float grain(std::uint32_t x, std::uint32_t y, std::uint32_t seed, float amount)
{
    return 1.0f + amount * (static_cast<float>(hash(x * 73u + y * 9151u + seed) % 101) / 100.0f - 0.5f);
}

using Finish = std::function<Texel(std::uint32_t, std::uint32_t)>;

const std::vector<std::pair<const char*, Finish>>& finishes()
{
    static const std::vector<std::pair<const char*, Finish>> all = {
        // Blued steel, brushed along its length, lighter at the edges.
        {"GunSteel",
         [](std::uint32_t x, std::uint32_t y) {
             const float edge = x < 3 || y < 3 || x > 60 || y > 60 ? 1.5f : 1.0f;
             const float f = edge * grain(y, y, 1, 0.1f) * grain(x, y, 2, 0.1f);
             return rgb(62 * f, 66 * f, 78 * f);
         }},
        // Black polymer with a stippled grip.
        {"GripPolymer",
         [](std::uint32_t x, std::uint32_t y) {
             const float f = (x + y) % 4 == 0 ? 1.8f : grain(x, y, 3, 0.3f);
             return rgb(28 * f, 28 * f, 30 * f);
         }},
        // Walnut with a wavy grain.
        {"Wood",
         [](std::uint32_t x, std::uint32_t y) {
             const float wave = std::sin(static_cast<float>(y) * 0.45f + 2.5f * std::sin(static_cast<float>(x) * 0.12f));
             const float f = (0.8f + 0.2f * wave) * grain(x, y, 4, 0.12f);
             return rgb(120 * f, 70 * f, 35 * f);
         }},
        // Bright steel, its edge lighter still.
        {"Blade",
         [](std::uint32_t x, std::uint32_t y) {
             const float f = (y > 54 ? 1.25f : 0.85f + 0.004f * static_cast<float>(x)) * grain(x, y, 5, 0.08f);
             return rgb(185 * f, 190 * f, 198 * f);
         }},
        // A jacket's sleeve: woven fabric.
        {"Sleeve",
         [](std::uint32_t x, std::uint32_t y) {
             const float f = ((x / 2 + y / 2) % 2 ? 1.08f : 0.92f) * grain(x, y, 6, 0.15f);
             return rgb(58 * f, 72 * f, 98 * f);
         }},
        // Skin with darker knuckle lines.
        {"Hand",
         [](std::uint32_t x, std::uint32_t y) {
             const float f = (y % 16 == 0 ? 0.8f : 1.0f) * grain(x, y, 7, 0.1f);
             return rgb(214 * f, 168 * f, 132 * f);
         }},
        // The welder's yellow paint with black hazard stripes.
        {"WelderPaint",
         [](std::uint32_t x, std::uint32_t y) {
             const bool stripe = (x + y) % 16 < 5 && y > 48;
             const float f = grain(x, y, 8, 0.1f);
             return stripe ? rgb(25 * f, 25 * f, 25 * f) : rgb(225 * f, 180 * f, 30 * f);
         }},
        // The syringe's glass over a green dose.
        {"Glass",
         [](std::uint32_t x, std::uint32_t y) {
             const float f = grain(x, y, 9, 0.06f);
             return y > 22 && y < 44 && x < 44 ? rgb(70 * f, 200 * f, 90 * f) : rgb(200 * f, 225 * f, 230 * f);
         }},
        // Olive drab, segmented.
        {"Olive",
         [](std::uint32_t x, std::uint32_t y) {
             const float f = (x % 16 == 0 || y % 16 == 0 ? 0.6f : 1.0f) * grain(x, y, 10, 0.15f);
             return rgb(90 * f, 100 * f, 50 * f);
         }},
        // A scope's lens: deep blue glass with a pale glint at the top left.
        {"ScopeLens",
         [](std::uint32_t x, std::uint32_t y) {
             const bool glint = x > 10 && x < 22 && y > 8 && y < 16;
             return glint ? rgb(190, 210, 230) : rgb(20 + x / 4.0f, 40 + y / 4.0f, 90);
         }},
        // The pale cyan glow of coils and pilot lights.
        {"ZedGlow",
         [](std::uint32_t x, std::uint32_t y) {
             const float f = (y % 8 < 2 ? 0.8f : 1.0f) * grain(x, y, 11, 0.1f);
             return rgb(120 * f, 235 * f, 245 * f);
         }},
        // A red fuel tank with a darker band.
        {"TankRed",
         [](std::uint32_t x, std::uint32_t y) {
             const float f = (y > 26 && y < 34 ? 0.55f : 1.0f) * grain(x, y, 12, 0.12f);
             return rgb(170 * f, 30 * f, 25 * f);
         }},
        // Under the welder's screen until its own material replaces it.
        {"WelderScreenBack",
         [](std::uint32_t x, std::uint32_t y) { return x % 8 == 0 || y % 8 == 0 ? rgb(110, 140, 160) : rgb(80, 100, 120); }},
    };
    return all;
}

} // namespace

std::vector<t::PartBox> weapon_boxes(const std::string& mesh)
{
    std::vector<t::PartBox> boxes = shape_of(mesh).boxes;
    for (t::PartBox& box : boxes)
        box.bone = 0;
    return boxes;
}

// Turns the shape about the grip so that its muzzle points in toward the
// middle of the view and the weapon shows its right side.
constexpr float IN_TOWARD_MIDDLE = -0.35f;

std::array<float, 3> yawed(std::array<float, 3> v, float yaw)
{
    return {v[0] * std::cos(yaw) - v[1] * std::sin(yaw), v[0] * std::sin(yaw) + v[1] * std::cos(yaw), v[2]};
}

t::RigidMeshSpec weapon_view_mesh(const std::string& mesh)
{
    Shape shape = shape_of(mesh);
    add_arms(shape.boxes, shape.left_hand);
    for (t::PartBox& box : shape.boxes) {
        box.centre = yawed(box.centre, IN_TOWARD_MIDDLE);
        box.turn[1] += IN_TOWARD_MIDDLE;
    }
    shape.tip = yawed(shape.tip, IN_TOWARD_MIDDLE);
    t::RigidMeshSpec spec;
    spec.mesh = mesh;
    spec.animation = mesh + "Anims";
    spec.bones = {{"Root", 0, {0, 0, 0}},          {"Tip", ROOT, shape.tip},        {"Bip01_Shell", ROOT, yawed({2, 0.9f, 1.6f}, IN_TOWARD_MIDDLE)},
                  {"LightBone", ROOT, yawed({5, 0, -1}, IN_TOWARD_MIDDLE)}, {"Slide", ROOT, {0, 0, 0}},
                  {"LArm", ROOT, {0, 0, 0}}};
    if (shape.second_tip)
        spec.bones.push_back({"Tip2", LEFT_ARM, yawed(*shape.second_tip, IN_TOWARD_MIDDLE)});
    spec.boxes = std::move(shape.boxes);
    spec.sequences = weapon_sequences(mesh);
    spec.texture_package = WEAPON_SKINS;
    spec.textures = std::move(shape.skins);
    return spec;
}

t::StaticMeshSpec weapon_pickup_mesh(const std::string& mesh, float scale)
{
    t::StaticMeshSpec out;
    std::vector<std::array<float, 2>> uvs;
    std::array<float, 6> bounds{1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
    for (const t::PartBox& box : weapon_boxes(mesh)) {
        auto corners = t::part_box_corners(box);
        for (auto& c : corners)
            for (int k = 0; k < 3; ++k) {
                c[k] *= scale;
                bounds[k] = std::min(bounds[k], c[k]);
                bounds[3 + k] = std::max(bounds[3 + k], c[k]);
            }
        for (const auto& side : t::PART_BOX_SIDES) {
            const auto& a = corners[side[0]];
            const auto& b = corners[side[1]];
            const auto& c = corners[side[2]];
            const std::array<float, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            std::array<float, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const float length = std::max(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-6f);
            const auto first = static_cast<std::uint16_t>(out.vertices.size());
            const std::array<std::array<float, 2>, 4> uv{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
            for (std::size_t k = 0; k < 4; ++k) {
                const auto& p = corners[side[k]];
                out.vertices.push_back({p[0], p[1], p[2], n[0] / length, n[1] / length, n[2] / length});
                uvs.push_back(uv[k]);
            }
            // Counter-clockwise about the normal in the file's axes turns clockwise in the engine's.
            for (const std::uint16_t corner : {0, 2, 1, 0, 3, 2})
                out.indices.push_back(static_cast<std::uint16_t>(first + corner));
        }
    }
    out.box = bounds;
    out.uv_streams = {uvs};
    out.sections = {{0, static_cast<std::uint16_t>(out.indices.size() / 3)}};
    return out;
}

ByteVec weapon_skin_package()
{
    t::PackageWriter writer;
    for (const auto& [name, finish] : finishes())
        add_mipped_texture(writer, name, rgba8_of(finish));
    return writer.build();
}

} // namespace havenrun::sample
