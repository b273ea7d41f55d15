// A value read and replaced whole under its own mutex (a module's settings,
// read by its threads while a test or the start-up replaces them).
#pragma once

#include <mutex>

namespace kvx {

template <typename T> class Guarded {
  public:
    T get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void set(const T &value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = value;
    }

  private:
    mutable std::mutex mutex_;
    T value_{}; // guarded by mutex_
};

} // namespace kvx
