// What the mode threads share: their log line, taking the display, the
// state remembered for the restoration, the key-text hold and the volume and
// lamp texts.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "kvx_bt.h"
#include "kvx_fn.h"
#include "kvx_key.h"

// One log line of a mode thread: tag, source, function and line, the text.
#define KVX_MODE_DBG(fmt, ...)                                                                     \
    printf("\033[1;31m[MODE_DBG ]: %s:%s[%d]: " fmt "\033[0m", "src/kvx_mode", __func__, __LINE__, \
           ##__VA_ARGS__)

namespace kvx {
namespace mode {

// Bluetooth module command that sets its volume.
constexpr int kBtSetVolume = 8;
// One step of every mode loop.
constexpr int kStepMs = 50;
// Steps a key text stays on the display (5 s).
constexpr int kHoldSteps = 100;

// The lamp, screen and volume as they were when a mode started.
struct Remembered {
    int lamp_on = 0;
    int lamp_brightness = 0;
    int contrast = 0;
    bool bt_playing = false; // the player was playing Bluetooth (status 5)
    int bt_volume = 0;
    int volume = 0;     // the Bluetooth volume when bt_playing, else `base`
    int sys_volume = 0; // the system volume setting
};

// `player_volume`: the volume remembered outside Bluetooth is the player's
// current volume (else the system volume setting).
Remembered remember(bool player_volume);

// Takes the display for a mode `owner` without the admission test, after
// cancelling the current owner's idle time-out and blinking colon and
// leaving the FN menu.
void take_display(int owner, const char *who);

// A key from the mode threads' ring; key 0 when none.
_keyChange_t next_key();

// The end of the alarm and the wake light: Bluetooth playback handed back
// with its volume; else the volume the user chose becomes the system volume
// (`user_volume` >= 0), or the remembered one comes back.
void restore_volume(const Remembered &saved, int user_volume);

// A volume key's effect: key sound, player volume, log line and text.
void volume_by_key(int volume);

// The lamp level after a long ADD (+10, at most 100) or DEC (-10, at least
// 10) key; -1 for other keys. Logs the key.
int lamp_after_key(const _keyChange_t &key, int level);

// "vol   %3d" ("vol  mute" at 0) with the "music" icon; "light %3d" with the
// "lamp" icon; shown at once.
void show_volume(int volume);
void show_lamp(int level);

// `value` held to 0..100.
inline int clamp_percent(int value)
{
    return value < 0 ? 0 : (value > 100 ? 100 : value);
}

} // namespace mode
} // namespace kvx
