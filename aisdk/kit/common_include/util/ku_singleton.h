// Process-wide instance created on first use and destroyed at exit; a use
// after that destruction creates it again (and that one lives on).
#pragma once

#include <cassert>
#include <cstdlib>
#include <atomic>
#include <mutex>

namespace qif {

// Creation and destruction form one policy, so the way an object is freed always matches the way
// it was made.
template <typename T> struct CreateUsingNew {
    static T *create() { return new T(); }
    static void destroy(T *t) { delete t; }
};

template <typename T> struct PhoneixLifetime {
    static void scheduleDestruction(void (*fn)()) { std::atexit(fn); }
};

template <typename T, template <class> class CreatePolicy = CreateUsingNew,
          template <class> class LifetimePolicy = PhoneixLifetime>
class KU_Singleton {
  public:
    static T *getInstance()
    {
        // Pairs with the release store below: a thread that sees the pointer also sees the
        // finished object, without taking the lock.
        T *p = _pInstance.load(std::memory_order_acquire);
        if (p) {
            return p;
        }
        std::lock_guard<std::mutex> guard(lock());
        // Checked again because another thread may have created it while this one waited; the
        // mutex already gives the ordering.
        p = _pInstance.load(std::memory_order_relaxed);
        if (!p) {
            bool again = _destroyed;
            _destroyed = false;
            // Runs with the lock held, so T's constructor must not call getInstance() for the same
            // singleton.
            p = CreatePolicy<T>::create();
            _pInstance.store(p, std::memory_order_release);
            // The exit handler is registered once; an instance created after destruction gets
            // none.
            if (!again && !_scheduled) {
                _scheduled = true;
                LifetimePolicy<T>::scheduleDestruction(&destroySingleton);
            }
        }
        return p;
    }

    static void destroySingleton()
    {
        assert(!_destroyed);
        T *p = _pInstance.exchange(nullptr);
        CreatePolicy<T>::destroy(p);
        _destroyed = true;
    }

  protected:
    KU_Singleton() {}

  private:
    static std::mutex &lock()
    {
        // A local static is built on first use, so static initialisers elsewhere can already call
        // getInstance().
        static std::mutex m;
        return m;
    }
    static std::atomic<T *> _pInstance;
    static bool _destroyed;
    static bool _scheduled;
};

// As template members these can be defined in a header, with one set per combination of arguments.
template <typename T, template <class> class C, template <class> class L>
std::atomic<T *> KU_Singleton<T, C, L>::_pInstance(nullptr);
template <typename T, template <class> class C, template <class> class L>
bool KU_Singleton<T, C, L>::_destroyed = false;
template <typename T, template <class> class C, template <class> class L>
bool KU_Singleton<T, C, L>::_scheduled = false;

} // namespace qif
