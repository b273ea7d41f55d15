// Voice-activity detector: spectral entropy and energy of half-overlapping
// frames, self-calibrating on the first frames it sees.
#ifndef AISDK_VOICE_CODEC_QVAD_H
#define AISDK_VOICE_CODEC_QVAD_H

#include <complex>
#include <cstdint>
#include <vector>

class QVad {
  public:
    // Returns nullptr for a rate below 125 Hz: the frame would be shorter
    // than two samples and the window formula divides by N - 1.
    static QVad *create(int sampleRate, int silenceMs, int maxSpeechMs, float ratio);

    // 0 empty input, 2 speech under way, 3 no speech.
    int addData(const short *samples, int count);
    void reset();
    int frameLength() const { return _frameLen; }

  private:
    QVad(int sampleRate, int silenceMs, int maxSpeechMs, float ratio, int frameLen);
    // Returns true when this frame ended speech.
    bool decide(float entropy, float energy);
    void endSpeech();

    int _maxSpeechMs;
    int _silenceMs;
    int _frameCounter = 0;
    int _frameLen;
    int _sampleRate;
    std::vector<float> _pending;
    int _pendingCount = 0;
    float _ratio;
    int _calibration = 0;
    float m_frame_entropy_mean = 0;
    float m_frame_ee_mean = 0;
    bool _inSpeech = false;
    int _highRun = 0;
    int _silenceCount = 0;
    bool _reportNoSpeech = true;
    int _lowCount = 0;
    float _lowEntropySum = 0;
    float _lowFeatureSum = 0;
    int _substituted = 0;
    std::vector<float> _window;
    std::vector<std::complex<float>> _twiddle; // FFT factors, computed once
};

extern "C" {
int64_t QVad_init(int sampleRate, int silenceMs, int maxSpeechMs, float ratio);
int QVad_addData(int64_t handle, const void *pcm, int len);
int QVad_reset(int64_t handle);
int QVad_release(int64_t handle);
int QVad_version(void);
}

#endif
