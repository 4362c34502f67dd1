// The body's two animation channels as pure steps over its state: deaths,
// revival, jumps and landings, hits, turns, the four-way blend, fire loops,
// reloads and weapon switches.
#include "body_support.hpp"

#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace player::body::animate {
namespace {

using testing::all_sequences;
using testing::body_of;
using testing::NamedSequence;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Steps a body's animation state by hand, without a renderer, and checks which sequence each
// channel picks and why. `run_frame` takes a `PawnBody`, which remembers things between frames,
// and a `PawnState`, which describes the pawn now; a test changes the state, runs a frame and
// inspects the body. The base channel covers idling, moving, turning, air, hits and death, and the
// upper channel covers firing, reloading and weapon switches. The logged `body_anim` events show
// how often a choice was made, so an unwanted restart is noticed even when the sequence stays the
// same.
std::string seq_name(const SkinnedModel& model, const std::optional<SequenceSlot>& slot)
{
    return slot ? model.animation->sequences[slot->sequence].name : "-";
}

// One frame of both channels, as animate_bodies runs them.
void run_frame(PawnBody& body, const PawnState& state, const AnimSource& source, float dt)
{
    // The order matters. The turn rate comes first so that a turn can be chosen in the very frame
    // the yaw changes, and the base pose must exist before the upper channel is laid over it.
    const Motion motion = motion_of(state);
    update_turn_rate(body, state.yaw, dt);
    decide_base(body, state, source, motion, dt);
    Pose pose = base_pose(body, source, motion, dt);
    step_upper(body, source, pose, dt);
}

// A live pawn at rest on the ground. Tests start here and change just the fields they are about.
PawnState standing()
{
    PawnState state;
    state.active = true;
    state.on_ground = true;
    return state;
}

// Engine velocity for served-game (forward, right) units per second at yaw 0.
glm::vec3 moving(float forward, float right)
{
    // At yaw 0 forward is -z and right is +x, with 0.02 engine units per served unit: `moving(200,
    // 0)` is (0, 0, -4).
    return {right * 0.02f, 0.0f, -forward * 0.02f};
}

// The name shows up as `who=t` in the logged events that the tests compare in full.
PawnBody fresh_body()
{
    PawnBody body;
    body.who = "t";
    return body;
}

TEST(BodyDeath, ChoosesTheSequenceByDirection)
{
    struct Case {
        const char* name;
        glm::vec3 velocity;
        std::optional<glm::vec3> hurt_from; // engine units, the pawn at the origin facing -z
        bool only_death_f;
        std::string want_sequence;
    };
    // The body falls away from the blow: a hit from the left picks DeathR, one from behind DeathF.
    // With neither speed nor a hit direction it is DeathB. If the chosen sequence is missing, no
    // other death takes its place.
    const Case cases[] = {
        {"running forward", moving(300, 0), std::nullopt, false, "DeathB"},
        {"standing, hit from the left", {}, glm::vec3(-1, 0, 0), false, "DeathR"},
        {"standing, hit from the right", {}, glm::vec3(1, 0, 0), false, "DeathL"},
        {"standing, hit from behind", {}, glm::vec3(0, 0, 1), false, "DeathF"},
        {"standing, hit from the front", {}, glm::vec3(0, 0, -1), false, "DeathB"},
        {"standing without a hit direction", {}, std::nullopt, false, "DeathB"},
        {"only DeathF: killed from the front plays nothing", {}, glm::vec3(0, 0, -1), true, "-"},
        {"only DeathF: killed from behind plays it", {}, glm::vec3(0, 0, 1), true, "DeathF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NamedSequence> sequences = all_sequences();
        // Strips the model down to a single death sequence to test the missing ones.
        if (c.only_death_f)
            std::erase_if(sequences, [](const NamedSequence& s) { return s.name.starts_with("Death") && s.name != "DeathF"; });
        const load::BodyModel body = body_of(sequences);
        PawnBody pawn = fresh_body();
        // Gives the upper channel a running fire loop at full strength, so that its removal by
        // death can be seen.
        pawn.upper = SequenceSlot{0, 1.0f, 1.0f, true};
        pawn.upper_alpha = 1.0f;
        pawn.fire_state = FireState::Looping;
        PawnState state = standing();
        state.dead = true;
        state.velocity = c.velocity;
        state.hurt_from = c.hurt_from;
        const auto events = havenrun::capture_events();
        run_frame(pawn, state, {body}, 0.1f);
        // The kind becomes Death even when no sequence was found and the slot stays empty.
        EXPECT_EQ(pawn.kind, BaseKind::Death);
        EXPECT_EQ(seq_name(body.model, pawn.base), c.want_sequence);
        EXPECT_FALSE(pawn.upper) << "the upper channel is emptied";
        EXPECT_EQ(pawn.fire_state, FireState::None);
        ASSERT_EQ(events.count("body_anim"), 1u);
        EXPECT_THAT(events.fields_of("body_anim")[0], HasSubstr("kind=Death sequence=" + c.want_sequence));
        // The second frame would log again if the death were chosen anew, including the cases
        // where nothing plays.
        run_frame(pawn, state, {body}, 0.1f);
        EXPECT_EQ(events.count("body_anim"), 1u) << "a dead body keeps its death";
    }
}

TEST(BodyRevival, GoesIdleThenDecidesInTheSameFrame)
{
    const load::BodyModel body = body_of(all_sequences());
    struct Case {
        const char* name;
        glm::vec3 velocity;
        std::vector<std::string> want;
    };
    // Two events in one frame: first the reset out of death, then the ordinary choice. Move shows
    // `sequence=-` because it blends four directions and has no single sequence.
    const Case cases[] = {
        {"standing", {}, {"who=t channel=0 kind=Idle reason=revived",
                          "who=t channel=0 kind=Idle sequence=Idle tween=0.25 reason=standing"}},
        {"running", moving(200, 0), {"who=t channel=0 kind=Idle reason=revived",
                                      "who=t channel=0 kind=Move sequence=- tween=0.25 reason=moving"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PawnBody pawn = fresh_body();
        // The body remembers a death while the state says alive; that mismatch is what triggers
        // the revival.
        pawn.kind = BaseKind::Death;
        pawn.base = SequenceSlot{*find_sequence(body.model, "DeathB"), 9.0f, 1.0f, false};
        PawnState state = standing();
        state.velocity = c.velocity;
        const auto events = havenrun::capture_events();
        run_frame(pawn, state, {body}, 0.1f);
        EXPECT_EQ(events.fields_of("body_anim"), c.want);
    }
}

// One body goes through the whole chain, so each step depends on the kind left by the one before;
// moving or removing a frame changes what follows.
TEST(BodyGround, TakesOffFallsLandsAndFlinches)
{
    const load::BodyModel body = body_of(all_sequences());
    PawnBody pawn = fresh_body();
    PawnState state = standing();
    const auto events = havenrun::capture_events();
    run_frame(pawn, state, {body}, 0.1f);
    EXPECT_EQ(pawn.kind, BaseKind::Idle);

    state.on_ground = false;
    // Upward speed makes leaving the ground a jump. The last step of this test leaves it without
    // any and falls straight away.
    state.velocity = {0.0f, 5.0f, 0.0f};
    run_frame(pawn, state, {body}, 0.1f);
    EXPECT_EQ(pawn.kind, BaseKind::Takeoff);
    EXPECT_EQ(seq_name(body.model, pawn.base), "Takeoff") << "still: the still takeoff";
    run_frame(pawn, state, {body}, 0.1f);
    EXPECT_EQ(pawn.kind, BaseKind::Takeoff) << "a running takeoff holds in the air";
    run_frame(pawn, state, {body}, 0.2f); // the takeoff reaches its last frame
    EXPECT_EQ(pawn.kind, BaseKind::Takeoff);
    // The takeoff reached its end during the previous frame, but the choice is made at the start
    // of a frame, so Air appears one frame later.
    run_frame(pawn, state, {body}, 0.1f);
    EXPECT_EQ(pawn.kind, BaseKind::Air);
    EXPECT_EQ(seq_name(body.model, pawn.base), "Air");

    state.on_ground = true;
    // Just below the speed of 10 at which walking cuts a landing short. The frames are 0.01 s long
    // so that the landing cannot end by itself.
    state.velocity = moving(9.9f, 0.0f);
    run_frame(pawn, state, {body}, 0.01f);
    EXPECT_EQ(pawn.kind, BaseKind::Land);
    EXPECT_EQ(seq_name(body.model, pawn.base), "Land") << "slower than 50: land entry 0";
    run_frame(pawn, state, {body}, 0.01f);
    EXPECT_EQ(pawn.kind, BaseKind::Land) << "9.9 keeps the landing to its end";
    state.velocity = moving(10.0f, 0.0f);
    run_frame(pawn, state, {body}, 0.01f);
    EXPECT_EQ(pawn.kind, BaseKind::Move) << "10 moves at once";

    state.velocity = {};
    run_frame(pawn, state, {body}, 0.01f);
    // `hurts` is a running count, not a flag: a hit starts when the number differs from the last
    // one seen, so each new hurt here raises it.
    state.hurts = 1;
    state.hurt_from = glm::vec3(1, 0, 0);
    run_frame(pawn, state, {body}, 0.01f);
    EXPECT_EQ(pawn.kind, BaseKind::Hit);
    // Hits are named for the side that was struck, so the right side gives HitR, while a death
    // from the same side gives DeathL.
    EXPECT_EQ(seq_name(body.model, pawn.base), "HitR") << "hit from the right";
    // Moves the hit forward by hand. With a frame of 0 s the time can return to 0 only through a
    // restart.
    pawn.base->time = 3.0f;
    state.hurts = 2;
    run_frame(pawn, state, {body}, 0.0f);
    EXPECT_EQ(pawn.base->time, 0.0f) << "a new hurt always restarts the hit";

    state.on_ground = false;
    state.hurts = 3;
    // The count rises in the same frame as the pawn leaves the ground, so hit and fall compete,
    // and the fall wins.
    run_frame(pawn, state, {body}, 0.01f);
    EXPECT_EQ(pawn.kind, BaseKind::Air) << "a hurt in the air is ignored";
    const auto anims = events.fields_of("body_anim");
    EXPECT_THAT(anims, ::testing::Contains(HasSubstr("reason=jump")));
    EXPECT_THAT(anims, ::testing::Contains(HasSubstr("reason=landed")));
    EXPECT_THAT(anims, ::testing::Contains(HasSubstr("reason=falling")));
    EXPECT_THAT(anims, ::testing::Contains(HasSubstr("reason=hit")));
}

TEST(BodyTurn, HoldsAFastTurnAndClampsItsRate)
{
    const load::BodyModel body = body_of(all_sequences());
    struct Case {
        const char* name;
        float yaw_step; // radians per 0.1 s frame
        BaseKind want;
        float want_rate;
    };
    constexpr float units = 6.2831853f / 65536.0f; // radians per rotator unit
    // The turn starts somewhere between 3900 and 5000 rotator units per second. Its play rate is
    // the speed over 16384, held between 0.5 and 2: 5000 gives 0.31 and is raised to 0.5, 40000
    // gives 2.44 and is cut to 2. A growing yaw is a left turn.
    const Case cases[] = {
        {"slow turn stays idle", 3900 * units * 0.1f, BaseKind::Idle, 1.0f},
        {"fast left turn, slow rate clamped up", 5000 * units * 0.1f, BaseKind::TurnLeft, 0.5f},
        {"fast right turn", -20000 * units * 0.1f, BaseKind::TurnRight, 20000.0f / 16384.0f},
        {"very fast turn clamped down", 40000 * units * 0.1f, BaseKind::TurnLeft, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PawnBody pawn = fresh_body();
        PawnState state = standing();
        // The first frame gives the body a yaw to compare with, so that the change in the second
        // counts as a turn.
        run_frame(pawn, state, {body}, 0.1f);
        state.yaw += c.yaw_step;
        run_frame(pawn, state, {body}, 0.1f);
        EXPECT_EQ(pawn.kind, c.want);
        ASSERT_TRUE(pawn.base);
        EXPECT_NEAR(pawn.base->rate, c.want_rate, 1e-3f);
    }
    PawnBody pawn = fresh_body();
    PawnState state = standing();
    run_frame(pawn, state, {body}, 0.05f);
    // One frame of fast turning, after which the yaw stands still and only the hold keeps the turn
    // going.
    state.yaw += 8000 * units * 0.05f;
    run_frame(pawn, state, {body}, 0.05f);
    ASSERT_EQ(pawn.kind, BaseKind::TurnLeft);
    run_frame(pawn, state, {body}, 0.05f);
    // Counted from the turning frame, 0.15 s have now passed; the 0.06 s frame further down brings
    // it to 0.21, past the hold.
    run_frame(pawn, state, {body}, 0.05f);
    EXPECT_EQ(pawn.kind, BaseKind::TurnLeft) << "held 0.2 s after the fast turn";
    run_frame(pawn, state, {body}, 0.06f);
    EXPECT_EQ(pawn.kind, BaseKind::Idle);
}

TEST(BodyMove, WeighsFourDirectionsAndTheLaterOneWinsATie)
{
    struct Case {
        const char* name;
        float forward, right;
        std::array<float, 4> want;
    };
    // The weights are the shares of forward, backward, left and right in the summed speed: 100
    // back and 300 left give 0.25 and 0.75.
    const Case cases[] = {
        {"forward", 200, 0, {1, 0, 0, 0}},
        {"backward-left", -100, -300, {0, 0.25f, 0.75f, 0}},
        {"forward-right equal", 150, 150, {0.5f, 0, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NamedSequence> sequences = all_sequences();
        // RunR is made twice as long as the others so that the phase step reveals which sequence
        // sets the pace. With equal lengths the winner of a tie could not be told.
        for (NamedSequence& s : sequences)
            if (s.name == "RunR")
                s.length = 20.0f;
        const load::BodyModel body = body_of(sequences);
        PawnBody pawn = fresh_body();
        PawnState state = standing();
        state.velocity = moving(c.forward, c.right);
        run_frame(pawn, state, {body}, 0.1f);
        ASSERT_EQ(pawn.kind, BaseKind::Move);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(pawn.weights[i], c.want[i], 1e-5f);
        // Picks out the tie, the one case with a weight of 0.5.
        if (c.want[0] == 0.5f) {
            // The dominant sequence (RunR, 20 frames at 30) sets the phase step.
            const float speed = std::hypot(c.forward, c.right);
            // Speed 212 over 200 is 1.06, so the phase moves by 1.06 * 0.1 / 0.667 = 0.159. Had
            // the 10-frame forward run won, it would be 0.318.
            EXPECT_NEAR(pawn.phase, std::clamp(speed / 200.0f, 0.4f, 1.5f) * 0.1f / (20.0f / 30.0f), 1e-5f);
        }
    }
}

// An attachment with just the fields the upper channel needs here: the path for the log, the rapid
// flag and the name of the reload sequence.
load::WeaponAttachment rifle(bool rapid)
{
    load::WeaponAttachment a;
    a.path = "Test.RifleAttachment";
    a.rapid = rapid;
    a.reload_anim = "Reload";
    return a;
}

// Follows one body from the first shot through release, blend and fade to a reload. The frame
// lengths are chosen to cross one boundary at a time.
TEST(BodyUpper, RapidLoopReleaseAndReload)
{
    const load::BodyModel body = body_of(all_sequences());
    const load::WeaponAttachment gun = rifle(true);
    // The source keeps a pointer to `gun`, which therefore has to outlive it.
    const AnimSource source{body, &gun};
    PawnBody pawn = fresh_body();
    PawnState state = standing();
    state.firing = true;
    // `firing` is the held trigger, while `flashes` counts shots; the loop starts with both set.
    state.flashes = 1;
    const auto events = havenrun::capture_events();
    run_frame(pawn, state, source, 0.01f);
    EXPECT_EQ(pawn.fire_state, FireState::Looping);
    EXPECT_EQ(seq_name(body.model, pawn.upper), "Fire");
    // The count jumps by two as if a frame had missed a shot. A loop already running takes no
    // notice.
    state.flashes = 3;
    run_frame(pawn, state, source, 0.01f);
    EXPECT_EQ(events.count("body_anim"), 2u) << "standing + fire_rapid; more shots restart nothing";

    state.firing = false;
    run_frame(pawn, state, source, 0.01f);
    EXPECT_EQ(pawn.fire_state, FireState::PlayOnce) << "released: the loop ends at its next wrap";
    EXPECT_TRUE(pawn.upper->looping);
    // At 30 frames per second 0.4 s is 12 frames, enough to pass the end of the loop once.
    run_frame(pawn, state, source, 0.4f); // wraps the 10-frame loop
    EXPECT_EQ(pawn.fire_state, FireState::Ready);
    EXPECT_EQ(seq_name(body.model, pawn.upper), "Blend") << "then the post-fire blend";
    // 0.3 s is 9 frames, which puts the 10-frame blend on its last one. The fade is shorter than
    // this step, so the channel is empty within the same call.
    run_frame(pawn, state, source, 0.3f); // the blend's last frame
    EXPECT_EQ(pawn.fire_state, FireState::None);
    EXPECT_FALSE(pawn.upper) << "faded out within 0.12 s";

    state.reloads = 1;
    run_frame(pawn, state, source, 0.01f);
    // A reload ends in Ready and not in a firing state, so it plays once and does not loop.
    EXPECT_EQ(pawn.fire_state, FireState::Ready);
    EXPECT_EQ(seq_name(body.model, pawn.upper), "Reload");
    EXPECT_THAT(events.fields_of("body_anim").back(),
                HasSubstr("channel=1 sequence=Reload looping=false fire_state=Ready reason=reload"));

    PawnBody bare = fresh_body();
    // Takes over the shot count, so that the earlier shots do not look new to this fresh body and
    // start a fire animation.
    bare.last_flashes = state.flashes;
    state.reloads = 2;
    run_frame(bare, state, {body}, 0.01f);
    EXPECT_FALSE(bare.upper) << "no attachment: a reload plays nothing";
}

TEST(BodyUpper, AWeaponSwitchArmsItsTimer)
{
    const load::BodyModel body = body_of(all_sequences());
    load::BodyModels bodies;
    bodies.attachments = {rifle(false), rifle(false)};
    bodies.attachments[1].path = "Test.Pistol Attachment"; // a package name with a blank stays one field
    // The keys are lower case while the pawn's weapon names are not, so the lookup has to ignore
    // case.
    bodies.attachment_index = {{"test.rifle", 0}, {"test.pistol", 1}};
    core::World world;
    core::Commands commands(world);
    core::Assets<render::gpu::Mesh> meshes;
    PawnBody pawn = fresh_body();
    PawnState state = standing();
    const auto events = havenrun::capture_events();
    state.weapon = "Test.Rifle";
    // There is no previous weapon to put away, so the attachment is taken but no animation plays.
    hold_weapon(pawn, state, bodies, body, commands, meshes);
    EXPECT_FALSE(pawn.upper) << "the first weapon is taken without a switch";
    EXPECT_EQ(pawn.attachment, 0u);
    state.weapon = "Test.Pistol";
    hold_weapon(pawn, state, bodies, body, commands, meshes);
    EXPECT_EQ(seq_name(body.model, pawn.upper), "Weapon_Switch");
    ASSERT_TRUE(pawn.switch_timer.on);
    // The sequence's 10 frames at 30 per second plus 0.1 s, about 0.433 s in all.
    EXPECT_NEAR(pawn.switch_timer.seconds, 10.0f / 30.0f + 0.1f, 1e-5f);
    state.dead = true;
    // Death takes the weapon away, and the change is logged once as `none`.
    hold_weapon(pawn, state, bodies, body, commands, meshes);
    EXPECT_EQ(pawn.weapon, std::nullopt);
    // The pistol's path contains a blank, so it is quoted to stay one field in the log line.
    EXPECT_THAT(events.fields_of("body_attachment_held"),
                ElementsAre("who=t weapon=Test.Rifle attachment=Test.RifleAttachment",
                            "who=t weapon=Test.Pistol attachment=\"Test.Pistol Attachment\"",
                            "who=t weapon=none attachment=none"));
    // Clears the switch animation and its fade by hand, so that what follows can come only from
    // the timer.
    pawn.upper.reset();
    pawn.fade = {};
    // 0.5 s is longer than the 0.433 s on the timer, so this single step runs it out.
    step_upper(pawn, {body}, pawn.base_pose, 0.5f);
    EXPECT_FALSE(pawn.switch_timer.on);
    EXPECT_TRUE(pawn.upper_ending) << "the timer's end fades the channel";
}

} // namespace
} // namespace player::body::animate
