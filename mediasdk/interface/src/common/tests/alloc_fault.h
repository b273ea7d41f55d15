// Fails one allocation of the calling thread, so that a test can walk every
// allocation of a library call: count them once, then fail the first, the
// second, ... in turn. A test program that links this gets its global
// operator new from here.
#pragma once

#include "zu_device.h"

#include <cstddef>

namespace libtest {

// While alive, the `nth` allocation (from 1) the calling thread makes
// throws std::bad_alloc; the others succeed.
class FailNthAllocation {
  public:
    explicit FailNthAllocation(size_t nth);
    ~FailNthAllocation();
    FailNthAllocation(const FailNthAllocation &) = delete;
    FailNthAllocation &operator=(const FailNthAllocation &) = delete;

    // The thread got as far as the failing allocation.
    bool reached() const;
};

// The dispatcher's calls, with the calling thread's allocations neither
// counted nor failed while in them: what the unit serving a command
// allocates is the kernel's, not the library's.
const zu::DeviceOps &unwatched_dispatch_ops();

} // namespace libtest
