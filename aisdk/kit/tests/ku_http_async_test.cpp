/*
 * Runs the asynchronous HTTP client against scripted loopback peers and checks which callbacks
 * each request gets, and in which order. Recorder turns callbacks into a list of strings and lets
 * the test thread wait for the first final outcome. Most tests start a server, start a client,
 * send a request, wait, and compare the list. One test drives a single request by hand instead,
 * without the client's threads, to fix the order of an answer and its time-out. The rule behind
 * most of them is that a request gets exactly one outcome, preceded by close.
 */
#include <gtest/gtest.h>

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "testsupport/tempdir.h"
#include "util/ku_http_async.h"
#include "util/ku_time_provider.h"

using namespace qif;
using kit_test::Script;
using kit_test::ScriptServer;
using kit_test::Step;

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the same environment.
extern char **environ;

namespace {

// Records what one request was told, in order.
class Recorder : public KU_HttpAsync::RequestCallback {
  public:
    // Selects how the callback misbehaves: throwing from onResponse, or returning false from
    // onReceive.
    enum Mode { PLAIN, THROW_IN_RESPONSE, REFUSE_IN_RECEIVE };
    explicit Recorder(Mode mode = PLAIN) : mode_(mode) {}

    // The event is recorded before the throw, so a throwing handler still counts its response as
    // one final outcome and the exception reported afterwards as a second. The digit is the bClose
    // flag, as in response:1:until close.
    void onResponse(bool bClose, KU_HttpResponse &rsp) override
    {
        add(std::string("response:") + (bClose ? "1:" : "0:") + rsp.getContent(), true);
        if (mode_ == THROW_IN_RESPONSE) {
            throw std::runtime_error("handler broke");
        }
    }
    bool onReceive(KU_HttpResponse &) override { return mode_ != REFUSE_IN_RECEIVE; }
    void onException(const std::string &ex) override { add("exception:" + ex, true); }
    void onTimeout() override { add("timeout", true); }
    // Close normally comes just before the real outcome and is not final. A refused request gets
    // nothing after close, so in that mode close itself has to wake waitFinal.
    void onClose() override { add("close", mode_ == REFUSE_IN_RECEIVE); }

    // Returns a copy made under the lock, because client threads may still be adding events.
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }
    int finals()
    {
        std::lock_guard<std::mutex> lock(m_);
        return finals_;
    }
    // Waits for the first final outcome (generous: emulator and sanitizers).
    bool waitFinal(int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(m_);
        // The predicate covers both a wake-up without cause and an outcome that arrived before the
        // wait began.
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finals_ > 0; });
    }
    // Gives 0 until a final outcome exists, so call it after waitFinal has succeeded.
    uint64_t finalAtMs()
    {
        std::lock_guard<std::mutex> lock(m_);
        return finalAt_;
    }

  private:
    // Runs on whichever thread delivers the callback, while the test thread reads, so everything
    // it touches is under the mutex.
    void add(const std::string &e, bool final)
    {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(e);
        if (final) {
            // Only the first outcome sets the time, but later ones are still counted. That is how
            // a duplicate outcome becomes visible through finals().
            if (finals_++ == 0) {
                finalAt_ = KU_TimeProvider::getMonotonicMs();
            }
            cv_.notify_all();
        }
    }
    Mode mode_;
    // Guards events_, finals_ and finalAt_; cv_ is notified while it is held.
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    int finals_ = 0;
    uint64_t finalAt_ = 0;
};

// Uses the numeric loopback address so that no name has to be looked up.
std::string url_for(uint16_t port, const std::string &path = "/")
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

TEST(KuHttpAsync, OutcomesAgainstScriptedPeers)
{
    // A script is a list of steps, each a delay and the bytes to send, followed by whether the
    // peer then closes. The expected lists start with close because the connection is closed
    // before the response is handed over. A peer that closes without sending anything still yields
    // a response, an empty one with the close flag set.
    struct Case {
        const char *name;
        Script script;
        std::vector<std::string> want;
    } cases[] = {
        {"complete", {{{0, kOk}}, true}, {"close", "response:0:hello"}},
        {"close delimited",
         {{{0, "HTTP/1.1 200 OK\r\n\r\nuntil close"}}, true},
         {"close", "response:1:until close"}},
        {"early close", {{}, true}, {"close", "response:1:"}},
        {"slow partial writes",
         {{{0, "HTTP/1.1 200 OK\r\nContent-"}, {30, "Length: 5\r\n\r\nhe"}, {30, "l"}, {30, "lo"}},
          false},
         {"close", "response:0:hello"}},
        {"chunked",
         {{{0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n"},
           {20, "3\r\nllo\r\n0\r\n\r\n"}},
          false},
         {"close", "response:0:hello"}},
    };
    // One client serves all the cases in turn, so state left over from one connection would show
    // up in the next.
    KU_HttpAsync client;
    client.setTimeout(20000);
    client.start(1);
    for (const Case &c : cases) {
        ScriptServer server(c.script);
        // The test keeps its own reference, so the recorder can still be read after the request
        // has finished.
        KU_AutoPtr<Recorder> rec(new Recorder());
        KU_HttpRequest req;
        req.setGetRequest(url_for(server.port()));
        ASSERT_EQ(0, client.doAsyncRequest(req, rec.get())) << c.name;
        ASSERT_TRUE(rec->waitFinal()) << c.name;
        KU_ThreadControl::sleep(50); // nothing may follow the outcome
        EXPECT_EQ(c.want, rec->events()) << c.name;
    }
    client.terminate();
}

// A near peer's connection is up at once and written straight away; once
// the socket buffers are full the rest must still follow writable events.
TEST(KuHttpAsync, RequestLargerThanTheSocketBuffersReachesASlowReaderWhole)
{
    // 16 << 20 is 16777216 bytes, more than the loopback socket buffers are expected to take at
    // once, so the client has to send in several rounds.
    const std::string body(16 << 20, 'x');
    kit_test::Listener listener;
    std::string got;
    std::thread peer([&] {
        int c = listener.accept();
        if (c < 0) {
            return;
        }
        KU_ThreadControl::sleep(300); // the client fills every buffer first
        got = kit_test::recv_while_not<65536>(c, 20000, [&](const std::string &in) {
            size_t head = in.find("\r\n\r\n");
            // Reading stops once the blank line has been found and the whole body follows it: the
            // head's length, 4 bytes for the two line ends, and 16777216 bytes.
            return head != std::string::npos && in.size() >= head + 4 + body.size();
        });
        kit_test::send_all(c, kOk);
        ::close(c);
    });
    KU_HttpAsync client;
    client.setTimeout(20000);
    client.start(1);
    KU_AutoPtr<Recorder> rec(new Recorder());
    KU_HttpRequest req;
    req.setPostRequest(url_for(listener.port()), body);
    ASSERT_EQ(0, client.doAsyncRequest(req, rec.get()));
    // Not an ASSERT, because leaving the test here would destroy a thread that has not been
    // joined, and that ends the process.
    EXPECT_TRUE(rec->waitFinal());
    // got is written by the peer thread without a lock; joining is what makes it readable below.
    peer.join();
    client.terminate();
    EXPECT_EQ((std::vector<std::string>{"close", "response:0:hello"}), rec->events());
    // Must stop the test if it fails: the subtraction on the next line would wrap around for a
    // shorter text.
    ASSERT_GE(got.size(), body.size());
    EXPECT_EQ(got.substr(got.size() - body.size()), body);
}

TEST(KuHttpAsync, SilentPeerTimesOutAfterTheTimeOut)
{
    // No steps and no close: the peer accepts and then stays quiet, so only the time-out can end
    // the request.
    Script silent;
    silent.close_after = false;
    ScriptServer server(silent);
    KU_HttpAsync client;
    client.setTimeout(300);
    client.start(1);
    KU_AutoPtr<Recorder> rec(new Recorder());
    KU_HttpRequest req;
    req.setGetRequest(url_for(server.port()));
    // Taken before the request is made, so the measured span can only be longer than the client's
    // own and the lower bound holds.
    uint64_t start = KU_TimeProvider::getMonotonicMs();
    ASSERT_EQ(0, client.doAsyncRequest(req, rec.get()));
    ASSERT_TRUE(rec->waitFinal());
    EXPECT_GT(rec->finalAtMs() - start, 300u);
    // The scan runs every 500 ms; allow the emulator plenty beyond that.
    EXPECT_LT(rec->finalAtMs() - start, 300u + 600u + 5000u);
    EXPECT_EQ(std::vector<std::string>({"close", "timeout"}), rec->events());
    // A timed-out request must also leave the client's table, not just be reported.
    EXPECT_EQ(0u, client.pending());
}

TEST(KuHttpAsync, RefusedUnresolvableThrowingAndRefusingCallbacks)
{
    // Replaces name lookup with a function that always fails, so the test needs no network. The
    // failure has to come back as -1 from doAsyncRequest, with no callback at all.
    KU_Socket::setResolver([](const std::string &host, uint16_t, std::vector<KU_ResolvedAddr> &) {
        return host == "nonexistent.invalid" ? EAI_NONAME : EAI_AGAIN;
    });
    KU_HttpAsync client;
    client.setTimeout(20000);
    client.start(1);
    {
        KU_AutoPtr<Recorder> rec(new Recorder());
        KU_HttpRequest req;
        req.setGetRequest("http://nonexistent.invalid/x");
        EXPECT_EQ(-1, client.doAsyncRequest(req, rec.get()));
        KU_ThreadControl::sleep(50);
        EXPECT_TRUE(rec->events().empty());
    }
    // The resolver is set on the class, not on one client, so it would stay in force for later
    // requests.
    KU_Socket::setResolver(nullptr);
    {
        KU_AutoPtr<Recorder> rec(new Recorder());
        KU_HttpRequest req;
        req.setGetRequest(url_for(kit_test::closed_port()));
        int rc = client.doAsyncRequest(req, rec.get());
        // A refused connection may show up during the call or later as an event. Both are
        // accepted; only the second reaches the callbacks, with the system's error text.
        if (rc == 0) {
            ASSERT_TRUE(rec->waitFinal());
            EXPECT_EQ(std::vector<std::string>({"close", "exception:Connection refused"}),
                      rec->events());
        }
    }
    {
        ScriptServer server(Script{{{0, kOk}}, true});
        KU_AutoPtr<Recorder> rec(new Recorder(Recorder::THROW_IN_RESPONSE));
        KU_HttpRequest req;
        req.setGetRequest(url_for(server.port()));
        ASSERT_EQ(0, client.doAsyncRequest(req, rec.get()));
        ASSERT_TRUE(rec->waitFinal());
        KU_ThreadControl::sleep(50);
        // The exception is caught by the client and reported through onException with its own
        // message, after the response already recorded.
        EXPECT_EQ(
            std::vector<std::string>({"close", "response:0:hello", "exception:handler broke"}),
            rec->events());
    }
    {
        // This peer does not close, so the close event must come from the client's reaction to the
        // refusal.
        ScriptServer server(Script{{{0, kOk}}, false});
        KU_AutoPtr<Recorder> rec(new Recorder(Recorder::REFUSE_IN_RECEIVE));
        KU_HttpRequest req;
        req.setGetRequest(url_for(server.port()));
        ASSERT_EQ(0, client.doAsyncRequest(req, rec.get()));
        ASSERT_TRUE(rec->waitFinal());
        KU_ThreadControl::sleep(50);
        EXPECT_EQ(std::vector<std::string>({"close"}), rec->events());
    }
}

TEST(KuHttpAsync, ResponsesRacingTheirTimeOutGetOneOutcomeEach)
{
    // Replies spread around the time-out so both sides of the race happen.
    ScriptServer server([](int n) { return Script{{{(n * 37) % 700, kOk}}, true}; });
    KU_HttpAsync client;
    client.setTimeout(300);
    client.start(2); // two workers per pool: events of one request may run at once
    // Keeps every recorder until the end, so that a second outcome arriving after its batch has
    // finished is still counted.
    std::vector<KU_AutoPtr<Recorder>> all;
    // Four batches of 250 make 1000 requests. Each batch is waited for before the next starts,
    // which limits the connections open together. Delays run from 0 to 699: connection 8 gets 296
    // and connection 9 gets 333, one on each side of the 300 limit.
    for (int batch = 0; batch < 4; ++batch) {
        std::vector<KU_AutoPtr<Recorder>> recs;
        for (int i = 0; i < 250; ++i) {
            KU_AutoPtr<Recorder> rec(new Recorder());
            KU_HttpRequest req;
            req.setGetRequest(url_for(server.port()));
            ASSERT_EQ(0, client.doAsyncRequest(req, rec.get()));
            recs.push_back(rec);
        }
        for (auto &rec : recs) {
            ASSERT_TRUE(rec->waitFinal(60000));
            all.push_back(rec);
        }
    }
    // Leaves time for a wrong second outcome to arrive before counting.
    KU_ThreadControl::sleep(200);
    int responses = 0;
    for (auto &rec : all) {
        EXPECT_EQ(1, rec->finals());
        std::vector<std::string> ev = rec->events();
        responses += (ev.size() == 2 && ev[1] == "response:0:hello") ? 1 : 0;
    }
    // How many requests time out depends on the machine, so only the presence of some proper
    // responses is required.
    EXPECT_GT(responses, 0);
}

// Both orders of an answer and its time-out, driven step by step on one
// request (no loop, no pools): whichever comes first is the one outcome.
TEST(KuHttpAsync, AnswerAndTimeOutInEitherOrderGiveOneOutcome)
{
    for (bool answerFirst : {true, false}) {
        SCOPED_TRACE(answerFirst ? "answer, then time-out" : "time-out, then answer");
        kit_test::Listener listener;
        KU_AutoPtr<Recorder> rec(new Recorder());
        KU_HttpRequest http;
        http.setGetRequest(url_for(listener.port()));
        // The request is built without a client, so the calls below take the place of the event
        // loop and the time-out scan, in a fixed order.
        KU_HttpAsync::AsyncRequestPtr req(new KU_HttpAsync::AsyncRequest(http, rec.get()));
        ASSERT_EQ(0, req->doConnect());
        const int peer = listener.accept();
        ASSERT_GE(peer, 0);
        req->doEvent(EPOLLOUT); // sends the request
        EXPECT_NE(std::string::npos, kit_test::recv_until(peer, "\r\n\r\n").find("GET / "));
        if (answerFirst) {
            ASSERT_TRUE(kit_test::send_all(peer, kOk));
            // Sent bytes are not readable at once on the other side. Without this wait the read
            // event below could find nothing, and the time-out would win.
            pollfd p = {req->getfd(), POLLIN, 0};
            ASSERT_EQ(1, ::poll(&p, 1, 20000));
        } else {
            req->timeout(); // closes the connection: the answer finds it gone
            // The result is ignored because the receiving side is already closed and the send may
            // fail.
            kit_test::send_all(peer, kOk);
        }
        // Both calls run in both orders. Whatever comes after the first outcome must add no event,
        // including the repeated time-out in the second order.
        req->doEvent(EPOLLIN);
        req->timeout();
        ::close(peer);
        EXPECT_EQ(1, rec->finals());
        const std::vector<std::string> want =
            answerFirst ? std::vector<std::string>{"close", "response:0:hello"}
                        : std::vector<std::string>{"close", "timeout"};
        EXPECT_EQ(want, rec->events());
    }
}

TEST(KuHttpAsync, WaitForAllDoneGivesUpAndStops)
{
    Script silent;
    silent.close_after = false;
    ScriptServer server(silent);
    KU_HttpAsync client;
    client.setTimeout(60000);
    client.start(1);
    KU_AutoPtr<Recorder> rec(new Recorder());
    KU_HttpRequest req;
    req.setGetRequest(url_for(server.port()));
    ASSERT_EQ(0, client.doAsyncRequest(req, rec.get()));
    client.waitForAllDone(500); // one 100 ms wait, then stop
    // Giving up does not finish the request: it stays pending and its callback hears nothing. The
    // 60 second time-out is far too long to interfere.
    EXPECT_EQ(1u, client.pending());
    EXPECT_TRUE(rec->events().empty());
}

TEST(KuHttpAsync, AgainstARealServer)
{
    if (access("/usr/bin/python3", X_OK) != 0) {
        GTEST_SKIP() << "python3 not installed";
    }
    testsupport::TempDir dir;
    dir.write("hello.txt", "served by a real server\n");
    // The port is free when asked for; the spawned server then binds it.
    uint16_t port = kit_test::closed_port();
    std::string portText = std::to_string(port);
    const char *argv[] = {
        "/usr/bin/python3", "-m",          "http.server",      portText.c_str(), "--bind",
        "127.0.0.1",        "--directory", dir.path().c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ));
    // Up once it accepts.
    bool up = false;
    // Up to 600 tries with 50 ms between them, about 30 seconds in all, for a slow interpreter
    // start.
    for (int i = 0; i < 600 && !up; ++i) {
        // A new socket per try, because POSIX leaves a socket's state unspecified after a failed
        // connect.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        up = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        if (!up) {
            KU_ThreadControl::sleep(50);
        }
    }
    if (up) {
        KU_HttpAsync client;
        client.setTimeout(20000);
        client.start(1);
        KU_AutoPtr<Recorder> rec(new Recorder());
        KU_HttpRequest req;
        req.setGetRequest(url_for(port, "/hello.txt"));
        ASSERT_EQ(0, client.doAsyncRequest(req, rec.get()));
        ASSERT_TRUE(rec->waitFinal());
        EXPECT_EQ(std::vector<std::string>({"close", "response:0:served by a real server\n"}),
                  rec->events());
    }
    kill(pid, SIGTERM);
    // Collects the child's exit status so that it does not stay behind as a zombie.
    waitpid(pid, nullptr, 0);
    // Checked last, so a server that never came up is still stopped and collected first.
    EXPECT_TRUE(up);
}

} // namespace
