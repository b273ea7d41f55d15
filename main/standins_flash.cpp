// Stand-ins for the boot-environment store and the device identity store
// until their real libraries are part of this build. This file goes away
// when both are.
#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

#ifdef ZELVOXD_STANDIN_ENVUTILS
// No "ENV" partition on this machine: every load fails, as on a board whose
// partition is missing.
extern "C" int envutils_init(const char *partition)
{
    printf("no MTD partition %s\n", partition ? partition : "(null)");
    return -1;
}

extern "C" int envutils_set(const char *, const char *)
{
    return -1;
}

extern "C" int envutils_save(const char *)
{
    return -1;
}
#endif

#ifdef ZELVOXD_STANDIN_MTDKV
// The identity store kept in memory for the life of the process.
class MTD_Manage {
  public:
    int Read(const char *key, char *buf, int len);
    int Write(const char *key, const char *value);
};

namespace {
std::mutex g_store_mutex;
std::map<std::string, std::string> g_store; // guarded by g_store_mutex
} // namespace

int MTD_Manage::Read(const char *key, char *buf, int len)
{
    if (!key)
        return -1;
    if (!buf)
        return -2;
    memset(buf, 0, static_cast<size_t>(len > 0 ? len : 0));
    std::lock_guard<std::mutex> lock(g_store_mutex);
    auto it = g_store.find(key);
    if (it == g_store.end())
        return -6;
    if (it->second.empty())
        return -8;
    if (static_cast<int>(it->second.size()) >= len)
        return -9;
    memcpy(buf, it->second.data(), it->second.size());
    return 0;
}

int MTD_Manage::Write(const char *key, const char *value)
{
    if (!key)
        return -1;
    if (!value)
        return -2;
    std::lock_guard<std::mutex> lock(g_store_mutex);
    g_store[key] = value;
    return 0;
}
#endif
