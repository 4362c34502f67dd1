#pragma once
// A growable array kept in pages of 2^Shift slots, so growing never moves what is already stored.
// Only the first page grows (doubling up to a full page): a short array stays small.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

template <class T, unsigned Shift>
class PagedArray {
public:
    static constexpr std::size_t page_size = std::size_t{1} << Shift;
    static constexpr std::size_t page_mask = page_size - 1;

    PagedArray() = default;
    PagedArray(const PagedArray&) = delete;
    PagedArray& operator=(const PagedArray&) = delete;
    PagedArray(PagedArray&& other) noexcept { swap(other); }
    PagedArray& operator=(PagedArray&& other) noexcept
    {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    ~PagedArray() { clear(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return pages_[i >> Shift][i & page_mask]; }
    const T& operator[](std::size_t i) const { return pages_[i >> Shift][i & page_mask]; }
    T& back() { return (*this)[size_ - 1]; }
    // The page table as it stands: valid until the array grows or shrinks. Loops hold one so the
    // table is read once, not per element.
    struct View {
        T* const* pages = nullptr;
        T& operator[](std::size_t i) const { return pages[i >> Shift][i & page_mask]; }
        // The slots of one page, from index page * page_size on.
        T* page(std::size_t page) const { return pages[page]; }
    };
    View view() const { return View{pages_.data()}; }

    T& push_back(T value)
    {
        if (size_ == capacity_)
            grow();
        T* slot = &(*this)[size_];
        std::construct_at(slot, std::move(value));
        ++size_;
        return *slot;
    }
    void pop_back()
    {
        --size_;
        std::destroy_at(&(*this)[size_]);
    }
    // Drops every element and keeps the pages for what comes next, as pop_back does.
    void remove_all()
    {
        if constexpr (std::is_trivially_destructible_v<T>)
            size_ = 0;
        else
            while (size_ > 0)
                pop_back();
    }
    // Drops every element and gives back every page.
    void clear()
    {
        remove_all();
        for (std::size_t p = 0; p < pages_.size(); ++p)
            release(pages_[p], p == 0 ? std::min(capacity_, page_size) : page_size);
        pages_.clear();
        capacity_ = 0;
    }

private:
    static constexpr std::size_t first_capacity = std::min<std::size_t>(8, page_size);

    void swap(PagedArray& other) noexcept
    {
        std::swap(pages_, other.pages_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    void grow()
    {
        if (capacity_ >= page_size) {
            pages_.push_back(allocate(page_size));
            capacity_ += page_size;
            return;
        }
        const std::size_t grown = capacity_ == 0 ? first_capacity : capacity_ * 2;
        T* page = allocate(grown);
        if (pages_.empty()) {
            pages_.push_back(page);
        } else {
            T* old = pages_[0];
            std::uninitialized_move(old, old + size_, page);
            std::destroy(old, old + size_);
            release(old, capacity_);
            pages_[0] = page;
        }
        capacity_ = grown;
    }
    static T* allocate(std::size_t count)
    {
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{alignof(T)}));
        else
            return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    static void release(T* page, std::size_t count)
    {
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(page, count * sizeof(T), std::align_val_t{alignof(T)});
        else
            ::operator delete(page, count * sizeof(T));
    }

    std::vector<T*> pages_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace core
