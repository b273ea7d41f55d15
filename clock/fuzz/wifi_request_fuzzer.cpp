// One provisioning request datagram, as a phone on the clock's access point
// could send it, through the provisioning thread's handler. A request it
// refuses (answered "fail" or not at all) leaves both credential files and
// the stored device-service host as they were; one it accepts leaves its own
// network and host behind. Each request runs twice: on a medium that refuses
// every write (nothing may be accepted, nothing may change) and on a working
// one.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include <jansson.h>

#include "clock_fuzz_setup.h"
#include "kvx_settings.h"
#include "kvx_wifi.h"

namespace {

constexpr size_t kDatagramMax = 1024; // what one receive takes
constexpr const char *kHostBefore = "before.example";
const char *const kWifiBefore = R"({ssid:"Before",passwd:"before-pass",encrypt:""})";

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
    return {clock_fuzz::file_or(g_dir + "/wifi.conf", "<none>"),
            clock_fuzz::file_or(g_dir + "/wpa_supplicant.conf", "<none>"),
            kvx::settings_snapshot().server_host};
}

State g_before;

void restore()
{
    if (state() == g_before)
        return;
    if (save_ssid_passwd(kWifiBefore) != 0 || save_wpa_supplicant("Before", "before-pass") != 0)
        abort();
    KVX_Clock_ServerHost_Set(kHostBefore);
    if (!(state() == g_before))
        abort();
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
    g_before = {kWifiBefore, "", kHostBefore};
    if (save_ssid_passwd(kWifiBefore) != 0 || save_wpa_supplicant("Before", "before-pass") != 0)
        abort();
    KVX_Clock_ServerHost_Set(kHostBefore);
    g_before = state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The thread terminates what it received; the handler reads up to the
    // first zero byte, as on the device.
    const std::string text(reinterpret_cast<const char *>(data),
                           size < kDatagramMax ? size : kDatagramMax);
    for (bool refusing_medium : {true, false}) {
        restore();
        kvx::storage_fail_from_step(refusing_medium ? 1 : 0);
        const kvx::WifiAnswer answer = kvx::wifi_handle_request(text.c_str());
        kvx::storage_fail_from_step(0);
        if (answer == kvx::WifiAnswer::kSuccess) {
            if (refusing_medium)
                abort();
            check_accepted(text.c_str());
        } else if (!(state() == g_before)) {
            abort();
        }
    }
    return 0;
}
