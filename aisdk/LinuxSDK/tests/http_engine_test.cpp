// The HTTP route against the fake cloud: the request's wire form and gzip
// body, answer decoding, the retry rules and their one outcome per request.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "CloudSettings.h"
#include "HttpEngine.h"
#include "VessaCloudMgr.h"
#include "cloud_test_util.h"
#include "records/DialogueAnswer.h"
#include "records/ServiceRecords.h"
#include "testsupport/wait_real.h"

using namespace cloudtest;
using fakecloud::FakeCloud;
using fakecloud::Mode;
using qif::KU_AutoPtr;

namespace {

// Reads the answer attribute as the facade's adapters do, so an answer
// without it fails the attempt.
class RecordingCallback : public DaxCallback {
  public:
    explicit RecordingCallback(OutcomeLog &log) : _log(log) {}
    void onDaxSuccess(dax::UniPacket &packet, const std::string &reqId) override
    {
        SmartService::AIResponseV2 rsp;
        packet.get("rsp", rsp);
        _log.add({"onDaxSuccess", 0, reqId, packet.getServantName()});
    }
    void onDaxFail(int code, const std::string &reqId) override
    {
        _log.add({"onDaxFail", code, reqId, ""});
    }

  private:
    OutcomeLog &_log;
};

struct CountingConnectionCallback : IHttpEngineCallback {
    void onConnectionFailure() override { ++failures; }
    std::atomic<int> failures{0};
};

dax::UniPacket textPacket()
{
    SmartService::AIRequestV2 req;
    req.stInputContent.iQueryType = 0;
    SmartService::AISDKContent c;
    c.iType = 1;
    c.sText = "what time is it";
    req.stInputContent.vContents.push_back(c);
    return createUniPacket(req);
}

class HttpEngineTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        _saved = CloudSettings::get();
        pointAt(_fake, 1000);
        _engine.reset(new HttpEngine());
        _engine->setConnectionCallback(&_connection);
        _engine->init();
    }
    void TearDown() override
    {
        _engine.reset();
        CloudSettings::set(_saved);
    }
    std::string url() const { return "127.0.0.1:" + std::to_string(_fake.port()); }
    int send(const std::string &reqId, const std::string &target = "")
    {
        dax::UniPacket packet = textPacket();
        return _engine->asyncSendDaxReq(target.empty() ? url() : target, packet,
                                        KU_AutoPtr<DaxCallback>(new RecordingCallback(_log)),
                                        reqId);
    }

    CloudSettings _saved;
    FakeCloud _fake;
    OutcomeLog _log;
    CountingConnectionCallback _connection;
    std::unique_ptr<HttpEngine> _engine;
};

} // namespace

TEST(GzipMember, EmptyInputIsHeaderEndBlockAndZeroTrailer)
{
    std::string out = "old";
    ASSERT_EQ(0, HttpEngine::buildGzipPacket("", 0, out));
    const std::string expected("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"
                               "\x03\x00"
                               "\x00\x00\x00\x00\x00\x00\x00\x00",
                               20);
    EXPECT_EQ(expected, out);
    std::string inflated;
    EXPECT_TRUE(VessaHttpAsyncCallBack::uncompress(out.data(), out.size(), inflated));
    EXPECT_EQ("", inflated);
}

TEST(GzipMember, InflatesWithZlibAndStopsAtTheCap)
{
    const std::string text(100000, 'z');
    std::string member;
    ASSERT_EQ(0, HttpEngine::buildGzipPacket(text.data(), text.size(), member));
    std::string inflated;
    ASSERT_TRUE(fakecloud::gzipInflate(member, inflated)); // window bits 31
    EXPECT_EQ(text, inflated);

    std::string capped;
    bool over = false;
    EXPECT_FALSE(
        VessaHttpAsyncCallBack::uncompress(member.data(), member.size(), capped, 1000, &over));
    EXPECT_TRUE(over);
    EXPECT_LE(capped.size(), 1000u);

    // A cut member keeps what it gave and reports the failure.
    std::string cut;
    EXPECT_FALSE(VessaHttpAsyncCallBack::uncompress(member.data(), member.size() / 2, cut));
}

TEST_F(HttpEngineTest, RequestHeadIsTheGoldenFormAndBodyInflatesToThePacket)
{
    VessaCloudMgr *mgr = VessaCloudMgr::instance();
    mgr->setCommonXUA("zv-ua/1.0");
    mgr->setGUID("0123456789abcdef0123456789abcdef");
    mgr->setDeviceInfo("p1", "dsn-7");
    ASSERT_EQ(0, send("g1"));
    ASSERT_TRUE(_log.waitFor(1));
    const fakecloud::Request req = _fake.requests().at(0);
    const std::string head = "POST / HTTP/1.1\r\n"
                             "Accept: */*\r\n"
                             "Content-Length: " +
                             std::to_string(req.body.size()) +
                             "\r\n"
                             "Content-Type: application/multipart-formdata\r\n"
                             "DSN: dsn-7\r\n"
                             "Host: 127.0.0.1:" +
                             std::to_string(_fake.port()) +
                             "\r\n"
                             "User-Agent: KU_Http\r\n"
                             "X-GUID: 0123456789abcdef0123456789abcdef\r\n"
                             "X-UA2: zv-ua/1.0\r\n"
                             "ZQ-S-ZIP: gzip\r\n"
                             "\r\n";
    EXPECT_EQ(head, req.head);
    ASSERT_TRUE(req.inflated);
    std::string encoded;
    dax::UniPacket packet = textPacket();
    packet.encode(encoded);
    EXPECT_EQ(encoded, req.packetBytes);
    EXPECT_EQ(0x1f, static_cast<unsigned char>(req.body[0]));
    EXPECT_EQ(0x8b, static_cast<unsigned char>(req.body[1]));
    EXPECT_EQ(0xff, static_cast<unsigned char>(req.body[9]));
}

TEST_F(HttpEngineTest, CompressionHeaderOfTheAnswerIsMatchedInAnyCase)
{
    const std::pair<const char *, const char *> headers[] = {
        {"zq-s-zip", "gzip"}, {"Zq-S-Zip", "gzip"}, {"ZQ-S-ZIP", "gzip"},
        {"ZQ-S-ZIP", "GZip"}, {"zq-s-zip", "GZIP"},
    };
    for (const auto &h : headers) {
        const std::string trace = std::string(h.first) + ": " + h.second;
        SCOPED_TRACE(trace);
        _log.clear();
        _fake.setZipHeader(h.first, h.second);
        ASSERT_EQ(0, send(trace));
        ASSERT_TRUE(_log.waitFor(1));
        EXPECT_EQ("onDaxSuccess", _log.all()[0].op);
        EXPECT_EQ("WendralAIProxy", _log.all()[0].detail);
    }
}

TEST_F(HttpEngineTest, ChunkedAndUncompressedAnswersAreDecoded)
{
    for (Mode mode : {Mode::Chunked, Mode::Uncompressed}) {
        SCOPED_TRACE(static_cast<int>(mode));
        _fake.clear();
        _log.clear();
        _fake.setMode(mode);
        ASSERT_EQ(0, send("c1"));
        ASSERT_TRUE(_log.waitFor(1));
        EXPECT_EQ("onDaxSuccess", _log.all()[0].op);
        EXPECT_EQ(1u, _fake.requestCount());
    }
}

TEST_F(HttpEngineTest, FailedAttemptsAreResentByTheRules)
{
    struct Case {
        Mode mode;
        size_t attempts;
        int code;
    } cases[] = {
        {Mode::Silent, 2, -3},           // a time-out is resent once
        {Mode::CloseAtOnce, 4, -1},      // an exception up to three times
        {Mode::Status500Html, 4, -1},    // an HTML page does not decode
        {Mode::GzipMarkedButRaw, 4, -1}, // nothing inflates, nothing decodes
        {Mode::MissingAttribute, 4, -1}, // the callback cannot read its answer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        _fake.clear();
        _log.clear();
        _fake.setMode(c.mode);
        ASSERT_EQ(0, send("r"));
        ASSERT_TRUE(_log.waitFor(1));
        const std::vector<Outcome> outcomes = _log.all();
        ASSERT_EQ(1u, outcomes.size());
        EXPECT_EQ("onDaxFail", outcomes[0].op);
        EXPECT_EQ(c.code, outcomes[0].code);
        EXPECT_EQ("r", outcomes[0].reqId);
        const std::vector<fakecloud::Request> reqs = _fake.requests();
        EXPECT_EQ(c.attempts, reqs.size());
        // Each resend waits the retry interval after the previous attempt.
        for (size_t i = 1; i < reqs.size(); ++i) {
            EXPECT_GE(reqs[i].at - reqs[i - 1].at, std::chrono::milliseconds(100));
        }
    }
}

TEST_F(HttpEngineTest, ResendThatSucceedsGivesNoFailure)
{
    _fake.scriptModes({Mode::CloseAtOnce, Mode::Status500Html, Mode::Normal});
    ASSERT_EQ(0, send("s1"));
    ASSERT_TRUE(_log.waitFor(1));
    // A later request passes through the same retry thread; had a failure
    // of s1 been pending it would come first.
    _fake.scriptModes({Mode::CloseAtOnce, Mode::Normal});
    ASSERT_EQ(0, send("s2"));
    ASSERT_TRUE(_log.waitFor(2));
    const std::vector<Outcome> outcomes = _log.all();
    ASSERT_EQ(2u, outcomes.size());
    EXPECT_EQ("onDaxSuccess", outcomes[0].op);
    EXPECT_EQ("s1", outcomes[0].reqId);
    EXPECT_EQ("onDaxSuccess", outcomes[1].op);
    EXPECT_EQ("s2", outcomes[1].reqId);
    EXPECT_EQ(5u, _fake.requestCount());
}

TEST_F(HttpEngineTest, WaitingRequestsFailWhenTheRetriedOneIsUsedUp)
{
    // Long pauses, so the second request's first failure surely arrives
    // while the first one is still being resent (also under emulation).
    CloudSettings s = CloudSettings::get();
    s.retryIntervalMs = 500;
    CloudSettings::set(s);
    _fake.setMode(Mode::CloseAtOnce);
    ASSERT_EQ(0, send("a"));
    ASSERT_EQ(0, send("b"));
    ASSERT_TRUE(_log.waitFor(2));
    const std::vector<Outcome> outcomes = _log.all();
    ASSERT_EQ(2u, outcomes.size());
    for (const Outcome &o : outcomes) {
        EXPECT_EQ("onDaxFail", o.op);
        EXPECT_EQ(-1, o.code);
    }
    // One of them is resent three times, the other waits and fails with it.
    EXPECT_EQ(5u, _fake.requestCount());
}

TEST_F(HttpEngineTest, OversizedAnswerIsAFailedAttempt)
{
    CloudSettings s = CloudSettings::get();
    s.maxInflatedBytes = 256;
    CloudSettings::set(s);
    _fake.setAnswer("WendralAIProxy", "getAnswerV2",
                    [](const fakecloud::Request &, dax::UniPacket &answer) {
                        SmartService::AIResponseV2 rsp;
                        rsp.stStatus.strMsg = std::string(4096, 'x');
                        answer.put("rsp", rsp);
                    });
    ASSERT_EQ(0, send("big"));
    ASSERT_TRUE(_log.waitFor(1));
    EXPECT_EQ("onDaxFail", _log.all()[0].op);
    EXPECT_EQ(4u, _fake.requestCount());
}

TEST_F(HttpEngineTest, UnstartableConnectionIsRetriedAndReported)
{
    ASSERT_EQ(0, send("h", "bad..host:8080"));
    ASSERT_TRUE(_log.waitFor(1));
    EXPECT_EQ("onDaxFail", _log.all()[0].op);
    EXPECT_EQ(-1, _log.all()[0].code);
    // The last attempt reports its failure to the callback after its outcome.
    EXPECT_TRUE(testsupport::wait_until_real([&] { return _connection.failures.load() >= 4; }));
    EXPECT_EQ(4, _connection.failures.load());
}

TEST_F(HttpEngineTest, UnencodablePacketIsRefusedWithoutCallback)
{
    dax::UniPacket packet; // no servant name
    EXPECT_EQ(255, _engine->asyncSendDaxReq(
                       url(), packet, KU_AutoPtr<DaxCallback>(new RecordingCallback(_log)), "e"));
    EXPECT_EQ(0u, _log.size());
}

TEST_F(HttpEngineTest, DestroyingTheEngineStopsItsRetryThreadFirst)
{
    CloudSettings s = CloudSettings::get();
    s.retryIntervalMs = 60000; // the retry thread pauses far longer than the test runs
    CloudSettings::set(s);
    _fake.setMode(Mode::CloseAtOnce);
    ASSERT_EQ(0, send("d"));
    ASSERT_TRUE(_fake.waitForRequests(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    _engine.reset();
    // The pause is cut short; the request ends with at most one outcome (none
    // when its first failure had not reached the retry thread yet), and the
    // fake saw no resend.
    EXPECT_LE(_log.size(), 1u);
    for (const Outcome &o : _log.all()) {
        EXPECT_EQ("onDaxFail", o.op);
    }
    EXPECT_EQ(1u, _fake.requestCount());
}

// At exit: once stop() has returned every thread of the engine has ended,
// the request waiting for its resend's answer got no failure, and later
// sends are refused with -1 without a connection.
TEST_F(HttpEngineTest, AStoppedEngineDropsOutstandingFailuresAndRefusesSends)
{
    _fake.setMode(Mode::Silent);
    ASSERT_EQ(0, send("held"));
    ASSERT_TRUE(_fake.waitForRequests(2)); // the resend is out
    _engine->stop();
    EXPECT_TRUE(_engine->isStopping());
    EXPECT_EQ(0u, _log.size());
    EXPECT_EQ(-1, send("late"));
    EXPECT_EQ(2u, _fake.requestCount());
    EXPECT_EQ(0u, _log.size());
}

TEST_F(HttpEngineTest, SynchronousRequestDecodesTheAnswerOrFails)
{
    dax::UniPacket answer;
    ASSERT_EQ(0, _engine->sendDaxReq(url(), textPacket(), answer));
    EXPECT_EQ("WendralAIProxy", answer.getServantName());
    SmartService::AIResponseV2 rsp;
    answer.get("rsp", rsp);

    _fake.setMode(Mode::Status500Html);
    dax::UniPacket bad;
    EXPECT_EQ(-1, _engine->sendDaxReq(url(), textPacket(), bad));
    EXPECT_EQ(0u, _log.size());
}
