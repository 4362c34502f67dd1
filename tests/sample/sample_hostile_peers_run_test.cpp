// A real host on the sample install against fifty half-open ENet peers from
// as many loopback addresses: a real client still joins at once, and the
// host sums the peers up when their handshake time is over.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <enet/enet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

namespace havenrun::sample {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::SizeIs;
using ::testing::StartsWith;

// An ENet end on 127.0.0.`last` that sends one CONNECT and never reads the
// replies.
struct HalfOpenPeer {
    // Owned by this struct; null when ENet could not create the end, which the test checks after
    // each construction.
    ENetHost* host = nullptr;
    HalfOpenPeer(std::uint8_t last, std::uint16_t port)
    {
        // The port stays zero, so the system picks a free one.
        ENetAddress local{};
        // ENet keeps the address in network byte order but the port in host order, hence the
        // conversion here and none for the port below. A last of 2 gives 127.0.0.2.
        local.host = ENET_HOST_TO_NET_32(0x7f000000u | last);
        host = enet_host_create(&local, 1, 6, 0, 0);
        if (!host)
            return;
        ENetAddress to{};
        to.host = ENET_HOST_TO_NET_32(0x7f000001u);
        to.port = port;
        enet_host_connect(host, &to, 6, 0);
        // Connecting only queues the CONNECT; the flush puts it on the wire. Nothing services this
        // end afterwards, so the host's reply is never acknowledged and the handshake stays open.
        enet_host_flush(host);
    }
    ~HalfOpenPeer()
    {
        if (host)
            enet_host_destroy(host);
    }
    // A copy would destroy the same ENetHost twice.
    HalfOpenPeer(const HalfOpenPeer&) = delete;
    HalfOpenPeer& operator=(const HalfOpenPeer&) = delete;
};

// Adds up the counts of all summary lines, because the host may spread the dropped peers over
// several.
std::uint64_t timed_out(const std::vector<std::string>& log)
{
    std::uint64_t sum = 0;
    const std::regex fields(R"(timed_out=(\d+) turned_away=\d+ addresses=\d+)");
    for (const std::string& line : sample::fields_of(log, "net_link_pending_dropped")) {
        std::smatch m;
        if (std::regex_match(line, m, fields))
            sum += std::stoull(m[1]);
    }
    return sum;
}

TEST(SampleHostilePeersRun, FiftyHalfOpenPeersLeaveARealJoinAdmitted)
{
    // ENet must be initialized in this process before the first HalfOpenPeer is made.
    ASSERT_EQ(enet_initialize(), 0);
    const pkg_assets::testing::TempDir host_dir;
    // Host and client both log to logs/latest.log, so each needs a directory of its own.
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    const auto host_log = host_dir.path() / "logs" / "latest.log";
    auto host = std::async(std::launch::async, [&] {
        return run_program(host_dir.path(), fmt::format("--host {} --map {} --window 160x90 --fps 30 --frames 600 "
                                                        "--log logs/latest.log",
                                                        port, SAMPLE_MAP));
    });
    // The wait is also the 50 ms pause between looks at the log, and it ends the loop if the host
    // exits before its server starts.
    while (sample::fields_of(lines_of(host_log), "net_server_started").empty() &&
           host.wait_for(50ms) != std::future_status::ready) {
    }
    // Kept until the test ends, so the sockets stay open while the real client joins.
    std::vector<std::unique_ptr<HalfOpenPeer>> half_open;
    for (int last = 2; last <= 51; ++last) {
        half_open.push_back(std::make_unique<HalfOpenPeer>(static_cast<std::uint8_t>(last), port));
        ASSERT_TRUE(half_open.back()->host) << last;
    }
    const ProgramRun client = run_program(client_dir.path(),
                                          fmt::format("--join 127.0.0.1:{} --map {} --window 160x90 --fps 30 "
                                                      "--frames 150 --log logs/latest.log",
                                                      port, SAMPLE_MAP));
    // Waits for the host to end, so its log is complete before the sums are taken.
    const ProgramRun hosted = host.get();
    ASSERT_EQ(hosted.status, 0) << hosted.console;
    ASSERT_EQ(client.status, 0) << client.console;
    EXPECT_THAT(client.fields_of("net_connected"), SizeIs(1));
    EXPECT_THAT(hosted.fields_of("net_player_joined"), Contains(::testing::HasSubstr(" host=false ")));
    // Exactly fifty: each peer is counted once, and the real client is not among them.
    EXPECT_EQ(timed_out(hosted.log), 50u);
    EXPECT_LE(hosted.fields_of("net_link_pending_dropped").size(), 3u) << "summed up, not a line each";
}

} // namespace
} // namespace havenrun::sample
