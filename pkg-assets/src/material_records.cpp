// Texture modifier records and material sequences: reading and evaluation.
#include "pkg_assets/material.hpp"

#include "asset_properties.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/package_set.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pkg_assets::material {
namespace {

using asset_properties::byte_or;
using asset_properties::float_or;
using asset_properties::property_as;
using properties::PropertyList;

// A size of zero or less gives 0 rather than a division by zero. Otherwise the offset becomes a
// fraction of the texture: 64 on a 256-wide texture is 0.25.
float divided_offset(float offset, float size) { return size > 0 ? offset / size : 0.0f; }

RotatorValue rotator_or_zero(const PropertyList& list, const Package& package, std::string_view name)
{
    const auto* value = property_as<properties::Rotator>(list, package, name);
    return value ? RotatorValue{value->pitch, value->yaw, value->roll} : RotatorValue{};
}

// Keeps stored values 0 to 3 as they are and maps 4 and above to Pan, so a corrupt byte never
// becomes an enum value outside that range.
OscillationType oscillation_type(std::uint8_t stored)
{
    return stored < 4 ? static_cast<OscillationType>(stored) : OscillationType::Pan;
}

// Turns the stored direction into a (u, v) vector. Without a PanDirection property the vector
// keeps the defaults that Panner itself sets.
Panner read_panner(const PropertyList& list, const Package& package)
{
    Panner panner;
    panner.rate = float_or(list, package, "PanRate", 0.1f);
    if (const auto* direction = property_as<properties::Rotator>(list, package, "PanDirection")) {
        // A full turn is 65536 units, so a yaw of 16384 is a quarter turn and, at zero pitch,
        // gives a direction of about (0, 1).
        constexpr float to_radians = 2.0f * std::numbers::pi_v<float> / 65536.0f;
        const float pitch = static_cast<float>(direction->pitch) * to_radians;
        const float yaw = static_cast<float>(direction->yaw) * to_radians;
        // Pitch shortens both components by its cosine, so a pitched direction pans more slowly
        // than the rate alone suggests. Roll has no effect.
        panner.dir_u = std::cos(pitch) * std::cos(yaw);
        panner.dir_v = std::cos(pitch) * std::sin(yaw);
    }
    return panner;
}

// The caller passes offsets already divided by the texture size. Missing properties fall back to
// the values given here: rate 1, phase 0, amplitude 0.1.
Oscillator read_oscillator(const PropertyList& list, const Package& package, float uoff, float voff)
{
    Oscillator o;
    o.u_type = oscillation_type(byte_or(list, package, "UOscillationType", 0));
    o.v_type = oscillation_type(byte_or(list, package, "VOscillationType", 0));
    o.u_rate = float_or(list, package, "UOscillationRate", 1.0f);
    o.v_rate = float_or(list, package, "VOscillationRate", 1.0f);
    o.u_phase = float_or(list, package, "UOscillationPhase", 0.0f);
    o.v_phase = float_or(list, package, "VOscillationPhase", 0.0f);
    o.u_amplitude = float_or(list, package, "UOscillationAmplitude", 0.1f);
    o.v_amplitude = float_or(list, package, "VOscillationAmplitude", 0.1f);
    o.uoff = uoff;
    o.voff = voff;
    return o;
}

Rotator read_rotator(const PropertyList& list, const Package& package, float uoff, float voff)
{
    Rotator r;
    const std::uint8_t type = byte_or(list, package, "TexRotationType", 0);
    // Only 1 and 2 select a moving rotation; 0 and every unlisted value become Fixed.
    r.type = type == 1 ? RotationType::Constant : type == 2 ? RotationType::Oscillating : RotationType::Fixed;
    r.rotation = rotator_or_zero(list, package, "Rotation");
    r.oscillation_rate = rotator_or_zero(list, package, "OscillationRate");
    r.oscillation_amplitude = rotator_or_zero(list, package, "OscillationAmplitude");
    r.oscillation_phase = rotator_or_zero(list, package, "OscillationPhase");
    r.uoff = uoff;
    r.voff = voff;
    return r;
}

// Time range of one item, in the same units as the item times. Callers treat it as half-open:
// start belongs to the item, end to the next one.
struct ItemSpan {
    float start = 0;
    float end = 0;
};

// Items store only durations, so the caller walks them in order and passes each span's end as the
// next start.
ItemSpan item_span(const MaterialSequence& sequence, std::size_t i, float start)
{
    return {start, start + sequence.items[i].time};
}

// Wraps from the first item to the last. The sequence must hold at least one item, or the
// subtraction underflows; callers only reach this from inside a loop over the items.
std::size_t item_before(const MaterialSequence& sequence, std::size_t i)
{
    return i == 0 ? sequence.items.size() - 1 : i - 1;
}

// Blend amount from 0 to 255, rounded to nearest. A 2-second item starting at 1 gives, at time
// 1.5, 0.25 * 255 + 0.5 = 64.25, so 64. The length must not be zero; the caller ensures this by
// first checking that the time lies inside the span.
std::uint8_t fade_amount(float time, ItemSpan span, float length)
{
    const float amount = std::floor((time - span.start) / length * 255.0f + 0.5f);
    return static_cast<std::uint8_t>(std::clamp(saturating_cast<std::int32_t>(amount), 0, 255));
}

// Keeps a looping sequence's time inside one period; a tiny period must not stall the loop.
float wrap_time(float current, float total)
{
    // Removes whole periods in one step: 7.5 with a period of 3 becomes 1.5. The total must be
    // above zero, which the caller checks.
    current -= std::floor(current / total) * total;
    // Float rounding can leave the result slightly above the period, so a few more subtractions
    // are tried, with a fixed limit.
    for (int i = 0; i < 4 && current > total; ++i)
        current -= total;
    // Written as a negated range test so that NaN, which fails every comparison, also lands on 0.
    if (!(current >= 0 && current <= total))
        current = 0;
    return current;
}

} // namespace

// Picks the reader by exact class name; any other class gives nullopt. The texture size serves
// only to scale UOffset and VOffset, which the panner branch does not use.
std::optional<TexModifier> read_modifier(std::string_view class_name, const PropertyList& list, const Package& package,
                                         std::pair<float, float> texture_size)
{
    const float uoff = divided_offset(float_or(list, package, "UOffset", 0), texture_size.first);
    const float voff = divided_offset(float_or(list, package, "VOffset", 0), texture_size.second);
    if (class_name == "TexPanner" || class_name == "VariableTexPanner")
        return read_panner(list, package);
    if (class_name == "TexScaler")
        return Scaler{float_or(list, package, "UScale", 1.0f), float_or(list, package, "VScale", 1.0f), uoff, voff};
    if (class_name == "TexRotator")
        return read_rotator(list, package, uoff, voff);
    if (class_name == "TexOscillator")
        return read_oscillator(list, package, uoff, voff);
    return std::nullopt;
}

std::optional<MaterialSequence> read_material_sequence(const package_set::PackageSet& set, const PackageObject& object)
{
    if (package::object_class_name(object) != "MaterialSequence")
        return std::nullopt;
    const Package& package = *object.package;
    constexpr std::string_view expanded[] = {"SequenceItems"};
    const auto list = properties::read_properties_at(package, object.index, expanded);
    if (!list)
        return std::nullopt;
    MaterialSequence sequence;
    sequence.path = package::object_path(object);
    // A sequence without readable SequenceItems is still returned, with no items.
    if (const auto* items = property_as<properties::StructArray>(*list, package, "SequenceItems")) {
        for (const PropertyList& element : items->elements) {
            const std::uint8_t action = byte_or(element, package, "Action", 0);
            sequence.items.push_back({float_or(element, package, "Time", 0), action == 1});
            // An unresolved material is stored as nullopt instead of being dropped, so items and
            // materials stay the same length and share one index.
            const auto material = asset_properties::object_of(element, package, "Material");
            sequence.materials.push_back(material ? package_set::resolve_object(set, object.package, *material)
                                                  : std::nullopt);
        }
    }
    // Read from its own property, not summed from the items, so it can differ from the sum of
    // their times.
    sequence.total_time = float_or(*list, package, "TotalTime", 0);
    sequence.loop = asset_properties::bool_or(*list, package, "Loop", true);
    sequence.paused = asset_properties::bool_or(*list, package, "Paused", false);
    const std::uint8_t trigger = byte_or(*list, package, "TriggerAction", 0);
    sequence.trigger_action = trigger < 4 ? trigger : 0;
    return sequence;
}

// Condenses what sample_sequence finds at time 0 into a single item index. Zero-length items are
// passed over: with times 0 and 2, item 1 is the start item. An empty sequence, or a looping one
// with no positive time, gives nullopt.
std::optional<std::size_t> initial_sequence_item(const MaterialSequence& sequence)
{
    float start = 0;
    const std::size_t count = sequence.items.size();
    for (std::size_t i = 0; i < count; ++i) {
        const ItemSpan span = item_span(sequence, i, start);
        // At time 0 a fade has not progressed, so the item before it is what shows. For a fading
        // first item of three, that is item 2.
        if (span.start <= 0 && 0 < span.end)
            return sequence.items[i].fade ? item_before(sequence, i) : i;
        if (!sequence.loop && i + 1 == count && span.start <= 0)
            return i; // the held last item is shown, never faded
        start = span.end;
    }
    return std::nullopt;
}

std::optional<std::size_t> chosen_or_start_item(std::optional<std::size_t> chosen, const MaterialSequence& sequence)
{
    return chosen ? chosen : initial_sequence_item(sequence);
}

// Finds the item whose span holds the time. With times 2 and 3, time 2 already belongs to item 1.
// A fading item yields a blend from the item before it to itself; other items name themselves
// twice.
std::optional<SequenceFrame> sample_sequence(const MaterialSequence& sequence, float time)
{
    float start = 0;
    const std::size_t count = sequence.items.size();
    for (std::size_t i = 0; i < count; ++i) {
        const ItemSpan span = item_span(sequence, i, start);
        if (span.start <= time && time < span.end) {
            if (sequence.items[i].fade)
                return SequenceFrame{1, fade_amount(time, span, sequence.items[i].time), item_before(sequence, i), i};
            return SequenceFrame{0, 0, i, i};
        }
        // A sequence that does not loop holds its last item, unfaded, for any time past the end.
        if (!sequence.loop && i + 1 == count && time >= span.start)
            return SequenceFrame{0, 0, i, i};
        start = span.end;
    }
    return std::nullopt;
}

// Moves the state's clock forward to now and returns the current frame. A paused state keeps
// returning its stored pick.
std::optional<SequenceFrame> advance_sequence(SequenceState& state, const MaterialSequence& sequence, float now)
{
    if (!state.paused) {
        // A clock that runs backwards or is NaN restarts the sequence. A NaN now is stored in
        // last_time, so testing last_time as well lets the next valid call restart cleanly.
        if (now < state.last_time || std::isnan(now) || std::isnan(state.last_time))
            state.current_time = 0;
        else if (state.last_time > 0)
            state.current_time += now - state.last_time;
        state.last_time = now;
        if (sequence.total_time > 0 && sequence.loop && state.current_time > sequence.total_time)
            state.current_time = wrap_time(state.current_time, sequence.total_time);
        // When no item covers the current time, the earlier pick stays. With a total of 5 and
        // looping items adding up to 4, time 4.5 still shows the last sampled frame.
        if (!sequence.items.empty())
            if (const auto frame = sample_sequence(sequence, state.current_time))
                state.pick = frame;
    }
    return state.pick;
}

} // namespace pkg_assets::material
