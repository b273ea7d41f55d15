// Waiting for another thread's effect in the kit's tests.
#pragma once

#include "util/ku_thread.h"

namespace kit_test {

// Polls until pred holds; generous so it survives the emulator and sanitizers.
template <typename Pred> bool eventually(Pred pred, int ms = 20000)
{
    for (int waited = 0; waited < ms; waited += 5) {
        if (pred()) {
            return true;
        }
        qif::KU_ThreadControl::sleep(5);
    }
    return pred();
}

} // namespace kit_test
