/*
 * Wraps one detector handle, with 0 meaning none: start creates it, inputVoiceData feeds it, and
 * release frees it so that later input returns -1.
 */
#include "voice/online/vad_core.h"

#include <iostream>

#include "voice/codec/qvad.h"

namespace {
const int kMaxSpeechMs = 10000;
}

VadCore::VadCore(const unsigned int &sampleRate) : _sampleRate(sampleRate) {}

VadCore::~VadCore()
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_handle != 0) {
        QVad_release(_handle);
    }
}

int VadCore::start(int silenceMs)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // The detector takes its ratio here, so setRation acts from the next start. Callers release
    // first, as VoiceManager::start does, because the new handle just replaces the stored one.
    const int64_t handle =
        QVad_init(static_cast<int>(_sampleRate), silenceMs, kMaxSpeechMs, _ratio.load());
    if (handle == 0) {
        std::cerr << "DetectVad init failed! " << std::endl;
        return -1;
    }
    _handle = handle;
    return 0;
}

int VadCore::inputVoiceData(void *data, int length)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_handle == 0) {
        return -1;
    }
    return QVad_addData(_handle, data, length);
}

void VadCore::release()
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_handle != 0) {
        QVad_release(_handle);
        _handle = 0;
    }
}

void VadCore::setRation(float ratio)
{
    _ratio = ratio;
}
