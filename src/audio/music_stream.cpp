// A streamed song as a source of the output mix: Ogg Vorbis decoded on the
// output thread, converted to the output's stereo rate, scaled by its gain.
#include "audio/music.hpp"

#include "base/event_log.hpp"

#include <pkg_assets/package_set.hpp>
#include <pkg_assets/platform.hpp>
#include <pkg_assets/text_format.hpp>

#include <SDL.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <vector>

namespace audio::music {
namespace {

// A code without a case keeps its number in the text, as in "decoder error -131".
std::string vorbis_error_text(int code)
{
    switch (code) {
    case OV_EREAD: return "read error";
    case OV_ENOTVORBIS: return "not Vorbis data";
    case OV_EVERSION: return "Vorbis version mismatch";
    case OV_EBADHEADER: return "invalid Vorbis header";
    case OV_EFAULT: return "internal decoder fault";
    default: return "decoder error " + std::to_string(code);
    }
}

// Owns an opened Ogg Vorbis file. MusicSource holds it by unique_ptr, so moving the source into
// the mixer moves only a pointer and ov_clear runs once. ov_clear also closes the FILE, since
// OV_CALLBACKS_DEFAULT gives it fclose.
struct VorbisFile {
    OggVorbis_File file{};
    ~VorbisFile() { ov_clear(&file); }
};

struct StreamDeleter {
    void operator()(SDL_AudioStream* stream) const { SDL_FreeAudioStream(stream); }
};

// One song: decodes ahead only as far as the output asks.
struct MusicSource {
    std::unique_ptr<VorbisFile> vorbis;
    std::unique_ptr<SDL_AudioStream, StreamDeleter> converter;
    int channels = 2;
    SongStream shared;
    // Set once decoding has ended and the converter is flushed; after that only the converter's
    // leftovers are played.
    bool drained = false;
    std::vector<float> interleaved{};

    // Decodes one block into the converter; false at the end of the file.
    bool decode_more()
    {
        float** pcm = nullptr;
        int section = 0;
        const long frames = ov_read_float(&vorbis->file, &pcm, 4096, &section);
        if (frames == OV_HOLE)
            return true; // a gap in the data: go on with what follows
        // Zero is the end of the file, and the remaining negative codes land here too, so a read
        // failure part-way ends the song as its last frame would.
        if (frames <= 0)
            return false;
        interleaved.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
        // The decoder gives one array per channel while the converter takes interleaved samples:
        // in stereo, the right sample of frame 3 is pcm[1][3] and goes to index 3 * 2 + 1 = 7.
        for (long f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<std::size_t>(f * channels + c)] = pcm[c][f];
        SDL_AudioStreamPut(converter.get(), interleaved.data(), static_cast<int>(interleaved.size() * sizeof(float)));
        return true;
    }

    bool operator()(std::span<float> out)
    {
        // A lone flag that publishes no other data, so relaxed order is enough. Nothing is written
        // to `out` here because mix_sources has already cleared it; returning false drops the
        // source and closes its file.
        if (shared.stop->load(std::memory_order_relaxed))
            return false;
        const int wanted = static_cast<int>(out.size_bytes());
        // Counted in converted bytes, because a decoded block changes size when it is resampled:
        // 1024 stereo output frames need 8192 bytes, however many input frames that takes.
        while (!drained && SDL_AudioStreamAvailable(converter.get()) < wanted) {
            if (!decode_more()) {
                // The resampler holds back some input while it waits for more; without the flush
                // the song's last moments would stay inside it.
                SDL_AudioStreamFlush(converter.get());
                drained = true;
            }
        }
        const int got = std::max(SDL_AudioStreamGet(converter.get(), out.data(), wanted), 0);
        const std::size_t samples = static_cast<std::size_t>(got) / sizeof(float);
        for (std::size_t i = 0; i < samples; ++i)
            out[i] *= shared.gain->load(std::memory_order_relaxed);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(samples), out.end(), 0.0f);
        // A short read happens only after draining (or on a converter error), so it marks the end.
        // A song that ends exactly on a block boundary returns true here and ends on the next call
        // with silence.
        return got == wanted;
    }
};

} // namespace

std::optional<SongStream> open_song_stream(const Audio& audio, const std::filesystem::path& path)
{
    // Checked as packages are: a pipe would hang the frame, a huge sparse file the decoder.
    const auto opened = pkg_assets::platform::open_regular_file(path, pkg_assets::package_set::PACKAGE_FILE_LIMIT);
    if (!opened) {
        havenrun::write_event("music_error", "file=" + pkg_assets::text::quoted(path.string()) +
                                                 " reason=" + pkg_assets::text::quoted(opened.error()));
        return std::nullopt;
    }
    std::FILE* file = *opened;
    auto vorbis = std::make_unique<VorbisFile>();
    if (const int error = ov_open_callbacks(file, &vorbis->file, nullptr, 0, OV_CALLBACKS_DEFAULT); error < 0) {
        // A failed open leaves the FILE with the caller; after a successful one it belongs to the
        // decoder and must not be closed here.
        std::fclose(file);
        vorbis.release(); // never opened: nothing to clear
        havenrun::write_event("music_error", "file=" + pkg_assets::text::quoted(path.string()) +
                                                 " reason=" + pkg_assets::text::quoted(vorbis_error_text(error)));
        return std::nullopt;
    }
    const vorbis_info* info = ov_info(&vorbis->file, -1);
    SDL_AudioStream* converter =
        info ? SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(info->channels), static_cast<int>(info->rate),
                                  AUDIO_F32SYS, output_channels, static_cast<int>(audio.output_rate))
             : nullptr;
    if (!converter) {
        havenrun::write_event("music_error", "file=" + pkg_assets::text::quoted(path.string()) + " reason=" +
                                                 pkg_assets::text::quoted(info ? SDL_GetError() : "no stream info"));
        return std::nullopt;
    }
    // Shared ownership lets the main thread set the gain or the stop flag even after the mixer has
    // dropped the source. Gain 0 keeps the song silent until a fade raises it.
    SongStream shared{std::make_shared<std::atomic<float>>(0.0f), std::make_shared<std::atomic<bool>>(false)};
    MusicSource source{.vorbis = std::move(vorbis), .converter = {converter, {}}, .channels = info->channels,
                       .shared = shared};
    if (audio.mixer)
        add_source(*audio.mixer, std::move(source));
    return shared;
}

} // namespace audio::music
