// One provisioning request datagram, as a phone on the clock's access point
// could send it, through the provisioning thread's handler. A request it
// refuses (answered "fail" or not at all) leaves both credential files and
// the stored device-service host as they were; one it accepts leaves its own
// network and host behind. Each request runs twice: on a medium that refuses
// every write (nothing may be accepted, nothing may change) and on one that
// refuses the single write-layer step the input picks, if any, so that the
// write of either file can fail, the second one's included.
//
// Input: the datagram up to its first zero byte (the handler reads no
// further, as on the device). The byte after that zero, when there is one,
// picks the failing step with its low five bits (0 none; an accepted request
// takes fewer steps than 32) and, with its top bit, starts from no stored
// network instead of an earlier one.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include <jansson.h>

#include "clock_fuzz_setup.h"
#include "kvx_settings.h"
#include "kvx_wifi.h"

namespace {

constexpr size_t kDatagramMax = 1024; // what one receive takes
constexpr int kStepMask = 0x1F;
constexpr int kNothingStored = 0x80;
constexpr const char *kHostBefore = "before.example";
const char *const kWifiBefore = R"({ssid:"Before",passwd:"before-pass",encrypt:""})";
constexpr const char *kNone = "<none>";

std::string g_dir;

struct State {
    std::string wifi, wpa, host;
    bool operator==(const State &o) const
    {
        return wifi == o.wifi && wpa == o.wpa && host == o.host;
    }
};

State state()
{
    return {clock_fuzz::file_or(g_dir + "/wifi.conf", kNone),
            clock_fuzz::file_or(g_dir + "/wpa_supplicant.conf", kNone),
            kvx::settings_snapshot().server_host};
}

State g_earlier; // the earlier network stored
State g_nothing; // no credential files

// Puts the state a run starts from in place (on a working medium).
const State &start_from(bool earlier_network)
{
    const State &want = earlier_network ? g_earlier : g_nothing;
    if (state() == want)
        return want;
    if (earlier_network) {
        if (save_ssid_passwd(kWifiBefore) != 0 || save_wpa_supplicant("Before", "before-pass") != 0)
            abort();
    } else if (kvx::remove_file(g_dir + "/wifi.conf") != 0 ||
               kvx::remove_file(g_dir + "/wpa_supplicant.conf") != 0) {
        abort();
    }
    KVX_Clock_ServerHost_Set(kHostBefore);
    if (!(state() == want))
        abort();
    return want;
}

std::string member(const json_t *root, const char *key)
{
    const json_t *v = json_object_get(root, key);
    if (!json_is_string(v))
        abort(); // accepted without it
    return json_string_value(v);
}

// An accepted request: the files hold its network, the settings its host.
void check_accepted(const std::string &text)
{
    json_error_t error;
    std::unique_ptr<json_t, void (*)(json_t *)> root(json_loads(text.c_str(), 0, &error),
                                                     json_decref);
    if (!root)
        abort();
    const std::string ssid = member(root.get(), "ssid");
    const std::string passwd = member(root.get(), "password");
    const State now = state();
    if (now.host != member(root.get(), "server_host"))
        abort();
    if (now.wifi != "{ssid:\"" + ssid + "\",passwd:\"" + passwd + "\",encrypt:\"\"}")
        abort();
    if (now.wpa.find("\tssid=\"" + ssid + "\"\n\tpsk=\"" + passwd + "\"\n") == std::string::npos)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_dir = clock_fuzz::start("wifi_request_fuzz");
    KVX_Clock_ServerHost_Set(kHostBefore);
    g_nothing = {kNone, kNone, kHostBefore};
    if (save_ssid_passwd(kWifiBefore) != 0 || save_wpa_supplicant("Before", "before-pass") != 0)
        abort();
    g_earlier = state();
    if (g_earlier.wifi != kWifiBefore || g_earlier.wpa == kNone)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const size_t end = static_cast<size_t>(std::find(data, data + size, 0) - data);
    const std::string text(reinterpret_cast<const char *>(data), std::min(end, kDatagramMax));
    const int choice = end + 1 < size ? data[end + 1] : 0;
    const int failing_step = choice & kStepMask;
    const bool earlier_network = (choice & kNothingStored) == 0;

    for (bool refusing_medium : {true, false}) {
        const State &before = start_from(earlier_network);
        if (refusing_medium)
            kvx::storage_fail_from_step(1);
        else
            kvx::storage_fail_step(failing_step);
        const kvx::WifiAnswer answer = kvx::wifi_handle_request(text.c_str());
        kvx::storage_fail_from_step(0);
        if (answer == kvx::WifiAnswer::kSuccess) {
            if (refusing_medium)
                abort();
            check_accepted(text);
        } else if (!(state() == before)) {
            abort();
        }
    }
    return 0;
}
