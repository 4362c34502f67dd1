#pragma once
// Host-to-client paths that hold back one channel's reliable messages, for a
// relay's rewrite, so that what the host sends on the others overtakes them.
// LostAccept loses the host's accept: its second control message (after the
// welcome) is cut out of whatever datagram carries it, and so are its
// resends, until a message of another channel has come without it. The host
// is connected by then and sends at once, so what it sends overtakes the
// accept. HeldRecords holds back the host's records.
#include "net/link/channels.hpp"

#include <enet/enet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace net::link::testing {

// One command of a datagram: where it starts and ends, and the channel of a
// reliable message or of a reliable message's fragment (none for any other
// command).
struct DatagramCommand {
    std::size_t from = 0;
    std::size_t to = 0;
    std::optional<std::uint8_t> reliable_channel;
};

// The commands of an ENet datagram after its header, whose size goes to `header`.
inline std::vector<DatagramCommand> datagram_commands(const std::vector<std::uint8_t>& data, std::size_t& header)
{
    std::vector<DatagramCommand> commands;
    const std::size_t length = data.size();
    header = length >= 2 && (data[0] & 0x80) ? 4 : 2; // the sent-time flag adds two bytes
    for (std::size_t at = header; at < length;) {
        const std::uint8_t number = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        const std::size_t size = enet_protocol_command_size(number);
        if (size == 0 || at + size > length)
            break;
        ENetProtocol command{};
        std::memcpy(&command, data.data() + at, std::min(size, sizeof command));
        DatagramCommand out{at, at + size, std::nullopt};
        switch (number) {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            out.reliable_channel = command.header.channelID;
            out.to += ENET_NET_TO_HOST_16(command.sendReliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: out.to += ENET_NET_TO_HOST_16(command.sendUnreliable.dataLength); break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: out.to += ENET_NET_TO_HOST_16(command.sendUnsequenced.dataLength); break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
            out.reliable_channel = command.header.channelID;
            out.to += ENET_NET_TO_HOST_16(command.sendFragment.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            out.to += ENET_NET_TO_HOST_16(command.sendFragment.dataLength);
            break;
        default: break;
        }
        if (out.to > length)
            break;
        commands.push_back(out);
        at = out.to;
    }
    return commands;
}

struct LostAccept {
    std::mutex lock;
    std::size_t control_seen = 0;
    std::size_t accepts_lost = 0;
    bool overtaken = false; // a message of another channel came while the accept was lost

    // Takes the accept out of one host-to-client datagram while it is to be lost.
    void pass(std::vector<std::uint8_t>& datagram)
    {
        const std::lock_guard guard(lock);
        std::size_t header = 0;
        const std::vector<DatagramCommand> commands = datagram_commands(datagram, header);
        const auto control = static_cast<std::uint8_t>(Channel::Control);
        const auto other_channel = [&](const DatagramCommand& c) {
            return c.reliable_channel && *c.reliable_channel < CHANNEL_COUNT && c.reliable_channel != control;
        };
        const bool has_control =
            std::ranges::any_of(commands, [&](const DatagramCommand& c) { return c.reliable_channel == control; });
        if (!has_control || ++control_seen < 2 || overtaken) {
            overtaken = overtaken || (accepts_lost > 0 && std::ranges::any_of(commands, other_channel));
            return;
        }
        ++accepts_lost;
        std::vector<std::uint8_t> kept(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(header));
        for (const DatagramCommand& c : commands)
            if (c.reliable_channel != control)
                kept.insert(kept.end(), datagram.begin() + static_cast<std::ptrdiff_t>(c.from),
                            datagram.begin() + static_cast<std::ptrdiff_t>(c.to));
        overtaken = std::ranges::any_of(commands, other_channel);
        datagram = std::move(kept);
    }
};

// A host-to-client path that holds back the host's records: every reliable
// message of the replication channel is cut out of the datagrams that carry
// it, and so are its resends, until the test lets them through; the other
// channels pass, so what the host sends on them overtakes its records.
struct HeldRecords {
    std::mutex lock;
    bool holding = true;
    std::size_t records_cut = 0;
    std::size_t others_passed = 0; // reliable messages of the game's channels that came while holding

    void pass(std::vector<std::uint8_t>& datagram)
    {
        const std::lock_guard guard(lock);
        if (!holding)
            return;
        std::size_t header = 0;
        const std::vector<DatagramCommand> commands = datagram_commands(datagram, header);
        const auto replication = static_cast<std::uint8_t>(Channel::Replication);
        const auto control = static_cast<std::uint8_t>(Channel::Control);
        const bool has_records =
            std::ranges::any_of(commands, [&](const DatagramCommand& c) { return c.reliable_channel == replication; });
        const auto game_channels = [&](const DatagramCommand& c) {
            return c.reliable_channel && *c.reliable_channel < CHANNEL_COUNT && c.reliable_channel != control &&
                   c.reliable_channel != replication;
        };
        others_passed += static_cast<std::size_t>(std::ranges::count_if(commands, game_channels));
        if (!has_records)
            return;
        std::vector<std::uint8_t> kept(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(header));
        for (const DatagramCommand& c : commands) {
            if (c.reliable_channel == replication) {
                ++records_cut;
                continue;
            }
            kept.insert(kept.end(), datagram.begin() + static_cast<std::ptrdiff_t>(c.from),
                        datagram.begin() + static_cast<std::ptrdiff_t>(c.to));
        }
        datagram = std::move(kept);
    }
    void release()
    {
        const std::lock_guard guard(lock);
        holding = false;
    }
};

} // namespace net::link::testing
