/*
 * Fills the defaults of two match classes and builds the package of end pictures. The game type
 * lists waves and squad strings, where a wave's mask picks squads by index and a squad's letters
 * are looked up in the monster collection, so the three tables have to agree. The pictures go
 * another way: a ring pattern and a rendered word become a texture, which a combiner joins with an
 * oscillating overlay.
 */
#include "sample_waves.hpp"
#include "sample_text.hpp"

#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <array>
#include <utility>
#include <vector>

namespace havenrun::sample {
namespace {

// Only the final squads use this constant; the letter table spells the same class out for itself.
constexpr const char* CLOT = "BHChar.ZombieClot_STANDARD";

// Every kind but the boss under its letter, as the squads spell them.
constexpr std::array<std::pair<const char*, const char*>, 9> LETTERS{{{"A", "BHChar.ZombieClot_STANDARD"},
                                                                     {"B", "BHChar.ZombieGorefast_STANDARD"},
                                                                     {"C", "BHChar.ZombieCrawler_STANDARD"},
                                                                     {"D", "BHChar.ZombieStalker_STANDARD"},
                                                                     {"E", "BHChar.ZombieBloat_STANDARD"},
                                                                     {"F", "BHChar.ZombieHusk_STANDARD"},
                                                                     {"G", "BHChar.ZombieSiren_STANDARD"},
                                                                     {"H", "BHChar.ZombieScrake_STANDARD"},
                                                                     {"I", "BHChar.ZombieFleshPound_STANDARD"}}};
// The squads, each wave choosing among them by its mask: clots first, then
// the others two kinds at a time, the scrake and the fleshpound alone.
constexpr std::array<const char*, 7> SQUADS{"2A", "1A1B", "1C1D", "1E1F", "1G1B", "1H", "1I"};

// Bit i of the mask stands for SQUADS[i]: 0b11 admits "2A" and "1A1B", and 0b1111111 all seven.
// Reordering SQUADS therefore changes what the masks below mean.
t::PropertyWriter wave(t::PackageWriter& w, std::int32_t mask, std::int32_t most)
{
    t::PropertyWriter element(w);
    element.add_int("WaveMask", mask).add_int("WaveMaxMonsters", most);
    return element;
}

// A squad as the served game's struct: one class, `count` of it.
t::PropertyWriter squad(t::PackageWriter& w, const char* zed_class, std::int32_t count)
{
    t::PropertyWriter element(w);
    // The count is a four-byte little-endian integer of which only the low byte is filled, so it
    // has to lie between 0 and 255.
    const ByteVec count_bytes{static_cast<std::uint8_t>(count), 0, 0, 0};
    // Both arrays have one element and belong together by position: the first count goes with the
    // first class.
    element.add_array("ZedClass", 1, t::fstring(zed_class)).add_array("NumZeds", 1, count_bytes);
    return element;
}

void game_type(t::PropertyWriter& p, t::PackageWriter& w)
{
    // A short game: one wave of five clots in squads of two (then the boss).
    // The longer ones bring in more kinds wave by wave, up to every one.
    p.add_struct_array("ShortWaves", {wave(w, 1, 5)});
    p.add_struct_array("NormalWaves", {wave(w, 0b11, 6), wave(w, 0b111, 8), wave(w, 0b1111, 8), wave(w, 0b1111111, 10)});
    // The last long wave clears bit 0, so the squad of two clots no longer appears and the other
    // six remain.
    p.add_struct_array("LongWaves", {wave(w, 0b11, 6), wave(w, 0b111, 8), wave(w, 0b1111, 8), wave(w, 0b11111, 10),
                                     wave(w, 0b111111, 10), wave(w, 0b1111111, 12), wave(w, 0b1111110, 12)});
    // The index is written with each string, and it is the bit number the wave masks use.
    for (std::uint32_t i = 0; i < SQUADS.size(); ++i)
        p.add_string("StandardMonsterSquads", SQUADS[i], i);
}

void monsters(t::PropertyWriter& p, t::PackageWriter& w)
{
    std::vector<t::PropertyWriter> letters;
    // A squad such as "1C1D" is a count and a letter in turn, so each letter used in SQUADS needs
    // its entry here.
    for (const auto& [mid, zed_class] : LETTERS) {
        t::PropertyWriter letter(w);
        letter.add_string("MID", mid).add_string("MClassName", zed_class);
        letters.push_back(std::move(letter));
    }
    p.add_struct_array("MonsterClasses", letters);
    p.add_struct_array("FinalSquads", {squad(w, CLOT, 2)});
    // The boss is named apart from the letters, so no squad string can call for it.
    p.add_string("EndGameBossClass", "BHChar.ZombieBoss_STANDARD");
}

constexpr std::uint32_t PICTURE_SIDE = 256;

// A dark ground of soft rings in the match's colour with its word across the middle.
TexelAt picture_texels(bool victory)
{
    const auto ground = [victory](std::uint32_t x, std::uint32_t y) {
        const int dx = static_cast<int>(x) - 128, dy = static_cast<int>(y) - 128;
        // The squared distance from the middle is cut into steps of 180, which alternate between
        // 70 and 110. At 10 pixels 100 / 180 = 0 gives 70, at 15 pixels 225 / 180 = 1 gives 110.
        // Because the distance is squared, the rings get thinner outwards.
        const auto ring = static_cast<std::uint8_t>(70 + ((dx * dx + dy * dy) / 180) % 2 * 40);
        return victory ? Texel{30, ring, 30, 255} : Texel{30, 30, ring, 255};
    };
    // The word is rendered once here, not for each texel, and with_words() keeps its own copy, so
    // this local may go out of scope.
    const Coverage word = text_coverage(victory ? "VICTORY" : "DEFEAT", 44, true);
    return with_words(ground, word, {0.5f, 0.5f}, PICTURE_SIDE, PICTURE_SIDE, {235, 245, 255, 255}, {10, 10, 10, 255});
}

// Builds from the inside out, since each object needs the reference of the one it shows: picture
// and overlay first, then the oscillator around the overlay, then the combiner of both. The name
// prefix keeps the victory and defeat objects apart within one package.
void add_picture(t::PackageWriter& writer, const char* name, bool victory)
{
    const std::string base = std::string(name) + "Picture";
    const std::int32_t picture =
        add_sized_texture(writer, base, PICTURE_SIDE, PICTURE_SIDE, picture_texels(victory));
    const std::string glow = std::string(name) + "Glow";
    const std::int32_t overlay = add_mipped_texture(writer, glow.c_str(), rgba8_of([](std::uint32_t x, std::uint32_t) {
        // Brightness climbs by two a column, from 0 to 254 at column 127; the cast to a byte would
        // start it again at 128.
        const std::uint8_t v = static_cast<std::uint8_t>(x * 2);
        return Texel{v, v, v, 0};
    }));
    const std::string wobble = std::string(name) + "Wobble";
    const std::int32_t oscillator = add_object(writer, "TexOscillator", wobble.c_str(), [&](t::PropertyWriter& o) {
        // Only the U rate and amplitude differ from 0, so the overlay sways sideways and never up
        // or down.
        o.add_object("Material", overlay)
            .add_float("UOscillationRate", 0.5f)
            .add_float("VOscillationRate", 0.0f)
            .add_float("UOscillationAmplitude", 0.02f)
            .add_float("VOscillationAmplitude", 0.0f);
    });
    const std::string combiner = std::string(name) + "Combiner";
    add_object(writer, "Combiner", combiner.c_str(), [&](t::PropertyWriter& p) {
        p.add_byte("CombineOperation", 3).add_object("Material1", picture).add_object("Material2", oscillator);
    });
}

} // namespace

void add_game_type_classes(t::PackageWriter& writer, std::string_view package)
{
    if (package != "BHMod")
        return;
    t::add_script_classes(writer, {{"BHGameType", "Engine.Actor", game_type},
                                   {"BHMonstersCollection", "Engine.Actor", monsters}});
}

ByteVec map_end_package()
{
    t::PackageWriter writer;
    add_picture(writer, "Victory", true);
    add_picture(writer, "Defeat", false);
    return writer.build();
}

} // namespace havenrun::sample
