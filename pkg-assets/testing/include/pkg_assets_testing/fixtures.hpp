#pragma once
// Turns written bytes into the reader's shared packages, for tests of decoders.
#include "pkg_assets/package.hpp"
#include "pkg_assets_testing/bytes.hpp"

#include <string>

namespace pkg_assets::testing {

// Parses the bytes as a package read from a file.
reader::Result<package::Package> parse_bytes(const ByteVec& bytes);
// Parses the bytes and shares them under the given name, as a package set would.
reader::Result<package::SharedPackage> load_bytes(const ByteVec& bytes, std::string name = "Test");

} // namespace pkg_assets::testing
