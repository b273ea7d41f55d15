// The request-outcome callback: reference counted across transport threads,
// the answer packet handed by reference.
#if __has_include("util/ku_handle.h")

#include "DaxCallback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each outcome becomes one line of text in the log, and the destructor raises a counter owned by
// the test, so a deletion can still be seen once the object is gone. The counter must outlive the
// recorder.
struct Recorder : DaxCallback {
    explicit Recorder(std::atomic<int> *deleted) : deleted(deleted) {}
    ~Recorder() override { ++*deleted; }
    void onDaxSuccess(dax::UniPacket &packet, const std::string &reqId) override
    {
        // The start value differs from the 0 the test stores, so a read that left it untouched
        // would show in the log.
        int ret = -1;
        packet.get("", ret);
        log.push_back("ok " + reqId + " " + std::to_string(ret));
    }
    void onDaxFail(int code, const std::string &reqId) override
    {
        log.push_back("fail " + reqId + " " + std::to_string(code));
    }
    std::atomic<int> *deleted;
    std::vector<std::string> log;
};

} // namespace

TEST(DaxCallback, OutcomesThroughTheInterface)
{
    std::atomic<int> deleted{0};
    {
        // The handle lives in an inner scope, so the last reference is gone before the count is
        // checked.
        qif::KU_AutoPtr<DaxCallback> cb(new Recorder(&deleted));
        EXPECT_EQ("DaxCallback", cb->name);
        dax::UniPacket answer;
        answer.setVersion(3);
        answer.put("", 0);
        cb->onDaxSuccess(answer, "17");
        cb->onDaxFail(-3, "18");
        EXPECT_EQ((std::vector<std::string>{"ok 17 0", "fail 18 -3"}),
                  static_cast<Recorder *>(cb.get())->log);
    }
    EXPECT_EQ(1, deleted);
}

TEST(DaxCallback, ReleasedFromManyThreadsDeletesOnce)
{
    std::atomic<int> deleted{0};
    qif::KU_AutoPtr<DaxCallback> cb(new Recorder(&deleted));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([copy = cb]() mutable {
            for (int j = 0; j < 1000; ++j) {
                qif::KU_AutoPtr<DaxCallback> again(copy);
                (void)again;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(0, deleted);
    // After the joins this is the last handle left, so clearing it moves the count from 0 to 1.
    cb = nullptr;
    EXPECT_EQ(1, deleted);
}

#else

#include <gtest/gtest.h>

// The kit's reference-counted handles are not in this tree yet.
TEST(DaxCallback, NeedsTheKitHandles)
{
    GTEST_SKIP() << "util/ku_handle.h not present";
}

#endif
