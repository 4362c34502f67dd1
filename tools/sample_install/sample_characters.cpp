/*
 * Builds the people of the sample install as data: script classes, a skinned body with its
 * animations, skins, portraits, a held rifle, and the text record that ties them together. One
 * entry point adds classes to a script package that is still being written, and the other writes
 * the asset packages and files which those classes and the record refer to. The two halves meet
 * through names, so a mesh, sequence, bone or skin renamed in one must be renamed in the other.
 * The sequence tables feed both: the pawn's defaults name the sequences and the body package holds
 * them.
 */
#include "sample_characters.hpp"
#include "sample_pictogram.hpp"
#include "sample_zeds.hpp"

#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/figure_package.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace havenrun::sample {

namespace {

// The position in this array is the element index written to MovementAnims, in the pawn and in the
// rifle's attachment alike, so the order forward, back, left, right must stay. The rows of
// FOUR_WAY follow the same order.
constexpr std::array<const char*, 4> MOVEMENT = {"RunF", "RunB", "RunL", "RunR"};
// The pawn class's other four-way sequences and its single ones (default, sequence).
constexpr std::array<std::pair<const char*, std::array<const char*, 4>>, 4> FOUR_WAY = {{
    {"AirAnims", {"JumpF_Mid", "JumpB_Mid", "JumpL_Mid", "JumpR_Mid"}},
    {"TakeoffAnims", {"JumpF_Takeoff", "JumpB_Takeoff", "JumpL_Takeoff", "JumpR_Takeoff"}},
    {"LandAnims", {"JumpF_Land", "JumpB_Land", "JumpL_Land", "JumpR_Land"}},
    {"HitAnims", {"HitF", "HitB", "HitL", "HitR"}},
}};
// A row here, as in FOUR_WAY, both sets a pawn default and gives the body a sequence of that name.
// Its property also needs an entry in PAWN_DECLARED, which is kept by hand.
constexpr std::array<std::pair<const char*, const char*>, 5> SINGLE = {{
    {"TurnLeftAnim", "TurnL"},
    {"TurnRightAnim", "TurnR"},
    {"AirStillAnim", "Jump_Mid"},
    {"TakeoffStillAnim", "Jump_Takeoff"},
    {"PostFireBlendStandAnim", "Blend_Rifle"},
}};

// Returns the serialized defaults of the pawn class. The bytes are made through `writer`, so they
// belong in the package that this same writer builds.
ByteVec pawn_defaults(t::PackageWriter& writer)
{
    t::PropertyWriter p(writer);
    for (std::uint32_t i = 0; i < MOVEMENT.size(); ++i)
        p.add_name("MovementAnims", MOVEMENT[i], i);
    // Each four-way property becomes an array of four names: AirAnims element 2, for example, is
    // "JumpL_Mid".
    for (const auto& [property, names] : FOUR_WAY)
        for (std::uint32_t i = 0; i < names.size(); ++i)
            p.add_name(property, names[i], i);
    for (const auto& [property, name] : SINGLE)
        p.add_name(property, name);
    // Idle_Rifle is in neither table, so body_package lists it separately. The three bone names
    // below are the first three of BODY_BONES.
    p.add_name("IdleWeaponAnim", "Idle_Rifle")
        .add_vector("PrePivot", 0, 0, -2)
        .add_float("RagDeathVel", 200.0f)
        .add_float("RagDeathUpKick", 100.0f)
        .add_name("FireRootBone", "Root")
        .add_name("SpineBone1", "Spine")
        .add_name("SpineBone2", "Spine2");
    return p.bytes();
}

// The type of every property that pawn_defaults sets, one entry for each. Array properties such as
// MovementAnims stand here once, not once per element.
const std::vector<std::pair<std::string, std::string>> PAWN_DECLARED = {
    {"MovementAnims", "NameProperty"}, {"IdleWeaponAnim", "NameProperty"}, {"PrePivot", "StructProperty"},
    {"RagDeathVel", "FloatProperty"},  {"RagDeathUpKick", "FloatProperty"}, {"FireRootBone", "NameProperty"},
    {"SpineBone1", "NameProperty"},    {"SpineBone2", "NameProperty"},
    {"AirAnims", "NameProperty"},      {"TakeoffAnims", "NameProperty"},   {"LandAnims", "NameProperty"},
    {"HitAnims", "NameProperty"},      {"TurnLeftAnim", "NameProperty"},   {"TurnRightAnim", "NameProperty"},
    {"AirStillAnim", "NameProperty"},  {"TakeoffStillAnim", "NameProperty"},
    {"PostFireBlendStandAnim", "NameProperty"},
};

// The body's skeleton: the pawn's fire root and spine bones, and the weapon on the right hand.
const std::array<std::string, t::FIGURE_BONES> BODY_BONES = {
    "Root", "Spine", "Spine2", "Neck", "Head", "LUpperArm", "LForeArm", "LHand", "RUpperArm",
    "RForeArm", "WeaponR_Bone", "LThigh", "LCalf", "LFoot", "RThigh", "RCalf", "RFoot"};

// The character record in write_character_files spells this name and the package's name out as
// plain text, so changing either constant means changing that text too.
constexpr const char* BODY_SKIN = "FennSkin";
constexpr const char* BODY_SKINS = "SampleCharacterSkins";

// Picks the movement for a sequence from the start of its name, case-sensitively. TurnL gives
// Walk, Jump_Mid gives Jump and HitB gives Flinch.
t::FigureMotion body_motion(std::string_view sequence)
{
    using M = t::FigureMotion;
    // Turning on the spot borrows the walking motion, so turns later count as cycles just as runs
    // do.
    if (sequence.starts_with("Run") || sequence.starts_with("Turn"))
        return sequence.starts_with("Run") ? M::Run : M::Walk;
    if (sequence.starts_with("Jump"))
        return M::Jump;
    if (sequence.starts_with("Hit"))
        return M::Flinch;
    if (sequence.starts_with("Death"))
        return M::Death;
    // Matched whole, so that Idle_Rifle does not land here but falls through to Hold.
    if (sequence == "Profile_idle")
        return M::Idle;
    // Whatever no test above claims: Idle_Rifle, Blend_Rifle and Weapon_Switch.
    return M::Hold;
}

// A person of the player's height, playing every sequence the pawn class
// names: runs and turns with the weapon held forward, jumps, flinches and deaths.
ByteVec body_package()
{
    // Gathers 4 movement names, 16 four-way ones, 5 single ones and the 7 below, 32 sequences in
    // all, without repeats.
    std::vector<std::string> names = {MOVEMENT.begin(), MOVEMENT.end()};
    for (const auto& [property, four] : FOUR_WAY)
        names.insert(names.end(), four.begin(), four.end());
    for (const auto& [property, name] : SINGLE)
        names.emplace_back(name);
    // Sequences that the two tables lack. Idle_Rifle must be here because the pawn and the rifle's
    // attachment both name it as IdleWeaponAnim.
    for (const char* name : {"Idle_Rifle", "Profile_idle", "Weapon_Switch", "DeathF", "DeathB", "DeathL", "DeathR"})
        names.emplace_back(name);
    t::FigureSpec spec = person_spec("Fenn", "FennAnims", BODY_SKINS, BODY_SKIN);
    for (const std::string& name : names) {
        const t::FigureMotion motion = body_motion(name);
        // Decides rate and holding together: RunF and TurnL are cycles, so they get rate 12 and
        // holding; JumpF_Mid gets rate 8 and holding; HitF and DeathF get rate 8 without it.
        const bool cycle = motion == t::FigureMotion::Run || motion == t::FigureMotion::Walk;
        spec.sequences.push_back({.name = name,
                                  .motion = motion,
                                  .frames = 8,
                                  .rate = cycle ? 12.0f : 8.0f,
                                  .holding = cycle || motion == t::FigureMotion::Jump});
    }
    return t::figure_package({spec});
}

// The two characters: a survivor in a green jacket and one in olive and khaki.
struct Character {
    // The skin and portrait are texture names inside the BODY_SKINS package. The colours serve
    // both pictures, so a character's portrait matches its body.
    const char* skin;
    const char* portrait;
    t::FigureColours colours;
};
// The character record repeats these four texture names literally, so a new row shows up in the
// skin package but becomes a listed character only with a Player line there.
const std::array<Character, 2> CHARACTERS = {{
    {BODY_SKIN, "FennPortrait", {{225, 185, 155}, {60, 150, 60}, {60, 60, 70}, {45, 35, 30}, {60, 90, 160}, 21, 0.0f}},
    {"SleevedSkin",
     "SleevedPortrait",
     {{170, 125, 95}, {110, 125, 55}, {120, 100, 60}, {95, 60, 30}, {70, 110, 70}, 22, 0.0f}},
}};

constexpr std::uint32_t PORTRAIT_W = 96, PORTRAIT_H = 128;

// Turns an RGB colour into a texel, whose channels are stored as blue, green, red, alpha. The
// shade scales the colour and leaves alpha at 255.
Texel stored(const std::array<std::uint8_t, 3>& rgb, float shade = 1.0f)
{
    const auto c = [shade](std::uint8_t v) {
        // Clamped before the cast, because converting a float outside the byte's range is
        // undefined. The cast truncates: 225 at shade 0.78 is about 175.5 and becomes 175.
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * shade, 0.0f, 255.0f));
    };
    return {c(rgb[2]), c(rgb[1]), c(rgb[0]), 255};
}

// Head and shoulders in the figure's colours: the jacket across the bottom
// with the neck in its collar, the face with ears, eyes, brows and mouth,
// and the hair in the boots' dark shade (x right, y down, -1 to 1 across
// the picture).
std::vector<Layer> portrait_layers(const t::FigureColours& c)
{
    // Shadow, seam and lips are derived from the character's own colours, so a new palette needs
    // no further values. For the first character the lips come out as red 205, green 111, blue 93.
    const Texel skin = stored(c.skin), shadow = stored(c.skin, 0.78f), jacket = stored(c.shirt),
                seam = stored(c.shirt, 0.6f), hair = stored(c.boots, 0.9f), eye = stored(c.eyes),
                lips = stored({static_cast<std::uint8_t>(std::min(255, c.skin[0] - 20)),
                               static_cast<std::uint8_t>(c.skin[1] * 0.6f), static_cast<std::uint8_t>(c.skin[2] * 0.6f)});
    // Written directly in stored order, so the 235 is blue: a slightly warm white.
    constexpr Texel white{235, 240, 240, 255};
    // Shared by the jacket and its seams, which keeps the seams inside the jacket's outline. The
    // seam layer captures it by value because the layers outlive this call. The layers run from
    // back to front, so the iris follows the white that contains it. Tests on abs(x) draw a
    // feature on both sides at once: the seam's test covers x from 0.515 to 0.585 and its mirror
    // image.
    const auto jacket_at = [](float x, float y) { return in_ellipse(x, y, 0, 1.05f, 1.0f, 0.62f) || y > 1.0f; };
    return {
        {jacket_at, jacket},
        {[=](float x, float y) { return jacket_at(x, y) && std::abs(std::abs(x) - 0.55f) < 0.035f && y > 0.7f; }, seam},
        {[](float x, float y) { return in_box(x, y, -0.2f, 0.1f, 0.2f, 0.5f); }, shadow},
        {[](float x, float y) { return y > 0.42f && y < 0.82f && std::abs(x) < 0.25f * (0.82f - y) / 0.4f; }, shadow},
        {[](float x, float y) { return in_ellipse(std::abs(x), y, 0.5f, -0.12f, 0.1f, 0.12f); }, skin},
        {[](float x, float y) { return in_ellipse(x, y, 0, -0.16f, 0.5f, 0.42f); }, skin},
        {[](float x, float y) { return in_ellipse(x, y, 0, 0.14f, 0.34f, 0.12f) && y > 0.12f; }, shadow},
        {[](float x, float y) {
             // The hairline is a parabola: it sits at y = -0.36 in the middle and comes down to
             // about -0.27 at x = 0.5, so hair frames the temples and leaves the forehead bare.
             return in_ellipse(x, y, 0, -0.33f, 0.55f, 0.36f) && y < -0.36f + 0.35f * x * x;
         },
         hair},
        {[](float x, float y) { return in_box(std::abs(x), y, 0.09f, -0.3f, 0.33f, -0.26f); }, hair},
        {[](float x, float y) { return in_ellipse(std::abs(x), y, 0.2f, -0.18f, 0.1f, 0.045f); }, white},
        {[](float x, float y) { return in_ellipse(std::abs(x), y, 0.2f, -0.18f, 0.055f, 0.04f); }, eye},
        {[](float x, float y) { return in_box(x, y, -0.045f, -0.14f, 0.045f, -0.02f); }, shadow},
        {[](float x, float y) { return in_ellipse(x, y, 0, 0.06f, 0.16f, 0.025f); }, lips},
    };
}

// The portrait over a dark ground that lightens toward the top, the figure
// lit from the left.
Texel portrait_texel(const std::vector<Layer>& layers, std::uint32_t x, std::uint32_t y)
{
    // The figure's alpha is the weight between figure and ground in the loop below: 255 shows the
    // figure alone and 0 the ground alone.
    const Texel figure = layered_texel(layers, x, y, PORTRAIT_W, PORTRAIT_H);
    // Falls from 1.12 at the left edge to about 0.82 at the right. It multiplies the figure only,
    // so the ground stays evenly lit from side to side.
    const float light = 1.12f - 0.3f * static_cast<float>(x) / PORTRAIT_W;
    // Runs from 70 in the top row to about 30 in the bottom one.
    const float ground = 70.0f - 40.0f * static_cast<float>(y) / PORTRAIT_H;
    const float a = static_cast<float>(figure[3]) / 255.0f;
    // In stored order, so the factor 1.1 falls on blue and gives a cool ground: the top row is
    // blue 77, green 66.5, red 56.
    const std::array<float, 3> back{ground * 1.1f, ground * 0.95f, ground * 0.8f};
    Texel out{0, 0, 0, 255};
    // Only the three colour channels are mixed; alpha keeps the 255 set above, so the portrait is
    // opaque throughout. The clamp is needed because light exceeds 1 on the left, where a channel
    // of 240 would reach 268.
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = static_cast<std::uint8_t>(
            std::clamp(static_cast<float>(figure[i]) * light * a + back[i] * (1.0f - a), 0.0f, 255.0f));
    return out;
}

// The characters' skins and their portraits.
ByteVec body_skin_package()
{
    t::PackageWriter writer;
    for (const Character& character : CHARACTERS) {
        add_figure_skin(writer, character.skin, character.colours);
        // Built once per character, outside the texel callback, which would otherwise rebuild the
        // whole list for each of the 96 by 128 texels.
        const std::vector<Layer> layers = portrait_layers(character.colours);
        add_sized_texture(writer, character.portrait, PORTRAIT_W, PORTRAIT_H,
                          [&layers](std::uint32_t x, std::uint32_t y) { return portrait_texel(layers, x, y); });
    }
    return writer.build();
}

// The held rifle: a small skinned mesh whose last bone is its muzzle tip.
ByteVec rifle_package()
{
    // add_rifle_classes imports this mesh by name, as Rifle3rd in the package BH_Weapons3rd. The
    // mesh name here and the file name in write_character_files have to agree with that import.
    t::BannerPackageSpec spec;
    spec.mesh = "Rifle3rd";
    spec.animation = "Rifle3rdAnims";
    spec.bones = {"Root", "Grip", "Rifle_Tip", "Spare"};
    spec.sequences = {"Idle"};
    spec.width = 24.0f;
    spec.height = 6.0f;
    spec.texture_package = "SampleTextures";
    spec.texture = "Meadow";
    return t::banner_package(spec);
}

// A rifle with a third-person attachment (the rifle mesh, a muzzle flash, rapid
// fire) and a primary fire mode with its sound, built on the weapon family
// classes (which `writer` already holds); its first-person view is one of the
// weapons' meshes, so that it reads as a weapon too.
void add_rifle_classes(t::PackageWriter& writer)
{
    // The classes are added in order of need: the flash before the attachment that names it, then
    // the fire mode, and last the weapon, whose defaults hold references to both.
    const std::int32_t base = t::class_ref(writer, "BHWeaponAttachment");
    const std::int32_t flash = t::add_script_class(writer, {.name = "SampleMuzzleFlash"});
    // An import with outer 0 is a top-level package; the mesh import then names it as its outer,
    // which makes the path BH_Weapons3rd.Rifle3rd.
    const std::int32_t rifle_package = writer.add_import({"Core", "Package", 0, "BH_Weapons3rd"});
    const std::int32_t mesh = writer.add_import({"Engine", "SkeletalMesh", rifle_package, "Rifle3rd"});
    t::PropertyWriter attachment(writer);
    attachment.add_object("Mesh", mesh).add_class("mMuzFlashClass", flash).add_bool("bRapidFire", true);
    // The attachment repeats the pawn's movement names, so whoever holds the rifle is told to play
    // sequences that the sample body has.
    for (std::uint32_t i = 0; i < MOVEMENT.size(); ++i)
        attachment.add_name("MovementAnims", MOVEMENT[i], i);
    attachment.add_name("IdleWeaponAnim", "Idle_Rifle");
    const std::int32_t attachment_class = t::add_script_class(
        writer, {.name = "SampleRifleAttachment",
                 .super_ref = base,
                 .declared = {{"Mesh", "ObjectProperty"}, {"mMuzFlashClass", "ClassProperty"},
                              {"bRapidFire", "BoolProperty"}, {"MovementAnims", "NameProperty"},
                              {"IdleWeaponAnim", "NameProperty"}},
                 .defaults = attachment.bytes()});

    t::PropertyWriter fire(writer);
    // The sound is given as text in the form Package.Object, not as an object reference, so this
    // property adds no import for it.
    fire.add_string("FireSoundRef", "SampleSounds.Hum")
        .add_float("TransientSoundVolume", 1.0f)
        .add_float("DamageMin", 30.0f)
        .add_float("DamageMax", 40.0f)
        .add_float("FireRate", 0.1f)
        .add_object("AmmoClass", t::class_ref(writer, "SingleAmmo"));
    const std::int32_t fire_class = t::add_script_class(
        writer, {.name = "SampleRifleFire",
                 .super_ref = t::class_ref(writer, "BHFire"),
                 .declared = {{"FireSoundRef", "StrProperty"}, {"TransientSoundVolume", "FloatProperty"},
                              {"DamageMin", "FloatProperty"}, {"DamageMax", "FloatProperty"},
                              {"FireRate", "FloatProperty"}, {"AmmoClass", "ClassProperty"}},
                 .defaults = fire.bytes()});

    const std::int32_t view_package = writer.add_import({"Core", "Package", 0, "BHWeaponMeshes"});
    // The weapon's own mesh comes from BHWeaponMeshes, while the mesh seen in a character's hand
    // belongs to the attachment class, so the two views can be changed separately.
    t::PropertyWriter weapon(writer);
    weapon.add_class("AttachmentClass", attachment_class)
        .add_class("FireModeClass", fire_class, 0)
        .add_object("Mesh", writer.add_import({"Engine", "SkeletalMesh", view_package, "Rifle"}))
        .add_string("ItemName", "Sample Rifle")
        .add_int("InventoryGroup", 3)
        .add_int("MagCapacity", 30)
        .add_float("Weight", 6.0f)
        .add_name("FlashBoneName", "Tip");
    t::add_script_class(writer, {.name = "SampleRifle",
                                 .super_ref = t::class_ref(writer, "BHWeapon"),
                                 .declared = {{"AttachmentClass", "ClassProperty"}, {"FireModeClass", "ClassProperty"},
                                              {"Mesh", "ObjectProperty"}, {"ItemName", "StrProperty"},
                                              {"InventoryGroup", "IntProperty"}, {"MagCapacity", "IntProperty"},
                                              {"Weight", "FloatProperty"}, {"FlashBoneName", "NameProperty"}},
                                 .defaults = weapon.bytes()});
}

} // namespace

// The strings are taken by value and moved into the spec. The caller must fill in the sequences,
// as body_package does, since the spec returned has none.
t::FigureSpec person_spec(std::string mesh, std::string animation, std::string skin_package, std::string skin)
{
    t::FigureSpec spec;
    spec.mesh = std::move(mesh);
    spec.animation = std::move(animation);
    spec.bones = BODY_BONES;
    // The origin lies within the body: with the feet at -42 and a height of 86, the top of the
    // head comes to 44.
    spec.build = {.height = 86, .feet_z = -42};
    spec.texture_package = std::move(skin_package);
    spec.texture = std::move(skin);
    return spec;
}

// Called for every script package being built, hence the test on the name. It must run after the
// weapon family's classes are in `writer`, because the rifle's classes refer to them.
void add_character_classes(t::PackageWriter& writer, std::string_view package)
{
    if (package != "BHMod")
        return;
    // Added first because the sleeved species below takes the returned reference as its
    // superclass.
    const std::int32_t human = t::add_script_class(writer, {.name = "SPECIES_BHMaleHuman"});
    // A second character's species names its own first-person sleeves.
    const std::int32_t textures = writer.add_import({"Core", "Package", 0, "SampleTextures"});
    t::PropertyWriter sleeved(writer);
    sleeved.add_object("SleeveTexture", writer.add_import({"Engine", "Texture", textures, "Meadow"}));
    t::add_script_class(writer, {.name = "SPECIES_SampleSleeved",
                                 .super_ref = human,
                                 .declared = {{"SleeveTexture", "ObjectProperty"}},
                                 .defaults = sleeved.bytes()});
    // Declaration and defaults go in together; a property set in pawn_defaults but absent from
    // PAWN_DECLARED would have no declared type.
    t::add_script_class(writer, {.name = "BHHumanPawn", .declared = PAWN_DECLARED, .defaults = pawn_defaults(writer)});
    add_rifle_classes(writer);
}

// The file names matter as much as the contents: other objects find a package by its file's stem,
// so BH_Characters.ukx is what makes the path BH_Characters.Fenn resolve.
void write_character_files(t::InstallWriter& install)
{
    install.package("Animations", "BH_Characters.ukx", body_package());
    install.package("Textures", std::string(BODY_SKINS) + ".utx", body_skin_package());
    install.package("Animations", "BH_Weapons3rd.ukx", rifle_package());
    // Ties the pieces together by path: species from add_character_classes, the mesh from
    // body_package, skins and portraits from CHARACTERS, and the ragdoll by the id of the asset
    // written below. Both characters share one mesh and one ragdoll and differ in species and
    // textures. One skin covers the whole figure, so BodySkin and FaceSkin name the same texture.
    install.file("System/BHCharacters.upl",
                 "[Public]\n"
                 "Player=(DefaultName=\"Veverede_Rariv\",Species=BHMod.SPECIES_BHMaleHuman,Mesh=BH_Characters.Fenn,"
                 "BodySkin=SampleCharacterSkins.FennSkin,FaceSkin=SampleCharacterSkins.FennSkin,Ragdoll=BH_Fenn,"
                 "Portrait=SampleCharacterSkins.FennPortrait,Menu=SP;MP)\n"
                 "Player=(DefaultName=\"Sample_Sleeved\",Species=BHMod.SPECIES_SampleSleeved,Mesh=BH_Characters.Fenn,"
                 "BodySkin=SampleCharacterSkins.SleevedSkin,FaceSkin=SampleCharacterSkins.SleevedSkin,Ragdoll=BH_Fenn,"
                 "Portrait=SampleCharacterSkins.SleevedPortrait,Menu=SP;MP)\n");
    // Two parts on the skeleton's first bones, joined at the spine; and the zeds' ragdoll.
    install.file("KarmaData/BH_Characters_Fenn.ka",
                 "<KARMA><ASSET id=\"BH_Fenn\"><MODEL id=\"body_model\" type=\"dynamics_only\">"
                 "<DYNAMICS><MASS>0.02</MASS></DYNAMICS></MODEL>"
                 "<PART id=\"Root\" model=\"body_model\"/><PART id=\"Spine\" model=\"body_model\" parent=\"Root\"/>"
                 "<JOINT type=\"skeletal\" part1=\"Spine\" part2=\"Root\"><CONE_HALF_ANGLE_X>0.5</CONE_HALF_ANGLE_X>"
                 "<CONE_HALF_ANGLE_Y>0.5</CONE_HALF_ANGLE_Y><TWIST_HALF_ANGLE>0.3</TWIST_HALF_ANGLE>"
                 "<POS1>0,0,0</POS1><POS2>0,0,0</POS2><PRIMARY_AXIS1>1,0,0</PRIMARY_AXIS1>"
                 "<PRIMARY_AXIS2>1,0,0</PRIMARY_AXIS2><ORTHOGONAL_AXIS1>0,1,0</ORTHOGONAL_AXIS1>"
                 "<ORTHOGONAL_AXIS2>0,1,0</ORTHOGONAL_AXIS2></JOINT></ASSET>" +
                     zed_ragdoll_asset() + "</KARMA>\n");
}

} // namespace havenrun::sample
