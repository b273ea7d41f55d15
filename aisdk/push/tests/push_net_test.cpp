// The push channel's transports against loopback peers: HTTP requests with
// their outcomes, the proxy address, and the long connection's frames.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/PushConfig.h"
#include "native/LongConnMgr.h"
#include "native/ShortConnMgr.h"
#include "net/NetworkAdapter.h"
#include "testsupport/hex.h"
#include "testsupport/loopback_http.h"
#include "testsupport/tcp_listener.h"

using testsupport::hex;

namespace {

// Journal of reports, with a wait for a count of them.
class Journal {
  public:
    // Notifies every waiter while holding the lock; each one then rechecks its own count.
    void add(const std::string &event)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _events.push_back(event);
        _changed.notify_all();
    }
    // Returns once n events are in or 30 seconds have passed, so the result may hold fewer or more
    // than n. Callers assert the size before indexing.
    std::vector<std::string> waitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(30), [&] { return _events.size() >= n; });
        return _events;
    }
    // Takes a snapshot without waiting, for reports already made on the calling thread or for
    // checking that there were none.
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _events;
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _events; // guarded by _mutex
};

class RecordingObserver : public push::ShortConnObserver {
  public:
    void onException(const std::string &text) override { journal.add("exception " + text); }
    void onResponse(bool, std::string body) override { journal.add("response " + body); }
    // Not journaled, so received chunks never count towards the totals the tests wait for.
    bool onReceive(std::string) override { return true; }
    void onTimeout() override { journal.add("timeout"); }
    void onClose() override { journal.add("close"); }
    Journal journal;
};

// Keeps each frame as spaced hex so that binary content can be compared as text. The exception
// text is dropped, so tests can check only that one was reported.
class RecordingSocketCallback : public push::LongConnObserver {
  public:
    void onResponse(bool, std::string &frame) override
    {
        journal.add("frame " + testsupport::toHex(frame.data(), frame.size()));
    }
    void onException(const std::string &) override { journal.add("exception"); }
    void onTimeout() override { journal.add("timeout"); }
    void onClose() override { journal.add("close"); }
    Journal journal;
};

// Returns void because ASSERT_EQ needs it. A failed assertion leaves this helper only, and the
// calling test runs on.
void sendAll(int fd, const std::vector<char> &bytes)
{
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(fd, bytes.data(), bytes.size(), 0));
}

// Loops because TCP may deliver the bytes in pieces. Each recv takes up to 256 bytes, so the
// result can be longer than n; it is shorter when the peer closes or recv fails.
std::string readSome(int fd, size_t n)
{
    std::string got;
    char buf[256];
    while (got.size() < n) {
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

} // namespace

TEST(PushAdapters, FactoryAndDefaultOperations)
{
    auto http = push::NetworkAdapter::Create(push::NET_CONCT_HTTP);
    auto tcp = push::NetworkAdapter::Create(static_cast<push::NetConctType>(5));
    // dynamic_cast gives null for any other concrete type, so a non-null result shows which
    // adapter the factory built.
    EXPECT_NE(nullptr, dynamic_cast<push::NetworkHttp *>(http.get()));
    EXPECT_NE(nullptr, dynamic_cast<push::NetworkTcp *>(tcp.get()));

    push::sTcpData data;
    std::string bytes = "x";
    // Operations that belong to the other transport answer with fixed values. They equal the
    // success values of a real connect (1) and send (0), so the return value alone does not show
    // that anything was sent.
    EXPECT_EQ(1, http->DoConnect(&data));
    EXPECT_EQ(0, http->DoAsyncRequest(bytes));
    EXPECT_EQ(0, tcp->DoAsyncGetRequest("http://127.0.0.1:1/", nullptr));
    // Before any connect there is nothing to send on.
    EXPECT_EQ(-1, tcp->DoAsyncRequest(bytes));
}

TEST(PushAdapters, ErrorPageReachesTheObserverAfterTheClose)
{
    testsupport::LoopbackHttp peer("404 Not Found", "<html>gone</html>",
                                   "Content-Type: text/html\r\n");
    RecordingObserver observer;
    std::multimap<std::string, std::string> headers;
    EXPECT_EQ(0, push::ShortConnMgr::getInstance()->DoAsyncPostRequest3(peer.url("/push"), "",
                                                                        &observer, "", headers));
    // An HTTP error status is not an exception here: the 404 page arrives as an ordinary response,
    // and the close is reported before it. Waiting for one event would return too early.
    const auto events = observer.journal.waitFor(2);
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("close", events[0]);
    EXPECT_EQ("response <html>gone</html>", events[1]);
    const auto requests = peer.requests();
    ASSERT_EQ(1u, requests.size());
    // An empty body must still be announced with an explicit zero length.
    EXPECT_TRUE(requests[0].has_header("Content-Length: 0"));
}

TEST(PushAdapters, SilentServerTimesOut)
{
    push::PushSettings settings = push::PushSettings::get();
    // 300 ms is far below the journal's 30-second wait, so the timeout is reported well before the
    // test gives up.
    settings.httpTimeoutMs = 300;
    push::PushSettings::set(settings);
    testsupport::TcpListener silent;
    push::NetworkHttp http;
    RecordingObserver observer;
    EXPECT_EQ(0, http.DoAsyncPostRequest("http://127.0.0.1:" + std::to_string(silent.port()) + "/",
                                         std::string("body"), &observer));
    // The connection is accepted but never answered, and fd is closed only after the events are
    // in. The request therefore ends by its timeout and not by a close from the peer.
    const int fd = silent.accept();
    const auto events = observer.journal.waitFor(2);
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("close", events[0]);
    EXPECT_EQ("timeout", events[1]);
    ::close(fd);
}

TEST(PushAdapters, ProxyAddressIsUsedOnlyInHostPortForm)
{
    testsupport::LoopbackHttp peer("200 OK", "ok");
    const std::string proxy = "127.0.0.1:" + std::to_string(peer.port());
    // Only the first case needs its proxy. The others name the peer in the URL and give a proxy
    // without a port, with a second colon, without a host, or empty; none of these may stop the
    // request.
    struct Case {
        std::string url;
        std::string proxy;
        bool reaches;
    } cases[] = {
        // The URL names a dead port: only the proxy reaches the peer.
        {"http://127.0.0.1:1/dead", proxy, true},
        {peer.url("/own"), "127.0.0.1", true},
        {peer.url("/own"), proxy + ":9", true},
        {peer.url("/own"), ":" + std::to_string(peer.port()), true},
        {peer.url("/own"), "", true},
    };
    // The peer keeps the requests of all rounds, so the expected count grows by one per case.
    size_t expected = 0;
    for (const Case &c : cases) {
        // A new observer per round keeps earlier events from satisfying the wait. It lives on the
        // stack, so both reports must be in before the round ends.
        RecordingObserver observer;
        std::multimap<std::string, std::string> headers{{"X-A", "1"}};
        ASSERT_EQ(0, push::ShortConnMgr::getInstance()->DoAsyncPostRequest3(c.url, "b", &observer,
                                                                            c.proxy, headers))
            << c.proxy;
        const auto events = observer.journal.waitFor(2);
        ASSERT_EQ(2u, events.size()) << c.proxy;
        EXPECT_EQ("response ok", events[1]) << c.proxy;
        ++expected;
        const auto requests = peer.requests();
        ASSERT_EQ(expected, requests.size());
        EXPECT_TRUE(requests.back().has_header("X-A: 1"));
    }
    // The request line and Host header still come from the URL.
    const auto first = peer.requests().front();
    EXPECT_EQ(0u, first.request_line.find("POST /dead"));
    EXPECT_TRUE(first.has_header("Host: 127.0.0.1:1"));
}

TEST(PushAdapters, UnresolvableProxySendsNothing)
{
    // Fails every lookup at once, so the result does not depend on the machine's DNS.
    qif::KU_Socket::setResolver(
        [](const std::string &, uint16_t, std::vector<qif::KU_ResolvedAddr> &) { return -1; });
    RecordingObserver observer;
    std::multimap<std::string, std::string> headers;
    EXPECT_EQ(-1, push::ShortConnMgr::getInstance()->DoAsyncPostRequest3(
                      "http://127.0.0.1:1/", "b", &observer, "no.such.host:80", headers));
    // The resolver is set through a static call, so the stub must be removed before other tests
    // connect.
    qif::KU_Socket::setResolver(nullptr);
    // The failure shows only in the return value. waitFor would spend its full 30 seconds here, as
    // no event is expected.
    EXPECT_TRUE(observer.journal.events().empty());
}

TEST(PushAdapters, RequestCountersStartAtOne)
{
    push::NetworkHttp http;
    push::NetworkTcp tcp;
    EXPECT_EQ(1, http.genCounter());
    EXPECT_EQ(2, http.genCounter());
    std::string bytes = "x";
    tcp.DoAsyncRequest(bytes);
    // Each adapter counts for itself, and the send above took number 1 although there was no
    // connection, so the next number is 2.
    EXPECT_EQ(2, tcp.genCounter());
}

TEST(PushLongConnection, FramesArriveWholeAndInOrder)
{
    testsupport::TcpListener proxy;
    // The raw pointer is kept to read the journal; the test never deletes it, since the handle
    // holds the object.
    auto *callback = new RecordingSocketCallback;
    qif::KU_AutoPtr<qif::KU_SocketAsync::RequestCallback> handle(callback);
    push::NetworkTcp tcp;
    push::sTcpData data;
    data.host = "127.0.0.1";
    data.port = proxy.port();
    // This function decides where each frame ends in the received stream.
    data.protocol = qif::KU_SocketAsync::protocol_functor(&push::LongConnMgr::protocol_check);
    data.callback = handle;
    ASSERT_EQ(1, tcp.DoConnect(&data));
    const int fd = proxy.accept();
    ASSERT_GE(fd, 0);

    // Two whole frames and half a third, then the rest of it.
    sendAll(fd, hex("01 03 04 AA 05 01"));
    // Waiting here makes sure the first bytes were processed before the rest is sent. The third
    // frame declares 5 bytes and only 2 have arrived, so it must be joined across two reads.
    callback->journal.waitFor(2);
    sendAll(fd, hex("BB CC DD"));
    const auto events = callback->journal.waitFor(3);
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ("frame 01", events[0]);
    EXPECT_EQ("frame 03 04 AA", events[1]);
    EXPECT_EQ("frame 05 01 BB CC DD", events[2]);

    // The device's bytes reach the proxy unchanged.
    std::string frame = "\x01";
    EXPECT_EQ(0, tcp.DoAsyncRequest(frame));
    EXPECT_EQ("\x01", readSome(fd, 1));

    // A close reports at once on this thread; nothing more can be sent.
    tcp.DoClose();
    EXPECT_EQ("close", callback->journal.events().back());
    EXPECT_EQ(-1, tcp.DoAsyncRequest(frame));
    ::close(fd);
}

TEST(PushLongConnection, ASecondConnectReusesTheClientWithAFreshSocket)
{
    testsupport::TcpListener proxy;
    auto *callback = new RecordingSocketCallback;
    qif::KU_AutoPtr<qif::KU_SocketAsync::RequestCallback> handle(callback);
    std::string host = "127.0.0.1";
    push::LongConnMgr *mgr = push::LongConnMgr::getInstance();
    ASSERT_EQ(1, mgr->DoConnect(host, proxy.port(), handle));
    const int first = proxy.accept();
    ASSERT_GE(first, 0);
    // The first connection is still open at this point, so the second accept proves that a new
    // socket was made.
    ASSERT_EQ(1, mgr->DoConnect(host, proxy.port(), handle));
    const int second = proxy.accept();
    ASSERT_GE(second, 0);
    std::string frame = "\x02\x01";
    EXPECT_EQ(0, mgr->DoAsyncRequest(frame));
    // Reading from the second socket shows that requests now go to the new connection.
    EXPECT_EQ(frame, readSome(second, 2));
    // A frame that declares less than its header closes the connection.
    sendAll(second, hex("00"));
    // Both connections report to the same journal, so the checks count from its end.
    const auto events = callback->journal.waitFor(2);
    EXPECT_EQ("close", events[events.size() - 2]);
    EXPECT_EQ("exception", events.back());
    // The manager is a shared instance, so its connection must not be left to later tests.
    mgr->DoClose();
    ::close(first);
    ::close(second);
}
