/*
 * Keeps a client's puppet zeds in step with the host. Each run of drive_puppets walks the living
 * world once, passing every puppet that has a feed entry through apply_zed_snapshot, and then asks
 * for the host zeds that have no puppet yet. The snapshot code changes the Zed in place and
 * returns words for the log, while follow_body and follow_action steer its animation. Puppets are
 * matched to feed entries by id, and the request times kept between runs stop the same zed being
 * asked for every frame.
 */
#include "zeds/zed/net.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cmath>

#include "base/event_log.hpp"
#include "world/map.hpp"

namespace zeds::zed::net {
namespace {

// Each value is one bit of entry.flags, so they combine freely: 5 means LOOPS and HEADLESS
// together.
constexpr std::uint8_t LOOPS = 1, DEAD = 2, HEADLESS = 4, CLOAKED = 8, RAGING = 16, BURNING = 32, BRAINDEAD = 64;

bool flag(const ::net::protocol::ZedEntry& entry, std::uint8_t bit)
{
    return (entry.flags & bit) != 0;
}

// Everything mark_dead does but forgetting the last hit.
void puppet_dies(Zed& zed)
{
    // The copy has to be taken first, because mark_dead clears the field.
    const auto last_hit = zed.last_hit;
    mark_dead(zed);
    zed.last_hit = last_hit;
}

bool has_sequence(const ZedClass& zed_class, std::size_t sequence)
{
    const auto& animation = zed_class.model.animation;
    return animation && sequence < animation->sequences.size();
}

float sequence_length(const ZedClass& zed_class, std::size_t sequence)
{
    const auto& animation = zed_class.model.animation;
    if (!animation || sequence >= animation->sequences.size())
        return 1.0f;
    // The floor of 1.0f also covers very short tracks, so the quarter-length tolerance in
    // follow_body is at least 0.25.
    return std::max(animation->sequences[sequence].track_length, 1.0f);
}

// entry.anim counts from one, with 0 for no animation: 3 plays sequence 2. Times arrive in
// hundredths, so 250 becomes 2.5. A sequence that is already playing keeps its local clock unless
// it has drifted too far from the host's.
void follow_body(Zed& zed, const ::net::protocol::ZedEntry& entry, const ZedClass& zed_class)
{
    const float time = static_cast<float>(entry.anim_time) / 100.0f;
    const bool looping = flag(entry, LOOPS);
    zed.anim.looping = looping;
    if (entry.anim == 0) {
        zed.body_anim.reset();
        zed.body_anim_time = time;
        return;
    }
    const std::size_t sequence = entry.anim - 1u;
    if (!has_sequence(zed_class, sequence)) {
        // The host's data can name any number: a sequence the class lacks plays as none.
        zed.body_anim.reset();
        zed.body_anim_time = time;
        return;
    }
    if (zed.body_anim == sequence) {
        const float length = sequence_length(zed_class, sequence);
        const float d = std::abs(zed.body_anim_time - time);
        // For a loop the drift is measured the short way round. With length 4, local time 3.9 and
        // host time 0.1, d is 3.8 but the measure is 0.2, below the limit of 1, so the clock is
        // left alone instead of jumping at the seam.
        float measure = d;
        if (looping && !std::isnan(std::min(d, length - d)))
            measure = std::min(d, length - d);
        if (measure > length * 0.25f)
            zed.body_anim_time = time;
        return;
    }
    zed.body_anim = sequence;
    zed.body_anim_time = time;
}

void follow_action(Zed& zed, const ::net::protocol::ZedEntry& entry, const ZedClass& zed_class)
{
    if (!entry.layer || !has_sequence(zed_class, entry.layer->sequence)) {
        zed.anim.layer.reset();
        return;
    }
    const ::net::protocol::ZedLayer& layer = *entry.layer;
    // Snapshots repeat the same layer while it lasts; returning here keeps them from restarting
    // it.
    if (zed.anim.layer && zed.anim.layer->sequence == layer.sequence)
        return;
    zed.anim.layer = animate::LayerPlay{layer.sequence, static_cast<float>(layer.time) / 100.0f, layer.bone};
    if (!zed.anim_request || zed.anim_request->sequence != layer.sequence)
        zed.anim_request = AnimRequest{layer.sequence, static_cast<float>(layer.time) / 100.0f, layer.bone};
}

// System-clock time, which can step when the machine's clock is set, so it serves the log line and
// no timing.
double wall_seconds()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

} // namespace

std::vector<std::string> apply_zed_snapshot(Zed& zed, const ::net::protocol::ZedEntry& entry, glm::vec3 position,
                                            float yaw, glm::vec3 velocity, const ZedClass& zed_class)
{
    std::vector<std::string> words;
    // Death is final for a puppet: a later entry that still shows it alive changes nothing.
    if (zed.is_dead())
        return words;
    const float health = static_cast<float>(entry.health) / 10.0f;
    // Health arrives in tenths. For an ordinary zed it can only fall: at 80 locally, an entry of
    // 950 (95.0) leaves 80. A boss takes the host's value as it is, up or down.
    zed.health = zed.boss ? health : std::min(zed.health, health);
    zed.head_health = std::min(zed.head_health, static_cast<float>(entry.head_health) / 10.0f);
    if (flag(entry, HEADLESS) && !zed.decapitated) {
        decapitate(zed);
        // head_point may be unset, in which case the hit is placed at the zed's own position.
        const glm::vec3 head = zed.head_point ? zed.head_point->point : zed.position;
        zed.received_hits.push_back({0.0f, zed.health, head, glm::vec3(0.0f), zed.position, 0, true});
        zed.bleed_out.reset();
        words.emplace_back("headless");
    }
    if (flag(entry, DEAD)) {
        // The velocity is stored before the death, and the early return leaves position, state and
        // animation as they last were.
        zed.velocity = velocity;
        puppet_dies(zed);
        words.emplace_back("dead");
        return words;
    }
    // A puppet does not bleed out by its own timer; its death comes from the host's DEAD flag or
    // from the alive list.
    zed.bleed_out.reset();
    zed.position = position;
    zed.yaw = yaw;
    zed.velocity = velocity;
    zed.braindead = flag(entry, BRAINDEAD);
    // Values outside 1 to 9, such as 0 or 12, become Idle rather than an enum value that does not
    // exist.
    zed.state = entry.state >= 1 && entry.state <= 9 ? static_cast<ZedState>(entry.state) : ZedState::Idle;
    follow_body(zed, entry, zed_class);
    follow_action(zed, entry, zed_class);
    const bool cloaked = flag(entry, CLOAKED);
    if (cloaked != zed.cloaked) {
        zed.cloaked = cloaked;
        zed.look_changed = true;
        if (!cloaked) {
            zed.since_glow_change = 0.0f;
            zed.glowing = false;
        }
        words.push_back(fmt::format("cloaked={}", cloaked));
    }
    const bool raging = flag(entry, RAGING);
    if (raging != zed.rage.has_value()) {
        // Written on a change only, so a rage value that is already running is not set back to 1
        // by each snapshot.
        zed.rage = raging ? std::optional<float>(1.0f) : std::nullopt;
        zed.look_changed = true;
        words.push_back(fmt::format("raging={}", raging));
    }
    // Burning needs at least one tick: 0 becomes 1, while a local count of 5 stays 5.
    zed.burn_ticks = flag(entry, BURNING) ? std::max(zed.burn_ticks, 1u) : 0u;
    return words;
}

void drive_puppets(core::Res<core::Time<core::Real>> time, core::Res<PuppetFeed> feed,
                   std::optional<core::Res<ZedClasses>> classes, core::Query<Zed&> zeds,
                   core::MessageWriter<SpawnPuppet> spawns, core::Local<PuppetRequests> local)
{
    // An empty alive set is not the same as none: it says the host has no zeds, so the run must go
    // on to kill the puppets left over.
    if (!classes || (feed->zeds.empty() && !feed->alive))
        return;
    const double t = time->elapsed_seconds_f64();
    const bool status = t - local->last_status >= 1.0;
    if (status)
        local->last_status = t;
    std::set<std::uint32_t> present;
    std::vector<std::string> shown;
    for (Zed& zed : zeds) {
        if (!zed.puppet)
            continue;
        const auto id = static_cast<std::uint32_t>(zed.id);
        // Inserted before any check, so dead or skipped puppets still count as present and are not
        // asked for again.
        present.insert(id);
        const auto state = feed->zeds.find(id);
        if (state != feed->zeds.end()) {
            if (zed.class_index >= (*classes)->list.size()) {
                havenrun::write_event("zed_skipped", fmt::format("id={} reason=class_index_out_of_range", zed.id));
                continue;
            }
            const auto words = apply_zed_snapshot(zed, state->second.entry, state->second.position, state->second.yaw,
                                                  state->second.velocity, (*classes)->list[zed.class_index]);
            if (!words.empty())
                havenrun::write_event("net_zed_puppet_change", fmt::format("id={} {}", id, fmt::join(words, " ")));
        } else if (!zed.is_dead() && feed->alive && !feed->alive->contains(id)) {
            // Missing from the feed is not enough to die; the host's alive list must exist and
            // lack the id too.
            puppet_dies(zed);
            havenrun::write_event("net_zed_vanished", fmt::format("id={}", id));
        }
        if (status && !zed.is_dead()) {
            const glm::vec3 p = world::map::served_point(zed.position);
            shown.push_back(fmt::format("{}:{:.0f},{:.0f},{:.0f}", id, p.x, p.y, p.z));
        }
    }
    for (const auto& [id, state] : feed->zeds) {
        if (present.contains(id) || flag(state.entry, DEAD))
            continue;
        const auto asked = local->requested.find(id);
        // The spawn is a message and the puppet appears later, so a request made at 10.0 is not
        // repeated before 10.5.
        if (asked != local->requested.end() && t - asked->second < 0.5)
            continue;
        // Must come before the cast to ZedKind below, since the number comes from the host.
        if (state.entry.kind >= ZED_KINDS.size()) {
            havenrun::write_event("net_zed_puppet_refused", fmt::format("id={} reason=bad_kind kind={}", id,
                                                                        state.entry.kind));
            continue;
        }
        local->requested[id] = t;
        spawns.write({id, state.position, state.yaw, static_cast<ZedKind>(state.entry.kind)});
        havenrun::write_event("net_zed_puppet_spawn",
                              fmt::format("id={} kind={} centre_gu=({:.0f}, {:.0f}, {:.0f})", id, state.entry.kind,
                                          state.entry.pos.x * 0.5, state.entry.pos.y * 0.5, state.entry.pos.z * 0.5));
    }
    // Once the puppet exists its request time is dropped, which also keeps the map from growing.
    std::erase_if(local->requested, [&](const auto& entry) { return present.contains(entry.first); });
    if (status)
        havenrun::write_event("net_zed_shown", fmt::format("wall={:.3f} at={:.3f} puppets={} zeds=[{}]", wall_seconds(),
                                                           feed->at, shown.size(), fmt::join(shown, ";")));
}

} // namespace zeds::zed::net
