// Minimal stand-ins for clock modules that are not built yet, so the start-up
// code links and runs. Each section goes away when its real module lands.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "chronelume.h"
#include "kvx_bt.h"
#include "kvx_factory_test.h"
#include "kvx_main.h"
#include "kvx_modethread.h"
#include "kvx_storage.h"
#include "kvx_time.h"
#include "kvx_wifi.h"
#include "zu_bsp.h"

extern "C" {

// ---- stand-in: bluetooth (kvx_bt.cpp) ----
int QO_Bt_Send(int command, int volume)
{
    printf("bt send: %d, %d\n", command, volume);
    return 0;
}

// ---- stand-in: wifi (kvx_wifi.cpp) ----
int start_wifid(void)
{
    struct stat st;
    return stat(kvx::data_path("wifi.conf").c_str(), &st) == 0 ? 0 : -1;
}
int exit_wifi_config(void) { return 0; }
int enter_wifi_config(void)
{
    exit_wifi_config();
    KVX_Clock_StatusWifi_Set(1, KVC_SRC_SYS);
    return 0;
}
int enter_wifi_config_show(void) { return enter_wifi_config(); }

// ---- stand-in: factory test (kvx_factory_test.cpp) ----
int KVX_factory_test_Init(void) { return 0; }

// ---- stand-in: ring threads (kvx_mode.cpp) ----
static void *standin_ring(kvx::Mode mode, int64_t length_ms)
{
    kvx::ModeThread &self = kvx::mode_thread(mode);
    self.clr_exit();
    for (int64_t waited = 0; waited < length_ms && self.exit_flag() == 0; waited += 50)
        self.step_sleep(50);
    self.set_exit();
    return nullptr;
}
void *KVX_Mode_WakeupRing(void *) { return standin_ring(kvx::Mode::kAlarm, 300000); }
void *KVX_Mode_SleepRing(void *) { return standin_ring(kvx::Mode::kBedtime, 15000); }
void *KVX_RemderRing(void *) { return standin_ring(kvx::Mode::kReminder, 60000); }
void *KVX_Mode_WakeUpAI(void *) { return standin_ring(kvx::Mode::kWakeLight, 600000); }
void *KVX_Mode_SleepAid(void *) { return standin_ring(kvx::Mode::kSleepAid, 600000); }

}  // extern "C"
