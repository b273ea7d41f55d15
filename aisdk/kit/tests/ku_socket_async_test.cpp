/*
 * Drives an asynchronous socket client against a loopback server that the test itself plays, one
 * scenario per test. The client passes received bytes to a frame splitter and reports frames,
 * errors, time-outs and closes to a recorder, which stores them as text under a lock. Where events
 * arrive in the background, the test first waits for their number and then compares the whole
 * list, so both the order and an unexpected extra event matter.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "util/ku_socket_async.h"

using namespace qif;
using kit_test::Listener;

namespace {

// Frames are a 4-byte big-endian length and that many bytes.
bool split_frame(std::string &in, std::string &frame)
{
    // An incomplete frame leaves the input untouched, so the caller can add bytes and ask again. A
    // complete one is cut off the front, and what follows it stays for the next call.
    if (in.size() < 4) {
        return false;
    }
    // Each byte is made unsigned before it is widened, or a value above 127 would spread its sign
    // over the higher bits. The bytes 0 0 1 2 give 258.
    size_t len = static_cast<size_t>(static_cast<uint8_t>(in[0])) << 24 |
                 static_cast<size_t>(static_cast<uint8_t>(in[1])) << 16 |
                 static_cast<size_t>(static_cast<uint8_t>(in[2])) << 8 |
                 static_cast<size_t>(static_cast<uint8_t>(in[3]));
    // The check above keeps this subtraction from going below zero, while 4 + len could wrap where
    // size_t has 32 bits.
    if (in.size() - 4 < len) {
        return false;
    }
    frame = in.substr(4, len);
    in.erase(0, 4 + len);
    return true;
}

std::string framed(const std::string &payload)
{
    std::string out(4, '\0');
    size_t n = payload.size();
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    return out + payload;
}

class Recorder : public KU_SocketAsync::RequestCallback {
  public:
    void onResponse(bool bClose, std::string &frame) override
    {
        add(std::string(bClose ? "frame1:" : "frame:") + frame);
    }
    void onException(const std::string &ex) override { add("exception:" + ex); }
    void onTimeout() override { add("timeout"); }
    void onClose() override { add("close"); }

    // The number counts events since the recorder was made, not since the last call.
    bool waitFor(size_t n, int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return events_.size() >= n; });
    }
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }

  private:
    void add(const std::string &e)
    {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(e);
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

struct Client {
    Client() : rec(new Recorder()), client(rec.get())
    {
        client.setProtocol(KU_SocketAsync::protocol_functor(&split_frame));
        client.setTimeout(20000);
        client.start();
    }
    // Must stay ahead of the client: it is built first because the client takes its address, and
    // destroyed last so that late callbacks still find it.
    KU_AutoPtr<Recorder> rec;
    KU_SocketAsync client;
};

TEST(KuSocketAsync, SplitFramesSeveralInOneReadThenPeerClose)
{
    Listener server;
    Client c;
    ASSERT_EQ(0, c.client.doConnect("127.0.0.1", server.port(), true));
    int peer = server.accept();
    ASSERT_GE(peer, 0);
    // The frame has 4 + 11 = 15 bytes. The first piece below has 6, the length and "fi", so the
    // splitter knows the length but must wait for the rest.
    const std::string one = framed("first frame");
    // A frame split across two reads.
    kit_test::send_all(peer, one.substr(0, 6));
    KU_ThreadControl::sleep(100);
    kit_test::send_all(peer, one.substr(6));
    ASSERT_TRUE(c.rec->waitFor(1));
    // Three frames in one write, then the peer closes.
    kit_test::send_all(peer, framed("a") + framed("") + framed("ccc"));
    ::close(peer);
    ASSERT_TRUE(c.rec->waitFor(5));
    EXPECT_EQ(
        std::vector<std::string>({"frame:first frame", "frame:a", "frame:", "frame:ccc", "close"}),
        c.rec->events());
    EXPECT_FALSE(c.client.isConnected());
}

TEST(KuSocketAsync, LargeRequestToSlowReaderArrivesWholeAndInOrder)
{
    Listener server;
    Client c;
    ASSERT_EQ(0, c.client.doConnect("127.0.0.1", server.port(), true));
    int peer = server.accept();
    ASSERT_GE(peer, 0);
    // 4 MiB is more than a socket can be expected to take in one write, so the client has to go on
    // from where a partial write stopped.
    std::string big(4 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 7919) >> 3);
    }
    c.client.doAsyncRequest(big.substr(0, 1 << 20));
    c.client.doAsyncRequest(""); // an empty entry must not hold up the rest
    c.client.doAsyncRequest(big.substr(1 << 20));
    std::string got;
    char buf[8192];
    while (got.size() < big.size()) {
        pollfd p = {peer, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) {
            break;
        }
        ssize_t n = ::recv(peer, buf, sizeof buf, 0); // small reads: a slow reader
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(big.size(), got.size());
    // Requests go out as given, with no length put in front. Comparing inside EXPECT_TRUE keeps 4
    // MiB of bytes out of a failure message.
    EXPECT_TRUE(got == big);
    c.client.doClose();
    EXPECT_EQ(std::vector<std::string>({"close"}), c.rec->events());
    ::close(peer);
    c.client.waitForAllDone(-1);
}

TEST(KuSocketAsync, RequestsWaitingForAConnectionTimeOut)
{
    KU_AutoPtr<Recorder> rec(new Recorder());
    KU_SocketAsync client(rec.get());
    client.setProtocol(KU_SocketAsync::protocol_functor(&split_frame));
    client.setTimeout(200);
    client.start();
    client.doAsyncRequest("never sent"); // no connection yet
    ASSERT_TRUE(rec->waitFor(1));
    EXPECT_EQ(std::vector<std::string>({"timeout"}), rec->events());
}

TEST(KuSocketAsync, RefusedConnectAndReconnect)
{
    Client c;
    uint16_t closed = kit_test::closed_port();
    int rc = c.client.doConnect("127.0.0.1", closed, true);
    // A refusal can come back from the call itself or later through the callbacks, and events are
    // checked just in the second case. Either way the same client must be able to connect again
    // below.
    if (rc == 0) {
        // Still in progress: the refusal arrives as an error.
        ASSERT_TRUE(c.rec->waitFor(2));
        EXPECT_EQ(std::vector<std::string>({"close", "exception:Connection refused"}),
                  c.rec->events());
    }
    Listener server;
    ASSERT_EQ(0, c.client.doConnect("127.0.0.1", server.port(), true));
    int peer = server.accept();
    ASSERT_GE(peer, 0);
    c.client.doAsyncRequest("ping");
    EXPECT_EQ("ping", kit_test::recv_until(peer, "ping"));
    ::close(peer);
}

} // namespace
