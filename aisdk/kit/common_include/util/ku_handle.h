// Intrusive reference counting: objects shared between threads derive from
// KU_HandleBaseT and travel in KU_AutoPtr.
#pragma once

#include <atomic>

#include "util/KU_Exception.h"
#include "util/ku_atomic.h"

namespace qif {

// The count lives in the object and starts at 0; the first KU_AutoPtr makes it 1. Separate
// pointers may thus be made from the same raw pointer and still share one count.
template <typename T = KU_Atomic> class KU_HandleBaseT {
  public:
    virtual ~KU_HandleBaseT() {}

    void incRef() { _atomic.inc_fast(); }
    void decRef()
    {
        // Only the caller that brings the count to 0 reaches the exchange, which also marks the
        // object. A KU_AutoPtr made to it during its destructor would go from 0 to 1 and back, and
        // the mark stops a second delete.
        if (_atomic.dec_fast() == 0 && !_noDelete.exchange(true)) {
            delete this;
        }
    }
    int getRef() const { return _atomic.get(); }
    // A handle living on the stack or in a static must never be deleted.
    void setNoDelete(bool b) { _noDelete = b; }

  protected:
    KU_HandleBaseT() : _noDelete(false) {}
    // References belong to one object, so a copy starts with its own count of 0.
    KU_HandleBaseT(const KU_HandleBaseT &) : _noDelete(false) {}
    KU_HandleBaseT &operator=(const KU_HandleBaseT &) { return *this; }

  private:
    T _atomic;
    std::atomic<bool> _noDelete;
};

// Each non-empty instance accounts for one reference. The count is atomic but _ptr is not, so
// threads should hold their own copies or lock around a shared instance.
template <typename T> class KU_AutoPtr {
  public:
    typedef T element_type;

    // Wrapping an object whose count is still 0, such as this inside a constructor, deletes it
    // when the temporary pointer goes.
    KU_AutoPtr(T *p = nullptr) : _ptr(p)
    {
        if (_ptr) {
            _ptr->incRef();
        }
    }
    template <typename Y> KU_AutoPtr(const KU_AutoPtr<Y> &r) : _ptr(r.get())
    {
        if (_ptr) {
            _ptr->incRef();
        }
    }
    // The template above never serves as copy constructor; without this one the default would copy
    // the pointer and not count it.
    KU_AutoPtr(const KU_AutoPtr &r) : _ptr(r._ptr)
    {
        if (_ptr) {
            _ptr->incRef();
        }
    }
    ~KU_AutoPtr()
    {
        if (_ptr) {
            _ptr->decRef();
        }
    }

    KU_AutoPtr &operator=(T *p)
    {
        if (_ptr != p) {
            if (p) {
                // The new object is counted before the old is released, since the old may hold the
                // last other reference to it.
                p->incRef();
            }
            T *old = _ptr;
            _ptr = p;
            if (old) {
                old->decRef();
            }
        }
        return *this;
    }
    KU_AutoPtr &operator=(const KU_AutoPtr &r) { return *this = r._ptr; }
    template <typename Y> KU_AutoPtr &operator=(const KU_AutoPtr<Y> &r)
    {
        return *this = static_cast<T *>(r.get());
    }

    // Downcast as the callers' result interfaces need; empty when the type differs.
    template <typename Y> static KU_AutoPtr dynamicCast(const KU_AutoPtr<Y> &r)
    {
        return KU_AutoPtr(dynamic_cast<T *>(r.get()));
    }

    // Adds no reference, so the result is valid only while some KU_AutoPtr holds the object.
    T *get() const { return _ptr; }
    T *operator->() const
    {
        if (!_ptr) {
            throw KU_AutoPtrNull_Exception("autoptr null handle error");
        }
        return _ptr;
    }
    T &operator*() const { return *operator->(); }
    explicit operator bool() const { return _ptr != nullptr; }
    // Both references merely change hands, so no count moves.
    void swap(KU_AutoPtr &other)
    {
        T *tmp = other._ptr;
        other._ptr = _ptr;
        _ptr = tmp;
    }

  private:
    T *_ptr;
};

template <typename T, typename U>
inline bool operator==(const KU_AutoPtr<T> &a, const KU_AutoPtr<U> &b)
{
    return a.get() == b.get();
}
template <typename T, typename U>
inline bool operator!=(const KU_AutoPtr<T> &a, const KU_AutoPtr<U> &b)
{
    return a.get() != b.get();
}
template <typename T, typename U>
inline bool operator<(const KU_AutoPtr<T> &a, const KU_AutoPtr<U> &b)
{
    return a.get() < b.get();
}

} // namespace qif
