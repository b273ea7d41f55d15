// Blocking FIFO between threads. A push wakes one waiting consumer once the
// producer has released the queue.
#pragma once

#include <cassert>
#include <climits>
#include <cstddef>
#include <deque>

#include "util/ku_monitor.h"
#include "util/ku_thread_cond.h"
#include "util/ku_thread_mutex.h"

namespace qif {

template <typename T, typename D = std::deque<T>>
class KU_ThreadQueue : protected KU_Monitor<KU_ThreadMutex, KU_ThreadCond> {
  public:
    typedef KU_Monitor<KU_ThreadMutex, KU_ThreadCond> Monitor;
    typedef D queue_type;
    // pop_front's wait without limit.
    static constexpr size_t kWaitForever = static_cast<size_t>(-1);

    KU_ThreadQueue() : _size(0) {}

    void push_back(const T &t)
    {
        {
            Monitor::Lock guard(*this);
            _queue.push_back(t);
            ++_size;
        }
        notifyOneReleased();
    }
    void push_front(const T &t)
    {
        {
            Monitor::Lock guard(*this);
            _queue.push_front(t);
            ++_size;
        }
        notifyOneReleased();
    }

    // ms 0: no wait; kWaitForever: no limit; else at most ms milliseconds.
    bool pop_front(T &t, size_t ms = 0)
    {
        Monitor::Lock guard(*this);
        if (_queue.empty()) {
            if (ms == 0) {
                return false;
            }
            if (ms == kWaitForever) {
                wait();
            } else if (!timedWait(ms > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                                    : static_cast<int>(ms))) {
                return false;
            }
            // A spurious wake or a faster consumer leaves it empty.
            if (_queue.empty()) {
                return false;
            }
        }
        t = _queue.front();
        _queue.pop_front();
        assert(_size > 0);
        --_size;
        return true;
    }

    // Swaps the whole content into q (expected empty); false when there was none.
    bool takeAll(D &q)
    {
        Monitor::Lock guard(*this);
        if (_queue.empty()) {
            return false;
        }
        _queue.swap(q);
        _size = static_cast<unsigned int>(_queue.size());
        return true;
    }

    void clear()
    {
        Monitor::Lock guard(*this);
        _queue.clear();
        _size = 0;
    }

    size_t size() const
    {
        Monitor::Lock guard(*this);
        return _size;
    }
    bool empty() const { return size() == 0; }

    // Wakes every waiting consumer, e.g. so a worker can see its stop flag.
    void notifyAllWaiters()
    {
        Monitor::Lock guard(*this);
        notifyAll();
    }

  private:
    D _queue;           // guarded by the monitor
    unsigned int _size; // guarded by the monitor
};

} // namespace qif
