// The process-wide table of interned name lists.
#include "game/interned_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace game::interned_names {
namespace {

TEST(InternNameList, EqualListsAndFlagsShareOneRecord)
{
    // The tests compare addresses, so equal lists must yield the very same record. Order, letter
    // case and the flag are part of the key, and the empty list is a valid one.
    const InternedNames& plain = intern_name_list({"damagetype"}, false);
    EXPECT_EQ(&intern_name_list({"damagetype"}, false), &plain);
    EXPECT_NE(&intern_name_list({"damagetype"}, true), &plain);
    EXPECT_NE(&intern_name_list({"DamageType"}, false), &plain) << "case matters";
    EXPECT_EQ(&intern_name_list({}, false), &intern_name_list({}, false));
    EXPECT_NE(&intern_name_list({}, false), &intern_name_list({}, true));
    EXPECT_NE(&intern_name_list({"a", "b"}, false), &intern_name_list({"b", "a"}, false));
    const InternedNames& vomit = intern_name_list({"damtypevomit", "damagetype"}, true);
    EXPECT_EQ(vomit.names, (std::vector<std::string>{"damtypevomit", "damagetype"}));
    EXPECT_TRUE(vomit.flag);
}

TEST(InternNameList, ThreadsAgreeOnTheRecord)
{
    // Sized before the threads start, so each writes its own element without a lock; the joins
    // below must come before the pointers are read.
    std::vector<const InternedNames*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &intern_name_list({"threaded", "damagetype"}, false); });
    for (std::thread& t : threads)
        t.join();
    for (const InternedNames* record : seen)
        EXPECT_EQ(record, seen[0]);
}

TEST(FindNameList, FindsOnlyWhatWasMade)
{
    // The table lives as long as the process, so a list expected to be missing must not be
    // interned by another test in this program. A lookup that inserted would turn the second
    // search for invented0 into a hit.
    const InternedNames& local = intern_name_list({"damtypezombieattack", "damagetype"}, true);
    EXPECT_EQ(find_name_list({"damtypezombieattack", "damagetype"}, true), &local);
    EXPECT_EQ(find_name_list({"damtypezombieattack", "damagetype"}, false), nullptr) << "the flag counts";
    // Asking for strangers makes nothing: asking again still finds nothing.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(find_name_list({"invented" + std::to_string(i)}, false), nullptr);
    EXPECT_EQ(find_name_list({"invented0"}, false), nullptr);
}

} // namespace
} // namespace game::interned_names
