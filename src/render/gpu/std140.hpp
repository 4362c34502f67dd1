#pragma once
// Uniform blocks in the std140 layout, written byte by byte. Owners spell out
// their blocks' offsets; `place` derives each offset by the std140 rules so a
// static_assert can hold the two together at compile time, and `Std140Writer`
// puts little-endian values at those offsets whatever the host's layout.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace render::gpu::std140 {

// Base alignments of the member kinds blocks use.
enum class Member : std::uint8_t { Scalar, Vec4, Struct };

constexpr std::size_t alignment(Member kind)
{
    return kind == Member::Scalar ? 4 : 16;
}

constexpr std::size_t align_up(std::size_t offset, std::size_t to)
{
    return (offset + to - 1) / to * to;
}

// Where a member of `kind` goes when the previous member ended at `end`.
constexpr std::size_t place(std::size_t end, Member kind)
{
    return align_up(end, alignment(kind));
}

// Writes into a byte buffer that is grown, zero-filled, to the block's size.
class Writer {
public:
    Writer(std::vector<std::uint8_t>& bytes, std::size_t size) : bytes_(bytes)
    {
        if (bytes_.size() < size)
            bytes_.resize(size, 0);
    }
    void u32(std::size_t offset, std::uint32_t value)
    {
        for (std::size_t i = 0; i < 4; ++i)
            bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void f32(std::size_t offset, float value) { u32(offset, std::bit_cast<std::uint32_t>(value)); }
    void vec4(std::size_t offset, const std::array<float, 4>& value)
    {
        for (std::size_t i = 0; i < 4; ++i)
            f32(offset + 4 * i, value[i]);
    }
    void uvec4(std::size_t offset, const std::array<std::uint32_t, 4>& value)
    {
        for (std::size_t i = 0; i < 4; ++i)
            u32(offset + 4 * i, value[i]);
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

} // namespace render::gpu::std140
