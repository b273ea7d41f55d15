// A gate that holds the threads reaching it until it is opened: a fake
// cloud's answerers, or a reply held by a test hook.
#ifndef AISDK_TESTS_ANSWER_GATE_H
#define AISDK_TESTS_ANSWER_GATE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace coretest {

// With a fake cloud: the fake records a request only once its answer is
// built, so the gate itself tells when one is held. Open it before the fake
// is destroyed.
class AnswerGate {
  public:
    // Called from the held thread: waits until the gate opens.
    void hold()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        ++_held;
        _cv.notify_all();
        _cv.wait_for(lock, std::chrono::seconds(30), [this] { return _open; });
    }
    bool waitHeld(int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _held > 0; });
    }
    void open()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _open = true;
        _cv.notify_all();
    }

  private:
    std::mutex _mutex;
    std::condition_variable _cv;
    int _held = 0;
    bool _open = false;
};

} // namespace coretest

#endif
