// Stand-in for the push channel until it is built: the manager's interface
// with a long connection that is never available, the observer interface and
// the pushed-command record. The push channel replaces this file and its
// source.
#ifndef LINUXSDK_PUSH_MANAGER_STANDIN_H
#define LINUXSDK_PUSH_MANAGER_STANDIN_H

#include <map>
#include <string>
#include <vector>

#include "util/BexRecord.h"

namespace dunvale {

#define DV_DELAYEDAIMESSAGE(F)                                                                     \
    F(0, std::string, sScene, qif::BEX_OPT, "")                                                    \
    F(1, std::string, sAction, qif::BEX_OPT, "")                                                   \
    F(2, int, iDataVersion, qif::BEX_OPT, 0)                                                       \
    F(3, std::string, sVersionSummary, qif::BEX_OPT, "")                                           \
    F(4, std::string, sDetail, qif::BEX_OPT, "")                                                   \
    F(5, std::vector<char>, vData, qif::BEX_OPT, {})
BEX_RECORD(dunvale, DelayedAIMessage, DV_DELAYEDAIMESSAGE)

} // namespace dunvale

namespace push {

class PushDataObserver {
  public:
    virtual void onReceivePushData(std::string &cmd, dunvale::DelayedAIMessage &message) = 0;
    virtual void onReceiveDaxResponse(unsigned int key, std::map<std::string, std::string> &headers,
                                      std::string &body) = 0;
    virtual void onReceiveDaxError(unsigned int key, int code) = 0;

  protected:
    ~PushDataObserver() {}
};

// Every request takes the HTTP route while this stand-in is in place. The
// members are defined out of line so tests can link a recording double.
class PushManager {
  public:
    static PushManager *getInstance();

    void init();
    void setObserver(PushDataObserver *observer);
    bool isLongConnAvailable();
    int asyncSendDaxReq(unsigned int key, std::map<std::string, std::string> &headers,
                        std::string &body);
    void setNetworkType(int type);
    void setReqTimeout(int ms);
    int setXua(const std::string &xua);
    void setEnvType(int env);
    int setGuid(const std::string &guid);

  private:
    PushDataObserver *_observer = nullptr;
};

} // namespace push

#endif
