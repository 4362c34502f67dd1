// The characters' ragdoll file, read whole once its size is known to be sane.
#include "zeds/ragdoll.hpp"

#include "pkg_assets/text_file.hpp"
#include "pkg_assets/text_read.hpp"

namespace zeds::ragdoll {

std::expected<pkg_assets::karma::KarmaAssets, std::string> read_ragdoll_file(const std::filesystem::path& path)
{
    const auto bytes = pkg_assets::files::read_text_file(path, RAGDOLL_FILE_LIMIT);
    if (!bytes)
        return std::unexpected(bytes.error().text);
    return pkg_assets::karma::parse_karma(pkg_assets::text::utf8_with_replacement(*bytes));
}

} // namespace zeds::ragdoll
