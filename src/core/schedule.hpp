#pragma once
// Schedules: ordered lists of systems, run by a deterministic single-threaded executor.
//
// Order inside a schedule: registration order, changed only by constraints: chain(...), before/after
// (a system function or a set label) and ordering between system sets. Run conditions (functions
// returning bool, with system parameters) skip a system for one run. A condition given to a group
// or a set is evaluated once per schedule run, just before its first member would run, and its
// answer holds for every member of that run. Deferred commands are applied between the members of a chained
// group, before each exclusive system and at the end of the run.
//
//   app.add_systems(Update, chain(read_door_requests, move_doors));
//   app.add_systems(Update, systems(spawn_zeds).after(wave_timer).in_set(ZedSystems::Spawn).run_if(match_running));
//   app.configure_sets(Update, sets(ZedTimeSystems::Roll, ZedTimeSystems::Run).chain());
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/system.hpp"
#include "core/world.hpp"

namespace core {

// The engine's schedules, in the order they run. Startup and PostStartup run once, before the first
// frame; every frame runs First, PreUpdate, FixedUpdate (0..n times), Update, PostUpdate, Last.
inline constexpr ScheduleLabel Startup{"Startup"};
inline constexpr ScheduleLabel PostStartup{"PostStartup"};
inline constexpr ScheduleLabel First{"First"};
inline constexpr ScheduleLabel PreUpdate{"PreUpdate"};
inline constexpr ScheduleLabel FixedUpdate{"FixedUpdate"};
inline constexpr ScheduleLabel Update{"Update"};
inline constexpr ScheduleLabel PostUpdate{"PostUpdate"};
inline constexpr ScheduleLabel Last{"Last"};

// A system set, named by an enum value, an empty tag type, or a system function (its own set).
class SetLabel {
public:
    template <class E>
        requires std::is_enum_v<E>
    SetLabel(E value) : type_(type_id<E>() + 1), value_(static_cast<std::int64_t>(value)), name_(type_name<E>()) {}
    template <class S>
        requires(std::is_class_v<S> && std::is_empty_v<S>)
    SetLabel(S) : type_(type_id<S>() + 1), value_(0), name_(type_name<S>()) {}
    template <class R, class... A>
    SetLabel(R (*system)(A...))
        : type_(0), value_(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(system))), name_("system") {}

    friend bool operator==(const SetLabel& a, const SetLabel& b) { return a.type_ == b.type_ && a.value_ == b.value_; }
    std::string_view name() const { return name_; }

private:
    std::size_t type_;
    std::int64_t value_;
    std::string_view name_;
};

using ConditionPtr = std::shared_ptr<SystemBase>;

// One system or a group of them, with the constraints to apply to every member.
class SystemConfigs {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, SystemConfigs>)
    SystemConfigs(F system)
    {
        if constexpr (std::is_pointer_v<std::decay_t<F>> && std::is_function_v<std::remove_pointer_t<std::decay_t<F>>>)
            self_.emplace_back(SetLabel(static_cast<std::decay_t<F>>(system)));
        system_ = make_system(std::move(system));
    }
    static SystemConfigs group(std::vector<SystemConfigs> members)
    {
        SystemConfigs g;
        g.members_ = std::move(members);
        return g;
    }

    SystemConfigs chain() && { chained_ = true; return std::move(*this); }
    SystemConfigs after(SetLabel label) && { after_.push_back(label); return std::move(*this); }
    SystemConfigs before(SetLabel label) && { before_.push_back(label); return std::move(*this); }
    SystemConfigs in_set(SetLabel label) && { sets_.push_back(label); return std::move(*this); }
    template <class F>
    SystemConfigs run_if(F condition) &&
    {
        conditions_.push_back(make_system(std::move(condition)));
        return std::move(*this);
    }

private:
    SystemConfigs() = default;
    friend class Schedule;

    std::unique_ptr<SystemBase> system_; // set for a single system
    std::vector<SetLabel> self_;
    std::vector<SystemConfigs> members_; // set for a group
    bool chained_ = false;
    std::vector<SetLabel> after_, before_, sets_;
    std::vector<ConditionPtr> conditions_;
};

// Several systems (or groups) at once, unordered unless .chain() is called.
template <class... F>
SystemConfigs systems(F... members)
{
    std::vector<SystemConfigs> list;
    (list.emplace_back(std::move(members)), ...);
    return SystemConfigs::group(std::move(list));
}

// Runs the members one after another, applying deferred commands between them.
template <class... F>
SystemConfigs chain(F... members)
{
    return systems(std::move(members)...).chain();
}

// Ordering and run conditions for system sets.
class SetConfigs {
public:
    explicit SetConfigs(std::vector<SetLabel> labels) : labels_(std::move(labels)) {}
    SetConfigs chain() && { chained_ = true; return std::move(*this); }
    SetConfigs after(SetLabel label) && { after_.push_back(label); return std::move(*this); }
    SetConfigs before(SetLabel label) && { before_.push_back(label); return std::move(*this); }
    template <class F>
    SetConfigs run_if(F condition) &&
    {
        conditions_.push_back(make_system(std::move(condition)));
        return std::move(*this);
    }

private:
    friend class Schedule;
    std::vector<SetLabel> labels_;
    bool chained_ = false;
    std::vector<SetLabel> after_, before_;
    std::vector<ConditionPtr> conditions_;
};

template <class... L>
SetConfigs sets(L... labels)
{
    return SetConfigs({SetLabel(labels)...});
}

class Schedule {
public:
    explicit Schedule(std::string name) : name_(std::move(name)) {}

    void add_systems(SystemConfigs configs);
    void configure_sets(SetConfigs configs);
    void run(World& world);
    std::size_t system_count() const { return entries_.size(); }
    const std::string& name() const { return name_; }
    // Names of the systems in the order they run (for diagnostics and tests).
    std::vector<std::string> system_names(World& world);

private:
    struct Entry {
        std::unique_ptr<SystemBase> system;
        std::vector<SetLabel> labels; // its own label and its sets
        std::vector<SetLabel> after, before;
        std::vector<std::size_t> after_entries; // from chains
        std::vector<ConditionPtr> conditions;
        bool sync_before = false;
        // Cached when the schedule is built: the indices of its conditions (its own, then its
        // sets') in conditions_.
        std::vector<std::uint32_t> condition_ids;
    };
    // One system run as the schedule runs it, in order, built with the schedule: a run reads this
    // short array and nothing else per system.
    struct Step {
        SystemBase::ReadyRun run;
        SystemBase* system;
        std::uint32_t entry;
        // Set on the first of consecutive bare functions that need neither a flush nor a condition:
        // how many there are, run as one batch from bare_calls_[bare_first] on.
        std::uint32_t bare_first;
        std::uint32_t bare_count;
        bool flush_before; // apply deferred commands first (chained or exclusive)
        bool conditional;  // has run conditions to ask
    };
    struct SetRule {
        SetLabel label;
        std::vector<SetLabel> after, before;
        std::vector<ConditionPtr> conditions;
    };
    struct Inherited {
        std::vector<SetLabel> sets, after, before;
        std::vector<ConditionPtr> conditions;
    };

    std::vector<std::size_t> flatten(SystemConfigs& configs, const Inherited& outer);
    void build(World& world);
    void index_conditions();
    void plan_steps();
    bool conditions_pass(World& world, const Entry& entry);
    void run_bare(World& world, std::uint32_t first, std::uint32_t count) const;

    std::string name_;
    std::vector<Entry> entries_;
    std::vector<SetRule> set_rules_;
    std::vector<std::size_t> order_;
    std::vector<Step> steps_;
    std::vector<SystemBase::Bare> bare_calls_; // the batched bare functions, in run order
    std::vector<std::vector<ConditionPtr>> set_conditions_; // per entry, from set rules
    std::vector<SystemBase*> conditions_;                   // every distinct condition, once
    std::vector<std::int8_t> condition_answers_;            // per run: -1 not asked yet, else 0 or 1
    bool dirty_ = true;
};

// Every schedule of a world, by label name, in a short list found by the label's text (labels are
// constants, so the text's address usually settles it) with a running flag each.
class Schedules {
public:
    Schedule& get_or_create(std::string_view name);
    // Null while the schedule runs, as when absent.
    Schedule* get(std::string_view name);
    bool contains(std::string_view name) const;
    // Takes a schedule out to run it, and sets `slot` to where it goes back; null when absent.
    // Running a schedule from inside itself stops the program.
    std::unique_ptr<Schedule> take(std::string_view name, std::size_t& slot);
    // Puts back what take(name, slot) gave.
    void put_back(std::size_t slot, std::string_view name, std::unique_ptr<Schedule> schedule);

private:
    struct Slot {
        std::string_view label; // the text first asked for, for the quick address test
        std::string name;
        std::unique_ptr<Schedule> schedule;
        bool running = false;
    };
    Slot* find(std::string_view name);
    Slot* find_by_text(std::string_view name);
    const Slot* find(std::string_view name) const;
    // Where a schedule goes back to when its own slot is gone.
    Slot* put_back_slot(std::string_view name, const Schedule& schedule);

    std::vector<Slot> slots_;
};

} // namespace core
