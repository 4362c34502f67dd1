// The pawn state record as its readers meet it before any update.
#include "player/pawn.hpp"

#include <gtest/gtest.h>

namespace player::pawn {
namespace {

TEST(PawnState, CreationValues)
{
    const PawnState local;
    EXPECT_TRUE(local.local);
    EXPECT_FALSE(local.active);
    const PawnState remote = remote_pawn_state();
    EXPECT_FALSE(remote.local);
    EXPECT_FALSE(remote.active);
    PawnState rest = remote;
    rest.local = true;
    EXPECT_EQ(rest, local) << "every other field as for the local pawn";
    EXPECT_FALSE(remote.weapon);
    EXPECT_FALSE(remote.hurt_from);
    EXPECT_EQ(remote.flashes + remote.reloads + remote.hurts, 0u);
}

} // namespace
} // namespace player::pawn
