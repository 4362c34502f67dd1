/*
 * Flattens nested system configurations into a list of entries, sorts them by their ordering
 * constraints and runs them against a World. Adding systems or set rules only marks a schedule
 * dirty; the next run or name query rebuilds the order, the condition ids and the steps that the
 * run loop walks. The second half keeps schedules in named slots. World::run_schedule moves a
 * schedule out of its slot for the length of the run and puts it back afterwards, so lookups by
 * name do not hand out a running schedule.
 */
#include "core/schedule.hpp"

#include <algorithm>
#include <functional>
#include <queue>

namespace core {

namespace {

bool has_label(const std::vector<SetLabel>& labels, const SetLabel& label)
{
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

void Schedule::add_systems(SystemConfigs configs)
{
    flatten(configs, Inherited{});
    dirty_ = true;
}

// Returns the indices of the entries it appended, which the caller needs to chain one member to
// the next. The configs are consumed, since each system is moved out of them. Labels, constraints
// and conditions accumulate on the way down, so a leaf ends up with those of every enclosing
// group.
std::vector<std::size_t> Schedule::flatten(SystemConfigs& configs, const Inherited& outer)
{
    Inherited inner = outer;
    append(inner.sets, configs.sets_);
    append(inner.after, configs.after_);
    append(inner.before, configs.before_);
    append(inner.conditions, configs.conditions_);

    if (configs.system_) {
        Entry entry;
        entry.system = std::move(configs.system_);
        entry.labels = configs.self_;
        append(entry.labels, inner.sets);
        entry.after = inner.after;
        entry.before = inner.before;
        entry.conditions = inner.conditions;
        entries_.push_back(std::move(entry));
        return {entries_.size() - 1};
    }

    std::vector<std::size_t> all;
    std::vector<std::size_t> previous;
    for (SystemConfigs& member : configs.members_) {
        std::vector<std::size_t> added = flatten(member, inner);
        // Links every system of this member to every system of the member before it. With a, (b,
        // c), d chained as entries 0 to 3, b and c each get {0} and d gets {1, 2}.
        if (configs.chained_ && !previous.empty()) {
            for (std::size_t i : added) {
                append(entries_[i].after_entries, previous);
                entries_[i].sync_before = true;
            }
        }
        append(all, added);
        previous = std::move(added);
    }
    return all;
}

void Schedule::configure_sets(SetConfigs configs)
{
    // Each label gets its own rule with a copy of the shared constraints and conditions. Chaining
    // A, B, C adds "after A" to B's rule and "after B" to C's.
    for (std::size_t i = 0; i < configs.labels_.size(); ++i) {
        SetRule rule{configs.labels_[i], configs.after_, configs.before_, configs.conditions_};
        if (configs.chained_ && i > 0)
            rule.after.push_back(configs.labels_[i - 1]);
        set_rules_.push_back(std::move(rule));
    }
    dirty_ = true;
}

void Schedule::build(World& world)
{
    const std::size_t n = entries_.size();
    std::vector<std::vector<std::size_t>> next(n);
    std::vector<std::size_t> incoming(n, 0);
    // Self-edges are dropped so that a system ordered against a label it carries itself does not
    // wait for itself. Duplicates are harmless: two edges from 0 to 1 raise incoming[1] to 2, and
    // next[0] lists 1 twice to bring it down again.
    const auto edge = [&](std::size_t from, std::size_t to) {
        if (from == to)
            return;
        next[from].push_back(to);
        ++incoming[to];
    };
    // A label that no entry carries yields an empty list, so constraints naming it add no edges.
    const auto members = [&](const SetLabel& label) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < n; ++i)
            if (has_label(entries_[i].labels, label))
                out.push_back(i);
        return out;
    };

    set_conditions_.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        // Runs for every entry on each build, including those that an earlier build already
        // initialized.
        entries_[i].system->initialize(world);
        for (std::size_t from : entries_[i].after_entries)
            edge(from, i);
        for (const SetLabel& label : entries_[i].after)
            for (std::size_t from : members(label))
                edge(from, i);
        for (const SetLabel& label : entries_[i].before)
            for (std::size_t to : members(label))
                edge(i, to);
    }
    for (const SetRule& rule : set_rules_) {
        // A set rule orders whole sets: two systems in one and three in the other give six edges.
        const std::vector<std::size_t> inside = members(rule.label);
        for (std::size_t i : inside)
            append(set_conditions_[i], rule.conditions);
        for (const SetLabel& label : rule.after)
            for (std::size_t from : members(label))
                for (std::size_t to : inside)
                    edge(from, to);
        for (const SetLabel& label : rule.before)
            for (std::size_t to : members(label))
                for (std::size_t from : inside)
                    edge(from, to);
    }

    // Kahn's algorithm, always taking the earliest registered system that is free to run.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (incoming[i] == 0)
            ready.push(i);
    order_.clear();
    // If entry 0 must follow entry 2, and entry 1 is free, the heap starts with 1 and 2 and the
    // order becomes 1, 2, 0.
    while (!ready.empty()) {
        const std::size_t i = ready.top();
        ready.pop();
        order_.push_back(i);
        for (std::size_t to : next[i])
            if (--incoming[to] == 0)
                ready.push(to);
    }
    // Systems on a cycle, or downstream of one, never reach zero incoming edges, so they are
    // absent from the order.
    if (order_.size() != n)
        fatal("the ordering constraints of schedule " + name_ + " form a cycle");
    // Needs set_conditions_ filled above, and must precede plan_steps, which reads condition_ids
    // to decide which steps are conditional.
    index_conditions();
    plan_steps();
    dirty_ = false;
}

// Conditions are told apart by address, so one object shared by several systems gets a single id
// and a single cached answer. An entry's own and inherited conditions come before those from set
// rules, which is also the order of evaluation.
void Schedule::index_conditions()
{
    conditions_.clear();
    std::unordered_map<const SystemBase*, std::uint32_t> ids;
    const auto id_of = [&](const ConditionPtr& condition) {
        // The size is read before the push, so a new id equals the position its condition is about
        // to take in conditions_.
        const auto [at, added] = ids.try_emplace(condition.get(), static_cast<std::uint32_t>(conditions_.size()));
        if (added)
            conditions_.push_back(condition.get());
        return at->second;
    };
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        entry.condition_ids.clear();
        for (const ConditionPtr& condition : entry.conditions)
            entry.condition_ids.push_back(id_of(condition));
        for (const ConditionPtr& condition : set_conditions_[i])
            entry.condition_ids.push_back(id_of(condition));
    }
}

// Consecutive bare systems share one step. The order bare, bare, ordinary, bare gives a batch
// starting at call 0 with count 2, a single step, and a batch starting at call 2 with count 1.
void Schedule::plan_steps()
{
    steps_.clear();
    bare_calls_.clear();
    for (const std::size_t i : order_) {
        const Entry& entry = entries_[i];
        const bool flush_before = entry.sync_before || entry.system->is_exclusive();
        const bool conditional = !entry.condition_ids.empty();
        const SystemBase::Bare bare = entry.system->bare();
        const auto index = static_cast<std::uint32_t>(i);
        // A system needing a flush or a condition check gets its own step even if it has a bare
        // function, because the batch loop does neither.
        if (bare && !flush_before && !conditional) {
            // A zero bare_count marks a single-system step, here and in run, so a batch can only
            // be extended while it is the last step.
            if (steps_.empty() || steps_.back().bare_count == 0)
                steps_.push_back(Step{nullptr, nullptr, index, static_cast<std::uint32_t>(bare_calls_.size()), 0, false, false});
            ++steps_.back().bare_count;
            bare_calls_.push_back(bare);
            continue;
        }
        steps_.push_back(Step{entry.system->ready_run(), entry.system.get(), index, 0, 0, flush_before, conditional});
    }
}

bool Schedule::conditions_pass(World& world, const Entry& entry)
{
    for (const std::uint32_t id : entry.condition_ids) {
        // A condition shared by a group or a set is evaluated once per run, when its first member is reached.
        std::int8_t& answer = condition_answers_[id];
        // A negative answer means not yet evaluated in this run. The first false ends the loop, so
        // later conditions stay unevaluated until another system asks for them.
        if (answer < 0)
            answer = conditions_[id]->run(world) ? 1 : 0;
        if (answer == 0)
            return false;
    }
    return true;
}

// A bare function cannot reach the world, so nothing can see the world's tick while a batch of
// them runs: it is moved on once for the batch, by one for each run as if it had moved on before
// every call. A bare function has no parameters to compare ticks, so no run tick is stored for it:
// the batch is the calls alone (inline: it is most of a run).
inline void Schedule::run_bare(World& world, std::uint32_t first, std::uint32_t count) const
{
    const SystemBase::Bare* call = bare_calls_.data() + first;
    for (const SystemBase::Bare* const end = call + count; call != end; ++call)
        (*call)();
    world.advance_change_tick(count);
}

void Schedule::run(World& world)
{
    if (dirty_)
        build(world);
    // Forgets the previous run's answers and fits the cache to the current number of conditions.
    if (!conditions_.empty())
        condition_answers_.assign(conditions_.size(), -1);
    for (const Step& step : steps_) {
        if (step.bare_count != 0) {
            run_bare(world, step.bare_first, step.bare_count);
            continue;
        }
        // Flushing precedes the condition check, so conditions see the flushed world, and the
        // flush happens even if the system is then skipped.
        if (step.flush_before)
            world.flush();
        if (step.conditional && !conditions_pass(world, entries_[step.entry]))
            continue;
        step.run(*step.system, world, world.increment_change_tick());
    }
    world.flush();
}

// Names come in run order. A dirty schedule is built first, which initializes its systems in the
// given world.
std::vector<std::string> Schedule::system_names(World& world)
{
    if (dirty_)
        build(world);
    std::vector<std::string> names;
    for (std::size_t i : order_)
        names.push_back(entries_[i].system->meta().name);
    return names;
}

namespace {

[[noreturn]] void schedule_misused(std::string_view before, std::string_view name, std::string_view after)
{
    fatal(std::string(before) + std::string(name) + std::string(after));
}

} // namespace

// Labels are constants, so the text's address settles it but for a label built elsewhere.
inline Schedules::Slot* Schedules::find(std::string_view name)
{
    // Both address and length must match, since a shorter view can start at the same address as a
    // longer name.
    for (Slot& slot : slots_)
        if (slot.label.data() == name.data() && slot.label.size() == name.size())
            return &slot;
    return find_by_text(name);
}

Schedules::Slot* Schedules::find_by_text(std::string_view name)
{
    for (Slot& slot : slots_)
        if (slot.name == name)
            return &slot;
    return nullptr;
}

const Schedules::Slot* Schedules::find(std::string_view name) const
{
    return const_cast<Schedules*>(this)->find(name);
}

Schedule& Schedules::get_or_create(std::string_view name)
{
    Slot* slot = find(name);
    // While running, the slot's schedule pointer is null, so without this check a second schedule
    // would be created here and then replaced when the first is put back.
    if (slot && slot->running)
        schedule_misused("systems added to schedule ", name, " while it runs");
    if (!slot)
        slot = &slots_.emplace_back(Slot{name, std::string(name), nullptr, false});
    if (!slot->schedule)
        slot->schedule = std::make_unique<Schedule>(slot->name);
    // The schedule lives on the heap, so this reference survives growth of slots_, unlike a Slot
    // pointer.
    return *slot->schedule;
}

// Null means either an unknown name or a schedule that is currently running.
Schedule* Schedules::get(std::string_view name)
{
    Slot* slot = find(name);
    return slot && !slot->running ? slot->schedule.get() : nullptr;
}

bool Schedules::contains(std::string_view name) const
{
    const Slot* slot = find(name);
    return slot && !slot->running && slot->schedule;
}

inline std::unique_ptr<Schedule> Schedules::take(std::string_view name, std::size_t& at)
{
    Slot* slot = find(name);
    if (!slot || !slot->schedule) {
        // A running schedule's slot is empty until it is put back.
        if (slot && slot->running)
            schedule_misused("schedule ", name, " was asked to run from inside itself");
        return nullptr;
    }
    slot->running = true;
    // An index is handed out instead of a pointer because systems may add schedules during the
    // run, and growing slots_ would invalidate a pointer.
    at = static_cast<std::size_t>(slot - slots_.data());
    return std::move(slot->schedule);
}

inline void Schedules::put_back(std::size_t at, std::string_view name, std::unique_ptr<Schedule> schedule)
{
    // The slot it came from, unless the schedules were replaced meanwhile (World::clear_all).
    Slot* slot = at < slots_.size() && slots_[at].running && slots_[at].label.data() == name.data()
                     ? &slots_[at]
                     : put_back_slot(name, *schedule);
    slot->running = false;
    slot->schedule = std::move(schedule);
}

// Finds the slot again by name, or adds one if the name is gone. A schedule already in the found
// slot is replaced by the one put back.
Schedules::Slot* Schedules::put_back_slot(std::string_view name, const Schedule& schedule)
{
    Slot* slot = find(name);
    return slot ? slot : &slots_.emplace_back(Slot{name, schedule.name(), nullptr, false});
}

// Returns false when no schedule has this name. The local pointer owns the schedule during the
// run, so it outlives any change its systems make to the slots.
bool World::run_schedule(ScheduleLabel label)
{
    std::size_t slot = 0;
    std::unique_ptr<Schedule> schedule = schedules_->take(label.name, slot);
    if (!schedule)
        return false;
    schedule->run(*this);
    schedules_->put_back(slot, label.name, std::move(schedule));
    return true;
}

} // namespace core
