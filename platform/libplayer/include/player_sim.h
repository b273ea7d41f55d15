// Control of the substitute player library: what tests script and read back.
#pragma once

#include <string>
#include <vector>

namespace player_sim {

struct Call {
    std::string name; // "AudioPlayer::Open", "MusicPlayer::Add", ...
    std::string args; // arguments, comma separated ("null" for null texts)
};

// Back to the start: no calls, nothing playing, results 0, volume 1.0.
// Waits for callback threads still running.
void reset();

std::vector<Call> calls();
std::vector<Call> calls_named(const std::string &name);
// Names only, in order (handy for comparing whole sequences).
std::vector<std::string> call_names();
void clear_calls();

// Results the next calls return.
void set_open_result(int result);
void set_start_result(int result);
void set_decoder_init_result(int result);
void set_decoder_write_result(int result);

// What IsRun / IsPlay report. Start sets the audio player running and Close,
// Pause or the end of the sound clear it; Play sets the list playing and
// Pause, Clear, Close clear it. Tests may force either.
void set_audio_running(bool running);
void set_music_playing(bool playing);

// Ends the current sound: the audio player stops running and the done
// callback given to Start (if any) runs on a thread of the library. Returns
// false when no callback was pending. Does not wait for the callback.
bool finish_audio();
// Waits (real time) until no done callback is running; false on time-out.
bool wait_callbacks(int timeout_ms);

// The play list as added (sources, in order).
std::vector<std::string> play_list();
// The report callback last registered (null when none).
using ReportCallback = void (*)(char const *, char const *, int, long long);
ReportCallback report_callback();

// Every byte given to DecodePlayer::Write between Init and UnInit is
// appended to this file (truncated by each successful Init). Empty: kept
// nowhere.
void set_decode_file(const std::string &path);

} // namespace player_sim
