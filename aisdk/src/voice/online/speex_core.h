// The session's Speex encoder (and a decoder), each call under one mutex.
#ifndef AISDK_VOICE_ONLINE_SPEEX_CORE_H
#define AISDK_VOICE_ONLINE_SPEEX_CORE_H

#include <cstdint>
#include <mutex>

class SpeexCore {
  public:
    SpeexCore() = default;
    ~SpeexCore();
    SpeexCore(const SpeexCore &) = delete;
    SpeexCore &operator=(const SpeexCore &) = delete;

    int startEncode();
    void stopEncode();
    int encodeVoiceData(char *data, int length, char **out);
    int startDecode();
    void stopDecode();
    int decodeVoiceData(char *data, int length, char **out);

  private:
    int64_t _encoder = 0; // guarded by _mutex
    int64_t _decoder = 0; // guarded by _mutex
    std::mutex _mutex;
};

#endif
