// Start and stop of the clock application inside the main program's
// process: the main threads, the start-up sequence, and small timing and
// string utilities shared by the clock's modules.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "chronelume.h"

extern "C" {

// 1 while the clock runs, 0 asks every clock loop to end. Written only by
// KVX_Main_Enter and KVX_Main_Exit; read by every loop (hence atomic).
extern std::atomic<int> g_chronelume_thread_run_flag;

// Ids of the main threads; 0 when not running.
extern pthread_t g_TidMainSensor;
extern pthread_t g_TidMainKeyManager;
extern pthread_t g_TidMainScreen;
extern pthread_t g_TidMainServer;
extern pthread_t g_TidMainAlarm;
extern pthread_t g_TidMainDispatch;

int KVX_Startup_Enter(void);
int KVX_Startup_Join(void);
int KVX_Startup_Exit(void);

int check_is_test_mode(void);

void kvx_msleep(unsigned int ms);
void kvx_waitms(unsigned int ms);
unsigned int kvx_strpos(const char *text, const char *pattern, unsigned int start);
char *kvx_substr(const char *text, unsigned int start, unsigned int count, char *out);
void kvx_rand_numstr(char *out, int count);

} // extern "C"

namespace kvx {

// What the start-up sequence and the main threads call in other modules.
struct MainCollaborators {
    int (*start_wifi)(void);
    int (*exit_wifi_config)(void);
    int (*play_prompt)(const char *name);
    void (*show_hello)(int with_text);
    void (*show_time_line)(unsigned short icons, const char *time, const char *info, int colon,
                           int am_pm);
    int (*player_deinit)(void);
    int (*key_handler)(uint16_t mv, uint32_t ms);
};
// Installs `collaborators` (kept by address; nullptr: the clock's own
// modules).
void set_main_collaborators(const MainCollaborators *collaborators);

} // namespace kvx
