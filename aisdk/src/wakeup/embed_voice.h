// Run-time binding of the wake-word engine, libqwakeup.so. Every call is safe
// without the library: each answers as for a missing engine.
#ifndef AISDK_WAKEUP_EMBED_VOICE_H
#define AISDK_WAKEUP_EMBED_VOICE_H

// Exported with C++ linkage (type-encoded symbols), as hosts link them.
bool Embed_loadLibrary();
bool Embed_isLibraryLoaded();
long long Embed_create(const char *modelDir);
int Embed_start(long long handle);
int Embed_charInputVoiceData(long long handle, const char *pcm, int len, char **word, int *wordLen);
int Embed_charInputVoiceDataT(long long handle, const char *pcm, int len, char **word, int *wordLen,
                              int *frames);
int Embed_cancel(long long handle);
int Embed_delete(long long handle);

#endif
