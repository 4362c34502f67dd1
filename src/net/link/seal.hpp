#pragma once
// The sealed forms of everything a link carries.
//
// Handshake, on the control channel:
//   HELLO   = 0x01, 12-byte nonce, sealed under the connection key:
//             protocol id (u64 LE), client id (u64 LE), client nonce (32 bytes)
//   WELCOME = 0x02, 12-byte nonce, sealed under the connection key: host nonce
//             (32 bytes), bound to the HELLO by its client nonce and client id
//             as associated data
// then the client's first sealed message (CONFIRM) proves it derived the
// session keys, and the host's ACCEPT proves the same of the host. A replayed
// HELLO gets a fresh host nonce, so without the key it never gets further.
//
// Session keys: BLAKE2b-256 keyed with the connection key over a direction
// byte ('c' client to host, 'h' host to client), the client nonce, the host
// nonce and the client id.
//
// Message = counter (u64 LE), sealed (type varint, payload). The nonce is the
// direction byte, the channel, the counter (u64 LE) and two zero bytes, so a
// message moved to another channel or turned around does not open.
#include "net/link/channels.hpp"
#include "net/link/keys.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <span>
#include <vector>

namespace net::link {

using Bytes = std::vector<std::uint8_t>;
using Nonce32 = std::array<std::uint8_t, 32>;

inline constexpr std::size_t SEAL_OVERHEAD = 8 + 16; // counter and tag

// Fills `out` from the system's random source.
void random_bytes(std::span<std::uint8_t> out);

struct Hello {
    std::uint64_t protocol = 0;
    std::uint64_t client_id = 0;
    Nonce32 client_nonce{};
};
Bytes seal_hello(const ConnectionKey& key, const Hello& hello);
// Nothing when the bytes are not a HELLO sealed under `key`.
std::optional<Hello> open_hello(const ConnectionKey& key, std::span<const std::uint8_t> bytes);

Bytes seal_welcome(const ConnectionKey& key, const Hello& hello, const Nonce32& host_nonce);
std::optional<Nonce32> open_welcome(const ConnectionKey& key, const Hello& hello, std::span<const std::uint8_t> bytes);

struct SessionKeys {
    std::array<std::uint8_t, 32> client_to_host{};
    std::array<std::uint8_t, 32> host_to_client{};
};
SessionKeys derive_session_keys(const ConnectionKey& key, const Hello& hello, const Nonce32& host_nonce);

// One end's sealing state: its own counters and the last counter accepted
// from the other end, per channel.
class LinkSeal {
public:
    LinkSeal(const SessionKeys& keys, Side side);

    // Appends the sealed message to `out` (cleared first).
    void seal(Channel channel, std::uint32_t type, std::span<const std::uint8_t> payload, Bytes& out);

    struct Opened {
        std::uint32_t type = 0;
        Bytes payload;
    };
    // The message, or why it is dropped (BadSeal, Replay or Undecodable for a
    // missing type). A dropped message leaves the counters as they were.
    std::variant<Opened, DropReason> open(Channel channel, std::span<const std::uint8_t> bytes);

private:
    std::array<std::uint8_t, 32> send_key_;
    std::array<std::uint8_t, 32> receive_key_;
    std::uint8_t send_direction_;
    std::uint8_t receive_direction_;
    std::array<std::uint64_t, CHANNEL_COUNT> sent_{};
    std::array<std::uint64_t, CHANNEL_COUNT> accepted_{};
};

} // namespace net::link
