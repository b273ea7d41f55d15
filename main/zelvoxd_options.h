// The command line of zelvoxd: the audio-capture record's defaults, the
// option parser and the help text.
#pragma once

#include "ai_app.h"

enum ZelvoxdParse { ZELVOXD_RUN, ZELVOXD_HELP };

// Zero-fills the record and sets the defaults.
void zelvoxd_record_defaults(AI_PCM_Data_t *record);
// Overwrites single fields from the options; `key_test` becomes 1 with "-k".
// ZELVOXD_HELP: "-h" or "-H" was reached (the program prints the help and
// ends).
ZelvoxdParse zelvoxd_parse_options(int argc, char **argv, AI_PCM_Data_t *record, int *key_test);
void zelvoxd_print_help(const char *program);
