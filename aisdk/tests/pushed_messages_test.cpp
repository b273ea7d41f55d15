// Pushed messages reach the host unchanged as command 1, from the cloud
// layer's push observer on; before the host's callback is set they are
// dropped.
#include <gtest/gtest.h>

#include <string>

#include "DaxManager.h"
#include "core/PushConfig.h"
#include "core/PushManager.h"
#include "core/aisdk_push_manager.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "fakepush/fake_push_proxy.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/tempdir.h"
#include "util/BexStream.h"

using AISDK::AIPushManager;
using coretest::HostEvent;
using coretest::HostRecorder;

namespace {

// Gives the same content for the same scene, so a test can send one message and build the expected
// text from a second. The two data bytes are not printable ASCII, so the payload is more than
// plain text.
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
    // The host receives the JSON text alone; the command goes in as a separate argument and does
    // not show up in the event.
    AIPushManager::getInstance()->onReceivePushMessage(cmd, json);

    std::string pushed = "alarm_sync";
    dunvale::DelayedAIMessage m = message("alarm");
    // This message takes the longer way, through the cloud layer, which turns the structure into
    // JSON before it is handed on.
    DaxManager::getInstance()->onReceivePushData(pushed, m);

    ASSERT_TRUE(HostRecorder::instance().waitFor(2));
    const std::vector<HostEvent> events = HostRecorder::instance().events();
    EXPECT_EQ(AISDK_CMD_PUSH_MESSAGE, events[0].cmd);
    EXPECT_EQ("{\"cmd\":\"x\"}", events[0].data);
    // The length of {"cmd":"x"} in bytes, without a terminating null: 1 + 5 + 1 + 3 + 1 = 11.
    EXPECT_EQ(11, events[0].dataLen);
    EXPECT_EQ(nullptr, events[0].userData);
    EXPECT_EQ(0, events[0].userDataLen);
    EXPECT_TRUE(events[0].extraIsNull);

    EXPECT_EQ(AISDK_CMD_PUSH_MESSAGE, events[1].cmd);
    // The expected text comes from the SDK's own conversion, so this checks that it is passed on
    // unchanged, not how it looks.
    EXPECT_EQ(DaxManager::pushMessageJson(pushed, m), events[1].data);
}

TEST(PushedMessages, AreDroppedBeforeTheHostCallbackIsSet)
{
    // Needs a process in which no callback has been set yet. After another test of this program in
    // the same process, the early message would be delivered too and the count below would not
    // hold.
    ASSERT_EQ(0, AIPushManager::getInstance()->init());
    std::string cmd = "x";
    std::string early = "{\"n\":1}";
    AIPushManager::getInstance()->onReceivePushMessage(cmd, early);
    aisdkSetCallback(&HostRecorder::callback);
    std::string late = "{\"n\":2}";
    AIPushManager::getInstance()->onReceivePushMessage(cmd, late);
    ASSERT_TRUE(HostRecorder::instance().waitFor(1));
    const std::vector<HostEvent> events = HostRecorder::instance().events();
    // Delivery keeps the order, so by the time the late message is there, an early one that had
    // been kept would have been recorded as well.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(late, events[0].data);
}

// One pushed command message, as the push service sends it.
Vexo::PushRsp pushedCommand(const std::string &cmd, const std::string &scene)
{
    // The message is wrapped in layers, each serialized into a byte field of the next: the
    // DelayedAIMessage into vCmdParam, the CmdMsg into vMsgData, and that entry goes into the
    // response. The receiver has to undo them in reverse order.
    Vexo::CmdMsg msg;
    msg.sCmd = cmd;
    const std::vector<char> param = qif::bexSerialize2(message(scene));
    msg.vCmdParam.assign(param.begin(), param.end());
    Vexo::PushData data;
    data.sAppId = "app";
    data.iMsgId = 1;
    data.cMsgType = 3;
    const std::vector<char> bytes = qif::bexSerialize2(msg);
    data.vMsgData.assign(bytes.begin(), bytes.end());
    Vexo::PushRsp rsp;
    rsp.vPushData.push_back(data);
    return rsp;
}

// The key of encrypted pushes comes from the deployment's config.conf, in
// the form the account cache's key takes; a refused value empties it, and
// no value reaches the log.
TEST(PushedMessages, EncryptedOnesNeedTheKeyOfTheConfigurationFile)
{
    const std::string pushKey = "0123456789abcdef";
    // It is 16 characters long too, so in the first case the frame is refused for the wrong key
    // and not for the key's length.
    const std::string earlier = "an-earlier-key-1"; // what the program had set
    // An absent entry and a refused one differ: the first leaves the earlier key in place, the
    // second empties it. The lengths 15 and 17 lie on both sides of the accepted 16. The last two
    // values are 16 bytes long, so it is their characters that get them refused.
    struct Case {
        const char *what;
        std::string entry; // the <push> block's line; "" for no block
        std::string key;   // the key afterwards
    } cases[] = {
        {"no entry", "", earlier},
        {"16 printable characters", "encrypt_key=" + pushKey, pushKey},
        {"too short", "encrypt_key=short-push-key", ""},
        {"one character short", "encrypt_key=" + pushKey.substr(0, 15), ""},
        {"too long", "encrypt_key=" + pushKey + "X", ""},
        {"a control character", "encrypt_key=0123456\t89abcdef", ""},
        {"not ASCII", "encrypt_key=0123456789abcd\xc3\xa9", ""},
    };
    fakecloud::FakeCloud fake;
    coretest::pointAt(fake, 2000, 3600000);
    coretest::refuseGuids(fake);
    testsupport::TempDir dir;
    // Lines reach the file at once.
    aisdkSetConfig(AISDK_CONFIG_SYNC_LOG, "1");
    aisdkSetCallback(&HostRecorder::callback);
    // Built once, under pushKey. Only the case whose file supplies that key can read it; the
    // others must not raise an event from it.
    const std::string frame =
        fakepush::FakePushProxy::replyFrame(pushedCommand("sync", "alarm"), pushKey);
    for (const Case &c : cases) {
        // Set anew for each case. Without this the key left by the previous case would remain, and
        // an empty key would not prove that the refusal had cleared it.
        push::PushSettings::setDaxEncryptKey(earlier);
        dir.write("config.conf", c.entry.empty()
                                     ? "<conf>\n</conf>\n"
                                     : "<conf>\n<push>\n" + c.entry + "\n</push>\n</conf>\n");
        // Each round initialises the SDK again in the same process, which makes it read the file
        // just written.
        ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1")) << c.what;
        EXPECT_EQ(c.key, push::PushSettings::get().daxEncryptKey) << c.what;
        HostRecorder::instance().clear();
        // notifyPushResponse takes a writable buffer, so it gets a copy and the frame stays intact
        // for the next case.
        std::string copy = frame;
        try {
            push::PushManager::getInstance()->notifyPushResponse(&copy[0],
                                                                 static_cast<int>(copy.size()));
        } catch (const std::exception &) {
            // Under another key the payload does not decrypt: a bad frame.
        }
        if (c.key == pushKey) {
            ASSERT_TRUE(HostRecorder::instance().waitFor(1)) << c.what;
            const HostEvent e = HostRecorder::instance().events()[0];
            EXPECT_EQ(AISDK_CMD_PUSH_MESSAGE, e.cmd);
            EXPECT_EQ(DaxManager::pushMessageJson("sync", message("alarm")), e.data);
        } else {
            // Events are delivered in order: one raised after the frame
            // comes after anything the frame raised.
            std::string cmd = "marker";
            std::string json = "{}";
            AIPushManager::getInstance()->onReceivePushMessage(cmd, json);
            ASSERT_TRUE(HostRecorder::instance().waitFor(1)) << c.what;
            const std::vector<HostEvent> events = HostRecorder::instance().events();
            // Exactly the marker: a second event would mean that the frame was accepted under a
            // key that should not open it.
            ASSERT_EQ(1u, events.size()) << c.what;
            EXPECT_EQ("{}", events[0].data) << c.what;
        }
    }
    coretest::settleGuidRequests(fake);
    const std::string log = dir.read("log/AI/SDK_1.10.18051206/AI.SDK_1.10.18051206.log");
    const std::string refusal = "push encrypt_key refused: not 16 printable characters";
    size_t refusals = 0;
    // Moving on by one character after a match finds the next one and ends the loop when there is
    // none.
    for (size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) {
        ++refusals;
    }
    // Five of the seven cases expect an empty key, and each of them logs one refusal; the absent
    // entry logs none.
    EXPECT_EQ(5u, refusals);
    // The refused values are searched for as well as the accepted key. The value that is too long
    // begins with pushKey, so the search for pushKey covers it.
    for (const std::string &secret :
         {pushKey, earlier, std::string("short-push-key"), std::string("0123456\t89abcdef"),
          std::string("0123456789abcd\xc3\xa9")}) {
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    }
}

} // namespace
