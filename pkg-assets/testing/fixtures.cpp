#include "pkg_assets_testing/fixtures.hpp"

namespace pkg_assets::testing {

reader::Result<package::SharedPackage> load_bytes(ByteVec bytes, std::string name)
{
    auto parsed = package::parse_package(std::move(bytes));
    if (!parsed)
        return std::unexpected(parsed.error());
    return package::make_loaded_package(std::move(name), std::move(*parsed));
}

} // namespace pkg_assets::testing
