// A zed's voice and body sounds: the queued requests, the looping ambient
// sound, the boss's voice lines, and every class's sounds loaded ahead.
#include "zeds/zed/animate_system.hpp"

#include <algorithm>
#include <array>

namespace zeds::zed::animate {

namespace {

struct VoiceLine {
    std::string_view notify;
    std::string_view sound;
    float radius;
};

constexpr std::array<VoiceLine, 5> BOSS_LINES{{
    {"PatriarchVictory", "DU_RedivezIzaruRir.Patriarch.Vod_Victory", 500.0f},
    {"PatriarchEntrance", "DU_RedivezIzaruRir.Patriarch.Vod_Entrance", 500.0f},
    {"PatriarchKnockDown", "DU_RedivezIzaruRir.Patriarch.Vod_KnockedDown", 500.0f},
    {"PatriarchMGPreFire", "DU_RedivezIzaruRir.Patriarch.Vod_WarnGun", 1000.0f},
    {"PatriarchMisslePreFire", "DU_RedivezIzaruRir.Patriarch.Vod_WarnRocket", 1000.0f},
}};
constexpr std::string_view SAVE_ME = "DU_RedivezIzaruRir.Patriarch.Vod_SaveMe";

// An absent optional adds nothing, so a class without a given sound stays silent for it and the
// callers need no check of their own.
void add(std::vector<SoundPlay>& out, const std::optional<std::string>& sound, float volume, float radius,
         std::uint8_t slot, bool keep)
{
    if (sound)
        out.push_back({*sound, volume, radius, slot, keep});
}

struct Ambient {
    std::string sound;
    float radius = 0.0f;
    std::uint8_t volume = 0;
};

// The order of the tests is the priority: a dead or headless zed gets silence whatever else it is
// doing, then the chaingun, then the saw loop, then the plain ambient sound. No value means that
// nothing should loop.
std::optional<Ambient> wanted_ambient(const Zed& zed, const ZedSounds& sounds)
{
    if (zed.health <= 0.0f || zed.decapitated)
        return std::nullopt;
    // The chaingun: its fire loop while a burst fires, its spin while the burst pauses.
    if (zed.boss && zed.boss->burst) {
        // Any other phase, or a phase whose sound the class lacks, falls through to the saw and
        // ambient choices below.
        const std::uint8_t phase = zed.boss->burst->phase;
        if (phase == 1 && sounds.minigun_fire_sound)
            return Ambient{*sounds.minigun_fire_sound, 400.0f, 255};
        if (phase == 2 && sounds.minigun_spin_sound)
            return Ambient{*sounds.minigun_spin_sound, 200.0f, 185};
    }
    if (!sounds.ambient_sound)
        return std::nullopt;
    // The saw loop borrows the ambient radius and volume, and the test above means it is reached
    // only for a class that also has an ambient sound.
    if (zed.sawing && sounds.saw_attack_loop_sound)
        return Ambient{*sounds.saw_attack_loop_sound, sounds.ambient_radius, sounds.ambient_volume};
    return Ambient{*sounds.ambient_sound, sounds.ambient_radius, sounds.ambient_volume};
}

// Touches the entity only when the wanted sound differs from ambient_playing, the zed's record of
// what was last inserted. The comparison is by name alone, so a new radius or volume under the
// same name is not sent.
void keep_ambient(BodyFrame& frame, ZedBody& body)
{
    Zed& zed = body.zed;
    const std::optional<Ambient> wanted = wanted_ambient(zed, body.zed_class.sounds);
    auto& playing = zed.anim.ambient_playing;
    if (wanted && playing == wanted->sound)
        return;
    if (wanted) {
        audio::AmbientSound ambient;
        ambient.sound = wanted->sound;
        ambient.radius = wanted->radius;
        ambient.rule = audio::VolumeRule::Guess;
        ambient.volume = wanted->volume;
        ambient.pitch = 64;
        frame.commands.entity(body.entity).insert(std::move(ambient));
        // The record must change together with the component. Left stale, it would cause an insert
        // on each frame, or suppress one that is needed.
        playing = wanted->sound;
    } else if (playing) {
        frame.commands.entity(body.entity).remove<audio::AmbientSound>();
        playing.reset();
    }
}

} // namespace

// The name must match a table entry exactly. The request built is of kind 1, which sound_plays
// turns into a play that leaves a busy slot alone.
std::optional<SoundRequest> boss_voice_line(std::string_view notify)
{
    for (const VoiceLine& line : BOSS_LINES)
        if (line.notify == notify)
            return SoundRequest{2.0f, 1, std::string(line.sound), line.radius, 1};
    return std::nullopt;
}

// Turns one request into zero, one or two plays. The zed is not const because picking a challenge
// sound advances its random state.
std::vector<SoundPlay> sound_plays(const SoundRequest& request, const ZedClass& zed_class, Zed& zed)
{
    const ZedSounds& s = zed_class.sounds;
    std::vector<SoundPlay> out;
    switch (request.kind) {
    case 0:
    // Both kinds carry their own sound name and use value as the volume; they differ only in keep,
    // which is set for kind 1.
    case 1:
        if (!request.sound.empty())
            out.push_back({request.sound, request.value, request.radius, request.slot, request.kind == 1});
        break;
    case 2:
        add(out, s.hit_sound, s.hit_volume, 400.0f, 2, false);
        break;
    // The saw's stop goes on slot 1 and the death cry on slot 2, so neither takes the other's
    // slot. A headless zed uses the headless sound or nothing; it does not fall back to the normal
    // cry.
    case 3:
        add(out, s.chainsaw_off_sound, 2.0f, 525.0f, 1, false);
        if (zed.decapitated)
            add(out, s.headless_death_sound, 1.3f, 525.0f, 2, true);
        else
            add(out, s.death_sound, s.death_volume, 525.0f, 2, true);
        break;
    case 4:
        add(out, s.decapitation_sound, 1.3f, 525.0f, 1, true);
        break;
    case 5:
        out.push_back({"BH_EnemyGlobalSndTwo.Impact_Skull", 2.0f, 500.0f, 0, true});
        break;
    case 6:
        add(out, s.melee_attack_hit_sound, s.melee_hit_volume, 500.0f, 3, false);
        break;
    case 7:
        add(out, s.moan_voice, s.moan_volume, 250.0f, 1, false);
        break;
    case 8:
        // The empty test also guards the modulo against division by zero, and no random number is
        // drawn for an empty list. With 3 sounds a draw of 7 picks index 1.
        if (!s.challenge_sounds.empty())
            out.push_back({s.challenge_sounds[next_random(zed) % s.challenge_sounds.size()], 1.0f, 500.0f, 5, false});
        break;
    case 10:
        add(out, s.rocket_fire_sound, 2.0f, 500.0f, 3, false);
        break;
    case 11:
        add(out, s.melee_impale_hit_sound, 2.0f, 500.0f, 3, false);
        break;
    case 12:
        out.push_back({"BH_PlayerGlobalSnd.Player_LandDirt", request.value, 500.0f, 3, false});
        break;
    // Kinds without a case, 9 among them, play nothing.
    default:
        break;
    }
    return out;
}

// Drains the zed's request queue into frame.out, in the order the requests were made, then brings
// the looping sound up to date even when the queue was empty.
void zed_sounds(BodyFrame& frame, ZedBody& body)
{
    Zed& zed = body.zed;
    // The queue is taken over before the loop, and clear() gives the moved-from vector a known
    // empty state, so no request is played twice. One queued later in the frame waits for the next
    // call.
    std::vector<SoundRequest> queue = std::move(zed.sound_requests);
    zed.sound_requests.clear();
    for (const SoundRequest& request : queue) {
        for (SoundPlay& play : sound_plays(request, body.zed_class, zed)) {
            audio::PlaySound sound;
            sound.sound = std::move(play.sound);
            sound.pos = audio::SoundPos::at_entity(body.entity);
            sound.owner = body.entity.to_bits();
            sound.volume = play.volume;
            sound.radius = play.radius;
            sound.if_slot_free = play.keep;
            sound.slot = static_cast<audio::SoundSlot>(play.slot);
            frame.out.sounds.push_back(std::move(sound));
        }
    }
    keep_ambient(frame, body);
}

// Gathers names from three sources: the optional class sounds, the boss lines that live in this
// file's table, and the challenge list. A sound field newly used by sound_plays must be added to
// the list below to be loaded ahead.
std::vector<audio::PreloadSounds> class_preloads(const ZedClasses& classes)
{
    std::vector<audio::PreloadSounds> out;
    for (const ZedClass& zed_class : classes.list) {
        const ZedSounds& s = zed_class.sounds;
        std::vector<std::string> names;
        // The list holds pointers so that the optional strings are not copied just to be tested.
        for (const auto* sound : {&s.moan_voice, &s.hit_sound, &s.death_sound, &s.headless_death_sound,
                                  &s.decapitation_sound, &s.melee_attack_hit_sound, &s.saw_attack_loop_sound,
                                  &s.chainsaw_off_sound, &s.rocket_fire_sound, &s.melee_impale_hit_sound,
                                  &s.minigun_fire_sound, &s.minigun_spin_sound})
            if (*sound)
                names.push_back(**sound);
        if (zed_class.boss) {
            for (const VoiceLine& line : BOSS_LINES)
                names.emplace_back(line.sound);
            // This line is not in BOSS_LINES, so boss_voice_line cannot return it and the loop
            // above does not cover it.
            names.emplace_back(SAVE_ME);
        }
        names.insert(names.end(), s.challenge_sounds.begin(), s.challenge_sounds.end());
        if (s.ambient_sound)
            names.push_back(*s.ambient_sound);
        // unique drops only neighbouring repeats, so the sort has to come first: b, a, b becomes
        // a, b, b and then a, b.
        std::ranges::sort(names);
        names.erase(std::unique(names.begin(), names.end()), names.end());
        out.push_back({zed_class.class_name, std::move(names), false});
    }
    return out;
}

} // namespace zeds::zed::animate
