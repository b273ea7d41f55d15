// Timings of online recognition that tests may shorten or drive by hand; the
// defaults are the product's values.
#ifndef AISDK_VOICE_VOICE_SETTINGS_H
#define AISDK_VOICE_VOICE_SETTINGS_H

#include <cstdint>
#include <functional>

namespace AISDK {

struct VoiceSettings {
    // How long a command exchange with the recognition thread waits for its reply.
    int64_t exchangeWaitMs = 10000;
    // Session and silence time-outs of a session without cloud end-of-speech.
    int noCloudVadTimeoutMs = 120000;
    // The clock of the session and silence time-outs and of request timings
    // (ms); empty: the kit's time provider.
    std::function<int64_t()> nowMs;

    static VoiceSettings get();
    static void set(const VoiceSettings &settings);
};

// VoiceSettings::nowMs, or the kit's time provider.
int64_t voiceNowMs();

} // namespace AISDK

#endif
