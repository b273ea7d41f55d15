// The clock's settings in a fresh folder and virtual time, for the clock's
// benchmarks.
#pragma once

#include <stdlib.h>
#include <time.h>

#include "chronelume.h"
#include "kvx_settings_files.h"
#include "kvx_storage.h"
#include "testsupport/tempdir.h"
#include "testsupport/virtual_clock.h"

struct BenchClock {
    explicit BenchClock(time_t start) : clock(start)
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        kvx::set_data_dir(dir.path());
        kvx::settings_forget_for_tests();
        KVX_Clock_Init();
    }
    testsupport::TempDir dir;
    testsupport::VirtualClock clock;
};
