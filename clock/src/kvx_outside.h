// Functions the clock calls in the pieces that the device's main program
// loads beside it: the boot-environment store, the device identity store and
// the assistant SDK. They are resolved when the library is loaded; the weak
// references let the clock start (and report) when a piece is missing, and
// let each test program supply only the doubles it needs.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Boot environment on the "ENV" partition. init: 0 loaded, -1 failure;
// set: 1 done, 0 overflow, -1 no working copy or bad name; save: 0 written.
int envutils_init(const char *partition) __attribute__((weak));
int envutils_set(const char *name, const char *value) __attribute__((weak));
int envutils_save(const char *partition) __attribute__((weak));

// Assistant SDK.
int aisdkText2Speech(const char *text, int len, void *ud, int udl) __attribute__((weak));
int aisdkSetAccountByClientId(const char *client_id, int need_refresh);
const char *aisdkGetConfig(int key);
int aisdkComplexSemantic2Semantic(const char *json, int len, void *ud, int udl, int flags);

#ifdef __cplusplus
}

// Device identity store on its MTD partition. Read: 0 copied, negative on
// failure (the buffer is zeroed first); Write: 0 written, negative on failure.
class MTD_Manage {
public:
    int Read(const char *key, char *buf, int len) __attribute__((weak));
    int Write(const char *key, const char *value) __attribute__((weak));
};

namespace kvx {

// True when the piece is loaded in this process.
inline bool envutils_present()
{
    return envutils_init != nullptr && envutils_set != nullptr && envutils_save != nullptr;
}

inline bool mtd_manage_present()
{
    int (MTD_Manage::*read)(const char *, char *, int) = &MTD_Manage::Read;
    int (MTD_Manage::*write)(const char *, const char *) = &MTD_Manage::Write;
    return read != nullptr && write != nullptr;
}

}  // namespace kvx
#endif
