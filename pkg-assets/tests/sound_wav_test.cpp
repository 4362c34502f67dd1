/*
 * Runs parse_wav on byte arrays put together chunk by chunk with WavBuilder. One test pins down
 * the error for each refused input, and the other the decoded samples, the loop and the handling
 * of odd, short or oversized chunks. The parser walks the chunks first and judges the format
 * afterwards, so the order in which chunks are added is part of several cases.
 */
#include "pkg_assets/sound.hpp"
#include "pkg_assets_testing/wav_builder.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::sound {
namespace {

using pkg_assets_testing::WavBuilder;
using Bytes = std::vector<std::uint8_t>;

// Success and failure both become a string, so one table can hold accepted and refused files.
std::string error_of(const Bytes& bytes)
{
    const auto result = parse_wav(bytes);
    return result ? std::string("ok") : result.error();
}

TEST(ParseWav, RefusesWithTheFirstFailingCheck)
{
    // A PCM fmt body has 16 bytes. At 14 the chunk is skipped as if absent, so the error is the
    // absent fmt and not format tag 0.
    Bytes short_fmt_body(14, 0);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string want;
    };
    // The order of checks shows in files with two faults: with neither chunk present fmt is
    // reported first, and 32-bit float is refused for its tag before its sample size. An empty
    // data chunk counts as present, which leaves the format as the reason for refusal.
    const Case cases[] = {
        {"11 bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, "not a RIFF/WAVE file"},
        {"wrong magic", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a RIFF/WAVE file"},
        {"header only", WavBuilder().bytes, "no fmt chunk"},
        {"fmt of 14 bytes is ignored", WavBuilder().chunk("fmt ", short_fmt_body).data({1, 2}).bytes, "no fmt chunk"},
        {"no data", WavBuilder().fmt(1, 1, 22050, 16).bytes, "no data chunk"},
        {"float samples", WavBuilder().fmt(3, 1, 22050, 32).data({}).bytes, "format tag 3 is not PCM"},
        {"extensible", WavBuilder().fmt(65534, 2, 44100, 16).data({}).bytes, "format tag 65534 is not PCM"},
        {"zero channels", WavBuilder().fmt(1, 0, 22050, 16).data({}).bytes, "bad format: 0 channels at 22050 Hz"},
        {"zero rate", WavBuilder().fmt(1, 2, 0, 16).data({}).bytes, "bad format: 2 channels at 0 Hz"},
        {"24-bit", WavBuilder().fmt(1, 1, 22050, 24).data({}).bytes, "24-bit samples"},
        {"8-bit mono", WavBuilder().fmt(1, 1, 11025, 8).data({1}).bytes, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.bytes), c.want);
    }
}

TEST(ParseWav, DecodesSamplesLoopsAndTruncation)
{
    {
        SCOPED_TRACE("8-bit unsigned samples");
        // Unsigned bytes are centred and scaled as (b - 128) * 256, so 255 becomes 127 * 256 =
        // 32512 and not 32767.
        const auto sound = parse_wav(WavBuilder().fmt(1, 1, 11025, 8).data({0, 128, 255}).bytes);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{-32768, 0, 32512}));
        EXPECT_EQ(sound->sample_rate, 11025u);
        EXPECT_EQ(sound->bits_per_sample, 8);
        EXPECT_FALSE(sound->sample_loop);
    }
    {
        SCOPED_TRACE("16-bit with an odd data size: last byte dropped, pad byte skipped");
        // 0x01 0x80 is 0x8001, or -32767, and 0x55 is half a sample. The five data bytes are
        // followed by a pad byte; without skipping it the walk would miss the smpl chunk and its
        // loop.
        const auto sound = parse_wav(
            WavBuilder().fmt(1, 2, 44100, 16).data({0x01, 0x80, 0xff, 0x7f, 0x55}).smpl(1, 10, 20).bytes);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{-32767, 32767}));
        EXPECT_EQ(sound->channels, 2);
        ASSERT_TRUE(sound->sample_loop);
        EXPECT_EQ(*sound->sample_loop, (std::pair<std::uint32_t, std::uint32_t>{10, 20}));
    }
    {
        SCOPED_TRACE("smpl with loop count 0 gives no loop; a short smpl is ignored");
        // The second smpl has 59 bytes, one short of the 36-byte header plus one 24-byte loop. Its
        // bytes are all 1, so reading it anyway would give a nonzero loop count.
        const auto sound = parse_wav(
            WavBuilder().fmt(1, 1, 8000, 16).data({}).smpl(0, 1, 2).chunk("smpl", Bytes(59, 1)).bytes);
        ASSERT_TRUE(sound);
        EXPECT_FALSE(sound->sample_loop);
    }
    {
        SCOPED_TRACE("data declaring 1000 bytes with 600 present");
        // A declared size beyond the end is cut to the bytes present and flagged, not refused.
        const auto sound = parse_wav(WavBuilder().fmt(1, 1, 8000, 8).chunk("data", Bytes(600, 128), 1000).bytes);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->samples.size(), 600u);
        EXPECT_TRUE(sound->data_truncated);
    }
    {
        SCOPED_TRACE("unknown chunks stepped over, later fmt replaces earlier");
        // LIST has an odd size, so its pad byte must be skipped as well. With the first fmt still
        // in force, {1, 0} would decode as two 8-bit samples instead of the single value 1.
        const auto sound = parse_wav(
            WavBuilder().chunk("LIST", {1, 2, 3}).fmt(1, 1, 8000, 8).fmt(1, 1, 16000, 16).data({1, 0}).bytes);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->sample_rate, 16000u);
        EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{1}));
    }
    {
        SCOPED_TRACE("a chunk size near 4 GiB ends the walk without wrapping");
        // In 32 bits, 0xFFFFFFFF plus the 8-byte chunk header wraps to 7, which would send the
        // walk to a wrong place. The fmt and data chunks come earlier, so the file still parses.
        const auto sound =
            parse_wav(WavBuilder().fmt(1, 1, 8000, 8).data({1}).chunk("junk", {}, 0xFFFFFFFF, false).bytes);
        ASSERT_TRUE(sound);
    }
}

} // namespace
} // namespace pkg_assets::sound
