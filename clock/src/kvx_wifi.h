// Wi-Fi provisioning (the clock's own access point and one UDP request from
// the phone application) and the station loop that joins the stored network
// and keeps watching it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

// Wi-Fi status values (KVX_Clock_StatusWifi_Set).
enum {
    KVX_WIFI_CONNECTED = 0,
    KVX_WIFI_AP_OPEN = 1,
    KVX_WIFI_CONNECTING = 2,
    KVX_WIFI_STOPPED = 3,
};

// Buffers the station hands to get_ssid_passwd: room for 63 (name) and 125
// (passphrase) characters, two double quotes and the terminator.
#define KVX_WIFI_SSID_BUF 66
#define KVX_WIFI_PASSWD_BUF 128

// Opens provisioning from the keys, with the FN menu at its Wi-Fi item.
// -1 when the display owner rule refuses.
int enter_wifi_config_show(void);
int enter_wifi_config(void);
// Stops provisioning and the station (each only when running), then the
// supplicant and the DHCP client. 0.
int exit_wifi_config(void);
// Starts the station when credentials are stored: 0, else -1.
int start_wifid(void);

// Name and passphrase of wifi.conf, each in double quotes, into buffers of
// KVX_WIFI_SSID_BUF and KVX_WIFI_PASSWD_BUF bytes. 1 read; 0 the file does
// not hold them; the read result when it is 0 or below.
int get_ssid_passwd(char *ssid, char *passwd);
// Up to `size` - 1 bytes of wifi.conf, terminated: the byte count, 0 empty,
// -1 missing.
int read_ssid_passwd(char *buf, int size);
// Write wifi.conf / wpa_supplicant.conf (mode 0600): 0, or -1.
int save_ssid_passwd(const char *text);
int save_wpa_supplicant(const char *ssid, const char *passwd);

// Radio initialisation, once until the next de-initialisation: 0, or 255.
int wlan_init(void);
// One connection attempt with the fall-back security types. The texts go
// into the record as given (the station passes them quoted). Always 0.
int wlan_connect(const char *ssid, int param, int security, const char *passwd);
// Adds the public resolver to the resolver file. 0, or -1.
int add_Pex_DNS_Address(void);

#ifdef __cplusplus
} // extern "C"

namespace kvx {

struct WifiSettings {
    int provision_port = 6000; // the phone's request
    int reply_port = 6001;     // the answer goes to the sender on this port
    int station_port = 9898;
    std::string ap_name = "Velorane";
    std::string hostapd_conf = "/system/hostapd.conf"; // removed before the AP opens
    std::string resolver_file = "/etc/resolv.conf";
    std::string dns_address = "223.5.5.5";
    std::string time_server = "pool.ntp.org";
};

WifiSettings wifi_settings();
void set_wifi_settings(const WifiSettings &settings);

// What provisioning accepts: a name of 1-63 characters without control
// characters, '"' or '\'; a passphrase of at most 63 printable characters
// without '"'; a host name of 1-127 letters, digits, '.', '-' or '_'. Each
// lands inside double quotes of a file the supplicant parses.
bool wifi_ssid_acceptable(const char *ssid);
bool wifi_passwd_acceptable(const char *passwd);
bool wifi_host_acceptable(const char *host);

// The provisioning thread's handling of one request datagram (`text`, as
// received and terminated): kNone ignored without an answer, kFail answered
// "fail" with nothing stored, kSuccess both files written and the host
// stored.
enum class WifiAnswer { kNone, kSuccess, kFail };
WifiAnswer wifi_handle_request(const char *text);

// Copies `text` into a record field of `size` bytes: whole when it fits;
// a quoted text keeps its closing quote; otherwise cut. Always terminated.
void wifi_copy_field(char *field, size_t size, const char *text);

// ZU_WLAN_DeInit, after which wlan_init initialises the radio again.
int wifi_radio_deinit();

// Running state of the two threads (1 running, 2 ended, 0 never started).
int wifi_provisioning_state();
int wifi_station_state();
// Provisioning threads started since start-up (tests).
int wifi_provisioning_starts();

} // namespace kvx
#endif
