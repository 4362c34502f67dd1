#pragma once
// Typed asset stores with reference-counted handles. An asset lives while a strong Handle to it
// exists; `free_unused()` drops, right now, every asset whose last handle is gone (App also runs
// it for every store at the end of each frame, in Last).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace core {

template <class T>
struct AssetId {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;
    friend bool operator==(AssetId, AssetId) = default;
};

template <class T>
class Handle {
public:
    Handle() = default;
    bool valid() const { return id_ != nullptr; }
    AssetId<T> id() const { return id_ ? *id_ : AssetId<T>{}; }
    friend bool operator==(const Handle& a, const Handle& b) { return a.id() == b.id(); }

private:
    template <class>
    friend class Assets;
    explicit Handle(std::shared_ptr<const AssetId<T>> id) : id_(std::move(id)) {}
    std::shared_ptr<const AssetId<T>> id_;
};

template <class T>
class Assets {
public:
    Handle<T> add(T value)
    {
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& slot = slots_[index];
        slot.value.emplace(std::move(value));
        auto id = std::make_shared<const AssetId<T>>(AssetId<T>{index, slot.generation});
        slot.tracker = id;
        ++len_;
        return Handle<T>(std::move(id));
    }

    const T* get(AssetId<T> id) const
    {
        const Slot* slot = find(id);
        return slot ? &*slot->value : nullptr;
    }
    T* get_mut(AssetId<T> id)
    {
        const Slot* slot = find(id);
        return slot ? const_cast<T*>(&*slot->value) : nullptr;
    }
    const T* get(const Handle<T>& h) const { return get(h.id()); }
    T* get_mut(const Handle<T>& h) { return get_mut(h.id()); }
    bool contains(AssetId<T> id) const { return find(id) != nullptr; }
    std::size_t len() const { return len_; }

    // Removes an asset now, whatever handles remain (they then find nothing).
    std::optional<T> remove(AssetId<T> id)
    {
        if (!find(id))
            return std::nullopt;
        std::optional<T> out = std::move(slots_[id.index].value);
        release(id.index);
        return out;
    }

    // Frees every asset whose last handle is gone. Returns how many were freed.
    std::size_t free_unused()
    {
        std::size_t freed = 0;
        for (std::uint32_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].value && slots_[i].tracker.expired()) {
                release(i);
                ++freed;
            }
        }
        return freed;
    }

    void for_each(const std::function<void(AssetId<T>, const T&)>& visit) const
    {
        for (std::uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value)
                visit(AssetId<T>{i, slots_[i].generation}, *slots_[i].value);
    }

private:
    struct Slot {
        std::optional<T> value;
        std::weak_ptr<const AssetId<T>> tracker;
        std::uint32_t generation = 0;
    };
    const Slot* find(AssetId<T> id) const
    {
        if (id.index >= slots_.size())
            return nullptr;
        const Slot& slot = slots_[id.index];
        return slot.value && slot.generation == id.generation ? &slot : nullptr;
    }
    void release(std::uint32_t index)
    {
        Slot& slot = slots_[index];
        slot.value.reset();
        slot.tracker.reset();
        ++slot.generation;
        free_.push_back(index);
        --len_;
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t len_ = 0;
};

} // namespace core
