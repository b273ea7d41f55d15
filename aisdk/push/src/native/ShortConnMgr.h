// The push channel's HTTP side: single requests, each answered once.
#ifndef PUSH_SHORT_CONN_MGR_H
#define PUSH_SHORT_CONN_MGR_H

#include <map>
#include <string>

#include "net/NetworkAdapter.h"

namespace push {

// Observer base that logs each report.
class ShortConnObserver : public NetworkObserver {
  public:
    ShortConnObserver();
    void onException(const std::string &text) override;
    void onResponse(bool bClose, std::string body) override;
    bool onReceive(std::string body) override;
    void onTimeout() override;
    void onClose() override;
    ~ShortConnObserver() override;
    void Destory();
};

class ShortConnMgr {
  public:
    static const char *const TAG;
    typedef std::multimap<std::string, std::string> Headers;

    static ShortConnMgr *getInstance();
    void Destory();
    // Stops the HTTP client's threads at once; requests still pending get
    // no outcome.
    void shutdown();

    // Each returns 0 when the request was started, -1 when it was not; the
    // observer must outlive the request.
    int DoAsyncGetRequest(std::string url, ShortConnObserver *observer);
    int DoAsyncGetRequest2(std::string url, ShortConnObserver *observer, std::string proxyAddr,
                           Headers &headers);
    int DoAsyncPostRequest1(std::string url, std::string body, ShortConnObserver *observer);
    int DoAsyncPostRequest2(std::string url, std::string body, ShortConnObserver *observer);
    int DoAsyncPostRequest3(std::string url, std::string body, ShortConnObserver *observer,
                            std::string proxyAddr, Headers &headers);

    virtual ~ShortConnMgr();

  private:
    ShortConnMgr();
    template <typename F> int guarded(const char *name, F &&request);

    qif::KU_AutoPtr<NetworkAdapter::Client> _client;
};

} // namespace push

#endif
