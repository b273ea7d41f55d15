// Semantic requests against the fake cloud: session commands, the request
// table's order and cancelling, resource lists, grammar uploads and the
// failure events, each as the host sees it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "AILClientSDK.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "semantic/semantic_online_manager.h"
#include "testsupport/tempdir.h"
#include "utils/aisdk_util.h"
#include "utils/sceneparser/base_scene_parser.h"

using AISDK::SemanticOnlineManager;
using coretest::HostEvent;
using coretest::HostRecorder;
using fakecloud::Mode;

namespace {

// Drives the semantic manager against a fake cloud and checks both ends of the path: the request
// as the cloud decodes it and the event as the host callback receives it. Answers and time-outs
// come in on other threads, so a test first waits for an event or a request and only then reads
// the records. The manager is a singleton that outlives a test, so its request table is emptied
// before and after the body. Where a test expects silence, it sleeps for a short while and then
// counts the events.
class SemanticRequests : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The second argument is the HTTP time-out in milliseconds. At 1000, the tests with a
        // silent cloud get their time-out event after about a second.
        coretest::pointAt(fake, 1000, 3600000);
        coretest::refuseGuids(fake);
        aisdkSetCallback(&HostRecorder::callback);
        ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
        // Cleared after the init, so whatever the init itself raised is not counted and the tests
        // can number their events from zero.
        HostRecorder::instance().clear();
        manager()->cancel();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early and may skip its own open(), which would
        // leave an answering thread held. The gate is therefore opened before anything else is
        // settled.
        gate.open();
        coretest::settleGuidRequests(fake);
        manager()->cancel();
        // The missing-key test blanks the key through this same call, so it is put back for the
        // tests that follow.
        AILCSDK::setAppKey("key-1");
    }

    static SemanticOnlineManager *manager() { return SemanticOnlineManager::getInstance(); }

    // The requests of one function, in arrival order.
    std::vector<fakecloud::Request> requestsOf(const std::string &function)
    {
        // Filtering by function name keeps the SDK's other calls, such as the guid requests, out
        // of the counts. gtest builds a new fixture, and with it a new fake, for each test, so
        // index 0 is the test's own first request.
        std::vector<fakecloud::Request> out;
        for (const fakecloud::Request &r : fake.requests()) {
            if (r.function == function) {
                out.push_back(r);
            }
        }
        return out;
    }

    // The n-th answer request (getAnswerV2), once it has arrived.
    SmartService::AIRequestV2 answerRequest(size_t n)
    {
        // Sending returns before the fake has seen the request, hence the polling, for at least 30
        // seconds (3000 times 10 ms) before giving up. n counts from zero: for n = 0 the loop ends
        // once one request is there.
        for (int i = 0; i < 3000 && requestsOf("getAnswerV2").size() <= n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        SmartService::AIRequestV2 req;
        std::vector<fakecloud::Request> all = requestsOf("getAnswerV2");
        // ASSERT macros need a function that returns void, so this is an EXPECT with a guard on
        // the index below. After a time-out the test is marked failed and gets a default-built
        // request.
        EXPECT_LT(n, all.size());
        if (n < all.size()) {
            EXPECT_TRUE(all[n].get("req", req));
        }
        return req;
    }

    // Host events without the exception reports' own.
    std::vector<HostEvent> waitEvents(size_t n)
    {
        // The list is read after the wait and may hold more than n events. Tests that mean exactly
        // n compare the size themselves.
        EXPECT_TRUE(HostRecorder::instance().waitFor(n));
        return HostRecorder::instance().events();
    }

    // Members are destroyed in reverse order of declaration, so the gate has to stay declared
    // before the fake.
    coretest::AnswerGate gate; // outlives the fake's answering threads
    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
};

TEST_F(SemanticRequests, SessionCommandsOfTheTwoTextRequestsDiffer)
{
    // The flags are bits with a precedence. For the plain text request 1 beats 2, 2 beats 8 and 8
    // beats 16: 3 gives 3 as 1 does, 10 (8 + 2) gives 1 as 2 does, and 24 (16 + 8) gives 2 as 8
    // does. The Ex request looks at 1 and 2 only, so 8, 16 and 24 give 0.
    const struct {
        int flags;
        int text;   // sendTextReq
        int textEx; // sendTextReqEx
    } cases[] = {{0, 0, 0}, {1, 3, 3},  {2, 1, 1},  {3, 3, 3},
                 {8, 2, 0}, {16, 4, 0}, {24, 2, 0}, {10, 1, 1}};
    // Counts over both sends of a case: the third case, flags 2, reads requests 4 and 5. Waiting
    // for one request before sending the next keeps arrival order equal to sending order.
    size_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(0, manager()->sendTextReq("hi", nullptr, 0, c.flags));
        EXPECT_EQ(c.text, answerRequest(n++).stRequestParam.sSemanticMeta.iSessionCmd);
        ASSERT_EQ(0, manager()->sendTextReqEx("hi", "", nullptr, 0, nullptr, 0, c.flags));
        EXPECT_EQ(c.textEx, answerRequest(n++).stRequestParam.sSemanticMeta.iSessionCmd);
    }
}

TEST_F(SemanticRequests, TextExCarriesItsContentsAndTheHostFrame)
{
    // The zero in the middle shows that binary content is taken by its length and not as a C
    // string: all three bytes must arrive.
    const char bytes[] = {'\x01', '\x00', '\x02'};
    // Type 1 travels as text and type 3 as bytes. The unknown type 9 is not dropped but sent as
    // type 0 with its bytes, and a null pointer with length 0 becomes empty data, so four contents
    // go in and four come out in the same order.
    AISDKExtContent contents[] = {{1, "text", 4}, {3, bytes, 3}, {9, "zz", 2}, {2, nullptr, 0}};
    // The frame's service becomes the domain and its operation the intent. The last argument, 4,
    // is the flag that shows up below as query_source_type 2.
    ASSERT_EQ(0, manager()->sendTextReqEx("hi",
                                          R"({"query":"hi","service":"music","operation":"play"})",
                                          contents, 4, nullptr, 0, 4));
    SmartService::AIRequestV2 req = answerRequest(0);
    const std::vector<SmartService::AISDKContent> &got = req.stRequestParam.vContents;
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(1, got[0].iType);
    EXPECT_EQ("text", got[0].sText);
    EXPECT_EQ(3, got[1].iType);
    EXPECT_EQ(std::vector<char>(bytes, bytes + 3), got[1].vData);
    EXPECT_EQ(0, got[2].iType);
    EXPECT_EQ(std::vector<char>({'z', 'z'}), got[2].vData);
    EXPECT_EQ(2, got[3].iType);
    EXPECT_TRUE(got[3].vData.empty());
    const SmartAssistant::Semantic &frame = req.stRequestParam.sSemanticMeta.sSemantic;
    EXPECT_EQ("music", frame.domain);
    EXPECT_EQ("play", frame.intent);
    EXPECT_EQ(2, frame.query_source_type); // flag bit 2
    // No answer is scripted here; the fake's default one is enough to raise the result event,
    // which has a command of its own for the Ex request.
    ASSERT_TRUE(HostRecorder::instance().waitFor(1));
    EXPECT_EQ(AISDK_CMD_TEXT_EX_RESULT, HostRecorder::instance().events()[0].cmd);
}

TEST_F(SemanticRequests, AnAnswerReachesTheHostAsTheSceneText)
{
    SmartService::AIResponseV2 answer;
    answer.stSemanticRsp.stSemantic.query = "hi";
    answer.stSemanticRsp.stSemantic.domain = "chat";
    answer.stReturnData.mReturnTexts[0] = "hello";
    fake.setAnswer("WendralAIProxy", "getAnswerV2",
                   [&](const fakecloud::Request &, dax::UniPacket &p) { p.put("rsp", answer); });
    int tag = 0;
    // getSeq() uses up a number with each call, so the request sent next gets the one after it: if
    // this call returns 41, the request id is 42. Nothing between here and the send may take a
    // number.
    const int next = AISDK::getSeq() + 1;
    ASSERT_EQ(0, manager()->sendTextReq("hi", &tag, 7, 0));
    std::vector<HostEvent> events = waitEvents(1);
    EXPECT_EQ(AISDK_CMD_TEXT_RESULT, events[0].cmd);
    EXPECT_EQ(&tag, events[0].userData);
    EXPECT_EQ(7, events[0].userDataLen);
    // The expected text comes from the same adapter with the predicted id, so this checks that the
    // answer and the id reach it unchanged, not the wording of the scene text.
    EXPECT_EQ(AISDK::SceneAdapter::getInstance()->adapter(answer, std::to_string(next), 1, 0, 0),
              events[0].data);

    // The answer is the same for these calls, so the command depends on the kind of request alone.
    // FM has no command of its own and shares the one for music.
    const struct {
        const char *what;
        std::function<int()> send;
        int cmd;
    } kinds[] = {
        {"music", [] { return manager()->reqMusicSong("m1", nullptr, 0); }, AISDK_CMD_MUSIC_RESULT},
        {"fm", [] { return manager()->reqFM("s1", 2, nullptr, 0); }, AISDK_CMD_MUSIC_RESULT},
        {"frame",
         [] {
             return manager()->sendSemanticReq(R"({"query":"q","service":"s","operation":"o"})",
                                               nullptr, 0, 0);
         },
         AISDK_CMD_SEMANTIC_RESULT},
    };
    // Starts at 1 for the text event above. One answer is awaited before the next request goes
    // out, so the last event belongs to the current kind.
    size_t n = 1;
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(0, k.send());
        events = waitEvents(++n);
        EXPECT_EQ(k.cmd, events.back().cmd);
    }
}

TEST_F(SemanticRequests, CancelByUserDataTakesTheFirstIdInTextOrder)
{
    // Burn request numbers until the next two ids are 9...9 and 10...0, so
    // the second sorts first as text.
    int next = AISDK::getSeq() + 1;
    // Finds the first all-nines number not below the next id: 57 gives 99, while 9 stays 9.
    int boundary = 9;
    while (boundary < next) {
        boundary = boundary * 10 + 9;
    }
    // Each pass uses up one number, so next climbs by one and stops exactly on the boundary. With
    // 99, the two requests below get the ids 99 and 100.
    while (next < boundary) {
        next = AISDK::getSeq() + 1;
    }
    // Without answers both requests stay in the table until they time out, so the cancel finds
    // them there.
    fake.setMode(Mode::Silent);
    int tag = 0;
    ASSERT_EQ(0, manager()->sendTextReq("a", &tag, 1, 0)); // id 9...9
    ASSERT_EQ(0, manager()->sendTextReq("b", &tag, 2, 0)); // id 10...0
    // Null user data matches nothing and still returns 0. Had it removed a request, no event would
    // be left for the check below.
    ASSERT_EQ(0, manager()->cancel(static_cast<void *>(nullptr)));
    // Both requests carry this user data, but one call removes one request. "100" sorts before
    // "99" because '1' is less than '9', so the request sent second, with length 2, is the one
    // that goes.
    ASSERT_EQ(0, manager()->cancel(&tag));
    // Only the first id survives, and its time-out reaches the host.
    std::vector<HostEvent> events = waitEvents(1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(AISDK_CMD_TEXT_ERROR, events[0].cmd);
    EXPECT_EQ(1, events[0].userDataLen);
    EXPECT_EQ("{\"rc\": 1,\"end\": 1, \"error\":{\"code\": 7, \"message\": \"network time out\"}}",
              events[0].data);
}

TEST_F(SemanticRequests, CancelByTypeErasesThatTypeOnly)
{
    fake.setMode(Mode::Silent);
    ASSERT_EQ(0, manager()->sendTextReq("a", nullptr, 0, 0));
    ASSERT_EQ(0, manager()->reqMusicSong("m", nullptr, 0));
    ASSERT_EQ(0, manager()->sendTextReq("b", nullptr, 0, 0));
    // Type 1 is the text request. The music request was sent between the two texts, so the erasing
    // has to carry on past an entry of another type.
    ASSERT_EQ(0, manager()->cancel(1));
    std::vector<HostEvent> events = waitEvents(1);
    // The three requests were sent together and share one time-out, so an event from a text
    // request that was not erased would show up within this half second.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    events = HostRecorder::instance().events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(AISDK_CMD_MUSIC_ERROR, events[0].cmd);
}

TEST_F(SemanticRequests, AnFmRequestTimingOutGivesTheMusicError)
{
    // An FM request reports its failure under the music command, as it does its answer, and hands
    // the host its user data back.
    fake.setMode(Mode::Silent);
    int tag = 0;
    ASSERT_EQ(0, manager()->reqFM("show-1", 3, &tag, 4));
    std::vector<HostEvent> events = waitEvents(1);
    EXPECT_EQ(AISDK_CMD_MUSIC_ERROR, events[0].cmd);
    EXPECT_EQ("{\"rc\": 1,\"end\": 1, \"error\":{\"code\": 7, \"message\": \"network time out\"}}",
              events[0].data);
    EXPECT_EQ(&tag, events[0].userData);
    EXPECT_EQ(4, events[0].userDataLen);
}

TEST_F(SemanticRequests, AnAnswerAfterCancelRaisesNoEvent)
{
    fake.setAnswer("WendralAIProxy", "getAnswerV2",
                   [&](const fakecloud::Request &r, dax::UniPacket &p) {
                       SmartService::AIRequestV2 req;
                       r.get("req", req);
                       // The text decides which answer is held, so the second request passes
                       // through while the same answerer stays in place.
                       if (req.stInputContent.vContents.at(0).sText == "first") {
                           gate.hold();
                       }
                       p.put("rsp", SmartService::AIResponseV2());
                   });
    ASSERT_EQ(0, manager()->sendTextReq("first", nullptr, 1, 0));
    // The request has to be at the cloud before it is cancelled. Otherwise the test could pass
    // because nothing was sent, and not because a late answer was dropped.
    ASSERT_TRUE(gate.waitHeld());
    ASSERT_EQ(0, manager()->cancel());
    gate.open();
    // The cancelled answer was released first; a later request's answer
    // is the only event.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Shows that reporting still works after the cancel, so the missing first event is not mere
    // silence. The user data is null for both requests; only the lengths 1 and 2 tell them apart.
    ASSERT_EQ(0, manager()->sendTextReq("second", nullptr, 2, 0));
    std::vector<HostEvent> events = waitEvents(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    events = HostRecorder::instance().events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(2, events[0].userDataLen);
}

TEST_F(SemanticRequests, ARefusalForAMissingKeyReturns12AndRaisesTheErrorEvent)
{
    AILCSDK::setAppKey("");
    // The return value is 12 throughout, but the host's texts differ by call: the frame request
    // puts " : " before the code, the resource request gives no code, and the others append it
    // directly. They are compared whole, so a change of spacing fails here.
    const struct {
        const char *what;
        std::function<int()> send;
        int cmd;
        const char *message;
    } cases[] = {
        {"text", [] { return manager()->sendTextReq("a", nullptr, 0, 0); }, AISDK_CMD_TEXT_ERROR,
         "send request failed-99"},
        {"text ex", [] { return manager()->sendTextReqEx("a", "", nullptr, 0, nullptr, 0, 0); },
         AISDK_CMD_TEXT_EX_ERROR, "send request failed-99"},
        {"frame",
         [] {
             return manager()->sendSemanticReq(R"({"query":"q","service":"s","operation":"o"})",
                                               nullptr, 0, 0);
         },
         AISDK_CMD_SEMANTIC_ERROR, "send request failed : -99"},
        {"music", [] { return manager()->reqMusicSong("m", nullptr, 0); }, AISDK_CMD_MUSIC_ERROR,
         "send request failed-99"},
        {"resource", [] { return manager()->reqResourceUrl(R"(["a"])", nullptr, 0); },
         AISDK_CMD_RESOURCE_ERROR, "send request failed"},
    };
    size_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(12, c.send());
        // The refusal is reported through the callback as well as by the return value, one event
        // per case, which makes the last event the current case's.
        std::vector<HostEvent> events = waitEvents(++n);
        EXPECT_EQ(c.cmd, events.back().cmd);
        EXPECT_EQ(std::string("{\"rc\": 1,\"end\": 1, \"error\":{\"code\": 5, \"message\": \"") +
                      c.message + "\"}}",
                  events.back().data);
    }
    // A grammar refusal raises nothing.
    EXPECT_EQ(12, manager()->uploadSemanticGrammar("g", nullptr, 0));
    // An event that must not come cannot be waited for, so a stray one gets 200 ms to appear. The
    // count must still be the five of the cases above.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(n, HostRecorder::instance().events().size());
}

TEST_F(SemanticRequests, ResourceIdListsAreParsedLeniently)
{
    // Nulls, arrays and objects inside the list are skipped, and booleans and numbers become their
    // text. If no id is left, or the input is not a list at all, the call returns 9. So ["a",
    // null, "b"] sends a and b, while [[1], {"a":1}] is refused.
    const struct {
        const char *json;
        int ret;
        std::vector<std::string> ids;
    } cases[] = {
        {"[null, null]", 9, {}},
        {"{}", 9, {}},
        {"[]", 9, {}},
        {"not json", 9, {}},
        {"[[1], {\"a\":1}]", 9, {}},
        {R"(["a", null, "b"])", 0, {"a", "b"}},
        {R"([true, 7, "c"])", 0, {"true", "7", "c"}},
    };
    size_t sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.ret, manager()->reqResourceUrl(c.json, nullptr, 0));
        // The refused inputs come first in the table, so if one had been sent after all, the exact
        // request count below would give it away.
        if (c.ret != 0) {
            continue;
        }
        ++sent;
        for (int i = 0; i < 3000 && requestsOf("getResourceURL").size() < sent; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        SmartService::ResourceRequest req;
        ASSERT_EQ(sent, requestsOf("getResourceURL").size());
        ASSERT_TRUE(requestsOf("getResourceURL").back().get("req", req));
        EXPECT_EQ(c.ids, req.vResourceIds);
    }
}

TEST_F(SemanticRequests, ResourceListEventTexts)
{
    // The answerer captures this by reference, so changing it changes the next answer without
    // setting a new one.
    SmartService::ResourceResponse rsp;
    fake.setAnswer("ResourceManager", "getResourceURL",
                   [&](const fakecloud::Request &, dax::UniPacket &p) { p.put("rsp", rsp); });
    int tag = 0;
    ASSERT_EQ(0, manager()->reqResourceUrl(R"(["a"])", &tag, 3));
    std::vector<HostEvent> events = waitEvents(1);
    EXPECT_EQ(AISDK_CMD_RESOURCE_RESULT, events[0].cmd);
    EXPECT_EQ(&tag, events[0].userData);
    // The data field is a string that itself holds JSON, ending in a newline. An empty list is
    // written there as null and not as [].
    EXPECT_EQ("{\"rc\":0,\"result\":{\"code\":0,\"data\":\"{\\\"vectResourceList\\\":null}\\n\"},"
              "\"end\":1,\"debug\":null}",
              events[0].data);

    // Changed only after the first event has arrived, when the answering thread has finished
    // reading it.
    SmartService::ResourceDataItem item;
    item.strResourceID = "a";
    item.strResourceURL = "http://x/\"a\"";
    rsp.vectResourceList.push_back(item);
    ASSERT_EQ(0, manager()->reqResourceUrl(R"(["a"])", &tag, 3));
    events = waitEvents(2);
    // The quotes in the URL are escaped twice, once for the inner JSON and once for the string
    // around it, so each reaches the host as three backslashes and a quote.
    EXPECT_EQ("{\"rc\":0,\"result\":{\"code\":0,\"data\":\"{\\\"vectResourceList\\\":[{"
              "\\\"strResourceID\\\":\\\"a\\\",\\\"strResourceURL\\\":\\\"http://x/"
              "\\\\\\\"a\\\\\\\"\\\"}]}\\n\"},\"end\":1,\"debug\":null}",
              events[1].data);
}

TEST_F(SemanticRequests, GrammarUploads)
{
    // An empty grammar is turned down with -1, and the short wait confirms that no upload reached
    // the cloud.
    EXPECT_EQ(-1, manager()->uploadSemanticGrammar("", nullptr, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(requestsOf("reportEndState").empty());

    int tag = 0;
    ASSERT_EQ(0, manager()->uploadSemanticGrammar("rule", &tag, 5));
    std::vector<HostEvent> events = waitEvents(1);
    EXPECT_EQ(AISDK_CMD_GRAMMAR_UPLOADED, events[0].cmd);
    EXPECT_EQ("{\"rc\":0,\"result\":{\"code\":0,\"data\":\"\"},\"end\":1,\"debug\":null}",
              events[0].data);
    EXPECT_EQ(&tag, events[0].userData);
    EXPECT_EQ(5, events[0].userDataLen);

    // The cloud's text goes into the host's JSON escaped.
    fake.setAnswer("AppLogicServer", "reportEndState",
                   [](const fakecloud::Request &, dax::UniPacket &p) {
                       SmartService::ReportEndStateResponse rsp;
                       // A return code other than 0 turns the upload into the failed command, and
                       // the code itself becomes the host's error code, here 4.
                       rsp.iReturnCode = 4;
                       rsp.sMessage = "bad \"rule\"\n";
                       p.put("response", rsp);
                   });
    ASSERT_EQ(0, manager()->uploadSemanticGrammar("rule", &tag, 5));
    events = waitEvents(2);
    EXPECT_EQ(AISDK_CMD_GRAMMAR_FAILED, events[1].cmd);
    EXPECT_EQ(
        "{\"rc\": 1,\"end\": 1, \"error\":{\"code\": 4, \"message\": \"bad \\\"rule\\\"\\n\"}}",
        events[1].data);
}

// Nested deeper than the JSON reader's limit (1000).
const std::string kTooDeep = R"({"query":"q","service":"s","operation":"o","slots":)" +
                             std::string(1500, '[') + std::string(1500, ']') + "}";

TEST_F(SemanticRequests, AnUnreadableHostFrameIsRefusedWithoutAnEvent)
{
    // The three frames fail in different ways: the operation is missing, the JSON is not an
    // object, and the nesting is too deep. All return 3 before a request exists, which is why no
    // error event follows, unlike a refusal at sending.
    EXPECT_EQ(3, manager()->sendSemanticReq(R"({"query":"q","service":"s"})", nullptr, 0, 0));
    EXPECT_EQ(3, manager()->sendSemanticReq("[1]", nullptr, 0, 0));
    EXPECT_EQ(3, manager()->sendSemanticReq(kTooDeep, nullptr, 0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(HostRecorder::instance().events().empty());
    EXPECT_TRUE(requestsOf("getAnswerV2").empty());
}

TEST_F(SemanticRequests, ATextExFrameNestedTooDeeplyGoesWithoutTheFrame)
{
    // Here the frame only accompanies the text, so an unreadable one is left out and the request
    // still goes, with domain and intent empty. In sendSemanticReq the frame is the request
    // itself, and the same input is refused.
    EXPECT_EQ(0, aisdkOnlineText2SemanticEx("hi", 2, kTooDeep.data(),
                                            static_cast<int>(kTooDeep.size()), nullptr, 0, nullptr,
                                            0, 0));
    SmartService::AIRequestV2 req = answerRequest(0);
    EXPECT_EQ("", req.stRequestParam.sSemanticMeta.sSemantic.domain);
    EXPECT_EQ("", req.stRequestParam.sSemanticMeta.sSemantic.intent);
}

TEST_F(SemanticRequests, AnswerAndFailureCommandsByType)
{
    const int answers[] = {2000, 2001, 2004, 2006, 2010, 2000, 2000};
    const int failures[] = {2002, 2003, 2005, 2007, 2011, 2002, 2002};
    // Types 0 and 6 lie outside the known range and fall back to the commands of type 1. The step
    // from answer to failure is 2 for types 1 and 2 but 1 for types 3 to 5, so one cannot be
    // computed from the other.
    const int types[] = {1, 2, 3, 4, 5, 0, 6};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(answers[i], SemanticOnlineManager::getRetCMD(types[i]));
        EXPECT_EQ(failures[i], SemanticOnlineManager::getRetErrorCMD(types[i]));
    }
}

} // namespace
