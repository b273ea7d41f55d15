// Substitute for the board's player library: plays nothing, records every
// call, and lets tests decide what the players report.
#include "player.h"
#include "player_sim.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// One instance serves all player objects, so two AudioPlayers share the same running flag and
// pending callback. The members of the classes hold no data of their own.
struct State {
    std::vector<player_sim::Call> calls;
    int open_result = 0;
    int start_result = 0;
    int decoder_init_result = 0;
    int decoder_write_result = 0;
    bool audio_running = false;
    bool music_playing = false;
    // Set by a successful Start, taken by finish_audio, and dropped by Close, the destructor and
    // reset. Pause leaves it, so a paused sound can still be finished.
    void (*pending_done)() = nullptr;
    std::vector<std::string> play_list;
    player_sim::ReportCallback report = nullptr;
    std::string decode_path;
    std::ofstream decode_out;
    // Write is refused unless this is set; Init sets it, UnInit and the destructor clear it.
    bool decoder_open = false;
    float volume = 1.0f;
    // Raised before the callback's thread is created and lowered after the callback returns, so
    // wait_callbacks never misses one that has yet to start.
    int callbacks_running = 0;
    // Finished threads stay here, still joinable, until reset joins them.
    std::vector<std::thread> callback_threads;
};

// All of the substitute's state, guarded by g_mutex. Callbacks never run
// with it held: they call back into the clock, which calls the players.
std::mutex g_mutex;
// Signalled each time callbacks_running drops; used together with g_mutex.
std::condition_variable g_callbacks_done;
// Returns a bare reference without locking, so callers must hold g_mutex for as long as they use
// it.
State &state()
{
    static State *s = new State; // outlives static destructors of callers
    return *s;
}

// Null has to be caught here, since building a std::string from a null pointer is undefined. A
// null and the literal text "null" look the same in the record.
std::string text(const char *s)
{
    return s ? std::string(s) : std::string("null");
}

// The unnamed lock parameter is not used; it makes each caller show that it has taken g_mutex
// before the call list is changed. It is not recursive, so nothing called from here may lock it
// again.
void record(std::unique_lock<std::mutex> &, const std::string &name, const std::string &args = "")
{
    state().calls.push_back({name, args});
    // For running the device on the host: show what would sound.
    if (getenv("ZV_PLAYER_PRINT"))
        fprintf(stderr, "[player] %s(%s)\n", name.c_str(), args.c_str());
}

} // namespace

AudioPlayer::AudioPlayer()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "AudioPlayer::AudioPlayer");
}

// Also forgets the pending callback, so no sound can end on behalf of a player that is gone.
AudioPlayer::~AudioPlayer()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "AudioPlayer::~AudioPlayer");
    state().audio_running = false;
    state().pending_done = nullptr;
}

int AudioPlayer::Open(char const *source)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // Recorded before the scripted result is returned, so failed calls appear in the list as well.
    record(lock, "AudioPlayer::Open", text(source));
    return state().open_result;
}

int AudioPlayer::Start(void (*done)())
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "AudioPlayer::Start", done ? "callback" : "null");
    // A scripted failure leaves the running flag and the pending callback as they were.
    if (state().start_result != 0)
        return state().start_result;
    state().audio_running = true;
    state().pending_done = done;
    return 0;
}

int AudioPlayer::Pause()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "AudioPlayer::Pause");
    state().audio_running = false;
    return 0;
}

int AudioPlayer::Close()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "AudioPlayer::Close");
    state().audio_running = false;
    state().pending_done = nullptr;
    return 0;
}

// Queries such as this one, IsPlay and GetVolume are not recorded, so polling does not disturb a
// comparison of call sequences.
bool AudioPlayer::IsRun()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return state().audio_running;
}

MusicPlayer::MusicPlayer()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::MusicPlayer");
}

MusicPlayer::~MusicPlayer()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::~MusicPlayer");
    state().music_playing = false;
    state().play_list.clear();
}

int MusicPlayer::Add(char const *source, char const *title)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // A null source is still recorded, as "null", before it is refused; a null title is accepted.
    record(lock, "MusicPlayer::Add", text(source) + "," + text(title));
    if (!source)
        return -1;
    state().play_list.push_back(source);
    return 0;
}

int MusicPlayer::setPlayListMode(int mode)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::setPlayListMode", std::to_string(mode));
    return 0;
}

int MusicPlayer::Play()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::Play");
    // An empty list cannot play: the call still returns 0, but IsPlay then reports false.
    state().music_playing = !state().play_list.empty();
    return 0;
}

int MusicPlayer::Pause()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::Pause");
    state().music_playing = false;
    return 0;
}

int MusicPlayer::Next()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::Next");
    // No position in the list is kept, so Next and Last act on the playing flag just as Play does.
    state().music_playing = !state().play_list.empty();
    return 0;
}

int MusicPlayer::Last()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::Last");
    state().music_playing = !state().play_list.empty();
    return 0;
}

int MusicPlayer::Clear()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::Clear");
    // Clear empties the list as well as stopping it, whereas Close and Pause keep the entries, so
    // a later Play starts again.
    state().play_list.clear();
    state().music_playing = false;
    return 0;
}

int MusicPlayer::Close()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::Close");
    state().music_playing = false;
    return 0;
}

bool MusicPlayer::IsPlay()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return state().music_playing;
}

void MusicPlayer::RegisterReportCallback(void (*report)(char const *, char const *, int, long long))
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "MusicPlayer::RegisterReportCallback", report ? "callback" : "null");
    state().report = report;
}

DecodePlayer::DecodePlayer()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "DecodePlayer::DecodePlayer");
}

DecodePlayer::~DecodePlayer()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "DecodePlayer::~DecodePlayer");
    state().decoder_open = false;
    state().decode_out.close();
}

int DecodePlayer::Init(AVCodecID codec, unsigned sample_rate, unsigned channels, int bits,
                       unsigned char *extra, int extra_size, AVSampleFormat format)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    char args[160];
    // Codec and format are written as their numbers, so AV_CODEC_ID_MP3 (0x15001) appears as
    // 86017. The extra data is noted only as present or null, not by its content.
    snprintf(args, sizeof args, "%d,%u,%u,%d,%s,%d,%d", static_cast<int>(codec), sample_rate,
             channels, bits, extra ? "data" : "null", extra_size, static_cast<int>(format));
    record(lock, "DecodePlayer::Init", args);
    if (state().decoder_init_result != 0)
        return state().decoder_init_result;
    state().decoder_open = true;
    // Opening a stream that is already open fails, so a repeated Init has to close the earlier
    // file first. The path is read only here; changing it later takes effect at the next Init.
    state().decode_out.close();
    if (!state().decode_path.empty())
        state().decode_out.open(state().decode_path, std::ios::binary | std::ios::trunc);
    return 0;
}

int DecodePlayer::Write(unsigned char *data, int size)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "DecodePlayer::Write", std::to_string(size));
    if (!state().decoder_open || !data || size < 0)
        return -1;
    // Only a negative scripted result keeps the data out of the file. With zero or a positive one
    // all the bytes are written, and that number is returned whatever the size was.
    if (state().decoder_write_result < 0)
        return state().decoder_write_result;
    if (state().decode_out.is_open()) {
        state().decode_out.write(reinterpret_cast<const char *>(data), size);
        // Makes the bytes visible to a reader of the file straight away, without waiting for
        // UnInit.
        state().decode_out.flush();
    }
    return state().decoder_write_result;
}

int DecodePlayer::UnInit()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    record(lock, "DecodePlayer::UnInit");
    state().decoder_open = false;
    state().decode_out.close();
    return 0;
}

int AudioOutChannel::SetVolume(float volume)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    char args[32];
    // Three decimals give a steady text to compare: 0.35 is recorded as "0.350". The value itself
    // is stored as given, without clamping to 0.0 .. 1.0.
    snprintf(args, sizeof args, "%.3f", volume);
    record(lock, "AudioOutChannel::SetVolume", args);
    state().volume = volume;
    return 0;
}

float AudioOutChannel::GetVolume()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return state().volume;
}

namespace player_sim {

namespace {

// Moves the threads out under the lock but joins them without it. Each thread needs g_mutex to
// lower the counter before it ends, so joining with the lock held would deadlock.
void join_callback_threads()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        threads.swap(state().callback_threads);
    }
    for (auto &t : threads)
        t.join();
}

} // namespace

void reset()
{
    // Must come before the lock and the clearing: a callback still running may call the players
    // and would otherwise leave its traces in the fresh state. For the same reason reset must not
    // be called from a callback, which would then join its own thread. Afterwards
    // callbacks_running is back at 0 by itself.
    join_callback_threads();
    std::lock_guard<std::mutex> lock(g_mutex);
    State &s = state();
    s.calls.clear();
    s.open_result = s.start_result = 0;
    s.decoder_init_result = s.decoder_write_result = 0;
    s.audio_running = s.music_playing = false;
    s.pending_done = nullptr;
    s.play_list.clear();
    s.report = nullptr;
    s.decode_path.clear();
    s.decode_out.close();
    s.decoder_open = false;
    s.volume = 1.0f;
}

// Hands out a copy, so the caller can walk it while other threads go on recording.
std::vector<Call> calls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().calls;
}

std::vector<Call> calls_named(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Call> out;
    for (const auto &c : state().calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

std::vector<std::string> call_names()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    for (const auto &c : state().calls)
        out.push_back(c.name);
    return out;
}

void clear_calls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().calls.clear();
}

void set_open_result(int result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().open_result = result;
}

void set_start_result(int result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().start_result = result;
}

void set_decoder_init_result(int result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().decoder_init_result = result;
}

void set_decoder_write_result(int result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().decoder_write_result = result;
}

void set_audio_running(bool running)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().audio_running = running;
}

void set_music_playing(bool playing)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().music_playing = playing;
}

bool finish_audio()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    State &s = state();
    s.audio_running = false;
    // Taken and cleared under one lock, so of two calls for the same Start only one gets the
    // callback.
    void (*done)() = s.pending_done;
    s.pending_done = nullptr;
    if (!done)
        return false;
    ++s.callbacks_running;
    // The new thread calls done without the lock, so done may use the players freely. It may start
    // before this function returns; it then just waits at its first use of g_mutex.
    s.callback_threads.emplace_back([done] {
        done();
        std::lock_guard<std::mutex> guard(g_mutex);
        --state().callbacks_running;
        g_callbacks_done.notify_all();
    });
    return true;
}

// Returns true at once if no callback is running. The wait gives up g_mutex while it sleeps, which
// lets the callbacks finish. The threads themselves are not joined here.
bool wait_callbacks(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_callbacks_done.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [] { return state().callbacks_running == 0; });
}

std::vector<std::string> play_list()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().play_list;
}

ReportCallback report_callback()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().report;
}

void set_decode_file(const std::string &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().decode_path = path;
}

} // namespace player_sim
