// What the clock's tests read back from the doubles around the clock: the
// screen RAM as text, the prompts the player was asked for, the assistant
// SDK calls and the system commands the clock would have run.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvx_outside.h"
#include "kvx_screen.h"
#include "kvx_system.h"
#include "player_sim.h"
#include "testsupport/virtual_clock.h"

namespace clock_probe {

// The first character of the font order with this glyph ('?' none).
inline char glyph_char(unsigned short glyph, bool info)
{
    if (glyph == 0)
        return ' ';
    const char *chars = info ? _screen_info_char : _screen_time_char;
    const int count = info ? 63 : 64;
    for (int i = 0; i < count; ++i) {
        unsigned short g = info ? _screen_info_hex[i] : _screen_time_hex[i];
        if ((g & 0xFFFE) == glyph)
            return chars[i];
    }
    return '?';
}

// What the font shows for `text` (letters that share a glyph read alike).
inline std::string as_shown(const std::string &text, bool info)
{
    std::string out;
    const size_t width = info ? KVX_SCREEN_INFO_CHARS : KVX_SCREEN_TIME_CHARS;
    for (size_t i = 0; i < width; ++i) {
        unsigned short g = 0;
        if (i < text.size())
            g = info ? kvx_screen_info_glyph(text[i]) : kvx_screen_time_glyph(text[i]);
        out += glyph_char(g & 0xFFFE, info);
    }
    return out;
}

// The information row and the time area of the screen RAM.
inline std::string shown_info()
{
    std::string text;
    for (int i = 0; i < KVX_SCREEN_INFO_CHARS; ++i)
        text += glyph_char(__screen_ram[KVX_SCREEN_INFO_FIRST + i] & 0xFFFE, true);
    return text;
}

inline std::string shown_time()
{
    std::string text;
    for (int i = 0; i < KVX_SCREEN_TIME_CHARS; ++i)
        text += glyph_char(__screen_ram[i] & 0xFFFE, false);
    return text;
}

// Prompts played, by name.
inline std::vector<std::string> prompts()
{
    std::vector<std::string> names;
    for (const auto &call : player_sim::calls_named("AudioPlayer::Open")) {
        std::string path = call.args;
        std::string name = path.substr(path.find_last_of('/') + 1);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0)
            name.resize(name.size() - 4);
        names.push_back(name);
    }
    return names;
}

inline bool played(const std::string &name)
{
    for (const auto &p : prompts())
        if (p == name)
            return true;
    return false;
}

// Runs `call` on a thread of its own while virtual time moves on (for calls
// that sleep); returns its result.
inline int with_time(testsupport::VirtualClock &clock, const std::function<int()> &call)
{
    std::atomic<bool> done{false};
    int rc = 0;
    std::thread t([&] {
        rc = call();
        done = true;
    });
    while (!done) {
        clock.advance(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    return rc;
}

// ---- the assistant SDK, recorded ----

struct SdkCall {
    std::string name;
    std::string text;      // the bytes passed (text and length)
    std::string user_data; // the user-data bytes (user data and length)
    bool null_user_data = false;
    int a = 0; // account type, configuration key or value
    int flags = 0;
};

struct SdkRecorder {
    std::mutex mutex;
    std::vector<SdkCall> calls; // guarded by mutex
    const char *config = "";    // what get_config answers
    int result = 0;             // what the other three answer

    static SdkRecorder &instance()
    {
        static SdkRecorder recorder;
        return recorder;
    }

    void add(SdkCall call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }

    std::vector<SdkCall> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
        config = "";
        result = 0;
    }

    static std::string bytes(const void *p, int len)
    {
        return p && len > 0 ? std::string(static_cast<const char *>(p), static_cast<size_t>(len))
                            : std::string();
    }

    static const kvx::AssistantSdk *sdk()
    {
        static const kvx::AssistantSdk table = {
            [](const char *text, int len, void *ud, int udl) {
                instance().add(
                    {"aisdkText2Speech", bytes(text, len), bytes(ud, udl), ud == nullptr, 0, 0});
                return instance().result;
            },
            [](const char *client_id, int need_refresh) {
                instance().add({"aisdkSetAccountByClientId", client_id ? client_id : "", "", true,
                                need_refresh, 0});
                return instance().result;
            },
            [](int key) {
                instance().add({"aisdkGetConfig", "", "", true, key, 0});
                return instance().config;
            },
            [](const char *json, int len, void *ud, int udl, int flags) {
                instance().add({"aisdkComplexSemantic2Semantic", bytes(json, len), bytes(ud, udl),
                                ud == nullptr, udl, flags});
                return instance().result;
            },
        };
        return &table;
    }
};

// ---- system commands, recorded instead of run ----

struct CommandRecorder {
    std::mutex mutex;
    std::vector<std::vector<std::string>> runs; // guarded by mutex

    void install()
    {
        kvx::set_command_runner([this](const std::vector<std::string> &argv) {
            std::lock_guard<std::mutex> lock(mutex);
            runs.push_back(argv);
            return 0;
        });
    }
    ~CommandRecorder() { kvx::set_command_runner(nullptr); }

    std::vector<std::vector<std::string>> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return runs;
    }
};

} // namespace clock_probe
