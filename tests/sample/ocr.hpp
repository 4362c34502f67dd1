#pragma once
// What Debian's tesseract reads in a rectangle of a screenshot, and the box
// where two screenshots of one view differ.
#include "picture.hpp"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace havenrun::sample {

// The rectangle as a dark-on-white picture (each pixel as dark as it is near
// the text's colour `ink`), scaled up `scale` times inside a white margin,
// read by tesseract as one line (`psm` 7), a block (6) or scattered words
// (11). Empty when tesseract cannot run.
inline std::string read_text(const Picture& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                             std::uint32_t y1, Rgb ink, const std::filesystem::path& folder, int psm = 7,
                             std::uint32_t scale = 3)
{
    constexpr std::uint32_t margin = 8;
    x1 = std::min(x1, picture.width);
    y1 = std::min(y1, picture.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    const std::uint32_t w = (x1 - x0 + 2 * margin) * scale, h = (y1 - y0 + 2 * margin) * scale;
    std::vector<std::uint8_t> grey(std::size_t{w} * h, 255);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const long sx = static_cast<long>(x / scale) - margin, sy = static_cast<long>(y / scale) - margin;
            if (sx < 0 || sy < 0 || sx >= static_cast<long>(x1 - x0) || sy >= static_cast<long>(y1 - y0))
                continue;
            const Rgb c = pixel(picture, x0 + static_cast<std::uint32_t>(sx), y0 + static_cast<std::uint32_t>(sy));
            const int distance = std::abs(c.r - ink.r) + std::abs(c.g - ink.g) + std::abs(c.b - ink.b);
            grey[std::size_t{y} * w + x] = static_cast<std::uint8_t>(std::min(255, distance * 2));
        }
    const std::filesystem::path in = folder / "ocr_in.png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_GRAY;
    if (!png_image_write_to_file(&image, in.c_str(), 0, grey.data(), 0, nullptr))
        return {};
    const std::filesystem::path out = folder / "ocr_out";
    // One thread: tesseract's worker threads spin while they wait, and beside
    // a suite's other processes a reading then takes minutes instead of a second.
    const std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + in.string() + "' '" + out.string() + "' -l eng --psm " +
                                std::to_string(psm) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream text(out.string() + ".txt");
    std::stringstream all;
    all << text.rdbuf();
    return all.str();
}

struct Box {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 past the last pixel
    std::uint32_t pixels = 0;                     // how many differ
    std::uint32_t width() const { return x1 > x0 ? x1 - x0 : 0; }
    std::uint32_t height() const { return y1 > y0 ? y1 - y0 : 0; }
};

// The pixels where `a` and `b` differ by more than `threshold` in a channel, and their box.
inline Box difference_box(const Picture& a, const Picture& b, int threshold = 24)
{
    Box box{a.width, a.height, 0, 0, 0};
    if (a.width != b.width || a.height != b.height)
        return {};
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const Rgb p = pixel(a, x, y), q = pixel(b, x, y);
            if (std::abs(p.r - q.r) <= threshold && std::abs(p.g - q.g) <= threshold && std::abs(p.b - q.b) <= threshold)
                continue;
            ++box.pixels;
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x + 1);
            box.y1 = std::max(box.y1, y + 1);
        }
    return box.pixels ? box : Box{};
}

// How many distinct colours (each channel in steps of 16) `picture` shows in `box` where it differs from `plain`.
inline std::size_t shades_in(const Picture& picture, const Picture& plain, const Box& box, int threshold = 24)
{
    std::vector<int> seen;
    for (std::uint32_t y = box.y0; y < box.y1; ++y)
        for (std::uint32_t x = box.x0; x < box.x1; ++x) {
            const Rgb p = pixel(picture, x, y), q = pixel(plain, x, y);
            if (std::abs(p.r - q.r) <= threshold && std::abs(p.g - q.g) <= threshold && std::abs(p.b - q.b) <= threshold)
                continue;
            const int key = (p.r / 16) * 256 + (p.g / 16) * 16 + p.b / 16;
            if (std::ranges::find(seen, key) == seen.end())
                seen.push_back(key);
        }
    return seen.size();
}

} // namespace havenrun::sample
