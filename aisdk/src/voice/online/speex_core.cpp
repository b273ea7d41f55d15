/*
 * Owns one encoder and one decoder handle, where 0 means not running. Start replaces a running
 * codec, a repeated stop does nothing, and data passes through only between the two. The mutex is
 * held through each codec call, so a stop from another thread cannot release a handle in use.
 */
#include "voice/online/speex_core.h"

#include "util/LogUtil.h"
#include "voice/codec/qspeex.h"

SpeexCore::~SpeexCore()
{
    stopEncode();
    stopDecode();
}

int SpeexCore::startEncode()
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_encoder != 0) {
        QSpeex_EncodeRelease(_encoder); // a second start must not leak the first
    }
    _encoder = QSpeex_EncodeInit();
    // The old handle is already released, so a failed init leaves 0 and later encodes return -1.
    if (_encoder == 0) {
        QIF_LOG_DEBUG << "Speex init encode failed!" << std::endl;
        return -1;
    }
    return 0;
}

void SpeexCore::stopEncode()
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_encoder != 0) {
        QSpeex_EncodeRelease(_encoder);
        _encoder = 0;
    }
}

int SpeexCore::encodeVoiceData(char *data, int length, char **out)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_encoder == 0) {
        QIF_LOG_DEBUG << "Speex is not running now, return " << length << std::endl;
        return -1;
    }
    // The buffer in out goes to the caller; VoiceOnlineManager::voiceEncodeVoiceData releases it
    // with free().
    return QSpeex_Encode(_encoder, data, length, out);
}

int SpeexCore::startDecode()
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_decoder != 0) {
        QSpeex_DecodeRelease(_decoder);
    }
    _decoder = QSpeex_DecodeInit();
    if (_decoder == 0) {
        QIF_LOG_DEBUG << "Speex init decode failed!" << std::endl;
        return -1;
    }
    return 0;
}

void SpeexCore::stopDecode()
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_decoder != 0) {
        QSpeex_DecodeRelease(_decoder);
        _decoder = 0;
    }
}

int SpeexCore::decodeVoiceData(char *data, int length, char **out)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_decoder == 0) {
        QIF_LOG_DEBUG << "Speex is not running now, return. " << std::endl;
        return -1;
    }
    return QSpeex_Decode(_decoder, data, length, out);
}
