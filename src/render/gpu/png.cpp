/*
 * Checks a captured picture's size, then writes it as a PNG through libpng and a C file handle.
 * write_png owns the file and the table of row pointers, while encode owns the libpng structs and
 * reports failure as false. The result counts as success when encoding, flushing and closing have
 * all worked.
 */
#include "render/gpu/png.hpp"

#include <pkg_assets/platform.hpp>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace render::gpu {
namespace {

// libpng reports errors by longjmp; this runs every libpng call inside one
// setjmp frame with no C++ objects that need unwinding.
bool encode(std::FILE* file, const CapturedImage& image, png_bytep* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error in a later call jumps back here with a nonzero value, so this branch frees
    // both structs for all of them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::expected<void, std::string> write_png(const std::filesystem::path& path, const CapturedImage& image)
{
    // Widening to size_t first keeps the product out of 32-bit arithmetic. A 2 by 2 picture needs
    // 2 * 2 * 4 = 16 bytes.
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return std::unexpected(std::string{"picture has no pixels or a wrong byte count"});
    std::FILE* file = pkg_assets::platform::open_file(path, "wb");
    if (!file)
        return std::unexpected("cannot open " + path.string() + ": " + std::strerror(errno));
    // The vector lives here, outside encode, so a longjmp cannot skip its destructor. For a width
    // of 2, the rows start at bytes 0, 8, 16 and so on.
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.rgba.data() + std::size_t{y} * image.width * 4);
    const bool encoded = encode(file, image, rows.data());
    // Flushing and closing run even after a failed encode, so the handle is released on that path
    // too.
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !flushed || !closed)
        return std::unexpected("cannot write " + path.string());
    return {};
}

} // namespace render::gpu
