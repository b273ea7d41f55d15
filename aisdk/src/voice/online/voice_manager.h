// Speech front end of one recognition session at a time: local start and end
// of speech, the pre-roll, the utterance and its Speex encoding.
#ifndef AISDK_VOICE_ONLINE_VOICE_MANAGER_H
#define AISDK_VOICE_ONLINE_VOICE_MANAGER_H

#include <cstdint>
#include <memory>

#include "voice/online/circle_buffer.h"
#include "voice/online/dynamic_array.h"
#include "voice/online/speex_core.h"
#include "voice/online/vad_core.h"

// Not thread-safe: all calls on one object come from one thread at a time.
class VoiceManager {
  public:
    static constexpr int kPreRollBytes = 4096;
    static constexpr int kArrayBytes = 0x6000;
    static constexpr unsigned int kSampleRate = 16000;

    VoiceManager();
    // Tests hand in a scripted detector.
    explicit VoiceManager(std::shared_ptr<VadCore> vad);
    ~VoiceManager();
    VoiceManager(const VoiceManager &) = delete;
    VoiceManager &operator=(const VoiceManager &) = delete;

    int start(int silenceMs);
    // -1 waiting for speech, 0 speech under way or no session, 1 ended.
    int inputVoiceData(char *data, int length, char **out, int *outLength);
    void cancel();
    void isEncodeData(bool encode);
    void setVadRation(float ratio);
    int encodeVoiceData(char *data, int length, char **out);
    int startDecode();
    int decodeVoiceData(char *data, int length, char **out);
    void releaseDecode();

    int state() const { return _state; }

  private:
    std::shared_ptr<VadCore> _vad;
    std::shared_ptr<SpeexCore> _speex;
    std::unique_ptr<CircleBuffer> _preRoll;
    std::unique_ptr<DynamicArray> _utterance;
    int _state = -2;
    bool _encode = false;
};

extern "C" {
float Set_vad_ration(float ratio);
int64_t Voice_create(void);
int Voice_start(int64_t handle, int silenceMs);
int Voice_charInputVoiceData(int64_t handle, char *data, int len, char **out, int *outLen);
int Voice_encodeVoiceData(int64_t handle, char *data, int len, char **out, int *outLen);
int Voice_cancel(int64_t handle);
int Voice_delete(int64_t handle);
}

#endif
