// Figures for the protocol's bytes: the size of a 40-zed snapshot (it must
// fit one datagram, at most 1,200 bytes before sealing) and the time to
// encode and decode it.
#include <benchmark/benchmark.h>

#include "net/protocol/codec.hpp"
#include "net/protocol/quantise.hpp"

#include <numbers>
#include <random>

namespace {

using namespace net::protocol;

constexpr std::size_t datagram_budget = 1200;

// Forty zeds spread over a large map (engine units, ±150 m), as the host
// builds them; half play a hit reaction on their second channel.
ZedSnapshot forty_zeds()
{
    std::mt19937_64 rng(40);
    std::uniform_real_distribution<float> across(-150.0f, 150.0f);
    std::uniform_real_distribution<float> height(-5.0f, 20.0f);
    std::uniform_real_distribution<float> turn(-std::numbers::pi_v<float>, std::numbers::pi_v<float>);
    std::uniform_real_distribution<float> seconds(0.0f, 4.0f);
    ZedSnapshot snapshot{123456, 3, 5025.35, {}};
    for (std::uint32_t i = 0; i < 40; ++i) {
        ZedEntry zed;
        zed.id = 200 + i * 3;
        zed.kind = static_cast<std::uint8_t>(i % 9);
        zed.pos = zed_position({across(rng), height(rng), across(rng)});
        zed.yaw = zed_yaw(turn(rng) * 65536.0f / (2.0f * std::numbers::pi_v<float>));
        zed.state = static_cast<std::uint8_t>(i % 3);
        zed.anim = static_cast<std::uint16_t>(1 + i % 60);
        zed.anim_time = hundredths(seconds(rng));
        if (i % 2 == 0)
            zed.layer = ZedLayer{static_cast<std::uint16_t>(60 + i % 8), hundredths(seconds(rng) / 4.0f), 12};
        zed.health = tenths_up(i == 0 ? 4000.0f : 120.0f + 10.0f * static_cast<float>(i));
        zed.head_health = tenths_up(60.0f + static_cast<float>(i));
        zed.flags = i % 5 == 0 ? 0x21 : 0x01;
        snapshot.zeds.push_back(zed);
    }
    return snapshot;
}

void snapshot_encode(benchmark::State& state)
{
    const ZedSnapshot snapshot = forty_zeds();
    Bytes out;
    out.reserve(2048);
    for (auto _ : state) {
        out.clear();
        encode(snapshot, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    if (out.size() > datagram_budget)
        state.SkipWithError("a 40-zed snapshot does not fit one datagram");
}
BENCHMARK(snapshot_encode);

void snapshot_decode(benchmark::State& state)
{
    const Bytes bytes = encode(forty_zeds());
    for (auto _ : state) {
        auto decoded = decode<ZedSnapshot>(bytes);
        benchmark::DoNotOptimize(decoded);
        if (!decoded)
            state.SkipWithError("the snapshot does not decode");
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(snapshot_decode);

} // namespace
