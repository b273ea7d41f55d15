// Fixed values of the cloud client and the settings tests may change: hosts,
// port, retry and lookup timings, the answer size cap and the time source.
#ifndef LINUXSDK_CLOUD_SETTINGS_H
#define LINUXSDK_CLOUD_SETTINGS_H

#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Fixed values of the product.
namespace VessaConst {
// Application id of the chat platform, sent by createUniqueCmd.
constexpr const char *kChatAppId = "zelvox_chat_1001";
constexpr const char *kDefaultGuid = "00000000000000000000000000000000";
constexpr const char *kDeviceInfoFile = "/device_info.conf";
constexpr const char *kDeviceInfoDomain = "device_info";
constexpr const char *kDeviceInfoProductKey = "product_id";
constexpr const char *kDeviceInfoDsnKey = "dsn";
constexpr const char *kProductionHost = "aiwx.zelvox.net";
constexpr const char *kTestHost = "aiwx-test.zelvox.net";
constexpr int kServicePort = 8080;
constexpr int kPacketVersion = 3;

// Module numbers that select an endpoint environment.
constexpr int kModuleCommon = 0;
constexpr int kModuleVoice = 1;
constexpr int kModuleSemantic = 2;
constexpr int kModuleTTS = 3;

// Cloud operation results besides the transport's.
constexpr int kErrNoKeyOrToken = -99;
constexpr int kErrWrongQueryType = -1;
constexpr int kErrEncodeStd = 255;
constexpr int kErrEncodeOther = 254;
// The packet could not be compressed: nothing was sent, nothing is called back.
constexpr int kErrCompress = 253;

// Failure codes given to DaxCallback::onDaxFail.
constexpr int kFailException = -1;
constexpr int kFailTimeout = -3;
} // namespace VessaConst

// Settings whose defaults are the product's values. Read when used, except the
// two host names, which the request routing takes at its construction.
struct CloudSettings {
    typedef int (*GetAddrInfoFn)(const char *, const char *, const struct addrinfo *,
                                 struct addrinfo **);
    typedef void (*FreeAddrInfoFn)(struct addrinfo *);

    std::string productionHost = VessaConst::kProductionHost;
    std::string testHost = VessaConst::kTestHost;
    int port = VessaConst::kServicePort;
    std::string chatAppId = VessaConst::kChatAppId;

    int httpTimeoutMs = 5000;       // default request time-out of the HTTP engine
    int retryIntervalMs = 100;      // pause before each resend
    int retryAnswerWaitMs = 10000;  // lower bound of the wait for a resend's report
    int dnsRetryIntervalMs = 10000; // pause between failed lookups
    int dnsMaxRetries = 5;          // failed lookups followed by another attempt
    int dnsExitWaitMs = 3000;       // longest wait at exit for a lookup thread to end
    int connectionFailureDebounceMs = 100;
    size_t maxInflatedBytes = 16u * 1024u * 1024u;

    // Name lookup of the background DNS thread.
    GetAddrInfoFn getAddrInfo = ::getaddrinfo;
    FreeAddrInfoFn freeAddrInfo = ::freeaddrinfo;
    // Milliseconds for the connection-failure debounce; empty: the time provider.
    std::function<int64_t()> nowMs;

    static CloudSettings get();
    static void set(const CloudSettings &settings);
};

#endif
