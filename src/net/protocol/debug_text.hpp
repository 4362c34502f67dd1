/*
 * Turns a protocol value into readable text by visiting its parts in wire order. debug_text
 * applies a fresh DebugText to the value and moves the collected string out. Overloads append to
 * that one string, and containers and records call back into the visitor for their contents. A
 * field counter, saved and restored around each record, decides where braces and commas go.
 */
#pragma once
// The debug text of any record or message, from its field list, for the log
// lines of what was sent and received: variants and fields by their names,
// `Start { left: 1.5, reason: "kill" }`, `End`, `Some(3)`, `[1, 2]`.
#include "net/protocol/codec.hpp"

#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <string>

namespace net::protocol {

class DebugText {
public:
    std::string out;

    template <class T>
    void operator()(const char* name, const T& field)
    {
        // The count goes up before the value is visited, because a nested record saves it on
        // entry.
        out += fields_in_record_++ == 0 ? " { " : ", ";
        out += name;
        out += ": ";
        (*this)(field);
    }

    void operator()(bool value) { out += value ? "true" : "false"; }
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    void operator()(T value)
    {
        out += fmt::format("{}", value);
    }
    void operator()(float value) { out += pkg_assets::text::debug_real(value); }
    void operator()(double value) { out += pkg_assets::text::with_fraction(value); }
    void operator()(const std::string& value) { out += pkg_assets::text::quoted(value); }
    void operator()(const glm::vec3& value) { out += pkg_assets::text::debug_list3(value.x, value.y, value.z); }
    void operator()(const glm::ivec3& value) { out += fmt::format("[{}, {}, {}]", value.x, value.y, value.z); }
    void operator()(const game::combat::DamageType& value)
    {
        out += "DamageType { classes: ";
        (*this)(value.classes());
        out += value.melee() ? ", melee: true }" : ", melee: false }";
    }
    void operator()(const game::map_vote::MapVoteView& view)
    {
        // Written by hand, as the view has no field list. The field count is left as it was, so an
        // enclosing record keeps its commas right.
        out += "VoteView { maps: ";
        (*this)(view.maps);
        out += ", current: ";
        (*this)(view.current);
        out += ", ballots: ";
        (*this)(view.votes);
        out += fmt::format(", players: {}, open: {}, seconds_left: {}, opens_in: {}, winner: ", view.players,
                           view.shown, view.seconds_left, view.delay_left);
        if (!view.winner) {
            out += "None }";
            return;
        }
        out += "Some((";
        (*this)(*view.winner);
        out += ", ";
        (*this)(view.reason);
        out += view.tie ? ", true)) }" : ", false)) }";
    }

    template <FieldlessEnum E>
    void operator()(E value)
    {
        const auto index = static_cast<std::size_t>(value);
        // A value past the name list prints as its number: 7 for a DamageKind, which has three
        // names.
        out += index < variant_names<E>.size() ? std::string(variant_names<E>[index]) : std::to_string(index);
    }

    template <class T>
    void operator()(const std::optional<T>& value)
    {
        if (!value) {
            out += "None";
            return;
        }
        out += "Some(";
        (*this)(*value);
        out += ')';
    }

    template <class T>
    void operator()(const std::vector<T>& list)
    {
        out += '[';
        bool first = true;
        // vector<bool> may yield proxy elements; the cast to const T& makes each a plain bool.
        for (const auto& element : list) {
            if (!first)
                out += ", ";
            first = false;
            (*this)(static_cast<const T&>(element));
        }
        out += ']';
    }

    template <class... A>
    void operator()(const std::variant<A...>& value)
    {
        std::visit([this](const auto& alternative) { (*this)(alternative); }, value);
    }

    template <class T>
        requires Record<T>
    void operator()(const T& record)
    {
        out += record_name<T>;
        // Inside another record's second field the count is 2 on entry, restarts at 0 for the
        // inner fields and returns to 2. Without the restore, an inner record with no fields would
        // leave 0, and the next outer field would open a second brace.
        const int outer = fields_in_record_;
        fields_in_record_ = 0;
        if constexpr (!std::is_empty_v<T>)
            fields(*this, record);
        // With no field visited no brace was opened, so End prints as its bare name.
        if (fields_in_record_ > 0)
            out += " }";
        fields_in_record_ = outer;
    }

private:
    int fields_in_record_ = 0;
};

template <class T>
std::string debug_text(const T& value)
{
    DebugText text;
    text(value);
    return std::move(text.out);
}

} // namespace net::protocol
