/*
 * Drives a five-step hardware test from a stream of key events and idle calls. KVX_factory_test
 * takes g_machine_mutex and runs the current step once; an OK press raises the step number, and
 * the entry actions of the new step run on the following call. Step 4 leaves connecting to a
 * thread, while the caller polls the station state and passes it on through the atomic
 * g_connected. That thread must never take g_machine_mutex, because the OK that ends step 4 joins
 * it with the mutex held. KVX_factory_test_Init puts the machine back to step 0.
 */
#include "kvx_factory_test.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "chronelume.h"
#include "kvx_bt.h"
#include "kvx_guarded.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_stop.h"
#include "kvx_storage.h"
#include "kvx_wifi.h"
#include "zu_bsp.h"

namespace {

constexpr const char *kTestSsid = "chronelume";
constexpr const char *kBuildText = "Build Time:" __DATE__ "," __TIME__;
constexpr int kBlinkPeriod = 29;
constexpr int kPirForget = 10;
constexpr int kLightEvery = 10;
constexpr int kDoneCalls = 150;
constexpr int kTestContrast = 7;
constexpr int kNormalContrast = 3;
constexpr int64_t kAttemptPassMs = 1000;

// Outlives the exit handlers: a thread that is never joined may still read it.
kvx::Guarded<kvx::FactorySettings> &held_settings()
{
    static auto *held = new kvx::Guarded<kvx::FactorySettings>;
    return *held;
}

// Step machine state: used by the one caller thread that feeds the keys.
struct Machine {
    int step = 0;
    int set_up = 0;      // step whose entry actions ran
    int counter = 0;     // calls in the current step
    bool all_on = false; // blink phase of step 1
    // Detections since the sensor was last forgotten. Two are needed before it is shown as
    // detected, so a single stray reading has no effect.
    int hits[2] = {0, 0};
    bool active[2] = {false, false};
    int last_motion[2] = {0, 0};
};

std::mutex g_machine_mutex;
Machine g_machine; // guarded by g_machine_mutex

std::atomic<int> g_connected{0}; // written by the caller, read by the test thread

std::mutex g_thread_mutex;
pthread_t g_thread;
bool g_thread_joinable = false; // guarded by g_thread_mutex
kvx::StopToken &thread_stop()
{
    static kvx::StopToken *stop = new kvx::StopToken; // the thread may outlive statics
    return *stop;
}

void delete_wifi_conf()
{
    const std::string path = kvx::data_path("wifi.conf");
    if (kvx::file_exists(path)) {
        printf("factory_test_exit :delete file: %s ---------------------------------\r\n",
               path.c_str());
        unlink(path.c_str());
    }
}

void start_thread()
{
    std::lock_guard<std::mutex> lock(g_thread_mutex);
    if (g_thread_joinable)
        return;
    // stop_thread leaves its request standing in the token, so it is reset before the new thread
    // exists and can look at it.
    thread_stop().reset();
    g_thread_joinable = pthread_create(&g_thread, nullptr, thread_factory_test_wifi, nullptr) == 0;
}

// The handle is copied and the flag cleared under the lock, so two callers cannot join the same
// thread. The join runs outside the lock and lasts until the current pass of the thread is over, a
// connect attempt included.
void stop_thread()
{
    pthread_t tid;
    {
        std::lock_guard<std::mutex> lock(g_thread_mutex);
        thread_stop().request();
        if (!g_thread_joinable)
            return;
        tid = g_thread;
        g_thread_joinable = false;
    }
    pthread_join(tid, nullptr);
}

// Builds nine characters: a four-digit prefix, three letters of the month and two places for the
// day. __DATE__ pads a day below 10 with a space, so the length does not change.
std::string build_info()
{
    std::string info = "0162-----";
    info.replace(0, 4, "0080");
    const char *marker = strstr(kBuildText, "Time:");
    if (marker && strlen(marker + 5) >= 6) {
        const char *date = marker + 5; // "Mmm dd yyyy"
        info.replace(4, 3, date, 3);
        info.replace(7, 2, date + 4, 2);
    }
    return info;
}

// Step 2: both presence sensors, and every tenth call the light sensor.
void evaluate_sensors(Machine &m, int count)
{
    bool detected[2];
    for (int i = 0; i < 2; ++i) {
        int state = 0;
        if (ZU_PIR_GetStatusByIndex(i, &state) == 0 && state == 1) {
            m.last_motion[i] = count;
            m.active[i] = true;
            ++m.hits[i];
        }
        detected[i] = m.hits[i] >= 2;
        // A sensor last seen at call 12 keeps its hits at call 22 (difference 10) and loses them
        // at call 23 (difference 11).
        if (count - m.last_motion[i] > kPirForget) {
            m.active[i] = false;
            m.hits[i] = 0;
        }
    }
    if (count % kLightEvery != 0)
        return;
    double volts = 0;
    ZU_ADC_ReadLightSensor(&volts);
    // 3 V is full scale: 1.5 V gives 50, while 3.3 V gives 110 and is cut to 100.
    int percent = static_cast<int>(volts * 100 / 3);
    if (percent > 100)
        percent = 100;
    char info[24];
    snprintf(info, sizeof info, "   %3d   ", percent);
    KVX_Screen_InfoPack(info);
    KVX_Screen_TimeClear();
    KVX_Screen_Show_O((detected[0] ? 1 : 0) | (detected[1] ? 2 : 0));
}

// A failed status query leaves the icon and g_connected as they were, so it does not make the
// thread connect again.
void wifi_icon_from_station()
{
    ZU_WLAN_Status_t status;
    if (ZU_WLAN_GetStatus(&status) != 0)
        return;
    if (strncmp(status.wpa_state, "COMPLETED", sizeof status.wpa_state) == 0) {
        KVX_Screen_IconPack(KVX_ICON_WIFI);
        g_connected = 1;
    } else {
        KVX_Screen_IconUnpack(KVX_ICON_WIFI);
        g_connected = 0;
    }
}

// Runs the current step once; OK then moves on to the next step.
void run_step(Machine &m, bool ok)
{
    const bool entering = m.set_up != m.step;
    m.set_up = m.step;
    switch (m.step) {
    case 1:
        if (entering) {
            m.counter = 0;
            KVX_Screen_ShowAll();
            m.all_on = true;
            ZU_SetScreenContrast(kTestContrast);
        }
        // The first call finds counter 0 and flips all_on at once, so the step begins with a blank
        // display. The next flip, to everything lit, comes 29 calls later.
        if (m.counter++ % kBlinkPeriod == 0) {
            m.all_on = !m.all_on;
            if (m.all_on) {
                KVX_Screen_ShowAll();
            } else {
                KVX_Screen_Clear();
                KVX_Screen_Show();
            }
        }
        break;
    case 2:
        if (entering) {
            m.counter = 0;
            KVX_Screen_Clear();
        }
        evaluate_sensors(m, m.counter);
        ++m.counter;
        KVX_Screen_Show();
        break;
    case 3:
        if (entering) {
            KVX_Screen_Clear();
            KVX_Screen_InfoPack(build_info().c_str());
            KVX_Screen_TimePack(" bT ");
        }
        if (KVX_Clock_StatusBt_Get() != 0)
            KVX_Screen_IconPack(KVX_ICON_BT);
        else
            KVX_Screen_IconUnpack(KVX_ICON_BT);
        KVX_Screen_Show();
        break;
    case 4:
        if (entering) {
            // Cleared before the thread starts: a 1 left from an earlier run would make its first
            // pass skip the connect.
            g_connected = 0;
            KVX_Screen_Clear();
            KVX_Screen_InfoPack("     WIFI");
            KVX_Screen_Show();
            delete_wifi_conf();
            exit_wifi_config();
            start_thread();
        }
        wifi_icon_from_station();
        KVX_Screen_Show();
        // The thread has to be gone before step 5 shuts the radio down, or it could bring it up
        // again. A call that both enters this step and carries OK starts and joins the thread in
        // one go.
        if (ok)
            stop_thread();
        break;
    case 5:
        if (entering) {
            m.counter = 0;
            QO_Bt_Send(AT_CMD_DISCONNECT, 0);
            delete_wifi_conf();
            exit_wifi_config();
            kvx::wifi_radio_deinit();
            KVX_Clock_Reset();
            KVX_Screen_Clear();
            KVX_Screen_InfoPack("   DONE  ");
            KVX_Screen_Show();
        }
        // The first 150 calls only count. From call 151 on, the display is given back if it is
        // still held, and the normal contrast is set.
        if (m.counter++ >= kDoneCalls) {
            if (KVX_CHRL_CLOCK_STATUS != KVX_CHRL_STATUS_IDLE)
                kvx_splck_give_back("factory_test_exit");
            ZU_SetScreenContrast(kNormalContrast);
        }
        // Returns past the advance at the end, so OK cannot move beyond the last step.
        return;
    default:
        return;
    }
    if (ok)
        ++m.step;
}

} // namespace

namespace kvx {

FactorySettings factory_settings()
{
    return held_settings().get();
}

void set_factory_settings(const FactorySettings &value)
{
    held_settings().set(value);
}

int factory_test_step()
{
    std::lock_guard<std::mutex> lock(g_machine_mutex);
    return g_machine.step;
}

} // namespace kvx

extern "C" {

int KVX_factory_test_Init(void)
{
    std::lock_guard<std::mutex> lock(g_machine_mutex);
    g_machine = Machine();
    return 0;
}

int KVX_factory_test(int key, int value)
{
    std::lock_guard<std::mutex> lock(g_machine_mutex);
    Machine &m = g_machine;
    // The first call after init only opens step 1. Its key is not looked at, so an OK in that call
    // cannot finish the display test.
    if (m.step == 0) {
        m.step = 1;
        return 0;
    }
    run_step(m, key == 1 && value == 1);
    return 0;
}

void *thread_factory_test_wifi(void *)
{
    prctl(PR_SET_NAME, "factory_test_wifi", 0, 0, 0);
    kvx::StopToken &stop = thread_stop();
    // Copied once per thread: settings changed later count for the next thread that step 4 starts.
    const std::string passwd = kvx::factory_settings().passwd;
    int pass = 0;
    do {
        if (g_connected == 0 && pass % 5 == 0) {
            kvx::wifi_radio_deinit();
            wlan_init();
            printf("factory_test_wifi connect %s\n", kTestSsid);
            int ret = wlan_connect(kTestSsid, 0, 0, passwd.c_str());
            printf("factory_test_wifi wlan_connect ret:%d \n", ret);
            ++pass;
        } else {
            // While connected, pass stays 0, so a lost connection is tried again on the next pass.
            pass = 0;
        }
    } while (stop.wait_ms(kAttemptPassMs));
    return nullptr;
}

} // extern "C"
