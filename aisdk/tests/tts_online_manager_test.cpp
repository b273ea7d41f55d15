// Speech synthesis against the fake cloud: pieces of long texts, streamed
// continuation, header removal, the failure events and cancelling.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "AILClientSDK.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/tempdir.h"
#include "testsupport/wait_real.h"
#include "tts/tts_online_manager.h"
#include "utils/aisdk_util.h"

using coretest::HostEvent;
using coretest::HostRecorder;

namespace {

// One scripted answer of the fake cloud.
struct Reply {
    // A request that finds the script empty gets a Reply with these defaults: one packet of audio
    // that succeeds and ends its piece. Tests that need no more than that script nothing.
    std::string audio = "pcm";
    // 1 asks for another packet, but only together with engine type 5; 0 ends the piece.
    int iRet = 0;       // the record's return value
    int engineType = 0; // 5: streamed pieces
    // The client has to send this back in its next request, even when that request starts a new
    // piece.
    std::string sessionId;
    // Anything but 0 makes the whole answer count as failed, even if it carries audio.
    int packetRet = 0; // the answer packet's return code
};

// 4 + 40 = 44 bytes, the length of a plain WAV header and the amount the client strips. The filler
// need not be a valid header.
const std::string kRiff44 = "RIFF" + std::string(40, 'h');

size_t utf8Chars(const std::string &text)
{
    size_t n = 0;
    for (unsigned char c : text) {
        // Counts the bytes that start a character; continuation bytes have the form 10xxxxxx and
        // are passed over. For E5 A5 BD the masked values are C0, 80 and 80, which makes one
        // character.
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

// n characters of three bytes each.
std::string wideText(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        // Three bytes per character make bytes and characters differ: 100 characters are 300
        // bytes, so a cut by bytes would show in the piece counts.
        text += "\xE5\xA5\xBD";
    }
    return text;
}

// Runs speech requests against an answerer that works through a script and can be held at a gate.
// The answerer runs on the fake's threads, so script, gate and arrival count are touched only
// under the mutex.
class TtsOnline : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Long enough that a held answer is not taken for a lost one.
        coretest::pointAt(fake, httpTimeoutMs(), 3600000);
        coretest::refuseGuids(fake);
        fake.setAnswer("WendralAIProxy", "convertText2Speech",
                       [this](const fakecloud::Request &, dax::UniPacket &answer) {
                           Reply r;
                           {
                               std::unique_lock<std::mutex> lock(_mutex);
                               // Counted before the gate, so waitForArrivals() also sees a request
                               // whose answer is being held.
                               ++_arrivals;
                               _gateCv.notify_all();
                               // Waiting releases the mutex, so the test can still change the
                               // script or open the gate, and further requests can be counted.
                               _gateCv.wait(lock, [this] { return _gateOpen; });
                               // The reply is taken after the gate, so a held request uses the
                               // script as it stands when the gate opens. It is popped under the
                               // mutex, so two requests cannot get the same one.
                               if (!_script.empty()) {
                                   r = _script.front();
                                   _script.pop_front();
                               }
                           }
                           SmartService::AITTSResponse rsp;
                           rsp.vTTSData.assign(r.audio.begin(), r.audio.end());
                           rsp.iRet = r.iRet;
                           rsp.iEngineType = r.engineType;
                           rsp.strSessionId = r.sessionId;
                           answer.put("rsp", rsp);
                           answer.put("", r.packetRet);
                       });
        aisdkSetCallback(&HostRecorder::callback);
        ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
        HostRecorder::instance().clear();
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT may have left the gate closed, and an answering
        // thread would stay blocked at it.
        openGate();
        coretest::settleGuidRequests(fake);
    }
    // Called from SetUp(), when the object is fully built, so an override in a derived fixture
    // takes effect. From a constructor the base value would be used.
    virtual int httpTimeoutMs() const { return 4000; }

    // Waits until n speech requests have reached the fake's answerer.
    bool waitForArrivals(int n)
    {
        // The count runs from the start of the test, and clearing the fake does not reset it.
        // Tests that loop must therefore pass running totals and not the number for one round.
        std::unique_lock<std::mutex> lock(_mutex);
        return _gateCv.wait_for(lock, std::chrono::seconds(30), [&] { return _arrivals >= n; });
    }

    void script(const std::vector<Reply> &replies)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Replaces the whole script, so replies left over from an earlier case cannot leak into
        // the next one.
        _script.assign(replies.begin(), replies.end());
    }
    void closeGate()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Holds answers that have not yet passed the gate. No thread waits for it to close, so
        // nobody needs waking.
        _gateOpen = false;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _gateOpen = true;
        // All waiters are woken, because several answers may be held at once and waitForArrivals()
        // sleeps on the same condition variable.
        _gateCv.notify_all();
    }

    // The speech requests the fake has seen, in order.
    std::vector<SmartService::AITTSRequest> ttsRequests()
    {
        std::vector<SmartService::AITTSRequest> out;
        for (const fakecloud::Request &r : fake.requests()) {
            SmartService::AITTSRequest req;
            // The name is checked first, so requests of other functions are not decoded as speech
            // requests.
            if (r.function == "convertText2Speech" && r.get("req", req)) {
                out.push_back(req);
            }
        }
        return out;
    }

    std::vector<HostEvent> ttsEvents()
    {
        std::vector<HostEvent> out;
        for (const HostEvent &e : HostRecorder::instance().events()) {
            // Other events can reach the host as well. Leaving them out lets the tests count
            // speech events exactly.
            if (e.cmd == AISDK_CMD_TTS_DATA || e.cmd == AISDK_CMD_TTS_ERROR) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Waits until n speech events have arrived.
    bool waitForTtsEvents(size_t n)
    {
        // Polls because the number wanted is that of the filtered list. It gives up after at least
        // 30 seconds (3000 times 10 ms).
        for (int i = 0; i < 3000; ++i) {
            if (ttsEvents().size() >= n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
    std::mutex _mutex; // guards the script and the gate
    std::condition_variable _gateCv;
    std::deque<Reply> _script;
    bool _gateOpen = true;
    int _arrivals = 0;
};

// The base fixture's 4000 ms keeps held answers from timing out. The time-out test wants the
// opposite and would otherwise wait four times as long.
class TtsOnlineShortTimeout : public TtsOnline {
  protected:
    int httpTimeoutMs() const override { return 1000; }
};

// Only the start of the event text, up to the debug value, which is left out of the comparison.
// Code and end are both 1 on the last packet of the whole request and both 0 before it.
const std::string kEndData = R"({"rc":0,"result":{"code":1,"data":""},"end":1,"debug":)";
const std::string kMoreData = R"({"rc":0,"result":{"code":0,"data":""},"end":0,"debug":)";

TEST_F(TtsOnline, LongTextsAreCutIntoPiecesOfAHundredCharactersForEnginesZeroAndTwo)
{
    // 100 characters still fit in one piece and 101 make 100 + 1; 250 become 100 + 100 + 50.
    // Engine 1 gets the same 250 in a single request.
    struct Case {
        const char *engine;
        size_t chars;
        std::vector<size_t> pieces;
    } cases[] = {
        {"0", 100, {100}},
        {"0", 101, {100, 1}},
        {"2", 250, {100, 100, 50}},
        {"1", 250, {250}},
    };
    int ud = 0;
    for (const Case &c : cases) {
        aisdkSetConfig(AISDK_CONFIG_TTS_ENGINE, c.engine);
        // Both records are emptied because the counts below are for one case. The answerer stays
        // set, so later cases still get their audio.
        fake.clear();
        HostRecorder::instance().clear();
        const std::string text = wideText(c.chars);
        ASSERT_EQ(0, aisdkText2Speech(text.c_str(), static_cast<int>(text.size()), &ud, 4));
        ASSERT_TRUE(waitForTtsEvents(c.pieces.size())) << c.engine << "/" << c.chars;
        const std::vector<SmartService::AITTSRequest> requests = ttsRequests();
        ASSERT_EQ(c.pieces.size(), requests.size()) << c.engine << "/" << c.chars;
        std::string joined;
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(c.pieces[i], utf8Chars(requests[i].sText)) << c.chars << " piece " << i;
            // The index counts the packets within a piece and not the pieces, so it is 0 for all
            // of them here.
            EXPECT_EQ(0, requests[i].iIndex);
            joined += requests[i].sText;
        }
        // Joined again, the pieces must give the text byte for byte, so no character was lost,
        // doubled or split at a cut.
        EXPECT_EQ(text, joined);
        const std::vector<HostEvent> events = ttsEvents();
        ASSERT_EQ(c.pieces.size(), events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            const bool last = i + 1 == events.size();
            EXPECT_EQ(AISDK_CMD_TTS_DATA, events[i].cmd);
            // A find() result of 0 means that the text begins with the expected prefix.
            EXPECT_EQ(0u, events[i].data.find(last ? kEndData : kMoreData)) << events[i].data;
            EXPECT_EQ("pcm", events[i].extra);
            EXPECT_EQ(&ud, events[i].userData);
            EXPECT_EQ(4, events[i].userDataLen);
        }
    }
}

TEST_F(TtsOnline, StreamedEngineAsksForTheNextPacketWithIndexAndSessionAndStripsOnlyFirstHeaders)
{
    aisdkSetConfig(AISDK_CONFIG_TTS_ENGINE, "2");
    ASSERT_STREQ("1", aisdkGetConfig(AISDK_CONFIG_TTS_TYPE)); // headers are removed
    // A piece goes on only while iRet is 1 and the engine type is 5. The last reply has iRet 1 but
    // type 0, so it ends the piece and no fifth request follows.
    script({
        {kRiff44 + "a1", 1, 5, "s-1", 0}, // piece 0, more to come
        {kRiff44 + "a2", 0, 5, "s-2", 0}, // piece 0 ends
        {kRiff44 + "b1", 1, 5, "s-3", 0}, // piece 1, more to come
        {kRiff44 + "b2", 1, 0, "s-4", 0}, // another engine: the piece ends
    });
    // 150 characters make two pieces, 100 and 50, and with two packets each that gives four
    // requests and four events.
    const std::string text = wideText(150);
    ASSERT_EQ(0, aisdkText2Speech(text.c_str(), static_cast<int>(text.size()), nullptr, 0));
    ASSERT_TRUE(waitForTtsEvents(4));
    const std::vector<SmartService::AITTSRequest> requests = ttsRequests();
    ASSERT_EQ(4u, requests.size());
    // A request for the next packet has no text, index 1 and the session id of the answer before
    // it. The second piece starts again at index 0 but still carries s-2, the id that ended the
    // first piece.
    struct Expect {
        size_t chars;
        int index;
        const char *session;
    } expect[] = {{100, 0, ""}, {0, 1, "s-1"}, {50, 0, "s-2"}, {0, 1, "s-3"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(expect[i].chars, utf8Chars(requests[i].sText)) << i;
        EXPECT_EQ(expect[i].index, requests[i].iIndex) << i;
        EXPECT_EQ(expect[i].session, requests[i].sSessionId) << i;
    }
    const std::vector<HostEvent> events = ttsEvents();
    ASSERT_EQ(4u, events.size());
    // Each piece's first packet loses its 44 bytes, so 46 bytes arrive as the two of "a1". The
    // packets after it are delivered whole, even though they begin with the same bytes.
    EXPECT_EQ("a1", events[0].extra);
    EXPECT_EQ(kRiff44 + "a2", events[1].extra);
    EXPECT_EQ("b1", events[2].extra);
    EXPECT_EQ(kRiff44 + "b2", events[3].extra);
    EXPECT_EQ(0u, events[2].data.find(kMoreData));
    EXPECT_EQ(0u, events[3].data.find(kEndData));
}

TEST_F(TtsOnline, HeadersStayUnlessTypeIsOneAndAHeaderOnlyPacketIsDeliveredWhole)
{
    aisdkSetConfig(AISDK_CONFIG_TTS_ENGINE, "1");
    // Only type 1 removes the header, and only if something follows it: 45 bytes become "x", while
    // exactly 44 are passed on whole, so the host does not get an empty packet. Types 0 and 2
    // leave the audio as it is.
    struct Case {
        const char *type;
        std::string audio;
        std::string delivered;
    } cases[] = {
        {"1", kRiff44 + "x", "x"},
        {"1", kRiff44, kRiff44},
        {"0", kRiff44 + "x", kRiff44 + "x"},
        {"2", kRiff44 + "x", kRiff44 + "x"},
    };
    for (const Case &c : cases) {
        aisdkSetConfig(AISDK_CONFIG_TTS_TYPE, c.type);
        HostRecorder::instance().clear();
        script({{c.audio, 0, 0, "", 0}});
        ASSERT_EQ(0, aisdkText2Speech("hi", 2, nullptr, 0));
        ASSERT_TRUE(waitForTtsEvents(1));
        EXPECT_EQ(c.delivered, ttsEvents()[0].extra) << c.type << " " << c.audio.size();
    }
}

TEST_F(TtsOnline, FailuresEndTheRequestWithOneErrorEventAndItsExactText)
{
    aisdkSetConfig(AISDK_CONFIG_TTS_ENGINE, "2");
    // Empty audio fails although the return code is 0, and a return code of 3 fails although there
    // is audio. The second text has a space before the closing quote; the host gets it that way,
    // so it is compared that way.
    struct Case {
        Reply reply;
        std::string data;
    } cases[] = {
        {{"", 0, 0, "", 0},
         R"({"rc": 1,"end": 1, "error":{"code": 10, "message": "server response error"}})"},
        {{"pcm", 0, 0, "", 3},
         R"({"rc": 1,"end": 1, "error":{"code": 10, "message": "server response error "}})"},
    };
    for (const Case &c : cases) {
        HostRecorder::instance().clear();
        fake.clear();
        // Two pieces: the failure of the first ends the whole request.
        script({c.reply});
        // 120 characters would be pieces of 100 and 20. The single request checked at the end
        // shows that the second piece was never sent.
        const std::string text = wideText(120);
        ASSERT_EQ(0, aisdkText2Speech(text.c_str(), static_cast<int>(text.size()), nullptr, 0));
        ASSERT_TRUE(waitForTtsEvents(1));
        // Time for a second error or a late packet to turn up before the events are counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<HostEvent> events = ttsEvents();
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(AISDK_CMD_TTS_ERROR, events[0].cmd);
        EXPECT_EQ(c.data, events[0].data);
        EXPECT_TRUE(events[0].extraIsNull);
        EXPECT_EQ(1u, ttsRequests().size());
    }
}

TEST_F(TtsOnlineShortTimeout, ACloudTimeOutGivesCodeSevenAndTheTimeOutText)
{
    fake.setMode(fakecloud::Mode::Silent);
    ASSERT_EQ(0, aisdkText2Speech("hi", 2, nullptr, 0));
    ASSERT_TRUE(waitForTtsEvents(1));
    // This text ends in a space, unlike the one semantic requests report for the same code 7.
    EXPECT_EQ(R"({"rc": 1,"end": 1, "error":{"code": 7, "message": "network time out "}})",
              ttsEvents()[0].data);
}

TEST_F(TtsOnline, ARequestThatCannotBeSentReturnsItsCodeAndRaisesCodeFive)
{
    AILCSDK::setAppKey("");
    int ud = 0;
    // The caller learns of the refusal twice, by the return value 12 and by an error event with
    // code 5 that carries the caller's user data.
    EXPECT_EQ(12, aisdkText2Speech("hi", 2, &ud, 1));
    ASSERT_TRUE(waitForTtsEvents(1));
    const HostEvent e = ttsEvents()[0];
    EXPECT_EQ(AISDK_CMD_TTS_ERROR, e.cmd);
    EXPECT_EQ(R"({"rc": 1,"end": 1, "error":{"code": 5, "message": "send request failed-99"}})",
              e.data);
    EXPECT_EQ(&ud, e.userData);
    // An empty text is refused before anything is sent.
    EXPECT_EQ(9, AISDK::TTSOnlineManager::getInstance()->reqTTS("", nullptr, 0, 0));
}

TEST_F(TtsOnline, NothingArrivesAfterCancelReturns)
{
    // The first round cancels everything, the second by user data. The same promise must hold for
    // both.
    for (int byUserData = 0; byUserData < 2; ++byUserData) {
        HostRecorder::instance().clear();
        fake.clear();
        // Closed before the send, so the answer cannot slip out ahead of the cancel.
        closeGate();
        int ud = 0;
        ASSERT_EQ(0, aisdkText2Speech("hi", 2, &ud, 1));
        // The arrival count runs on over both rounds, so the second round waits for 2.
        ASSERT_TRUE(waitForArrivals(byUserData + 1));
        EXPECT_EQ(0, byUserData ? aisdkCancelText2SpeechByUserData(&ud) : aisdkCancelText2Speech());
        openGate();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Going through the stray events prints the command and text of each, which tells more
        // than a wrong count.
        for (const HostEvent &e : ttsEvents()) {
            ADD_FAILURE() << byUserData << " " << e.cmd << " " << e.data;
        }
    }
}

TEST_F(TtsOnline, CancelByUserDataRemovesOneRequestOfThatUserData)
{
    closeGate();
    int ud = 0;
    int other = 0;
    // Two requests share the address of ud and the third has another. One cancel by ud must leave
    // one of the first two and the third, so two events are expected.
    ASSERT_EQ(0, aisdkText2Speech("one", 3, &ud, 1));
    ASSERT_EQ(0, aisdkText2Speech("two", 3, &ud, 1));
    ASSERT_EQ(0, aisdkText2Speech("three", 5, &other, 1));
    ASSERT_TRUE(waitForArrivals(1));
    // Null returns 0 but removes nothing, or fewer than two events would arrive at the end.
    EXPECT_EQ(0, aisdkCancelText2SpeechByUserData(nullptr));
    EXPECT_EQ(0, aisdkCancelText2SpeechByUserData(&ud));
    openGate();
    ASSERT_TRUE(waitForTtsEvents(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<HostEvent> events = ttsEvents();
    ASSERT_EQ(2u, events.size());
    int mine = 0;
    for (const HostEvent &e : events) {
        // The comparison adds 1 for an event with this user data. Which of the two requests
        // survives is left open; only their number is checked.
        mine += e.userData == &ud;
    }
    EXPECT_EQ(1, mine);
}

// A request that ended in a 4001 is gone: a later cancel by the same user
// data takes the live request, which then delivers nothing more. (Were the
// failed one left behind, the cancel would take it, being first by id, and
// the live request would go on delivering audio after its cancel.)
TEST_F(TtsOnline, ACancelByUserDataAfterAFailedRequestStopsTheLiveOne)
{
    aisdkSetConfig(AISDK_CONFIG_TTS_ENGINE, "1");
    struct Case {
        const char *what;
        Reply failing;
    } cases[] = {
        {"empty audio", {"", 0, 0, "", 0}},
        {"failed answer", {"pcm", 0, 0, "", 3}},
    };
    int ud = 0;
    // A running total, as waitForArrivals() needs: a round adds one for the failed request and one
    // for the live one, so the rounds wait for 2 and then 4.
    int arrived = 0;
    for (const Case &c : cases) {
        HostRecorder::instance().clear();
        // Request ids compare as texts: the failed request takes the next
        // number and the live one a later one (a failure report may take one
        // between), all of one length.
        int seq = AISDK::getSeq();
        // Skips numbers until seq and seq + 10 have the same number of digits. 95 would not do, as
        // 105 is longer and sorts before it as text; the loop then runs on to 100.
        while (std::to_string(seq).size() != std::to_string(seq + 10).size()) {
            seq = AISDK::getSeq();
        }
        script({c.failing});
        ASSERT_EQ(0, aisdkText2Speech("one", 3, &ud, 1)) << c.what;
        ASSERT_TRUE(waitForTtsEvents(1)) << c.what;
        ASSERT_EQ(AISDK_CMD_TTS_ERROR, ttsEvents()[0].cmd) << c.what;
        ++arrived;

        // Closed only after the failure has been reported, so the first request was answered
        // normally and the second is held while it is still live.
        closeGate();
        ASSERT_EQ(0, aisdkText2Speech("two", 3, &ud, 1)) << c.what;
        ASSERT_TRUE(waitForArrivals(++arrived)) << c.what;
        // Held here, the live request's context is freed once the table and
        // the reply receiver have let it go.
        qif::KU_AutoPtr<AISDK::TTSRequestContext> live;
        // The failed request took seq + 1, so the search starts one later. It runs to seq + 10
        // because a failure report may have taken a number in between.
        for (int id = seq + 2; id <= seq + 10 && live.get() == nullptr; ++id) {
            live = AISDK::TTSOnlineManager::getInstance()->findRequest(std::to_string(id));
        }
        ASSERT_TRUE(live.get() != nullptr) << c.what;
        // Drops the error event of the failed request, so whatever is found from here on was
        // raised after the cancel.
        HostRecorder::instance().clear();
        EXPECT_EQ(0, aisdkCancelText2SpeechByUserData(&ud)) << c.what;
        openGate();
        EXPECT_TRUE(testsupport::wait_until_real([&] {
            // A count of 1 means that only the pointer held here is left, so nobody can deliver
            // for this request any more. The wait also ends at a stray event, which the loop below
            // reports.
            return live->getRef() == 1 || !ttsEvents().empty();
        })) << c.what;
        for (const HostEvent &e : ttsEvents()) {
            ADD_FAILURE() << c.what << ": " << e.cmd << " " << e.data;
        }
    }
}

TEST_F(TtsOnline, SettingsOfTheFourThousandsReachTheRequests)
{
    // Settings are given as text and reach the request as numbers: "70" must arrive as 70.
    aisdkSetConfig(AISDK_CONFIG_SPEECH_VOLUME, "70");
    aisdkSetConfig(AISDK_CONFIG_TTS_ROLE, "3");
    ASSERT_EQ(0, aisdkText2Speech("hi", 2, nullptr, 0));
    ASSERT_TRUE(waitForTtsEvents(1));
    const std::vector<SmartService::AITTSRequest> requests = ttsRequests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(70, requests[0].iSpeechVolume);
    EXPECT_EQ(3, requests[0].iTTSRole);
}

TEST(TtsStr2bin, WholePairsOfHexDigitsBecomeBytes)
{
    // Upper and lower case digits both count. Seven digits give three bytes and the last one is
    // dropped, so a single digit gives none. The third case states its length because it begins
    // with a zero byte.
    struct Case {
        const char *hex;
        std::string bytes;
    } cases[] = {
        {"41420A", std::string("AB\n")},
        {"41420a7", std::string("AB\n")}, // odd length: the whole pairs
        {"00ff", std::string("\0\xff", 2)},
        {"7", std::string()},
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        // Starts at -1, so a call that never set the length could not pass for one that returned
        // no bytes.
        int len = -1;
        ASSERT_EQ(0, aisdkStr2bin(c.hex, static_cast<int>(strlen(c.hex)), &out, &len)) << c.hex;
        // Even a result of no bytes comes with a buffer that is not null.
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.bytes, std::string(out, len)) << c.hex;
        // The buffer belongs to the caller, who releases it with free() and not with delete.
        free(out);
    }
}

} // namespace
