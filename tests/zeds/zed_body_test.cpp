// Zed bodies: the body channel and layer, notify windows, the pose's hidden
// bones and head, hit reactions, gore on hits with a fixed seed, the bloat's
// burst, sounds, ragdoll reports and the skeleton lookups.
#include "zed_body_fixture.hpp"

#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace zeds::zed {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using testing::BodyWorld;
using namespace testing;

std::vector<std::string> sounds_of(const animate::BodyOut& out)
{
    std::vector<std::string> names;
    for (const audio::PlaySound& s : out.sounds)
        names.push_back(s.sound);
    return names;
}

// Keeps just the notify indexes, in firing order, and drops the sequence each came from. The
// tables below can then compare against short lists such as {0, 1}, where the order counts too.
std::vector<std::size_t> fired_notifies(const std::vector<animate::FiredNotify>& fired)
{
    std::vector<std::size_t> out;
    for (const auto& f : fired)
        out.push_back(f.notify);
    return out;
}

// Asking for the sequence that is already playing is not a restart: the frame stays at 5.0 and no
// tween begins, but the rate goes back to 1 and the looping flag takes the new value.
TEST(ZedChannel, PlaySequenceOnThePlayingOneKeepsItsFrame)
{
    BodyWorld w;
    Zed zed = w.zed();
    animate::play_sequence(zed, WALK, true);
    EXPECT_EQ(zed.tween, 0.1f);
    // Cleared by hand, so that an empty tween at the end proves the second call did not ask for
    // one.
    zed.tween.reset();
    zed.body_anim_time = 5.0f;
    zed.body_anim_rate = 2.0f;
    animate::play_sequence(zed, WALK, false);
    EXPECT_EQ(zed.body_anim_time, 5.0f);
    EXPECT_EQ(zed.body_anim_rate, 1.0f);
    EXPECT_FALSE(zed.tween);
    EXPECT_FALSE(zed.anim.looping);
}

// While a tween runs the target sequence stands at frame 0. When the tween runs out in the middle
// of a step, the time left over is played at once, so no time is lost at the join.
TEST(ZedChannel, TweenHoldsTheFrameThenAdvancesByTheOvershoot)
{
    const auto events = havenrun::capture_events();
    BodyWorld w;
    Zed zed = w.zed();
    animate::evaluate_pose(zed, w.zed_class); // a pose to tween from
    animate::play_sequence(zed, WALK, true);
    // Worked through with a tween of 0.1 s and steps of 0.04 s: the first step only starts it, the
    // next two leave 0.06 and 0.02 s, and the fourth overshoots by 0.02 s, which at 30 frames a
    // second is 0.6 frames. The fifth adds a full 1.2 to make 1.8.
    const float frames[] = {0.0f, 0.0f, 0.0f, 0.6f, 1.8f};
    for (float want : frames) {
        animate::step_channels(zed, w.zed_class, 0.04f);
        EXPECT_NEAR(zed.body_anim_time, want, 1e-4f);
    }
    EXPECT_THAT(events.fields_of("zed_anim_tween"),
                ElementsAre("id=7 sequence=Walk tween=0.1 start", "id=7 sequence=Walk tween=0.1 end"));
}

// Covers one step of the body channel per row: where the frame lands (wrapped, held at the end, or
// held for the dead) and which notifies the step passes on its way there.
TEST(ZedChannel, FramesWindowsAndHolds)
{
    struct Case {
        const char* name;
        std::size_t sequence;
        bool looping;
        float start, health, dt;
        // The frame up to which notifies count as already fired. Empty means nothing was recorded,
        // and the window then opens at the start of the sequence.
        std::optional<float> mark;
        float want;
        std::vector<std::size_t> fired;
    };
    // In the first row 19.5 plus one frame is 20.5, which wraps at 20 to 0.5. Notify 0 lies past
    // 19.5 and notify 1 near the start, so the window runs to the end first and then from 0, and
    // they fire in that order. The non-looping row stops at 19, the last frame, short of notify 0.
    const Case cases[] = {
        {"19.5 plus one frame wraps to 0.5 firing both ends", WALK, true, 19.5f, 100, 1.0f / 30, 19.5f, 0.5f, {0, 1}},
        {"no mark fires from 0", WALK, true, 0.0f, 100, 0.01f, std::nullopt, 0.3f, {1}},
        {"a restart behind the mark fires from 0 only", WALK, false, 0.0f, 100, 0.01f, 19.0f, 0.3f, {1}},
        {"a non-looping sequence holds its last frame", WALK, false, 18.5f, 100, 1.0f, std::nullopt, 19.0f, {1}},
        {"the dead hold the death sequence at the hold frame", KNOCK_DOWN, false, 2.5f, 0, 0.1f, std::nullopt, 3.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyWorld w;
        Zed zed = w.zed();
        zed.body_anim = c.sequence;
        zed.body_anim_time = c.start;
        zed.anim.looping = c.looping;
        // Zero health is what makes the last row stop at the hold frame 3.0; the other rows run
        // with a living zed.
        zed.health = c.health;
        // The mark carries its sequence as well as its frame, so it is set for the sequence this
        // row plays. Rows without one leave the zed as the fixture made it.
        if (c.mark)
            zed.anim.notify_mark = animate::NotifyMark{c.sequence, *c.mark};
        const auto fired = animate::step_channels(zed, w.zed_class, c.dt);
        EXPECT_NEAR(zed.body_anim_time, c.want, 1e-3f);
        EXPECT_EQ(fired_notifies(fired), c.fired);
    }
}

// Follows a layer through its whole life: blend in while standing on frame 0, play, end on the
// last frame, then fade out from that frame. The three log events must each appear once, which
// shows that no stage is entered twice.
TEST(ZedChannel, LayerBlendsInPlaysEndsAndFades)
{
    const auto events = havenrun::capture_events();
    BodyWorld w;
    Zed zed = w.zed();
    // The layer blends in from an evaluated pose, so one has to exist before the first step.
    animate::evaluate_pose(zed, w.zed_class);
    // The third value is the index of the bone mask the layer plays through, not a weight; an
    // index beyond the masks makes the layer invalid.
    zed.anim.layer = animate::LayerPlay{FLINCH, 0.0f, 1};
    std::vector<float> frames;
    for (int i = 0; i < 4; ++i) {
        animate::step_channels(zed, w.zed_class, 0.1f);
        // A layer that has ended is recorded as -1, so an early end shows up as a wrong frame
        // instead of a read through an empty optional.
        frames.push_back(zed.anim.layer ? zed.anim.layer->frame : -1.0f);
    }
    // The first step starts the 0.1 s blend and the second uses it up exactly, with nothing left
    // over. After that each 0.1 s step is worth 3 frames.
    EXPECT_THAT(frames, ElementsAre(0.0f, 0.0f, 3.0f, 6.0f));
    animate::step_channels(zed, w.zed_class, 0.1f); // 9 is the last frame: the layer ends
    EXPECT_FALSE(zed.anim.layer);
    ASSERT_TRUE(zed.anim.layer_fade);
    EXPECT_EQ(zed.anim.layer_fade->frame, 9.0f);
    animate::step_channels(zed, w.zed_class, 0.1f);
    ASSERT_TRUE(zed.anim.layer_fade);
    // The fade lasts 0.12 s, so one step of 0.1 s leaves a weight of about 0.167. The next step
    // passes the end and removes the fade.
    EXPECT_NEAR(zed.anim.layer_fade->weight, 1.0f - 0.1f / 0.12f, 1e-5f);
    animate::step_channels(zed, w.zed_class, 0.1f);
    EXPECT_FALSE(zed.anim.layer_fade);
    EXPECT_THAT(events.fields_of("zed_layer_start"), ElementsAre("id=7 sequence=Flinch tween=0.1"));
    EXPECT_THAT(events.fields_of("zed_layer_end"), ElementsAre("id=7 sequence=Flinch fade_out=0.12"));
    EXPECT_THAT(events.fields_of("zed_layer_fade_done"), ElementsAre("id=7"));

    // A fresh zed with no pose evaluated beforehand. Its layer ends within the very first step and
    // goes straight to the fade, which holds frame 0.
    Zed single = w.zed();
    single.anim.layer = animate::LayerPlay{ONE, 0.0f, 1};
    animate::step_channels(single, w.zed_class, 0.1f);
    ASSERT_TRUE(single.anim.layer_fade);
    EXPECT_EQ(single.anim.layer_fade->frame, 0.0f);
}

// The pose cache may save work but must not change the result. Each frame is evaluated once with
// the cache carried along and once with an empty one, and the two must match bit for bit, through
// a sequence change, its tween and two layers.
TEST(ZedChannel, ReusedSamplesPoseAsAFreshEvaluationDoes)
{
    BodyWorld w;
    // Every bone turning between two keys, so each frame poses differently.
    for (auto& sequence : w.zed_class.model.animation->sequences)
        for (std::size_t b = 0; b < sequence.tracks.size(); ++b) {
            // The bone index goes into both the angles and the offsets, so samples reused for the
            // wrong bone would differ from the fresh ones.
            const float bone = static_cast<float>(b);
            sequence.tracks[b] = pkg_assets::skeletal::AnimTrack{
                {rs::turn({0, 0, 1}, 5.0f * bone), rs::turn({0, 0.6f, 0.8f}, 40.0f + 10.0f * bone)},
                {{0, 0, bone}, {0, 1, bone}},
                {0.0f, 5.0f}};
        }
    Zed zed = w.zed();
    zed.body_anim = WALK;
    zed.anim.looping = true;
    for (int f = 0; f < 60; ++f) {
        SCOPED_TRACE(f);
        // The switch to Flinch comes while Walk is playing, and the first layer starts three
        // frames later, so the cache meets changes in the body channel and the layer close
        // together. The layer at frame 30 starts anew after the first has run out.
        if (f == 5)
            animate::play_sequence(zed, FLINCH, true);
        if (f == 8 || f == 30)
            zed.anim.layer = animate::LayerPlay{FLINCH, 0.0f, 1};
        animate::step_channels(zed, w.zed_class, 1.0f / 30.0f);
        // Copied after the step, so both zeds share the same frames, tween and layer, and the
        // emptied cache is the one difference between them.
        Zed fresh = zed;
        fresh.anim.pose_cache = {};
        animate::evaluate_pose(zed, w.zed_class);
        animate::evaluate_pose(fresh, w.zed_class);
        // This stops the test on a mismatch, because the loop below indexes both poses by the size
        // of one.
        ASSERT_EQ(zed.anim.pose.size(), fresh.anim.pose.size());
        for (std::size_t b = 0; b < zed.anim.pose.size(); ++b) {
            EXPECT_EQ(zed.anim.pose[b].rotation, fresh.anim.pose[b].rotation) << "bone " << b;
            EXPECT_EQ(zed.anim.pose[b].translation, fresh.anim.pose[b].translation) << "bone " << b;
        }
    }
}

// A body sequence beyond the model's list, or a layer with a mask index beyond the masks, is
// cleared by the step instead of being used to index. The layer's sequence is a valid one here, so
// it is the mask index 40 that ends it.
TEST(ZedChannel, OutsideIndexesCountAsNone)
{
    BodyWorld w;
    Zed zed = w.zed();
    zed.body_anim = 99;
    zed.anim.layer = animate::LayerPlay{FLINCH, 0.0f, 40};
    animate::step_channels(zed, w.zed_class, 0.1f);
    EXPECT_FALSE(zed.body_anim);
    EXPECT_FALSE(zed.anim.layer);
}

// Channels run on the time step they are given, so a step a quarter as long must make tweens last
// four times as many frames and advance sequences a quarter as far per frame.
TEST(ZedChannel, ZedTimeAtAQuarterStretchesEverything)
{
    const auto frames_to_tween_end = [](float dt) {
        BodyWorld w;
        Zed zed = w.zed();
        animate::evaluate_pose(zed, w.zed_class);
        animate::play_sequence(zed, WALK, true);
        zed.tween = 0.125f; // exact in binary, as are the steps below
        int frames = 0;
        // The running tween is looked at after a step has been taken, so the first pass is counted
        // whether or not a tween was already running before it.
        do {
            animate::step_channels(zed, w.zed_class, dt);
            ++frames;
        } while (zed.anim.tween);
        return frames;
    };
    // The first frame of a tween stands still; the rest count down the virtual clock.
    const int normal_frames = frames_to_tween_end(0.03125f) - 1;
    const int slow_frames = frames_to_tween_end(0.03125f * 0.25f) - 1;
    // 0.125 s in steps of 0.03125 s is 4 frames, and in steps of 0.0078125 s it is 16. Exact
    // binary fractions keep rounding from adding a frame to either count.
    EXPECT_EQ(normal_frames, 4);
    EXPECT_EQ(slow_frames, 4 * normal_frames);
    BodyWorld w;
    Zed normal = w.zed();
    Zed slow = w.zed();
    for (Zed* z : {&normal, &slow}) {
        z->body_anim = WALK;
        z->anim.looping = true;
    }
    // Both zeds cover 0.25 s, in 15 steps or in 60. The sums are compared with a tolerance because
    // the shorter steps round differently.
    for (int i = 0; i < 15; ++i)
        animate::step_channels(normal, w.zed_class, 1.0f / 60);
    for (int i = 0; i < 60; ++i)
        animate::step_channels(slow, w.zed_class, 0.25f / 60);
    EXPECT_NEAR(slow.body_anim_time, normal.body_anim_time, 1e-3f);
}

// The skinned mesh is in the zed's own space, while the head point is in the world: the
// transform's shift by (1, 0, 0) appears in the second check but not in the first. Losing the head
// does not remove the head point.
TEST(ZedBody, HeadlessSkinCollapsesTheHeadAndHeadSitsAboveItsBone)
{
    BodyWorld w;
    Zed zed = w.zed();
    zed.decapitated = true;
    const core::Transform transform{glm::vec3(1, 0, 0), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)};
    animate::ZedBody body{core::Entity::placeholder(), zed, transform, w.zed_class};
    animate::animate_zed(w.frame, body, nullptr);
    const auto& part = w.zed_class.model.parts[0];
    const render::gpu::Mesh& mesh = *w.meshes.get(zed.meshes[0]);
    for (std::size_t v = 0; v < part.vertex_points.size(); ++v)
        if (part.vertex_points[v] == 2) // the head's point sits on its bone's origin (served z 20)
            rs::expect_vec_near(mesh.data.positions[v], world::map::engine_point({0, 0, 20}));
    ASSERT_TRUE(zed.head_point);
    rs::expect_vec_near(zed.head_point->point, glm::vec3(1, 0, 0) + world::map::engine_point({2, 0, 20}));
}

// A pending reaction has three outcomes. Front starts a masked layer and is logged, Stun without a
// sequence list is used up silently, and KnockDown is left pending, since this call does not
// handle it and must not swallow it.
TEST(ZedBody, HitReactionsLayerOrConsume)
{
    const auto events = havenrun::capture_events();
    BodyWorld w;
    Zed front = w.zed();
    front.pending_reaction = static_cast<std::uint8_t>(HitReaction::Front);
    animate::take_hit_reaction(front, w.zed_class);
    ASSERT_TRUE(front.anim.layer);
    EXPECT_EQ(front.anim.layer->sequence, FLINCH);
    EXPECT_EQ(front.anim.layer->mask, 1u);
    Zed stun = w.zed();
    stun.pending_reaction = static_cast<std::uint8_t>(HitReaction::Stun);
    animate::take_hit_reaction(stun, w.zed_class); // no stun list: consumed, nothing plays
    EXPECT_EQ(stun.pending_reaction, NO_REACTION);
    EXPECT_FALSE(stun.anim.layer);
    Zed down = w.zed();
    down.pending_reaction = static_cast<std::uint8_t>(HitReaction::KnockDown);
    animate::take_hit_reaction(down, w.zed_class);
    EXPECT_EQ(down.pending_reaction, static_cast<std::uint8_t>(HitReaction::KnockDown));
    EXPECT_THAT(events.fields_of("zed_hit_reaction"), ElementsAre("id=7 reaction=Front sequence=Flinch stunned=0.0"));
}

// Notify 0 gives no radius of its own and falls back to 300, while notify 1 brings 100. The fired
// list is written by hand, so the test does not depend on the step that would normally produce it.
TEST(ZedBody, NotifySoundsTakeTheirRadiusOr300)
{
    BodyWorld w;
    Zed zed = w.zed();
    animate::ZedBody body{core::Entity::placeholder(), zed, core::Transform{}, w.zed_class};
    const std::vector<animate::FiredNotify> fired{{WALK, 0}, {WALK, 1}};
    animate::notify_sounds(w.frame, body, fired);
    ASSERT_THAT(w.frame.out.sounds, SizeIs(2));
    EXPECT_EQ(w.frame.out.sounds[0].radius, 300.0f);
    EXPECT_EQ(w.frame.out.sounds[1].radius, 100.0f);
    EXPECT_THAT(zed.sound_requests, IsEmpty()); // no boss, no voice lines
}

// Effects on known bones are logged with their position even though the library cannot spawn them.
// Effects on unknown bones go to a separate error event, and the queue is emptied in both cases.
TEST(ZedBody, NotifyEffectsShareOneDrawAndNameMissingBones)
{
    const auto events = havenrun::capture_events();
    BodyWorld w;
    render::particles::EffectLibrary library; // loaded, but without these classes
    w.frame.effects = &library;
    Zed zed = w.zed();
    animate::ZedBody posing{core::Entity::placeholder(), zed, core::Transform{}, w.zed_class};
    // The bones have to be posed first, because the effect positions are read from them. The spine
    // stands at z 10, and with the offset (1, 0, 0) its effect lands at (1, 0, 10).
    animate::animate_zed(w.frame, posing, nullptr);
    zed.anim.notify_effects = {{"Test.Spark", "head", {}, {}, false},
                               {"Test.Spark", "spine", {1, 0, 0}, {}, true},
                               {"Test.Spark", "tail", {}, {}, false},
                               {"Test.Spark", "tail error=x", {}, {}, false}};
    // A copy taken before the call and advanced by a single draw gives the state the real zed must
    // end in. A draw for each effect would leave the generator further along and change later
    // random results.
    Zed expected = zed;
    next_random(expected);
    animate::notify_effects(w.frame, posing);
    EXPECT_EQ(zed.rng, expected.rng); // one draw seeds every effect of the frame
    EXPECT_THAT(events.fields_of("notify_effect"),
                ElementsAre("id=7 class=Test.Spark bone=head at_gu=(0, 0, 20) spawned=false",
                            "id=7 class=Test.Spark bone=spine at_gu=(1, 0, 10) spawned=false"));
    // The second bone name holds a space and an equals sign, so it must be quoted in the log;
    // unquoted, its tail would read as another error field.
    EXPECT_THAT(events.fields_of("notify_effect_error"),
                ElementsAre("id=7 class=Test.Spark bone=tail error=\"no bone\"",
                            "id=7 class=Test.Spark bone=\"tail error=x\" error=\"no bone\""));
    EXPECT_TRUE(zed.anim.notify_effects.empty());
}

// ---- gore with a fixed seed

struct GoreWorld : BodyWorld {
    gore::GoreAssets assets;
    core::Transform transform{glm::vec3(0.0f), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)};
    GoreWorld()
    {
        assets.gibs = {gore::ActorModel{"BHMod.BHGibBrain", {}, 0.5f, false},
                       gore::ActorModel{"BHMod.BHGibBrainb", {}, 0.5f, false}};
        // The zed's own mesh serves as the leg stump.
        gore::StumpModel stump;
        stump.model = zed_class.model;
        // Taken from the stump's own copy of the model, so that the two stay equal in number and
        // order.
        stump.reference_points = stump.model.mesh.points;
        assets.stumps[gore::LEG_STUMP] = std::move(stump);
        // Slot 1 is the piece thrown when the leg is severed, as the thigh test sees in its log.
        // The names are made up for the tests.
        zed_class.gore_pieces[1] = gore::ActorModel{"Test.Leg", {}, 1.0f, false};
        zed_class.gore_pieces[2] = gore::ActorModel{"Test.Head", {}, 1.0f, false};
        // The frame points into this object's own member, so a GoreWorld has to stay where it was
        // built: in a copy, the frame would still point at the first one's assets.
        frame.gore = &assets;
        frame.seed = animate::frame_seed(1234, 2.5);
        // Takes chance out of limb loss: the thigh test then logs a chance of 1.00 and does not
        // hang on the seed.
        frame.always_sever = true;
    }
    // A zed posed at its reference pose (one frame run).
    Zed posed()
    {
        Zed z = zed();
        animate::ZedBody body{core::Entity::placeholder(), z, transform, zed_class};
        animate::animate_zed(frame, body, nullptr);
        // Drops what the posing frame put out, so that a test counts the output of its own frames.
        // It also drops the output of earlier runs, so read that before posing another zed.
        frame.out = {};
        return z;
    }
    void run(Zed& z)
    {
        animate::ZedBody body{core::Entity::placeholder(), z, transform, zed_class};
        animate::animate_zed(frame, body, nullptr);
    }
};

// A hit from the zed's front at a served point, moving along -x (served).
ZedHitRecord hit_at(glm::vec3 served, float health, bool head = false, std::uint8_t kind = 0)
{
    ZedHitRecord hit;
    hit.damage = 30.0f;
    // The health left after the hit, not before it: a value of zero or less marks a killing hit.
    hit.health = health;
    hit.point = world::map::engine_point(served);
    hit.momentum = world::map::engine_direction({-1, 0, 0});
    // The source of the hit lies 300 units along +x from the point, which agrees with the momentum
    // towards -x.
    hit.location = world::map::engine_point(served + glm::vec3(300, 0, 0));
    // 0 is a shot and 1 a melee hit; the decapitation test relies on this difference.
    hit.kind = kind;
    hit.severs_head = head;
    return hit;
}

// Three hits arrive in one frame, so the second and third fall inside the window opened by the
// first and depend on a roll. The test therefore accepts one to three decals and is exact about
// the first alone.
TEST(ZedGore, DecalsGateOnRecentHits)
{
    GoreWorld w;
    Zed zed = w.posed();
    // Far beyond the 0.2 s window, so the first hit is let through without a roll.
    zed.since_hit_effect = 5.0f;
    zed.received_hits = {hit_at({20, 0, 10}, 50), hit_at({20, 0, 10}, 20), hit_at({20, 0, 10}, 10)};
    w.run(zed);
    // The first always splats; the next two within 0.2 s only on a roll above 0.8.
    ASSERT_GE(w.frame.out.decals.size(), 1u);
    EXPECT_LE(w.frame.out.decals.size(), 3u);
    EXPECT_EQ(w.frame.out.decals[0].kind, render::decals::DecalKind::WallSplat);
    // A splat restarts the clock, and the hits after it in the same frame are measured from there.
    EXPECT_EQ(zed.since_hit_effect, 0.0f);
    EXPECT_THAT(zed.received_hits, IsEmpty());
}

// The hit list must be emptied even when there is nothing to show for it, or it would grow with
// each hit received.
TEST(ZedGore, WithoutGoreAssetsHitsAreDropped)
{
    GoreWorld w;
    w.frame.gore = nullptr;
    Zed zed = w.posed();
    zed.received_hits = {hit_at({20, 0, 10}, 50)};
    w.run(zed);
    EXPECT_THAT(zed.received_hits, IsEmpty());
    EXPECT_THAT(w.frame.out.decals, IsEmpty());
}

// The shot runs along x through y 5 and z -8, exactly through the left thigh, hence the distance
// 0.0. One severed leg brings a thrown piece, three brain chunks, a stump attachment, a hidden
// bone and an entry in the severed list, and these have to agree.
TEST(ZedGore, KillingHitOnTheThighSeversTheLeg)
{
    const auto events = havenrun::capture_events();
    GoreWorld w;
    Zed zed = w.posed();
    zed.received_hits = {hit_at({20, 5, -8}, -5)};
    w.run(zed);
    EXPECT_THAT(events.fields_of("gore_hit_bone"),
                ElementsAre(HasSubstr("id=7 bone=LThigh tag=lthigh as=lthigh distance_to_shot_line_gu=0.0")));
    EXPECT_THAT(events.fields_of("limb_roll"), ElementsAre(HasSubstr("limb=lthigh health_after=-5.0 damage=30.0 "
                                                                     "chance=1.00 ")));
    const auto severed = events.fields_of("limb_severed");
    ASSERT_THAT(severed, SizeIs(1));
    EXPECT_THAT(severed[0], HasSubstr("limb=lthigh hidden_bone=LThigh piece=Test.Leg brain_chunks=3 stump=true "
                                      "stump_tag=lleg"));
    ASSERT_THAT(zed.anim.attachments, SizeIs(1));
    EXPECT_EQ(zed.anim.attachments[0].kind, gore::LEG_STUMP);
    EXPECT_THAT(zed.anim.attachments[0].meshes, SizeIs(1));
    // The range leaves out its end: 700 to 703 are the four pieces, one leg and three chunks,
    // which matches the counter of 4 below.
    EXPECT_THAT(severed[0], HasSubstr("piece_ids=700..704"));
    EXPECT_THAT(zed.hidden_bones, ElementsAre(3u));
    EXPECT_THAT(zed.anim.severed, ElementsAre("lthigh"));
    EXPECT_EQ(zed.anim.piece_counter, 4u);
    EXPECT_EQ(events.count("piece_spawned"), 4u);
    // The same limb is never cut twice.
    zed.received_hits = {hit_at({20, 5, -8}, -10)};
    w.run(zed);
    EXPECT_EQ(events.count("limb_severed"), 1u);
}

// The hit kills and severing is forced, yet no limb is rolled for: the bone found is the spine,
// which counts as the head and not as a limb.
TEST(ZedGore, SpineHitStopsAtTheBone)
{
    const auto events = havenrun::capture_events();
    GoreWorld w;
    Zed zed = w.posed();
    zed.received_hits = {hit_at({20, 0, 12}, -5)};
    w.run(zed);
    EXPECT_THAT(events.fields_of("gore_hit_bone"), ElementsAre(HasSubstr("bone=Spine tag=neck as=head")));
    EXPECT_FALSE(events.has("limb_roll"));
}

// The hits leave 40 health, so the head is lost through the hit's own flag and not through death.
// A shot scatters three brain chunks and no head; a melee hit throws the whole head and no chunks.
TEST(ZedGore, HeadsFlyFromMeleeAndBrainsFromShots)
{
    const auto events = havenrun::capture_events();
    GoreWorld w;
    Zed shot = w.posed();
    shot.received_hits = {hit_at({20, 0, 20}, 40, true, 0)};
    w.run(shot);
    // A second zed is needed because the first has already lost its head. Posing it clears the
    // frame's output, but the captured events carry over, so both cases are in one list below.
    Zed swung = w.posed();
    swung.received_hits = {hit_at({20, 0, 20}, 40, true, 1)};
    w.run(swung);
    EXPECT_THAT(events.fields_of("decap_fx"),
                ElementsAre(HasSubstr("id=7 melee=false stump=false brain_chunks=3 flying_head=false head_gu=(0, 0, 20)"),
                            HasSubstr("id=7 melee=true stump=false brain_chunks=0 flying_head=true")));
}

// Measures from an endless line, given by a point and a direction, to a segment with two ends.
// Here the line is the x axis, so each expected distance can be read off the y values.
TEST(ZedGore, LineSegmentDistance)
{
    const glm::vec3 d(1, 0, 0);
    // The segment runs from y 3 down to y 1 and does not reach the line, so its nearer end
    // decides: 1.
    EXPECT_NEAR(animate::line_segment_distance({0, 0, 0}, d, {5, 3, 0}, {5, 1, 0}), 1.0f, 1e-5f);
    // Both ends are the same point, a segment without length, which must still give the plain
    // distance 3 and not a division by zero.
    EXPECT_NEAR(animate::line_segment_distance({0, 0, 0}, d, {5, 3, 0}, {5, 3, 0}), 3.0f, 1e-5f);
    // The segment is parallel to the line, so there is no single nearest pair of points; the
    // constant gap of 2 is the answer.
    EXPECT_NEAR(animate::line_segment_distance({0, 0, 0}, d, {1, 2, 0}, {4, 2, 0}), 2.0f, 1e-5f);
}

// The burst belongs to the first dead frame, throws four globs and hides the spine bone. A puppet
// shows the same burst in the log but adds no globs.
TEST(ZedGore, DeadBloatBurstsOnceAndPuppetsSendNoGlobs)
{
    const auto events = havenrun::capture_events();
    GoreWorld w;
    w.zed_class.spine_bone2 = 1;
    Zed bloat = w.posed();
    mark_dead(bloat);
    w.run(bloat);
    // Run again without clearing the output, so a second burst would show as eight globs instead
    // of four.
    w.run(bloat);
    ASSERT_THAT(w.frame.out.vomit, SizeIs(4));
    for (const vomit::SpawnVomit& glob : w.frame.out.vomit) {
        EXPECT_EQ(glob.zed, 7u);
        // The globs fly in different directions, so the horizontal speed is compared by its
        // length; the upward speed is the same for each.
        EXPECT_NEAR(std::hypot(glob.velocity.x, glob.velocity.y), 76.2299f, 1e-3f);
        EXPECT_EQ(glob.velocity.z, 392.66907f);
    }
    EXPECT_THAT(bloat.hidden_bones, ElementsAre(1u));
    w.frame.out = {};
    Zed puppet = w.posed();
    puppet.puppet = true;
    mark_dead(puppet);
    w.run(puppet);
    EXPECT_THAT(w.frame.out.vomit, IsEmpty());
    EXPECT_THAT(events.fields_of("bloat_burst"),
                ElementsAre("id=7 effect=BHMod.BileExplosion spawned=false at_gu=(0, 0, 22)",
                            "id=7 effect=BHMod.BileExplosion spawned=false at_gu=(0, 0, 22)"));
}

// ---- sounds

TEST(ZedSounds, Table)
{
    BodyWorld w;
    ZedSounds& s = w.zed_class.sounds;
    s.hit_sound = "S.Hit";
    s.death_sound = "S.Death";
    s.headless_death_sound = "S.Headless";
    s.chainsaw_off_sound = "S.SawOff";
    s.decapitation_sound = "S.Decap";
    s.challenge_sounds = {"S.C0", "S.C1"};
    // One request and what must come out of it. Sounds and slots are parallel lists in playing
    // order, since one request can start more than one sound.
    struct Case {
        const char* name;
        SoundRequest request;
        bool headless;
        std::vector<std::string> sounds;
        std::vector<std::uint8_t> slots;
    };
    // The second number of a request picks the sound. Most rows look it up in the class, while the
    // last carries its own name, radius and slot. The headless death gives two plays, the saw
    // stopping on slot 1 and the death cry on slot 2. A sound the class does not have gives an
    // empty list and not a play without a name.
    const Case cases[] = {
        {"pain", {1.0f, 2}, false, {"S.Hit"}, {2}},
        {"a headless scrake's death", {1.0f, 3}, true, {"S.SawOff", "S.Headless"}, {1, 2}},
        {"head lost", {1.0f, 4}, false, {"S.Decap"}, {1}},
        {"skull impact", {1.0f, 5}, false, {"BH_EnemyGlobalSndTwo.Impact_Skull"}, {0}},
        {"a sound the class lacks", {1.0f, 7}, false, {}, {}},
        {"named", {2.0f, 1, "X.Voice", 500.0f, 1}, false, {"X.Voice"}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zed zed = w.zed();
        zed.decapitated = c.headless;
        std::vector<std::string> names;
        std::vector<std::uint8_t> slots;
        for (const auto& play : animate::sound_plays(c.request, w.zed_class, zed)) {
            names.push_back(play.sound);
            slots.push_back(play.slot);
        }
        EXPECT_EQ(names, c.sounds);
        EXPECT_EQ(slots, c.slots);
    }
    EXPECT_TRUE(animate::boss_voice_line("PatriarchVictory"));
    // Voice lines are matched with exact case, unlike sequence and socket names.
    EXPECT_FALSE(animate::boss_voice_line("patriarchvictory"));
}

// The ambient sound is a component on the entity, replaced when the wanted sound changes and
// removed on death. The body refers to the zed, so changes made to the zed between calls are seen
// through the same body.
TEST(ZedSounds, AmbientFollowsWhatTheZedWants)
{
    BodyWorld w;
    w.zed_class.sounds.ambient_sound = "S.Moan";
    w.zed_class.sounds.saw_attack_loop_sound = "S.Saw";
    // A real entity instead of the placeholder, because the component has to be stored somewhere
    // and read back.
    const core::Entity entity = w.world.spawn();
    Zed zed = w.zed();
    animate::ZedBody body{entity, zed, core::Transform{}, w.zed_class};
    animate::zed_sounds(w.frame, body);
    // The component is read after a flush, so that changes still waiting in the world are applied
    // first.
    w.world.flush();
    EXPECT_EQ(w.world.get<audio::AmbientSound>(entity)->sound, "S.Moan");
    zed.sawing = true;
    animate::zed_sounds(w.frame, body);
    w.world.flush();
    EXPECT_EQ(w.world.get<audio::AmbientSound>(entity)->sound, "S.Saw");
    mark_dead(zed);
    animate::zed_sounds(w.frame, body);
    w.world.flush();
    EXPECT_FALSE(w.world.get<audio::AmbientSound>(entity));
    EXPECT_FALSE(zed.anim.ambient_playing);
}

// While a boss has a burst, its phase chooses the sound together with the radius and volume. Phase
// 0 falls back to the class's ambient sound and settings.
TEST(ZedSounds, TheChaingunFiresAndSpinsByTheBurstPhase)
{
    BodyWorld w;
    w.zed_class.sounds.ambient_sound = "S.Breath";
    w.zed_class.sounds.minigun_fire_sound = "S.Fire";
    w.zed_class.sounds.minigun_spin_sound = "S.Spin";
    w.zed_class.sounds.ambient_radius = 64.0f;
    w.zed_class.sounds.ambient_volume = 128;
    const core::Entity entity = w.world.spawn();
    Zed zed = w.zed();
    zed.boss = BossBrain{};
    zed.boss->burst = ChaingunBurst{};
    animate::ZedBody body{entity, zed, core::Transform{}, w.zed_class};
    struct Case {
        std::uint8_t phase;
        const char* sound;
        float radius;
        std::uint8_t volume;
    };
    // One entity goes through all three phases, so each step must overwrite what the last one
    // left. Idle comes last to show that 64 and 128 return after the louder settings.
    for (const Case& c : {Case{1, "S.Fire", 400.0f, 255}, Case{2, "S.Spin", 200.0f, 185},
                          Case{0, "S.Breath", 64.0f, 128}}) {
        SCOPED_TRACE(c.sound);
        zed.boss->burst->phase = c.phase;
        animate::zed_sounds(w.frame, body);
        w.world.flush();
        const auto* ambient = w.world.get<audio::AmbientSound>(entity);
        ASSERT_TRUE(ambient);
        EXPECT_EQ(ambient->sound, c.sound);
        EXPECT_EQ(ambient->radius, c.radius);
        EXPECT_EQ(ambient->volume, c.volume);
    }
}

// P.A is used by two fields but is listed once, and it comes before P.B although the hit sound was
// set first. Fields without a sound add nothing to the list.
TEST(ZedSounds, PreloadsEveryClassSortedOnce)
{
    ZedClasses classes;
    ZedClass a;
    a.class_name = "A";
    a.sounds.hit_sound = "P.B";
    a.sounds.moan_voice = "P.A";
    a.sounds.ambient_sound = "P.A";
    classes.list.push_back(a);
    const auto preloads = animate::class_preloads(classes);
    ASSERT_THAT(preloads, SizeIs(1));
    EXPECT_EQ(preloads[0].what, "A");
    EXPECT_THAT(preloads[0].names, ElementsAre("P.A", "P.B"));
}

// ---- ragdoll reports

struct FakeRagdoll {
    // Transforms and velocities run parallel to the bodies in the state: index i in each list
    // describes the same body.
    std::vector<core::Transform> transforms;
    std::vector<glm::vec3> velocities;
    ragdoll::RagdollState state;
    ragdoll::RagdollDesc desc;
    FakeRagdoll(core::World& world)
    {
        desc.parts = {ragdoll::RagdollPart{"chr_pelvis", {}, 0}, ragdoll::RagdollPart{"chr_spine2", {}, 1}};
        // Maps each of the five bones to a part: bones 1 and 2 follow the spine, the others the
        // pelvis. Its length must match the bone offsets below.
        desc.bone_parts = {0, 1, 1, 0, 0};
        desc.root = 0;
        state.bodies = {world.spawn(), world.spawn()};
        state.bone_offsets.resize(5);
        // Heights are in engine units with y up. They appear in the reports as 10 and 20 game
        // units, so 0.2 stands for 10 and the parts lie 10 apart.
        transforms = {core::Transform{glm::vec3(0, 0.2f, 0), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)},
                      core::Transform{glm::vec3(0, 0.4f, 0), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)}};
        velocities = {glm::vec3(0.0f), glm::vec3(0.0f)};
    }
    animate::BodyLookup lookup()
    {
        // The lookup captures this object and hands out pointers into its transforms, so the doll
        // must outlive the frame that holds the lookup and must not be moved meanwhile.
        return [this](core::Entity e) -> std::optional<animate::BodyView> {
            for (std::size_t i = 0; i < state.bodies.size(); ++i)
                if (state.bodies[i] == e)
                    return animate::BodyView{&transforms[i], velocities[i], glm::vec3(0.0f), false};
            // An entity that is not one of the doll's bodies gives no view.
            return std::nullopt;
        };
    }
};

// Twelve steps of 0.25 s make three seconds with bodies that do not move. Rest is logged once, at
// 0.75 s, and not again on the later steps.
TEST(ZedRagdoll, RestsAfterHalfASecondAndReportsPartsAtTwo)
{
    const auto events = havenrun::capture_events();
    BodyWorld w;
    FakeRagdoll doll(w.world);
    w.zed_class.ragdoll = doll.desc;
    w.frame.bodies = doll.lookup();
    Zed zed = w.zed();
    mark_dead(zed);
    animate::ZedBody body{core::Entity::placeholder(), zed, core::Transform{}, w.zed_class};
    for (int i = 0; i < 12; ++i) {
        w.frame.dt = 0.25f;
        // True on steps 3, 7 and 11, at the ages 1, 2 and 3 s. That gives three general reports,
        // while the detailed one for the parts comes at 2 s alone.
        w.frame.report = i % 4 == 3;
        animate::animate_zed(w.frame, body, &doll.state);
    }
    EXPECT_THAT(events.fields_of("ragdoll_rested"), ElementsAre("id=7 seconds=0.75"));
    EXPECT_THAT(events.fields_of("ragdoll_parts"),
                ElementsAre("id=7 chr_pelvis:dist=0,up=0,speed=0 chr_spine2:dist=10,up=10,speed=0"));
    EXPECT_THAT(events.fields_of("ragdoll"), SizeIs(3));
    EXPECT_THAT(events.fields_of("ragdoll")[0], HasSubstr("id=7 age=1.0 root_gu=(0, 0, 10) "));
    // Two bodies are enough to pose all five bones, through the bone-to-part map.
    EXPECT_EQ(zed.anim.bone_pose.size(), 5u);
}

// ---- lookups

TEST(ZedLookups, RotateFrameGoldens)
{
    struct Case {
        const char* name;
        render::skinned::Quat rotation;
        render::skinned::Quat want;
    };
    // The sine and cosine of 45 degrees, the half angle of a quarter turn. These quaternions are
    // written x, y, z, w, so the identity ends in 1, whereas glm's constructor takes w first.
    const float h = std::sqrt(0.5f);
    // Signed goldens: the axis change flips the determinant, so q and -q are
    // not interchangeable here; the last three take the other three branches.
    const Case cases[] = {
        {"identity", {0, 0, 0, 1}, {0.5f, 0.5f, -0.5f, -0.5f}},
        {"quarter about x", {h, 0, 0, h}, {0, 0, 1, 0}},
        {"quarter about y", {0, h, 0, h}, {0, 1, 0, 0}},
        {"quarter about z", {0, 0, h, h}, {0, 1, 0, 0}},
        {"a quarter back about z", {0, 0, -h, h}, {1, 0, 0, 0}},
        {"second branch", {-0.301511f, 0.502519f, 0.100504f, 0.80403f}, {-0.055556f, 0.994949f, -0.035354f, -0.075758f}},
        {"third branch", {0.697486f, -0.232495f, 0.581238f, 0.348743f}, {-0.324324f, 0.162162f, 0.891892f, 0.27027f}},
        {"fourth branch", {0.102598f, 0.205196f, 0.307794f, 0.923381f}, {-0.552632f, 0.184211f, -0.331579f, 0.742105f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto local = animate::rotate_frame({}, c.rotation, {3, 4, 5});
        EXPECT_NEAR(local.rotation.x, c.want.x, 2e-5f);
        EXPECT_NEAR(local.rotation.y, c.want.y, 2e-5f);
        EXPECT_NEAR(local.rotation.z, c.want.z, 2e-5f);
        EXPECT_NEAR(local.rotation.w, c.want.w, 2e-5f);
        // The offset must come through unturned: with an empty parent frame, the axis change
        // affects the rotation alone.
        rs::expect_vec_near(local.point, {3, 4, 5});
    }
    const auto identity = animate::rotate_frame({}, {0, 0, 0, 1}, {0, 0, 0});
    EXPECT_NEAR(identity.rotation.x, 0.5f, 1e-5f);
    EXPECT_NEAR(identity.rotation.z, -0.5f, 1e-5f);
}

// With 4 frames the notifies a, b and c sit at frames 1, 2 and 0. The window from 1 to 2 takes b
// at its upper end and leaves a at its lower end. The second pair, 0 to 0, is empty and does not
// take c.
TEST(ZedLookups, WindowsKeepTheUpperBoundAndDropTheLower)
{
    std::vector<AnimNotify> notifies{sound_at("a", 0.25f, 0), sound_at("b", 0.5f, 0), sound_at("c", 0.0f, 0)};
    const auto got = animate::notifies_in_window(notifies, 4.0f, {1.0f, 2.0f, 0.0f, 0.0f});
    ASSERT_THAT(got, SizeIs(1));
    EXPECT_EQ(got[0].sound->path, "b");
    // To catch a notify at frame 0 the window has to open below it, here at -1, because the lower
    // end itself is left out.
    EXPECT_THAT(animate::notify_indexes_in_window(notifies, 4.0f, {-1.0f, 0.0f, 0.0f, 0.0f}), ElementsAre(2u));
}

// Both points are the same, so there is no direction to normalise. The result must still be a
// usable upward launch without roll, and the changed state shows that a random number was drawn.
TEST(ZedLookups, LaunchRotatorLeansUpEvenWithoutADirection)
{
    std::uint32_t state = 99;
    const glm::vec3 r = animate::launch_rotator({1, 2, 3}, {1, 2, 3}, state);
    EXPECT_GT(r.x, 14000.0f); // well above 45 degrees up
    EXPECT_EQ(r.z, 0.0f);
    EXPECT_NE(state, 99u);
}

TEST(ZedLookups, SocketsAndSequences)
{
    BodyWorld w;
    const auto& model = w.zed_class.model;
    // Letter case is ignored for sequences, and for sockets further down, but the whole name must
    // match: extra bytes after Walk find nothing.
    EXPECT_EQ(animate::sequence_index(model, "KNOCKDOWN"), KNOCK_DOWN);
    EXPECT_FALSE(animate::sequence_index(model, "Walk\xC3\x89"));
    EXPECT_EQ(animate::socket_bone(model, "LLEG"), 3u);
    EXPECT_FALSE(animate::socket_bone(model, "rleg"));
    // The pose has fewer bones than the socket needs. The lookup must answer with nothing instead
    // of reading past the end.
    const std::vector<render::skinned::BonePose> short_pose(2);
    EXPECT_FALSE(animate::socket_frame(model, short_pose, "head"));
}


// Zeds posed and skinned side by side give what one zed after another gives:
// poses, meshes (stumps too), hit shapes and sounds in the same order.
TEST(ZedBodyBatch, SideBySideAsOneAfterAnother)
{
    // Each horde owns a complete world, so its meshes, random states and output stay apart from
    // the other's and can be compared at the end of each frame.
    struct Horde {
        GoreWorld w;
        std::vector<Zed> zeds;
        Horde()
        {
            // The start frames are spread from 0 to 15.3 so the poses differ, and zeds 1, 5 and 9
            // are headless. Results landing on the wrong zed would therefore show.
            for (std::uint64_t i = 0; i < 10; ++i) {
                Zed z = w.zed(i);
                z.body_anim = WALK;
                z.body_anim_time = 1.7f * static_cast<float>(i);
                z.anim.looping = true;
                z.decapitated = i % 4 == 1;
                zeds.push_back(std::move(z));
            }
        }
        std::vector<animate::BatchZed> batch()
        {
            // The entries refer to the zeds in the vector, so it must not grow while a batch is in
            // use. The batch is built anew for each frame.
            std::vector<animate::BatchZed> out;
            for (Zed& z : zeds)
                out.push_back({{core::Entity::placeholder(), z, w.transform, w.zed_class}, nullptr});
            return out;
        }
        const render::gpu::MeshData& mesh(const core::Handle<render::gpu::Mesh>& h) const
        {
            return w.meshes.get(h)->data;
        }
    };
    Horde serial, side_by_side;
    render::skinned::SkinWorkers workers(3);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Zeds 0, 3, 6 and 9 take the killing shot through the thigh.
        if (frame == 1) // posed once: now a leg off, a stump on
            for (Horde* h : {&serial, &side_by_side})
                for (std::size_t i = 0; i < h->zeds.size(); i += 3)
                    h->zeds[i].received_hits = {hit_at({20, 5, -8}, -5)};
        for (animate::BatchZed& z : serial.batch())
            animate::animate_zed(serial.w.frame, z.body, nullptr);
        std::vector<animate::BatchZed> batch = side_by_side.batch();
        animate::animate_zed_batch(side_by_side.w.frame, batch, workers);
        for (std::size_t i = 0; i < serial.zeds.size(); ++i) {
            SCOPED_TRACE(i);
            const Zed& want = serial.zeds[i];
            const Zed& got = side_by_side.zeds[i];
            ASSERT_EQ(got.anim.bone_pose.size(), want.anim.bone_pose.size());
            for (std::size_t b = 0; b < want.anim.bone_pose.size(); ++b) {
                EXPECT_EQ(got.anim.bone_pose[b].rotation, want.anim.bone_pose[b].rotation);
                EXPECT_EQ(got.anim.bone_pose[b].translation, want.anim.bone_pose[b].translation);
            }
            // The zed's own meshes come first and those of its attachments after them, in the same
            // order on both sides, so that one loop compares them all.
            std::vector<core::Handle<render::gpu::Mesh>> want_meshes = want.meshes, got_meshes = got.meshes;
            ASSERT_EQ(got.anim.attachments.size(), want.anim.attachments.size());
            for (std::size_t a = 0; a < want.anim.attachments.size(); ++a) {
                want_meshes.insert(want_meshes.end(), want.anim.attachments[a].meshes.begin(),
                                   want.anim.attachments[a].meshes.end());
                got_meshes.insert(got_meshes.end(), got.anim.attachments[a].meshes.begin(),
                                  got.anim.attachments[a].meshes.end());
            }
            ASSERT_EQ(got_meshes.size(), want_meshes.size());
            for (std::size_t m = 0; m < want_meshes.size(); ++m) {
                // The handles belong to two separate mesh stores and mean nothing to each other,
                // so the vertex data is compared, exactly and without a tolerance.
                EXPECT_EQ(side_by_side.mesh(got_meshes[m]).positions, serial.mesh(want_meshes[m]).positions);
                EXPECT_EQ(side_by_side.mesh(got_meshes[m]).normals, serial.mesh(want_meshes[m]).normals);
            }
            ASSERT_EQ(got.head_point.has_value(), want.head_point.has_value());
            if (want.head_point)
                EXPECT_EQ(got.head_point->point, want.head_point->point);
        }
        const auto& want_sounds = serial.w.frame.out.sounds;
        const auto& got_sounds = side_by_side.w.frame.out.sounds;
        // The output is not cleared between frames, so this compares all the sounds so far, and by
        // position: the same sounds in another order would fail.
        ASSERT_EQ(got_sounds.size(), want_sounds.size());
        for (std::size_t k = 0; k < want_sounds.size(); ++k)
            EXPECT_EQ(got_sounds[k].sound, want_sounds[k].sound);
    }
    // Guards the comparison above, which would also pass if neither side had grown a stump.
    EXPECT_THAT(serial.zeds[0].anim.attachments, SizeIs(1)) << "the stumps were skinned too";
}

} // namespace
} // namespace zeds::zed
