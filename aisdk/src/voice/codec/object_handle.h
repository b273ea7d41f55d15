// Handles of the exported engine functions: the object's address widened to
// 64 bits with its sign, so a 32-bit board and a 64-bit host agree on 0.
#ifndef AISDK_VOICE_CODEC_OBJECT_HANDLE_H
#define AISDK_VOICE_CODEC_OBJECT_HANDLE_H

#include <cstdint>

template <typename T> int64_t toHandle(T *object)
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(object));
}

template <typename T> T *fromHandle(int64_t handle)
{
    return reinterpret_cast<T *>(static_cast<intptr_t>(handle));
}

#endif
