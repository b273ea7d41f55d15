// Control interface: the hooks and commands the assistant application calls,
// and the dialogue flags they leave for the clock's threads.
#pragma once

#include <stdint.h>

#include <atomic>

extern "C" {

// The assistant's dialogue step (1 wake word ... 6 reply ended; 0 none).
extern std::atomic<uint32_t> SPEAK_STEP;
// 1 when the wake word was heard while the sleep aid, an alarm or a reminder
// runs; read and cleared by those threads.
extern std::atomic<uint8_t> SPEAK_START;

// Has the assistant speak `text` (tagged as the clock's). The SDK's result;
// -1 for a null or empty text.
int KVX_Control_TipsPlay(const char *text);

} // extern "C"

namespace kvx {

// Where spoken prompts go: the assistant SDK's text-to-speech call unless a
// test put another in place (nullptr restores it).
using SpeechFn = int (*)(const char *text, int len, void *user_data, int user_data_len);
void control_set_speech(SpeechFn fn);

} // namespace kvx
