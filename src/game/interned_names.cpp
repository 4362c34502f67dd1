// The one table of damage-type descriptions this process has named.
#include "game/interned_names.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

namespace game::interned_names {
namespace {

struct Table {
    std::mutex lock;
    std::deque<InternedNames> records; // a deque keeps handed-out references valid as it grows
};

// Never destroyed: records stay valid until the process ends, also for
// threads still running during exit.
Table& table()
{
    static Table* const instance = new Table;
    return *instance;
}

const InternedNames* find(const Table& t, const std::vector<std::string>& names, bool flag)
{
    for (const InternedNames& record : t.records)
        if (record.flag == flag && record.names == names)
            return &record;
    return nullptr;
}

} // namespace

const InternedNames& intern_name_list(std::vector<std::string> names, bool flag)
{
    Table& t = table();
    const std::lock_guard guard(t.lock);
    if (const InternedNames* found = find(t, names, flag))
        return *found;
    return t.records.emplace_back(InternedNames{std::move(names), flag});
}

const InternedNames* find_name_list(const std::vector<std::string>& names, bool flag)
{
    Table& t = table();
    const std::lock_guard guard(t.lock);
    return find(t, names, flag);
}

} // namespace game::interned_names
