// One detector per session, each call on it under the object's mutex.
#ifndef AISDK_VOICE_ONLINE_VAD_CORE_H
#define AISDK_VOICE_ONLINE_VAD_CORE_H

#include <atomic>
#include <cstdint>
#include <mutex>

class VadCore {
  public:
    explicit VadCore(const unsigned int &sampleRate);
    virtual ~VadCore();
    // Virtual so tests can script the detector's answers.
    virtual int start(int silenceMs);
    virtual int inputVoiceData(void *data, int length);
    virtual void release();
    void setRation(float ratio);
    float ration() const { return _ratio; }

  private:
    std::mutex _mutex;
    int64_t _handle = 0; // guarded by _mutex
    unsigned int _sampleRate;
    std::atomic<float> _ratio{1.1f}; // written by the host's thread, read at start
};

#endif
