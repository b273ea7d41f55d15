// Offline wake-up with an engine build that lacks its delete function.
#include "wakeup/embed_voice.h"
#include "wakeup_test_util.h"

namespace {

class PartialEngine : public wakeuptest::WakeupSdk {
  protected:
    static void SetUpTestSuite() { wakeuptest::preloadEngine(QWAKEUP_PARTIAL); }
};

} // namespace

TEST_F(PartialEngine, ALibraryMissingOneFunctionIsRefusedWholeAndNothingIsBound)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(Embed_loadLibrary());
        EXPECT_FALSE(Embed_isLibraryLoaded());
        // The five functions it has were looked up before the missing one,
        // yet none of them is reachable.
        EXPECT_EQ(0, Embed_create(dir.path().c_str()));
        EXPECT_EQ(-1, Embed_start(1));
        EXPECT_EQ(7003, aisdkInitOfflineWakup(dir.path().c_str()));
    }
    EXPECT_EQ(2, aisdkStartOfflineWakup(nullptr, 0, 0));
}
