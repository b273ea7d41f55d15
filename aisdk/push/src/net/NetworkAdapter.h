// The push channel's two transports behind one interface: asynchronous HTTP
// for the short connection, one asynchronous TCP connection for the long one.
#ifndef PUSH_NETWORK_ADAPTER_H
#define PUSH_NETWORK_ADAPTER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "util/ku_handle.h"
#include "util/ku_http_async.h"
#include "util/ku_socket_async.h"

namespace push {

enum NetConctType { NET_CONCT_HTTP = 0, NET_CONCT_TCP = 1 };

// How the outcome of one HTTP request reaches its user.
class NetworkObserver {
  public:
    virtual void onException(const std::string &text) = 0;
    virtual void onResponse(bool bClose, std::string body) = 0;
    virtual bool onReceive(std::string body) = 0;
    virtual void onTimeout() = 0;
    virtual void onClose() = 0;
    virtual ~NetworkObserver() {}
};

// Connect request of the long connection, built by the caller for one call.
struct sTcpData {
    std::string host;
    uint16_t port = 0;
    qif::KU_SocketAsync::protocol_functor protocol; // the frame splitter
    qif::KU_AutoPtr<qif::KU_SocketAsync::RequestCallback> callback;
};

class NetworkAdapter {
  public:
    class Client : public qif::KU_HandleBaseT<qif::KU_Atomic> {
      public:
        ~Client() override {}
        virtual int DoAsyncGetRequest(const std::string &url, NetworkObserver *observer);
        virtual int DoAsyncGetRequest(const std::string &url, NetworkObserver *observer,
                                      const char *proxyAddr,
                                      std::multimap<std::string, std::string> headers);
        virtual int DoAsyncPostRequest(const std::string &url, const std::string &body,
                                       NetworkObserver *observer);
        virtual int DoAsyncPostRequest(const std::string &url, const char *data,
                                       unsigned int length, NetworkObserver *observer);
        virtual int DoAsyncPostRequest(const std::string &url, const char *data,
                                       unsigned int length, NetworkObserver *observer,
                                       const char *proxyAddr,
                                       std::multimap<std::string, std::string> headers);
        virtual int DoConnect(sTcpData *data);
        virtual int DoAsyncRequest(std::string &bytes);
        virtual void DoClose();
    };

    NetworkAdapter(NetConctType type, const qif::KU_AutoPtr<Client> &client);
    virtual ~NetworkAdapter() {}

    static qif::KU_AutoPtr<Client> Create(NetConctType type);
};

// Forwards the HTTP client's reports for one request to its observer.
class HttpAsyncCallback : public qif::KU_HttpAsync::RequestCallback {
  public:
    static const char *const TAG;

    HttpAsyncCallback(long id, const std::string &url, void *userData, NetworkObserver *observer);
    void onResponse(bool bClose, qif::KU_HttpResponse &response) override;
    bool onReceive(qif::KU_HttpResponse &response) override;
    void onException(const std::string &text) override;
    void onTimeout() override;
    void onClose() override;
    std::string getRequestId() override;

  private:
    long _id;
    std::string _url;
    void *_userData;
    NetworkObserver *_observer; // not owned
};

class NetworkHttp : public NetworkAdapter::Client {
  public:
    static const char *const TAG;

    NetworkHttp();
    ~NetworkHttp() override;

    int genCounter();
    int DoAsyncGetRequest(const std::string &url, NetworkObserver *observer) override;
    int DoAsyncGetRequest(const std::string &url, NetworkObserver *observer, const char *proxyAddr,
                          std::multimap<std::string, std::string> headers) override;
    int DoAsyncPostRequest(const std::string &url, const std::string &body,
                           NetworkObserver *observer) override;
    int DoAsyncPostRequest(const std::string &url, const char *data, unsigned int length,
                           NetworkObserver *observer) override;
    int DoAsyncPostRequest(const std::string &url, const char *data, unsigned int length,
                           NetworkObserver *observer, const char *proxyAddr,
                           std::multimap<std::string, std::string> headers) override;
    // Stops the client's threads without waiting for pending requests.
    void DoClose() override;

  private:
    int send(qif::KU_HttpRequest &request, const std::string &url, NetworkObserver *observer,
             const char *proxyAddr, bool logPost);

    qif::KU_HttpAsync _http;
    std::atomic<bool> _closed{false};
    std::atomic<int> _counter{0};
};

// A reference-counted socket client, so a send in flight keeps it alive
// while another thread closes the connection.
class KUSocketAsync : public qif::KU_SocketAsync, public qif::KU_HandleBaseT<qif::KU_Atomic> {
  public:
    explicit KUSocketAsync(const RequestCallbackPtr &callback) : qif::KU_SocketAsync(callback) {}
    ~KUSocketAsync() override {}
};

class NetworkTcp : public NetworkAdapter::Client {
  public:
    static const char *const TAG;

    NetworkTcp();
    ~NetworkTcp() override;

    int genCounter();
    int DoConnect(sTcpData *data) override;
    int DoAsyncRequest(std::string &bytes) override;
    // Not to be called from the connection's own callbacks: it stops the
    // socket client's threads.
    void DoClose() override;

  private:
    qif::KU_AutoPtr<KUSocketAsync> current();

    std::atomic<int> _counter{0};
    std::mutex _lock; // guards _client; never held across the client's calls
    qif::KU_AutoPtr<KUSocketAsync> _client;
};

} // namespace push

#endif
