#pragma once
// Component stores.
//
// One store per component type: a sparse set. Values, their change ticks and the index of the
// entity holding each are packed densely (positions 0..size-1) in fixed-size pages, so a store
// grows without moving what it holds; a sparse table, also in pages made on first use, maps an
// entity index to its dense position. The full Entity (with its generation) is not stored: a
// query builds it from the index when asked for it.
//
// Change ticks are kept beside the values (see change_ticks.hpp).
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/change_ticks.hpp"
#include "core/paged_array.hpp"

namespace core {

// Mutable access that records a change when the value is reached through it mutably.
// `set_if_neq` writes (and marks) only when the new value differs.
template <class T>
class Mut {
public:
    Mut(T* value, TicksRef ticks, Tick last_run, Tick this_run)
        : value_(value), ticks_(ticks), last_run_(last_run), this_run_(this_run) {}

    T& operator*() { set_changed(); return *value_; }
    T* operator->() { set_changed(); return value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& read() const { return *value_; }
    // Writes without marking a change (for bookkeeping that readers must not react to).
    T& bypass_change_detection() { return *value_; }
    void set_changed() { ticks_.set_changed(this_run_); }
    bool set_if_neq(T value)
    {
        if (*value_ == value)
            return false;
        *value_ = std::move(value);
        set_changed();
        return true;
    }
    bool is_added() const { return ticks_.get().is_added(last_run_, this_run_); }
    bool is_changed() const { return ticks_.get().is_changed(last_run_, this_run_); }

private:
    T* value_;
    TicksRef ticks_;
    Tick last_run_;
    Tick this_run_;
};

inline constexpr std::uint32_t absent_position = UINT32_MAX;

// Entity index -> dense position, in pages made on first use.
class SparseIndex {
public:
    SparseIndex() = default;
    SparseIndex(const SparseIndex&) = delete;
    SparseIndex& operator=(const SparseIndex&) = delete;
    ~SparseIndex() { clear(); }

    // The table as it stands, for loops (valid until something is added).
    struct View {
        std::uint32_t* const* pages = nullptr;
        std::size_t covered = 0;
        // The dense position, or absent_position.
        std::uint32_t find(std::uint32_t index) const
        {
            return index < covered ? pages[index >> shift][index & mask] - 1 : absent_position;
        }
    };
    View view() const { return View{pages_.data(), covered_}; }
    std::uint32_t find(std::uint32_t index) const { return view().find(index); }
    void set(std::uint32_t index, std::uint32_t position)
    {
        std::uint32_t* page = index < covered_ ? pages_[index >> shift] : nullptr;
        if (page == nullptr || page == shared_empty_page())
            page = make_page(index);
        page[index & mask] = position + 1;
    }
    // These two only for an index that is present.
    void move(std::uint32_t index, std::uint32_t position) { pages_[index >> shift][index & mask] = position + 1; }
    void reset(std::uint32_t index) { pages_[index >> shift][index & mask] = 0; }
    // Every index absent, the pages kept.
    void reset_all();
    void clear();

private:
    static constexpr unsigned shift = 12;
    static constexpr std::size_t mask = (std::size_t{1} << shift) - 1;

    std::uint32_t* make_page(std::uint32_t index);

    // Entries hold position + 1, so 0 means absent. Pages nothing was ever set in point to one
    // shared page of zeros, which is only ever read, so a lookup needs no null check.
    static constexpr std::uint32_t no_entries_[std::size_t{1} << shift] = {};
    static std::uint32_t* shared_empty_page() { return const_cast<std::uint32_t*>(no_entries_); }

    std::vector<std::uint32_t*> pages_;
    std::size_t covered_ = 0; // indices the pages cover
};

// What every store has, whatever its component type: membership, the dense entity indices and the
// change ticks. Despawning and queries work through it without knowing the type.
class StorageBase {
public:
    StorageBase() = default;
    StorageBase(const StorageBase&) = delete;
    StorageBase& operator=(const StorageBase&) = delete;
    virtual ~StorageBase() = default;
    // Removes the component of entity `index`, at dense position `dense` (the last one moves into
    // its place). The caller passes the index it looked the position up by, which saves reading it
    // back from the dense array.
    virtual void erase_at(std::uint32_t dense, std::uint32_t index) = 0;
    // Removes the components of the entities `ids` (Entity::to_bits, each index once) that the
    // store holds.
    virtual void erase_ids(std::span<const std::uint64_t> ids) = 0;
    // Removes every component at once: nothing moves, and the pages are kept as removals one by one
    // keep them.
    virtual void remove_all() = 0;
    virtual void clear() = 0;

    bool remove(std::uint32_t index)
    {
        const std::uint32_t d = dense_of(index);
        if (d == absent_position)
            return false;
        erase_at(d, index);
        return true;
    }

    std::uint32_t dense_of(std::uint32_t index) const { return sparse_.find(index); }
    bool contains(std::uint32_t index) const { return dense_of(index) != absent_position; }
    std::size_t size() const { return indices_.size(); }
    // The entity index at a dense position.
    std::uint32_t index_at(std::uint32_t dense) const { return indices_[dense]; }

    // Views for loops over the store (see PagedArray::View).
    static constexpr unsigned slot_shift = 12;
    static constexpr std::size_t index_page_size = std::size_t{1} << slot_shift;
    using IndexView = PagedArray<std::uint32_t, slot_shift>::View;
    using TicksView = TickPages::View;
    static_assert(TickPages::shift == slot_shift);
    SparseIndex::View sparse_view() const { return sparse_.view(); }
    IndexView index_view() const { return indices_.view(); }
    TicksView ticks_view() { return ticks_.view(); }
    const ChangeTicks& ticks_at(std::uint32_t dense) const { return ticks_[dense]; }
    void set_changed_at(std::uint32_t dense, Tick tick) { ticks_.set_changed(dense, tick); }
    void ready_to_mark(Tick tick) { ticks_.ready_to_mark(tick); }
    // Marks a run of positions within one tick page changed (see TickPages::set_changed_run).
    void set_changed_run(std::size_t first, std::size_t count, Tick tick) { ticks_.set_changed_run(first, count, tick); }
    void clamp_ticks(Tick now) { ticks_.clamp(now); }

protected:
    // Appends the slot of a new component; its value goes to the same position.
    std::uint32_t add_slot(std::uint32_t index, Tick tick);
    // Moves the last slot into `dense`, the slot of entity `index` (its value was moved likewise),
    // and drops the last.
    void erase_slot(std::uint32_t dense, std::uint32_t index)
    {
        const std::size_t last = indices_.size() - 1;
        sparse_.reset(index);
        if (dense != last) {
            const std::uint32_t moved = indices_[last];
            indices_[dense] = moved;
            sparse_.move(moved, dense);
        }
        indices_.pop_back();
        ticks_.swap_remove(dense);
    }
    void clear_slots();
    void remove_all_slots();

private:
    SparseIndex sparse_;
    PagedArray<std::uint32_t, slot_shift> indices_;
    TickPages ticks_;
};

// Value pages of up to 64 KiB (and at least 8 values): long runs of contiguous values for loops;
// a store of a few values stays small, as only its first page grows to full size.
constexpr unsigned value_page_shift(std::size_t value_size)
{
    unsigned shift = 3;
    while (shift < 14 && (std::size_t{2} << shift) * value_size <= 65536)
        ++shift;
    return shift;
}

// One component type.
template <class T>
class Storage final : public StorageBase {
public:
    T* get(std::uint32_t index)
    {
        const std::uint32_t d = dense_of(index);
        return d == absent_position ? nullptr : &values_[d];
    }
    const T* get(std::uint32_t index) const { return const_cast<Storage*>(this)->get(index); }
    T& value_at(std::uint32_t dense) { return values_[dense]; }
    static constexpr unsigned value_shift = value_page_shift(sizeof(T));
    using ValueView = typename PagedArray<T, value_shift>::View;
    ValueView value_view() const { return values_.view(); }

    // Inserts or replaces; a replacement counts as a change, not as an addition.
    void insert(std::uint32_t index, T value, Tick tick)
    {
        const std::uint32_t d = dense_of(index);
        if (d != absent_position) {
            values_[d] = std::move(value);
            set_changed_at(d, tick);
            return;
        }
        add_slot(index, tick);
        values_.push_back(std::move(value));
    }

    std::optional<T> take(std::uint32_t index)
    {
        const std::uint32_t d = dense_of(index);
        if (d == absent_position)
            return std::nullopt;
        std::optional<T> out(std::move(values_[d]));
        erase_dense(d, index);
        return out;
    }

    void erase_at(std::uint32_t dense, std::uint32_t index) override { erase_dense(dense, index); }

    void remove_all() override
    {
        values_.remove_all();
        remove_all_slots();
    }

    void erase_ids(std::span<const std::uint64_t> ids) override
    {
        for (const std::uint64_t id : ids) {
            const auto index = static_cast<std::uint32_t>(id);
            if (const std::uint32_t d = dense_of(index); d != absent_position)
                erase_dense(d, index);
        }
    }

    void clear() override
    {
        values_.clear();
        clear_slots();
    }

private:
    void erase_dense(std::uint32_t d, std::uint32_t index)
    {
        const std::size_t last = values_.size() - 1;
        if (d != last)
            values_[d] = std::move(values_[last]);
        values_.pop_back();
        erase_slot(d, index);
    }

    PagedArray<T, value_shift> values_;
};

} // namespace core
