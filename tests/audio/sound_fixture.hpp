#pragma once
// Sound packages and clips for the audio tests, built with the project's
// package and WAVE writers.
#include "audio/mixer.hpp"

#include <pkg_assets/text_read.hpp>
#include <pkg_assets_testing/asset_builders.hpp>
#include <pkg_assets_testing/install_writer.hpp>
#include <pkg_assets_testing/package_writer.hpp>
#include <pkg_assets_testing/property_writer.hpp>
#include <pkg_assets_testing/wav_builder.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace audio_test {

using pkg_assets::testing::ByteVec;

inline ByteVec wav(std::uint16_t channels, std::uint32_t rate, const std::vector<std::int16_t>& samples,
                   std::optional<std::pair<std::uint32_t, std::uint32_t>> loop = std::nullopt)
{
    pkg_assets_testing::WavBuilder builder;
    builder.fmt(1, channels, rate, 16);
    std::vector<std::uint8_t> body;
    for (const std::int16_t s : samples) {
        body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
        body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    builder.data(body);
    if (loop)
        builder.smpl(1, loop->first, loop->second);
    return builder.bytes;
}

// One export of a sound package: a Sound (with its WAVE bytes), a SoundGroup
// (members by export position) or an export of another class.
struct ExportDef {
    std::string name;
    std::string class_name = "Sound";
    ByteVec wav;
    float weight = 1.0f;
    std::vector<int> members; // positions in the package's export list
};

inline ByteVec sound_package(const std::vector<ExportDef>& exports)
{
    namespace t = pkg_assets::testing;
    t::PackageWriter writer;
    const ByteVec no_properties = t::PropertyWriter(writer).bytes();
    for (const ExportDef& def : exports) {
        ByteVec data = no_properties;
        ByteVec body;
        if (def.class_name == "Sound") {
            body = t::sound_body({.file_type = writer.name("WAV"), .weight = def.weight, .data = def.wav});
        } else if (def.class_name == "SoundGroup") {
            t::ByteWriter w;
            w.compact(static_cast<std::int32_t>(def.members.size()));
            for (const int member : def.members)
                w.compact(member + 1);
            body = w.take();
        }
        data.insert(data.end(), body.begin(), body.end());
        writer.add_export(
            t::ExportSpec{.class_ref = writer.import_class("Engine", def.class_name), .name = def.name, .data = data});
    }
    return writer.build();
}

// A clip of constant samples, for mixer tests that need no package.
inline audio::SharedClip constant_clip(float value, std::size_t frames, std::uint32_t channels = 1,
                                       std::uint32_t rate = 44100)
{
    auto clip = std::make_shared<audio::SoundClip>();
    clip->samples.assign(frames * channels, value);
    clip->channels = channels;
    clip->sample_rate = rate;
    return clip;
}

// A bank entry under `name` with these clips as its variants, without packages.
inline void put_sound(audio::SoundBank& bank, const std::string& name, std::vector<audio::SoundVariant> variants)
{
    bank.sounds[pkg_assets::text::ascii_lower(name)] =
        audio::BankEntry{{}, std::make_shared<const audio::BankSound>(audio::BankSound{std::move(variants)})};
}

} // namespace audio_test
