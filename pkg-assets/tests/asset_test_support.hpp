#pragma once
// Small helpers shared by the asset reader tests.
#include "pkg_assets/package.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pkg_assets::asset_tests {

using testing::ByteVec;
using testing::PackageWriter;
using testing::PropertyWriter;

// The shared package of written bytes; a parse failure fails the test.
inline package::SharedPackage load_bytes(const ByteVec& bytes, const std::string& name = "Test")
{
    auto loaded = testing::load_bytes(bytes, name);
    if (!loaded) {
        ADD_FAILURE() << "package does not parse: " << reader::format_read_error(loaded.error());
        return nullptr;
    }
    return *loaded;
}

inline ByteVec join(ByteVec a, const ByteVec& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The error text of a failed read, or "ok".
template <typename Result>
std::string error_text(const Result& result)
{
    return result ? std::string("ok") : reader::format_read_error(result.error());
}

// The error text without its position.
template <typename Result>
std::string error_kind(const Result& result)
{
    return result ? std::string("ok") : reader::read_error_kind_text(result.error());
}

} // namespace pkg_assets::asset_tests
