#pragma once
// Seeded hostile variants of valid bytes, for proving that readers end in a value
// or an error and never crash or read out of bounds (run under the sanitizers).
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <cstdint>
#include <functional>
#include <span>

namespace pkg_assets::testing {

// Calls fn with `count` mutants of `bytes`, the same ones for the same seed: bit flips,
// truncations, bytes overwritten with extreme values, 4-byte and compact-index length
// fields overwritten with huge, negative and off-by-one values, and runs of bytes
// duplicated or removed. `hot` offsets (such as known length fields) are hit more often.
void for_each_mutation(std::span<const std::uint8_t> bytes, std::uint64_t seed, int count,
                       const std::function<void(std::span<const std::uint8_t>)>& fn,
                       std::span<const std::size_t> hot = {});

// Calls fn with the writer's package bytes for each of `count` mutants of export `ref`'s data, the
// other exports as written; the export's data is restored afterwards.
void for_each_export_mutation(PackageWriter& writer, std::int32_t ref, std::uint64_t seed, int count,
                              const std::function<void(const ByteVec&)>& fn);

} // namespace pkg_assets::testing
