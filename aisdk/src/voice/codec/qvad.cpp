/*
 * Tells from PCM samples whether someone is speaking and when speech has ended. QVad::addData cuts
 * the samples into half-overlapping frames, filters and transforms them, and hands the spectral
 * entropy and energy of each to decide. There a state machine learns a noise floor, waits for a
 * run of frames far from it, then counts quiet frames until speech ends and endSpeech starts the
 * cycle anew. The exported functions reach the object through a handle. Its state has no lock, so
 * chunks must arrive in order from one thread at a time.
 */
#include "voice/codec/qvad.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <iostream>

#include "voice/codec/object_handle.h"

namespace {

const int kVersion = 20171213;
const int kCalibrationFrames = 15;
const int kHighRunToSwitch = 5;
// The hop between frames is half a frame: at 16000 Hz a frame has 256 samples and the hop 128,
// which is 8 ms.
const int kMsPerFrame = 8;
const float kDefaultEntropy = 3.39922f;
const float kDefaultEnergy = 351720.0f;
const float kDefaultFeature = 1093.4229f; // sqrt(kDefaultEntropy * kDefaultEnergy)
const float kFeatureMin = 850.7115f;
const float kFeatureMax = 2126.7788f;
const int kBandLowHz = 250;
const int kBandHighHz = 6000;

// In-place radix-2 FFT; n is a power of two and twiddle[k] = e^(-2 pi i k / n)
// for k < n / 2.
void fft(std::vector<std::complex<float>> &x, const std::vector<std::complex<float>> &twiddle)
{
    const size_t n = x.size();
    // Bit-reversal reordering: j counts like i but with its bits mirrored, the carry running down
    // from the top bit. Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    // Butterflies over blocks of doubling length. A block of len needs e^(-2 pi i k / len), which
    // is the entry k * (n / len) of the one table built for n.
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t stride = n / len;
        for (size_t k = 0; k < len / 2; ++k) {
            const std::complex<float> w = twiddle[k * stride];
            for (size_t i = k; i < n; i += len) {
                const std::complex<float> t = w * x[i + len / 2];
                x[i + len / 2] = x[i] - t;
                x[i] += t;
            }
        }
    }
}

} // namespace

// Picks the largest power of two within 16 ms, as fft requires: 16000 Hz gives 256, 44100 Hz has a
// limit of 705 and gives 512. The lower bound of 125 Hz makes the limit 2, so the hop is at least
// 1 and the window's divisor frameLen - 1 is not zero. The caller owns the result.
QVad *QVad::create(int sampleRate, int silenceMs, int maxSpeechMs, float ratio)
{
    if (sampleRate < 125) {
        return nullptr;
    }
    const int limit = static_cast<int>(static_cast<float>(sampleRate) * 0.016f);
    int frameLen = 1;
    while (frameLen * 2 <= limit) {
        frameLen *= 2;
    }
    return new QVad(sampleRate, silenceMs, maxSpeechMs, ratio, frameLen);
}

QVad::QVad(int sampleRate, int silenceMs, int maxSpeechMs, float ratio, int frameLen)
    : _maxSpeechMs(maxSpeechMs), _silenceMs(silenceMs), _frameLen(frameLen),
      _sampleRate(sampleRate), _pending(frameLen), _ratio(ratio), _window(frameLen)
{
    std::cout << "sample_rate:" << sampleRate << ", s_n_ration:" << ratio
              << ", silence_time:" << silenceMs << ", VERSION:" << kVersion << std::endl;
    // A Hamming window, which fades the frame's edges to limit spectral leakage.
    for (int i = 0; i < frameLen; ++i) {
        _window[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * i / (frameLen - 1)));
    }
    _twiddle.resize(frameLen / 2);
    for (int k = 0; k < frameLen / 2; ++k) {
        const double angle = -2.0 * M_PI * k / frameLen;
        _twiddle[k] = std::complex<float>(static_cast<float>(std::cos(angle)),
                                          static_cast<float>(std::sin(angle)));
    }
}

// Goes back to the uncalibrated state, so the noise floor is learned again before speech can be
// found. Samples waiting in _pending are dropped as well.
void QVad::endSpeech()
{
    _frameCounter = 0;
    _inSpeech = false;
    m_frame_entropy_mean = 0;
    m_frame_ee_mean = 0;
    _silenceCount = 0;
    _calibration = 0;
    _highRun = 0;
    _pendingCount = 0;
    _substituted = 0;
    _reportNoSpeech = true;
}

void QVad::reset()
{
    endSpeech();
}

// Takes one frame and returns true only on the frame that ends speech. The frame counts towards
// calibration, the search for a start, or the search for an end, depending on _calibration and
// _inSpeech.
bool QVad::decide(float entropy, float energy)
{
    ++_frameCounter;
    // An all-zero frame lands here with energy 0 and entropy 0. During calibration default values
    // stand in for it, during speech it is judged by them, and while waiting for speech after
    // calibration it is ignored.
    if (std::isnan(entropy) || std::isnan(energy) || entropy <= 0 || energy <= 0) {
        std::cout << "entropy:" << entropy << ", energy:" << energy << std::endl;
        if (!_inSpeech && _calibration > kCalibrationFrames) {
            return false;
        }
        entropy = kDefaultEntropy;
        energy = kDefaultEnergy;
        ++_substituted;
        if (_calibration < kCalibrationFrames) {
            m_frame_entropy_mean += kDefaultEntropy;
            m_frame_ee_mean += kDefaultFeature;
            ++_calibration;
            return false;
        }
    }
    if (_calibration < kCalibrationFrames) {
        m_frame_entropy_mean += entropy;
        m_frame_ee_mean += std::sqrt(std::fabs(entropy) * energy);
        ++_calibration;
        return false;
    }
    // Runs once per cycle, on the first frame after calibration, which is then judged too; 16
    // marks it as done. m_frame_ee_mean changes its meaning here from a running sum to the
    // threshold. With 15 default frames and a ratio of 1.5, the feature 1093.4 is within the clamp
    // and the threshold becomes about 1640.
    if (_calibration == kCalibrationFrames) {
        _calibration = kCalibrationFrames + 1;
        m_frame_entropy_mean /= kCalibrationFrames;
        float feature = m_frame_ee_mean / kCalibrationFrames;
        feature = std::min(std::max(feature, kFeatureMin), kFeatureMax);
        m_frame_ee_mean = _ratio * feature;
        std::cout << "m_frame_entropy_mean:" << m_frame_entropy_mean
                  << ", m_frame_ee_mean:" << m_frame_ee_mean << std::endl;
    }

    // Grows with loudness and with the distance of the entropy from the floor on either side, so
    // loud sound whose entropy matches the learned noise still scores low.
    const float d = std::sqrt(std::fabs(entropy - m_frame_entropy_mean) * energy);
    const float threshold = m_frame_ee_mean;
    if (!_inSpeech) {
        if (d >= threshold) {
            _lowCount = 0;
            _lowEntropySum = 0;
            _lowFeatureSum = 0;
            // It takes six high frames in a row, as one low frame clears the run. The frame
            // counter restarts so that the maximum length is measured from this switch.
            if (++_highRun > kHighRunToSwitch) {
                _highRun = 0;
                _frameCounter = 0;
                _inSpeech = true;
            }
        } else {
            _highRun = 0;
            // Only a stream that needed default values re-learns its floor.
            if (_substituted >= 13) {
                _lowEntropySum += entropy;
                _lowFeatureSum += d;
                // Fifteen low frames without a high one between them move the floor by 40 percent:
                // a mean of 3.0 and a new average of 3.5 give 3.2. Clearing _substituted then
                // stops further learning until defaults are used again.
                if (++_lowCount == kCalibrationFrames) {
                    m_frame_entropy_mean =
                        0.6f * m_frame_entropy_mean + 0.4f * (_lowEntropySum / kCalibrationFrames);
                    m_frame_ee_mean =
                        (_ratio * (_lowFeatureSum / kCalibrationFrames) * 0.4f + 0.6f * threshold) *
                        _ratio;
                    _lowCount = 0;
                    _lowEntropySum = 0;
                    _lowFeatureSum = 0;
                    _substituted = 0;
                    std::cout << "check m_frame_entropy_mean:" << m_frame_entropy_mean
                              << ", m_frame_ee_mean:" << m_frame_ee_mean << std::endl;
                }
            }
        }
        return false;
    }

    if (d >= threshold) {
        // A short burst does not clear the silence count, only six high frames in a row do. So 40
        // low, 3 high and 10 low frames count as 50, or 400 ms.
        if (++_highRun > kHighRunToSwitch) {
            _highRun = 0;
            _silenceCount = 0;
        }
    } else {
        _highRun = 0;
        ++_silenceCount;
    }
    if (_maxSpeechMs <= _frameCounter * kMsPerFrame || _silenceMs <= _silenceCount * kMsPerFrame) {
        endSpeech();
        return true;
    }
    return false;
}

// Returns 2 while in speech, 3 otherwise and 0 for empty input. Samples short of a frame are
// stored, and the current state is returned without a new decision.
int QVad::addData(const short *samples, int count)
{
    if (samples == nullptr || count <= 0) {
        std::cout << "input data is empty." << std::endl;
        return 0;
    }
    const int n = _frameLen;
    if (_pendingCount + count < n) {
        for (int i = 0; i < count; ++i) {
            _pending[_pendingCount++] = samples[i];
        }
        std::cout << "input len is less than one frame." << std::endl;
        return _inSpeech ? 2 : 3;
    }

    const int total = _pendingCount + count;
    std::vector<float> joined(total);
    std::copy(_pending.begin(), _pending.begin() + _pendingCount, joined.begin());
    for (int i = 0; i < count; ++i) {
        joined[_pendingCount + i] = samples[i];
    }
    _pendingCount = 0;
    const int hop = n / 2;
    // With n = 256 and 700 samples, the hop is 128, frames is 444 / 128 + 1 = 4 and used is 640,
    // leaving 60 samples pending. They are kept unfiltered, because the next call filters them
    // itself. Frames overlap within a call but not across calls.
    const int frames = (total - n) / hop + 1;
    const int used = n + (frames - 1) * hop;
    for (int i = used; i < total; ++i) {
        _pending[_pendingCount++] = joined[i];
    }

    // Pre-emphasis and DC removal, from a zero state on every call.
    std::vector<float> filtered(total);
    float prevX = 0;
    float prevY = 0;
    float prevZ = 0;
    for (int i = 0; i < total; ++i) {
        const float y = joined[i] - 0.96f * prevX;
        const float z = static_cast<float>((y - prevY) + 0.9997 * static_cast<double>(prevZ));
        filtered[i] = z;
        prevX = joined[i];
        prevY = y;
        prevZ = z;
    }

    std::vector<std::complex<float>> spectrum(n);
    std::vector<float> power(n);
    for (int k = 0; k < frames; ++k) {
        const float *frame = &filtered[k * hop];
        float energy = 0;
        for (int i = 0; i < n; ++i) {
            const float v = frame[i] * _window[i];
            energy += v * v;
            spectrum[i] = std::complex<float>(v, 0);
        }
        fft(spectrum, _twiddle);
        double sum = 0;
        for (int l = 0; l < n; ++l) {
            // Bins outside the band count as zero power. At 16000 Hz with n = 256, bins 5 (311 Hz)
            // to 96 (5976 Hz) are kept, so the mirrored upper half of the spectrum stays out.
            const int f = (l * _sampleRate) / (n + 1);
            float p = 0;
            if (f >= kBandLowHz && f <= kBandHighHz) {
                p = std::norm(spectrum[l]) / n;
            }
            power[l] = p;
            sum += static_cast<double>(p) * p;
        }
        float entropy = 0;
        for (int l = 0; l < n; ++l) {
            // The share is taken of squared power, which favours strong bins. If the whole band is
            // empty this is 0 / 0, and the NaN fails both comparisons below, leaving the entropy
            // at 0.
            float prob = static_cast<float>(static_cast<double>(power[l]) * power[l] / sum);
            // A bin holding over nine tenths of the total, such as a pure tone, is left out of the
            // entropy.
            if (prob > 0.9f) {
                prob = 0;
            }
            if (prob > 0) {
                const float lg = std::log(prob);
                if (!std::isnan(lg) && !std::isinf(lg)) {
                    entropy -= prob * lg;
                }
            }
        }
        // The remaining frames of this call go unjudged, and endSpeech has already dropped the
        // leftover samples.
        if (decide(entropy, energy)) {
            return 3;
        }
    }
    // After endSpeech, the next call that gets through its frames reports 3 even if speech has
    // begun again in it; 2 can follow from the call after.
    if (_reportNoSpeech) {
        _reportNoSpeech = false;
        return 3;
    }
    return _inSpeech ? 2 : 3;
}

extern "C" {

// Returns handle 0 when create refuses the sample rate.
int64_t QVad_init(int sampleRate, int silenceMs, int maxSpeechMs, float ratio)
{
    return toHandle(QVad::create(sampleRate, silenceMs, maxSpeechMs, ratio));
}

int QVad_addData(int64_t handle, const void *pcm, int len)
{
    if (handle == 0) {
        return 0;
    }
    // len is in bytes, and an odd last byte is ignored. Null or empty input is passed on so that
    // addData logs it and returns 0.
    const int count = len / 2;
    if (pcm == nullptr || count <= 0 || reinterpret_cast<uintptr_t>(pcm) % alignof(short) == 0) {
        return fromHandle<QVad>(handle)->addData(static_cast<const short *>(pcm), count);
    }
    // Hosts hand in byte buffers at any address.
    std::vector<short> aligned(count);
    std::memcpy(aligned.data(), pcm, count * sizeof(short));
    return fromHandle<QVad>(handle)->addData(aligned.data(), count);
}

// Here 0 means done and 1 means there was no object, whereas QVad_release returns 1 in either
// case.
int QVad_reset(int64_t handle)
{
    if (handle == 0) {
        return 1;
    }
    fromHandle<QVad>(handle)->reset();
    return 0;
}

int QVad_release(int64_t handle)
{
    delete fromHandle<QVad>(handle);
    return 1;
}

int QVad_version(void)
{
    return kVersion;
}
}
