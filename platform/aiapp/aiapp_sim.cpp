// Substitute assistant application: scripted by a test (directly, or through
// the environment for a program the test starts), records every call and the
// audio-capture record it was built from.
#include "aiapp_sim.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <sstream>

namespace {

// The defaults describe an application that builds and never ends by itself; an empty log_path
// means no log file.
struct Script {
    bool build_ok = true;
    int exit_after = 0; // IsExit true from this call on; 0 never
    int term_after = 0; // SIGTERM to the own process at this IsExit call
    std::string log_path;
};

// State of the one simulated application, shared by the methods and the test controls and guarded
// by the mutex. The record is the caller's pointer from the last Build, not a copy.
struct App {
    std::mutex mutex;
    Script script;
    bool script_read = false;
    int polls = 0;
    AI_PCM_Data_t *record = nullptr;
    // The latest calls only: the device polls IsExit for as long as it runs.
    std::deque<std::string> calls;
};

constexpr size_t kKeptCalls = 1000;

App &app()
{
    static App a;
    return a;
}

// Splits at commas, then at the first '=': "build=0,exit_after=3" makes Build fail and IsExit true
// from call 3. A value may hold '=' but no comma. Words without '=' and unknown keys are skipped,
// and a number atoi cannot read becomes 0, which means never.
Script script_from_environment()
{
    Script s;
    const char *text = getenv("AIAPP_SIM_SCRIPT");
    if (!text)
        return s;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, ',');) {
        size_t eq = word.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = word.substr(0, eq);
        std::string value = word.substr(eq + 1);
        if (key == "build")
            s.build_ok = value != "0";
        else if (key == "exit_after")
            s.exit_after = atoi(value.c_str());
        else if (key == "term_after")
            s.term_after = atoi(value.c_str());
        else if (key == "log")
            s.log_path = value;
    }
    return s;
}

// Caller holds the mutex.
void record_call(App &a, const std::string &line)
{
    // The environment is read at the first recorded call, so callers must record before they look
    // at the script.
    if (!a.script_read) {
        a.script = script_from_environment();
        a.script_read = true;
    }
    if (a.calls.size() >= kKeptCalls)
        a.calls.pop_front();
    a.calls.push_back(line);
    if (a.script.log_path.empty())
        return;
    // Opening and closing for each line puts it in the file at once, so it survives if the process
    // is ended by a signal. A file that cannot be opened is skipped.
    if (FILE *f = fopen(a.script.log_path.c_str(), "a")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

} // namespace

extern "C" int _KVX_Device_Init(void)
{
    App &a = app();
    std::lock_guard<std::mutex> lock(a.mutex);
    record_call(a, "_KVX_Device_Init");
    return 0;
}

bool AIBase::Build(AI_PCM_Data_t *data)
{
    App &a = app();
    std::lock_guard<std::mutex> lock(a.mutex);
    record_call(a, "Build");
    if (data)
        record_call(a, aiapp_sim::describe(*data));
    // Polls restart with each Build, so exit_after and term_after count from the latest one. A
    // null record is kept as null and makes Build return false.
    a.record = data;
    a.polls = 0;
    return data && a.script.build_ok;
}

bool AIBase::IsExit()
{
    App &a = app();
    std::lock_guard<std::mutex> lock(a.mutex);
    ++a.polls;
    record_call(a, "IsExit " + std::to_string(a.polls));
    // The line is logged before the signal goes out. Equality sends it once per Build, while the
    // exit test below uses >= and stays true: with exit_after=3, calls 1 and 2 give false, 3 and
    // later true.
    if (a.script.term_after > 0 && a.polls == a.script.term_after)
        kill(getpid(), SIGTERM);
    return a.script.exit_after > 0 && a.polls >= a.script.exit_after;
}

int AIBase::Destroy()
{
    App &a = app();
    std::lock_guard<std::mutex> lock(a.mutex);
    record_call(a, "Destroy");
    return 0;
}

AIOzmiraApp *AIOzmiraApp::GetInstance()
{
    static AIOzmiraApp instance;
    return &instance;
}

namespace aiapp_sim {

void reset()
{
    App &a = app();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.script = Script{};
    a.script_read = true; // a test scripts directly; the environment is not read
    a.polls = 0;
    a.record = nullptr;
    a.calls.clear();
}

// Call reset() first: until the script counts as read, the first recorded call replaces it with
// the environment's and drops this setting.
void set_build_result(bool ok)
{
    App &a = app();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.script.build_ok = ok;
}

void set_exit_after(int polls)
{
    App &a = app();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.script.exit_after = polls;
}

std::vector<std::string> calls()
{
    App &a = app();
    std::lock_guard<std::mutex> lock(a.mutex);
    return std::vector<std::string>(a.calls.begin(), a.calls.end());
}

// Reads through the pointer kept by Build, so the caller's record must still exist, and changes
// made to it since then show up. On false, `out` is left untouched.
bool last_record(AI_PCM_Data_t *out)
{
    App &a = app();
    std::lock_guard<std::mutex> lock(a.mutex);
    if (!a.record || !out)
        return false;
    *out = *a.record;
    return true;
}

// Takes no lock, because Build calls it while holding the mutex, which is not recursive. The flags
// are cast to int since a uint8_t would print as a character, and strnlen stops at the array's end
// when the file name has no terminator.
std::string describe(const AI_PCM_Data_t &r)
{
    std::ostringstream out;
    out << "card=" << r.card << " device=" << r.device << " channel=" << r.channel
        << " rate=" << r.rate << " format=" << r.format << " period_size=" << r.period_size
        << " period_count=" << r.period_count << " bIsSavePcm=" << int(r.bIsSavePcm)
        << " bIsOnlySavePcm=" << int(r.bIsOnlySavePcm) << " bPlayFile=" << int(r.bPlayFile)
        << " bPlayLoop=" << int(r.bPlayLoop) << " volume=" << r.volume << " playFileName="
        << std::string(r.playFileName, strnlen(r.playFileName, sizeof r.playFileName))
        << " ref_card=" << r.ref_card << " ref_device=" << r.ref_device
        << " ref_channel=" << r.ref_channel << " mic_gain=" << r.mic_gain
        << " test_mode=" << r.test_mode;
    return out.str();
}

} // namespace aiapp_sim
