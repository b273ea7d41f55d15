/*
 * Reads the command line from left to right into the audio record. The main loop gives each word
 * to first_stage, which passes it on to second_stage when it is not one of its own. Both move the
 * shared cursor over the values they use, and their Step tells the loop whether to go on. Only
 * fields named by an option are written, so the caller sets the defaults, and the key-test flag to
 * 0, beforehand.
 */
#include "zelvoxd_options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Conversion stops at the first character that is no digit, and a word without a leading number
// gives 0, so a bad value cannot be told from a real zero. strtol clamps a value too large for
// long before the cast narrows it to 32 bits.
int32_t number(const char *word)
{
    return static_cast<int32_t>(strtol(word, nullptr, 10));
}

// Ties an option word to the record member it fills, so another numeric option needs just a table
// row and a help line.
struct Field32 {
    const char *option;
    int32_t AI_PCM_Data_t::*field;
};

// The one-byte members need a table of their own, since a member pointer's type includes the type
// of the field.
struct Flag8 {
    const char *option;
    uint8_t AI_PCM_Data_t::*field;
};

// Options of the first stage: a value follows, and that value word is then
// looked at again by the second stage.
const Field32 kFirst32[] = {
    {"-d", &AI_PCM_Data_t::device},       {"-c", &AI_PCM_Data_t::channel},
    {"-r", &AI_PCM_Data_t::rate},         {"-b", &AI_PCM_Data_t::format},
    {"-D", &AI_PCM_Data_t::card},         {"-p", &AI_PCM_Data_t::period_size},
    {"-n", &AI_PCM_Data_t::period_count},
};
const Flag8 kFirst8[] = {
    {"-f", &AI_PCM_Data_t::bIsSavePcm},
    {"-y", &AI_PCM_Data_t::bIsOnlySavePcm},
    {"-P", &AI_PCM_Data_t::bPlayFile},
    {"-L", &AI_PCM_Data_t::bPlayLoop},
};
// Values of these options are not looked at again: "-g -h" stores 0 and shows no help.
const Field32 kSecond32[] = {
    {"-R", &AI_PCM_Data_t::ref_card},    {"-e", &AI_PCM_Data_t::ref_device},
    {"-C", &AI_PCM_Data_t::ref_channel}, {"-g", &AI_PCM_Data_t::mic_gain},
    {"-t", &AI_PCM_Data_t::test_mode},
};

// kGoOn continues with the word after the cursor. kEnd stops parsing but still means a normal run;
// it covers both a missing value and -N.
enum Step { kGoOn, kEnd, kHelp };

// Second stage on `argv[*cursor]` (which may be a first-stage option's value).
Step second_stage(int argc, char **argv, int *cursor, AI_PCM_Data_t *record, int *key_test)
{
    // Example: for "-d -k 7" the first stage stores 0 in device and comes here with the cursor on
    // "-k". That sets the flag and passes over the 7.
    const char *word = argv[*cursor];
    if (strcmp(word, "-k") == 0) {
        *key_test = 1;
        // The word after -k is passed over unread.
        if (++*cursor >= argc)
            return kEnd;
        return kGoOn;
    }
    for (const Field32 &f : kSecond32) {
        if (strcmp(word, f.option) == 0) {
            // The cursor moves before the field is written, so a missing value leaves the field as
            // it was.
            if (++*cursor >= argc)
                return kEnd;
            record->*f.field = number(argv[*cursor]);
            return kGoOn;
        }
    }
    if (strcmp(word, "-h") == 0 || strcmp(word, "-H") == 0)
        return kHelp;
    // Unknown words are ignored. An ordinary value handed on by the first stage, such as "8000",
    // also ends up here.
    return kGoOn;
}

Step first_stage(int argc, char **argv, int *cursor, AI_PCM_Data_t *record, int *key_test)
{
    const char *word = argv[*cursor];
    // The checks run in the order -d -c -r -b -D -p -n -f -y -P -L -v -N; the
    // option words are distinct, so the table order does not matter.
    for (const Field32 &f : kFirst32) {
        if (strcmp(word, f.option) == 0) {
            if (++*cursor >= argc)
                return kEnd;
            // Stored before the second look at the word, so "-c -h" leaves channel at 0 and then
            // asks for help.
            record->*f.field = number(argv[*cursor]);
            return second_stage(argc, argv, cursor, record, key_test);
        }
    }
    for (const Flag8 &f : kFirst8) {
        if (strcmp(word, f.option) == 0) {
            if (++*cursor >= argc)
                return kEnd;
            // Only the low byte is kept: 300 becomes 44, and 256 becomes 0, which leaves the flag
            // off.
            record->*f.field = static_cast<uint8_t>(number(argv[*cursor]) & 0xFF);
            return second_stage(argc, argv, cursor, record, key_test);
        }
    }
    if (strcmp(word, "-v") == 0) {
        if (++*cursor >= argc)
            return kEnd;
        record->volume = number(argv[*cursor]);
        return second_stage(argc, argv, cursor, record, key_test);
    }
    if (strcmp(word, "-N") == 0) {
        // Looks ahead without moving the cursor, as parsing ends here either way. Without a name
        // the field keeps what it had.
        if (*cursor + 1 < argc) {
            snprintf(record->playFileName, sizeof record->playFileName, "%s", argv[*cursor + 1]);
        }
        return kEnd; // -N is always the last option
    }
    return second_stage(argc, argv, cursor, record, key_test);
}

} // namespace

void zelvoxd_record_defaults(AI_PCM_Data_t *record)
{
    // Clears the flags, volume, mic_gain, test_mode and the file name, which get no value below.
    memset(record, 0, sizeof *record);
    record->card = 1;
    record->device = 0;
    record->channel = 8;
    record->rate = 16000;
    record->format = 16;
    record->period_size = 1024;
    record->period_count = 8;
    record->ref_card = 0;
    record->ref_device = 1;
    record->ref_channel = 2;
}

ZelvoxdParse zelvoxd_parse_options(int argc, char **argv, AI_PCM_Data_t *record, int *key_test)
{
    if (argc < 2)
        return ZELVOXD_RUN;
    // The stages leave the cursor on the last word they used, and this increment steps past it.
    for (int cursor = 1; cursor < argc; ++cursor) {
        Step step = first_stage(argc, argv, &cursor, record, key_test);
        if (step == kHelp)
            return ZELVOXD_HELP;
        if (step == kEnd)
            break;
    }
    return ZELVOXD_RUN;
}

void zelvoxd_print_help(const char *program)
{
    static const char *const lines[] = {
        "-D:for card",       "-d:for device",          "-c:for channel",   "-r:for rate",
        "-b:for format",     "-p:period_size",         "-n:period_count",  "-f:bIsSavePcm",
        "-y:bIsOnlySavePcm", "-P:bPlayFile",           "-L:bPlayLoop",     "-N:playFileName",
        "-v:set volume",     "-k:for test KeyHandler", "-R:for ref card",  "-C:for ref channel",
        "-e:for ref device", "-g:for mic gain",        "-t:for test mode",
    };
    printf("\33[1;32m");
    printf("\t%s -h:for help\n", program);
    for (const char *line : lines)
        printf("\t%-24s\n", line);
    printf("\33[0m");
    // The colour reset carries no newline, so line buffering alone would hold it back.
    fflush(stdout);
}
