// The bytes an image's shape holds, as the upload checks them: the
// shader-building helpers make images of the window's shapes from zeros.
#include "render/gpu/types.hpp"
#include "render/gpu/upload.hpp"

#include <gtest/gtest.h>

namespace render::gpu {
namespace {

TEST(ImageDataSize, IsWhatTheUploadAsksForEveryShape)
{
    struct Case {
        PixelFormat format;
        std::uint32_t width, height, layers, levels;
        std::size_t bytes;
    };
    const Case cases[] = {
        {PixelFormat::Rgba8, 1, 1, 1, 1, 4},
        {PixelFormat::Rgba8, 64, 64, 1, 7, 4 * (4096 + 1024 + 256 + 64 + 16 + 4 + 1)},
        {PixelFormat::Rgba8, 8, 2, 1, 4, 4 * (16 + 4 + 2 + 1)},
        {PixelFormat::Bc1, 16, 16, 6, 5, 6 * 8 * (16 + 4 + 1 + 1 + 1)},
        {PixelFormat::Bc3, 8, 4, 1, 4, 16 * (2 + 1 + 1 + 1)},
    };
    for (const Case& c : cases) {
        ImageData shape{c.width, c.height, c.layers, c.levels};
        shape.format = c.format;
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " layers " << c.layers << " levels "
                                        << c.levels << " format " << int(c.format));
        EXPECT_EQ(image_data_size(shape), c.bytes);
        EXPECT_FALSE(image_byte_size(shape)); // no bytes yet
        shape.bytes.assign(image_data_size(shape), 0);
        const auto checked = image_byte_size(shape);
        ASSERT_TRUE(checked) << checked.error().message;
        EXPECT_EQ(*checked, c.bytes);
    }
}

} // namespace
} // namespace render::gpu
