/*
 * Starts single HTTP requests on one shared client and reports failures to start as -1. The
 * request methods differ in verb, body form and the use of a proxy and headers, but each runs its
 * client call through guarded, which logs and catches. A return of 0 says only that the request is
 * under way; the outcome arrives later through the observer. The observer base logs these reports,
 * and subclasses override the ones they act on.
 */
#include "native/ShortConnMgr.h"

#include <exception>

#include "util/LogUtil.h"

namespace push {

const char *const ShortConnMgr::TAG = "[ShortConnMgr]";

namespace {
const char *const kObserverTag = "[ShortConnObserver]";

void logReport(const char *what)
{
    try {
        QIF_LOG_DEBUG << kObserverTag << "VIvoz ShortConnObserver::" << what << " ..." << std::endl;
    } catch (const std::exception &) {
        QIF_LOG_ERROR << kObserverTag << "VIvoz ERROR ShortConnObserver::" << what << " ..."
                      << std::endl;
    }
}
} // namespace

ShortConnObserver::ShortConnObserver()
{
    QIF_LOG_DEBUG << kObserverTag << "VIvoz ShortConnObserver::ShortConnObserver ..." << std::endl;
}

ShortConnObserver::~ShortConnObserver()
{
    QIF_LOG_DEBUG << kObserverTag << "VIvoz ShortConnObserver::~ShortConnObserver ..." << std::endl;
}

void ShortConnObserver::onException(const std::string &)
{
    logReport("onException");
}

void ShortConnObserver::onResponse(bool, std::string)
{
    logReport("onResponse");
}

bool ShortConnObserver::onReceive(std::string)
{
    logReport("onReceive");
    // HttpAsyncCallback::onReceive drops this value and returns true itself, so an override cannot
    // stop a transfer by returning false.
    return true;
}

void ShortConnObserver::onTimeout()
{
    logReport("onTimeout");
}

void ShortConnObserver::onClose()
{
    logReport("onClose");
}

void ShortConnObserver::Destory()
{
    // Call it only on an observer created with new and after its request has ended, because the
    // HTTP callback keeps a plain pointer to it.
    delete this;
}

// Creating the client also starts it, so the first getInstance call has that side effect.
ShortConnMgr::ShortConnMgr() : _client(NetworkAdapter::Create(NET_CONCT_HTTP)) {}

// Releasing the client can block for the configured exit wait, unless shutdown was called before.
ShortConnMgr::~ShortConnMgr() {}

ShortConnMgr *ShortConnMgr::getInstance()
{
    static ShortConnMgr instance;
    return &instance;
}

void ShortConnMgr::shutdown()
{
    // This is final: the client stays closed, and later requests return -1.
    _client->DoClose();
}

void ShortConnMgr::Destory()
{
    delete this;
}

// The lambda runs before this returns, so the callers may capture their parameters by reference.
template <typename F> int ShortConnMgr::guarded(const char *name, F &&request)
{
    QIF_LOG_DEBUG << TAG << "VIvoz ShortConnMgr::" << name << "..." << std::endl;
    try {
        return request();
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << TAG << "VIvoz ERROR ShortConnMgr::" << name << " ..." << e.what()
                      << std::endl;
        return -1;
    }
}

int ShortConnMgr::DoAsyncGetRequest(std::string url, ShortConnObserver *observer)
{
    return guarded("DoAsyncGetRequest", [&] { return _client->DoAsyncGetRequest(url, observer); });
}

int ShortConnMgr::DoAsyncGetRequest2(std::string url, ShortConnObserver *observer,
                                     std::string proxyAddr, Headers &headers)
{
    // The client takes its own copy of the headers, and the proxy text, in "host:port" form, is
    // read before the call returns.
    return guarded("DoAsyncGetRequest2", [&] {
        return _client->DoAsyncGetRequest(url, observer, proxyAddr.c_str(), headers);
    });
}

int ShortConnMgr::DoAsyncPostRequest1(std::string url, std::string body,
                                      ShortConnObserver *observer)
{
    return guarded("DoAsyncPostRequest1",
                   [&] { return _client->DoAsyncPostRequest(url, body, observer); });
}

int ShortConnMgr::DoAsyncPostRequest2(std::string url, std::string body,
                                      ShortConnObserver *observer)
{
    return guarded("DoAsyncPostRequest2", [&] {
        // Passing pointer and size keeps zero bytes inside the body; the size must fit an unsigned
        // int.
        return _client->DoAsyncPostRequest(url, body.data(), static_cast<unsigned int>(body.size()),
                                           observer);
    });
}

int ShortConnMgr::DoAsyncPostRequest3(std::string url, std::string body,
                                      ShortConnObserver *observer, std::string proxyAddr,
                                      Headers &headers)
{
    return guarded("DoAsyncPostRequest3", [&] {
        return _client->DoAsyncPostRequest(url, body.data(), static_cast<unsigned int>(body.size()),
                                           observer, proxyAddr.c_str(), headers);
    });
}

} // namespace push
