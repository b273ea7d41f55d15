/*
 * Feeds word lists to zelvoxd's option parser and checks its three outputs together: the result,
 * the key-test flag and the filled record. Records are compared as text from aiapp_sim::describe,
 * so a field that changes by accident fails a row that never mentions it. Expected records are
 * written as changes to the defaults. On 32-bit ARM the record's memory layout is checked as well.
 */
#include <gtest/gtest.h>

#include <stddef.h>

#include <string>
#include <vector>

#include "aiapp_sim.h"
#include "zelvoxd_options.h"

namespace {

struct Parsed {
    ZelvoxdParse result;
    AI_PCM_Data_t record;
    int key_test;
};

// Builds a main-style argument vector and parses it into a fresh record. The words are taken by
// value because the parser wants writable char pointers, and those pointers stay valid only while
// `words` is not changed again.
Parsed parse(std::vector<std::string> words)
{
    // The parser starts at index 1, so a program name has to fill index 0. It goes in before the
    // pointers are taken, as inserting moves the strings.
    words.insert(words.begin(), "zelvoxd");
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    // Closes the vector as for a real main; argc is taken from `words` and does not count it.
    argv.push_back(nullptr);
    // The parser only ever writes 1 to the key-test flag, so the 0 has to come from here.
    Parsed p{};
    zelvoxd_record_defaults(&p.record);
    p.result =
        zelvoxd_parse_options(static_cast<int>(words.size()), argv.data(), &p.record, &p.key_test);
    return p;
}

AI_PCM_Data_t defaults()
{
    AI_PCM_Data_t r;
    zelvoxd_record_defaults(&r);
    return r;
}

} // namespace

TEST(Options, DefaultsAreTheDocumentedOnes)
{
    // With no words argc is 1, and the parser returns without touching the record.
    Parsed p = parse({});
    EXPECT_EQ(p.result, ZELVOXD_RUN);
    EXPECT_EQ(p.key_test, 0);
    EXPECT_EQ(aiapp_sim::describe(p.record),
              "card=1 device=0 channel=8 rate=16000 format=16 period_size=1024 period_count=8 "
              "bIsSavePcm=0 bIsOnlySavePcm=0 bPlayFile=0 bPlayLoop=0 volume=0 playFileName= "
              "ref_card=0 ref_device=1 ref_channel=2 mic_gain=0 test_mode=0");
}

TEST(Options, TableOfCommandLines)
{
    // Applies one change to fresh defaults and returns the text, so a row names just the fields it
    // expects to differ.
    auto with = [](auto change) {
        AI_PCM_Data_t r = defaults();
        change(r);
        return aiapp_sim::describe(r);
    };
    const std::string plain = with([](AI_PCM_Data_t &) {});
    struct Case {
        std::vector<std::string> words;
        ZelvoxdParse result;
        int key_test;
        std::string record;
    } cases[] = {
        // Every field from its option.
        {{"-D", "2", "-d", "3", "-c", "4", "-r", "48000", "-b", "32", "-p", "256",
          "-n", "4", "-f", "1", "-y", "1", "-P", "1",     "-L", "1",  "-v", "70",
          "-R", "5", "-e", "6", "-C", "7", "-g", "9",     "-t", "1",  "-N", "song.wav"},
         ZELVOXD_RUN,
         0,
         with([](AI_PCM_Data_t &r) {
             // Nearly every option in this row gets a value unlike its default, so a swapped or
             // ignored field shows up. -N stands last because nothing after it would be read.
             r.card = 2, r.device = 3, r.channel = 4, r.rate = 48000, r.format = 32;
             r.period_size = 256, r.period_count = 4, r.bIsSavePcm = 1, r.bIsOnlySavePcm = 1;
             r.bPlayFile = 1, r.bPlayLoop = 1, r.volume = 70, r.ref_card = 5, r.ref_device = 6;
             r.ref_channel = 7, r.mic_gain = 9, r.test_mode = 1;
             snprintf(r.playFileName, sizeof r.playFileName, "song.wav");
         })},
        // -k passes over the next word: "-d" is skipped, 3 is a stray word.
        {{"-k", "-d", "3"}, ZELVOXD_RUN, 1, plain},
        {{"-k"}, ZELVOXD_RUN, 1, plain},
        // -N ends parsing, with or without a name; later words are never read.
        {{"-N"}, ZELVOXD_RUN, 0, plain},
        {{"-N", "a.pcm", "-c", "2", "-h"}, ZELVOXD_RUN, 0, with([](AI_PCM_Data_t &r) {
             snprintf(r.playFileName, sizeof r.playFileName, "a.pcm");
         })},
        // A missing value ends parsing; what was set stays.
        {{"-r", "8000", "-c"}, ZELVOXD_RUN, 0, with([](AI_PCM_Data_t &r) { r.rate = 8000; })},
        {{"-R"}, ZELVOXD_RUN, 0, plain},
        // Flags keep the low 8 bits.
        {{"-f", "300"}, ZELVOXD_RUN, 0, with([](AI_PCM_Data_t &r) { r.bIsSavePcm = 44; })},
        // A first-stage value that is a second-stage option: 0, then the option acts.
        {{"-d", "-k", "7"}, ZELVOXD_RUN, 1, plain},
        {{"-c", "-R", "3"}, ZELVOXD_RUN, 0, with([](AI_PCM_Data_t &r) {
             // "-c" takes "-R" as its number, which gives 0. The same word is then seen as an
             // option and takes 3.
             r.channel = 0, r.ref_card = 3;
         })},
        {{"-c", "-h"}, ZELVOXD_HELP, 0, with([](AI_PCM_Data_t &r) { r.channel = 0; })},
        // Numbers: base 10, trailing text ignored, no number is 0.
        {{"-v", "12abc", "-g", "x"}, ZELVOXD_RUN, 0, with([](AI_PCM_Data_t &r) {
             r.volume = 12, r.mic_gain = 0;
         })},
        {{"-v", "010"}, ZELVOXD_RUN, 0, with([](AI_PCM_Data_t &r) { r.volume = 10; })},
        // Junk is skipped, then help.
        {{"junk", "-h"}, ZELVOXD_HELP, 0, plain},
        {{"-H"}, ZELVOXD_HELP, 0, plain},
        {{"-x", "5", "-t", "2"}, ZELVOXD_RUN, 0, with([](AI_PCM_Data_t &r) { r.test_mode = 2; })},
    };
    for (const Case &c : cases) {
        std::string line;
        // The joined words become the trace, so a failing row names its command line.
        for (const auto &w : c.words)
            line += w + " ";
        SCOPED_TRACE(line);
        Parsed p = parse(c.words);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.key_test, c.key_test);
        EXPECT_EQ(aiapp_sim::describe(p.record), c.record);
    }
}

TEST(Options, LongPlayFileNameIsCutTo111Characters)
{
    // playFileName holds 112 bytes, one of which is the terminator. A longer name is cut, not
    // refused.
    Parsed p = parse({"-N", std::string(200, 'n')});
    EXPECT_EQ(std::string(p.record.playFileName), std::string(111, 'n'));
}

#if defined(__arm__)
TEST(Options, RecordHasTheBoardsLayout)
{
    // The size catches a field added at the end, which the offsets alone would miss.
    EXPECT_EQ(sizeof(AI_PCM_Data_t), 168u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, card), 0u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, device), 4u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, channel), 8u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, rate), 12u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, format), 16u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, period_size), 20u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, period_count), 24u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, bIsSavePcm), 28u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, bIsOnlySavePcm), 29u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, bPlayFile), 30u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, bPlayLoop), 31u);
    // The four one-byte flags fill 28 to 31, so volume follows at 32 without padding.
    EXPECT_EQ(offsetof(AI_PCM_Data_t, volume), 32u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, playFileName), 36u);
    // 36 + 112 = 148, already a multiple of 4. Changing the name's length would move every field
    // from here on.
    EXPECT_EQ(offsetof(AI_PCM_Data_t, ref_card), 148u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, ref_device), 152u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, ref_channel), 156u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, mic_gain), 160u);
    EXPECT_EQ(offsetof(AI_PCM_Data_t, test_mode), 164u);
}
#endif
