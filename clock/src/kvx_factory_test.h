// The factory test: walks a production worker through the display, the
// sensors, the build date and the Bluetooth module, a Wi-Fi connection to a
// test access point, and a reset to factory settings, one OK press a step.
#pragma once

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

int KVX_factory_test_Init(void);
// One call of the step machine, with every key event and every idle tick
// while the factory test owns the display. OK short (1, 1) finishes the
// current step. 0.
int KVX_factory_test(int key, int value);
// The test-network thread of step 4.
void *thread_factory_test_wifi(void *arg);

#ifdef __cplusplus
} // extern "C"

namespace kvx {

struct FactorySettings {
    std::string passwd = "90817263"; // the test access point "chronelume"
};

FactorySettings factory_settings();
void set_factory_settings(const FactorySettings &settings);

// Current step (0-5).
int factory_test_step();

} // namespace kvx
#endif
