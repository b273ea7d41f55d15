// Pending requests keyed by id, expired by age. Ages are measured on the
// monotonic clock so that setting the wall clock neither expires everything
// nor keeps requests forever.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

#include "util/ku_functor.h"
#include "util/ku_handle.h"
#include "util/ku_lock.h"
#include "util/ku_thread_mutex.h"
#include "util/ku_time_provider.h"

namespace qif {

template <typename T>
class KU_TimeoutQueue : public KU_ThreadMutex, public KU_HandleBaseT<KU_Atomic> {
  public:
    typedef KU_Functor<void, KU_TL<T &>> func_type;
    typedef std::function<uint64_t()> clock_type;

    explicit KU_TimeoutQueue(int timeout = 5000, size_t hashSize = 100)
        : _id(0), _timeout(timeout), _destroyed(false), _clock(&KU_TimeProvider::getMonotonicMs)
    {
        _data.reserve(hashSize);
    }
    ~KU_TimeoutQueue() override
    {
        {
            Lock guard(*this);
            _destroyed = true;
        }
        _time.clear();
        _data.clear();
    }

    // Tests run the queue on a clock of their own.
    void setClock(clock_type clock)
    {
        Lock guard(*this);
        _clock = std::move(clock);
    }

    unsigned int nextId()
    {
        Lock guard(*this);
        if (++_id == 0) {
            ++_id;
        }
        return _id;
    }

    void setTimeout(int ms)
    {
        Lock guard(*this);
        _timeout = ms;
    }
    int getTimeout() const
    {
        Lock guard(*this);
        return _timeout;
    }

    bool push(const T &item, unsigned int id)
    {
        Lock guard(*this);
        if (_data.count(id) != 0) {
            return false;
        }
        _time.push_back(TimeNode{id, _clock(), false});
        auto node = std::prev(_time.end());
        _data.emplace(id, Entry{item, node});
        return true;
    }

    T find(unsigned int id, bool erase = false)
    {
        Lock guard(*this);
        auto it = _data.find(id);
        if (it == _data.end()) {
            return T();
        }
        T item = it->second.item;
        if (erase) {
            _time.erase(it->second.node);
            _data.erase(it);
        }
        return item;
    }

    T erase(unsigned int id)
    {
        if (_destroyed) {
            return T();
        }
        return find(id, true);
    }

    // Hands out the oldest item not handed out before; it stays until erased.
    bool pop(T &out)
    {
        Lock guard(*this);
        for (auto &node : _time) {
            if (!node.popped) {
                node.popped = true;
                out = _data.find(node.id)->second.item;
                return true;
            }
        }
        return false;
    }

    // Removes every entry older than the time-out, oldest first, and hands
    // each to f outside the lock (f may call back into the queue).
    void timeout(const func_type &f)
    {
        uint64_t now = currentMs();
        for (;;) {
            T item;
            {
                Lock guard(*this);
                if (_time.empty()) {
                    return;
                }
                const TimeNode &oldest = _time.front();
                if (now < oldest.createMs ||
                    now - oldest.createMs <= static_cast<uint64_t>(_timeout < 0 ? 0 : _timeout)) {
                    return;
                }
                auto it = _data.find(oldest.id);
                item = it->second.item;
                _data.erase(it);
                _time.pop_front();
            }
            try {
                f(item);
            } catch (...) {
                // A failing handler must not stop the scan.
            }
        }
    }

    size_t size() const
    {
        Lock guard(*this);
        return _data.size();
    }

  private:
    typedef KU_LockT<KU_ThreadMutex> Lock;

    struct TimeNode {
        unsigned int id;
        uint64_t createMs;
        bool popped;
    };
    struct Entry {
        T item;
        typename std::list<TimeNode>::iterator node;
    };

    uint64_t currentMs()
    {
        Lock guard(*this);
        return _clock();
    }

  protected:
    // All fields guarded by the mutex this queue is.
    unsigned int _id;

  private:
    int _timeout;
    std::unordered_map<unsigned int, Entry> _data;
    std::list<TimeNode> _time;
    std::atomic<bool> _destroyed;
    clock_type _clock;
};

} // namespace qif
