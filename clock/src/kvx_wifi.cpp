/*
 * Brings the clock onto a Wi-Fi network with two worker threads. The provisioning thread opens an
 * access point and waits for a JSON datagram naming the server host, network and passphrase; once
 * these are stored and answered, it closes the access point and starts the station thread. The
 * station thread reads the stored network, connects, looks at the link every few seconds and
 * begins again from radio set-up when the link is lost. Both workers are started and claimed for
 * joining under g_life_mutex, and a stop token ends their waits. Entering provisioning first stops
 * both workers, so provisioning and station begin from a quiet radio.
 */
#include "kvx_wifi.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <resolv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "chronelume.h"
#include "kvx_fd.h"
#include "kvx_fn.h"
#include "kvx_guarded.h"
#include "kvx_settings.h"
#include "kvx_settings_json.h"
#include "kvx_splck.h"
#include "kvx_stop.h"
#include "kvx_storage.h"
#include "kvx_system.h"
#include "kvx_time.h"
#include "zu_bsp.h"

namespace {

constexpr const char *kWifiConf = "wifi.conf";
constexpr const char *kWpaConf = "wpa_supplicant.conf";
constexpr size_t kRequestMax = 1024;
// Enough for the longest record wifi_handle_request writes: 7 + 63 + 10 + 63 + 13 = 156 bytes with
// both texts at their 63-byte limit.
constexpr size_t kConfReadMax = 256;
constexpr int kAnswerRepeats = 10;
constexpr int64_t kAnswerGapMs = 5;
constexpr int kStatusReads = 4;
constexpr int kFnWifiWaiting = KVX_FN_WIFI * 256 + 1; // FN menu focus: Wi-Fi item, sub-item 1
constexpr int kFnWifiWaitingStep = 4;
// Tried in this order by wlan_connect, leaving out the value it has already tried: a caller
// passing 4 gets 3, 2, 0.
constexpr int kSecurityFallback[] = {4, 3, 2, 0};

// Outlives the exit handlers: a thread that is never joined may still read it.
kvx::Guarded<kvx::WifiSettings> &held_settings()
{
    static auto *held = new kvx::Guarded<kvx::WifiSettings>;
    return *held;
}

// A worker thread of this module: started and stopped under g_life_mutex,
// which is never held while a worker is joined.
struct Worker {
    // Used in two ways: wait_ms returning false is taken as a stop, and fd() lets poll wake up for
    // one.
    kvx::StopToken stop;
    pthread_t tid{};
    // Stays true after the body has ended by itself, until somebody joins the thread; `state`
    // alone does not tell whether a join is still owed.
    bool joinable = false;     // guarded by g_life_mutex
    std::atomic<int> state{0}; // 1 running, 2 ended
    std::atomic<int> starts{0};
};

std::mutex g_life_mutex;
Worker &provisioning()
{
    static Worker *w = new Worker; // lives as long as the process: never joined at exit
    return *w;
}
Worker &station()
{
    static Worker *w = new Worker;
    return *w;
}

std::atomic<bool> g_radio_ready{false}; // wlan_init done and not de-initialised since

void name_thread(const char *name)
{
    prctl(PR_SET_NAME, name, 0, 0, 0);
}

// Station state: true when read; `state` gets the state text.
bool read_station(std::string &state)
{
    ZU_WLAN_Status_t status;
    if (ZU_WLAN_GetStatus(&status) != 0)
        return false;
    // Bounded by the field's size, so a state text that fills the field without a terminator is
    // not read past its end.
    state.assign(status.wpa_state, strnlen(status.wpa_state, sizeof status.wpa_state));
    return true;
}

// Every text other than the two named ones counts as connecting, so SCANNING, DISCONNECTED or an
// empty text gives KVX_WIFI_CONNECTING.
int wifi_status_of(const std::string &state)
{
    if (state == "INACTIVE")
        return KVX_WIFI_STOPPED;
    if (state == "COMPLETED")
        return KVX_WIFI_CONNECTED;
    return KVX_WIFI_CONNECTING;
}

// The reads follow one another without a pause, so the time covered is only that of the status
// calls. A read that fails uses up one of the `reads` just like a wrong state.
bool completed_within(int reads, bool log_miss)
{
    for (int i = 0; i < reads; ++i) {
        std::string state;
        if (read_station(state) && state == "COMPLETED")
            return true;
        if (log_miss)
            printf("\n\n-----try to get status again.-----\n");
    }
    return false;
}

// Bytes from 0x80 up are not controls here, which lets UTF-8 network names through; the unsigned
// parameter keeps such bytes from comparing as negative.
bool ascii_control(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Nothing is escaped, so the text must not contain a quote itself; wifi_handle_request refuses
// such texts before they get here.
std::string quoted(const char *text)
{
    return std::string("\"") + text + "\"";
}

// Mode 0600 because both files written through here hold the passphrase in plain text.
int write_secret_file(const char *name, const std::string &text)
{
    const std::string path = kvx::data_path(name);
    if (kvx::write_file_verified(path, text, false, 0600) != 0) {
        printf("open %s fail!\r\n", path.c_str());
        return -1;
    }
    return 0;
}

// ---- provisioning ------------------------------------------------------

using kvx::WifiAnswer;

void send_answer(int sock, const sockaddr_in &sender, WifiAnswer answer, kvx::StopToken &stop)
{
    json_t *reply = json_object();
    json_object_set_new(reply, "typeid", json_string("typeid"));
    json_object_set_new(reply, "result",
                        json_string(answer == WifiAnswer::kSuccess ? "success" : "fail"));
    // The device code is given only with a success; a failure carries an empty one.
    json_object_set_new(
        reply, "deviceCode",
        json_string(answer == WifiAnswer::kSuccess ? KVX_Clock_DeviceCode_Get() : ""));
    // The dumped text is an allocation of its own, so the tree can be released before the text is
    // sent.
    kvx::JsonText owned(json_dumps(reply, JSON_COMPACT | JSON_PRESERVE_ORDER));
    json_decref(reply);
    if (!owned)
        return;
    const char *text = owned.get();
    printf("Send:%s\r\n", text);
    sockaddr_in to = sender;
    // The answer goes to the sender's address but to the configured reply port, not to the port
    // the request came from.
    to.sin_port = htons(static_cast<uint16_t>(kvx::wifi_settings().reply_port));
    // Datagrams get lost over a fresh access point; the phone takes the first.
    for (int i = 0; i < kAnswerRepeats; ++i) {
        sendto(sock, text, strlen(text), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        // Ten sends have nine gaps of 5 ms, about 45 ms in all; no wait follows the last send, and
        // a stop gives up the remaining repeats.
        if (i + 1 < kAnswerRepeats && !stop.wait_ms(kAnswerGapMs))
            break;
    }
}

void start_station_locked();

// Returns when provisioning is done (true) or stopped (false).
bool serve_requests(int sock, kvx::StopToken &stop)
{
    puts("start udpd ...\r");
    // One byte more than recvfrom may fill, for the terminator set below. A datagram longer than
    // 1024 bytes is cut, so its JSON normally no longer parses.
    char buf[kRequestMax + 1];
    for (;;) {
        // Waits without a time limit; the stop descriptor is what lets stop_worker end this wait
        // and join the thread.
        pollfd fds[2] = {{sock, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            puts("recv error!\r");
            return false;
        }
        // Looked at before the socket, so a request arriving together with a stop is not handled.
        if (fds[1].revents != 0 || stop.stopped())
            return false;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(sock, buf, kRequestMax, 0, reinterpret_cast<sockaddr *>(&from), &len);
        // An empty datagram gives 0 and lands here too; neither case ends the service.
        if (n < 1) {
            puts("recv error!\r");
            continue;
        }
        buf[n] = '\0';
        char addr[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
        printf("from: %s, port: %d\r\n", addr, ntohs(from.sin_port));
        const WifiAnswer answer = kvx::wifi_handle_request(buf);
        // A message of another kind gets no answer. After a "fail" the loop goes on listening, so
        // the phone can send a corrected request.
        if (answer != WifiAnswer::kNone)
            send_answer(sock, from, answer, stop);
        if (answer == WifiAnswer::kSuccess)
            return true;
    }
}

void *provisioning_thread(void *)
{
    name_thread("wifiudpd");
    Worker &self = provisioning();
    const kvx::WifiSettings settings = kvx::wifi_settings();

    char chip[64] = "";
    ZU_WLAN_GetWlanChipVersion(chip);
    printf("chipversion:%s\r\n", chip);
    KVX_Clock_StatusWifi_Set(KVX_WIFI_AP_OPEN, KVC_SRC_SYS);
    kvx::run_command({"rm", "-f", settings.hostapd_conf});
    ZU_WLAN_StartAP(0, settings.ap_name.c_str(), 0);
    // A stop during this second leaves the access point open on purpose: exit_wifi_config saw the
    // worker running and closes it after the join.
    if (!self.stop.wait_ms(1000)) {
        self.state = 2;
        return nullptr;
    }

    // Closed on exec, so the programs started through run_command do not inherit the port.
    kvx::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
        puts("udp socket create fail!\r");
        printf("ZU_WLAN_CloseAP:%d\r\n", ZU_WLAN_CloseAP());
        kvx::wifi_radio_deinit();
        self.state = 2;
        return nullptr;
    }
    bool ready = true;
    int on = 1;
    if (setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        puts("setsockopt fail!\r");
        ready = false;
    }
    if (ready && setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        printf("setsockopt fail!reason:%s\r\n", strerror(errno));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(static_cast<uint16_t>(settings.provision_port));
    if (ready && bind(sock.get(), reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        puts("bind fail!\r");
        ready = false;
    }
    // When `ready` is false serve_requests is skipped and control falls through to the hand-over
    // below, where the station uses whatever network is already stored.
    if (ready && !serve_requests(sock.get(), self.stop)) {
        // Stopped: whoever stopped us closes the access point.
        self.state = 2;
        return nullptr;
    }

    puts("udpd exit!\r");
    // Closed before the station starts, so its port is free even if both settings name the same
    // one.
    sock.reset();
    printf("ZU_WLAN_CloseAP:%d\r\n", ZU_WLAN_CloseAP());
    {
        // The stop is requested under this same mutex. Either it came first and no station is
        // started, or the station is started first and exit_wifi_config, which stops the station
        // after joining this thread, finds it.
        std::lock_guard<std::mutex> lock(g_life_mutex);
        if (!self.stop.stopped())
            start_station_locked();
    }
    self.state = 2;
    return nullptr;
}

// ---- station -----------------------------------------------------------

void open_station_socket(kvx::UniqueFd &sock, int port)
{
    // Runs again on every retry; reset drops the socket of the round before, ahead of the bind.
    // Failures are only printed, since the station works without this socket.
    sock.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0) {
        puts("udp socket create fail!\r");
        return;
    }
    int on = 1;
    if (setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        puts("setsockopt fail!\r");
    if (setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        printf("setsockopt fail!reason:%s\r\n", strerror(errno));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(sock.get(), reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
        puts("bind fail!\r");
}

// Accepts -1 for a socket that could not be opened. An empty datagram returns 0 and the loop goes
// on; it ends at -1, when nothing is queued.
void drop_datagrams(int sock)
{
    char buf[kRequestMax];
    while (sock >= 0 && recv(sock, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
}

// Reads the station state into the Wi-Fi status; returns that status, or
// `fallback` when the state could not be read.
int update_wifi_status(int fallback)
{
    std::string state;
    // A failed read leaves the clock's Wi-Fi status as it was.
    if (!read_station(state))
        return fallback;
    int status = wifi_status_of(state);
    KVX_Clock_StatusWifi_Set(status, KVC_SRC_SYS);
    return status;
}

void *station_thread(void *)
{
    name_thread("wifiWifiId");
    Worker &self = station();
    char ssid[KVX_WIFI_SSID_BUF];
    char passwd[KVX_WIFI_PASSWD_BUF];
    // Read once, before the loop: a network stored later takes effect only when the station thread
    // is started again.
    if (get_ssid_passwd(ssid, passwd) != 1) {
        puts("no config file!\r");
        self.state = 2;
        KVX_Clock_StatusWifi_Set(KVX_WIFI_STOPPED, KVC_SRC_SYS);
        return nullptr;
    }
    puts("start wifid ...\r");
    const int port = kvx::wifi_settings().station_port;
    kvx::UniqueFd sock;
    while (!self.stop.stopped()) {
        // Needed in each round because the retry path below de-initialises the radio; it returns
        // at once when the radio is still ready.
        wlan_init();
        puts("\r\n------------------- connecting ... --------------------------\r");
        KVX_Clock_StatusWifi_Set(KVX_WIFI_CONNECTING, KVC_SRC_SYS);
        wlan_connect(ssid, 0, 4, passwd);
        puts("------------------- connect attempt done --------------------\r");
        if (!self.stop.wait_ms(1000))
            break;
        open_station_socket(sock, port);
        if (update_wifi_status(KVX_WIFI_CONNECTING) == KVX_WIFI_CONNECTED) {
            // Makes the resolver read its configuration again, as joining a network may have
            // changed the name servers.
            res_init();
            // Every 3 s a look at the station; datagrams on the socket are
            // dropped without holding the look back.
            for (;;) {
                // This break leaves only the inner loop; with the stop still requested, the 2 s
                // wait below fails as well and ends the thread. Disconnecting is then left to
                // exit_wifi_config.
                if (!self.stop.wait_ms(3000))
                    break;
                drop_datagrams(sock.get());
                std::string state;
                // One failed read is not taken as a lost link; the next look comes 3 s later.
                if (!read_station(state))
                    continue;
                int status = wifi_status_of(state);
                KVX_Clock_StatusWifi_Set(status, KVC_SRC_SYS);
                if (status != KVX_WIFI_CONNECTED)
                    break;
            }
        }
        // Reached after a lost link and after a failed attempt alike, so a failed round pauses 1 s
        // + 2 s on top of the attempt itself.
        if (!self.stop.wait_ms(2000))
            break;
        puts("wifi disconnected, retry .............................\r");
        ZU_WLAN_Disconnect(ZU_WLAN_IFACE_FLAGS);
        // Also clears g_radio_ready, without which the next wlan_init would skip the set-up.
        kvx::wifi_radio_deinit();
    }
    self.state = 2;
    return nullptr;
}

// The caller holds g_life_mutex and has made sure no earlier thread is still to be joined, because
// `tid` is overwritten here.
bool start_worker_locked(Worker &w, void *(*body)(void *))
{
    // stop_worker requests a stop even on a worker that is not running; without the reset that old
    // request would end the new body at once.
    w.stop.reset();
    // Set before the thread exists: a short body may store 2 before pthread_create returns, and a
    // later store of 1 would make it look running for good.
    w.state = 1;
    if (pthread_create(&w.tid, nullptr, body, nullptr) != 0) {
        w.state = 2;
        return false;
    }
    w.joinable = true;
    w.starts.fetch_add(1);
    return true;
}

void start_station_locked()
{
    Worker &w = station();
    if (w.state == 1)
        return; // one station at a time
    if (w.joinable) {
        pthread_join(w.tid, nullptr); // ended already: returns at once
        w.joinable = false;
    }
    start_worker_locked(w, station_thread);
}

// Stops `w` when it runs and joins it; true when it was running.
bool stop_worker(Worker &w)
{
    pthread_t tid;
    bool running;
    {
        std::lock_guard<std::mutex> lock(g_life_mutex);
        // Taken before the request, since the body may end right after it. The callers use it to
        // decide whether the access point or the connection must be closed.
        running = w.state == 1;
        w.stop.request();
        // Never started, already joined, or claimed by another caller that is joining it now.
        if (!w.joinable)
            return running;
        tid = w.tid;
        // Cleared under the lock, so that only one caller joins this thread.
        w.joinable = false;
    }
    // Joined without the lock: provisioning_thread takes g_life_mutex in its last steps and could
    // otherwise never finish.
    pthread_join(tid, nullptr);
    return running;
}

} // namespace

namespace kvx {

WifiSettings wifi_settings()
{
    return held_settings().get();
}

void set_wifi_settings(const WifiSettings &value)
{
    held_settings().set(value);
}

namespace {

// A missing member and one that is not a string both give nullptr, which the wifi_*_acceptable
// checks refuse. The text belongs to `root` and lives only as long as it does.
const char *member(json_t *root, const char *key)
{
    json_t *v = json_object_get(root, key);
    return json_is_string(v) ? json_string_value(v) : nullptr;
}

} // namespace

// Text that is not JSON is a kFail and gets answered, while valid JSON of another type is kNone
// and stays unanswered. An open network must send an empty "password"; leaving the member out
// fails.
WifiAnswer wifi_handle_request(const char *text)
{
    json_t *root = kvx_load_json(text);
    if (!root) {
        puts("load json error!\r");
        return WifiAnswer::kFail;
    }
    // Holds the tree until the function returns, because host, ssid and passwd point into it.
    std::unique_ptr<json_t, void (*)(json_t *)> owner(root, json_decref);
    const char *type = member(root, "typeid");
    if (!type || strcmp(type, "typeid") != 0) {
        printf("not this type device:%s\r\n", type ? type : "");
        return WifiAnswer::kNone;
    }
    const char *host = member(root, "server_host");
    const char *ssid = member(root, "ssid");
    const char *passwd = member(root, "password");
    // The whole request is checked before anything is stored: these texts
    // end up in the settings and inside the quotes of the supplicant's file.
    if (!wifi_host_acceptable(host) || !wifi_ssid_acceptable(ssid) ||
        !wifi_passwd_acceptable(passwd))
        return WifiAnswer::kFail;

    printf("ssid:%s\r\n", ssid);
    // The two files hold one network: when the second cannot be written the
    // first is put back, so an answer "fail" leaves both as they were.
    const std::string conf_path = data_path(kWifiConf);
    const bool had_conf = file_exists(conf_path);
    std::string conf_before;
    if (had_conf && !read_file(conf_path, conf_before))
        return WifiAnswer::kFail; // what could not be read could not be put back
    // Not JSON, as the keys have no quotes; get_ssid_passwd finds the values by their ':"' marks,
    // so the order of ssid and passwd matters.
    const std::string conf =
        std::string("{ssid:\"") + ssid + "\",passwd:\"" + passwd + "\",encrypt:\"\"}";
    if (save_ssid_passwd(conf.c_str()) != 0)
        return WifiAnswer::kFail;
    if (save_wpa_supplicant(ssid, passwd) != 0) {
        const int put_back =
            had_conf ? write_secret_file(kWifiConf, conf_before) : remove_file(conf_path);
        if (put_back != 0)
            printf("restore %s fail!\r\n", conf_path.c_str());
        return WifiAnswer::kFail;
    }
    // Stored only now: a request answered "fail" leaves nothing behind.
    // Compared on a copy taken under the record's lock: a command may store
    // the host at the same time.
    if (strcmp(host, settings_snapshot().server_host) != 0)
        KVX_Clock_ServerHost_Set(host);
    return WifiAnswer::kSuccess;
}

// Accepts 1 to 63 bytes. A quote would end the name early in the stored files.
bool wifi_ssid_acceptable(const char *ssid)
{
    if (!ssid)
        return false;
    size_t n = strlen(ssid);
    if (n < 1 || n > 63)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(ssid[i]);
        if (ascii_control(c) || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// Accepts 0 to 63 printable ASCII characters without a quote; empty stands for an open network.
// Unlike in the name, a backslash is allowed.
bool wifi_passwd_acceptable(const char *passwd)
{
    if (!passwd)
        return false;
    size_t n = strlen(passwd);
    if (n > 63)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(passwd[i]);
        if (c < 0x20 || c > 0x7E || c == '"')
            return false;
    }
    return true;
}

// Accepts 1 to 127 characters of a plain name or dotted address. A colon is refused, so neither a
// scheme nor a port can be part of it.
bool wifi_host_acceptable(const char *host)
{
    if (!host)
        return false;
    size_t n = strlen(host);
    if (n < 1 || n > 127)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = host[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Always terminates the field, and a null text gives an empty one. A quoted text that is too long
// keeps its closing quote: with size 8, "abcdefgh" in quotes (10 characters) becomes "abcde" in
// quotes, 7 characters and the terminator. The same text without quotes becomes abcdefg.
void wifi_copy_field(char *field, size_t size, const char *text)
{
    if (size == 0)
        return;
    size_t n = text ? strlen(text) : 0;
    if (n < size) {
        memcpy(field, text, n);
        field[n] = '\0';
    } else if (size >= 3 && n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        memcpy(field, text, size - 2);
        field[size - 2] = '"';
        field[size - 1] = '\0';
    } else {
        memcpy(field, text, size - 1);
        field[size - 1] = '\0';
    }
}

int wifi_radio_deinit()
{
    // Cleared before the call and whatever it returns, so the next wlan_init sets the radio up
    // again.
    g_radio_ready = false;
    return ZU_WLAN_DeInit();
}

int wifi_provisioning_state()
{
    return provisioning().state;
}
int wifi_station_state()
{
    return station().state;
}

int wifi_provisioning_starts()
{
    return provisioning().starts;
}

} // namespace kvx

extern "C" {

int enter_wifi_config_show(void)
{
    // The menu opened for provisioning closes once without its exit prompt.
    is_play_exit = 1;
    // Any answer but 1 ends here, and provisioning is not started.
    if (kvx_splck_take(KVX_CHRL_STATUS_FN_MENU, __func__) != 1)
        return -1;
    kvx::fn_set_wifi_step(kFnWifiWaitingStep);
    KVX_Clock_StatusWifi_Set(KVX_WIFI_AP_OPEN, KVC_SRC_SYS);
    KVX_Clock_Set_Focus(kFnWifiWaiting);
    show_detail(KVX_FN_WIFI, 1);
    KVX_Control_KeyIdentify_fn(9, 0);
    return enter_wifi_config();
}

// A return of 0 means that a provisioning thread exists, not that the access point is already
// open; that happens later on the thread.
int enter_wifi_config(void)
{
    exit_wifi_config();
    // Set after exit_wifi_config, which may just have stored KVX_WIFI_STOPPED.
    KVX_Clock_StatusWifi_Set(KVX_WIFI_AP_OPEN, KVC_SRC_SYS);
    std::lock_guard<std::mutex> lock(g_life_mutex);
    Worker &w = provisioning();
    if (w.joinable)
        return 0; // another caller started provisioning meanwhile
    return start_worker_locked(w, provisioning_thread) ? 0 : -1;
}

// Must not be called from either worker thread, which would then wait for itself. It blocks until
// both have ended and returns 0 in every case.
int exit_wifi_config(void)
{
    puts("exit_wifi_config in\r");
    // Provisioning goes first because it may start the station as its last act; once it is joined,
    // the stop below catches that station too.
    if (stop_worker(provisioning())) {
        printf("ZU_WLAN_CloseAP:%d\r\n", ZU_WLAN_CloseAP());
        KVX_Clock_StatusWifi_Set(KVX_WIFI_STOPPED, KVC_SRC_SYS);
    }
    if (stop_worker(station())) {
        printf("ZU_WLAN_Disconnect:%d\r\n", ZU_WLAN_Disconnect(ZU_WLAN_IFACE_FLAGS));
        printf("ZU_WLAN_DeInit:%d\r\n", kvx::wifi_radio_deinit());
        KVX_Clock_StatusWifi_Set(KVX_WIFI_STOPPED, KVC_SRC_SYS);
    }
    // Runs even when no worker was active, so helper processes left over from earlier are ended as
    // well.
    kvx::run_command({"busybox", "killall", "wpa_supplicant"});
    kvx::run_command({"busybox", "killall", "udhcpc"});
    puts("exit_wifi_config out\r");
    return 0;
}

int start_wifid(void)
{
    char ssid[KVX_WIFI_SSID_BUF];
    char passwd[KVX_WIFI_PASSWD_BUF];
    // Checked here to tell the caller at once that no usable network is stored; the thread reads
    // the file again for itself.
    if (get_ssid_passwd(ssid, passwd) != 1)
        return -1;
    std::lock_guard<std::mutex> lock(g_life_mutex);
    start_station_locked();
    return 0;
}

// Returns the number of bytes read, 0 for an empty file and -1 when it cannot be opened. At most
// size - 1 bytes are read, leaving room for the terminator; a size of 0 or less leaves `buf`
// untouched.
int read_ssid_passwd(char *buf, int size)
{
    const std::string path = kvx::data_path(kWifiConf);
    FILE *f = fopen(path.c_str(), "re");
    if (!f) {
        printf("open %s fail!\r\n", path.c_str());
        return -1;
    }
    size_t n = size > 0 ? fread(buf, 1, static_cast<size_t>(size) - 1, f) : 0;
    fclose(f);
    if (size > 0)
        buf[n] = '\0';
    if (n == 0)
        printf("read %s fail!\r\n", path.c_str());
    return static_cast<int>(n);
}

// Returns 1 on success, 0 for a malformed record or null argument and -1 for a missing file, so
// callers must compare with 1. The buffers must have the KVX_WIFI_*_BUF sizes and are written only
// on success.
int get_ssid_passwd(char *ssid, char *passwd)
{
    if (!ssid || !passwd)
        return 0;
    char text[kConfReadMax + 1];
    int n = read_ssid_passwd(text, sizeof text);
    if (n <= 0)
        return n;
    // {ssid:"<name>",passwd:"<passphrase>",encrypt:""}: the text after the
    // first ':"' up to its '"', then after the next ':"' up to its '"'. An
    // open network's passphrase is empty.
    const size_t ssid_max = KVX_WIFI_SSID_BUF - 3;
    // Three less than the buffer: the two quotes added below and the terminator.
    const size_t passwd_max = KVX_WIFI_PASSWD_BUF - 3;
    const char *p = strchr(text, ':');
    if (!p || p[1] != '"')
        return 0;
    const char *name = p + 2;
    const char *name_end = strchr(name, '"');
    if (!name_end || name_end == name || static_cast<size_t>(name_end - name) > ssid_max)
        return 0;
    // Searching from the end of the name keeps a colon inside it from being taken for the next
    // mark: with the name a:b the search starts after b and finds the colon behind passwd.
    p = strchr(name_end, ':');
    if (!p || p[1] != '"')
        return 0;
    const char *pass = p + 2;
    const char *pass_end = strchr(pass, '"');
    if (!pass_end || static_cast<size_t>(pass_end - pass) > passwd_max)
        return 0;
    // The quotes are part of the result: a stored name home comes back as "home", 6 characters,
    // and an empty passphrase as two quotes.
    snprintf(ssid, KVX_WIFI_SSID_BUF, "\"%.*s\"", static_cast<int>(name_end - name), name);
    snprintf(passwd, KVX_WIFI_PASSWD_BUF, "\"%.*s\"", static_cast<int>(pass_end - pass), pass);
    return 1;
}

int save_ssid_passwd(const char *text)
{
    return write_secret_file(kWifiConf, text ? text : "");
}

// Quotes around psk make wpa_supplicant read it as a passphrase rather than a raw hex key.
int save_wpa_supplicant(const char *ssid, const char *passwd)
{
    const std::string text = std::string("ctrl_interface=/var/run/wpa_supplicant\nupdate_config=1\n"
                                         "\nnetwork={\n\tssid=") +
                             quoted(ssid ? ssid : "") + "\n\tpsk=" + quoted(passwd ? passwd : "") +
                             "\n}\n";
    return write_secret_file(kWpaConf, text);
}

int wlan_init(void)
{
    if (g_radio_ready)
        return 0;
    char chip[64] = "";
    ZU_WLAN_GetWlanChipVersion(chip);
    printf("chipversion:%s\r\n", chip);
    ZU_WLAN_InitParam_t param{};
    if (strcmp(chip, "MT7601") == 0)
        param.chip_type = ZU_WLAN_CHIP_MT7601;
    else if (strcmp(chip, "ATBM6022") == 0)
        param.chip_type = ZU_WLAN_CHIP_ATBM6022;
    else if (strcmp(chip, "RTK8723DU") == 0)
        param.chip_type = ZU_WLAN_CHIP_RTK8723DU;
    else
        param.chip_type = ZU_WLAN_CHIP_OTHER;
    // On failure g_radio_ready stays false, so the next call tries the whole set-up again.
    if (ZU_WLAN_Init(&param) != 0)
        return 255;
    g_radio_ready = true;
    return 0;
}

// Returns 0 whether or not a connection came about; station_thread reads the station state
// afterwards to find out.
int wlan_connect(const char *ssid, int param, int security, const char *passwd)
{
    const char *name = ssid ? ssid : "";
    const char *pass = passwd ? passwd : "";
    // Shorter than 8 (with its quotes) is no WPA passphrase: an open network.
    const bool secured = strlen(pass) >= 8;
    ZU_WLAN_ConnectInfo_t rec;
    memset(&rec, 0, sizeof rec);
    rec.param = param;
    // An empty passphrase arrives as two quotes, length 2, so the zero from memset stays; one of 8
    // characters has length 10 and gets `security`.
    if (secured)
        rec.security = security;
    kvx::wifi_copy_field(rec.ssid, sizeof rec.ssid, name);
    kvx::wifi_copy_field(rec.passwd, sizeof rec.passwd, pass);
    ZU_WLAN_Connect(ZU_WLAN_IFACE_FLAGS, &rec);
    bool connected = completed_within(kStatusReads, false);
    // An open network has no other security value to try. With a passphrase, each fallback is a
    // new connect followed by up to four status reads, and the first success ends the search.
    if (!connected && secured) {
        for (int other : kSecurityFallback) {
            if (other == security)
                continue;
            rec.security = other;
            ZU_WLAN_Connect(ZU_WLAN_IFACE_FLAGS, &rec);
            if (completed_within(kStatusReads, true)) {
                connected = true;
                break;
            }
        }
    }
    if (connected) {
        printf("connect success ");
        kvx::run_command({"ntpd", "-p", kvx::wifi_settings().time_server});
    } else {
        printf("connect fail ");
    }
    return 0;
}

int add_Pex_DNS_Address(void)
{
    const kvx::WifiSettings settings = kvx::wifi_settings();
    std::string old;
    // A missing or unreadable file only means that no separating newline is put in front; the
    // append below creates the file when it does not exist.
    bool have = kvx::read_file(settings.resolver_file, old);
    FILE *f = fopen(settings.resolver_file.c_str(), "ae");
    if (!f)
        return -1;
    // On a line of its own, so the entry before and the next one stay whole.
    std::string line = (have && !old.empty() && old.back() != '\n') ? "\n" : "";
    line += "nameserver " + settings.dns_address + "\n";
    bool ok = fwrite(line.data(), 1, line.size(), f) == line.size();
    // fclose comes first in the condition so the file is closed even after a short write; its
    // result counts because buffered data may fail only when flushed here.
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : -1;
}

} // extern "C"
