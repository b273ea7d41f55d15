// The push channel's settings: what the cloud layer hands it at run time
// (PushConfig) and the deployment's timings, sizes and key (PushSettings).
#ifndef PUSH_PUSH_CONFIG_H
#define PUSH_PUSH_CONFIG_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace push {

// Deployment settings; defaults are the product's values. Tests shorten the
// timings and point the channel at local peers.
struct PushSettings {
    // Key of encrypted (type 4) payloads; it must match the push service's.
    // Empty: no key configured, and encrypted frames are dropped.
    std::string daxEncryptKey;
    std::string packageName = "com.zelvox.alarmclock"; // sent with the token requests
    size_t maxFrameBytes = 16u * 1024u * 1024u;        // larger frames close the connection
    // The push-configuration server (proxy list and device tokens), per
    // environment: production (0) and test (any other).
    std::string configHostProduction = "pushcfg.zelvox.net";
    int configPortProduction = 8080;
    std::string configHostTest = "pushcfg-test.zelvox.net";
    int configPortTest = 55555;
    // Host suffixes a push proxy must end in (e.g. ".zelvox.net"); empty:
    // any host the configuration server names.
    std::vector<std::string> proxyHostSuffixes;
    int longIntervalMs = 270000; // heartbeat interval once the proxy answers
    int configRetryMs = 10000;   // pause before the proxy list is fetched again
    int httpTimeoutMs = 3000;    // short-connection request time-out
    int tcpTimeoutMs = 1000;     // long-connection send time-out
    int httpExitWaitMs = 3000;   // longest wait for pending HTTP requests at exit
    int scanIntervalMs = 1000;   // worker wake-up while tunnel requests are pending
    int minScanGapMs = 500;      // least time between two time-out scans

    static PushSettings get();
    static void set(const PushSettings &settings);
    // Changes the key alone; the deployment's configuration file gives it.
    static void setDaxEncryptKey(const std::string &key);
};

// Values the cloud layer hands the channel. Texts are guarded by one mutex
// and read as copies; numbers are atomic.
class PushConfig {
  public:
    static PushConfig *getInstance();

    // The GUID that counts as not yet known: 32 '0' characters.
    static const std::string defaultGuid;

    std::string guid() const;
    void setGuid(const std::string &guid);
    std::string xua() const;
    void setXua(const std::string &xua);
    std::string packageName() const;

    std::atomic<int> envType{0};          // 0 production, 1 test
    std::atomic<int> hbIntervalMs{20000}; // the heartbeat's short interval
    std::atomic<int> netType{0};          // 0 Wi-Fi, 1 to 8 a mobile APN kind
    std::atomic<int> reqTimeoutMs{10000}; // time-out of a tunnelled request

  private:
    PushConfig();

    mutable std::mutex _mutex; // guards the texts below
    std::string _guid;
    std::string _xua;
    std::string _packageName;
};

} // namespace push

#endif
