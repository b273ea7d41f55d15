// The libraries' functions are called from C and their threads end in the
// system's thread start: nothing the C++ inside them throws (a thread or a
// lock the system refuses, memory) may leave either.
#pragma once

#include "zu_defs.h"

namespace zu {

// The result of `body`, or `failure` when it threw.
template <typename Body> ZU_S32 no_throw(ZU_S32 failure, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Runs a thread's `body`; what it throws ends the thread quietly.
template <typename Body> void run_no_throw(Body &&body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace zu
