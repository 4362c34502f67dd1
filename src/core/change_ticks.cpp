/*
 * Keeps ticks by position in pages: a page either shares one pair for all its positions (null in
 * own_) or has its own array. Pages are set apart when their pairs differ and can be shared again
 * once alike. While ready_ holds, the changed tick of every shared page equals ready_for_, so code
 * that alters a shared pair must update or drop that flag.
 */
#include "core/change_ticks.hpp"

#include <algorithm>
#include <bit>

namespace core {

void TickPages::push_back_rarely(std::size_t d, ChangeTicks ticks)
{
    const std::size_t page = d >> shift;
    const std::size_t slot = d & mask;
    if (slot == 0) {
        own_.push_back(nullptr);
        shared_.push_back(ticks);
        ready_ = ready_ && ticks.changed == ready_for_;
    } else if (own_[page] == nullptr) {
        set_apart(page)[slot] = ticks;
    } else {
        // Only page 0 starts with less than a full page, so only its array can run out here.
        grow_first_page()[slot] = ticks;
    }
}

void TickPages::swap_remove_rarely(std::size_t d)
{
    const std::size_t last = size_ - 1;
    // The last pair is copied into the gap before the pop; removing the last position itself needs
    // no copy.
    if (d != last)
        set(d, (*this)[last]);
    pop_back();
}

// The last page is empty: gives it back.
void TickPages::drop_last_page()
{
    delete[] own_.back();
    own_.pop_back();
    shared_.pop_back();
    if (own_.empty())
        first_capacity_ = 0;
}

void TickPages::clear()
{
    for (ChangeTicks* own : own_)
        delete[] own;
    own_.clear();
    shared_.clear();
    size_ = 0;
    first_capacity_ = 0;
}

void TickPages::clamp(Tick now)
{
    // Clamping may alter shared ticks, so the promise behind ready_ no longer holds.
    ready_ = false;
    for (std::size_t page = 0; page < own_.size(); ++page) {
        if (ChangeTicks* own = own_[page]) {
            const std::size_t count = positions_on(page);
            for (std::size_t i = 0; i < count; ++i)
                own[i].clamp(now);
        } else {
            shared_[page].clamp(now);
        }
    }
}

ChangeTicks* TickPages::set_apart(std::size_t page)
{
    const std::size_t count = positions_on(page);
    std::size_t capacity = page_size;
    if (page == 0) {
        // Page 0 starts small and doubles as needed: 5 positions get room for 8, 9 get 16.
        capacity = std::max<std::size_t>(8, std::bit_ceil(count));
        first_capacity_ = capacity;
    }
    auto* own = new ChangeTicks[capacity];
    std::fill_n(own, count, shared_[page]);
    own_[page] = own;
    return own;
}

// Needs a page with its own array and at least one position; a single position always counts as
// alike.
void TickPages::share_if_alike(std::size_t page)
{
    const ChangeTicks* own = own_[page];
    const std::size_t count = positions_on(page);
    if (!std::all_of(own + 1, own + count, [&](ChangeTicks pair) { return pair == own[0]; }))
        return;
    shared_[page] = own[0];
    ready_ = ready_ && ready_for_ == own[0].changed;
    delete[] own;
    own_[page] = nullptr;
    if (page == 0)
        first_capacity_ = 0;
}

void TickPages::ready_pages(Tick tick)
{
    for (std::size_t page = 0; page < own_.size(); ++page)
        if (!own_[page] && shared_[page].changed != stored_tick(tick))
            set_apart(page);
    ready_ = true;
    ready_for_ = stored_tick(tick);
}

ChangeTicks* TickPages::grow_first_page()
{
    const std::size_t capacity = first_capacity_ * 2;
    auto* grown = new ChangeTicks[capacity];
    std::copy_n(own_[0], first_capacity_, grown);
    delete[] own_[0];
    own_[0] = grown;
    first_capacity_ = capacity;
    return grown;
}

} // namespace core
