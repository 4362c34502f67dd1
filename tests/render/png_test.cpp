// PNG files of captured pictures read back with libpng.
#include "render/gpu/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

namespace render::gpu {
namespace {

// Round-trips a small picture through write_png and libpng's own reader, then checks that
// malformed pictures and an unwritable path are refused. The process id in the file name keeps
// test processes running side by side from overwriting each other's files.
std::filesystem::path temp_file(const char* name)
{
    return std::filesystem::temp_directory_path() / (std::string{"havenrun_png_"} + std::to_string(::getpid()) + name);
}

TEST(WritePng, RoundTripsRgbaPixels)
{
    CapturedImage image{3, 2, {}};
    // Every channel but blue changes per pixel, so swapped pixels or channels show up: pixel 2 is
    // 80, 253, 7, 202.
    for (int i = 0; i < 6; ++i)
        image.rgba.insert(image.rgba.end(), {std::uint8_t(i * 40), std::uint8_t(255 - i), 7, std::uint8_t(200 + i)});
    const auto path = temp_file("a.png");
    ASSERT_TRUE(write_png(path, image));

    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
    EXPECT_EQ(read.width, 3u);
    EXPECT_EQ(read.height, 2u);
    read.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on the format, so that is set first: 3 * 2 * 4 = 24 bytes.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(pixels, image.rgba);
    std::filesystem::remove(path);
}

TEST(WritePng, RefusesBadPicturesAndUnwritablePaths)
{
    // 2 x 2 RGBA needs 16 bytes; 15 is one short.
    EXPECT_FALSE(write_png(temp_file("b.png"), CapturedImage{2, 2, std::vector<std::uint8_t>(15)}));
    EXPECT_FALSE(write_png(temp_file("c.png"), CapturedImage{}));
    EXPECT_FALSE(write_png("/nonexistent-folder/x.png", CapturedImage{1, 1, {1, 2, 3, 4}}));
}

} // namespace
} // namespace render::gpu
