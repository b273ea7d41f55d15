// Offline wake-up with the substitute engine: the engine binding, the
// manager's answers and host events, and the wake-up thread's queue.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "wakeup/embed_voice.h"
#include "wakeup/wakeup_manager.h"
#include "wakeup_test_util.h"

using coretest::HostEvent;
using coretest::HostRecorder;
using wakeuptest::eventsOf;
using wakeuptest::waitForCmd;

namespace {

void *g_engine = nullptr;

// Engine starts and cancels so far, read from the substitute.
int engineStarts()
{
    typedef void (*CountsFn)(int *, int *);
    CountsFn counts = reinterpret_cast<CountsFn>(dlsym(g_engine, "qwakeup_sim_counts"));
    int starts = 0;
    int cancels = 0;
    counts(&starts, &cancels);
    return starts;
}

int input(const std::string &chunk)
{
    return aisdkInputOfflineWakeupAudioData(chunk.data(), static_cast<int>(chunk.size()));
}

std::string wakeEvent(const std::string &word, int ms)
{
    return "{\"rc\":0,\"result\":{\"code\":0,\"data\":\"" + word +
           "\",\"wakeup_time\":" + std::to_string(ms) + "},\"end\":1,\"debug\":null}";
}

// An observer registered like the online recognition manager. In "stop"
// mode it stops listening from the wake-up thread itself when it hears the
// word "a"; when it hears "hold" it waits until released.
class ThreadObserver : public AISDK::IWakeupRecoThreadCallback {
  public:
    void onWakeupRecognizeStarted() override {}
    void onWakeupRecognizeStopped() override {}
    void onWakeupRecognized(std::string &word, int) override
    {
        if (word == "hold") {
            std::unique_lock<std::mutex> lock(_mutex);
            _cv.wait_for(lock, std::chrono::seconds(30), [this] { return _released; });
        } else if (word == "a") {
            selfStopResult =
                AISDK::WakeupManager::getInstance()->getWakeupThread()->stopRecognize();
        }
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _released = true;
        _cv.notify_all();
    }
    std::atomic<int> selfStopResult{-100};

  private:
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _released = false;
};

class Wakeup : public wakeuptest::WakeupSdk {
  protected:
    static void SetUpTestSuite() { g_engine = wakeuptest::preloadEngine(QWAKEUP_GOOD); }
    void SetUp() override
    {
        WakeupSdk::SetUp();
        // The manager keeps its engine for the rest of the process.
        ASSERT_EQ(0, aisdkInitOfflineWakup(dir.path().c_str()));
        if (AISDK::WakeupManager::getInstance()->getWakeupThread()->isRecognizing()) {
            ASSERT_EQ(0, aisdkCancelOfflineWakeup());
            ASSERT_TRUE(waitForCmd(7003, 1));
        }
        HostRecorder::instance().clear();
    }
    int startAndWait(void *ud = nullptr, int udl = 0)
    {
        const size_t before = eventsOf(7000).size();
        const int r = aisdkStartOfflineWakup(ud, udl, 0);
        EXPECT_TRUE(waitForCmd(7000, before + 1));
        return r;
    }
};

} // namespace

// Runs first: the binding before and after the load.
TEST(EmbedBinding, NothingIsCallableBeforeTheLoadAndAllSixAfterIt)
{
    g_engine = wakeuptest::preloadEngine(QWAKEUP_GOOD);
    EXPECT_FALSE(Embed_isLibraryLoaded());
    EXPECT_EQ(0, Embed_create("/tmp"));
    ASSERT_TRUE(Embed_loadLibrary());
    EXPECT_TRUE(Embed_isLibraryLoaded());

    wakeuptest::expectWrappersRefuse(0);

    char *word = nullptr;
    int wordLen = -7;
    int frames = -7;
    const long long h = Embed_create("/tmp");
    ASSERT_NE(0, h);
    EXPECT_EQ(0, Embed_cancel(h)); // never started
    EXPECT_EQ(0, Embed_start(h));
    const std::string pcm(3200, '\0');
    EXPECT_EQ(0, Embed_charInputVoiceDataT(h, pcm.data(), 3200, &word, &wordLen, &frames));
    EXPECT_EQ(10, frames);
    EXPECT_EQ(1, Embed_charInputVoiceData(h, "WAKE:hi", 7, &word, &wordLen));
    ASSERT_EQ(2, wordLen);
    EXPECT_EQ("hi", std::string(word, wordLen));
    delete[] word;
    EXPECT_EQ(0, Embed_delete(h));
}

namespace {

class WakeupFirstInit : public wakeuptest::WakeupSdk {
  protected:
    static void SetUpTestSuite() { g_engine = wakeuptest::preloadEngine(QWAKEUP_GOOD); }
};

} // namespace

// Runs before any test that initialises the manager (the engine is kept).
TEST_F(WakeupFirstInit, AnEngineThatCannotBeCreatedGives7002AndALaterInitMayStillSucceed)
{
    const std::string broken = dir.path() + "/broken-model";
    ASSERT_EQ(0, mkdir(broken.c_str(), 0700));
    std::ofstream(broken + "/broken") << "x";
    EXPECT_EQ(7002, aisdkInitOfflineWakup(broken.c_str()));
    EXPECT_TRUE(Embed_isLibraryLoaded()); // the library stays loaded
    EXPECT_EQ(2, aisdkStartOfflineWakup(nullptr, 0, 0));
    EXPECT_EQ(2, aisdkCancelOfflineWakeup());
    EXPECT_EQ(0, aisdkInitOfflineWakup(dir.path().c_str()));
    EXPECT_EQ(7001, aisdkCancelOfflineWakeup());
    EXPECT_TRUE(coretest::HostRecorder::instance().events().empty());
}

TEST_F(Wakeup, InitChecksThePathOnlyUntilAnEngineExists)
{
    // Runs on an initialised manager; the path checks are covered without an
    // engine in the missing-engine test. A second init loads nothing.
    const std::string file = dir.path() + "/model.bin";
    std::ofstream(file) << "x";
    EXPECT_EQ(0, aisdkInitOfflineWakup(file.c_str()));
    EXPECT_EQ(0, aisdkInitOfflineWakup("/no/such/dir"));
    EXPECT_EQ(9, aisdkInitOfflineWakup(nullptr));
}

TEST_F(Wakeup, InputAndCancelBeforeStartAnswerNotStarted)
{
    EXPECT_EQ(7001, input("pcm"));
    EXPECT_EQ(7001, aisdkCancelOfflineWakeup());
    EXPECT_EQ(9, aisdkInputOfflineWakeupAudioData(nullptr, 3));
    EXPECT_TRUE(HostRecorder::instance().events().empty());
}

TEST_F(Wakeup, StartingTwiceGivesTwoStartedEventsAndStartsTheEngineOnce)
{
    const int starts = engineStarts();
    int ud = 0;
    EXPECT_EQ(0, startAndWait(&ud, 4));
    EXPECT_EQ(0, startAndWait(&ud, 4));
    EXPECT_EQ(starts + 1, engineStarts());
    const std::vector<HostEvent> started = eventsOf(7000);
    ASSERT_EQ(2u, started.size());
    for (const HostEvent &e : started) {
        EXPECT_EQ("{\"rc\":0,\"result\":{\"code\":0,\"data\":\"\"},\"end\":0,\"debug\":null}",
                  e.data);
        EXPECT_EQ(&ud, e.userData);
        EXPECT_EQ(4, e.userDataLen);
    }
    EXPECT_EQ(0, aisdkCancelOfflineWakeup());
    ASSERT_TRUE(waitForCmd(7003, 1));
    EXPECT_EQ("{\"rc\":0,\"result\":{\"code\":0,\"data\":\"\"},\"end\":1,\"debug\":null}",
              eventsOf(7003)[0].data);
    EXPECT_EQ(&ud, eventsOf(7003)[0].userData);
}

TEST_F(Wakeup, TheWakeWordCarriesTenMillisecondsPerLastReportedFrame)
{
    struct Case {
        std::vector<std::string> before; // audio ahead of the word
        std::string marker;
        std::string event;
    } cases[] = {
        {{std::string(35 * 320, '\1')}, "WAKE:alpha", wakeEvent("alpha", 350)},
        {{std::string(35 * 320 + 319, '\1')},
         std::string("WAKE:alpha\0", 11),
         wakeEvent("alpha", 350)},
        // A short chunk reports no frames: the last positive count holds.
        {{std::string(3 * 320, '\1'), "ab"}, "WAKE:", wakeEvent("", 30)},
        {{}, std::string("WAKE:be\0ta", 10), ""},
    };
    ASSERT_EQ(0, startAndWait());
    size_t n = 0;
    for (const Case &c : cases) {
        for (const std::string &chunk : c.before) {
            EXPECT_EQ(0, input(chunk));
        }
        EXPECT_EQ(0, input(c.marker));
        ASSERT_TRUE(waitForCmd(7001, ++n));
        if (!c.event.empty()) {
            EXPECT_EQ(c.event, eventsOf(7001).back().data);
        }
    }
    // A zero byte inside the word stays (escaped); only a trailing one goes.
    EXPECT_NE(std::string::npos, eventsOf(7001).back().data.find("\"be\\u0000ta\""));
    EXPECT_TRUE(eventsOf(7003).empty()); // listening goes on
}

TEST_F(Wakeup, AnEngineInputFailureGivesOneErrorAndNoStoppedEvent)
{
    ASSERT_EQ(0, startAndWait());
    EXPECT_EQ(0, input("FAIL"));
    ASSERT_TRUE(waitForCmd(7002, 1));
    EXPECT_EQ("{\"rc\": 1,\"end\": 1, \"error\":{\"code\": 7000, \"message\": \"embed "
              "InputVoiceData error\"}}",
              eventsOf(7002)[0].data);
    for (int i = 0;
         i < 200 && AISDK::WakeupManager::getInstance()->getWakeupThread()->isRecognizing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(7001, input("WAKE:late"));
    EXPECT_EQ(7001, aisdkCancelOfflineWakeup());
    // A new start listens again.
    ASSERT_EQ(0, startAndWait());
    EXPECT_EQ(0, input("WAKE:again"));
    ASSERT_TRUE(waitForCmd(7001, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(eventsOf(7003).empty());
    EXPECT_EQ(1u, eventsOf(7002).size());
}

TEST_F(Wakeup, AChunkSpellingACommandIsAudio)
{
    ASSERT_EQ(0, startAndWait());
    for (const char *spelt : {"stop", "start", "exit"}) {
        EXPECT_EQ(0, input(spelt));
    }
    EXPECT_EQ(0, input("WAKE:still"));
    ASSERT_TRUE(waitForCmd(7001, 1));
    EXPECT_TRUE(AISDK::WakeupManager::getInstance()->getWakeupThread()->isRecognizing());
    EXPECT_TRUE(eventsOf(7003).empty());
    EXPECT_EQ(1u, eventsOf(7000).size());
}

TEST_F(Wakeup, OnlyTheOwnerAndTheCurrentInputOwnerAreHeard)
{
    AISDK::WakeupRecognizeThread *thread = AISDK::WakeupManager::getInstance()->getWakeupThread();
    int other = 0;
    int third = 0;
    ASSERT_EQ(0, startAndWait());
    std::string word = "WAKE:other";
    thread->inputData(&other, word);
    EXPECT_TRUE(thread->allocInputControl(&other));
    EXPECT_FALSE(thread->allocInputControl(&third));
    thread->inputData(&third, word);
    thread->inputData(&other, word);
    ASSERT_TRUE(waitForCmd(7001, 1));
    // Starting again hands the input back to the host alone.
    ASSERT_EQ(0, startAndWait());
    thread->inputData(&other, word);
    EXPECT_EQ(0, input("WAKE:host"));
    ASSERT_TRUE(waitForCmd(7001, 2));
    const std::vector<HostEvent> words = eventsOf(7001);
    ASSERT_EQ(2u, words.size());
    EXPECT_EQ(wakeEvent("other", 0).substr(0, 40), words[0].data.substr(0, 40));
    EXPECT_NE(std::string::npos, words[1].data.find("\"host\""));
    EXPECT_TRUE(thread->allocInputControl(&third));
    thread->releaseInputControl();
}

TEST_F(Wakeup, AStopFromTheThreadItselfNeitherWaitsNorLetsQueuedAudioThrough)
{
    // Registered for the rest of the process: it must outlive the thread.
    static ThreadObserver &observer = *new ThreadObserver;
    AISDK::WakeupRecognizeThread *thread = AISDK::WakeupManager::getInstance()->getWakeupThread();
    thread->registerWakupRecoCallback(&observer);
    ASSERT_EQ(0, startAndWait());
    EXPECT_EQ(0, input("WAKE:hold")); // keeps the thread busy in the observer
    EXPECT_EQ(0, input("WAKE:a"));    // the observer stops from the thread
    EXPECT_EQ(0, input("WAKE:b"));    // queued behind, dropped by the stop
    observer.release();
    ASSERT_TRUE(waitForCmd(7003, 1));
    EXPECT_EQ(0, observer.selfStopResult.load());
    const std::vector<HostEvent> words = eventsOf(7001);
    ASSERT_EQ(2u, words.size());
    EXPECT_NE(std::string::npos, words[0].data.find("\"hold\""));
    EXPECT_NE(std::string::npos, words[1].data.find("\"a\""));
    EXPECT_FALSE(thread->isRecognizing());
}

TEST_F(Wakeup, StartAndStopFromSeveralHostThreadsNeverLoseAReply)
{
    std::atomic<int> lost{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 3; ++t) {
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                const int r = (i + t) % 2 ? aisdkStartOfflineWakup(nullptr, 0, 0)
                                          : aisdkCancelOfflineWakeup();
                // 7001: not listening at that moment; 3 would be a reply
                // taken by another exchange.
                if (r != 0 && r != 7001) {
                    ++lost;
                }
            }
        });
    }
    for (std::thread &h : hosts) {
        h.join();
    }
    EXPECT_EQ(0, lost.load());
    if (AISDK::WakeupManager::getInstance()->getWakeupThread()->isRecognizing()) {
        EXPECT_EQ(0, aisdkCancelOfflineWakeup());
    }
}
