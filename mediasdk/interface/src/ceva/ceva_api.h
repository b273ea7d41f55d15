// libzu_ceva's own state: one device with 64 channels, a worker thread per
// created channel and one per device. Tests reach it through the library's
// internal build.
#pragma once

#include "zu_ceva.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct zu_ceva_device_t;

struct zu_ceva_channel_t {
    ZU_U32 u32ChnId = 0;
    std::atomic<bool> bInited{false}; // channel created
    // {CV, device, channel, 0}: written while the channel has no thread.
    ZU_SYS_ChnPort_t stChnPort{};
    std::atomic<bool> bThreadRun{false};  // written under mtxThreadRun
    std::atomic<bool> bThreadExit{false}; // set to end the thread; wakes it through condThreadExit
    std::thread pthreadWork;              // owned by the creating and destroying calls
    std::mutex mtxChn; // held around each flow cycle once its picture came, and by the destroy
    std::atomic<int> waitingCallers{0}; // library calls waiting for mtxChn go first
    std::mutex mtxThreadRun;
    std::mutex mtxThreadExit; // with condThreadExit: the thread's idle waits and pauses
    std::condition_variable condThreadExit;
    zu_ceva_device_t *pUsrData = nullptr; // the owning device
};

struct zu_ceva_device_t {
    ZU_U32 u32DevId = 0;
    zu_ceva_channel_t stChannel[ZU_CEVA_MAX_CHN_NUM];
    std::atomic<ZU_CEVA_Callback> pfCallback{nullptr};
    std::atomic<ZU_U32> u32CvCmd{0};
    std::atomic<bool> bThreadRun{false};  // written under mtxThreadRun
    std::atomic<bool> bThreadExit{false}; // set to end the thread; wakes it through condThreadExit
    std::thread pthreadWork;              // owned by the creating and destroying calls
    std::mutex mtxDev; // held around each stitching callback and by callback registration
    std::atomic<int> waitingCallers{0}; // library calls waiting for mtxDev go first
    std::mutex mtxThreadRun;
    std::mutex mtxThreadExit; // with condThreadExit: the thread's idle waits and pauses
    std::condition_variable condThreadExit;
};

struct zu_ceva_module_t {
    zu_ceva_device_t stDev;
};

// Never destroyed: worker threads an application left running at exit must
// not meet a destroyed thread object (which would end the process).
extern zu_ceva_module_t &_stCevaModule;
