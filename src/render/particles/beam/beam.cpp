/*
 * Builds the jagged line of one beam particle and turns it into ribbon triangles. build_beam
 * settles the end, lays a coarse row of noisy points towards it, then resamples that row into
 * finer points with noise of their own; beam_ribbon later widens the result into strips. The
 * generator state `random` runs by reference through the building steps, so an added, dropped or
 * reordered draw changes the rest of the beam and whatever draws from it next.
 */
#include "render/particles/beam/beam.hpp"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render::particles::beam {

namespace {

// A direction too short to normalise stays as it is.
glm::vec3 normalise(glm::vec3 v)
{
    const float squared = glm::dot(v, v);
    return squared < 0.00000001f ? v : v / std::sqrt(squared);
}

// Each axis has its own statement, which fixes the order x, y, z in which `random` advances.
glm::vec3 draws(const MinMax3& ranges, std::uint32_t& random)
{
    const float x = range_sample(ranges[0], random);
    const float y = range_sample(ranges[1], random);
    const float z = range_sample(ranges[2], random);
    return {x, y, z};
}

// Weighted pick: t falls into one of the spans (before, after] laid end to end. With weights 1 and
// 3 and a fraction of 0.5, t is 2, which misses (0, 1] and lands in (1, 4], giving index 1. An
// empty list or a zero total returns without touching `random`.
std::optional<std::size_t> choose_end_point(std::span<const pkg_assets::emitter::BeamEndPointDesc> points,
                                            std::uint32_t& random)
{
    if (points.empty())
        return std::nullopt;
    float total = 0.0f;
    for (const auto& point : points)
        total += point.weight;
    if (total == 0.0f)
        return 0;
    const float t = total * random_fraction(random);
    float before = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float after = before + points[i].weight;
        if (before < t && t <= after)
            return i;
        before = after;
    }
    // Reached when t is 0, for example, as the first span excludes its lower bound.
    return 0;
}

glm::vec3 end_point(const BeamSettings& settings, const BeamInput& input, std::optional<std::size_t> chosen,
                    std::span<const ResolvedEndPoint> resolved, std::uint32_t& random, const TraceHitPoint* trace)
{
    const glm::vec3 start = input.start;
    switch (settings.determine_end_point_by) {
    case 0:
        // The direction keeps its length here: 100 with a factor of 2 ends 200 units away. Modes 1
        // and 6 normalise it first.
        return start + input.direction * input.length_factor;
    case 1:
        return start + normalise(input.direction) * range_sample(settings.beam_distance_range, random);
    case 2:
        return chosen ? start + draws(settings.beam_end_points[*chosen].offset, random) : start;
    case 3:
        return chosen && *chosen < resolved.size() && resolved[*chosen].found ? resolved[*chosen].position : start;
    case 4: {
        if (!chosen)
            return start;
        const glm::vec3 candidate = start + draws(settings.beam_end_points[*chosen].offset, random);
        // The pointer may be null and the function behind it empty; without a hit the candidate
        // itself is the end.
        const std::optional<glm::vec3> hit = trace && *trace ? (*trace)(start, candidate) : std::nullopt;
        return hit.value_or(candidate);
    }
    case 5:
        // The draw is the position itself, not an offset from the start.
        return chosen ? draws(settings.beam_end_points[*chosen].offset, random) : start;
    case 6:
        return start + normalise(input.direction) * range_sample(settings.beam_distance_range, random) *
                           input.dynamic_scale;
    default:
        return start;
    }
}

// Two points at least, so that dividing by the count minus one stays valid in both passes.
std::int32_t point_count(std::int32_t wanted)
{
    return wanted < 3 ? 2 : std::min(wanted, max_beam_points);
}

std::vector<glm::vec3> coarse_points(const BeamSettings& s, glm::vec3 start, glm::vec3 end, bool pinned,
                                     std::uint32_t& random)
{
    const std::int32_t n = point_count(s.low_frequency_points);
    std::vector<glm::vec3> points{start};
    glm::vec3 noise(0.0f);
    const auto scale = s.use_low_frequency_scale
                           ? std::optional<std::span<const BeamNoiseScaleKey>>(s.lf_scale_factors)
                           : std::nullopt;
    for (std::int32_t j = 1; j < n; ++j) {
        noise = beam_noise(s.low_frequency_noise_range, scale, s.lf_scale_repeats, j, n, noise, random);
        points.push_back(start + (end - start) * float(j) / float(n - 1) + noise);
    }
    // Overwritten after its noise was drawn, so pinning leaves the number of draws unchanged.
    if (pinned)
        points.back() = end;
    return points;
}

// Walks the coarse row with f as the distance into the current segment, both steps being fractions
// of the whole beam. With n = 3 and m = 5 the steps are 0.5 and 0.25: point 1 has g = 0.5, halfway
// along segment 0; point 2 has g = 1, exactly coarse[1]; then f passes 0.5, drops back to 0.25 and
// segment becomes 1.
std::vector<BeamPoint> fine_points(const BeamSettings& s, const std::vector<glm::vec3>& coarse, glm::vec3 end,
                                   bool pinned, std::uint32_t& random)
{
    const std::int32_t n = std::int32_t(coarse.size());
    const std::int32_t m = point_count(s.high_frequency_points);
    std::vector<BeamPoint> points{{coarse[0], 0.0f}};
    const auto scale = s.use_high_frequency_scale
                           ? std::optional<std::span<const BeamNoiseScaleKey>>(s.hf_scale_factors)
                           : std::nullopt;
    const float fine_step = 1.0f / float(m - 1);
    const float coarse_step = 1.0f / float(n - 1);
    float f = fine_step;
    std::size_t segment = 0;
    std::int32_t counter = 1;
    glm::vec3 noise(0.0f);
    for (std::int32_t l = 1; l < m; ++l) {
        noise = beam_noise(s.high_frequency_noise_range, scale, s.hf_scale_repeats, l, m, noise, random);
        // Stands when the walk has run past the last segment: the base is then the last coarse
        // point.
        glm::vec3 base = coarse[std::min<std::size_t>(segment, coarse.size() - 1)];
        if (counter < n && segment + 1 < coarse.size()) {
            const float g = f * float(n - 1);
            base = coarse[segment] * (1.0f - g) + coarse[segment + 1] * g;
        }
        points.push_back({base + noise, float(l) / float(m - 1)});
        f += fine_step;
        if (f > coarse_step) {
            f -= coarse_step;
            if (counter < n)
                ++segment;
            ++counter;
        }
    }
    if (pinned)
        points.back().position = end;
    return points;
}

} // namespace

// The point's place, wrapped by the repeats, selects a pair of keys to blend. With repeats 1, k 3
// and c 8, f is 0.75; keys at 0.5 and 1.0 with scales 2 and 4 give b = 0.5 and a factor of 3. Past
// the last key the previous noise is returned and nothing is drawn.
glm::vec3 beam_noise(const MinMax3& ranges, std::optional<std::span<const BeamNoiseScaleKey>> scale, float repeats,
                     std::int32_t k, std::int32_t c, glm::vec3 previous, std::uint32_t& random)
{
    if (!scale)
        return draws(ranges, random);
    const float x = (repeats + 1.0f) * float(k) / float(c);
    const float f = x - std::floor(x);
    const auto entry = std::find_if(scale->begin(), scale->end(),
                                    [f](const BeamNoiseScaleKey& key) { return key.relative_length >= f; });
    if (entry == scale->end())
        return previous;
    // Ahead of the first key the blend starts from an implied key at 0 with scale 1.
    const BeamNoiseScaleKey before =
        entry == scale->begin() ? BeamNoiseScaleKey{0.0f, glm::vec3(1.0f)} : *std::prev(entry);
    // A first key at 0 matches f = 0 and would divide zero by zero.
    const float b = entry->relative_length == 0.0f
                        ? 1.0f
                        : (f - before.relative_length) / (entry->relative_length - before.relative_length);
    const glm::vec3 factor = before.frequency_scale * (1.0f - b) + entry->frequency_scale * b;
    return draws(ranges, random) * factor;
}

Beam build_beam(const BeamSettings& settings, const BeamInput& input, std::span<const ResolvedEndPoint> end_points,
                std::uint32_t& random, const TraceHitPoint* trace)
{
    const std::uint8_t mode = settings.determine_end_point_by;
    Beam beam;
    beam.has_end_points = !settings.beam_end_points.empty();
    if (mode >= 2 && mode <= 5)
        beam.end_point = choose_end_point(settings.beam_end_points, random);
    const glm::vec3 end = end_point(settings, input, beam.end_point, end_points, random, trace);
    // Pinning applies in both passes: the coarse one so that the fine points lead to the end, the
    // fine one to drop the noise added there.
    const bool pinned = mode >= 2 && mode <= 5 && !settings.noise_determines_end_point;
    const std::vector<glm::vec3> coarse = coarse_points(settings, input.start, end, pinned, random);
    beam.points = fine_points(settings, coarse, end, pinned, random);
    return beam;
}

std::size_t beam_ribbon(const BeamSettings& settings, std::span<const BeamPoint> points, glm::vec3 camera,
                        float width, std::vector<glm::vec3>& positions, std::vector<glm::vec2>& uvs,
                        std::vector<std::uint32_t>& indices)
{
    if (points.size() < 2)
        return 0;
    const std::size_t sheets = std::size_t(std::clamp(settings.rotating_sheets, 1, max_beam_sheets));
    for (std::size_t sheet = 0; sheet < sheets; ++sheet) {
        const std::uint32_t base = std::uint32_t(positions.size());
        // Mirrors the second point through the first, so the first point gets the direction of the
        // first segment.
        glm::vec3 previous = 2.0f * points[0].position - points[1].position;
        for (const BeamPoint& point : points) {
            const glm::vec3 along = point.position - previous;
            glm::vec3 side = normalise(glm::cross(along, previous - camera));
            const glm::vec3 axis = normalise(along);
            // normalise leaves a tiny vector short, so this test skips the rotation where two
            // points coincide and there is no axis.
            if (sheet > 0 && glm::dot(axis, axis) > 0.5f) {
                // Sheets share half a turn, as a ribbon reaches to both sides: three sheets stand
                // at 0, 60 and 120 degrees.
                const float angle = float(sheet) * std::numbers::pi_v<float> / float(sheets);
                side = glm::angleAxis(angle, axis) * side;
            }
            positions.push_back(point.position + side * width);
            positions.push_back(point.position - side * width);
            const float u = point.u * settings.beam_texture_u_scale;
            uvs.emplace_back(u, 0.0f);
            uvs.emplace_back(u, settings.beam_texture_v_scale);
            previous = point.position;
        }
        // Two vertices per point, so point i owns c and c + 1 and its successor c + 2 and c + 3;
        // `base` skips vertices already in the lists.
        for (std::uint32_t i = 0; i + 1 < points.size(); ++i) {
            const std::uint32_t c = base + 2 * i;
            indices.insert(indices.end(), {c, c + 1, c + 2, c + 1, c + 3, c + 2});
        }
    }
    return sheets;
}

} // namespace render::particles::beam
