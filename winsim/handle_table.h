// Handles that a winsim DLL hands out: fresh values that are never reused within a run, so
// a handle the DLL did not hand out, or one already closed, is recognised as such.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace winsim {

// The values of every table come from one counter, so a handle of one kind is no handle
// of another.
inline std::uintptr_t fresh_handle_value() {
    static std::atomic<std::uintptr_t> next{0x1000};
    return next.fetch_add(4);
}

template <typename T>
class HandleTable {
  public:
    std::uintptr_t add(std::shared_ptr<T> object) {
        const std::uintptr_t value = fresh_handle_value();
        std::lock_guard<std::mutex> hold(mutex_);
        objects_[value] = std::move(object);
        return value;
    }

    // The object of an open handle; null for any other value.
    std::shared_ptr<T> find(std::uintptr_t value) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = objects_.find(value);
        return found == objects_.end() ? nullptr : found->second;
    }

    // Closes the handle; gives its object, or null when it was not open.
    std::shared_ptr<T> take(std::uintptr_t value) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = objects_.find(value);
        if (found == objects_.end())
            return nullptr;
        std::shared_ptr<T> object = std::move(found->second);
        objects_.erase(found);
        return object;
    }

  private:
    std::mutex mutex_;
    std::map<std::uintptr_t, std::shared_ptr<T>> objects_;
};

}  // namespace winsim
