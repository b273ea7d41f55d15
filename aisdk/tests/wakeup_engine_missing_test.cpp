// Offline wake-up without the wake-word engine on the loader's path.
#include <fstream>

#include "wakeup/embed_voice.h"
#include "wakeup_test_util.h"

namespace {

// Preloads no engine, unlike the other wake-up fixtures, so loading the library by name fails.
class MissingEngine : public wakeuptest::WakeupSdk {};

} // namespace

TEST(EmbedMissing, NothingLoadsAndEveryWrapperGivesItsFixedResult)
{
    EXPECT_FALSE(Embed_loadLibrary());
    EXPECT_FALSE(Embed_isLibraryLoaded());
    EXPECT_EQ(0, Embed_create("/tmp"));
    // Handle 1 is refused just like 0, because no engine function is bound.
    wakeuptest::expectWrappersRefuse(0);
    wakeuptest::expectWrappersRefuse(1);
}

TEST_F(MissingEngine, InitAnswersByTheFirstProblemAndTheManagerStaysUninitialised)
{
    const std::string file = dir.path() + "/model.bin";
    std::ofstream(file) << "not a directory";
    struct Case {
        const char *path;
        // The path is checked before the library is loaded: a file or an absent directory gives
        // 7002, and only the existing /tmp gets as far as the failed load, 7003.
        int expected;
    } cases[] = {{nullptr, 9}, {file.c_str(), 7002}, {"/no/such/dir", 7002}, {"/tmp", 7003}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, aisdkInitOfflineWakup(c.path)) << (c.path ? c.path : "NULL");
    }
    EXPECT_FALSE(Embed_isLibraryLoaded());
    EXPECT_EQ(2, aisdkStartOfflineWakup(nullptr, 0, 0));
    EXPECT_EQ(2, aisdkInputOfflineWakeupAudioData("pcm", 3));
    EXPECT_EQ(2, aisdkCancelOfflineWakeup());
    // A zero length gives 9 rather than 2, so arguments are checked before the manager's state.
    EXPECT_EQ(9, aisdkInputOfflineWakeupAudioData("pcm", 0));
    EXPECT_TRUE(coretest::HostRecorder::instance().events().empty());
}
