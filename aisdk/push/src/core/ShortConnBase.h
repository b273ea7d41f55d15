// Common base of the push channel's one-shot requests to its configuration
// server: picks the server by environment, frames the subclass's packet,
// posts it, and turns every outcome into a reply for the subclass or its
// network-problem report.
#ifndef PUSH_SHORT_CONN_BASE_H
#define PUSH_SHORT_CONN_BASE_H

#include <atomic>
#include <string>

#include "UniPacket.h"
#include "native/ShortConnMgr.h"

namespace push {

class ShortConnBase : public ShortConnObserver {
  public:
    // Values of mCurStatus.
    enum Status {
        STATUS_STARTING = 0,
        STATUS_AWAITING = 1,
        STATUS_FAILED = 2,
        STATUS_NOT_STARTED = 3,
        STATUS_ANSWERED = 4,
        STATUS_TIMED_OUT = 6,
    };
    static const char *const TAG;

    void onException(const std::string &text) override;
    void onResponse(bool bClose, std::string body) override;
    bool onReceive(std::string body) override;
    void onTimeout() override;
    void onClose() override;
    ~ShortConnBase() override;

    virtual dax::UniPacket getReq() = 0;
    virtual void parseResult(std::string &data) = 0;
    virtual void notifyFindSysNetProblem() = 0;
    virtual void notifyAllIpNOK() = 0;

    // Sends to the configuration server of the current environment.
    void startDoReq();
    void startDoReq(std::string host, int port);
    bool doGetConfig(std::string host, int port);
    void processNextActions();
    void tryNextIp();

    int status() const { return mCurStatus.load(); }

    // The request body: 4-byte big-endian length of the whole body, then
    // the encoded packet.
    static std::string frameBody(dax::UniPacket &packet);

  protected:
    ShortConnBase() {}

  private:
    std::atomic<int> mCurStatus{STATUS_STARTING};
};

} // namespace push

#endif
