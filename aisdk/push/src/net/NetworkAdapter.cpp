/*
 * Implements the HTTP and TCP transports that Create hands out behind the common client interface.
 * An HTTP request is built by one of the overloads, goes through send, and comes back through an
 * HttpAsyncCallback that passes each report to the observer. The TCP side keeps one socket client,
 * made on the first connect and shared by later sends until DoClose takes it away. The two close
 * differently: a closed HTTP client refuses further requests for good, while a closed TCP client
 * can connect again.
 */
#include "net/NetworkAdapter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "core/PushConfig.h"
#include "util/LogUtil.h"
#include "util/ku_common.h"
#include "util/ku_socket.h"

namespace push {

// ---- the interface's defaults ----

int NetworkAdapter::Client::DoAsyncGetRequest(const std::string &, NetworkObserver *)
{
    // The base versions stand in for operations a transport does not override: nothing is sent and
    // the observer gets no report.
    return 0;
}

int NetworkAdapter::Client::DoAsyncGetRequest(const std::string &, NetworkObserver *, const char *,
                                              std::multimap<std::string, std::string>)
{
    return 0;
}

int NetworkAdapter::Client::DoAsyncPostRequest(const std::string &, const std::string &,
                                               NetworkObserver *)
{
    return 0;
}

int NetworkAdapter::Client::DoAsyncPostRequest(const std::string &, const char *, unsigned int,
                                               NetworkObserver *)
{
    return 0;
}

int NetworkAdapter::Client::DoAsyncPostRequest(const std::string &, const char *, unsigned int,
                                               NetworkObserver *, const char *,
                                               std::multimap<std::string, std::string>)
{
    return 0;
}

int NetworkAdapter::Client::DoConnect(sTcpData *)
{
    // Connecting uses 1 for success and 0 for failure, unlike the request methods, where 0 is
    // success.
    return 1;
}

int NetworkAdapter::Client::DoAsyncRequest(std::string &)
{
    return 0;
}

void NetworkAdapter::Client::DoClose() {}

NetworkAdapter::NetworkAdapter(NetConctType, const qif::KU_AutoPtr<Client> &) {}

qif::KU_AutoPtr<NetworkAdapter::Client> NetworkAdapter::Create(NetConctType type)
{
    QIF_LOG_DEBUG << "VIvoz NetworkAdapter::Create type=" << static_cast<int>(type) << std::endl;
    // Any type other than HTTP yields the TCP client.
    if (type == NET_CONCT_HTTP) {
        return qif::KU_AutoPtr<Client>(new NetworkHttp());
    }
    return qif::KU_AutoPtr<Client>(new NetworkTcp());
}

// ---- HTTP ----

const char *const HttpAsyncCallback::TAG = "[HttpAsyncCallback]";
const char *const NetworkHttp::TAG = "[NetworkHttp]";
const char *const NetworkTcp::TAG = "[NetworkTcp]";

HttpAsyncCallback::HttpAsyncCallback(long id, const std::string &url, void *userData,
                                     NetworkObserver *observer)
    : _id(id), _url(url), _userData(userData), _observer(observer)
{
}

void HttpAsyncCallback::onResponse(bool bClose, qif::KU_HttpResponse &response)
{
    QIF_LOG_DEBUG << TAG << "VIvoz HttpAsyncCallback::onResponse packageId: " << _id << std::endl;
    // A null observer is allowed in each of these reports; the request then runs without anyone
    // learning its outcome.
    if (_observer) {
        _observer->onResponse(bClose, response.getContent());
    }
}

bool HttpAsyncCallback::onReceive(qif::KU_HttpResponse &response)
{
    if (_observer) {
        _observer->onReceive(response.getContent());
    }
    // The HTTP client gets true whatever the observer answered.
    return true;
}

void HttpAsyncCallback::onException(const std::string &text)
{
    QIF_LOG_DEBUG << TAG << "VIvoz HttpAsyncCallback::onException packageId: " << _id << std::endl;
    if (_observer) {
        _observer->onException(text);
    }
}

void HttpAsyncCallback::onTimeout()
{
    QIF_LOG_DEBUG << TAG << "VIvoz HttpAsyncCallback::onTimeout packageId: " << _id << std::endl;
    if (_observer) {
        _observer->onTimeout();
    }
}

void HttpAsyncCallback::onClose()
{
    QIF_LOG_DEBUG << TAG << "VIvoz HttpAsyncCallback::onClose packageId: " << _id << std::endl;
    if (_observer) {
        _observer->onClose();
    }
}

std::string HttpAsyncCallback::getRequestId()
{
    return std::to_string(_id);
}

NetworkHttp::NetworkHttp()
{
    // The timeout is set before the client starts, so it is in place for the first request.
    _http.setTimeout(PushSettings::get().httpTimeoutMs);
    _http.start(1);
}

NetworkHttp::~NetworkHttp()
{
    // Bounded: at process exit a server that never answers must not hold
    // the exit up.
    if (!_closed) {
        _http.waitForAllDone(PushSettings::get().httpExitWaitMs);
    }
    _http.terminate();
}

void NetworkHttp::DoClose()
{
    // The flag goes up before the threads stop, so that send turns new requests away. Nothing
    // resets it.
    _closed = true;
    _http.terminate();
}

int NetworkHttp::genCounter()
{
    // The atomic increment gives concurrent callers different numbers, starting at 1.
    return ++_counter;
}

// Common end of the GET and POST overloads. It returns -1 when the client is closed or the proxy
// host cannot be resolved, otherwise the HTTP client's own result. On those two -1 paths the
// observer is never called, so the caller must handle the return value as the outcome.
int NetworkHttp::send(qif::KU_HttpRequest &request, const std::string &url,
                      NetworkObserver *observer, const char *proxyAddr, bool logPost)
{
    if (_closed) {
        return -1;
    }
    const int id = genCounter();
    QIF_LOG_DEBUG << TAG
                  << (logPost ? "VIvoz  NetworkHttp::DoAsyncPostRequest packageId: "
                              : "VIvoz NetworkHttp::DoAsyncGetRequest packageId: ")
                  << id << std::endl;
    // The counted pointer owns the callback object, while the observer inside it stays a plain
    // pointer that must remain valid until the request ends.
    qif::KU_HttpAsync::RequestCallbackPtr callback(
        new HttpAsyncCallback(id, url, nullptr, observer));
    // Null means that no proxy was asked for; any other text, even an empty one, goes on to the
    // split below.
    if (!proxyAddr) {
        return _http.doAsyncRequest(request, callback);
    }
    const std::vector<std::string> parts = qif::KU_Common::sepstr(proxyAddr, ":");
    if (logPost) {
        QIF_LOG_DEBUG << TAG << "VIvoz  NetworkHttp::DoAsyncPostRequest proxyAddr: " << proxyAddr
                      << std::endl;
        QIF_LOG_DEBUG << TAG << "VIvoz  NetworkHttp::DoAsyncPostRequest v.size(): " << parts.size()
                      << std::endl;
    }
    if (parts.size() != 2) {
        return _http.doAsyncRequest(request, callback);
    }
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    // Text without leading digits gives 0, and the cast keeps 16 bits, so the port should be in
    // range before it gets here.
    const uint16_t port = static_cast<uint16_t>(std::strtoul(parts[1].c_str(), nullptr, 10));
    // The socket address needs network byte order: 8080 is 0x1F90 and is stored as the bytes 1F
    // 90.
    addr.sin_port = htons(port);
    try {
        qif::KU_Socket::parseAddr(parts[0], addr.sin_addr);
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << TAG << "proxy address not resolved: " << e.what() << std::endl;
        // An unresolved proxy ends the request; there is no fall-back to a direct connection as
        // there is for malformed text.
        return -1;
    }
    if (logPost) {
        QIF_LOG_DEBUG << TAG << "VIvoz  NetworkHttp::DoAsyncPostRequest iPort: " << port
                      << std::endl;
    }
    return _http.doAsyncRequest(request, callback, false,
                                reinterpret_cast<struct sockaddr *>(&addr));
}

int NetworkHttp::DoAsyncGetRequest(const std::string &url, NetworkObserver *observer)
{
    qif::KU_HttpRequest request;
    request.setGetRequest(url, false);
    return send(request, url, observer, nullptr, false);
}

int NetworkHttp::DoAsyncGetRequest(const std::string &url, NetworkObserver *observer,
                                   const char *proxyAddr,
                                   std::multimap<std::string, std::string> headers)
{
    qif::KU_HttpRequest request;
    request.setGetRequest(url, false);
    // A multimap can hold a name several times; each entry is passed to setHeader in turn.
    for (const auto &header : headers) {
        request.setHeader(header.first, header.second);
    }
    // A null proxy becomes empty text, which does not split into two parts and therefore still
    // leads to a direct request.
    return send(request, url, observer, proxyAddr ? proxyAddr : "", false);
}

int NetworkHttp::DoAsyncPostRequest(const std::string &url, const std::string &body,
                                    NetworkObserver *observer)
{
    qif::KU_HttpRequest request;
    request.setPostRequest(url, body, false);
    return send(request, url, observer, nullptr, true);
}

int NetworkHttp::DoAsyncPostRequest(const std::string &url, const char *data, unsigned int length,
                                    NetworkObserver *observer)
{
    qif::KU_HttpRequest request;
    // The explicit length lets the body contain zero bytes, which matters for binary packets.
    request.setPostRequest(url, data, length, false);
    return send(request, url, observer, nullptr, true);
}

int NetworkHttp::DoAsyncPostRequest(const std::string &url, const char *data, unsigned int length,
                                    NetworkObserver *observer, const char *proxyAddr,
                                    std::multimap<std::string, std::string> headers)
{
    qif::KU_HttpRequest request;
    request.setPostRequest(url, data, length, false);
    for (const auto &header : headers) {
        // Only the header's name is logged, not its value.
        QIF_LOG_DEBUG << TAG << "VIvoz  NetworkHttp::DoAsyncPostRequest it->first: " << header.first
                      << std::endl;
        request.setHeader(header.first, header.second);
    }
    return send(request, url, observer, proxyAddr ? proxyAddr : "", true);
}

// ---- TCP ----

NetworkTcp::NetworkTcp()
{
    QIF_LOG_DEBUG << TAG << "VIvoz NetworkTcp::NetworkTcp..." << std::endl;
}

NetworkTcp::~NetworkTcp()
{
    QIF_LOG_DEBUG << TAG << "VIvoz NetworkTcp::~NetworkTcp..." << std::endl;
    // Closing here stops the socket threads before the members go away; without a connection it
    // does nothing.
    DoClose();
}

int NetworkTcp::genCounter()
{
    return ++_counter;
}

qif::KU_AutoPtr<KUSocketAsync> NetworkTcp::current()
{
    std::lock_guard<std::mutex> guard(_lock);
    // The copy is made under the lock and counts as a reference, so the client survives a DoClose
    // that runs while the caller is still using it.
    return _client;
}

int NetworkTcp::DoConnect(sTcpData *data)
{
    QIF_LOG_DEBUG << TAG << "VIvoz NetworkTcp::DoConnect mode 2 0..." << std::endl;
    qif::KU_AutoPtr<KUSocketAsync> client;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // The callback, timeout and splitter are taken only when a client is created. While one
        // exists, a further connect reuses it with its first callback, and the new ones in data
        // are not used until DoClose has run.
        if (!_client) {
            QIF_LOG_DEBUG << TAG << "VIvoz NetworkTcp::DoConnect new KUSocketAsync ..."
                          << std::endl;
            qif::KU_AutoPtr<KUSocketAsync> created(new KUSocketAsync(data->callback));
            created->setTimeout(PushSettings::get().tcpTimeoutMs);
            created->setProtocol(data->protocol);
            created->start();
            // Published only after it is set up and started, so other threads never see a
            // half-prepared client, and an exception before this line leaves the member empty.
            _client = created;
        }
        // The local reference lets the connect below run without the lock, so a send or close on
        // another thread need not wait for it.
        client = _client;
    }
    // Turns the socket client's negative result into 0. The client is kept after a failure, and
    // the next attempt uses it again.
    if (client->doConnect(data->host, data->port, true) < 0) {
        QIF_LOG_DEBUG << TAG << "VIvoz NetworkTcp::DoConnect mode 2 1..." << std::endl;
        return 0;
    }
    QIF_LOG_DEBUG << TAG << "VIvoz NetworkTcp::DoConnect mode 2 2..." << std::endl;
    return 1;
}

int NetworkTcp::DoAsyncRequest(std::string &bytes)
{
    // The number serves only the log line; it is not sent or returned.
    const int id = genCounter();
    QIF_LOG_DEBUG << TAG << "VIvoz NetworkTcp::DoAsyncRequest packageId=" << id << std::endl;
    qif::KU_AutoPtr<KUSocketAsync> client = current();
    if (!client) {
        // No connect has been made yet, or DoClose has already taken the client.
        return -1;
    }
    return client->doAsyncRequest(bytes);
}

void NetworkTcp::DoClose()
{
    qif::KU_AutoPtr<KUSocketAsync> closing;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // Swapping under the lock lets only one of several simultaneous closers get the client;
        // the others find nothing and return. From here on sends fail with -1 and a new connect
        // builds a fresh client.
        closing.swap(_client);
    }
    if (!closing) {
        return;
    }
    closing->doClose();
    // Stopped here, while this thread still holds a reference, so the client
    // is never destroyed on one of its own threads.
    closing->terminate();
}

} // namespace push
