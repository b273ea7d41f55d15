/*
 * Loads the wake-up library at run time and forwards calls to its six functions through a table of
 * atomic pointers. Embed_loadLibrary must succeed first; then a handle from Embed_create is passed
 * to the other calls. Until then the wrappers return fixed values and call nothing.
 */
#include "wakeup/embed_voice.h"

#include <dlfcn.h>

#include <atomic>

#include "util/LogUtil.h"

namespace {

// These signatures must match the library's exports: dlsym returns bare addresses, so the compiler
// cannot check the casts made below.
typedef long long (*CreateFn)(const char *);
typedef int (*StartFn)(long long);
typedef int (*InputFn)(long long, const char *, int, char **, int *);
typedef int (*InputTFn)(long long, const char *, int, char **, int *, int *);
typedef int (*CancelFn)(long long);
typedef int (*DeleteFn)(long long);

// Written by the loading thread before the wake-up thread starts; atomic so
// that a late reader on another thread sees either nothing or all of it.
std::atomic<void *> g_LibWakeupHandle{nullptr};
std::atomic<CreateFn> g_create{nullptr};
std::atomic<StartFn> g_start{nullptr};
std::atomic<InputFn> g_input{nullptr};
std::atomic<InputTFn> g_inputT{nullptr};
std::atomic<CancelFn> g_cancel{nullptr};
std::atomic<DeleteFn> g_delete{nullptr};

void unbindAll()
{
    g_create = nullptr;
    g_start = nullptr;
    g_input = nullptr;
    g_inputT = nullptr;
    g_cancel = nullptr;
    g_delete = nullptr;
}

const char *setText(bool set)
{
    return set ? "true" : "false";
}

} // namespace

bool Embed_loadLibrary()
{
    QIF_LOG_INFO << "loadEmbedLibrary enter" << std::endl;
    // RTLD_NOW resolves the library's undefined symbols here, so a missing dependency fails the
    // load and not a later call.
    void *lib = dlopen("libqwakeup.so", RTLD_GLOBAL | RTLD_NOW);
    if (lib == nullptr) {
        const char *err = dlerror();
        QIF_LOG_ERROR << "libqwakeup.so not found! error: " << (err ? err : "") << std::endl;
        return false;
    }
    QIF_LOG_INFO << "library is loaded! g_LibWakeupHandle: " << lib << std::endl;

    // Looked up in a fixed order; the first one missing rejects the library
    // whole, so no half-bound table is ever used.
    void *found[6] = {};
    // The order is tied to the indexes used for the casts below: entry 2 becomes g_input and entry
    // 3 g_inputT. Moving a name means moving its cast too.
    const char *const names[6] = {"QEmbeddedWakeup_create",
                                  "QEmbeddedWakeup_start",
                                  "QEmbeddedWakeup_charInputVoiceData",
                                  "QEmbeddedWakeup_charInputVoiceDataT",
                                  "QEmbeddedWakeup_cancel",
                                  "QEmbeddedWakeup_delete"};
    for (int i = 0; i < 6; ++i) {
        // Clears any older error, so the text read after a failed dlsym belongs to this lookup.
        dlerror();
        found[i] = dlsym(lib, names[i]);
        if (found[i] == nullptr) {
            const char *err = dlerror();
            QIF_LOG_ERROR << "load symbol not found 1: " << names[i]
                          << "! error: " << (err ? err : "") << ", " << setText(false) << std::endl;
            unbindAll();
            dlclose(lib);
            g_LibWakeupHandle = nullptr;
            return false;
        }
    }
    g_create = reinterpret_cast<CreateFn>(found[0]);
    g_start = reinterpret_cast<StartFn>(found[1]);
    g_input = reinterpret_cast<InputFn>(found[2]);
    g_inputT = reinterpret_cast<InputTFn>(found[3]);
    g_cancel = reinterpret_cast<CancelFn>(found[4]);
    g_delete = reinterpret_cast<DeleteFn>(found[5]);
    // Stored last, after the six pointers, so a thread that sees Embed_isLibraryLoaded turn true
    // also finds the functions bound.
    g_LibWakeupHandle = lib;
    QIF_LOG_INFO << "loadEmbedLibrary exit g_LibWakeupHandle: " << lib
                 << " create: " << setText(g_create.load() != nullptr)
                 << " start: " << setText(g_start.load() != nullptr)
                 << " charInputVoiceData: " << setText(g_input.load() != nullptr)
                 << " charInputVoiceDataT: " << setText(g_inputT.load() != nullptr)
                 << " cancel: " << setText(g_cancel.load() != nullptr)
                 << " delete: " << setText(g_delete.load() != nullptr) << std::endl;
    return true;
}

bool Embed_isLibraryLoaded()
{
    return g_LibWakeupHandle.load() != nullptr;
}

// Returns 0 when no library is bound, the value the other wrappers treat as no handle.
long long Embed_create(const char *modelDir)
{
    const CreateFn fn = g_create;
    return fn ? fn(modelDir) : 0;
}

int Embed_start(long long handle)
{
    // Read once into a local, so the pointer that is tested is the one that is called even if
    // unbindAll runs in between. The other wrappers do the same.
    const StartFn fn = g_start;
    return (fn && handle != 0) ? fn(handle) : -1;
}

int Embed_charInputVoiceData(long long handle, const char *pcm, int len, char **word, int *wordLen)
{
    const InputFn fn = g_input;
    // On -1 from this check the library was not called, so word and wordLen are left as the caller
    // set them.
    return (fn && handle != 0) ? fn(handle, pcm, len, word, wordLen) : -1;
}

int Embed_charInputVoiceDataT(long long handle, const char *pcm, int len, char **word, int *wordLen,
                              int *frames)
{
    const InputTFn fn = g_inputT;
    return (fn && handle != 0) ? fn(handle, pcm, len, word, wordLen, frames) : -1;
}

int Embed_cancel(long long handle)
{
    const CancelFn fn = g_cancel;
    // A handle exists only after a whole load, yet a stray one must not jump
    // through a null pointer.
    return (fn && handle != 0) ? fn(handle) : 0;
}

// Like Embed_cancel, gives 0 where start and input give -1: with no library or a zero handle there
// is nothing to release, and cleanup code need not treat that as an error.
int Embed_delete(long long handle)
{
    const DeleteFn fn = g_delete;
    return (fn && handle != 0) ? fn(handle) : 0;
}
