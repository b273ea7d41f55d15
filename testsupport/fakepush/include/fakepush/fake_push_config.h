// The push-configuration server on 127.0.0.1 for tests: takes the channel's
// HTTP posts (a 4-byte length, then a packet), answers the proxy-list and
// token requests with the records the test set, and answers any other post
// (a heartbeat over HTTP) with an empty push reply frame. Bytes that are not
// HTTP are swallowed without an answer, as an unresponsive push proxy would.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakepush/connection_threads.h"

#include "UniPacket.h"
#include "core/PushConfig.h"
#include "core/PushRecords.h"

namespace fakepush {

struct ConfigRequest {
    std::string target;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
    std::string servant; // empty when the body is not a packet
    std::string function;

    std::string header(const std::string &name) const;
    // A fresh decode of the body's packet.
    dax::UniPacket packet() const;
    template <typename T> T get(const std::string &attr) const
    {
        dax::UniPacket p = packet();
        T record;
        p.get(attr, record);
        return record;
    }
};

class FakePushConfig {
  public:
    FakePushConfig();
    ~FakePushConfig();
    FakePushConfig(const FakePushConfig &) = delete;
    FakePushConfig &operator=(const FakePushConfig &) = delete;

    uint16_t port() const { return _server.port(); }
    // Names the server on 127.0.0.1:port as the channel's configuration
    // server in both environments.
    static void pointAt(push::PushSettings &settings, uint16_t port);
    // "127.0.0.1:<port>", as a push-proxy list names a server.
    std::string address() const;

    // The answer to "getIpList".
    void setIpList(const Vexo::IPListRsp &rsp);
    // One entry {kind 2, Wi-Fi} with these servers.
    void setWifiProxies(const std::vector<std::string> &servers);
    // The answer to "getToken" ("disableToken" is answered with iRet 0).
    void setToken(const std::string &token, int iRet = 0);
    // Bodies sent as they are, one per request (of that function, when one
    // is named), before the normal answers.
    void scriptRawReplies(const std::vector<std::string> &bodies, const std::string &function = "");
    // Reads requests but never answers them.
    void setSilent(bool on) { _silent = on; }

    std::vector<ConfigRequest> requests();
    // Requests of one function ("getIpList", "getToken", "disableToken"; ""
    // for posts that are not packets).
    std::vector<ConfigRequest> requestsOf(const std::string &function);
    // Waits (real time, generous) until at least n requests have arrived.
    bool waitForRequests(size_t n, int timeoutMs = 20000);
    bool waitForRequestsOf(const std::string &function, size_t n, int timeoutMs = 20000);
    // Connections that sent bytes other than HTTP.
    size_t rawConnectionCount();

    // A length-prefixed packet holding one attribute, as the server sends.
    template <typename T>
    static std::string packetBody(const std::string &servant, const std::string &function,
                                  const std::string &attr, const T &record)
    {
        dax::UniPacket p;
        p.setVersion(3);
        p.setServantName(servant);
        p.setFuncName(function);
        p.put(attr, record);
        std::string out;
        p.encode(out);
        return out;
    }

  private:
    void serve(int fd);
    std::string answer(const ConfigRequest &request);

    std::atomic<bool> _silent{false};
    std::mutex _mutex; // guards everything below
    std::condition_variable _changed;
    std::vector<ConfigRequest> _requests;
    std::deque<std::string> _raw;
    std::string _rawFunction;
    Vexo::IPListRsp _ipList;
    std::string _token;
    int _tokenRet = 0;
    size_t _rawConnections = 0;
    ConnectionThreads _server; // last: its threads use the rest
};

} // namespace fakepush
