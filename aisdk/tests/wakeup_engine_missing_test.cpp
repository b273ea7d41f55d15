// Offline wake-up without the wake-word engine on the loader's path.
#include <fstream>

#include "wakeup/embed_voice.h"
#include "wakeup_test_util.h"

namespace {

class MissingEngine : public wakeuptest::WakeupSdk {};

} // namespace

TEST(EmbedMissing, NothingLoadsAndEveryWrapperGivesItsFixedResult)
{
    EXPECT_FALSE(Embed_loadLibrary());
    EXPECT_FALSE(Embed_isLibraryLoaded());
    char *word = nullptr;
    int wordLen = -7;
    int frames = -7;
    struct Case {
        const char *name;
        long long got;
        long long expected;
    } cases[] = {
        {"create", Embed_create("/tmp"), 0},
        {"start 0", Embed_start(0), -1},
        {"start 1", Embed_start(1), -1},
        {"input 0", Embed_charInputVoiceData(0, "ab", 2, &word, &wordLen), -1},
        {"input 1", Embed_charInputVoiceData(1, "ab", 2, &word, &wordLen), -1},
        {"inputT 0", Embed_charInputVoiceDataT(0, "ab", 2, &word, &wordLen, &frames), -1},
        {"inputT 1", Embed_charInputVoiceDataT(1, "ab", 2, &word, &wordLen, &frames), -1},
        {"cancel 0", Embed_cancel(0), 0},
        {"cancel 1", Embed_cancel(1), 0},
        {"delete 0", Embed_delete(0), 0},
        {"delete 1", Embed_delete(1), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, c.got) << c.name;
    }
    EXPECT_EQ(nullptr, word);
    EXPECT_EQ(-7, wordLen);
    EXPECT_EQ(-7, frames);
}

TEST_F(MissingEngine, InitAnswersByTheFirstProblemAndTheManagerStaysUninitialised)
{
    const std::string file = dir.path() + "/model.bin";
    std::ofstream(file) << "not a directory";
    struct Case {
        const char *path;
        int expected;
    } cases[] = {{nullptr, 9}, {file.c_str(), 7002}, {"/no/such/dir", 7002}, {"/tmp", 7003}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, aisdkInitOfflineWakup(c.path)) << (c.path ? c.path : "NULL");
    }
    EXPECT_FALSE(Embed_isLibraryLoaded());
    EXPECT_EQ(2, aisdkStartOfflineWakup(nullptr, 0, 0));
    EXPECT_EQ(2, aisdkInputOfflineWakeupAudioData("pcm", 3));
    EXPECT_EQ(2, aisdkCancelOfflineWakeup());
    EXPECT_EQ(9, aisdkInputOfflineWakeupAudioData("pcm", 0));
    EXPECT_TRUE(coretest::HostRecorder::instance().events().empty());
}
