#pragma once
// The member types of a plain struct (an aggregate without base classes), read off its
// declaration: `AggregateFields<S>` is a std::tuple of them in declaration order. Parameter
// groups use it so that a group is written once, as a struct, and not again as a type list.
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace core::detail {

// The most members a struct read this way may have.
inline constexpr std::size_t MAX_AGGREGATE_FIELDS = 16;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Stands in for any member's initialiser while the members are counted. It does not turn into
// an optional itself, so that std::optional's own converting constructor takes it without a
// tie between the two.
struct AnyField {
    template <class U>
        requires(!is_optional<U>::value)
    operator U() const;
};

template <class T, std::size_t... I>
constexpr bool brace_initialisable(std::index_sequence<I...>)
{
    return requires { T{(void(I), AnyField{})...}; };
}

// The largest count of initialisers the struct takes: its count of members.
template <class T, std::size_t N = MAX_AGGREGATE_FIELDS>
constexpr std::size_t field_count()
{
    if constexpr (N == 0)
        return 0;
    else if constexpr (brace_initialisable<T>(std::make_index_sequence<N>{}))
        return N;
    else
        return field_count<T, N - 1>();
}

template <class... M>
using FieldTypes = std::type_identity<std::tuple<std::remove_cvref_t<M>...>>;

// Never called: only its return type is read.
template <class T>
auto field_types(T& t)
{
    constexpr std::size_t n = field_count<T>();
    static_assert(n <= MAX_AGGREGATE_FIELDS, "a struct of too many members");
    if constexpr (n == 0) {
        return FieldTypes<>{};
    } else if constexpr (n == 1) {
        auto& [a] = t;
        return FieldTypes<decltype(a)>{};
    } else if constexpr (n == 2) {
        auto& [a, b] = t;
        return FieldTypes<decltype(a), decltype(b)>{};
    } else if constexpr (n == 3) {
        auto& [a, b, c] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c)>{};
    } else if constexpr (n == 4) {
        auto& [a, b, c, d] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d)>{};
    } else if constexpr (n == 5) {
        auto& [a, b, c, d, e] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e)>{};
    } else if constexpr (n == 6) {
        auto& [a, b, c, d, e, f] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f)>{};
    } else if constexpr (n == 7) {
        auto& [a, b, c, d, e, f, g] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g)>{};
    } else if constexpr (n == 8) {
        auto& [a, b, c, d, e, f, g, h] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g), decltype(h)>{};
    } else if constexpr (n == 9) {
        auto& [a, b, c, d, e, f, g, h, i] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g), decltype(h), decltype(i)>{};
    } else if constexpr (n == 10) {
        auto& [a, b, c, d, e, f, g, h, i, j] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g), decltype(h), decltype(i), decltype(j)>{};
    } else if constexpr (n == 11) {
        auto& [a, b, c, d, e, f, g, h, i, j, k] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g), decltype(h), decltype(i), decltype(j), decltype(k)>{};
    } else if constexpr (n == 12) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g), decltype(h), decltype(i), decltype(j), decltype(k), decltype(l)>{};
    } else if constexpr (n == 13) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g), decltype(h), decltype(i), decltype(j), decltype(k), decltype(l),
                          decltype(m)>{};
    } else if constexpr (n == 14) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, o] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g), decltype(h), decltype(i), decltype(j), decltype(k), decltype(l),
                          decltype(m), decltype(o)>{};
    } else if constexpr (n == 15) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, o, p] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g), decltype(h), decltype(i), decltype(j), decltype(k), decltype(l),
                          decltype(m), decltype(o), decltype(p)>{};
    } else {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q] = t;
        return FieldTypes<decltype(a), decltype(b), decltype(c), decltype(d), decltype(e), decltype(f),
                          decltype(g), decltype(h), decltype(i), decltype(j), decltype(k), decltype(l),
                          decltype(m), decltype(o), decltype(p), decltype(q)>{};
    }
}

template <class T>
using AggregateFields = typename decltype(field_types(std::declval<T&>()))::type;

} // namespace core::detail
