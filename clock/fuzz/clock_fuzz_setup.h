// What the clock's file-handling fuzz targets share: a data folder of their
// own, a device identity store that always holds the same device code, and
// the clock's console lines out of the way.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "chronelume.h"
#include "kvx_outside.h"
#include "kvx_storage.h"

namespace clock_fuzz {

inline int identity_read(const char *key, char *buf, int len)
{
    memset(buf, 0, static_cast<size_t>(len));
    if (strcmp(key, "Serial_Number") != 0)
        return -6;
    snprintf(buf, static_cast<size_t>(len), "%s", "a0f7c0de");
    return 0;
}

inline int identity_write(const char *, const char *)
{
    return 0;
}

// Sets up the folder and the store and loads the settings once; returns the
// folder (ends the process when no folder can be made).
inline std::string start(const char *name)
{
    char dir[256];
    const char *tmp = getenv("TMPDIR");
    snprintf(dir, sizeof dir, "%s/%s.XXXXXX", tmp && *tmp ? tmp : "/tmp", name);
    if (!mkdtemp(dir))
        abort();
    // The clock prints a line for nearly everything it does.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    kvx::OutsidePieces pieces;
    pieces.identity_read = identity_read;
    pieces.identity_write = identity_write;
    kvx::set_outside_pieces(pieces);
    kvx::set_data_dir(dir);
    KVX_Clock_Init();
    static std::string made;
    made = dir;
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return dir;
}

inline std::string file_or(const std::string &path, const char *absent)
{
    std::string text;
    return kvx::read_file(path, text) ? text : std::string(absent);
}

} // namespace clock_fuzz
