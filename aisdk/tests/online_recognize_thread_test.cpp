// The recognition thread on its own: typed commands and audio share one
// queue, commands overtake queued audio, a stop from the thread itself does
// not wait, and unanswered exchanges give up after the configured wait.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interface/aisdk_common_api.h"
#include "voice/online_recognize_thread.h"
#include "voice/voice_settings.h"

using AISDK::OnlineRecognizeThread;

namespace {

// Records every callback; the first audio batch can be held until released.
class Recorder : public AISDK::IOnlineRecoThreadCallback {
  public:
    int onStreamRecognizeStarted() override
    {
        add("start");
        return startResult;
    }
    int onStreamRecognizeStopped() override
    {
        add("stop");
        return 0;
    }
    int onSendStreamAudioData(std::string &audio) override
    {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _calls.push_back("audio:" + audio);
            _cv.notify_all();
            _cv.wait_for(lock, std::chrono::seconds(30), [this] { return !_holding; });
        }
        if (onAudio) {
            onAudio(audio);
        }
        return 0;
    }
    int onGetStreamRecognizeResult() override
    {
        add("getResult:" + thread->getAudioBufferData());
        return 0;
    }

    void hold()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _holding = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _holding = false;
        _cv.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::seconds(30), [&] { return _calls.size() >= n; });
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _calls;
    }

    OnlineRecognizeThread *thread = nullptr;
    int startResult = 0;
    std::function<void(const std::string &)> onAudio;

  private:
    void add(const std::string &call)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back(call);
        _cv.notify_all();
    }

    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<std::string> _calls;
    bool _holding = false;
};

class RecognizeThread : public ::testing::Test {
  protected:
    void SetUp() override
    {
        AISDK::VoiceSettings settings;
        settings.exchangeWaitMs = 30000;
        AISDK::VoiceSettings::set(settings);
        aisdkSetConfig(AISDK_CONFIG_AUDIO_PACKET_SIZE, "4");
        recorder.thread = &thread;
        thread.start();
    }
    void TearDown() override
    {
        recorder.release();
        AISDK::VoiceSettings::set(AISDK::VoiceSettings());
    }

    void input(const std::string &packet)
    {
        std::string p = packet;
        thread.inputData(p);
    }

    Recorder recorder;
    OnlineRecognizeThread thread{&recorder, &recorder};
};

TEST_F(RecognizeThread, AudioIsJoinedUpToACommandAndNeverTakenForOne)
{
    ASSERT_EQ(0, thread.startRecognize());
    EXPECT_TRUE(thread.isRecognizing());
    recorder.hold();
    input("aaaa");
    ASSERT_TRUE(recorder.waitFor(2));
    // Queued behind the held batch: two packets, a second start (at the
    // back), then audio whose bytes spell a command.
    input("bbbb");
    input("cccc");
    int secondStart = -1;
    std::thread starter([&] { secondStart = thread.startRecognize(); });
    while (thread.getAudioBufferSize() < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    input("stop");
    input("getResult");
    recorder.release();
    starter.join();
    EXPECT_EQ(0, secondStart);
    ASSERT_TRUE(recorder.waitFor(4));
    const std::vector<std::string> expected = {"start", "audio:aaaa", "audio:bbbbcccc",
                                               "audio:stopgetResult"};
    EXPECT_EQ(expected, recorder.calls());
    EXPECT_TRUE(thread.isRecognizing());
}

TEST_F(RecognizeThread, StopAndGetResultGoAheadOfQueuedAudio)
{
    struct Case {
        bool getResult;
        std::string last; // the call the command leads to
    } cases[] = {
        {true, "getResult:bbbbcccc"}, // short packets are dropped there
        {false, "stop"},
    };
    for (const Case &c : cases) {
        aisdkSetConfig(AISDK_CONFIG_AUDIO_PACKET_SIZE, "4");
        ASSERT_EQ(0, thread.startRecognize());
        const size_t before = recorder.calls().size();
        recorder.hold();
        input("aaaa");
        ASSERT_TRUE(recorder.waitFor(before + 1));
        input("bbbb");
        input("xx");
        input("cccc");
        int result = -1;
        std::thread stopper([&] {
            result = c.getResult ? thread.stopRecognizeAndGetResult() : thread.stopRecognize();
        });
        while (thread.getAudioBufferSize() < 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        recorder.release();
        stopper.join();
        EXPECT_EQ(0, result);
        EXPECT_FALSE(thread.isRecognizing());
        std::vector<std::string> calls = recorder.calls();
        ASSERT_EQ(before + 2, calls.size());
        EXPECT_EQ(c.last, calls.back());
        // Nothing of the queued audio is sent afterwards.
        EXPECT_EQ(0, thread.getAudioBufferSize());
    }
}

TEST_F(RecognizeThread, AStopFromTheThreadItselfDoesNotWaitAndOvertakesAudio)
{
    ASSERT_EQ(0, thread.startRecognize());
    recorder.onAudio = [this](const std::string &audio) {
        if (audio == "aaaa") {
            // Would wait the whole exchange time if it waited for itself.
            thread.stopRecognize();
        }
    };
    recorder.hold();
    input("aaaa");
    ASSERT_TRUE(recorder.waitFor(2));
    input("bbbb");
    recorder.release();
    ASSERT_TRUE(recorder.waitFor(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<std::string> expected = {"start", "audio:aaaa", "stop"};
    EXPECT_EQ(expected, recorder.calls());
    EXPECT_FALSE(thread.isRecognizing());
}

TEST_F(RecognizeThread, UnansweredExchangesGiveUpAfterTheConfiguredWait)
{
    AISDK::VoiceSettings settings = AISDK::VoiceSettings::get();
    settings.exchangeWaitMs = 20;
    AISDK::VoiceSettings::set(settings);
    // getResult while idle gets no reply.
    EXPECT_EQ(3, thread.stopRecognizeAndGetResult());
    // Idle audio is dropped; a stop while idle is answered at once.
    input("aaaa");
    EXPECT_EQ(0, thread.stopRecognize());
    // A failing start answers "error" and leaves the thread recognizing.
    recorder.startResult = 3;
    EXPECT_EQ(3, thread.startRecognize());
    EXPECT_TRUE(thread.isRecognizing());
    // A second start while recognizing is answered without the callback.
    EXPECT_EQ(0, thread.startRecognize());
    const std::vector<std::string> expected = {"start"};
    EXPECT_EQ(expected, recorder.calls());
}

} // namespace
