/*
 * Replaces the global operator new and delete of the program it is linked into and makes one
 * chosen allocation throw std::bad_alloc. The throwing and nothrow forms of new both go through
 * allocate(), which runs down a per-thread count that FailNthAllocation sets. The functions in
 * kUnwatchedOps raise a per-thread depth around a dispatcher call, and while that depth is above
 * zero the count stands still.
 */
#include "alloc_fault.h"

#include "zu_dispatch.h"

#include <cstdlib>
#include <new>

namespace {

thread_local size_t t_countdown = 0; // 0: nothing to fail
thread_local bool t_reached = false;
thread_local int t_unwatched = 0; // depth of dispatcher calls

void *allocate(std::size_t size)
{
    // The decrement comes last, so an unarmed or unwatched allocation uses up no count. From 3,
    // two allocations pass, the third reaches 0 and throws, and later ones pass because 0 means
    // unarmed.
    if (t_countdown != 0 && t_unwatched == 0 && --t_countdown == 0) {
        t_reached = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which the check below would take for exhausted memory.
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

struct Unwatched {
    Unwatched() { ++t_unwatched; }
    ~Unwatched() { --t_unwatched; }
};

int unwatched_open(const char *path, int flags)
{
    Unwatched u;
    return zu_dispatch_open(path, flags);
}

int unwatched_ioctl(int fd, unsigned long cmd, void *arg)
{
    Unwatched u;
    return zu_dispatch_ioctl(fd, cmd, arg);
}

int unwatched_close(int fd)
{
    Unwatched u;
    return zu_dispatch_close(fd);
}

const zu::DeviceOps kUnwatchedOps{unwatched_open, unwatched_ioctl, unwatched_close};

} // namespace

namespace libtest {

FailNthAllocation::FailNthAllocation(size_t nth)
{
    // The count belongs to the thread, not the object: a second object on the same thread
    // overwrites it, and 0 arms nothing.
    t_countdown = nth;
    t_reached = false;
}

FailNthAllocation::~FailNthAllocation()
{
    // Disarms a count that was never used up, so later allocations of the thread do not fail.
    t_countdown = 0;
}

bool FailNthAllocation::reached() const
{
    return t_reached;
}

const zu::DeviceOps &unwatched_dispatch_ops()
{
    return kUnwatchedOps;
}

} // namespace libtest

// Every form that pairs with a free() here, so that a sanitizer's runtime
// never sees its own allocation released by this one or the other way round.
void *operator new(std::size_t size)
{
    return allocate(size);
}

void *operator new[](std::size_t size)
{
    return allocate(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
