// Delayed tasks in virtual steps (and one real cancel), request numbers, the
// kept recognition result and the text utilities.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <chrono>
#include <thread>

#include "utils/StringUtil.h"
#include "utils/aisdk_util.h"
#include "utils/core_settings.h"
#include "utils/future_task.h"

using AISDK::CoreSettings;
using AISDK::StringUtil;

namespace {

// Steps pass without waiting; the elapsed time is counted by the task.
class VirtualSteps {
  public:
    // The whole settings object is saved first, so the destructor can put back exactly what was
    // there, whatever an earlier caller had set.
    VirtualSteps() : _saved(CoreSettings::get())
    {
        CoreSettings s = _saved;
        // Returns at once whatever time is asked for, so a delay of days passes in moments; one
        // call counts as one step. The lambda holds this, so the object has to outlive any task
        // that waits through it: the tests declare it before the task, which makes it the last to
        // be destroyed.
        s.futureTaskWait = [this](int64_t) { ++steps; };
        CoreSettings::set(s);
    }
    ~VirtualSteps() { CoreSettings::set(_saved); }
    std::atomic<int64_t> steps{0};

  private:
    CoreSettings _saved;
};

// Notes when the callback ran, with which data and how often. A time of -1 means that it has not
// run, or ran without a task to ask.
struct Recorder : IFutureTaskCallback {
    void onTaskCallback(void *data) override
    {
        firedAtMs = task ? task->elapsedMs() : -1;
        seenData = data;
        // Raised after the time and the data are stored, so a reader who sees the new count also
        // sees the values that belong to it.
        ++calls;
    }
    // A plain pointer, not an atomic: it has to be set before start(). It may stay null, as in the
    // cancel test, where no callback is expected.
    FutureTask *task = nullptr;
    std::atomic<int64_t> firedAtMs{-1};
    std::atomic<void *> seenData{nullptr};
    std::atomic<int> calls{0};
};

// Polls up to 30000 times with a pause of 1 ms, so a hanging task costs half a minute or so, not
// the whole run. Running out of time is not reported here; the caller's own checks have to show
// it.
void waitUntilEnded(FutureTask &task)
{
    for (int i = 0; i < 30000 && task.isAlive(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(FutureTask, DelaysRoundUpToWholeStepsOfHalfASecond)
{
    VirtualSteps steps;
    // Pairs of the delay asked for and the elapsed time at which the callback fires. 1200 needs
    // three steps, hence 1500, and a delay of 0 still takes one full step.
    const int64_t cases[][2] = {{0, 500}, {1, 500}, {500, 500}, {1200, 1500}, {10000, 10000}};
    for (const auto &c : cases) {
        Recorder recorder;
        int data = 0;
        FutureTask task(c[0], &recorder, &data);
        recorder.task = &task;
        ASSERT_TRUE(task.start());
        EXPECT_TRUE(task.start()); // a second start while it runs does nothing
        waitUntilEnded(task);
        // Cancelling a task that has already fired must not call the callback again: the count
        // below still has to be one.
        task.cancel();
        EXPECT_EQ(1, recorder.calls.load()) << c[0];
        EXPECT_EQ(c[1], recorder.firedAtMs.load()) << c[0];
        EXPECT_EQ(&data, recorder.seenData.load());
    }
}

// 30 days are more milliseconds than a 32-bit long holds: the task must
// still wait all of them (board leg).
TEST(FutureTask, AThirtyDayDelayDoesNotFireEarly)
{
    VirtualSteps steps;
    // The LL suffix makes the product 64 bits wide: 2,592,000,000, above the 2,147,483,647 that a
    // signed 32-bit type can hold.
    const int64_t thirtyDays = 30LL * 24 * 3600 * 1000;
    Recorder recorder;
    FutureTask task(thirtyDays, &recorder, nullptr);
    recorder.task = &task;
    ASSERT_TRUE(task.start());
    waitUntilEnded(task);
    task.cancel();
    EXPECT_EQ(1, recorder.calls.load());
    EXPECT_EQ(thirtyDays, recorder.firedAtMs.load());
    // One wait per half second gives 5,184,000 steps, so a delay cut down to 32 bits could not
    // match.
    EXPECT_EQ(thirtyDays / 500, steps.steps.load());
}

TEST(FutureTask, CancelEndsTheThreadAndTheCallbackNeverRuns)
{
    // Declared outside the block so that it outlives the task: a late callback would be counted
    // here and not write to a dead object.
    Recorder recorder;
    {
        FutureTask task(10000, &recorder, nullptr);
        ASSERT_TRUE(task.start());
        // Real time, as no virtual steps are installed. 700 ms is past the first half-second step
        // and far short of the ten seconds, so the cancel meets a task in the middle of its delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        task.cancel();
        // Asked without polling, so cancel() may only return once the task has ended.
        EXPECT_FALSE(task.isAlive());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, recorder.calls.load());
    // Destroying a task that was never started is harmless too.
    FutureTask idle(10, &recorder, nullptr);
}

TEST(FutureTask, ATaskWithoutCallbackJustEnds)
{
    VirtualSteps steps;
    FutureTask task(1000, nullptr, nullptr);
    ASSERT_TRUE(task.start());
    waitUntilEnded(task);
    EXPECT_EQ(2, steps.steps.load());
}

TEST(AisdkUtil, RequestNumbersStartAtOneAndNeverRepeat)
{
    // The first number of the process (each test runs in a fresh one).
    EXPECT_EQ(1, AISDK::getSeq());
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized after that. Thread t appends to seen[t]
    // alone, which is why no lock is needed.
    std::vector<std::vector<int>> seen(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < 1000; ++i) {
                seen[t].push_back(AISDK::getSeq());
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    std::set<int> all;
    for (const auto &s : seen) {
        all.insert(s.begin(), s.end());
    }
    // A repeated number would shrink the set below 4000. Together with the bounds 2 and 4001, this
    // also proves that no number was skipped.
    EXPECT_EQ(4000u, all.size());
    EXPECT_EQ(2, *all.begin());
    EXPECT_EQ(4001, *all.rbegin());
}

TEST(AisdkUtil, RemoveHeaderOnlyFromWavFilesLongerThanTheHeader)
{
    // Four letters and 40 filler bytes make the 44 bytes of the header.
    const std::string riff44 = "RIFF" + std::string(40, 'h');
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {riff44, riff44},        // exactly the header: unchanged
        {riff44 + "x", "x"},     // 45 bytes: the last byte
        {riff44 + "pcm", "pcm"}, //
        {"RIFX" + std::string(41, 'a'), "RIFX" + std::string(41, 'a')},
        {"", ""},
    };
    for (const Case &c : cases) {
        // Starts with old text to prove that the output is replaced, even when the input is empty.
        std::string out = "stale";
        AISDK::removeHeader(c.in, out);
        EXPECT_EQ(c.out, out) << c.in.size();
    }
}

TEST(AisdkUtil, TheLastRecognitionResultIsKeptTenMinutes)
{
    CoreSettings saved = CoreSettings::get();
    std::atomic<int64_t> now{1000000};
    CoreSettings s = saved;
    // The test moves this clock by hand, so ten minutes need no waiting. It reads a local
    // variable, hence the saved settings go back at the end.
    s.nowMs = [&now] { return now.load(); };
    CoreSettings::set(s);

    AISDK::setLastAsrResult({{"turn on the light", 0.9f}, {"turn on the night", 0.4f}});
    std::vector<AILCSDK::VoiceASRResult> out;
    // One extra letter is enough to miss: the texts are compared exactly, and the miss drops the
    // list, as the next lookup shows.
    AISDK::getLastAsrResult("turn on the lights", out);
    EXPECT_TRUE(out.empty()); // another text forgets the kept list
    AISDK::getLastAsrResult("turn on the light", out);
    EXPECT_TRUE(out.empty());

    AISDK::setLastAsrResult({{"turn on the light", 0.9f}, {"turn on the night", 0.4f}});
    // Exactly 600000 ms after storing still counts as kept; the millisecond added further down is
    // the first that does not.
    now += 600000;
    AISDK::getLastAsrResult("turn on the light", out);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ("turn on the night", out[1].text);

    out.clear();
    now += 1;
    AISDK::getLastAsrResult("turn on the light", out);
    EXPECT_TRUE(out.empty());
    // Back inside the ten minutes. If the expired list had only been hidden and not dropped, it
    // would show up again here.
    now -= 1;
    AISDK::getLastAsrResult("turn on the light", out);
    EXPECT_TRUE(out.empty()); // forgotten for good
    CoreSettings::set(saved);
}

TEST(StringUtil, Utf8Substr)
{
    const std::string two = "\xE4\xBD\xA0\xE5\xA5\xBD"; // two 3-byte characters
    // The largest unsigned value, used as "to the end". With start 1 the sum start + length wraps
    // round to 0, and the row still expects the whole rest.
    const unsigned int all = 0xFFFFFFFFu;
    // Start and length count characters, not bytes. In these rows the result is false when
    // characters are left after the piece, as for "b" in "abc"; length 0 and malformed text give
    // true.
    struct Case {
        std::string text;
        unsigned int start;
        unsigned int length;
        std::string out;
        bool result;
    } cases[] = {
        {two, 1, 1, "\xE5\xA5\xBD", true},
        {two, 0, 1, "\xE4\xBD\xA0", false},
        {two, 0, 2, two, true},
        {two, 0, all, two, true},
        {two, 1, all, "\xE5\xA5\xBD", true},
        {two, 2, 1, "", true}, // start beyond the last character
        {two, 0, 0, "", true}, // length 0
        {"abc", 1, 1, "b", false},
        {"a\xC3\xA9z", 1, 5, "\xC3\xA9z", true},
        {"ab\x80", 0, 1, "", true},     // a continuation byte in lead position
        {"ab\xE4\xBD", 0, 2, "", true}, // last character cut short, more than 2
        {"ab\xE4\xBD", 0, 5, "ab\xE4\xBD", true},
    };
    for (const Case &c : cases) {
        std::string out = "stale";
        EXPECT_EQ(c.result, StringUtil::utf8_substr(c.text, c.start, c.length, out))
            << c.start << "," << c.length;
        EXPECT_EQ(c.out, out) << c.start << "," << c.length;
    }
}

TEST(StringUtil, SplitAndReplaceAll)
{
    // The last allowed piece keeps the remaining separators, so "a|b|c" with 2 ends in "b|c".
    // Empty pieces count, and an empty text is one empty piece.
    struct Case {
        std::string text;
        unsigned int maximum;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a|b|c", 2, {"a", "b|c"}},
        {"a|b|c", 5, {"a", "b", "c"}},
        {"a||c|", 10, {"a", "", "c", ""}},
        {"abc", 3, {"abc"}},
        {"a|b", 1, {"a|b"}},
        {"", 3, {""}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> out = {"stale"};
        EXPECT_EQ(c.pieces.size(), StringUtil::split(out, c.text, '|', c.maximum));
        EXPECT_EQ(c.pieces, out) << c.text << " " << c.maximum;
    }
    EXPECT_EQ("xbxb", StringUtil::replaceAll("abab", "a", "x"));
    EXPECT_EQ("aaaa", StringUtil::replaceAll("aa", "a", "aa")); // searches on after the insert
    // An empty search text would be found at any position, so it has to leave the text unchanged.
    EXPECT_EQ("abc", StringUtil::replaceAll("abc", "", "x"));
    EXPECT_EQ("c", StringUtil::replaceAll("ababc", "ab", ""));
}

} // namespace
