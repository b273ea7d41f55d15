// A hook that only test builds (AISDK_TEST_HOOKS) compile in: set on a
// test's thread, run on whichever SDK thread reaches it.
#ifndef AISDK_UTILS_TEST_HOOK_H
#define AISDK_UTILS_TEST_HOOK_H

#include <functional>
#include <mutex>
#include <utility>

namespace AISDK {

template <typename... Args> class TestHook {
  public:
    // Empty: nothing runs.
    void set(std::function<void(Args...)> hook)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _hook = std::move(hook);
    }
    // Runs a copy, so that a hook that waits blocks neither set nor others.
    void operator()(Args... args)
    {
        std::function<void(Args...)> hook;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            hook = _hook;
        }
        if (hook) {
            hook(args...);
        }
    }

  private:
    std::mutex _mutex; // guards _hook
    std::function<void(Args...)> _hook;
};

} // namespace AISDK

#endif
