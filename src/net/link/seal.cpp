/*
 * Does the cryptography of a link with libsodium: a two-message handshake under the shared
 * connection key, then numbered messages under session keys. The client's hello carries its nonce
 * and id, the host's welcome answers with a nonce of its own, and derive_session_keys() mixes both
 * nonces into one key per direction. LinkSeal takes those keys and keeps a counter per channel,
 * which supplies the cipher's nonce and turns away repeats. The writing and reading halves mirror
 * each other byte for byte, so they must change together.
 */
#include "net/link/seal.hpp"

#include "net/protocol/wire.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace net::link {
namespace {

// The kind travels in clear as the first byte and is also authenticated as extra data, so a hello
// cannot be opened as a welcome or the other way round.
constexpr std::uint8_t HELLO_KIND = 0x01;
constexpr std::uint8_t WELCOME_KIND = 0x02;
constexpr std::uint8_t CLIENT_TO_HOST = 'c';
constexpr std::uint8_t HOST_TO_CLIENT = 'h';
constexpr std::size_t NONCE = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TAG = crypto_aead_chacha20poly1305_ietf_ABYTES;
constexpr std::size_t HELLO_TEXT = 8 + 8 + 32;
// message_nonce() writes 10 bytes into a nonce and would overrun a shorter one.
static_assert(NONCE == 12 && TAG == 16);

void start_sodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            std::abort(); // no random source: nothing here can be made safe
    });
}

// Lowest byte first whatever the machine's own order, so both ends agree: 0x0102 becomes 02 01 and
// six zero bytes.
void put_u64(Bytes& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get_u64(const std::uint8_t* in)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t{in[i]} << (8 * i);
    return value;
}

// kind, random nonce, sealed text.
Bytes seal_with_key(const ConnectionKey& key, std::uint8_t kind, std::span<const std::uint8_t> text,
                    std::span<const std::uint8_t> extra)
{
    // The connection key seals messages from both ends and no counter is shared between them, so
    // each message gets a random nonce, sent along in clear. A hello takes 1 + 12 + 48 + 16 = 77
    // bytes, a welcome 1 + 12 + 32 + 16 = 61.
    Bytes out(1 + NONCE + text.size() + TAG);
    out[0] = kind;
    random_bytes(std::span(out).subspan(1, NONCE));
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + 1 + NONCE, &length, text.data(), text.size(), extra.data(),
                                              extra.size(), nullptr, out.data() + 1, key.bytes.data());
    return out;
}

std::optional<Bytes> open_with_key(const ConnectionKey& key, std::uint8_t kind, std::span<const std::uint8_t> bytes,
                                   std::size_t text_size, std::span<const std::uint8_t> extra)
{
    // The exact size is demanded before anything is read, which keeps the offsets below in range
    // and lets callers read fixed positions in the returned text.
    if (bytes.size() != 1 + NONCE + text_size + TAG || bytes[0] != kind)
        return std::nullopt;
    Bytes text(text_size);
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(text.data(), &length, nullptr, bytes.data() + 1 + NONCE,
                                                  text_size + TAG, extra.data(), extra.size(), bytes.data() + 1,
                                                  key.bytes.data()) != 0)
        return std::nullopt;
    return text;
}

// Ties a welcome to the hello it answers. Both ends build these bytes from their own copy of the
// hello, so a welcome made for another nonce or client id fails to open even under the right
// connection key.
Bytes welcome_binding(const Hello& hello)
{
    Bytes extra{WELCOME_KIND};
    extra.insert(extra.end(), hello.client_nonce.begin(), hello.client_nonce.end());
    put_u64(extra, hello.client_id);
    return extra;
}

// A hash keyed with the connection key: the nonces and id alone do not give the session key. The
// leading direction byte makes the two directions' keys differ although all other input is the
// same.
std::array<std::uint8_t, 32> session_key(const ConnectionKey& key, std::uint8_t direction, const Hello& hello,
                                         const Nonce32& host_nonce)
{
    Bytes text{direction};
    text.insert(text.end(), hello.client_nonce.begin(), hello.client_nonce.end());
    text.insert(text.end(), host_nonce.begin(), host_nonce.end());
    put_u64(text, hello.client_id);
    std::array<std::uint8_t, 32> out{};
    crypto_generichash(out.data(), out.size(), text.data(), text.size(), key.bytes.data(), key.bytes.size());
    return out;
}

// The receiver rebuilds this nonce from the channel and the counter, so it is never sent whole.
// Under one key it must not repeat: the channel byte keeps apart equal counters of different
// channels. For counter 258, bytes 2 and 3 are 02 and 01 and the rest stay zero.
std::array<std::uint8_t, NONCE> message_nonce(std::uint8_t direction, Channel channel, std::uint64_t counter)
{
    std::array<std::uint8_t, NONCE> nonce{};
    nonce[0] = direction;
    nonce[1] = static_cast<std::uint8_t>(channel);
    for (int i = 0; i < 8; ++i)
        nonce[2 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    return nonce;
}

} // namespace

void random_bytes(std::span<std::uint8_t> out)
{
    start_sodium();
    randombytes_buf(out.data(), out.size());
}

Bytes seal_hello(const ConnectionKey& key, const Hello& hello)
{
    Bytes text;
    put_u64(text, hello.protocol);
    put_u64(text, hello.client_id);
    text.insert(text.end(), hello.client_nonce.begin(), hello.client_nonce.end());
    const std::uint8_t extra[] = {HELLO_KIND};
    return seal_with_key(key, HELLO_KIND, text, extra);
}

std::optional<Hello> open_hello(const ConnectionKey& key, std::span<const std::uint8_t> bytes)
{
    const std::uint8_t extra[] = {HELLO_KIND};
    const auto text = open_with_key(key, HELLO_KIND, bytes, HELLO_TEXT, extra);
    if (!text)
        return std::nullopt;
    Hello hello;
    hello.protocol = get_u64(text->data());
    hello.client_id = get_u64(text->data() + 8);
    // The client nonce follows the two 8-byte numbers; open_with_key() has already made sure that
    // the text is exactly HELLO_TEXT long.
    std::memcpy(hello.client_nonce.data(), text->data() + 16, 32);
    return hello;
}

Bytes seal_welcome(const ConnectionKey& key, const Hello& hello, const Nonce32& host_nonce)
{
    return seal_with_key(key, WELCOME_KIND, host_nonce, welcome_binding(hello));
}

std::optional<Nonce32> open_welcome(const ConnectionKey& key, const Hello& hello, std::span<const std::uint8_t> bytes)
{
    const auto text = open_with_key(key, WELCOME_KIND, bytes, 32, welcome_binding(hello));
    if (!text)
        return std::nullopt;
    Nonce32 nonce{};
    std::memcpy(nonce.data(), text->data(), 32);
    return nonce;
}

// Both ends must pass the same hello and host nonce to get the same pair; which key sends and
// which receives is settled by the side given to LinkSeal.
SessionKeys derive_session_keys(const ConnectionKey& key, const Hello& hello, const Nonce32& host_nonce)
{
    start_sodium();
    return {session_key(key, CLIENT_TO_HOST, hello, host_nonce), session_key(key, HOST_TO_CLIENT, hello, host_nonce)};
}

LinkSeal::LinkSeal(const SessionKeys& keys, Side side)
    : send_key_(side == Side::Host ? keys.host_to_client : keys.client_to_host),
      receive_key_(side == Side::Host ? keys.client_to_host : keys.host_to_client),
      send_direction_(side == Side::Host ? HOST_TO_CLIENT : CLIENT_TO_HOST),
      receive_direction_(side == Side::Host ? CLIENT_TO_HOST : HOST_TO_CLIENT)
{
}

void LinkSeal::seal(Channel channel, std::uint32_t type, std::span<const std::uint8_t> payload, Bytes& out)
{
    // Raised before use, so each message on the channel takes a new number. Sealing two messages
    // under one number would reuse a nonce with the same key, which breaks the cipher.
    const std::uint64_t counter = ++sent_[static_cast<std::size_t>(channel)];
    Bytes text;
    text.reserve(5 + payload.size());
    protocol::put_varint(text, type);
    text.insert(text.end(), payload.begin(), payload.end());
    // The result is the counter in clear, the sealed type and payload, and the tag: 24 bytes
    // beyond the text. The counter needs no extra data to protect it, because a changed one gives
    // another nonce and the tag then fails.
    out.resize(8 + text.size() + TAG);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    const auto nonce = message_nonce(send_direction_, channel, counter);
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + 8, &length, text.data(), text.size(), nullptr, 0, nullptr,
                                              nonce.data(), send_key_.data());
}

std::variant<LinkSeal::Opened, DropReason> LinkSeal::open(Channel channel, std::span<const std::uint8_t> bytes)
{
    // Anything shorter would make get_u64() read past the end and the text size below wrap around.
    if (bytes.size() < 8 + TAG)
        return DropReason::BadSeal;
    const std::uint64_t counter = get_u64(bytes.data());
    std::uint64_t& last = accepted_[static_cast<std::size_t>(channel)];
    // Counters must rise but may skip, so lost messages do no harm: after 5, a 9 is accepted, and
    // a 7 that arrives later is dropped as a replay.
    if (counter <= last)
        return DropReason::Replay;
    const auto nonce = message_nonce(receive_direction_, channel, counter);
    Bytes text(bytes.size() - 8 - TAG);
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(text.data(), &length, nullptr, bytes.data() + 8, bytes.size() - 8,
                                                  nullptr, 0, nonce.data(), receive_key_.data()) != 0)
        return DropReason::BadSeal;
    // Moved only once the tag has proved the counter genuine. If it moved earlier, one corrupt
    // message with a huge counter would make the genuine ones after it count as replays.
    last = counter;
    protocol::ByteReader reader(text);
    const auto type = static_cast<std::uint32_t>(reader.varint(32));
    // A message whose type cannot be read has still used up its counter, so the same bytes sent
    // again are a replay.
    if (reader.failed())
        return DropReason::Undecodable;
    Opened opened{type, Bytes(text.begin() + static_cast<std::ptrdiff_t>(reader.used()), text.end())};
    return opened;
}

} // namespace net::link
