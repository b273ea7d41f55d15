// zelvoxd: the device's single long-running program. Starts the clock and the
// assistant application, waits for the application to end or for a stop
// signal, and shuts both down.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <initializer_list>

#include "MTD_Manage.h"
#include "ai_app.h"
#include "chronelume.h"
#include "chronelume_outside.h"
#include "envutils.h"
#include "zelvoxd_options.h"

namespace {

// Set by the stop-signal handler; read by the wait loop.
volatile sig_atomic_t g_got_signal = 0;

void on_stop_signal(int)
{
    g_got_signal = 1;
}

bool install_stop_handler(int sig)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    return sigaction(sig, &action, nullptr) == 0;
}

void green_line(const char *format, const char *value)
{
    printf("\33[1;32m");
    printf(format, value);
    printf("\33[0m");
}

void print_banner()
{
    static const char dashes[] = "\n--------------------------------------";
    green_line("%s\n", dashes);
    green_line("board name:%s\n", "BRAND_ID_VELOR_module");
    green_line("model name:%s\n", "VELOR_R5T8_MODULE_CN");
    green_line("brand name:%s\n", "VELOR");
    green_line("app version:%s\n", "Marzel_V00.80 ");
    green_line("system verson:%s\n", "R5T8_V00.00");
    green_line("build time:%s\n", "Build Time:" __DATE__ "," __TIME__);
    green_line("%s\n", dashes);
}

// The device identity store: a store object for each access.
int identity_read(const char *key, char *buf, int len)
{
    MTD_Manage store;
    return store.Read(key, buf, len);
}

int identity_write(const char *key, const char *value)
{
    MTD_Manage store;
    return store.Write(key, value);
}

void hand_pieces_to_clock()
{
    kvx::OutsidePieces pieces;
    pieces.env_init = envutils_init;
    pieces.env_set = envutils_set;
    pieces.env_save = envutils_save;
    pieces.identity_read = identity_read;
    pieces.identity_write = identity_write;
    kvx::set_outside_pieces(pieces);
}

void sleep_one_second()
{
    // A stop signal cuts the sleep short; the rest is not slept.
    struct timespec one = {1, 0};
    nanosleep(&one, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    // Threads print too: whole lines keep the log readable through a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("\n zelvoxd entry at [%5lu.%06lu]s\n", static_cast<unsigned long>(now.tv_sec),
           static_cast<unsigned long>(now.tv_nsec / 1000));
    print_banner();

    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);

    // Lives for the whole run: the assistant application keeps its address.
    AI_PCM_Data_t record;
    zelvoxd_record_defaults(&record);
    int key_test = 0;
    if (zelvoxd_parse_options(argc, argv, &record, &key_test) == ZELVOXD_HELP) {
        const char *slash = strrchr(argv[0], '/');
        zelvoxd_print_help(slash ? slash + 1 : argv[0]);
        return 0;
    }

    // Stop signals go to this thread only (its sleep is what they cut
    // short): threads started before the wait loop inherit the block.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    bool stop = false;
    puts("start zelvoxd #1");
    _KVX_Device_Init();
    hand_pieces_to_clock();
    if (KVX_Main_Enter(key_test ? KVX_MAIN_FLAG_KEY_TEST : 0) != 0) {
        puts("Main_work error,exit");
        goto end;
    }

    puts("start zelvoxd #2");
    for (int sig : {SIGTERM, SIGINT}) {
        if (!install_stop_handler(sig)) {
            puts("Error!!,signal fail");
            stop = true;
        }
    }

    puts("start zelvoxd #3");
    if (!AIOzmiraApp::GetInstance()->Build(&record)) {
        puts("AI Build error,exit");
        // No clock thread may outlive main.
        KVX_Main_Exit();
        goto end;
    }

    puts("start zelvoxd #4");
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    for (;;) {
        if (stop || g_got_signal)
            break;
        if (AIOzmiraApp::GetInstance()->IsExit())
            break;
        sleep_one_second();
    }
    if (g_got_signal)
        puts("Error!!,get signal to exit");

    AIOzmiraApp::GetInstance()->Destroy();
    puts("ai exit");
    KVX_Main_Exit();

end:
    puts("start zelvoxd end");
    return 0;
}
