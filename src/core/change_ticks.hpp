#pragma once
// Change ticks of components and resources.
//
// The world's tick is 64-bit and grows by one for every system run; components and resources store
// its low 32 bits. A stored tick is compared through its age (the current tick minus it, modulo
// 2^32), which is exact while every age stays below 2^32. The world keeps it so by clamping, at
// regular intervals, every stored tick older than `max_tick_age` (about 3.2 billion system runs,
// many hours of play). A system that has not run for longer than that sees the components
// untouched for as long as changed, as a system's first run does.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace core {

using Tick = std::uint64_t;
using StoredTick = std::uint32_t;

inline constexpr Tick max_tick_age = Tick{3} << 30;
inline constexpr Tick tick_check_interval = Tick{1} << 29;
// The largest age a stored tick reaches between two clamps.
inline constexpr Tick max_stored_age = max_tick_age + tick_check_interval;
static_assert(max_stored_age < (Tick{1} << 32));

constexpr StoredTick stored_tick(Tick tick) { return static_cast<StoredTick>(tick); }

// Whether a stored tick is later than `last_run`, seen at tick `now`. An age beyond any a stored
// tick can reach belongs to a tick written after `now` (by a schedule run nested in the system).
constexpr bool is_newer(StoredTick stored, Tick last_run, Tick now)
{
    const Tick age = static_cast<StoredTick>(stored_tick(now) - stored);
    return age < now - last_run || age > max_stored_age;
}

// Added and last-changed tick of one component or resource.
struct ChangeTicks {
    StoredTick added = 0;
    StoredTick changed = 0;

    static constexpr ChangeTicks at(Tick tick) { return {stored_tick(tick), stored_tick(tick)}; }
    bool is_added(Tick last_run, Tick now) const { return is_newer(added, last_run, now); }
    bool is_changed(Tick last_run, Tick now) const { return is_newer(changed, last_run, now); }
    void set_changed(Tick tick) { changed = stored_tick(tick); }
    // Brings ticks older than the largest age kept up to that age.
    void clamp(Tick now)
    {
        clamp_one(added, now);
        clamp_one(changed, now);
    }
    // One 64-bit comparison: stores compare pairs often.
    friend bool operator==(ChangeTicks a, ChangeTicks b)
    {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }

private:
    static void clamp_one(StoredTick& tick, Tick now)
    {
        if (static_cast<StoredTick>(stored_tick(now) - tick) > max_tick_age)
            tick = stored_tick(now - max_tick_age);
    }
};

// The ticks of one store's components by dense position, in pages of 4096 positions. Components
// added in one tick and unchanged since (a loaded level, a bulk spawn) carry equal ticks, so a page
// whose components all do keeps one shared pair; the first write that would set one of them apart
// gives the page a pair per component. What is read is the same either way.
class TickPages {
public:
    static constexpr unsigned shift = 12;
    static constexpr std::size_t page_size = std::size_t{1} << shift;
    static constexpr std::size_t mask = page_size - 1;

    TickPages() = default;
    TickPages(const TickPages&) = delete;
    TickPages& operator=(const TickPages&) = delete;
    ~TickPages() { clear(); }

    // The pages as they stand, for loops: valid until a position is added or removed. A page that
    // gets its own pairs meanwhile is seen as such.
    struct View {
        ChangeTicks* const* own = nullptr;   // per page: a pair per position, or null while shared
        const ChangeTicks* shared = nullptr; // per page
        TickPages* owner = nullptr;

        const ChangeTicks& operator[](std::size_t d) const
        {
            const ChangeTicks* page = own[d >> shift];
            return page ? page[d & mask] : shared[d >> shift];
        }
        // Marks a change at a tick the pages were readied for (see ready_to_mark): a page still
        // shared then already says changed at that tick.
        void set_changed_ready(std::size_t d, Tick tick) const
        {
            if (ChangeTicks* page = own[d >> shift])
                page[d & mask].set_changed(tick);
        }
        // The pairs of the positions from `d` to the end of its page, for loops that walk a page at
        // a time. Like the view, a run sees its page get its own pairs meanwhile.
        struct Run {
            ChangeTicks* const* own; // the page's entry in the table
            const ChangeTicks* shared;
            std::size_t first;       // the offset of `d` in the page

            const ChangeTicks& operator[](std::size_t i) const
            {
                const ChangeTicks* page = *own;
                return page ? page[first + i] : *shared;
            }
            // As View::set_changed_ready, for position `d + i`.
            void set_changed_ready(std::size_t i, Tick tick) const
            {
                if (ChangeTicks* page = *own)
                    page[first + i].set_changed(tick);
            }
        };
        Run run_from(std::size_t d) const { return Run{own + (d >> shift), shared + (d >> shift), d & mask}; }
    };
    View view() { return View{own_.data(), shared_.data(), this}; }

    const ChangeTicks& operator[](std::size_t d) const
    {
        const ChangeTicks* page = own_[d >> shift];
        return page ? page[d & mask] : shared_[d >> shift];
    }
    void set_changed(std::size_t d, Tick tick)
    {
        if (ChangeTicks* page = own_[d >> shift])
            page[d & mask].set_changed(tick);
        else if (shared_[d >> shift].changed != stored_tick(tick))
            set_apart(d >> shift)[d & mask].set_changed(tick);
    }
    // Marks positions `first` to `first + count - 1`, all in one page, changed at `tick`, for a
    // loop that marks every position of the store: a page that shares one pair has it marked,
    // which says changed for its other positions too (the loop marks them as well). A page whose
    // components were all added at one tick shares one pair again once its last run is marked.
    void set_changed_run(std::size_t first, std::size_t count, Tick tick)
    {
        const std::size_t page = first >> shift;
        if (ChangeTicks* own = own_[page]) {
            set_changed_each(own + (first & mask), count, stored_tick(tick));
            if (first + count == page * page_size + positions_on(page))
                share_if_alike(page);
        } else {
            set_shared_changed(page, stored_tick(tick));
        }
    }
    // Gives their own pairs to the shared pages whose changed tick is not `tick`, so that a loop
    // marking changes at `tick` never has to (see View::set_changed_ready).
    void ready_to_mark(Tick tick)
    {
        if (!ready_ || ready_for_ != stored_tick(tick))
            ready_pages(tick);
    }
    void set(std::size_t d, ChangeTicks ticks)
    {
        if (ChangeTicks* page = own_[d >> shift])
            page[d & mask] = ticks;
        else if (shared_[d >> shift] != ticks)
            set_apart(d >> shift)[d & mask] = ticks;
    }
    void push_back(ChangeTicks ticks)
    {
        const std::size_t d = size_++;
        const std::size_t slot = d & mask;
        if (slot != 0) {
            ChangeTicks* page = own_[d >> shift];
            if (!page && shared_[d >> shift] == ticks)
                return;
            // Only the first page can be full here: the others are allocated whole.
            if (page && d != first_capacity_) {
                page[slot] = ticks;
                return;
            }
        }
        push_back_rarely(d, ticks);
    }
    // Drops position `d`; the last position's ticks take its place.
    void swap_remove(std::size_t d)
    {
        const std::size_t last = size_ - 1;
        const std::size_t from = last >> shift;
        const std::size_t to = d >> shift;
        if (!own_[from] && !own_[to] && shared_[from] == shared_[to] && (last & mask) != 0)
            size_ = last;
        else
            swap_remove_rarely(d);
    }
    void pop_back()
    {
        if ((--size_ & mask) == 0)
            drop_last_page();
    }
    void clear();
    void clamp(Tick now);

private:
    // Gives a page a pair per position, each a copy of the shared one; returns them.
    ChangeTicks* set_apart(std::size_t page);
    // push_back's cases that allocate: a new page, a shared page set apart, the first page grown.
    void push_back_rarely(std::size_t d, ChangeTicks ticks);
    void swap_remove_rarely(std::size_t d);
    void drop_last_page();
    ChangeTicks* grow_first_page();
    void ready_pages(Tick tick);
    // Gives up the page's own pairs when they are all the same.
    void share_if_alike(std::size_t page);
    static void set_changed_each(ChangeTicks* pairs, std::size_t count, StoredTick tick)
    {
        for (std::size_t i = 0; i < count; ++i)
            pairs[i].changed = tick;
    }
    void set_shared_changed(std::size_t page, StoredTick tick)
    {
        shared_[page].changed = tick;
        ready_ = ready_ && ready_for_ == tick;
    }
    std::size_t positions_on(std::size_t page) const
    {
        return std::min(page_size, size_ - page * page_size);
    }

    std::vector<ChangeTicks*> own_;
    std::vector<ChangeTicks> shared_;
    std::size_t size_ = 0;
    // Pairs allocated for the first page once it has its own: it grows from 8, so a small store
    // stays small.
    std::size_t first_capacity_ = 0;
    // Whether every shared page says changed at `ready_for_` (so ready_to_mark has nothing to do).
    bool ready_ = false;
    StoredTick ready_for_ = 0;
};

// Where one component's or resource's ticks are. A component's are reached through its store's
// pages, since its page may share one pair until it is marked changed.
class TicksRef {
public:
    explicit TicksRef(ChangeTicks& own) : own_(&own) {}
    TicksRef(TickPages& pages, std::uint32_t dense) : pages_(&pages), dense_(dense) {}
    const ChangeTicks& get() const { return pages_ ? (*pages_)[dense_] : *own_; }
    void set_changed(Tick tick)
    {
        if (pages_)
            pages_->set_changed(dense_, tick);
        else
            own_->set_changed(tick);
    }

private:
    ChangeTicks* own_ = nullptr;
    TickPages* pages_ = nullptr;
    std::uint32_t dense_ = 0;
};

} // namespace core
