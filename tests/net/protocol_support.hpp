/*
 * Builds test values for the wire types from a seed, and holds the list of types the protocol
 * tests run over. random_value default-constructs a value and hands it to RandomFill, which the
 * field walk leads through the value's members down to plain numbers, flags and text. All choices
 * come from one random stream, so the seed and the type's field order decide the result together.
 * for_each_wire_type calls a function once for each listed type, and a new message is covered by
 * those tests only after it is added to WireTypes.
 */
#pragma once
// Seeded values of any record or message, walking the same field lists as the
// codec: extremes, empty and short lists, absent and present options, every
// variant. Floats stay finite so decoded values compare equal.
#include "net/protocol/codec.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace net::protocol::testing {

// Passes itself to FieldWalk as the derived type. The overloads here would hide the inherited
// ones, so the using-declaration brings those back for types that have no overload of their own.
class RandomFill : public FieldWalk<RandomFill> {
public:
    // The engine gives the same numbers on every platform, but the standard's real distributions
    // may not, so a seed is certain to repeat only with the same standard library.
    explicit RandomFill(std::uint64_t seed) : rng_(seed) {}
    using FieldWalk::operator();

    void operator()(bool& value) { value = (rng_() & 1) != 0; }
    void operator()(std::uint8_t& value) { value = unsigned_value<std::uint8_t>(); }
    void operator()(std::uint16_t& value) { value = unsigned_value<std::uint16_t>(); }
    void operator()(std::uint32_t& value) { value = unsigned_value<std::uint32_t>(); }
    void operator()(std::uint64_t& value) { value = unsigned_value<std::uint64_t>(); }
    void operator()(std::int32_t& value)
    {
        // -64 is the last negative value that fits in one byte on the wire.
        static constexpr std::array<std::int32_t, 6> extremes{0, -1, 1, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max(), -64};
        // The random shift of 0 to 31 bits spreads the magnitudes, so short and long encodings
        // both turn up.
        value = one_in(3) ? extremes[rng_() % extremes.size()]
                          : static_cast<std::int32_t>(static_cast<std::uint32_t>(rng_()) >> (rng_() % 32));
    }
    void operator()(float& value)
    {
        // -0.0 compares equal to 0.0, so a lost sign shows only when encoded bytes are compared.
        static constexpr std::array<float, 7> extremes{0.0f, -0.0f, 1.0f, -0.5f, std::numeric_limits<float>::max(),
                                                       std::numeric_limits<float>::lowest(),
                                                       std::numeric_limits<float>::denorm_min()};
        value = one_in(3) ? extremes[rng_() % extremes.size()]
                          : std::uniform_real_distribution<float>(-5000.0f, 5000.0f)(rng_);
    }
    void operator()(double& value)
    {
        value = one_in(4) ? std::numeric_limits<double>::max()
                          : std::uniform_real_distribution<double>(0.0, 1e6)(rng_);
    }
    void operator()(std::string& value)
    {
        // Characters of one, two and four bytes. They are only ever appended whole, so the text is
        // valid UTF-8, which the decoder insists on.
        static constexpr std::array<const char*, 6> pieces{"a", "Zed", "\xC3\xA9", "\xD0\xB6", "\xF0\x9F\x98\x80", " "};
        value.clear();
        for (std::size_t i = 0, n = rng_() % 5; i < n; ++i)
            value += pieces[rng_() % pieces.size()];
    }
    void operator()(glm::vec3& value) { (*this)(value.x), (*this)(value.y), (*this)(value.z); }
    void operator()(glm::ivec3& value) { (*this)(value.x), (*this)(value.y), (*this)(value.z); }

    void operator()(std::optional<game::combat::DamageType>& value)
    {
        value.reset();
        if (one_in(2))
            return;
        // A DamageType is made from its class names and melee flag, so those are drawn first.
        std::vector<std::string> classes;
        (*this)(classes);
        value.emplace(std::move(classes), one_in(2));
    }

    // The view as a host publishes it: a count that fits the wire, the
    // winner's reason and tie only with a winner.
    void operator()(game::map_vote::MapVoteView& view)
    {
        (*this)(view.maps), (*this)(view.current), (*this)(view.votes);
        view.players = unsigned_value<std::uint32_t>();
        // Either -1 or a value halved to fit a signed 32-bit field: 4294967295 becomes 2147483647.
        view.seconds_left = one_in(4) ? -1 : static_cast<std::int32_t>(unsigned_value<std::uint32_t>() >> 1);
        view.delay_left = one_in(2) ? 0 : unsigned_value<std::uint32_t>() >> 1;
        view.shown = one_in(2);
        // Reason and tie travel only with a winner. Random values without one would be lost on the
        // wire and the round trip would not compare equal.
        view.winner.reset();
        view.reason = game::map_vote::VoteEndReason::all_voted;
        view.tie = false;
        if (one_in(2)) {
            view.winner.emplace();
            (*this)(*view.winner), (*this)(view.reason), (*this)(view.tie);
        }
    }

    template <FieldlessEnum E>
    void operator()(E& value)
    {
        // Relies on the enumerators being numbered from 0 without gaps.
        value = static_cast<E>(rng_() % variant_count<E>);
    }

    template <class T>
    void operator()(std::optional<T>& value)
    {
        value.reset();
        if (one_in(2))
            (*this)(value.emplace());
    }

    template <class T>
    void operator()(std::vector<T>& list)
    {
        list.clear();
        // A quarter of the lists are empty outright and the rest hold 0 to 3 elements, which keeps
        // nested lists small.
        for (std::size_t i = 0, n = one_in(4) ? 0 : rng_() % 4; i < n; ++i) {
            T element{};
            (*this)(element);
            list.push_back(std::move(element));
        }
    }

    void operator()(std::vector<bool>& list)
    {
        list.clear();
        for (std::size_t i = 0, n = rng_() % 4; i < n; ++i)
            list.push_back(one_in(2));
    }

    template <class... A>
    void operator()(std::variant<A...>& value)
    {
        // The alternative is created by its index first and then filled in place.
        emplace_alternative(value, rng_() % sizeof...(A), [this](auto& alternative) { (*this)(alternative); });
    }

private:
    bool one_in(unsigned n) { return rng_() % n == 0; }

    template <std::unsigned_integral T>
    T unsigned_value()
    {
        // 127 and 128 are the last one-byte and the first two-byte varint.
        static constexpr std::array<std::uint64_t, 4> extremes{0, 127, 128, std::numeric_limits<T>::max()};
        if (one_in(3))
            return static_cast<T>(extremes[rng_() % extremes.size()]);
        // Shifting by 0 to 63 bits before cutting down to T varies the size of the number, so
        // varints of many lengths appear.
        return static_cast<T>(rng_() >> (rng_() % 64));
    }

    std::mt19937_64 rng_;
};

template <class T>
T random_value(std::uint64_t seed)
{
    T value{};
    RandomFill fill(seed);
    fill(value);
    return value;
}

// Every replicated record and every message as it travels.
using WireTypes = std::tuple<NetPlayer, NetGame, NetPawn, NetWave, LobbyRequest, PawnUpdate, ZedSnapshot,
                             Stamped<NetHit>, Stamped<KillCredit>, Stamped<PlayerEvent>, Stamped<ProjectileFx>,
                             Stamped<PlayerStartMsg>, Stamped<HealRequest>, DoorStates, MapEventsMsg,
                             MapEffectStates, Stamped<world::door::DoorRequest>, game::pickups::PickupStates,
                             Stamped<game::pickups::PickupRequest>, Stamped<game::pickups::PickupNotice>,
                             Stamped<game::pickups::DropRequest>, MapVoteRequest, MapVoteState, ZedTimeRequest,
                             game::zed_time::ZedTimeCommand>;

template <class Fn>
void for_each_wire_type(Fn&& fn)
{
    // The null pointers carry only the type and must not be dereferenced. The fold runs in the
    // order of the tuple.
    [&]<class... T>(std::tuple<T...>*) { (fn(static_cast<T*>(nullptr)), ...); }(static_cast<WireTypes*>(nullptr));
}

} // namespace net::protocol::testing
