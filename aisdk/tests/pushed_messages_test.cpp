// Pushed messages reach the host unchanged as command 1, from the cloud
// layer's push observer on; before the host's callback is set they are
// dropped.
#include <gtest/gtest.h>

#include <string>

#include "DaxManager.h"
#include "core/aisdk_push_manager.h"
#include "core_test_util.h"
#include "interface/aisdk_common_api.h"

using AISDK::AIPushManager;
using coretest::HostEvent;
using coretest::HostRecorder;

namespace {

dunvale::DelayedAIMessage message(const std::string &scene)
{
    dunvale::DelayedAIMessage m;
    m.scene = scene;
    m.action = "update";
    m.data = {'\x01', '\xab'};
    return m;
}

TEST(PushedMessages, ReachTheHostUnchangedAsCommandOne)
{
    aisdkSetCallback(&HostRecorder::callback);
    ASSERT_EQ(0, AIPushManager::getInstance()->init());

    std::string cmd = "x";
    std::string json = "{\"cmd\":\"x\"}";
    AIPushManager::getInstance()->onReceivePushMessage(cmd, json);

    std::string pushed = "alarm_sync";
    dunvale::DelayedAIMessage m = message("alarm");
    DaxManager::getInstance()->onReceivePushData(pushed, m);

    ASSERT_TRUE(HostRecorder::instance().waitFor(2));
    const std::vector<HostEvent> events = HostRecorder::instance().events();
    EXPECT_EQ(AISDK_CMD_PUSH_MESSAGE, events[0].cmd);
    EXPECT_EQ("{\"cmd\":\"x\"}", events[0].data);
    EXPECT_EQ(11, events[0].dataLen);
    EXPECT_EQ(nullptr, events[0].userData);
    EXPECT_EQ(0, events[0].userDataLen);
    EXPECT_TRUE(events[0].extraIsNull);

    EXPECT_EQ(AISDK_CMD_PUSH_MESSAGE, events[1].cmd);
    EXPECT_EQ(DaxManager::pushMessageJson(pushed, m), events[1].data);
}

TEST(PushedMessages, AreDroppedBeforeTheHostCallbackIsSet)
{
    ASSERT_EQ(0, AIPushManager::getInstance()->init());
    std::string cmd = "x";
    std::string early = "{\"n\":1}";
    AIPushManager::getInstance()->onReceivePushMessage(cmd, early);
    aisdkSetCallback(&HostRecorder::callback);
    std::string late = "{\"n\":2}";
    AIPushManager::getInstance()->onReceivePushMessage(cmd, late);
    ASSERT_TRUE(HostRecorder::instance().waitFor(1));
    const std::vector<HostEvent> events = HostRecorder::instance().events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(late, events[0].data);
}

} // namespace
