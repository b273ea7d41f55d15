// libzu_shadow's own state: one callback thread per registered unit that
// gave callbacks. Tests reach it through the library's internal build.
#pragma once

#include "zu_device.h"
#include "zu_shadow.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// Events 0 to 3 have a callback each.
#define ZU_SHADOW_CALLBACK_NUM 4

// Owns the unit's thread: destroying it stops and joins the thread, which is
// never done on that thread itself (the library refuses an unregistration
// made from a callback).
struct ZU_SHADOW_CallbackThreadInfo_t {
    ZU_SHADOW_CallbackThreadInfo_t() = default;
    ZU_SHADOW_CallbackThreadInfo_t(const ZU_SHADOW_CallbackThreadInfo_t &) = delete;
    ZU_SHADOW_CallbackThreadInfo_t &operator=(const ZU_SHADOW_CallbackThreadInfo_t &) = delete;
    ~ZU_SHADOW_CallbackThreadInfo_t();
    // Asks the thread to leave its loop; it ends after its current wait.
    void stop();

    ZU_HANDLE hShadow = 0;
    ZU_SHADOW_Callback pafCallback[ZU_SHADOW_CALLBACK_NUM] = {}; // set before the thread starts
    void *pUsrData = nullptr;
    std::thread thread;
    std::atomic<bool> bRun{false}; // cleared by the unregistering thread
    std::mutex mtxWake;            // with condWake: ends the pause after a failed wait
    std::condition_variable condWake;
};

namespace zu {
DeviceNode &shadow_device();
// Callback threads running for `handle`. Tests only.
size_t shadow_callback_threads(ZU_HANDLE handle);
} // namespace zu
