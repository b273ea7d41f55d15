// The voice manager takes keys 6007 and 6011 from config.conf like any value
// set by the host: its own process, so that this init is the first to read
// the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AILClientSDK.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/tempdir.h"

using coretest::HostRecorder;

namespace {

TEST(VoiceConfigFile, SaveSpeechAndThePacketSizeFromTheFileReachTheManager)
{
    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
    coretest::pointAt(fake, 4000, 3600000);
    coretest::refuseGuids(fake);
    coretest::answerOpenSession(fake);
    dir.write("config.conf", "<conf>\n<cloud>\naudio_format=1\naudio_packet_size=6400\n</cloud>\n"
                             "<log>\nsave_speech=1\n</log>\n</conf>\n");
    ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
    aisdkSetCallback(&HostRecorder::callback);
    EXPECT_STREQ("6400", aisdkGetConfig(AISDK_CONFIG_AUDIO_PACKET_SIZE));
    EXPECT_STREQ("1", aisdkGetConfig(AISDK_CONFIG_SAVE_SPEECH));

    int ud = 0;
    ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&ud, 1, 0));
    const std::string pcm(3200, '\0');
    std::vector<SmartService::AIRequestV2> audio;
    for (int i = 0; i < 3000 && audio.size() < 3; ++i) {
        ASSERT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), 3200));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        audio.clear();
        for (const fakecloud::Request &r : fake.requests()) {
            SmartService::AIRequestV2 req;
            if (r.function == "getAnswerV2" && r.get("req", req) &&
                req.stInputContent.iQueryType == 2) {
                audio.push_back(req);
            }
        }
    }
    ASSERT_EQ(3u, audio.size());
    for (const SmartService::AIRequestV2 &r : audio) {
        EXPECT_LE(6400u, r.stInputContent.vContents.at(0).vData.size());
    }
    EXPECT_EQ(0, aisdkCancelOnlineVoice2Text());
    // The session's audio was dumped.
    size_t dumps = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        dumps += entry.path().filename().string().find(".pcm") != std::string::npos;
    }
    EXPECT_EQ(3u, dumps);
    // The cancel's event is delivered before the recorder goes at exit.
    ASSERT_TRUE(HostRecorder::instance().waitFor(2));
    coretest::settleGuidRequests(fake);
}

} // namespace
