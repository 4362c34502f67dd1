// A thousand joins and leaves leave the host as it was: entities, player
// records, links and replicated records come back to their first counts, and
// the heap does not grow with them.
#include "host_support.hpp"

#include <malloc.h>

namespace net::server {
namespace {

using namespace testing;

struct Counts {
    std::size_t entities = 0;
    std::size_t players = 0;
    std::size_t records = 0;
    std::size_t links = 0;
    std::size_t closing = 0;
    std::size_t published = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

Counts counts_of(Host& host)
{
    return {host.world().entity_count(), host.players(), host.records().size(), host.net().links.size(),
            host.net().closed.size(), host.net().sender.published().size()};
}

// Five players join and leave together; the host then runs until the last link entity is gone.
void round(Host& host, std::uint64_t first_id)
{
    auto clients = join(host, 5, first_id);
    clients.clear();
    EXPECT_TRUE(run_until(host, [&] { return host.players() == 1 && host.net().links.empty(); }));
    host.frame();
    host.frame();
}

TEST(HostFlatness, AThousandJoinsAndLeavesLeaveNothingBehind)
{
    Host host;
    host.frame();
    const Counts start = counts_of(host);
    EXPECT_EQ(start, (Counts{start.entities, 1, 1, 0, 0, 2}));

    std::uint64_t id = 1000;
    for (int warm = 0; warm < 20; ++warm, id += 5)
        round(host, id);
    const std::size_t heap_warm = mallinfo2().uordblks;
    for (int rest = 20; rest < 200; ++rest, id += 5) {
        round(host, id);
        if (HasFailure())
            break;
    }
    EXPECT_EQ(id, 2000u) << "1,000 players joined and left";
    EXPECT_EQ(counts_of(host), start);
    const std::size_t heap_end = mallinfo2().uordblks;
    EXPECT_LT(heap_end, heap_warm + 2 * 1024 * 1024) << "heap grew from " << heap_warm << " to " << heap_end;
}

} // namespace
} // namespace net::server
