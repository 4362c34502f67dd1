#pragma once
// PNG files of captured pictures (8-bit RGBA).
#include "render/gpu/types.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace render::gpu {

// Writes the picture as an 8-bit RGBA PNG, replacing the file. The file is
// complete when this returns; the error is a text for a person.
std::expected<void, std::string> write_png(const std::filesystem::path& path, const CapturedImage& image);

} // namespace render::gpu
