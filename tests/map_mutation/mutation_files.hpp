#pragma once
// Package files of an install read, written back and damaged one export at a
// time, for the hostile-bytes runs over the sample install.
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "sample_install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

namespace mutation_files {

namespace fs = std::filesystem;
using pkg_assets::testing::ByteVec;

inline ByteVec read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return ByteVec(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Where each export's data lies in a package file.
struct Slice {
    std::size_t offset = 0;
    std::size_t size = 0;
};

inline std::vector<Slice> export_slices(const ByteVec& bytes)
{
    std::vector<Slice> slices;
    const auto package = pkg_assets::testing::load_bytes(bytes, "Slices");
    if (!package)
        return slices;
    for (const auto& entry : (*package)->exports)
        if (entry.serial_size > 0 && std::size_t{entry.serial_offset} + entry.serial_size <= bytes.size())
            slices.push_back({entry.serial_offset, entry.serial_size});
    return slices;
}

// The file with one export's data replaced by a mutant of it, cut or padded
// with zeros to the original length so the export table still fits the file.
inline ByteVec with_slice(const ByteVec& file, Slice slice, std::span<const std::uint8_t> mutant)
{
    ByteVec out = file;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(slice.offset), slice.size, std::uint8_t{0});
    std::copy_n(mutant.begin(), std::min(mutant.size(), slice.size),
                out.begin() + static_cast<std::ptrdiff_t>(slice.offset));
    return out;
}

// A test suite over one fresh copy of the sample install, written before its
// first test and removed after its last.
class SampleInstallSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        temp_ = new pkg_assets::testing::TempDir();
        ASSERT_TRUE(havenrun::sample::write_sample_install(root()).has_value());
    }
    static void TearDownTestSuite()
    {
        delete temp_;
        temp_ = nullptr;
    }
    static fs::path root() { return temp_->path() / "install"; }

private:
    inline static pkg_assets::testing::TempDir* temp_ = nullptr;
};

} // namespace mutation_files
