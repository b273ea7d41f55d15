// The pieces the device's main program loads beside the clock, handed to the
// clock at start-up as a table of functions. An entry left null is a piece
// the program does not have: the clock then reports what it reports for a
// failing piece and goes on.
#pragma once

namespace kvx {

struct OutsidePieces {
    // Boot environment on its partition. init: 0 loaded, -1 failure; set: 1
    // done, 0 overflow, -1 no working copy or bad name; save: 0 written.
    int (*env_init)(const char *partition) = nullptr;
    int (*env_set)(const char *name, const char *value) = nullptr;
    int (*env_save)(const char *partition) = nullptr;
    // Device identity store. read: 0 copied, negative on failure (the buffer
    // is zeroed first); write: 0 written, negative on failure.
    int (*identity_read)(const char *key, char *buf, int len) = nullptr;
    int (*identity_write)(const char *key, const char *value) = nullptr;
};

// Installs a copy of `pieces`; the main program calls it before
// KVX_Main_Enter.
void set_outside_pieces(const OutsidePieces &pieces);

} // namespace kvx
