// Substitute wake-word engine. It hears no words: a chunk is scripted.
//   "WAKE:" followed by the word   -> 1, the word in a new[] buffer
//   "FAIL"                         -> -1
//   anything else                  -> 0
// Every chunk reports len / 320 frames of 10 ms (16 kHz, 16-bit mono).
// A model directory holding a file named "broken" cannot be created.
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

const char kWake[] = "WAKE:";
const char kFail[] = "FAIL";
const int kBytesPerFrame = 320;

struct Engine {
    bool started = false;
};

// Counters a test reads through qwakeup_sim_counts.
std::atomic<int> g_starts{0};
std::atomic<int> g_cancels{0};

bool startsWith(const char *pcm, int len, const char *marker)
{
    const int n = static_cast<int>(std::strlen(marker));
    return len >= n && std::memcmp(pcm, marker, n) == 0;
}

int input(long long handle, const char *pcm, int len, char **word, int *wordLen)
{
    if (handle == 0 || pcm == nullptr || len <= 0) {
        return -1;
    }
    *wordLen = 0;
    if (startsWith(pcm, len, kFail) && len == static_cast<int>(std::strlen(kFail))) {
        return -1;
    }
    if (startsWith(pcm, len, kWake)) {
        const int n = len - static_cast<int>(std::strlen(kWake));
        if (n > 0) {
            *word = new char[n];
            std::memcpy(*word, pcm + std::strlen(kWake), n);
            *wordLen = n;
        }
        return 1;
    }
    return 0;
}

} // namespace

extern "C" {

long long QEmbeddedWakeup_create(const char *modelDir)
{
    if (modelDir == nullptr) {
        return 0;
    }
    struct stat st;
    if (stat((std::string(modelDir) + "/broken").c_str(), &st) == 0) {
        return 0;
    }
    return reinterpret_cast<long long>(new Engine);
}

int QEmbeddedWakeup_start(long long handle)
{
    if (handle == 0) {
        return -1;
    }
    reinterpret_cast<Engine *>(handle)->started = true;
    ++g_starts;
    return 0;
}

int QEmbeddedWakeup_charInputVoiceData(long long handle, const char *pcm, int len, char **word,
                                       int *wordLen)
{
    return input(handle, pcm, len, word, wordLen);
}

int QEmbeddedWakeup_charInputVoiceDataT(long long handle, const char *pcm, int len, char **word,
                                        int *wordLen, int *frames)
{
    const int r = input(handle, pcm, len, word, wordLen);
    *frames = len / kBytesPerFrame;
    return r;
}

int QEmbeddedWakeup_cancel(long long handle)
{
    if (handle == 0) {
        return -1;
    }
    reinterpret_cast<Engine *>(handle)->started = false;
    ++g_cancels;
    return 0;
}

#ifndef QWAKEUP_WITHOUT_DELETE
int QEmbeddedWakeup_delete(long long handle)
{
    delete reinterpret_cast<Engine *>(handle);
    return 0;
}
#endif

void qwakeup_sim_counts(int *starts, int *cancels)
{
    *starts = g_starts;
    *cancels = g_cancels;
}
}
