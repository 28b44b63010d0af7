#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace sondex::client::util {

/// A shared_ptr that several threads read and replace, each access atomic. It stands in for
/// std::atomic<std::shared_ptr<T>>, whose load in libstdc++ 12 releases its internal lock with
/// relaxed order: the loader's read of the stored pointer is not ordered before a concurrent
/// store's write of it, a data race that ThreadSanitizer reports and that may pair one object's
/// pointer with another's reference count. A replaced value is released after the lock is let
/// go, so its destructor may take time or take other locks.
template <class T>
class SharedSlot {
 public:
  SharedSlot() = default;
  explicit SharedSlot(std::shared_ptr<T> value) : value_(std::move(value)) {}
  SharedSlot(const SharedSlot&) = delete;
  SharedSlot& operator=(const SharedSlot&) = delete;

  std::shared_ptr<T> load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void store(std::shared_ptr<T> value) { exchange(std::move(value)); }

  /// Stores `value` and returns the value it replaces.
  std::shared_ptr<T> exchange(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_.swap(value);
    return value;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;  // guarded by mutex_
};

}  // namespace sondex::client::util
