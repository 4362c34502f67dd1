// Package loading against memcpy of the same bytes in the same run: reading a large package
// from disk, parsing its tables, loading it through a package set, writing it with the
// package writer, and decoding DXT mips. Each figure carries x_memcpy, its time divided by
// the time memcpy takes over the same bytes (for decoding: over the decoded pixels), copied
// once beside each iteration.
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/texture_decode.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using namespace pkg_assets;
namespace fs = std::filesystem;

constexpr int name_count = 200'000;
constexpr int import_count = 100'000;
constexpr int export_count = 100'000;
constexpr std::size_t export_data_size = 470;

// The large package: 200,000 names, 100,000 imports, 100,000 exports of 470 bytes each (54 MB).
testing::PackageWriter large_package_writer()
{
    testing::PackageWriter w;
    for (int i = 0; i < name_count; ++i)
        w.name(fmt::format("Name_{:06}", i));
    const std::int32_t core = w.name("Core");
    const std::int32_t package_word = w.name("Package");
    for (int i = 0; i < import_count; ++i)
        w.add_import({"Core", i % 2 ? "Class" : "Package", i == 0 ? 0 : -1, fmt::format("Name_{:06}", i)});
    (void)core;
    (void)package_word;
    testing::ByteVec data(export_data_size);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31);
    for (int i = 0; i < export_count; ++i)
        w.add_export({.class_ref = -(i % import_count + 1),
                      .outer = i < 100 ? 0 : i % 100 + 1,
                      .name = fmt::format("Name_{:06}", name_count - 1 - i),
                      .data = data});
    return w;
}

// Written once and kept beside the benchmark program, outside the source tree.
const fs::path& large_package_path()
{
    static const fs::path path = [] {
        const fs::path folder = fs::canonical("/proc/self/exe").parent_path() / "bench_cache";
        const fs::path file = folder / "large_package.u";
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            fs::create_directories(folder);
            const testing::ByteVec bytes = large_package_writer().build();
            const fs::path partial = folder / "large_package.u.partial";
            std::ofstream(partial, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            fs::rename(partial, file);
        }
        return file;
    }();
    return path;
}

const package::FileBytes& large_package_bytes()
{
    static const package::FileBytes bytes = [] {
        std::ifstream in(large_package_path(), std::ios::binary);
        return package::FileBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// memcpy between two warm buffers of the workload's size, timed once per iteration of the
// workload with the workload's clock paused: this machine's memory speed drifts by 2x over a
// run, and a reference taken at another moment would swing every ratio with it.
struct MemcpyReference {
    explicit MemcpyReference(std::size_t size) : from(size, 1), to(size, 2) {}
    std::vector<std::uint8_t> from;
    std::vector<std::uint8_t> to;
    double seconds = 0;
};

void time_reference_copy(benchmark::State& state, MemcpyReference& reference)
{
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(reference.to.data(), reference.from.data(), reference.from.size());
    benchmark::DoNotOptimize(reference.to.data());
    benchmark::ClobberMemory();
    reference.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
}

// Timed seconds over the reference copies' seconds of the same iterations.
void report_ratio(benchmark::State& state, const MemcpyReference& reference)
{
    // A rate counter is divided by the timed seconds; inverted it gives seconds over the value.
    state.counters["x_memcpy"] =
        benchmark::Counter(reference.seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::size_t table_bytes(const package::Package& p)
{
    // Names, imports and exports lie one after another before the export data.
    return p.exports.empty() ? p.data.size() : p.exports.front().serial_offset;
}

void copy_package_bytes(benchmark::State& state)
{
    const auto& bytes = large_package_bytes();
    std::vector<std::uint8_t> to(bytes.size());
    MemcpyReference reference(bytes.size());
    for (auto _ : state) {
        time_reference_copy(state, reference);
        std::memcpy(to.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    report_ratio(state, reference);
}
BENCHMARK(copy_package_bytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void parse_package_tables(benchmark::State& state)
{
    const auto& bytes = large_package_bytes();
    std::size_t tables = 0;
    std::optional<package::Package> previous;
    MemcpyReference reference(bytes.size());
    for (auto _ : state) {
        time_reference_copy(state, reference);
        // The copy handed over and the previous result's release are not part of parsing.
        state.PauseTiming();
        previous.reset();
        package::FileBytes copy = bytes;
        state.ResumeTiming();
        auto parsed = package::parse_package(std::move(copy));
        if (!parsed) {
            state.SkipWithError(reader::format_read_error(parsed.error()).c_str());
            return;
        }
        tables = table_bytes(*parsed);
        benchmark::DoNotOptimize(parsed->exports.data());
        previous.emplace(std::move(*parsed));
    }
    // Bytes per second over the tables alone.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tables));
    report_ratio(state, reference);
}
BENCHMARK(parse_package_tables)->Unit(benchmark::kMillisecond)->UseRealTime();

void read_package_file_bytes(benchmark::State& state)
{
    const fs::path& path = large_package_path();
    const std::size_t size = fs::file_size(path);
    MemcpyReference reference(size);
    for (auto _ : state) {
        time_reference_copy(state, reference);
        auto bytes = package_set::read_file_bytes(path);
        if (!bytes) {
            state.SkipWithError(bytes.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    report_ratio(state, reference);
}
BENCHMARK(read_package_file_bytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading, parsing and indexing the package, as a package set loads it.
void load_package_from_disk(benchmark::State& state)
{
    const fs::path& path = large_package_path();
    const std::size_t size = fs::file_size(path);
    MemcpyReference reference(size);
    for (auto _ : state) {
        time_reference_copy(state, reference);
        package_set::PackageSet set;
        auto loaded = package_set::read_package_file(set, path);
        if (!loaded) {
            state.SkipWithError(package_set::package_file_error_text(loaded.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(loaded->get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    report_ratio(state, reference);
}
BENCHMARK(load_package_from_disk)->Unit(benchmark::kMillisecond)->UseRealTime();

void write_large_package(benchmark::State& state)
{
    std::size_t size = 0;
    MemcpyReference reference(large_package_bytes().size());
    for (auto _ : state) {
        time_reference_copy(state, reference);
        const testing::ByteVec bytes = large_package_writer().build();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    report_ratio(state, reference);
}
BENCHMARK(write_large_package)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void decode_dxt_2048(benchmark::State& state)
{
    const auto format = static_cast<texture::TextureFormat>(state.range(0));
    const std::size_t block_bytes = format == texture::TextureFormat::Dxt1 ? 8 : 16;
    texture::Mip mip{std::vector<std::uint8_t>(512 * 512 * block_bytes), 2048, 2048};
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : mip.data) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    const std::size_t out_bytes = std::size_t{2048} * 2048 * 4;
    MemcpyReference reference(out_bytes);
    for (auto _ : state) {
        time_reference_copy(state, reference);
        benchmark::DoNotOptimize(texture::decode_mip(format, mip, std::nullopt));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out_bytes));
    report_ratio(state, reference);
}
BENCHMARK(decode_dxt_2048)
    ->Arg(static_cast<int>(pkg_assets::texture::TextureFormat::Dxt1))
    ->Arg(static_cast<int>(pkg_assets::texture::TextureFormat::Dxt5))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
