// End to end through the facade: each request function reaches its servant
// and function on the fake cloud, and each answer reaches the right result
// operation with the right values; every accepted request gets exactly one
// outcome whatever the fake does.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "AILClientSDK.h"
#include "cloud_test_util.h"
#include "testsupport/tempdir.h"

using namespace cloudtest;
using fakecloud::FakeCloud;
using fakecloud::Mode;
using qif::KU_AutoPtr;

namespace {

// Runs the client facade against one fake cloud that the whole suite shares, and checks both ends
// of each exchange. The table from calls() pairs a facade function with the servant, function,
// operation, code and value expected for it. A test sends with a double that writes to its own
// OutcomeLog, waits for the outcome, then compares the log with the requests the fake recorded.
// The fake and the client's settings are set up once per suite, and SetUp resets only the fake, so
// a test that changes a client setting has to put it back.
FakeCloud *g_fake = nullptr;
testsupport::TempDir *g_dir = nullptr;

template <typename I, typename D> KU_AutoPtr<I> make(OutcomeLog &log)
{
    return KU_AutoPtr<I>(new D(log));
}

// One row of the table: how to send a request and what must come back. Tests walk all rows, so a
// new facade function is covered by adding a row here and, where the fake's own answer is not
// enough, an answer in SetUpTestSuite.
struct Call {
    const char *name;
    // Returns the facade's immediate result, not the outcome: 0 means the request was accepted and
    // its outcome will arrive in the log later.
    std::function<int(const std::string &reqId, OutcomeLog &log)> send;
    const char *servant;
    const char *function;
    const char *op;     // the result operation the answer must reach
    // Which field this is depends on the double: the ret argument, a return code inside the
    // answer, or for a grammar upload the data length.
    int code;           // its ret or return code
    // Empty where the double reads no value from the answer.
    const char *detail; // the value the double read from the answer
};

// Builds a new table on each call. The lambdas capture nothing and get the id and log when they
// are run, so rows can be sent repeatedly with a new log each time.
std::vector<Call> calls()
{
    return {
        {"reqAIGuid",
         [](const std::string &id, OutcomeLog &log) {
             // No answer is installed for pickGuid in this suite, so the expected guid is the one
             // the fake gives by itself.
             return AILCSDK::reqAIGuid(id, "", "pkg", "ua", "", "", "",
                                       make<AILCSDK::GuidResponseCallback, GuidResult>(log));
         },
         "DunvaleBusinessServer", "pickGuid", "onResponseSuccess", 0,
         "fa4ec10d0000000000000000000000ff"},
        {"reqJqRefreshToken",
         [](const std::string &id, OutcomeLog &log) {
             return AILCSDK::reqJqRefreshToken(
                 id, "app", "refresh",
                 make<AILCSDK::JqRefreshTokenResponseCallback, JqResult>(log));
         },
         "WendralIDCenter", "jqRefresh", "onResponseSuccess", 0, ""},
        {"reqVerifyToken",
         [](const std::string &id, OutcomeLog &log) {
             // The double reports iResult as the code, and the suite's answer sets it to 1. The 1
             // in this row therefore arrives through the success operation and is not a failure.
             return AILCSDK::reqVerifyToken(
                 id, "sid", "stok", 2, "app",
                 make<AILCSDK::TokenVerifyResponseCallback, VerifyResult>(log));
         },
         "WendralIDCenter", "tokenVerify", "onResponseSuccess", 1, ""},
        {"reqGetToken",
         [](const std::string &id, OutcomeLog &log) {
             return AILCSDK::reqGetToken(id, "app", "open", 1, 5,
                                         make<AILCSDK::GetTokenResponseCallback, TokenResult>(log));
         },
         "WendralIDCenter", "getToken", "onGetTokenResponseSuccess", 0, "tok-fresh"},
        {"reqSemantic",
         [](const std::string &id, OutcomeLog &log) {
             SmartAssistant::Semantic sem;
             sem.domain = "alarm";
             sem.intent = "list";
             // Six rows reach getAnswerV2 and expect the same 7 and "ok-v2", so servant and
             // function cannot tell them apart. The request id, built from the row's name, does.
             return AILCSDK::reqSemantic(id, sem, 0,
                                         make<AILCSDK::AIResponseV2Callback, V2Result>(log));
         },
         "WendralAIProxy", "getAnswerV2", "onResponseSuccess", 7, "ok-v2"},
        {"reqText",
         [](const std::string &id, OutcomeLog &log) {
             // reqText empties the vector it is given, so it gets a local one that nobody needs
             // afterwards.
             std::vector<SmartService::AISDKContent> contents;
             return AILCSDK::reqText(id, "hello",
                                     make<AILCSDK::AIResponseV2Callback, V2Result>(log), 0, {}, 0,
                                     contents, SmartAssistant::Semantic());
         },
         "WendralAIProxy", "getAnswerV2", "onResponseSuccess", 7, "ok-v2"},
        {"reqMusicSong",
         [](const std::string &id, OutcomeLog &log) {
             return AILCSDK::reqMusicSong(id, "song-1", "play",
                                          make<AILCSDK::AIResponseV2Callback, V2Result>(log));
         },
         "WendralAIProxy", "getAnswerV2", "onResponseSuccess", 7, "ok-v2"},
        {"reqFM",
         [](const std::string &id, OutcomeLog &log) {
             return AILCSDK::reqFM(id, "show-1", "play", 3,
                                   make<AILCSDK::AIResponseV2Callback, V2Result>(log));
         },
         "WendralAIProxy", "getAnswerV2", "onResponseSuccess", 7, "ok-v2"},
        {"initStreamAudioV2",
         [](const std::string &id, OutcomeLog &log) {
             // The second argument is the query type. This function takes 1 here and
             // reqStreamAudioV2 takes 2; with the two swapped, both return -1 and send nothing.
             return AILCSDK::initStreamAudioV2(id, 1, true, 500, 0,
                                               make<AILCSDK::AIResponseV2Callback, V2Result>(log));
         },
         "WendralAIProxy", "getAnswerV2", "onResponseSuccess", 7, "ok-v2"},
        {"reqStreamAudioV2",
         [](const std::string &id, OutcomeLog &log) {
             return AILCSDK::reqStreamAudioV2(id, 2, std::string(320, 'a'), 1, 0, "sess", 0, 0, 0,
                                              make<AILCSDK::AIResponseV2Callback, V2Result>(log));
         },
         "WendralAIProxy", "getAnswerV2", "onResponseSuccess", 7, "ok-v2"},
        {"reqResources",
         [](const std::string &id, OutcomeLog &log) {
             return AILCSDK::reqResources(id, {"r1"},
                                          make<AILCSDK::ResourceCallback, ResourceResult>(log));
         },
         "ResourceManager", "getResourceURL", "onResponseSuccess", 0, "http://r/1"},
        {"reqTTS",
         [](const std::string &id, OutcomeLog &log) {
             std::string session = "s1";
             return AILCSDK::reqTTS(id, "say this", make<AILCSDK::AITTSCallback, TtsResult>(log),
                                    session, 0, 0);
         },
         "WendralAIProxy", "convertText2Speech", "onTTSSuccess", 0, "tts-ok"},
        {"reqStreamAudio",
         [](const std::string &id, OutcomeLog &log) {
             // The request carries "sess" while the answer carries "sess-1", so the expected
             // detail can only have come from the answer.
             return AILCSDK::reqStreamAudio(
                 id, "pcm", 1, 0, 0, "sess", 500, 0,
                 make<AILCSDK::AIVoiceResponseCallback, VoiceResult>(log));
         },
         "WendralAIProxy", "convertVoice2Text", "onResponseSuccess", 0, "sess-1"},
        {"reportMediaStarted",
         [](const std::string &id, OutcomeLog &log) {
             // Started and stopped reports share one servant and function. Their double takes the
             // code from the answer body and reads no other value, which is why detail is empty.
             return AILCSDK::reportMediaStarted(
                 id, "music", "play", "m1",
                 make<AILCSDK::ReportResponseCallback, ReportResult>(log));
         },
         "ReportServer", "setReportInfo", "onResponseSuccess", 0, ""},
        {"reportMediaStopped",
         [](const std::string &id, OutcomeLog &log) {
             return AILCSDK::reportMediaStopped(
                 id, "music", "fm", "play", "m1", 1234,
                 make<AILCSDK::ReportResponseCallback, ReportResult>(log));
         },
         "ReportServer", "setReportInfo", "onResponseSuccess", 0, ""},
        {"sendExceptionReport",
         [](const std::string &id, OutcomeLog &log) {
             // The 3 and -5 belong to the exception being reported. The expected 0 is the return
             // code in the answer, so the two must not be mixed up.
             return AILCSDK::sendExceptionReport(
                 id, "sdk", "1.0", "voice", "fn", 3, -5, "msg", "extra",
                 make<AILCSDK::ExceptionReportResponseCallback, ExceptionResult>(log));
         },
         "dunvaleSmartwareObj", "reportException", "onResponseSuccess", 0, "exc-ok"},
        {"uploadSemanticGrammar",
         [](const std::string &id, OutcomeLog &log) {
             std::string reqId = id;
             // A grammar upload travels as reportEndState on AppLogicServer, just like the next
             // row, so an answer installed for that function affects both. On success the double
             // records the data length as code and "" for a null pointer: 0 and "" mean that no
             // data came back.
             return AILCSDK::uploadSemanticGrammar(
                 reqId, "grammar",
                 make<AILCSDK::UploadSemanticGrammarResponseCallback, GrammarResult>(log));
         },
         "AppLogicServer", "reportEndState", "onUploadSemanticGrammarSuccess", 0, ""},
        {"reportEndState",
         [](const std::string &id, OutcomeLog &log) {
             return AILCSDK::reportEndState(
                 id, "{}", make<AILCSDK::ReportEndStateCallback, EndStateResult>(log));
         },
         "AppLogicServer", "reportEndState", "onReportEndStateSuccess", 0, ""},
    };
}

// Suite set-up is costly and touches the client's singletons, so it runs once; SetUp then brings
// the fake back to a known state before each test.
class CloudFacade : public ::testing::Test {
  public:
    // The order matters: the fake must exist before its port can be read, and the client must be
    // pointed at it before init and the first request, because the host names are read when the
    // routing is first built.
    static void SetUpTestSuite()
    {
        g_fake = new FakeCloud();
        g_dir = new testsupport::TempDir();
        pointAt(*g_fake);
        // These tests do not exercise the push channel: it stays off, so
        // nothing reaches for its configuration server.
        AILCSDK::setEnablePush(false);
        // The client gets a temporary directory of its own, which must stay in place until the
        // last test has run.
        AILCSDK::init(g_dir->path());
        // VersionTwoRequestsCarryTheirArguments looks for this value, the guid and the key in the
        // request it decodes, so they have to change together.
        AILCSDK::setXUA("zv-ua");
        AILCSDK::setGUID("0123456789abcdef0123456789abcdef");
        // With either the key or the token empty, all requests but the guid one are refused with
        // -99, so both need a value before the tests start.
        AILCSDK::setAppKey("key-1");
        AILCSDK::setAccessToken("token-1");
        // The body goes under "rsp" and the return code under the empty name. Since 7 is not zero,
        // a client that ignored the entry and reported 0 would fail the table test.
        g_fake->setAnswer("WendralAIProxy", "getAnswerV2",
                          [](const fakecloud::Request &, dax::UniPacket &answer) {
                              SmartService::AIResponseV2 rsp;
                              rsp.stStatus.strMsg = "ok-v2";
                              answer.put("rsp", rsp);
                              answer.put("", 7);
                          });
        // Sets only the body, so the table expects code 0 for this function, unlike the 7 of
        // getAnswerV2.
        g_fake->setAnswer("WendralAIProxy", "convertText2Speech",
                          [](const fakecloud::Request &, dax::UniPacket &answer) {
                              SmartService::AITTSResponse rsp;
                              rsp.sMessage = "tts-ok";
                              answer.put("rsp", rsp);
                          });
        g_fake->setAnswer("WendralAIProxy", "convertVoice2Text",
                          [](const fakecloud::Request &, dax::UniPacket &answer) {
                              SmartService::AIVoiceResponse rsp;
                              rsp.strSessionId = "sess-1";
                              answer.put("rsp", rsp);
                          });
        // The list needs at least one item, because the double reads the URL of the first and
        // records "" for an empty list.
        g_fake->setAnswer("ResourceManager", "getResourceURL",
                          [](const fakecloud::Request &, dax::UniPacket &answer) {
                              SmartService::ResourceResponse rsp;
                              SmartService::ResourceDataItem item;
                              item.strResourceID = "r1";
                              item.strResourceURL = "http://r/1";
                              rsp.vectResourceList.push_back(item);
                              answer.put("rsp", rsp);
                          });
        // The entry name differs between functions: "stRsp" here and for tokenVerify, "resp" for
        // reportException, "response" for reportEndState. The return code inside the body keeps
        // its default, which the table expects to be 0.
        g_fake->setAnswer("WendralIDCenter", "getToken",
                          [](const fakecloud::Request &, dax::UniPacket &answer) {
                              SmartService::GetTokenResp rsp;
                              rsp.sAccessToken = "tok-fresh";
                              answer.put("stRsp", rsp);
                          });
        g_fake->setAnswer("WendralIDCenter", "tokenVerify",
                          [](const fakecloud::Request &, dax::UniPacket &answer) {
                              SmartService::TokenVerifyResponse rsp;
                              // A non-zero result, so the table can tell that this field was read
                              // from the answer.
                              rsp.iResult = 1;
                              answer.put("stRsp", rsp);
                          });
        g_fake->setAnswer("dunvaleSmartwareObj", "reportException",
                          [](const fakecloud::Request &, dax::UniPacket &answer) {
                              dunvale::ReportExceptionResp rsp;
                              rsp.stResult.sMessage = "exc-ok";
                              answer.put("resp", rsp);
                          });
    }
    static void TearDownTestSuite()
    {
        // The client's singletons outlive the suite; only the fake goes.
        delete g_fake;
        g_fake = nullptr;
        delete g_dir;
        g_dir = nullptr;
    }

  protected:
    // Undoes what a test may leave on the fake: recorded requests, a failing mode, a mode chooser
    // or answer version 2. Installed answers are not set again here, so a test that installs one
    // which breaks the table's expectations must remove it itself.
    void SetUp() override
    {
        g_fake->clear();
        g_fake->setMode(Mode::Normal);
        // The random test's chooser refers to that test's local variables, so it must not stay
        // installed for another test.
        g_fake->setModeChooser(nullptr);
        // The table test ends its loop with version 2, so the default has to be restored for
        // whichever test runs next.
        g_fake->setAnswerVersion(3);
    }
};

} // namespace

// Sends the rows one at a time and waits for each, which is what makes the last recorded request
// certain to be the current row's.
TEST_F(CloudFacade, EachRequestReachesItsServantAndItsAnswerItsResultOperation)
{
    for (short version : {3, 2}) {
        g_fake->clear();
        g_fake->setAnswerVersion(version);
        for (const Call &call : calls()) {
            SCOPED_TRACE(std::string(call.name) + " answered with version " +
                         std::to_string(version));
            // A new log per row: with a shared one, waitFor(1) would be satisfied at once by the
            // outcome of an earlier row.
            OutcomeLog log;
            const std::string reqId = std::string("id-") + call.name;
            // Taken before sending, so the later check for exactly one more request also catches a
            // request that was sent twice.
            const size_t before = g_fake->requestCount();
            ASSERT_EQ(0, call.send(reqId, log));
            // Must come before the fake's records are read: once the outcome is in, the request
            // behind it has been received.
            ASSERT_TRUE(log.waitFor(1));
            ASSERT_EQ(before + 1, g_fake->requestCount());
            const fakecloud::Request last = g_fake->requests().back();
            EXPECT_EQ(call.servant, last.servant);
            EXPECT_EQ(call.function, last.function);
            const std::vector<Outcome> outcomes = log.all();
            // waitFor is also satisfied by more than one outcome, so the exact count is checked
            // separately.
            ASSERT_EQ(1u, outcomes.size());
            EXPECT_EQ(call.op, outcomes[0].op);
            EXPECT_EQ(call.code, outcomes[0].code);
            EXPECT_EQ(reqId, outcomes[0].reqId);
            EXPECT_EQ(call.detail, outcomes[0].detail);
        }
    }
}

// Two passes over the table: the first with an empty key and a valid token, the second the other
// way round.
TEST_F(CloudFacade, WithoutKeyOrTokenOnlyTheGuidRequestIsSent)
{
    for (int missing = 0; missing < 2; ++missing) {
        AILCSDK::setAppKey(missing == 0 ? "" : "key-1");
        AILCSDK::setAccessToken(missing == 1 ? "" : "token-1");
        for (const Call &call : calls()) {
            SCOPED_TRACE(call.name);
            OutcomeLog log;
            const int ret = call.send("id", log);
            if (std::string(call.name) == "reqAIGuid") {
                EXPECT_EQ(0, ret);
                EXPECT_TRUE(log.waitFor(1));
            } else {
                // The refusal is the return value itself, so there is no outcome to wait for in
                // this branch.
                EXPECT_EQ(-99, ret);
            }
        }
    }
    // SetUp does not touch the client's settings, so without these two lines later tests would
    // have their requests refused.
    AILCSDK::setAppKey("key-1");
    AILCSDK::setAccessToken("token-1");
    // One guid request per pass makes two. If any refused request had reached the fake after all,
    // the count would be higher.
    EXPECT_EQ(2u, g_fake->requestCount());
}

// Here the exchange itself works and the answer carries a non-zero return code. The client must
// turn that into the failure operation and pass on the server's code, 5, and its message.
TEST_F(CloudFacade, ServerSideFailureOfAReportReachesTheFailureOperation)
{
    // One answer serves both requests below, since the end state report and the grammar upload use
    // the same servant and function.
    g_fake->setAnswer("AppLogicServer", "reportEndState",
                      [](const fakecloud::Request &, dax::UniPacket &answer) {
                          SmartService::ReportEndStateResponse rsp;
                          rsp.iReturnCode = 5;
                          rsp.sMessage = "quota";
                          answer.put("response", rsp);
                      });
    OutcomeLog log;
    ASSERT_EQ(0, AILCSDK::reportEndState(
                     "r5", "{}", make<AILCSDK::ReportEndStateCallback, EndStateResult>(log)));
    std::string grammarId = "g5";
    ASSERT_EQ(0, AILCSDK::uploadSemanticGrammar(
                     grammarId, "g",
                     make<AILCSDK::UploadSemanticGrammarResponseCallback, GrammarResult>(log)));
    ASSERT_TRUE(log.waitFor(2));
    // The two outcomes may arrive in either order, so they are looked up by request id. An id that
    // never arrived yields an Outcome with an empty op and code 0, which fails the checks below.
    std::map<std::string, Outcome> byId;
    for (const Outcome &o : log.all()) {
        byId[o.reqId] = o;
    }
    EXPECT_EQ("onReportEndStateFailed", byId["r5"].op);
    EXPECT_EQ(5, byId["r5"].code);
    EXPECT_EQ("quota", byId["r5"].detail);
    EXPECT_EQ("onUploadSemanticGrammarFailed", byId["g5"].op);
    EXPECT_EQ(5, byId["g5"].code);
    // The table expects both users of this function to succeed, so the failing answer must not
    // outlive this test.
    g_fake->setAnswer("AppLogicServer", "reportEndState", nullptr);
}

// The counterpart of the server-side failure: no answer arrives, so the code and text are the
// client's own, -1 and "dax send failed" instead of 5 and "quota".
TEST_F(CloudFacade, TransportFailureOfAReportSaysDaxSendFailed)
{
    g_fake->setMode(Mode::CloseAtOnce);
    OutcomeLog log;
    // The call still returns 0, because it only says that the request was accepted; the broken
    // connection shows up later, in the log.
    ASSERT_EQ(0, AILCSDK::reportEndState(
                     "rf", "{}", make<AILCSDK::ReportEndStateCallback, EndStateResult>(log)));
    ASSERT_TRUE(log.waitFor(1));
    const Outcome o = log.all()[0];
    EXPECT_EQ("onReportEndStateFailed", o.op);
    EXPECT_EQ(-1, o.code);
    EXPECT_EQ("dax send failed", o.detail);
    EXPECT_EQ("rf", o.reqId);
}

TEST_F(CloudFacade, AnswerWithoutReturnCodeStillSucceedsWithZero)
{
    // Replaces the suite's answer for this function and stays installed. It carries the same
    // "tts-ok" and also leads to code 0, so the table's row holds with either answer.
    g_fake->setAnswer("WendralAIProxy", "convertText2Speech",
                      [](const fakecloud::Request &, dax::UniPacket &answer) {
                          SmartService::AITTSResponse rsp;
                          rsp.sMessage = "tts-ok";
                          // A fresh packet without the "" entry.
                          dax::UniPacket bare;
                          // The new packet has its own header fields, so version, servant and
                          // function are copied over before it takes the place of the prepared
                          // answer.
                          bare.setVersion(answer.getVersion());
                          bare.setServantName(answer.getServantName());
                          bare.setFuncName(answer.getFuncName());
                          bare.put("rsp", rsp);
                          // Replaces the whole packet, because adding entries to the prepared one
                          // could not take its return code away.
                          answer = std::move(bare);
                      });
    OutcomeLog log;
    std::string session;
    ASSERT_EQ(
        0, AILCSDK::reqTTS("t0", "x", make<AILCSDK::AITTSCallback, TtsResult>(log), session, 0, 0));
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ("onTTSSuccess", log.all()[0].op);
    EXPECT_EQ(0, log.all()[0].code);
}

// Four threads send 32 requests while the fake picks a behaviour for each. Whether a request
// succeeds or fails is left open; only the number of outcomes per id counts.
TEST_F(CloudFacade, ExactlyOneOutcomePerAcceptedRequestWhateverTheCloudDoes)
{
    // Guards the generator, which is not safe for concurrent use, in case the fake asks for modes
    // from several threads.
    std::mutex rngMutex;
    // The fixed seed repeats the same sequence of modes in each run, though which request gets
    // which mode still depends on thread timing.
    std::mt19937 rng(20261217);
    g_fake->setModeChooser([&](const fakecloud::Request &) {
        static const Mode modes[] = {
            Mode::Normal,           Mode::Normal,        Mode::Normal,
            Mode::MissingAttribute, Mode::Status500Html, Mode::GzipMarkedButRaw,
            Mode::CloseAtOnce,      Mode::Chunked,       Mode::Silent};
        std::lock_guard<std::mutex> guard(rngMutex);
        // The array has nine entries and Normal fills three of them, so about one request in three
        // is answered normally.
        return modes[rng() % (sizeof(modes) / sizeof(modes[0]))];
    });
    OutcomeLog log;
    std::atomic<int> accepted(0);
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. Everything else is captured by reference and lives until after the join.
        senders.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                const std::string id = "rnd-" + std::to_string(t) + "-" + std::to_string(i);
                // Created anew for each request, since reqText moves the contents out.
                std::vector<SmartService::AISDKContent> contents;
                if (AILCSDK::reqText(id, "q", make<AILCSDK::AIResponseV2Callback, V2Result>(log), 0,
                                     {}, 0, contents, SmartAssistant::Semantic()) == 0) {
                    ++accepted;
                }
            }
        });
    }
    // Joining first makes the accepted count final and ends all use of the captured variables by
    // the senders.
    for (std::thread &t : senders) {
        t.join();
    }
    // All 4 x 8 requests must be accepted: the fake's behaviour may only influence the outcome,
    // not the return value.
    ASSERT_EQ(32, accepted.load());
    // Four times the default bound, since requests that get no usable answer finish only after
    // waiting.
    ASSERT_TRUE(log.waitFor(32, 120000));
    g_fake->setModeChooser(nullptr);
    // Let any late second outcome show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Counting by id keeps a lost and a doubled outcome from cancelling out: 32 outcomes with one
    // id missing and one repeated give 31 keys, one of them with a count of 2.
    const auto counts = log.countsByReqId();
    EXPECT_EQ(32u, counts.size());
    for (const auto &c : counts) {
        EXPECT_EQ(1, c.second) << c.first;
    }
}

namespace {

// Sends through the facade and returns the request the fake decoded.
SmartService::AIRequestV2 lastRequestV2()
{
    // Only decodes the last recorded request; sending is up to the caller. Call it after waiting
    // for that request's outcome, otherwise the last record may belong to an earlier request or
    // the list may be empty.
    SmartService::AIRequestV2 req;
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns one. If decoding fails, the caller goes on with what is in req.
    EXPECT_TRUE(g_fake->requests().back().get("req", req));
    return req;
}

} // namespace

// All requests share one log, so the waits count upwards from 1 to 5, and each request is sent
// only after the one before has its outcome. That keeps lastRequestV2 on the right request.
TEST_F(CloudFacade, VersionTwoRequestsCarryTheirArguments)
{
    OutcomeLog log;
    // Creates a new double for each request, all writing to the same log.
    auto v2 = [&] { return make<AILCSDK::AIResponseV2Callback, V2Result>(log); };

    // Candidates travel unless a complete frame replaces them; the caller's
    // contents move into the request.
    std::vector<SmartService::AISDKContent> contents(2);
    contents[0].sText = "ctx";
    std::vector<AILCSDK::VoiceASRResult> candidates = {{"one", 0.5f}, {"two", 0.25f}};
    // Has an intent but no domain, so it does not count as a complete frame and the candidates
    // must still be sent.
    SmartAssistant::Semantic noDomain;
    noDomain.intent = "x";
    ASSERT_EQ(0, AILCSDK::reqText("t1", "hello", v2(), 4, candidates, 3, contents, noDomain));
    EXPECT_TRUE(contents.empty());
    ASSERT_TRUE(log.waitFor(1));
    SmartService::AIRequestV2 req = lastRequestV2();
    // The text becomes the only entry of the input content, while the caller's two contents end up
    // in the request parameters checked below.
    ASSERT_EQ(1u, req.stInputContent.vContents.size());
    EXPECT_EQ(1, req.stInputContent.vContents[0].iType);
    EXPECT_EQ("hello", req.stInputContent.vContents[0].sText);
    EXPECT_EQ(2u, req.stRequestParam.vContents.size());
    const SmartAssistant::Semantic &sem = req.stRequestParam.sSemanticMeta.sSemantic;
    ASSERT_EQ(2u, sem.voice.asr_results.size());
    EXPECT_EQ("two", sem.voice.asr_results[1].text);
    EXPECT_FLOAT_EQ(0.25f, sem.voice.asr_results[1].value);
    // The query source 3 and the session command 4 are the sixth and fourth arguments of reqText;
    // being different, they would show up if swapped.
    EXPECT_EQ(3, sem.query_source_type);
    EXPECT_EQ(4, req.stRequestParam.sSemanticMeta.iSessionCmd);
    EXPECT_EQ("zv-ua", req.stUserInfo.sXua);
    EXPECT_EQ("0123456789abcdef0123456789abcdef", req.stUserInfo.stDeviceBaseInfo.sGuid);
    EXPECT_EQ("key-1", req.stUserInfo.stDeviceBaseInfo.sAppKey);

    // With both domain and intent set the frame is complete: it replaces the candidates, and the
    // query source becomes 1 although 7 is passed.
    SmartAssistant::Semantic frame;
    frame.domain = "weather";
    frame.intent = "ask";
    ASSERT_EQ(0, AILCSDK::reqText("t2", "hello", v2(), 0, candidates, 7, contents, frame));
    ASSERT_TRUE(log.waitFor(2));
    req = lastRequestV2();
    EXPECT_EQ("weather", req.stRequestParam.sSemanticMeta.sSemantic.domain);
    EXPECT_TRUE(req.stRequestParam.sSemanticMeta.sSemantic.voice.asr_results.empty());
    EXPECT_EQ(1, req.stRequestParam.sSemanticMeta.sSemantic.query_source_type);

    // The seventh and eighth arguments of a stream request change nothing.
    ASSERT_EQ(0, AILCSDK::reqStreamAudioV2("a1", 2, "pcm", 3, 9, "s", 1, 2, 1, v2()));
    ASSERT_TRUE(log.waitFor(3));
    // Copied before the second send, after which the last record is a different request.
    const std::string first = g_fake->requests().back().packetBytes;
    ASSERT_EQ(0, AILCSDK::reqStreamAudioV2("a1", 2, "pcm", 3, 9, "s", 77, 88, 1, v2()));
    ASSERT_TRUE(log.waitFor(4));
    EXPECT_EQ(first, g_fake->requests().back().packetBytes);
    req = lastRequestV2();
    // at() throws on an empty list, which the test framework reports as a failure, where plain
    // indexing would be undefined.
    EXPECT_EQ(3, req.stInputContent.vContents.at(0).iType);
    EXPECT_EQ(3, req.stInputContent.iOrder);
    EXPECT_EQ(9, req.stInputContent.iOffset);
    EXPECT_EQ(1, req.iParaType);

    // Wrong query types are refused before anything is sent.
    const size_t sent = g_fake->requestCount();
    // Refused requests must add no outcome either: the log still holds four, and the next wait for
    // five relies on that.
    EXPECT_EQ(-1, AILCSDK::initStreamAudioV2("w1", 2, true, 500, 0, v2()));
    EXPECT_EQ(-1, AILCSDK::reqStreamAudioV2("w2", 1, "pcm", 0, 0, "s", 0, 0, 0, v2()));
    EXPECT_EQ(sent, g_fake->requestCount());

    ASSERT_EQ(0, AILCSDK::initStreamAudioV2("i1", 1, false, 650, 5, v2()));
    ASSERT_TRUE(log.waitFor(5));
    req = lastRequestV2();
    // The answer mode 2 and the sample rate 16000 are not among the arguments; the client fills
    // them in. The 650 and the 5 are passed through unchanged.
    EXPECT_EQ(2, req.stRequestParam.iAnswerMode);
    EXPECT_EQ(650, req.stRequestParam.stVoiceMeta.iVadThreshold);
    EXPECT_EQ(16000, req.stRequestParam.stVoiceMeta.iSampleRate);
    EXPECT_EQ(5, req.stRequestParam.sSemanticMeta.iSessionCmd);
    EXPECT_EQ(0, req.iParaType);
}
