/*
 * Turns float samples into the bytes of an Ogg Vorbis stream in memory, and makes test tones to
 * feed it. encode_ogg sets up an Encoder, flushes the three Vorbis headers, feeds the samples in
 * blocks and lets drain move finished packets into pages, whose bytes collect in `out`. The result
 * can go straight to write_file.
 */
#include "support/audio/ogg_writer.hpp"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace audio_test {
namespace {

// The page points into the stream's own storage, so its bytes are copied here before the next
// libogg call can reuse it.
void append_page(std::vector<unsigned char>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Owns the codec states of one encoding. The zero initialisers matter: when encode_ogg returns
// early, the destructor runs on members that were never set up.
struct Encoder {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    std::vector<unsigned char> out;

    // Clears in the reverse order of the setup, since the block refers to the dsp state and that
    // refers to the info.
    ~Encoder()
    {
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }

    // Runs after each vorbis_analysis_wrote. pageout yields a page once enough data has gathered,
    // so a remainder stays in the stream for a later call or for the last flush.
    void drain()
    {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream, &page))
                    append_page(out, page);
            }
        }
    }
};

} // namespace

std::vector<unsigned char> encode_ogg(int channels, long rate, const std::vector<float>& interleaved)
{
    Encoder e;
    vorbis_info_init(&e.info);
    if (vorbis_encode_init_vbr(&e.info, channels, rate, 0.9f) != 0)
        return {};
    vorbis_comment_init(&e.comment);
    vorbis_analysis_init(&e.dsp, &e.info);
    vorbis_block_init(&e.dsp, &e.block);
    ogg_stream_init(&e.stream, 1234);
    ogg_packet header, comment_header, code_header;
    vorbis_analysis_headerout(&e.dsp, &e.comment, &header, &comment_header, &code_header);
    ogg_stream_packetin(&e.stream, &header);
    ogg_stream_packetin(&e.stream, &comment_header);
    ogg_stream_packetin(&e.stream, &code_header);
    ogg_page page;
    // Flushing forces the headers out now, because Vorbis audio has to begin on a fresh page.
    while (ogg_stream_flush(&e.stream, &page))
        append_page(e.out, page);

    // The division drops an incomplete last frame. 2500 frames go in as blocks of 1024, 1024 and
    // 452.
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at < frames; at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, frames - at);
        float** buffer = vorbis_analysis_buffer(&e.dsp, static_cast<int>(n));
        for (std::size_t f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c)
                buffer[c][f] = interleaved[(at + f) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        vorbis_analysis_wrote(&e.dsp, static_cast<int>(n));
        e.drain();
    }
    // Zero samples mark the end of the stream, which makes the encoder release what it still holds
    // back.
    vorbis_analysis_wrote(&e.dsp, 0);
    e.drain();
    while (ogg_stream_flush(&e.stream, &page))
        append_page(e.out, page);
    // A plain return of a member would copy the bytes.
    return std::move(e.out);
}

std::vector<float> sine(int channels, long rate, float hertz, float amplitude, float seconds)
{
    const auto frames = static_cast<std::size_t>(static_cast<float>(rate) * seconds);
    std::vector<float> samples;
    samples.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        // Time comes from the frame index, so no rounding error adds up over a long tone.
        const double t = static_cast<double>(f) / static_cast<double>(rate);
        const auto value = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hertz * t));
        for (int c = 0; c < channels; ++c)
            samples.push_back(value);
    }
    return samples;
}

void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

} // namespace audio_test
