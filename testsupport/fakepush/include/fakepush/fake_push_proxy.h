// A push proxy on 127.0.0.1 for tests: accepts the device's long
// connections, splits what arrives into frames with the channel's own frame
// reader, records them, and sends whatever the test gives it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakepush/connection_threads.h"

#include "UniPacket.h"
#include "core/PushRecords.h"

namespace fakepush {

class FakePushProxy {
  public:
    FakePushProxy();
    ~FakePushProxy();
    FakePushProxy(const FakePushProxy &) = delete;
    FakePushProxy &operator=(const FakePushProxy &) = delete;

    uint16_t port() const { return _server.port(); }
    // "127.0.0.1:<port>", as a push-proxy list names a server.
    std::string address() const;

    // Whole frames received so far, over every connection, in order.
    std::vector<std::string> frames();
    // Waits (real time, generous) until at least n frames have arrived.
    bool waitForFrames(size_t n, int timeoutMs = 20000);
    bool waitForConnections(size_t n, int timeoutMs = 20000);
    size_t connectionCount();

    // Sends bytes on the newest open connection; false when there is none.
    bool send(const std::string &bytes);
    // Closes every open connection, as a proxy going away would.
    void dropConnections();
    // Answers each small heartbeat (the byte 0x01) with its echo.
    void setEchoHeartbeats(bool on) { _echo = on; }
    // Fills the reply to a tunnelled request (one with headers and a body);
    // false sends nothing. Runs on the connection's thread.
    typedef std::function<bool(const Vexo::PushReq &, Vexo::PushRsp &)> TunnelAnswerer;
    void setTunnelAnswerer(TunnelAnswerer answerer);
    // Answers a tunnelled cloud request as the cloud would: the request's
    // gzip packet is inflated and decoded, fill puts the answer attributes
    // into a packet of the same servant and function, and the reply carries
    // it gzip-compressed. False when the request is not such a packet.
    static bool answerAsCloud(const Vexo::PushReq &req, Vexo::PushRsp &rsp,
                              const std::function<void(dax::UniPacket &)> &fill);
    // The frame of a reply record, as a proxy sends it; with a key, the
    // record is TEA-encrypted under it in a frame of type 4.
    static std::string replyFrame(const Vexo::PushRsp &rsp, const std::string &key = "");

  private:
    void serve(int fd);
    static void answerTunnel(int fd, const std::string &frame, const TunnelAnswerer &answerer);

    std::atomic<bool> _echo{false};
    std::mutex _mutex; // guards everything below
    std::condition_variable _changed;
    std::vector<int> _open; // descriptors of open connections, oldest first
    size_t _accepted = 0;
    std::vector<std::string> _frames;
    TunnelAnswerer _answerer;
    ConnectionThreads _server; // last: its threads use the rest
};

} // namespace fakepush
