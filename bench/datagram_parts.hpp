#pragma once
// What the bytes of a host's ENet datagrams carry, read from their
// unsealed ENet headers: each datagram's own header, acknowledgements, pings
// and the rest of ENet's control, and by channel the messages with the
// framing around each (ENet's command header, the link's seal and type).
#include <enet/enet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace havenrun::bench {

inline constexpr std::size_t PART_CHANNELS = 6; // as net::link::Channel
inline constexpr std::size_t MESSAGE_SEAL = 8 + 16 + 1; // counter, tag, a one-byte type

struct DatagramParts {
    std::uint64_t datagrams = 0;
    std::uint64_t headers = 0; // ENet's datagram header
    std::uint64_t acks = 0;
    std::uint64_t pings = 0;
    std::uint64_t control = 0; // ENet's other commands (connect, bandwidth, disconnect)
    std::uint64_t unread = 0;  // what the reader could not take apart
    std::array<std::uint64_t, PART_CHANNELS> messages{};
    std::array<std::uint64_t, PART_CHANNELS> payload{}; // the messages' own bytes
    std::array<std::uint64_t, PART_CHANNELS> framing{}; // ENet's command and the seal around them
};

// The data length a sending command carries after its header; 0 for others.
inline std::size_t carried_length(std::uint8_t number, const ENetProtocol& command)
{
    switch (number) {
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: return ENET_NET_TO_HOST_16(command.sendReliable.dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: return ENET_NET_TO_HOST_16(command.sendUnreliable.dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: return ENET_NET_TO_HOST_16(command.sendUnsequenced.dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: return ENET_NET_TO_HOST_16(command.sendFragment.dataLength);
    default: return 0;
    }
}

// Adds one datagram's bytes to `parts`. A fragment's seal is counted once,
// with its first fragment.
inline void add_datagram(DatagramParts& parts, std::span<const std::uint8_t> data)
{
    parts.datagrams += 1;
    if (data.size() < 2) {
        parts.unread += data.size();
        return;
    }
    const std::size_t header = (data[0] & 0x80) ? 4 : 2; // the sent-time flag adds two bytes
    parts.headers += std::min(header, data.size());
    std::size_t at = header;
    while (at < data.size()) {
        const std::uint8_t number = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        const std::size_t size = enet_protocol_command_size(number);
        if (size == 0 || at + size > data.size())
            break;
        ENetProtocol command{};
        std::memcpy(&command, data.data() + at, std::min(size, sizeof command));
        const std::size_t carried = carried_length(number, command);
        const std::size_t channel = command.header.channelID;
        if (at + size + carried > data.size())
            break;
        if (number == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE)
            parts.acks += size;
        else if (number == ENET_PROTOCOL_COMMAND_PING)
            parts.pings += size;
        else if (carried == 0 || channel >= PART_CHANNELS)
            parts.control += size + carried;
        else {
            const bool first = (number != ENET_PROTOCOL_COMMAND_SEND_FRAGMENT &&
                                number != ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT) ||
                               ENET_NET_TO_HOST_32(command.sendFragment.fragmentNumber) == 0;
            const std::size_t seal = first ? std::min(MESSAGE_SEAL, carried) : 0;
            parts.messages[channel] += first ? 1 : 0;
            parts.framing[channel] += size + seal;
            parts.payload[channel] += carried - seal;
        }
        at += size + carried;
    }
    parts.unread += data.size() - std::min(at, data.size());
}

} // namespace havenrun::bench
