/*
 * Turns detector answers into the start and end of an utterance, and offers this with the Speex
 * codec through C functions on integer handles. _state carries the session: -2 none, -1 waiting
 * for speech, 0 speech, and above 0 the count of no-speech answers since the last speech. start()
 * must come before input; the end of speech or cancel() returns to -2. Without encoding, the
 * pre-roll and the speech chunks are gathered and handed out at the end; with encoding, only the
 * end is reported and the caller encodes each chunk.
 */
#include "voice/online/voice_manager.h"

#include <atomic>
#include <iostream>
#include <vector>

#include "voice/codec/object_handle.h"

namespace {

const int kNoSession = -2;
const int kWaiting = -1;
const int kSpeech = 2;
const int kNoSpeech = 3;
// Two detector answers "no speech" in a row after speech end the utterance.
const int kEndAfterNoSpeech = 2;

// Read by Voice_create; only handles created later take a new value.
std::atomic<float> g_vadRation{1.1f};

} // namespace

VoiceManager::VoiceManager() : VoiceManager(std::make_shared<VadCore>(kSampleRate)) {}

VoiceManager::VoiceManager(std::shared_ptr<VadCore> vad)
    : _vad(std::move(vad)), _speex(std::make_shared<SpeexCore>()),
      _preRoll(new CircleBuffer(kPreRollBytes)), _utterance(new DynamicArray(kArrayBytes))
{
}

VoiceManager::~VoiceManager()
{
    std::cout << "~VoiceManager" << std::endl;
    _preRoll.reset();
    _utterance.reset();
    _speex.reset();
    _vad.reset();
}

int VoiceManager::start(int silenceMs)
{
    if (_encode) {
        _speex->stopEncode();
        if (_speex->startEncode() != 0) {
            return -1;
        }
    }
    // VadCore::start replaces its handle, so the old detector is released first. _state becomes
    // waiting only once both encoder and detector run; on failure it keeps its earlier value.
    _vad->release();
    if (_vad->start(silenceMs) != 0) {
        return -1;
    }
    _state = kWaiting;
    _utterance->reset();
    _preRoll->cancel();
    return 0;
}

int VoiceManager::inputVoiceData(char *data, int length, char **out, int *outLength)
{
    if (_state == kNoSession) {
        std::cout << "vad detect end, return. " << std::endl;
        return 0;
    }
    const int r = _vad->inputVoiceData(data, length);
    std::cout << "cur_state:" << r << std::endl;
    if (r == kSpeech) {
        // First speech of the session: reading drains the ring, so the pre-roll goes in once and
        // ahead of the current chunk.
        if (_state == kWaiting) {
            std::vector<char> preRoll(_preRoll->Bufferlength());
            const int n = _preRoll->Readbuffer(preRoll.data(), static_cast<int>(preRoll.size()));
            if (!_encode && n > 0) {
                _utterance->add(preRoll.data(), n);
            }
        }
        _state = 0;
        if (_encode) {
            return 0;
        }
        _utterance->add(data, length);
    } else if (r == kNoSpeech) {
        if (_state < 0) {
            _preRoll->WriteBuffer(data, length);
        } else {
            // Speech sets the count back to 0, so answers 2, 3, 2, 3, 3 give states 0, 1, 0, 1, 2
            // and end on the fifth. Other answers, such as 0 for empty input, leave the state
            // alone.
            ++_state;
        }
    }
    if (_state < kEndAfterNoSpeech) {
        return _state < 0 ? -1 : 0;
    }

    _vad->release();
    const int n = _utterance->size();
    std::cout << "dynamicArraySize:" << n << std::endl;
    // The caller owns the block and frees it with delete[]. In a session run with encoding its
    // length is 0.
    char *block = new char[n];
    _utterance->get(block, n);
    *out = block;
    *outLength = n;
    _state = kNoSession;
    return 1;
}

void VoiceManager::cancel()
{
    _utterance->reset();
    _preRoll->cancel();
    _vad->release();
    _speex->stopEncode();
    _state = kNoSession;
}

void VoiceManager::isEncodeData(bool encode)
{
    _encode = encode;
}

void VoiceManager::setVadRation(float ratio)
{
    _vad->setRation(ratio);
}

int VoiceManager::encodeVoiceData(char *data, int length, char **out)
{
    return _speex->encodeVoiceData(data, length, out);
}

int VoiceManager::startDecode()
{
    return _speex->startDecode();
}

int VoiceManager::decodeVoiceData(char *data, int length, char **out)
{
    return _speex->decodeVoiceData(data, length, out);
}

void VoiceManager::releaseDecode()
{
    _speex->stopDecode();
}

extern "C" {

float Set_vad_ration(float ratio)
{
    g_vadRation = ratio;
    return ratio;
}

int64_t Voice_create(void)
{
    VoiceManager *manager = new VoiceManager;
    manager->setVadRation(g_vadRation.load());
    return toHandle(manager);
}

int Voice_start(int64_t handle, int silenceMs)
{
    if (handle == 0) {
        return 0;
    }
    VoiceManager *manager = fromHandle<VoiceManager>(handle);
    // Encoding is switched on before start(), which then also opens the encoder that
    // Voice_encodeVoiceData needs.
    manager->isEncodeData(true);
    return manager->start(silenceMs);
}

int Voice_charInputVoiceData(int64_t handle, char *data, int len, char **out, int *outLen)
{
    if (handle == 0) {
        return -1;
    }
    return fromHandle<VoiceManager>(handle)->inputVoiceData(data, len, out, outLen);
}

int Voice_encodeVoiceData(int64_t handle, char *data, int len, char **out, int *outLen)
{
    if (handle == 0) {
        return -1;
    }
    char *encoded = nullptr;
    const int n = fromHandle<VoiceManager>(handle)->encodeVoiceData(data, len, &encoded);
    // Turns the byte count into a status: 0 with the count in outLen, or -1 when nothing was
    // produced.
    if (n <= 0) {
        return -1;
    }
    *out = encoded;
    *outLen = n;
    return 0;
}

int Voice_cancel(int64_t handle)
{
    if (handle != 0) {
        fromHandle<VoiceManager>(handle)->cancel();
    }
    return 0;
}

int Voice_delete(int64_t handle)
{
    delete fromHandle<VoiceManager>(handle);
    return 0;
}
}
