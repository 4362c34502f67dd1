#pragma once
// Encode, decode and check any record or message of the protocol by walking
// its field list (fields.hpp):
//   encode(value, out)  appends its bytes and cannot fail;
//   decode<T>(bytes)    gives the value and the bytes used, or a DecodeError;
//   all_finite(value)   false when a float of it is NaN or infinite (the wire
//                       carries them; a host refuses them from clients).
#include "net/protocol/fields.hpp"
#include "net/protocol/wire.hpp"

#include <algorithm>
#include <cmath>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace net::protocol {

template <class T>
concept Described = requires(T& value, int& visitor) { fields(visitor, value); } || std::is_empty_v<T>;

namespace detail {
template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};
} // namespace detail

// A record, or a variant alternative, walked through its field list.
template <class T>
concept Record = Described<T> && !detail::is_variant<T>::value;

// What every codec visitor does alike: a named field is just its value, and a
// record is its fields in order. `Self` adds the kinds.
template <class Self>
class FieldWalk {
public:
    template <class T>
    void operator()(const char*, T& field)
    {
        self()(field);
    }

    template <class T>
        requires Record<std::remove_const_t<T>>
    void operator()(T& record)
    {
        if constexpr (!std::is_empty_v<std::remove_const_t<T>>)
            fields(self(), record);
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// Makes alternative `index` of `value` and hands it to `fn`.
template <class Fn, class... A>
void emplace_alternative(std::variant<A...>& value, std::size_t index, Fn&& fn)
{
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((index == I ? (fn(value.template emplace<I>()), 0) : 0), ...);
    }(std::index_sequence_for<A...>{});
}

// The map vote view travels in its own shape: the winner with its reason and
// tie, the player count saturated to 32 bits, and the "open" flag derived.
void write_vote_view(Bytes& out, const game::map_vote::MapVoteView& view);

class Writer : public FieldWalk<Writer> {
public:
    explicit Writer(Bytes& out) : out_(out) {}
    using FieldWalk::operator();

    void operator()(std::uint8_t value) { out_.push_back(value); }
    void operator()(bool value) { out_.push_back(value ? 1 : 0); }
    void operator()(std::uint16_t value) { put_varint(out_, value); }
    void operator()(std::uint32_t value) { put_varint(out_, value); }
    void operator()(std::uint64_t value) { put_varint(out_, value); }
    void operator()(std::int32_t value) { put_varint(out_, zigzag(value)); }
    void operator()(float value) { put_f32(out_, value); }
    void operator()(double value) { put_f64(out_, value); }
    void operator()(const std::string& value) { put_text(out_, value); }
    void operator()(const glm::vec3& value) { (*this)(value.x), (*this)(value.y), (*this)(value.z); }
    void operator()(const glm::ivec3& value) { (*this)(value.x), (*this)(value.y), (*this)(value.z); }
    void operator()(const game::combat::DamageType& value) { (*this)(value.classes()), (*this)(value.melee()); }
    void operator()(const game::map_vote::MapVoteView& value) { write_vote_view(out_, value); }

    template <FieldlessEnum E>
    void operator()(E value)
    {
        put_varint(out_, static_cast<std::uint32_t>(value));
    }

    template <class T>
    void operator()(const std::optional<T>& value)
    {
        out_.push_back(value ? 1 : 0);
        if (value)
            (*this)(*value);
    }

    template <class T>
    void operator()(const std::vector<T>& list)
    {
        put_varint(out_, list.size());
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            out_.insert(out_.end(), list.begin(), list.end());
        } else {
            for (const T& element : list)
                (*this)(element);
        }
    }

    void operator()(const std::vector<bool>& list)
    {
        put_varint(out_, list.size());
        for (const bool element : list)
            (*this)(element);
    }

    template <class... A>
    void operator()(const std::variant<A...>& value)
    {
        put_varint(out_, value.index());
        std::visit([this](const auto& alternative) { (*this)(alternative); }, value);
    }

private:
    Bytes& out_;
};

class Reader;
void read_vote_view(Reader& in, game::map_vote::MapVoteView& view);

class Reader : public FieldWalk<Reader> {
public:
    explicit Reader(std::span<const std::uint8_t> input) : in_(input) {}
    ByteReader& bytes() { return in_; }
    using FieldWalk::operator();

    void operator()(std::uint8_t& value) { value = in_.byte(); }
    void operator()(bool& value) { value = in_.boolean(); }
    void operator()(std::uint16_t& value) { value = static_cast<std::uint16_t>(in_.varint(16)); }
    void operator()(std::uint32_t& value) { value = static_cast<std::uint32_t>(in_.varint(32)); }
    void operator()(std::uint64_t& value) { value = in_.varint(64); }
    void operator()(std::int32_t& value) { value = unzigzag(static_cast<std::uint32_t>(in_.varint(32))); }
    void operator()(float& value) { value = in_.f32(); }
    void operator()(double& value) { value = in_.f64(); }
    void operator()(std::string& value) { in_.text(value); }
    void operator()(glm::vec3& value) { (*this)(value.x), (*this)(value.y), (*this)(value.z); }
    void operator()(glm::ivec3& value) { (*this)(value.x), (*this)(value.y), (*this)(value.z); }
    void operator()(game::map_vote::MapVoteView& value) { read_vote_view(*this, value); }

    template <FieldlessEnum E>
    void operator()(E& value)
    {
        value = static_cast<E>(in_.variant_index(variant_count<E>));
    }

    template <class T>
    void operator()(std::optional<T>& value)
    {
        value.reset();
        if (in_.option_tag())
            (*this)(value.emplace());
    }

    template <class T>
    void operator()(std::vector<T>& list)
    {
        static_assert(reserve_limit<T> > 0, "every list type has a reservation limit");
        const std::uint64_t count = in_.varint(64);
        list.clear();
        if (in_.failed())
            return;
        // Every element takes at least one byte, so a count beyond the input
        // is a lie: reserve nothing for it and let the input run out.
        if (count <= in_.remaining())
            list.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, reserve_limit<T>)));
        for (std::uint64_t i = 0; i < count && !in_.failed(); ++i) {
            if constexpr (std::is_same_v<T, bool>) {
                list.push_back(in_.boolean());
            } else {
                list.emplace_back();
                (*this)(list.back());
            }
        }
    }

    template <class... A>
    void operator()(std::variant<A...>& value)
    {
        const std::uint32_t index = in_.variant_index(sizeof...(A));
        if (!in_.failed())
            emplace_alternative(value, index, [this](auto& alternative) { (*this)(alternative); });
    }

private:
    ByteReader in_;
};

// Walks every float of a value.
class FiniteCheck : public FieldWalk<FiniteCheck> {
public:
    bool ok = true;
    using FieldWalk::operator();

    void operator()(float value) { ok = ok && std::isfinite(value); }
    void operator()(double value) { ok = ok && std::isfinite(value); }
    void operator()(const glm::vec3& value) { (*this)(value.x), (*this)(value.y), (*this)(value.z); }
    template <class T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    void operator()(T)
    {
    }
    void operator()(const std::string&) {}
    void operator()(const glm::ivec3&) {}
    void operator()(const game::combat::DamageType&) {}
    void operator()(const game::map_vote::MapVoteView&) {}

    template <class T>
    void operator()(const std::optional<T>& value)
    {
        if (value)
            (*this)(*value);
    }
    template <class T>
    void operator()(const std::vector<T>& list)
    {
        if constexpr (std::is_floating_point_v<T> || Described<T> || detail::is_variant<T>::value ||
                      std::is_same_v<T, glm::vec3>)
            for (const T& element : list)
                (*this)(element);
    }
    template <class... A>
    void operator()(const std::variant<A...>& value)
    {
        std::visit([this](const auto& alternative) { (*this)(alternative); }, value);
    }};

template <class T>
void encode(const T& value, Bytes& out)
{
    Writer writer(out);
    writer(value);
}

template <class T>
Bytes encode(const T& value)
{
    Bytes out;
    encode(value, out);
    return out;
}

template <class T>
std::expected<Decoded<T>, DecodeError> decode(std::span<const std::uint8_t> input)
{
    Reader reader(input);
    Decoded<T> result{T{}, 0};
    reader(result.value);
    if (reader.bytes().failed())
        return std::unexpected(reader.bytes().error());
    result.used = reader.bytes().used();
    return result;
}

template <class T>
bool all_finite(const T& value)
{
    FiniteCheck check;
    check(value);
    return check.ok;
}

} // namespace net::protocol
