/*
 * Parses in-memory bytes into a package, and can wrap that result as a named shared package.
 */
#include "pkg_assets_testing/fixtures.hpp"

namespace pkg_assets::testing {

reader::Result<package::Package> parse_bytes(const ByteVec& bytes)
{
    return package::parse_package(package::FileBytes(bytes.begin(), bytes.end()));
}

reader::Result<package::SharedPackage> load_bytes(const ByteVec& bytes, std::string name)
{
    auto parsed = parse_bytes(bytes);
    if (!parsed)
        return std::unexpected(parsed.error());
    // Dereferencing `parsed` is valid only after the error return above.
    return package::make_loaded_package(std::move(name), std::move(*parsed));
}

} // namespace pkg_assets::testing
