// The long connection to a push proxy, and the frame splitter its socket
// client runs over the received bytes.
#ifndef PUSH_LONG_CONN_MGR_H
#define PUSH_LONG_CONN_MGR_H

#include <string>

#include "net/NetworkAdapter.h"
#include "util/ku_socket_async.h"

namespace push {

// Callback base whose reports do nothing.
class SocketAsyncCallback : public qif::KU_SocketAsync::RequestCallback {
  public:
    void onResponse(bool, std::string &) override {}
    void onException(const std::string &) override {}
    void onTimeout() override {}
    void onClose() override {}
};

// Callback base that logs each report; the heartbeat's observer derives
// from it.
class LongConnObserver : public SocketAsyncCallback {
  public:
    LongConnObserver();
    ~LongConnObserver() override;
    void onResponse(bool bClose, std::string &frame) override;
    void onException(const std::string &text) override;
    void onTimeout() override;
    void onClose() override;
    void Destory();
};

class LongConnMgr {
  public:
    static const char *const TAG;

    static LongConnMgr *getInstance();

    // 1 when the connection was started (or is in progress), 0 when not.
    int DoConnect(std::string &host, int port,
                  qif::KU_AutoPtr<qif::KU_SocketAsync::RequestCallback> callback);
    // 0 when queued for sending, -1 without a connection.
    int DoAsyncRequest(std::string &data);
    void DoClose();
    void Destory();

    // Cuts the first whole frame off the input buffer. A declared length
    // smaller than its header or above the frame cap throws, which closes
    // the connection.
    static bool protocol_check(std::string &input, std::string &frame);

    virtual ~LongConnMgr();

  private:
    LongConnMgr();

    qif::KU_AutoPtr<NetworkAdapter::Client> _client;
};

} // namespace push

#endif
