// The protocol's bytes: every example both ways, every decode error, seeded
// round trips of every record and message, and hostile bytes that end in a
// value or an error, never a crash, and never trust a count.
#include "net/protocol/codec.hpp"
#include "net/protocol/debug_text.hpp"
#include "net/protocol/quantise.hpp"
#include "protocol_support.hpp"

#include "pkg_assets_testing/mutation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <sstream>
#include <typeinfo>

// Counts the bytes allocated while a test asks for it, to prove that a
// decoder reserves nothing for a count its input cannot hold.
namespace {
// Constant-initialised, so an allocation made before main can already read it. Atomic because any
// thread may allocate.
std::atomic<bool> counting{false};
// Adds up the bytes requested and never goes down on a delete, so a block that is freed while a
// vector grows still counts.
std::atomic<std::size_t> counted_bytes{0};
} // namespace

// Replaces the global allocator for the whole test program. Nothing in here may allocate through
// new itself, or it would call itself without end.
void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        counted_bytes.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure, while new must return a usable
    // pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Hands over to the single form, so an array is counted once.
void* operator new[](std::size_t size)
{
    return operator new(size);
}
// Pairs with the malloc above. All the deletes here must go on using free, whichever form of new
// made the block.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// The size is not needed, since free knows its own blocks.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
// The non-throwing forms too (the standard library's temporary buffers use
// them), so every allocation is freed by the allocator that made it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting.load(std::memory_order_relaxed))
        counted_bytes.fetch_add(size, std::memory_order_relaxed);
    // This form reports failure by returning null, so malloc's result passes through unchecked.
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
// Called when a constructor throws inside a non-throwing new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace net::protocol {
namespace {

namespace pickups = game::pickups;
namespace door = world::door;
using game::combat::DamageKind;
using game::combat::DamageType;
using game::combat::HurtType;

// "01 02 00*3" is 01 02 00 00 00.
Bytes hex(const std::string& text)
{
    Bytes out;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        std::size_t repeat = 1;
        if (const auto star = word.find('*'); star != std::string::npos) {
            // The repeat count is decimal while the byte is hexadecimal: 00*11 gives eleven zero
            // bytes, not seventeen.
            repeat = std::stoul(word.substr(star + 1));
            word = word.substr(0, star);
        }
        out.insert(out.end(), repeat, static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return out;
}

// Writes two upper-case digits a byte with single spaces between, so 0xAC becomes AC. hex() can
// read the result back, which the error cases use to turn an altered encoding into a table entry.
std::string hex_text(std::span<const std::uint8_t> bytes)
{
    std::string out;
    for (const std::uint8_t b : bytes) {
        static constexpr char digits[] = "0123456789ABCDEF";
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One row of the table of known encodings. The two functions hide the value's type, so that rows
// of different types can share a vector.
struct Example {
    std::string name;
    Bytes bytes;
    std::function<Bytes()> encode_value;
    std::function<bool(std::span<const std::uint8_t>)> decodes_to_value;
};

// Each function keeps its own copy of the value, because the rows outlive the call that builds
// them.
template <class T>
Example example(std::string name, T value, const std::string& bytes)
{
    return {std::move(name), hex(bytes), [value] { return encode(value); },
            [value](std::span<const std::uint8_t> in) {
                const auto decoded = decode<T>(in);
                // Decoding must give the value and also use up the input exactly. Without the
                // length check, a row with surplus bytes at the end would still pass.
                return decoded && decoded->value == value && decoded->used == in.size();
            }};
}

// Spares the examples from spelling out the message type. The stamp is the first thing written, so
// it is the leading number of every stamped row.
template <class M>
Stamped<M> stamped(std::uint32_t stamp, M msg)
{
    return {stamp, std::move(msg)};
}

// A vote that has a winner, so reason and tie appear in its bytes. The 4 seconds left are a signed
// value and show up as 08, and the row ends in winner, reason 01 and tie 00.
game::map_vote::MapVoteView decided_vote()
{
    game::map_vote::MapVoteView view;
    view.maps = {{"Farm", 2, 1, 3, true}};
    view.current = "Farm";
    view.votes = {{5, "Farm"}};
    view.players = 2;
    view.winner = "Farm";
    view.reason = game::map_vote::VoteEndReason::majority;
    view.seconds_left = 4;
    view.shown = true;
    return view;
}

// The reference table for the format. A row that stops matching means the bytes have changed, and
// a peer built with the earlier layout would no longer understand them.
std::vector<Example> examples()
{
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    NetPlayer ann{3, "Ann", std::nullopt, 0, true, ""};
    // The countdown of -1 means none is running and is what the closing 01 of this row encodes.
    NetGame game{"Farm", 1, "", "", "", false, false, -1};
    NetWave with_shop;
    // Setting the shop turns one option byte 00 into 01 02, so this row is twelve bytes long where
    // the one without a shop has eleven.
    with_shop.share.shop = 2;
    with_shop.share.doors_open = true;
    // Chosen so that several fields need more than one byte: 65535 becomes FF FF 03, 150 becomes
    // 96 01, 6000 becomes F0 2E and 1000 becomes E8 07. The position's 1 is signed and becomes 02.
    ZedEntry zed{1, 2, {0, 1, 0}, 65535, 1, 3, 150, ZedLayer{4, 20, 7}, 6000, 1000, 0x21};
    NetHit hit;
    hit.zed_id = 5, hit.damage = 1.0f, hit.head_mult = 1.0f, hit.weapon = "W", hit.hit_flag = true, hit.fire = 7;
    hit.dam = DamageTypeNames{{"a"}, true}, hit.perk_level = 3;
    // The wire order is not the member order. 30 and 120 come first as 1E 78, followed by an
    // absent option, the flag 01 and the other absent option.
    pickups::WeaponDrop thrown{std::nullopt, std::nullopt, 30, 120, true};
    pickups::ShownPickup placed;
    // The rotation's -1 appears as 01, between the twelve zero bytes of the location and the
    // item's 01 for Ammo.
    placed.id = 2, placed.class_path = "P", placed.rotation = {0, -1, 0}, placed.item = pickups::item::Ammo{};
    pickups::DropItem drop;
    // The token is written ahead of the class path. Cash 5 becomes 03 0A, the variant's index and
    // then the signed amount, and the yaw of -1 becomes 01.
    drop.token = 9, drop.class_path = "C", drop.item = pickups::item::Cash{5}, drop.yaw = -1;
    game::map_vote::MapVoteView empty_vote;
    empty_vote.shown = true;
    MapEffectStates effects{1, {true}, {3}, {2, 0, 1, 3}, {false}}; // no range check on a pane's value
    using shot = world::shootable::MapShotTarget;

    // Unsigned integers travel seven bits at a time, lowest first, with the high bit set while
    // more follow: 300 is AC 02. Signed ones are first folded to unsigned so that small negatives
    // stay short: 0, -1, 1, -2 become 0, 1, 2, 3. A single byte is written as it is, and floats
    // are little-endian. Text and lists start with their length, options with 00 or 01, and
    // variants with the index of the alternative, so reordering a variant's alternatives changes
    // the format.
    return {
        example("u32 0", std::uint32_t{0}, "00"),
        example("u32 127", std::uint32_t{127}, "7F"),
        example("u32 128", std::uint32_t{128}, "80 01"),
        example("u32 300", std::uint32_t{300}, "AC 02"),
        example("u32 16384", std::uint32_t{16384}, "80 80 01"),
        example("u16 65535", std::uint16_t{65535}, "FF FF 03"),
        example("u32 max", std::uint32_t{4294967295u}, "FF FF FF FF 0F"),
        example("u64 max", u64_max, "FF*9 01"),
        example("i32 0", std::int32_t{0}, "00"),
        example("i32 -1", std::int32_t{-1}, "01"),
        example("i32 1", std::int32_t{1}, "02"),
        example("i32 -2", std::int32_t{-2}, "03"),
        example("i32 2", std::int32_t{2}, "04"),
        example("i32 -64", std::int32_t{-64}, "7F"),
        example("i32 64", std::int32_t{64}, "80 01"),
        example("i32 max", std::numeric_limits<std::int32_t>::max(), "FE FF FF FF 0F"),
        example("i32 min", std::numeric_limits<std::int32_t>::min(), "FF FF FF FF 0F"),
        example("f32 1.0", 1.0f, "00 00 80 3F"),
        example("f32 -0.5", -0.5f, "00 00 00 BF"),
        example("f64 1.0", 1.0, "00 00 00 00 00 00 F0 3F"),
        example("empty text", std::string{}, "00"),
        example("empty list", std::vector<std::uint32_t>{}, "00"),
        example("absent option", std::optional<std::uint8_t>{}, "00"),

        example("NetPlayer Ann", ann, "03 03 41 6E 6E 00 00 01 00"),
        example("NetGame without countdown ends in 01", game, "04 46 61 72 6D 01 00 00 00 00 00 01"),
        example("NetWave without shop", NetWave{}, "00*11"),
        example("NetWave with shop 2", with_shop, "00*9 01 02 01"),

        example("LobbyRequest Bo", LobbyRequest{"Bo", 3, 5, true, "Ann", 2}, "02 42 6F 01 03 05 01 03 41 6E 6E 02"),
        example("LobbyRequest without perk", LobbyRequest{"Bo", std::nullopt, 5, true, "Ann", 2},
                "02 42 6F 00 05 01 03 41 6E 6E 02"),
        example("PawnUpdate at rest", PawnUpdate{}, "00*55"),

        example("KillCredit", stamped(2, KillCredit{40, 10.0f, true}), "02 28 00 00 20 41 01"),
        example("snapshot without zeds", ZedSnapshot{1, 2, 0.0, {}}, "01 02 00*8 00"),
        example("snapshot of a zed with a layer", ZedSnapshot{1, 1, 1.0, {zed}},
                "01 01 00 00 00 00 00 00 F0 3F 01 01 02 00 02 00 FF FF 03 01 03 96 01 01 04 14 07 F0 2E E8 07 21"),
        example("NetHit with fire 7 and a melee damage type", stamped(1, hit),
                "01 05 00 00 80 3F 00 00 00 80 3F 01 57 00*4 00*36 01 00 01 07 01 01 01 61 01 00 03"),

        example("Push", stamped(1, PlayerEvent{player_event::Push{{0.0f, 1.0f, 0.0f}}}),
                "01 01 00 00 00 00 00 00 80 3F 00 00 00 00"),
        example("Grab", stamped(1, PlayerEvent{player_event::Grab{2.0f, 7}}), "01 02 00 00 00 40 07"),
        example("Hurt without source or damage type",
                stamped(1, PlayerEvent{player_event::Hurt{5.0f, 7, DamageKind::Vomit, true, HurtType::SirenScream,
                                                          std::nullopt, std::nullopt}}),
                "01 00 00 00 A0 40 07 01 01 03 00 00"),
        example("Healed by a nameless healer", stamped(1, PlayerEvent{player_event::Healed{10.0f, "", "syringe"}}),
                "01 03 00 00 20 41 00 07 73 79 72 69 6E 67 65"),
        example("Bile", stamped(1, ProjectileFx{projectile_fx::Bile{{}, {}, 300}}), "01 00 00*24 AC 02"),
        example("Fireball rocket", stamped(1, ProjectileFx{projectile_fx::Fireball{{}, {}, 7, true}}),
                "01 01 00*24 07 01"),
        example("start with yaw -16384", stamped(1, PlayerStartMsg{{}, -16384, true, "r"}), "01 00*12 FF FF 01 01 01 72"),
        example("HealRequest", stamped(1, HealRequest{0, 1.0f, "s"}), "01 00 00 00 80 3F 01 73"),

        example("DoorStates", DoorStates{3, {door::DoorNetState{0.0f, std::nullopt, true, false, false}}},
                "03 01 01 00 00 00 00 00 00 00"),
        example("MapEventsMsg", MapEventsMsg{1, {{"lift", true}}}, "01 01 04 6C 69 66 74 01"),
        example("no switchable lights", MapEffectStates{1, {}, {}, {}, {}}, "01 00 00 00 00"),
        example("glass broken, intact, cracked, 3", effects, "01 01 01 01 03 04 02 00 01 03 01 00"),
        example("Weld", stamped(2, door::DoorRequest{door::WeldRequest{5, 10.0f, false}}), "02 02 05 00 00 20 41 00"),
        example("Shoot a mover",
                stamped(2, door::DoorRequest{door::ShootRequest{{shot::Kind::Mover, 7}, 60.0f, false}}),
                "02 03 01 07 00 00 70 42 00"),
        example("Use trigger 300", stamped(0, door::DoorRequest{door::UseRequest{300, {}}}), "00 00 AC 02 00*12"),
        example("UseMapTrigger", stamped(0, door::DoorRequest{door::UseMapTriggerRequest{{1.0f, 0.0f, 0.0f}}}),
                "00 01 00 00 80 3F 00*8"),

        example("Ammo", pickups::PickupItem{pickups::item::Ammo{}}, "01"),
        example("Vest 50", pickups::PickupItem{pickups::item::Armour{50.0f}}, "02 00 00 48 42"),
        example("Cash -1", pickups::PickupItem{pickups::item::Cash{-1}}, "03 01"),
        example("Weapon A not dropped", pickups::PickupItem{pickups::item::Weapon{"A", std::nullopt, 5.0f}},
                "00 01 41 00 00 A0 40 00"),
        example("thrown weapon's drop", std::optional{thrown}, "01 1E 78 00 01 00"),
        example("PickupRequest", stamped(1, pickups::PickupRequest{7, "A"}), "01 07 01 41"),
        example("DropAnswer without pickup",
                stamped(1, pickups::PickupNotice{pickups::notice::DropAnswer{9, std::nullopt, "far"}}),
                "01 02 09 00 03 66 61 72"),
        example("DropAnswer with pickup 4", stamped(1, pickups::PickupNotice{pickups::notice::DropAnswer{9, 4, "ok"}}),
                "01 02 09 01 04 02 6F 6B"),
        example("placed pickup", pickups::PickupStates{1, {placed}}, "01 01 02 01 50 00*12 00 01 00 01 00 00"),
        example("Taken for its taker", stamped(1, pickups::PickupNotice{pickups::notice::Taken{3, "A", {}, pickups::item::Ammo{}, true}}),
                "01 00 03 01 41 00*12 01 01"),
        example("Denied", stamped(1, pickups::PickupNotice{pickups::notice::Denied{3, "far"}}), "01 01 03 03 66 61 72"),
        example("DropRequest of cash", stamped(1, drop), "01 09 01 43 03 0A 00*36 01 00"),

        example("MapVoteRequest", MapVoteRequest{"Farm"}, "04 46 61 72 6D"),
        example("MapVoteState without vote", MapVoteState{2, std::nullopt}, "02 00"),
        example("vote without candidates or ballots", MapVoteState{1, empty_vote}, "01 01 00 00 00 00 01 01 00 00"),
        example("decided vote", MapVoteState{5, decided_vote()},
                "05 01 01 04 46 61 72 6D 01 02 01 03 04 46 61 72 6D 01 05 04 46 61 72 6D 02 01 08 00 "
                "01 04 46 61 72 6D 01 00"),
        example("End", game::zed_time::ZedTimeCommand{game::zed_time::command::End{}}, "02"),
        example("SpeedUp", game::zed_time::ZedTimeCommand{game::zed_time::command::SpeedUp{1.5f}}, "01 00 00 C0 3F"),
        example("Start", game::zed_time::ZedTimeCommand{game::zed_time::command::Start{1.0f, "kill"}},
                "00 00 00 80 3F 04 6B 69 6C 6C"),
        example("ZedTimeRequest", ZedTimeRequest{1.0f, 3.0f, "kill"}, "00 00 80 3F 00 00 40 40 04 6B 69 6C 6C"),
    };
}

TEST(WireBytes, EveryExampleEncodesAndDecodesBothWays)
{
    for (const Example& e : examples()) {
        SCOPED_TRACE(e.name);
        // Compared as text so that a failure prints both byte sequences in the notation of the
        // table.
        EXPECT_EQ(hex_text(e.encode_value()), hex_text(e.bytes));
        EXPECT_TRUE(e.decodes_to_value(e.bytes));
    }
}

TEST(WireBytes, NamedFieldsSitWhereTheTablesSay)
{
    NetPawn pawn;
    pawn.peer = std::numeric_limits<std::uint64_t>::max();
    const Bytes pawn_bytes = encode(pawn);
    // The peer is the first field. Nine bytes of seven bits carry 63 bits of the maximum, and a
    // tenth byte carries the last one.
    EXPECT_EQ(hex_text(std::span(pawn_bytes).first(10)), "FF FF FF FF FF FF FF FF FF 01");

    PawnUpdate with_fire_mode_2 = {};
    Bytes bytes = encode(with_fire_mode_2);
    // A default PawnUpdate encodes to 55 zero bytes, so an offset names a fixed field. Inserting
    // or resizing a field ahead of this one moves it, and the index has to follow.
    bytes[46] = 2; // fire_mode is a byte, not a boolean
    const auto decoded = decode<PawnUpdate>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->value.fire_mode, 2);

    // The view's open flag and a signed time left travel as they stand.
    const auto view = decode<MapVoteState>(hex("01 01 00 00 00 00 01 01 06 00"));
    // Both must hold before the fields are read: the decoding has succeeded, and the message
    // contains a vote at all.
    ASSERT_TRUE(view && view->value.vote);
    // The bytes 01 and 06 before the last one are signed: they unfold to -1 and 3.
    EXPECT_EQ(view->value.vote->seconds_left, -1);
    EXPECT_EQ(view->value.vote->delay_left, 3u);
    EXPECT_TRUE(view->value.vote->shown);
    const auto closed = decode<MapVoteState>(hex("01 01 00 00 00 00 00 08 00 00"));
    ASSERT_TRUE(closed && closed->value.vote);
    EXPECT_FALSE(closed->value.vote->shown) << "a vote that waits to open is not open, whatever opens_in says";
    // The open flag is the 00 after the four empty fields, and the 08 behind it is still read as 4
    // seconds left.
    EXPECT_EQ(closed->value.vote->seconds_left, 4);
    game::map_vote::MapVoteView open;
    open.shown = true;
    open.seconds_left = -1;
    // Read from the left: map number 2, vote present, no maps, no current map, no ballots, no
    // players, open, -1 seconds left, no delay, no winner.
    EXPECT_EQ(hex_text(encode(MapVoteState{2, open})), "02 01 00 00 00 00 01 01 00 00");
}

// Decoding stops at the end of the value and reports how far it got. Eleven bytes go in and nine
// are used, and the trailing FF FF is no error, so a caller that wants an exact fit must compare
// used with the input size.
TEST(WireBytes, LeftoverBytesStayForTheCaller)
{
    Bytes bytes = hex("03 03 41 6E 6E 00 00 01 00 FF FF");
    const auto decoded = decode<NetPlayer>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->used, 9u);
    EXPECT_EQ(decoded->value.name, "Ann");
}

// An input that must fail, and the error it must give. decode_as returns nothing when decoding
// succeeds, so an unexpected success also shows up as a mismatch.
struct ErrorCase {
    std::string name;
    std::function<std::optional<DecodeError>(std::span<const std::uint8_t>)> decode_as;
    Bytes bytes;
    DecodeError want;
};

// The type has to be given explicitly, because the arguments say nothing about it.
template <class T>
ErrorCase fails_as(std::string name, const std::string& bytes, DecodeError want)
{
    return {std::move(name),
            [](std::span<const std::uint8_t> in) -> std::optional<DecodeError> {
                const auto decoded = decode<T>(in);
                return decoded ? std::nullopt : std::optional(decoded.error());
            },
            hex(bytes), want};
}

TEST(WireBytes, EveryDecodeErrorKind)
{
    using E = DecodeError;
    PawnUpdate dead_2 = {};
    Bytes pawn = encode(dead_2);
    // Byte 50 of the resting pawn is its dead flag. Like the fire mode's offset it holds only
    // while the fields before it keep their sizes.
    pawn[50] = 2;
    const std::string pawn_dead_2 = hex_text(pawn);

    // The overflow rows sit just past each type's limit. Four bytes carry 28 bits, so the fifth
    // byte of a 32-bit value has room for 4 more: 0F is the largest and 10 fails. A 16-bit value
    // has 2 bits left in its third byte, where 03 passes and 04 fails, and a 64-bit value has 1
    // bit left in its tenth. The variant rows use the first index past the last alternative, so
    // adding an alternative makes its row here wrong.
    const ErrorCase cases[] = {
        fails_as<std::uint32_t>("u32 fifth byte wider than 32 bits", "FF FF FF FF 10", E::VarintOverflow),
        fails_as<std::uint32_t>("u32 longer than five bytes", "80 80 80 80 80 00", E::VarintOverflow),
        fails_as<std::uint16_t>("u16 third byte wider than 16 bits", "FF FF 04", E::VarintOverflow),
        fails_as<std::uint64_t>("u64 tenth byte 02", "FF*9 02", E::VarintOverflow),
        fails_as<std::int32_t>("i32 fifth byte wider than 32 bits", "FF FF FF FF 1F", E::VarintOverflow),
        fails_as<std::uint32_t>("no byte at all", "", E::InputTooShort),
        fails_as<std::uint32_t>("varint cut off", "80", E::InputTooShort),
        fails_as<float>("float of three bytes", "00 00 80", E::InputTooShort),
        fails_as<double>("double of seven bytes", "00*7", E::InputTooShort),
        fails_as<std::string>("text longer than the input", "05 41 41 41", E::InputTooShort),
        fails_as<std::string>("text C3 28", "02 C3 28", E::InvalidText),
        fails_as<bool>("boolean 02", "02", E::InvalidBool),
        fails_as<std::optional<std::uint8_t>>("option tag 02", "02", E::InvalidOptionTag),
        fails_as<NetPlayer>("NetPlayer ready 02", "03 03 41 6E 6E 00 00 02 00", E::InvalidBool),
        fails_as<PawnUpdate>("PawnUpdate dead 02", pawn_dead_2, E::InvalidBool),
        fails_as<ZedSnapshot>("anim FF FF 04", "01 01 00*8 01 01 02 00 02 00 00 01 FF FF 04", E::VarintOverflow),
        fails_as<ZedSnapshot>("snapshot cut inside send_t", "01 01 00*3", E::InputTooShort),
        fails_as<DoorStates>("sealed 02", "03 01 01 00 00 00 00 00 02 00", E::InvalidBool),
        fails_as<Stamped<door::DoorRequest>>("DoorRequest 4", "02 04", E::InvalidVariant),
        fails_as<Stamped<door::DoorRequest>>("MapTarget 4", "02 03 04 07 00 00 70 42 00", E::InvalidVariant),
        fails_as<pickups::PickupItem>("PickupItem 4", "04", E::InvalidVariant),
        fails_as<Stamped<pickups::PickupNotice>>("PickupNotice 3", "01 03", E::InvalidVariant),
        fails_as<Stamped<pickups::DropRequest>>("DropReason 4", "01 09 01 43 03 0A 00*36 01 04", E::InvalidVariant),
        fails_as<Stamped<PlayerEvent>>("PlayerEvent 4", "01 04", E::InvalidVariant),
        fails_as<Stamped<PlayerEvent>>("HurtKind 3", "01 00 00 00 A0 40 07 03", E::InvalidVariant),
        fails_as<Stamped<PlayerEvent>>("PlayerDamType 5", "01 00 00 00 A0 40 07 01 01 05", E::InvalidVariant),
        fails_as<Stamped<ProjectileFx>>("ProjectileFx 2", "01 02", E::InvalidVariant),
        fails_as<game::zed_time::ZedTimeCommand>("ZedTimeCommand 3", "03", E::InvalidVariant),
        fails_as<MapVoteState>("vote tag 02", "01 02", E::InvalidOptionTag),
        fails_as<MapVoteState>("winner tag 02", "01 01 00 00 00 00 01 00 00 02", E::InvalidOptionTag),
        fails_as<MapVoteState>("VoteEnd 4", "01 01 00 00 00 00 00 00 00 01 01 46 04 00", E::InvalidVariant),
        fails_as<MapVoteRequest>("vote for a map that is not UTF-8", "02 C3 28", E::InvalidText),
        fails_as<std::vector<std::uint32_t>>("4000000000 values, two present", "80 D0 AC F3 0E 01 02",
                                             E::InputTooShort),
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode_as(c.bytes), c.want);
    }
}

TEST(WireBytes, AHugeCountReservesNothing)
{
    // 4000000000 snapshot entries, then two whole ones.
    ZedSnapshot two{1, 1, 0.0, {ZedEntry{}, ZedEntry{}}};
    Bytes bytes = encode(two);
    const Bytes huge = hex("80 D0 AC F3 0E");
    // The count follows two one-byte numbers and the eight bytes of the send time, which puts it
    // at offset 10. One byte is taken out and the five bytes of 4000000000 go in its place.
    bytes.erase(bytes.begin() + 10); // the count 02
    bytes.insert(bytes.begin() + 10, huge.begin(), huge.end());

    counted_bytes = 0;
    // Counting covers the decode alone. Building the input allocates too, and so may the
    // assertions, so it is switched on after the first and off before the second.
    counting = true;
    const auto decoded = decode<ZedSnapshot>(bytes);
    counting = false;
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), DecodeError::InputTooShort);
    // Growing for the entries read (two, and the third that ran out) is all;
    // a reservation for the count, or even for the limit, would be far more.
    EXPECT_LE(counted_bytes.load(), 8 * sizeof(ZedEntry));
    // Shows that the counter was really running. Without this, a broken hook would count 0 and
    // pass the check above.
    EXPECT_GT(counted_bytes.load(), 0u);
}

// Checks that encoding and decoding agree with each other, whereas the table of examples pins the
// bytes themselves. A mistake made the same way in both directions would pass here and fail there.
TEST(WireBytes, EveryRecordAndMessageRoundTrips)
{
    testing::for_each_wire_type([]<class T>(T*) {
        SCOPED_TRACE(typeid(T).name());
        for (std::uint64_t seed = 1; seed <= 300; ++seed) {
            const T value = testing::random_value<T>(seed);
            const Bytes bytes = encode(value);
            const auto decoded = decode<T>(bytes);
            // A fatal failure returns from the lambda only, so the remaining types are still
            // tested.
            ASSERT_TRUE(decoded) << "seed " << seed << ": " << error_name(decoded.error());
            EXPECT_EQ(decoded->used, bytes.size());
            EXPECT_TRUE(decoded->value == value) << "seed " << seed;
            // Finds differences that == cannot see, such as a 0.0 that comes back as -0.0.
            EXPECT_EQ(encode(decoded->value), bytes) << "seed " << seed;
            // Checks the generator: a NaN would never compare equal to itself and would fail the
            // round trip for the wrong reason.
            EXPECT_TRUE(all_finite(value));
        }
    });
}

TEST(WireBytes, HostileBytesEndInAValueOrAnError)
{
    testing::for_each_wire_type([]<class T>(T*) {
        SCOPED_TRACE(typeid(T).name());
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            // Starting from valid encodings lets the mutants get deep into a message, where random
            // bytes would mostly fail at the start.
            const Bytes original = encode(testing::random_value<T>(seed));
            pkg_assets::testing::for_each_mutation(original, seed, 300, [&](std::span<const std::uint8_t> mutant) {
                const auto decoded = decode<T>(mutant);
                // An error is an acceptable end for damaged bytes. The checks below are for those
                // that still decode.
                if (!decoded)
                    return;
                // Using more bytes than there are would mean the decoder had read past the end.
                ASSERT_LE(decoded->used, mutant.size());
                // Whatever decoded re-encodes to bytes that decode to the same bytes again.
                const Bytes again = encode(decoded->value);
                const auto second = decode<T>(again);
                ASSERT_TRUE(second);
                EXPECT_EQ(second->used, again.size());
                // Bytes are compared and not values, because a mutant can contain a NaN, which is
                // unequal to itself.
                EXPECT_EQ(encode(second->value), again);
            });
        }
    });
}

TEST(WireBytes, APeersDamageTypeArrivesAsItsNames)
{
    // The decoder keeps the names: which of them name a damage type is the receiver's business.
    NetHit hit;
    // An unusual name, so that nothing else in this program is likely to have registered it.
    hit.dam = DamageTypeNames{{"FloodDamage0", "damagetype"}, true};
    const auto decoded = decode<Stamped<NetHit>>(encode(stamped(1, hit)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->value.msg.dam, hit.dam);
    // The lookup finds nothing, so decoding did not register the names. If it did, each message
    // with new names would make the table grow at a peer's bidding.
    EXPECT_EQ(game::interned_names::find_name_list({"FloodDamage0", "damagetype"}, true), nullptr);
}

TEST(WireFloats, NonFiniteFloatsAreFoundAnywhere)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    NetHit hit;
    // The untouched value has to pass first. Only then does the failure below come from the one
    // field that was changed.
    EXPECT_TRUE(all_finite(hit));
    hit.damage_scale = nan;
    EXPECT_FALSE(all_finite(hit));

    PawnUpdate pawn;
    pawn.loc.y = -inf;
    EXPECT_FALSE(all_finite(pawn));
    // Resets the infinite coordinate, which would otherwise make the next check pass without the
    // double being looked at.
    pawn = {};
    pawn.send_t = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(all_finite(pawn));

    pickups::ShownPickup flying;
    // The NaN sits in a vector inside an optional inside a list, so the walk has to go through all
    // of them to find it.
    flying.arc = pickups::DropArc{{{0.0f, 0.0f, 0.0f}, {0.0f, nan, 0.0f}}, false};
    EXPECT_FALSE(all_finite(pickups::PickupStates{1, {flying}}));

    // Here the bad number is inside a variant's alternative, below the stamp.
    const auto drop = stamped(1, pickups::DropRequest{"C", pickups::item::Armour{inf}, 1, {}, {}, {}, 0, {}});
    EXPECT_FALSE(all_finite(drop));
    EXPECT_FALSE(all_finite(stamped(1, door::DoorRequest{door::WeldRequest{1, nan, false}})));
    // The same request with a finite amount, to show that the line before failed because of the
    // number and not because of the type.
    EXPECT_TRUE(all_finite(stamped(1, door::DoorRequest{door::WeldRequest{1, 3.0f, false}})));
}

TEST(WireDebugText, NamesVariantsAndFields)
{
    using game::zed_time::ZedTimeCommand;
    namespace command = game::zed_time::command;
    struct Case {
        const char* name;
        std::string text;
        const char* want;
    };
    // Fixes the notation that log lines are compared against: floats keep a decimal point, text is
    // quoted, options read Some(...) or None, and an alternative without fields is just its name.
    // A variant prints as the alternative it holds, without the variant's own name.
    const Case cases[] = {
        {"start", debug_text(ZedTimeCommand{command::Start{1.5f, "kill"}}), "Start { left: 1.5, reason: \"kill\" }"},
        {"speed up", debug_text(ZedTimeCommand{command::SpeedUp{3.0f}}), "SpeedUp { left: 3.0 }"},
        {"end", debug_text(ZedTimeCommand{command::End{}}), "End"},
        {"wave share", debug_text(WaveShare{true, 2, 3, 10, -1, 32, 7, 2, 0, 1, false}),
         "WaveShare { started: true, phase: 2, wave_num: 3, final_wave: 10, countdown: -1, total_max_monsters: 32, "
         "living: 7, waves_ended: 2, restarts: 0, shop: Some(1), doors_open: false }"},
        {"hurt", debug_text(PlayerEvent{player_event::Hurt{5.0f, 7, DamageKind::Fire, false, HurtType::Other,
                                                           glm::vec3(1.0f, 0.0f, 0.0f), std::nullopt}}),
         "Hurt { amount: 5.0, zed_id: 7, kind: Fire, armor_stops: false, dam_type: Other, source: Some([1.0, 0.0, "
         "0.0]), dam: None }"},
        {"start message", debug_text(PlayerStartMsg{{}, -16384, true, "wave"}),
         "PlayerStartMsg { location: [0.0, 0.0, 0.0], yaw: -16384, respawn: true, reason: \"wave\" }"},
        {"bile", debug_text(ProjectileFx{projectile_fx::Bile{{}, {}, 3}}),
         "Bile { at: [0.0, 0.0, 0.0], velocity: [0.0, 0.0, 0.0], zed_id: 3 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.want);
    }
    // Every record and message has a debug text.
    testing::for_each_wire_type([]<class T>(T*) { EXPECT_FALSE(debug_text(testing::random_value<T>(7)).empty()); });
}

TEST(Quantise, RoundingsSaturateAndGiveZeroForNonFinite)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();

    // Positions are stored in hundredths with the axes rearranged: the negated z comes first, then
    // x, then y. So x = 0.01 gives 1 in the second place, while y = 0.03 and z = -0.5 give 3 in
    // the third and 50 in the first.
    EXPECT_EQ(zed_position({0.01f, 0.0f, 0.0f}), glm::ivec3(0, 1, 0));
    EXPECT_EQ(zed_position({0.0f, 0.03f, -0.5f}), glm::ivec3(50, 0, 3));
    EXPECT_EQ(zed_position({-0.03f, 0.0f, 0.0f}), glm::ivec3(0, -3, 0));
    // Values too large for 32 bits stop at the nearest limit, each with its own sign.
    EXPECT_EQ(zed_position({1e30f, -1e30f, 0.0f}), glm::ivec3(0, i32_max, std::numeric_limits<std::int32_t>::min()));
    // A full turn is 65536 units, so -1 wraps round to 65535 and 65536 to 0.
    EXPECT_EQ(zed_yaw(-1.0f), 65535);
    EXPECT_EQ(zed_yaw(65536.0f), 0);
    // 70000.7 less one turn is 4464.7, and the fraction is dropped.
    EXPECT_EQ(zed_yaw(70000.7f), 4464);
    // Adding one turn gives 0.5, which is cut to 0. Cutting the fraction towards zero before
    // wrapping would give 1 instead.
    EXPECT_EQ(zed_yaw(-65535.5f), 0);
    // Rounds down: 123.9 hundredths become 123. Negative input becomes 0, and input that is too
    // large becomes the maximum.
    EXPECT_EQ(hundredths(1.239f), 123u);
    EXPECT_EQ(hundredths(-2.0f), 0u);
    EXPECT_EQ(hundredths(1e30f), u32_max);
    // Rounds up, so even 0.01, a tenth of one step, still counts as 1 and a short remaining time
    // is not sent as none. An exact 600 stays at 6000.
    EXPECT_EQ(tenths_up(0.01f), 1u);
    EXPECT_EQ(tenths_up(600.0f), 6000u);
    EXPECT_EQ(tenths_up(-1.0f), 0u);
    EXPECT_EQ(tenths_up(1e30f), u32_max);

    // Infinity is treated differently from a merely huge number: 1e30 stops at the limit, but an
    // infinity gives 0 just as NaN does.
    for (const float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(zed_position({bad, bad, bad}), glm::ivec3(0));
        EXPECT_EQ(zed_yaw(bad), 0);
        EXPECT_EQ(hundredths(bad), 0u);
        EXPECT_EQ(tenths_up(bad), 0u);
    }
}

} // namespace
} // namespace net::protocol
