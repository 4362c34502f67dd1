#pragma once
// Screenshots of the real program as pixels, and shares of their rectangles.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace havenrun::sample {

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

inline Picture read_png(const std::filesystem::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

struct Rgb {
    int r, g, b;
};

inline Rgb pixel(const Picture& picture, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
    return {p[0], p[1], p[2]};
}

// The share of the pixels of a rectangle that pass `test`.
template <typename Test>
double share(const Picture& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Test test)
{
    int passed = 0, all = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x, ++all)
            passed += test(pixel(picture, x, y)) ? 1 : 0;
    return all ? static_cast<double>(passed) / all : 0.0;
}

inline double mean_brightness(const Picture& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1)
{
    double sum = 0;
    int count = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x, ++count) {
            const Rgb c = pixel(picture, x, y);
            sum += (c.r + c.g + c.b) / 3.0;
        }
    return count ? sum / count : 0.0;
}

// A rectangle of a picture in pixels, right and bottom edges excluded.
struct Rect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The box of a dumped hit or quad in a "menu_dump" or "launcher_dump" line,
// "label:(x0,y0)-(x1,y1)"; negative corners clamp to 0.
inline std::optional<Rect> dumped_box(const std::string& dump, const std::string& label)
{
    const std::regex pattern("[ \\[]" + std::regex_replace(label, std::regex(R"([.\[\]()])"), R"(\$&)") +
                             R"(:\((-?\d+),(-?\d+)\)-\((-?\d+),(-?\d+)\))");
    std::smatch match;
    if (!std::regex_search(dump, match, pattern))
        return std::nullopt;
    const auto at = [&](int i) { return static_cast<std::uint32_t>(std::max(0, std::stoi(match[i]))); };
    return Rect{at(1), at(2), at(3), at(4)};
}

template <typename Test>
double share_in(const Picture& picture, const Rect& box, Test test)
{
    return share(picture, box.x0, box.y0, std::min(box.x1, picture.width), std::min(box.y1, picture.height), test);
}

} // namespace havenrun::sample
