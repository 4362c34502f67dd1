// Light survey and calibration: diagnostics of how bright actor lighting
// makes a level (a probe at the path nodes) and how it compares with the
// baked lightmaps under other falloffs and wall rules.
#include "render/actor_light.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace render::actor_light {
namespace {

// A falloff's place here is the first index of CalibrationRecord::predicted and of the factors
// array, so all loops over falloffs share this order.
constexpr std::array<Falloff, 5> FALLOFFS = {Falloff::Linear, Falloff::Quadratic, Falloff::Squared, Falloff::Cubed,
                                             Falloff::Smooth};
// Names for the log only. Their order must match the passes array in calibration_record, which
// decides what each rule lets through.
constexpr std::array<const char*, 5> WALL_RULES = {"no_checks", "bsp", "bsp_and_meshes", "bsp_meshes_sun_own_zone",
                                                   "bsp_meshes_all_own_zone"};
// Points past this count are skipped, and the points= figure in the log counts those surveyed, not
// those given.
constexpr std::size_t MAX_SURVEY_POINTS = 4000;

struct SurveyRecord {
    std::uint32_t zone = 0;
    // Mean over six axis normals, each clamped first, so it stays within 0..1.
    float average = 0.0f;
    // Not clamped, so it may exceed 1.
    float peak = 0.0f;
    glm::vec3 position{0.0f};
    std::size_t lights = 0;
};

// Ambient plus each used light weighted by its visibility. The result is left unclamped for the
// caller to limit.
glm::vec3 sum_at(const ActorLight& probe, glm::vec3 p, glm::vec3 n)
{
    glm::vec3 c = probe.ambient;
    for (const UsedLight& used : probe.used)
        c += used.visibility * light_contribution(used.light, p, n);
    return c;
}

// Builds a throwaway actor rig at the point and lets update_rig choose its lights as it would for
// an actor, then measures the result. The shared checks counter runs on across all points.
SurveyRecord survey_point(const ActorLights& lights, const world::zones::Zones* zones, glm::vec3 p,
                          std::uint64_t& checks)
{
    const auto [zone, ambient] = zone_ambient(zones, p, 0);
    ActorLight probe;
    probe.name = "survey";
    probe.max_lights = 5;
    probe.radius = 50.0f;
    probe.ambient = ambient;
    // The same probe goes through all three updates at rising times, so each works on what the one
    // before left. The sums below must come after the last one.
    for (const double now : {0.0, 0.35, 0.7})
        update_rig(probe, lights, p, zone, now, checks);
    constexpr std::array<glm::vec3, 6> axes = {glm::vec3{1, 0, 0}, glm::vec3{-1, 0, 0}, glm::vec3{0, 1, 0},
                                               glm::vec3{0, -1, 0}, glm::vec3{0, 0, 1},  glm::vec3{0, 0, -1}};
    // One light straight overhead giving 0.6 to the upward normal, with no ambient, leaves the
    // other five normals at 0 and averages 0.1.
    float total = 0.0f;
    for (const glm::vec3& n : axes)
        total += largest_channel(glm::clamp(sum_at(probe, p, n), 0.0f, 1.0f));
    // Each light is taken with its own normal from light_reach instead of one shared by all, so
    // this can be more than any of the six normals receives. Lights that do not reach the point
    // add nothing.
    glm::vec3 peak = probe.ambient;
    for (const UsedLight& used : probe.used)
        if (const auto reach = light_reach(used.light, p))
            peak += used.visibility * light_contribution(used.light, p, reach->second);
    return {zone, total / 6.0f, largest_channel(peak), p, probe.used.size()};
}

std::string at_text(glm::vec3 p)
{
    const glm::vec3 l = to_level_units(p);
    return fmt::format("({:.0f},{:.0f},{:.0f})", l.x, l.y, l.z);
}

void log_survey(const std::vector<SurveyRecord>& records, std::uint64_t checks, double ms)
{
    // The summaries and the darkest and brightest lookups below need at least one record.
    if (records.empty()) {
        havenrun::write_event("light_survey", "points=0");
        return;
    }
    std::vector<float> averages, peaks;
    std::size_t near_black = 0, darkest = 0, brightest = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        averages.push_back(records[i].average);
        peaks.push_back(records[i].peak);
        near_black += records[i].average < 0.02f ? 1 : 0;
        // Strict comparison keeps the first of equally dark points, while the one for the
        // brightest takes the last of equals. Three equal points give index 0 as darkest and 2 as
        // brightest.
        if (records[i].average < records[darkest].average)
            darkest = i;
        if (records[i].average >= records[brightest].average)
            brightest = i;
    }
    const SurveyRecord& d = records[darkest];
    const SurveyRecord& b = records[brightest];
    havenrun::write_event(
        "light_survey",
        fmt::format("points={} avg_min/p10/median/p90/max={} peak_min/p10/median/p90/max={} near_black={} "
                    "darkest={} avg={:.3f} zone={} lights={} brightest={} avg={:.3f} zone={} lights={} "
                    "line_checks={} ms={:.1f}",
                    records.size(), percentile_summary(averages), percentile_summary(peaks), near_black,
                    at_text(d.position), d.average, d.zone, d.lights, at_text(b.position), b.average, b.zone,
                    b.lights, checks, ms));
}

// ---- calibration

struct CalibrationRecord {
    // Sums of light colour before any fitted scale, without ambient.
    std::array<std::array<glm::vec3, 5>, 5> predicted{}; // [falloff][wall rule]
    glm::vec3 baked{0.0f};
    // Set when a directional light that meets the surface is clear of the bsp; it sorts the record
    // into the sun or no_sun subset.
    bool sunlit = false;
};


// A sample's position, normal and baked colour.
struct Sample {
    glm::vec3 position, normal, baked;
};
// The nine floats are position, normal and baked colour, three each in that order.
Sample sample_of(const std::array<float, 9>& s)
{
    return {{s[0], s[1], s[2]}, {s[3], s[4], s[5]}, {s[6], s[7], s[8]}};
}

// Predicts one sample's light under every pairing of falloff and wall rule. A skipped sample
// returns before ambient_total is touched, so the total covers just the kept ones.
std::optional<CalibrationRecord> calibration_record(const Sample& sample, const ActorLights& lights,
                                                    const world::zones::Zones* zones, float& ambient_total)
{
    // Near the top of the range a baked colour may have been cut off, and then no longer tells how
    // much light fell there.
    if (largest_channel(sample.baked) >= 0.97f)
        return std::nullopt;
    // Lifted slightly off the surface so that the visibility lines do not start on it.
    const glm::vec3 q = sample.position + 0.04f * sample.normal;
    const auto [zone, ambient] = zone_ambient(zones, q, 0);
    ambient_total += largest_channel(ambient);
    std::vector<std::uint32_t> candidates;
    // The grid is keyed by x and z alone. A point in a cell without lights still gets the wide
    // lights and the suns.
    if (const auto cell = lights.grid.find(cell_key(grid_cell(q.x), grid_cell(q.z))); cell != lights.grid.end())
        candidates = cell->second;
    candidates.insert(candidates.end(), lights.wide.begin(), lights.wide.end());
    candidates.insert(candidates.end(), lights.suns.begin(), lights.suns.end());
    CalibrationRecord record;
    record.baked = sample.baked;
    for (const std::uint32_t index : candidates) {
        const LightRecord& light = lights.lights[index];
        if (light.dynamic)
            continue;
        std::array<float, 5> factors{};
        glm::vec3 l{0.0f};
        if (light.kind == LightKind::Directional) {
            factors.fill(1.0f);
            l = light.direction;
        } else {
            const float d = glm::distance(light.position, q);
            // Written as a negation so that a NaN distance is dropped too. Passing it also means
            // the radius is above zero, which the division for t needs.
            if (!(d < light.radius))
                continue;
            l = (light.position - q) / std::max(d, 0.0001f);
            const float t = d / light.radius;
            const float s = light.kind == LightKind::Spot ? spot_factor(light, q) : 1.0f;
            // A light marked Quadratic keeps that falloff in all five columns; the others take the
            // column's falloff.
            for (std::size_t f = 0; f < FALLOFFS.size(); ++f)
                factors[f] = (light.falloff == Falloff::Quadratic ? falloff_value(Falloff::Quadratic, t)
                                                                   : falloff_value(FALLOFFS[f], t)) *
                             s;
        }
        // Lights without the incidence flag count in full whatever the surface normal.
        float incidence = 1.0f;
        if (light.incidence) {
            incidence = std::max(glm::dot(l, sample.normal), 0.0f);
            if (incidence == 0.0f)
                continue;
        }
        // Lights that add nothing under any falloff are dropped before the line checks below.
        if (std::all_of(factors.begin(), factors.end(), [](float f) { return !(f > 0.0f); }))
            continue;
        const bool walls = light_visible_from(light, lights.wall_occluder.get(), q);
        const bool bsp = light_visible_from(light, lights.bsp_occluder.get(), q);
        // A light without a zone never counts as being in the sample's own zone.
        const bool own_zone = light.zone && *light.zone == zone;
        const bool sun = light.kind == LightKind::Directional;
        if (sun && bsp)
            record.sunlit = true;
        // In WALL_RULES order. A sun clear of both occluders but in another zone passes the first
        // three rules only; a lamp in the same position passes the first four.
        const std::array<bool, 5> passes = {true, bsp, walls, walls && (!sun || own_zone), walls && own_zone};
        // The light scale from init_light_scale is not applied, since subset_entry fits a scale of
        // its own to each pairing.
        for (std::size_t f = 0; f < FALLOFFS.size(); ++f)
            for (std::size_t w = 0; w < WALL_RULES.size(); ++w)
                if (passes[w])
                    record.predicted[f][w] += light.colour * factors[f] * incidence;
    }
    return record;
}

// Compares one pairing with the baked colours over a subset, treating each colour channel as a
// separate value.
std::string subset_entry(const char* name, const std::vector<const CalibrationRecord*>& records, std::size_t f,
                         std::size_t w)
{
    // The count of channel values, or 1 for an empty subset so the divisions below hold.
    const double m = records.empty() ? 1.0 : 3.0 * static_cast<double>(records.size());
    double bp = 0, pp = 0, b_sum = 0, p_sum = 0, bb = 0;
    for (const CalibrationRecord* r : records)
        for (int c = 0; c < 3; ++c) {
            const double b = r->baked[c], p = r->predicted[f][w][c];
            bp += b * p;
            pp += p * p;
            b_sum += b;
            p_sum += p;
            bb += b * b;
        }
    // The least-squares scale from prediction to baked. Baked 0.2 and 0.4 against predicted 0.4
    // and 0.8 give 0.4 / 0.8 = 0.5.
    const double s = pp > 0.0 ? bp / pp : 0.0;
    double err = 0;
    for (const CalibrationRecord* r : records)
        for (int c = 0; c < 3; ++c) {
            // The scaled prediction is capped at 1, as a stored colour is; the fit of the scale
            // itself ignores that cap.
            const double e = r->baked[c] - std::min(s * r->predicted[f][w][c], 1.0);
            err += e * e;
        }
    const double mean_p = p_sum / m, mean_b = b_sum / m;
    const double var_p = pp / m - mean_p * mean_p, var_b = bb / m - mean_b * mean_b;
    // Pearson correlation, which does not depend on the scale. The floor under the divisor makes
    // an empty subset read 0.
    const double corr = (bp / m - mean_p * mean_b) / std::max(std::sqrt(var_p * var_b), 0.000000000001);
    std::vector<float> ratios;
    for (const CalibrationRecord* r : records) {
        const float baked = largest_channel(r->baked), predicted = largest_channel(r->predicted[f][w]);
        // Very dark or nearly full values would make the ratio unsteady or too low. NaN fails
        // these tests as well, so the sort gets only ordered values.
        if (baked < 0.9f && baked > 0.03f && predicted > 0.05f)
            ratios.push_back(baked / predicted);
    }
    std::sort(ratios.begin(), ratios.end());
    // With an even count this is the upper of the two middle values: index 2 of 4. No usable ratio
    // gives NaN, which the log shows as such.
    const float median = ratios.empty() ? NAN : ratios[ratios.size() / 2];
    return fmt::format("{}:n={},scale={:.3f},rms={:.4f},corr={:.3f},mean_baked={:.4f},median_ratio={:.3f}", name,
                       records.size(), s, std::sqrt(err / m), corr, b_sum / m, median);
}

// Writes one event per pairing, 25 in all, then a summary. The subsets hold pointers into records,
// which must not change meanwhile.
void log_calibration(const std::vector<CalibrationRecord>& records, std::size_t samples, float ambient_total,
                     bool mesh_walls)
{
    std::vector<const CalibrationRecord*> all, sun, no_sun;
    for (const CalibrationRecord& r : records) {
        all.push_back(&r);
        (r.sunlit ? sun : no_sun).push_back(&r);
    }
    for (std::size_t f = 0; f < FALLOFFS.size(); ++f)
        for (std::size_t w = 0; w < WALL_RULES.size(); ++w)
            havenrun::write_event("light_calibrate",
                                  fmt::format("falloff={} walls={} {} {} {}", falloff_name(FALLOFFS[f]), WALL_RULES[w],
                                              subset_entry("all", all, f, w), subset_entry("sun", sun, f, w),
                                              subset_entry("no_sun", no_sun, f, w)));
    const double kept = records.empty() ? 1.0 : static_cast<double>(records.size());
    // The current_falloff and current_scale entries are fixed text, not values read from the
    // lighting code.
    havenrun::write_event("light_calibrate_summary",
                          fmt::format("samples_total={} unsaturated={} sunlit={} mean_zone_ambient={:.4f} "
                                      "mesh_walls={} current_falloff=Smooth current_scale=1.2",
                                      samples, records.size(), sun.size(), ambient_total / kept, mesh_walls));
}

} // namespace

// Sorts its own copy and gives minimum, p10, median, p90 and maximum. The list must not be empty.
std::string percentile_summary(std::vector<float> values)
{
    // strong_order also places NaN, where a plain less-than would break the ordering that sort
    // requires.
    std::sort(values.begin(), values.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
    const std::size_t n = values.size();
    // Rounds down to an existing element without interpolating: of 5 values, p10 is index 0, the
    // median 2 and p90 3.
    auto at = [&](double q) { return values[static_cast<std::size_t>(std::floor(q * static_cast<double>(n - 1)))]; };
    return fmt::format("{:.3f}/{:.3f}/{:.3f}/{:.3f}/{:.3f}", values.front(), at(0.1), at(0.5), at(0.9), values.back());
}

void survey_lights(const ActorLights& lights, const world::zones::Zones* zones, const std::vector<glm::vec3>& points)
{
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t checks = 0;
    std::vector<SurveyRecord> records;
    for (std::size_t i = 0; i < points.size() && i < MAX_SURVEY_POINTS; ++i)
        records.push_back(survey_point(lights, zones, points[i], checks));
    log_survey(records, checks,
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

void calibrate_lights(const ActorLights& lights, const world::zones::Zones* zones,
                      const std::vector<std::array<float, 9>>& samples)
{
    float ambient_total = 0.0f;
    std::vector<CalibrationRecord> records;
    for (const std::array<float, 9>& sample : samples)
        if (auto record = calibration_record(sample_of(sample), lights, zones, ambient_total))
            records.push_back(*record);
    log_calibration(records, samples.size(), ambient_total, lights.wall_occluder != nullptr);
}

// Runs once, on the first call where the lights exist and the switch is set; until then done stays
// false and it tries again. Without geometry that one run logs points=0.
void survey(std::optional<core::Res<ActorLights>> lights,
            std::optional<core::Res<world::collision::CollisionGeometry>> geometry,
            std::optional<core::Res<world::zones::Zones>> zones, core::Local<bool> done)
{
    if (*done || !lights || !pkg_assets::platform::env_var("BH_LIGHT_SURVEY"))
        return;
    *done = true;
    // A lasting empty list for the reference parameter when there is no geometry.
    static const std::vector<glm::vec3> none;
    survey_lights(**lights, zones ? &**zones : nullptr, geometry ? (*geometry)->path_nodes : none);
}

void calibrate(core::Commands commands, std::optional<core::Res<CalibrationSamples>> samples,
               std::optional<core::Res<ActorLights>> lights, std::optional<core::Res<world::zones::Zones>> zones)
{
    if (!samples || !lights)
        return;
    // Taking the samples away keeps the same set from being measured again. The next line still
    // reads them, so it relies on this command taking effect later.
    commands.remove_resource<CalibrationSamples>();
    calibrate_lights(**lights, zones ? &**zones : nullptr, (*samples)->samples);
}

} // namespace render::actor_light
