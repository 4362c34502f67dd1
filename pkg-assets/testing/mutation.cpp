/*
 * Runs a callback on damaged variants of some bytes, to exercise parsers with broken input.
 * for_each_mutation seeds one generator and draws every mutant from it, so the same bytes, seed,
 * count and hot offsets give the same sequence. Each mutant starts from the unchanged original;
 * damage does not pile up. for_each_export_mutation applies this to one export's data and hands
 * over whole rebuilt packages.
 */
#include "pkg_assets_testing/mutation.hpp"

#include <algorithm>
#include <array>
#include <random>

namespace pkg_assets::testing {
namespace {

constexpr std::array<std::uint8_t, 8> extreme_bytes{0x00, 0xFF, 0x7F, 0x80, 0x40, 0xC0, 0x01, 0xFE};
constexpr std::array<std::uint32_t, 10> extreme_words{0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0u,        1u,
                                                      10'000'001u, 0x00FFFFFFu, 0xFFFFFFF0u, 100'001u, 0x7FFFu};

using Rng = std::mt19937_64;

std::size_t pick(Rng& rng, std::size_t bound)
{
    return bound == 0 ? 0 : static_cast<std::size_t>(rng() % bound);
}

void put_u32(ByteVec& b, std::size_t at, std::uint32_t v)
{
    // Little-endian, and cut off at the end of the buffer: at the last byte just the lowest 8 bits
    // are written.
    for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

ByteVec mutate(std::span<const std::uint8_t> original, Rng& rng, std::span<const std::size_t> hot)
{
    ByteVec b(original.begin(), original.end());
    if (b.empty())
        return ByteVec{static_cast<std::uint8_t>(rng())};
    // When hot offsets are given, one draw in three aims at one of them, clamped to the last byte;
    // the rest pick any position. Bit flips and truncation do not use it.
    const std::size_t at = !hot.empty() && rng() % 3 == 0 ? std::min(hot[pick(rng, hot.size())], b.size() - 1)
                                                          : pick(rng, b.size());
    switch (rng() % 8) {
    case 0: // a few bit flips
        for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i)
            b[pick(rng, b.size())] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
    case 1: // truncation
        b.resize(pick(rng, b.size()));
        break;
    case 2: // one extreme byte
        b[at] = extreme_bytes[pick(rng, extreme_bytes.size())];
        break;
    case 3: // a 4-byte length field
        put_u32(b, at, extreme_words[pick(rng, extreme_words.size())]);
        break;
    case 4: { // a field off by a little
        // From -4 to 4. The sum wraps as unsigned, so a field of 2 with -4 becomes 0xFFFFFFFE.
        const auto delta = static_cast<std::int32_t>(rng() % 9) - 4;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i)
            v |= std::uint32_t{b[at + i]} << (8 * i);
        put_u32(b, at, v + static_cast<std::uint32_t>(delta));
        break;
    }
    case 5: { // a compact index made huge, negative or over-long
        static constexpr std::array<std::array<std::uint8_t, 5>, 4> forms{{
            {0x7F, 0xFF, 0xFF, 0xFF, 0x0F}, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
            {0x40, 0x80, 0x80, 0x80, 0x80}, {0xC0, 0x80, 0x80, 0x80, 0x10},
        }};
        const auto& form = forms[pick(rng, forms.size())];
        // Writes just the first 1 to 5 bytes of the form, so the encoding may run on into the
        // bytes already there.
        const std::size_t length = 1 + pick(rng, form.size());
        for (std::size_t i = 0; i < length && at + i < b.size(); ++i)
            b[at + i] = form[i];
        break;
    }
    case 6: { // a run removed
        // Stops at the end of the buffer: in 10 bytes with at 7, at most 3 are removed.
        const std::size_t length = std::min<std::size_t>(1 + pick(rng, 16), b.size() - at);
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
        break;
    }
    default: { // a run duplicated
        const std::size_t length = std::min<std::size_t>(1 + pick(rng, 16), b.size() - at);
        // Copied out first, since insert must not be given iterators into the vector it changes.
        const ByteVec run(b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(at + length));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        break;
    }
    }
    return b;
}

} // namespace

void for_each_mutation(std::span<const std::uint8_t> bytes, std::uint64_t seed, int count,
                       const std::function<void(std::span<const std::uint8_t>)>& fn, std::span<const std::size_t> hot)
{
    Rng rng(seed);
    for (int i = 0; i < count; ++i) {
        // Every mutant is its own heap block, so the sanitizer sees any read past its end.
        const ByteVec mutant = mutate(bytes, rng, hot);
        fn(mutant);
    }
}

void for_each_export_mutation(PackageWriter& writer, std::int32_t ref, std::uint64_t seed, int count,
                              const std::function<void(const ByteVec&)>& fn)
{
    // A copy, because each round overwrites the export's data.
    const ByteVec original = writer.export_spec(ref).data;
    for_each_mutation(original, seed, count, [&](std::span<const std::uint8_t> mutant) {
        writer.export_spec(ref).data.assign(mutant.begin(), mutant.end());
        // build() derives size and offsets from the new data, so the tables fit a longer or
        // shorter mutant unless the spec overrides them.
        fn(writer.build());
    });
    writer.export_spec(ref).data = original;
}

} // namespace pkg_assets::testing
