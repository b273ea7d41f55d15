// Simulated Wi-Fi radio: station and access point of the board, with states
// a test scripts and a log of what the clock asked for.
#include "zu_wlan_sim.h"

#include <stdio.h>
#include <string.h>

#include <deque>
#include <mutex>
#include <sstream>

namespace {

// Stands in for the Wi-Fi chip with one process-wide radio behind one mutex. The ZU_WLAN functions
// log what they are asked and answer from results and states that the zu_wlan_sim functions set
// beforehand. A status read takes the next scripted state, or the steady state once the script is
// empty; a connect can change the steady state through the test's rule. Calls and connection
// records pile up until reset(), which tests use to start afresh.
struct Radio {
    std::mutex mutex;
    std::string chip = "RTK8723DU";
    int init_result = 0;
    int status_result = 0;
    std::string state = "INACTIVE";
    std::deque<std::string> script;
    std::function<std::string(const ZU_WLAN_ConnectInfo_t &)> rule;
    std::vector<zu_wlan_sim::Call> calls;
    std::vector<ZU_WLAN_ConnectInfo_t> connects;
    bool ap_open = false;
    bool initialised = false;
};

// Returns the same object each time, so locking through one call and writing through another
// concerns the same radio.
Radio &radio()
{
    static Radio r;
    return r;
}

// The separator is empty before the first argument and a comma afterwards, so 1, 2 becomes "1,2".
template <typename... Args> std::string join_args(const Args &...args)
{
    std::ostringstream out;
    [[maybe_unused]] const char *sep = "";
    ((out << sep << args, sep = ","), ...);
    return out.str();
}

// Caller holds the radio mutex.
template <typename... Args> void record_locked(Radio &r, const char *name, const Args &...args)
{
    r.calls.push_back({name, join_args(args...)});
}

} // namespace

extern "C" {

int ZU_WLAN_GetWlanChipVersion(char *name)
{
    Radio &r = radio();
    std::lock_guard<std::mutex> lock(r.mutex);
    record_locked(r, "ZU_WLAN_GetWlanChipVersion");
    if (!name)
        return -1;
    // Copies the terminator too, so the caller's buffer must hold the name's length plus one: 10
    // bytes for "RTK8723DU".
    memcpy(name, r.chip.c_str(), r.chip.size() + 1);
    return 0;
}

int ZU_WLAN_Init(ZU_WLAN_InitParam_t *param)
{
    Radio &r = radio();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A missing parameter block is logged as chip type -1.
    record_locked(r, "ZU_WLAN_Init", param ? param->chip_type : -1);
    if (!param)
        return -1;
    // A failing result leaves the flag as it was, so an earlier successful init still counts.
    if (r.init_result == 0)
        r.initialised = true;
    return r.init_result;
}

int ZU_WLAN_DeInit(void)
{
    Radio &r = radio();
    std::lock_guard<std::mutex> lock(r.mutex);
    record_locked(r, "ZU_WLAN_DeInit");
    r.initialised = false;
    return 0;
}

// Logs and stores the request under the mutex, then lets the rule decide the outcome. The return
// value is 0 for any record, even one the rule turns down; callers learn the outcome from
// ZU_WLAN_GetStatus. A null record fails without being logged.
int ZU_WLAN_Connect(unsigned int flags, ZU_WLAN_ConnectInfo_t *info)
{
    Radio &r = radio();
    std::function<std::string(const ZU_WLAN_ConnectInfo_t &)> rule;
    ZU_WLAN_ConnectInfo_t copy;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!info)
            return -1;
        copy = *info;
        // The record is copied with its own bounds: a field without its
        // terminator must not make the log read on.
        char ssid[sizeof copy.ssid + 1] = {};
        // The buffer is one byte longer than the field and zeroed, so even a full 35-byte name
        // ends in a terminator.
        memcpy(ssid, copy.ssid, sizeof copy.ssid);
        // The passphrase is left out of the log text, but connects() returns it with the whole
        // record.
        record_locked(r, "ZU_WLAN_Connect", flags, copy.param, copy.security, ssid);
        r.connects.push_back(copy);
        rule = r.rule;
    }
    // The rule is the test's code: called without the radio's lock.
    std::string next = rule ? rule(copy) : std::string();
    // An empty answer, or no rule at all, leaves the steady state unchanged.
    if (!next.empty()) {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.state = next;
    }
    return 0;
}

int ZU_WLAN_GetStatus(ZU_WLAN_Status_t *status)
{
    Radio &r = radio();
    std::lock_guard<std::mutex> lock(r.mutex);
    record_locked(r, "ZU_WLAN_GetStatus");
    if (!status)
        return -1;
    std::string state = r.state;
    // A scripted state is used up by this call even when the scripted result is a failure and the
    // state never reaches the caller.
    if (!r.script.empty()) {
        state = r.script.front();
        r.script.pop_front();
    }
    if (r.status_result == 0) {
        memset(status, 0, sizeof *status);
        // The text is cut to 67 characters plus terminator if it is longer than the field.
        snprintf(status->wpa_state, sizeof status->wpa_state, "%s", state.c_str());
    }
    return r.status_result;
}

// Only logged: the station state stays, so a test that expects a change sets it itself.
int ZU_WLAN_Disconnect(unsigned int flags)
{
    Radio &r = radio();
    std::lock_guard<std::mutex> lock(r.mutex);
    record_locked(r, "ZU_WLAN_Disconnect", flags);
    return 0;
}

int ZU_WLAN_StartAP(int mode, const char *name, int flags)
{
    Radio &r = radio();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Streaming a null char pointer is undefined, so a missing name is replaced by text.
    record_locked(r, "ZU_WLAN_StartAP", mode, name ? name : "(null)", flags);
    r.ap_open = true;
    return 0;
}

int ZU_WLAN_CloseAP(void)
{
    Radio &r = radio();
    std::lock_guard<std::mutex> lock(r.mutex);
    record_locked(r, "ZU_WLAN_CloseAP");
    r.ap_open = false;
    return 0;
}

} // extern "C"

namespace zu_wlan_sim {

void reset()
{
    Radio &r = radio();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.chip = "RTK8723DU";
    r.init_result = 0;
    r.status_result = 0;
    r.state = "INACTIVE";
    r.script.clear();
    r.rule = nullptr;
    r.calls.clear();
    r.connects.clear();
    r.ap_open = false;
    r.initialised = false;
}

void set_chip(const std::string &name)
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    radio().chip = name;
}

void set_init_result(int result)
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    radio().init_result = result;
}

void set_status_result(int result)
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    radio().status_result = result;
}

// States still waiting in the script are reported first.
void set_state(const std::string &state)
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    radio().state = state;
}

void script_states(const std::vector<std::string> &states)
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    // Replaces whatever was left of an earlier script instead of adding to it.
    radio().script.assign(states.begin(), states.end());
}

// Affects later connects only; one already under way uses the copy it took. An empty function
// removes the rule.
void set_connect_rule(std::function<std::string(const ZU_WLAN_ConnectInfo_t &)> rule)
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    radio().rule = std::move(rule);
}

std::vector<Call> calls()
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    // The copy is made before the lock is released, so the caller's list does not change with
    // later calls.
    return radio().calls;
}

std::vector<std::string> call_names()
{
    std::vector<std::string> names;
    // Takes no lock here: calls() does that, and locking twice on one thread would hang.
    for (const Call &c : calls())
        names.push_back(c.name);
    return names;
}

std::vector<ZU_WLAN_ConnectInfo_t> connects()
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    return radio().connects;
}

bool ap_open()
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    return radio().ap_open;
}

bool initialised()
{
    std::lock_guard<std::mutex> lock(radio().mutex);
    return radio().initialised;
}

} // namespace zu_wlan_sim
