#include "net/query.hpp"

#include "base/event_log.hpp"
#include "base/net_protocol.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace net::query {
namespace {

using namespace std::chrono_literals;

const Ipv4SocketAddress LOOPBACK_ANY_PORT{{127, 0, 0, 1}, 0};

// A UDP socket on 127.0.0.1 at a port the system picks, for playing a host or a stranger.
class LoopbackSocket {
public:
    LoopbackSocket()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
        socklen_t length = sizeof in;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &length);
        port_ = ntohs(in.sin_port);
        timeval tv{5, 0}; // a test that goes wrong fails instead of hanging
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~LoopbackSocket() { ::close(fd_); }

    Ipv4SocketAddress address() const { return {{127, 0, 0, 1}, port_}; }

    void send_to(std::uint16_t port, std::string_view bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // One datagram and the sender's port; empty with port 0 on time-out.
    std::pair<std::string, std::uint16_t> receive(std::chrono::milliseconds wait = 5000ms) const
    {
        const timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string buffer(4096, '\0');
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0)
            return {"", 0};
        buffer.resize(static_cast<std::size_t>(got));
        return {buffer, ntohs(from.sin_port)};
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

HostInfo sample_host()
{
    HostInfo info;
    info.map = "BH-Farm";
    info.mode = "Waves";
    info.length = "Normal";
    info.difficulty = "Hard";
    info.protocol = PROTOCOL_ID;
    info.players = 2;
    info.max_players = 6;
    info.game_port = 7707;
    info.match_started = false;
    return info;
}

std::string padded(std::string text, std::size_t size = REQUEST_SIZE)
{
    text.resize(std::max(size, text.size()), '\0');
    return text;
}

// Waits until the capture holds an event of this name; the responder logs from its own thread.
bool wait_for_event(const havenrun::EventCapture& events, std::string_view name, std::size_t count = 1)
{
    for (int i = 0; i < 500 && events.count(name) < count; ++i)
        std::this_thread::sleep_for(10ms);
    return events.count(name) >= count;
}

TEST(QueryMessage, ReadsTheFirstLineAndThePairs)
{
    struct Case {
        const char* name;
        std::string datagram;
        std::expected<std::uint32_t, std::string> version;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    const Case cases[] = {
        {"request with padding", make_info_request(), 1u, {{"ask", "info"}}},
        {"no space after the magic", "HAVENRUN-QUERY1\nask=info\n", 1u, {{"ask", "info"}}},
        {"version with plus and blanks", "HAVENRUN-QUERY  +2 \r\n", 2u, {}},
        {"blanks around key and value, carriage returns dropped", "HAVENRUN-QUERY 1\r\n  ask = info \r\n", 1u,
         {{"ask", "info"}}},
        {"line without equals skipped, split at the first equals", "HAVENRUN-QUERY 1\nnoise\nmap=a=b\n", 1u,
         {{"map", "a=b"}}},
        {"repeated keys kept in order", "HAVENRUN-QUERY 1\nk=1\nk=2", 1u, {{"k", "1"}, {"k", "2"}}},
        {"everything after a zero byte is padding", std::string("HAVENRUN-QUERY 1\nk=1\0k=2\n", 25), 1u,
         {{"k", "1"}}},
        {"not UTF-8", "HAVENRUN-QUERY 1\nk=\xff\n", std::unexpected("not text"), {}},
        {"invalid UTF-8 after the zero byte is padding", std::string("HAVENRUN-QUERY 1\n\0\xff", 19), 1u, {}},
        {"other magic", "HAVENRUN-QUERZ 1\n", std::unexpected("not an Havenrun query message"), {}},
        {"no version", "HAVENRUN-QUERY \n", std::unexpected("not an Havenrun query message"), {}},
        {"lone plus", "HAVENRUN-QUERY +\n", std::unexpected("not an Havenrun query message"), {}},
        {"minus", "HAVENRUN-QUERY -1\n", std::unexpected("not an Havenrun query message"), {}},
        {"beyond 32 bits", "HAVENRUN-QUERY 4294967296\n", std::unexpected("not an Havenrun query message"), {}},
        {"not decimal", "HAVENRUN-QUERY 1a\n", std::unexpected("not an Havenrun query message"), {}},
        {"empty datagram", "", std::unexpected("not an Havenrun query message"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = parse_query_message(c.datagram);
        if (!c.version) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.version.error());
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->version, *c.version);
        EXPECT_EQ(got->pairs, c.pairs);
    }
}

TEST(QueryMessage, InfoRequestNeedsFullSizeVersionOneAndExactAskInfo)
{
    struct Case {
        const char* name;
        std::string datagram;
        bool want;
    };
    const Case cases[] = {
        {"the request", make_info_request(), true},
        {"the request unpadded", "HAVENRUN-QUERY 1\nask=info\n", false},
        {"one byte short", padded("HAVENRUN-QUERY 1\nask=info\n", REQUEST_SIZE - 1), false},
        {"longer than the request", padded("HAVENRUN-QUERY 1\nask=info\n", 700), true},
        {"blanks around key, equals and value", padded("HAVENRUN-QUERY 1\n ask = info \n"), true},
        {"upper-case key", padded("HAVENRUN-QUERY 1\nASK=INFO\n"), false},
        {"value Info", padded("HAVENRUN-QUERY 1\nask=Info\n"), false},
        {"version 2", padded("HAVENRUN-QUERY 2\nask=info\n"), false},
        {"garbage", std::string(REQUEST_SIZE, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_info_request(c.datagram), c.want);
    }
    EXPECT_EQ(make_info_request().size(), 512u);
    EXPECT_EQ(make_info_request().substr(0, 26), "HAVENRUN-QUERY 1\nask=info\n");
}

TEST(QueryMessage, AnswerTextHasTheNineLinesWithCleanValues)
{
    HostInfo info = sample_host();
    info.map = "BH-Farm\nSecond\rline";
    info.mode = std::string("Wa\0ves", 6);
    info.match_started = true;
    EXPECT_EQ(format_info_answer(info), "HAVENRUN-QUERY 1\n"
                                        "answer=info\n"
                                        "protocol=0x485652000010\n"
                                        "game_port=7707\n"
                                        "map=BH-Farm Second line\n"
                                        "mode=Wa ves\n"
                                        "length=Normal\n"
                                        "difficulty=Hard\n"
                                        "players=2\n"
                                        "max_players=6\n"
                                        "match_started=true\n");
    EXPECT_EQ(read_info_answer(format_info_answer(sample_host())), sample_host());
}

TEST(QueryMessage, AnswerReadingFillsDefaultsAndRefusesBadAnswers)
{
    const std::string head = "HAVENRUN-QUERY 1\nanswer=info\n";
    struct Case {
        const char* name;
        std::string datagram;
        std::expected<HostInfo, std::string> want;
    };
    HostInfo bare;
    bare.map = "BH-Farm";
    HostInfo sixteen = bare;
    sixteen.protocol = 16;
    HostInfo numbers = bare;
    numbers.protocol = 0x485652000010;
    numbers.game_port = 7000;
    numbers.players = 7;
    numbers.max_players = 4294967295u;
    const Case cases[] = {
        {"only a map", head + "map=BH-Farm\n", bare},
        {"every 0x removed", head + "map=BH-Farm\nprotocol=0x0x10\n", sixteen},
        {"hexadecimal without 0x", head + "map=BH-Farm\nprotocol=10\n", sixteen},
        {"unreadable protocol is 0", head + "map=BH-Farm\nprotocol=zz\n", bare},
        {"protocol beyond 64 bits is 0", head + "map=BH-Farm\nprotocol=0x10000000000000000\n", bare},
        {"True is not true", head + "map=BH-Farm\nmatch_started=True\n", bare},
        {"numbers, last repeat wins, unreadable are 0",
         head + "map=BH-Farm\nprotocol=0x485652000010\ngame_port=1\ngame_port=7000\nplayers=+7\nmax_players=4294967295\n",
         numbers},
        {"port out of range is 0", head + "map=BH-Farm\ngame_port=65536\nplayers=-1\n", bare},
        {"no map", head + "mode=Waves\n", std::unexpected("the answer has no map")},
        {"empty map", head + "map=\n", std::unexpected("the answer has no map")},
        {"version 2", "HAVENRUN-QUERY 2\nanswer=info\nmap=BH-Farm\n",
         std::unexpected("query format version 2, this game reads 1")},
        {"a request is no answer", make_info_request(), std::unexpected("not a host-info answer")},
        {"not a message", "hello", std::unexpected("not an Havenrun query message")},
        {"map with a path", head + "map=../../x\n",
         std::unexpected("the answer's map \"../../x\" is not a plain file name")},
        {"map with a backslash", head + "map=a\\b\n",
         std::unexpected("the answer's map \"a\\\\b\" is not a plain file name")},
        {"map with a drive", head + "map=C:x\n", std::unexpected("the answer's map \"C:x\" is not a plain file name")},
        {"map with a control character", head + "map=a\tb\n",
         std::unexpected("the answer's map \"a\\tb\" is not a plain file name")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_info_answer(c.datagram), c.want);
    }
}

TEST(QueryMessage, PlainMapNames)
{
    for (const char* good : {"BH-Farm", "KF-Städte", "a.b"})
        EXPECT_TRUE(is_plain_map_name(good)) << good;
    // Blanks and "=" would forge log fields; no map file has them.
    for (const char* bad : {"", "..", "a..b", "Maps/x", "\\x", "C:", "a\x7f", "a\nb", "BH-West London", "a=b", "a\tb"})
        EXPECT_FALSE(is_plain_map_name(bad)) << bad;
    // Nor may a name reorder or hide what a log reader sees.
    for (const char* bad : {"BH-\xE2\x80\xAEmraF", "BH-\xC2\x9B" "2J", "a\xE2\x81\xA6" "b", "a\xEF\xBB\xBF", "a\x9b",
                            "BH-\"Farm\""})
        EXPECT_FALSE(is_plain_map_name(bad)) << testing::PrintToString(std::string(bad));
}

TEST(QueryResponder, AnswersFullSizeRequestsAndIgnoresTheRest)
{
    auto events = havenrun::capture_events();
    auto responder = start_query_responder(LOOPBACK_ANY_PORT, sample_host());
    ASSERT_TRUE(responder.has_value()) << responder.error();
    const auto port = std::get<Ipv4SocketAddress>(responder->local).port;
    ASSERT_NE(port, 0);
    const LoopbackSocket player;

    player.send_to(port, make_info_request());
    const auto [answer, from_port] = player.receive();
    EXPECT_EQ(answer, format_info_answer(sample_host()));
    EXPECT_EQ(from_port, port);
    ASSERT_TRUE(wait_for_event(events, "net_query_answered"));
    EXPECT_EQ(events.fields_of("net_query_answered")[0],
              fmt::format("from=127.0.0.1:{} bytes={} ok=true map=BH-Farm mode=Waves length=Normal players=2 "
                          "match_started=false",
                          player.address().port, answer.size()));

    // The game updates the shared record; the next answer shows it.
    {
        const std::lock_guard hold(responder->shared->lock);
        responder->shared->info.players = 5;
        responder->shared->info.map = "BH-Manor";
    }
    player.send_to(port, make_info_request());
    const auto second = read_info_answer(player.receive().first);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->players, 5u);
    EXPECT_EQ(second->map, "BH-Manor");

    struct Ignored {
        const char* name;
        std::string datagram;
    };
    const Ignored ignored[] = {
        {"unpadded request", "HAVENRUN-QUERY 1\nask=info\n"},
        {"version 2", padded("HAVENRUN-QUERY 2\nask=info\n")},
        {"no ask=info", padded("HAVENRUN-QUERY 1\nask=players\n")},
    };
    for (const Ignored& c : ignored) {
        SCOPED_TRACE(c.name);
        events.clear();
        player.send_to(port, c.datagram);
        ASSERT_TRUE(wait_for_event(events, "net_query_ignored"));
        EXPECT_EQ(events.fields_of("net_query_ignored")[0],
                  fmt::format("from=127.0.0.1:{} bytes={}", player.address().port, c.datagram.size()));
    }
    EXPECT_EQ(player.receive(200ms).first, "") << "nothing answered the ignored datagrams";
}

// A flood from anyone who can reach the port, of junk or of valid requests,
// must not fill the disk: a few lines each, then counts in summary lines.
TEST(QueryResponder, FloodsAreSummarised)
{
    struct Case {
        const char* name;
        std::string datagram;
        const char* event;
        std::size_t logged_bytes; // the bytes field of the lines
    };
    const Case cases[] = {
        {"junk", "junk", "net_query_ignored", 4},
        {"valid requests", make_info_request(), "net_query_answered", format_info_answer(sample_host()).size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        auto responder = start_query_responder(LOOPBACK_ANY_PORT, sample_host());
        ASSERT_TRUE(responder.has_value()) << responder.error();
        const auto port = std::get<Ipv4SocketAddress>(responder->local).port;
        const LoopbackSocket attacker;
        constexpr int sent = 1000;
        // Requests go one answer at a time, so none is lost to a full socket
        // buffer and each one the responder saw came back.
        const bool answered = std::string_view(c.event) == "net_query_answered";
        std::uint64_t answers = 0;
        for (int i = 0; i < sent; ++i) {
            attacker.send_to(port, c.datagram);
            if (answered)
                answers += attacker.receive(2000ms).first.empty() ? 0 : 1;
            else if (i % 50 == 49)
                std::this_thread::sleep_for(2ms);
        }
        // A loaded machine may drop junk before the responder reads it, so only
        // most of that flood is sure to arrive; what arrives is all counted.
        const std::uint64_t least = answered ? answers : sent / 2;
        if (answered)
            EXPECT_GE(answers, std::uint64_t{sent * 9 / 10});
        const std::string summary_event = std::string(c.event) + "_summary";
        // A summary can come mid-flood, when a log token frees up; the rest is
        // summed up after a quiet second. Wait until the counts add up.
        const auto counted = [&] {
            std::uint64_t total = events.fields_of(c.event).size();
            for (const std::string& summary : events.fields_of(summary_event))
                total += std::stoull(summary.substr(summary.find("count=") + 6));
            return total;
        };
        for (int i = 0; i < 500 && counted() < (answered ? answers : sent * 9 / 10); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GE(events.count(summary_event), 1u);
        EXPECT_LE(events.fields_of(c.event).size(), 10u);
        for (const std::string& summary : events.fields_of(summary_event))
            EXPECT_TRUE(summary.find(fmt::format(" last_from=127.0.0.1:{} last_bytes={}", attacker.address().port,
                                                 c.logged_bytes)) != std::string::npos)
                << summary;
        const std::uint64_t total = counted();
        EXPECT_GE(total, least) << "every datagram that arrives is counted";
        EXPECT_LE(total, std::uint64_t{sent});
    }
}

TEST(QueryResponder, NeverAnswersWithMoreBytesThanTheRequest)
{
    const auto events = havenrun::capture_events();
    HostInfo big = sample_host();
    big.map = std::string(300, 'm');
    big.mode = std::string(200, 'w'); // answer about 600 bytes
    auto responder = start_query_responder(LOOPBACK_ANY_PORT, big);
    ASSERT_TRUE(responder.has_value()) << responder.error();
    const auto port = std::get<Ipv4SocketAddress>(responder->local).port;
    const LoopbackSocket player;
    const std::size_t answer_size = format_info_answer(big).size();
    ASSERT_GT(answer_size, 512u);

    player.send_to(port, make_info_request());
    ASSERT_TRUE(wait_for_event(events, "net_query_ignored"));
    EXPECT_EQ(events.fields_of("net_query_ignored")[0],
              fmt::format("from=127.0.0.1:{} bytes=512 reason=answer_bigger_than_request answer_bytes={}",
                          player.address().port, answer_size));

    // A request padded to the answer's size gets it.
    player.send_to(port, padded("HAVENRUN-QUERY 1\nask=info\n", answer_size));
    EXPECT_EQ(player.receive().first, format_info_answer(big));
}

TEST(AskHost, GetsTheAnswerOfARunningResponder)
{
    const auto events = havenrun::capture_events();
    auto responder = start_query_responder(LOOPBACK_ANY_PORT, sample_host());
    ASSERT_TRUE(responder.has_value()) << responder.error();

    const auto answer = ask_host(responder->local, 5, 600ms);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->info, sample_host());
    EXPECT_EQ(answer->from, responder->local);
    EXPECT_GT(answer->elapsed.count(), 0);
    EXPECT_EQ(events.fields_of("net_query_sent"),
              std::vector<std::string>{fmt::format("to={} attempt=1 bytes=512", to_text(responder->local))});
}

// A fake host that answers each request it receives with the next reply of a
// list (an empty reply: stay silent), from its own or from a stranger's port.
struct ScriptedReply {
    std::vector<std::string> from_stranger;
    std::vector<std::string> from_host;
};

class FakeHost {
public:
    explicit FakeHost(std::vector<ScriptedReply> replies)
        : thread_([this, replies = std::move(replies)] {
              for (const ScriptedReply& reply : replies) {
                  const auto [request, asker] = host_.receive(1000ms);
                  if (asker == 0)
                      return;
                  requests_.fetch_add(1);
                  for (const std::string& bytes : reply.from_stranger)
                      stranger_.send_to(asker, bytes);
                  for (const std::string& bytes : reply.from_host)
                      host_.send_to(asker, bytes);
              }
          })
    {
    }
    ~FakeHost() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    SocketAddress address() const { return host_.address(); }
    std::uint16_t stranger_port() const { return stranger_.address().port; }
    int requests() const { return requests_.load(); }

private:
    LoopbackSocket host_;
    LoopbackSocket stranger_;
    std::atomic<int> requests_{0};
    std::jthread thread_;
};

TEST(AskHost, FailuresEndWithTheLastErrorAfterAllTries)
{
    const std::string good = format_info_answer(sample_host());
    const std::string version_two = "HAVENRUN-QUERY 2\nanswer=info\nmap=BH-Farm\n";
    struct Case {
        const char* name;
        std::uint32_t tries;
        std::vector<ScriptedReply> replies;
        int want_requests;
        std::string want_error; // "{}" stands for the host's address
    };
    const Case cases[] = {
        {"silent host", 2, {{}, {}}, 2, "no answer"},
        {"tries 0 asks once", 0, {{}, {}}, 1, "no answer"},
        {"wrong version", 2, {{{}, {version_two}}, {{}, {version_two}}}, 2,
         "unreadable answer from {}: query format version 2, this game reads 1"},
        {"map that is a path", 1, {{{}, {"HAVENRUN-QUERY 1\nanswer=info\nmap=../etc/x\n"}}}, 1,
         "unreadable answer from {}: the answer's map \"../etc/x\" is not a plain file name"},
        {"stranger's answer is not read", 2, {{{good}, {}}, {{good}, {}}}, 2, "no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        std::optional<std::expected<HostAnswer, std::string>> got;
        std::string host_text;
        int requests = 0;
        {
            FakeHost host(c.replies);
            host_text = to_text(host.address());
            // Each try waits long enough for a loaded machine's fake host to answer in time.
            got = ask_host(host.address(), c.tries, 400ms);
            if (std::string(c.name).starts_with("stranger")) {
                ASSERT_EQ(events.count("net_query_ignored"), 2u);
                EXPECT_EQ(events.fields_of("net_query_ignored")[0].find(
                              fmt::format("from=127.0.0.1:{} bytes={} reason=not_the_host_asked", host.stranger_port(),
                                          good.size())),
                          0u);
            }
            // Counted once the fake host has stopped, so a late receive is not missed.
            host.join();
            requests = host.requests();
        }
        ASSERT_FALSE(got->has_value());
        EXPECT_EQ(got->error(), fmt::format(fmt::runtime(c.want_error), host_text));
        EXPECT_EQ(requests, c.want_requests);
        EXPECT_EQ(events.count("net_query_sent"), static_cast<std::size_t>(c.want_requests));
    }
}

TEST(AskHost, KeepsWaitingAfterARefusedDatagramInTheSameTry)
{
    const std::string good = format_info_answer(sample_host());
    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    const Case cases[] = {
        {"answer without a map first", {{}, {"HAVENRUN-QUERY 1\nanswer=info\nmode=Waves\n", good}}},
        {"stranger first", {{good + "x"}, {good}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host({c.reply});
        const auto got = ask_host(host.address(), 1, 2000ms);
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->info, sample_host());
        EXPECT_EQ(got->from, host.address());
    }
}

TEST(HostCheck, StoresTheOutcomeInTheSlot)
{
    auto responder = start_query_responder(LOOPBACK_ANY_PORT, sample_host());
    ASSERT_TRUE(responder.has_value()) << responder.error();
    const auto query_port = std::get<Ipv4SocketAddress>(responder->local).port;

    HostCheckSlot slot;
    run_host_check(fmt::format("127.0.0.1:{}", query_port - 1), slot);
    ASSERT_TRUE(slot.outcome.has_value());
    ASSERT_TRUE(slot.outcome->has_value()) << slot.outcome->error();
    EXPECT_EQ((*slot.outcome)->query_port, query_port);
    EXPECT_EQ((*slot.outcome)->answer.info, sample_host());

    run_host_check("127.0.0.1:65535", slot);
    ASSERT_FALSE(slot.outcome->has_value());
    EXPECT_EQ(slot.outcome->error(), "the port has no query port after it");
    run_host_check("1.2.3.4:port", slot);
    ASSERT_FALSE(slot.outcome->has_value());
    EXPECT_TRUE(slot.outcome->error().starts_with("cannot resolve --join address 1.2.3.4:port")) << slot.outcome->error();
}

TEST(SocketAddressText, BothFamilies)
{
    EXPECT_EQ(to_text(SocketAddress{Ipv4SocketAddress{{10, 0, 0, 5}, 7708}}), "10.0.0.5:7708");
    Ipv6SocketAddress v6;
    v6.ip[15] = 1;
    v6.port = 7708;
    EXPECT_EQ(to_text(SocketAddress{v6}), "[::1]:7708");
}

} // namespace
} // namespace net::query
