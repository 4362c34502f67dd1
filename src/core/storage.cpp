/*
 * Keeps the type-independent part of a component store in step: dense indices, change ticks and
 * the sparse table pointing back at them are extended and emptied together.
 */
#include "core/storage.hpp"

#include <algorithm>

namespace core {

namespace {

constexpr std::size_t sparse_page_size = 4096;

} // namespace

std::uint32_t* SparseIndex::make_page(std::uint32_t index)
{
    static_assert(sparse_page_size == mask + 1);
    const std::size_t page = index >> shift;
    // Index 9000 lies in page 2, so an empty table grows to three pages covering 12288 indices,
    // with pages 0 and 1 left on the shared zeros.
    if (page >= pages_.size()) {
        pages_.resize(page + 1, shared_empty_page());
        covered_ = pages_.size() * sparse_page_size;
    }
    if (pages_[page] == shared_empty_page())
        pages_[page] = new std::uint32_t[sparse_page_size]();
    return pages_[page];
}

void SparseIndex::reset_all()
{
    // The shared page is constant, so it must be neither written here nor deleted in clear().
    for (std::uint32_t* page : pages_)
        if (page != shared_empty_page())
            std::fill_n(page, sparse_page_size, 0u);
}

void SparseIndex::clear()
{
    for (std::uint32_t* page : pages_)
        if (page != shared_empty_page())
            delete[] page;
    pages_.clear();
    covered_ = 0;
}

std::uint32_t StorageBase::add_slot(std::uint32_t index, Tick tick)
{
    const auto dense = static_cast<std::uint32_t>(indices_.size());
    sparse_.set(index, dense);
    indices_.push_back(index);
    ticks_.push_back(ChangeTicks::at(tick));
    return dense;
}

void StorageBase::remove_all_slots()
{
    indices_.remove_all();
    ticks_.clear();
    sparse_.reset_all();
}

void StorageBase::clear_slots()
{
    indices_.clear();
    ticks_.clear();
    sparse_.clear();
}

} // namespace core
