#pragma once
// A UDP relay on the loopback interface between joining clients and a host:
// it takes a game port P and its query port P + 1 of its own and forwards
// them to the host's pair, dropping a share of the datagrams each way with its
// own seeded random source and holding the rest a while, as a poor link does.
// It counts what the host sends back. Bounded: it stops after a number of
// datagrams or a time, whichever comes first, and when it is destroyed.
//
// It can also stall, as a relay on the internet does now and then: once a
// condition the test gives first holds (asked a few times a second, e.g. an
// event in the host's log), every datagram either way is lost for a span.
// The links' silence checks run on the programs' own steady clocks, so the
// span is one of real time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace havenrun::sample {

struct RelayOptions {
    std::uint16_t host_port = 0;     // the host's game port; its query port follows it
    double drop = 0.0;               // the share of datagrams lost, each way
    std::chrono::milliseconds hold{0}; // how long every other datagram is held
    std::uint32_t seed = 1;
    std::uint64_t max_datagrams = 2'000'000;
    std::chrono::seconds max_time{600};
    bool record_to_client = false;   // keep each host-to-client game datagram with its time
    std::function<bool()> stall_when; // asked on the relay's thread until it first holds
    std::chrono::milliseconds stall_for{0};
    // Called on the relay's thread with each host-to-client game datagram,
    // which it may change (e.g. cut a command out of it) before it goes on.
    std::function<void(std::vector<std::uint8_t>&)> rewrite_to_client;
};

// A host-to-client game datagram: when it left the relay (seconds of the
// system clock, as the program's event log has them), its size and its bytes.
struct RelayedDatagram {
    double wall;
    std::uint32_t bytes;
    std::vector<std::uint8_t> data;
};

// What went through, counted by the relay's thread; read after stop().
struct RelayCounts {
    std::uint64_t to_host = 0, to_client = 0;              // datagrams forwarded
    std::uint64_t dropped_to_host = 0, dropped_to_client = 0;
    std::uint64_t game_bytes_to_client = 0;                // host-to-client bytes on the game port
    std::uint64_t stalled_to_host = 0, stalled_to_client = 0; // lost to the stall
    bool stalled = false;                                  // the stall began
    std::vector<RelayedDatagram> sent_to_client;           // when record_to_client is set
};

class UdpRelay {
public:
    explicit UdpRelay(const RelayOptions& options) : options_(options), random_(options.seed)
    {
        bind_pair();
        if (port_ != 0)
            thread_ = std::thread([this] { run(); });
    }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;
    ~UdpRelay()
    {
        stop();
        for (const Lane& lane : lanes_) {
            for (const auto& [client, upstream] : lane.upstream)
                ::close(upstream);
            if (lane.listen >= 0)
                ::close(lane.listen);
        }
    }

    // The game port clients join instead of the host's; 0 when none could be bound.
    std::uint16_t port() const { return port_; }

    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // Only once stopped: the thread owns them while it runs.
    const RelayCounts& counts() const { return counts_; }

private:
    using Clock = std::chrono::steady_clock;

    // One relayed port: the socket clients send to and, for each client, the
    // socket that speaks to the host on its behalf.
    struct Lane {
        int listen = -1;
        std::uint16_t target = 0;
        std::map<std::uint64_t, int> upstream; // client address -> its socket towards the host
    };

    struct Held {
        int socket;
        sockaddr_in to;
        std::vector<char> bytes;
    };

    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in.sin_port = htons(port);
        return in;
    }

    static std::uint64_t key(const sockaddr_in& in)
    {
        return (static_cast<std::uint64_t>(in.sin_addr.s_addr) << 16) | in.sin_port;
    }

    static int bound(std::uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in in = loopback(port);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    void bind_pair()
    {
        for (int attempt = 0; attempt < 100 && port_ == 0; ++attempt) {
            const int game = bound(0);
            sockaddr_in in{};
            socklen_t length = sizeof in;
            if (game < 0 || ::getsockname(game, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
                if (game >= 0)
                    ::close(game);
                continue;
            }
            const std::uint16_t port = ntohs(in.sin_port);
            const int query = port < 65535 ? bound(static_cast<std::uint16_t>(port + 1)) : -1;
            if (query < 0) {
                ::close(game);
                continue;
            }
            lanes_[0] = {game, options_.host_port, {}};
            lanes_[1] = {query, static_cast<std::uint16_t>(options_.host_port + 1), {}};
            port_ = port;
        }
    }

    bool lost() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < options_.drop; }

    static constexpr auto STALL_POLL = std::chrono::milliseconds(100);

    // Starts the stall when its condition first holds; whether it lasts now.
    bool stalling()
    {
        const auto now = Clock::now();
        if (!counts_.stalled && options_.stall_when && now >= next_stall_poll_) {
            next_stall_poll_ = now + STALL_POLL;
            if (options_.stall_when()) {
                counts_.stalled = true;
                stall_until_ = now + options_.stall_for;
            }
        }
        return counts_.stalled && now < stall_until_;
    }

    void hold(int socket, const sockaddr_in& to, const char* data, std::size_t size)
    {
        held_.emplace(Clock::now() + options_.hold, Held{socket, to, std::vector<char>(data, data + size)});
    }

    int upstream_of(Lane& lane, const sockaddr_in& client)
    {
        const auto found = lane.upstream.find(key(client));
        if (found != lane.upstream.end())
            return found->second;
        const int fd = bound(0);
        if (fd >= 0)
            lane.upstream.emplace(key(client), fd);
        return fd;
    }

    // A datagram from a client: on to the host, unless lost.
    void from_client(Lane& lane, const sockaddr_in& client, const char* data, std::size_t size)
    {
        const int upstream = upstream_of(lane, client);
        if (upstream < 0)
            return;
        if (stalling()) {
            counts_.stalled_to_host += 1;
            return;
        }
        if (lost()) {
            counts_.dropped_to_host += 1;
            return;
        }
        counts_.to_host += 1;
        hold(upstream, loopback(lane.target), data, size);
    }

    // A datagram from the host to the client `client_key`: back from the port the client sent to.
    void from_host(Lane& lane, bool game, std::uint64_t client_key, const char* data, std::size_t size)
    {
        if (stalling()) {
            counts_.stalled_to_client += 1;
            return;
        }
        if (lost()) {
            counts_.dropped_to_client += 1;
            return;
        }
        counts_.to_client += 1;
        if (game)
            counts_.game_bytes_to_client += size;
        if (game && options_.record_to_client)
            counts_.sent_to_client.push_back(
                {std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() +
                     std::chrono::duration<double>(options_.hold).count(),
                 static_cast<std::uint32_t>(size),
                 {reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + size}});
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = static_cast<in_addr_t>(client_key >> 16);
        to.sin_port = static_cast<in_port_t>(client_key & 0xffff);
        if (game && options_.rewrite_to_client) {
            std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data),
                                            reinterpret_cast<const std::uint8_t*>(data) + size);
            options_.rewrite_to_client(bytes);
            hold(lane.listen, to, reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return;
        }
        hold(lane.listen, to, data, size);
    }

    void send_due()
    {
        const auto now = Clock::now();
        while (!held_.empty() && held_.begin()->first <= now) {
            const Held& held = held_.begin()->second;
            ::sendto(held.socket, held.bytes.data(), held.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&held.to),
                     sizeof held.to);
            held_.erase(held_.begin());
        }
    }

    int wait_ms() const
    {
        if (held_.empty())
            return 5;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(held_.begin()->first - Clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 5));
    }

    // A socket the thread reads: its lane, and the client it speaks for (none: the listening one).
    struct Watched {
        std::size_t lane;
        std::optional<std::uint64_t> client;
    };

    void run()
    {
        const auto until = Clock::now() + options_.max_time;
        std::uint64_t seen = 0;
        std::array<char, 65536> buffer{};
        while (!stopping_ && Clock::now() < until && seen < options_.max_datagrams) {
            std::vector<pollfd> fds;
            std::vector<Watched> watched;
            for (std::size_t i = 0; i < lanes_.size(); ++i) {
                fds.push_back({lanes_[i].listen, POLLIN, 0});
                watched.push_back({i, std::nullopt});
                for (const auto& [client, fd] : lanes_[i].upstream) {
                    fds.push_back({fd, POLLIN, 0});
                    watched.push_back({i, client});
                }
            }
            ::poll(fds.data(), fds.size(), wait_ms());
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) == 0)
                    continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                               reinterpret_cast<sockaddr*>(&from), &length);
                if (got < 0)
                    continue;
                seen += 1;
                Lane& lane = lanes_[watched[i].lane];
                if (watched[i].client)
                    from_host(lane, watched[i].lane == 0, *watched[i].client, buffer.data(),
                              static_cast<std::size_t>(got));
                else
                    from_client(lane, from, buffer.data(), static_cast<std::size_t>(got));
            }
            stalling();
            send_due();
        }
    }

    RelayOptions options_;
    std::mt19937 random_;
    std::array<Lane, 2> lanes_{};
    std::uint16_t port_ = 0;
    std::multimap<Clock::time_point, Held> held_;
    Clock::time_point next_stall_poll_{};
    Clock::time_point stall_until_{};
    RelayCounts counts_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace havenrun::sample
