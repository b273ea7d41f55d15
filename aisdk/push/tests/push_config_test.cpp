// The configuration server's two clients against the fake server: the
// request base (framing, server per environment, outcomes), the push-proxy
// list and the device token.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/ConfigManager.h"
#include "core/PushConfig.h"
#include "core/RegisterManager.h"
#include "core/UserInfo.h"
#include "fakepush/fake_push_config.h"
#include "testsupport/wait_real.h"

namespace {

// All three request kinds are compared with these 32 characters as text, so this client sends the
// GUID in vGuid undecoded.
const std::string kGuid = "00112233445566778899aabbccddeeff";

// Records outcomes in arrival order, so a test can compare the whole history and notice an extra
// call as well as a missing one. The lock lets the test read while an outcome is reported from
// another thread.
class RecordingCallback : public push::IConfigCallback {
  public:
    void onFindSysNetProblem() override { note("netProblem"); }
    void onCanntConnectAnySvr() override { note("noServer"); }
    void onConfigComplete() override { note("complete"); }

    // Returns the whole history once at least n outcomes are in, or whatever has come after 30
    // seconds. A time-out is not signalled separately: it shows up as a mismatch in the caller's
    // comparison, and so does an outcome too many that is already recorded.
    std::vector<std::string> waitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(30), [&] { return _calls.size() >= n; });
        return _calls;
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _calls;
    }

  private:
    void note(const char *what)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back(what);
        _changed.notify_all();
    }
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _calls; // guarded by _mutex
};

// Points both environments at the fake with a short HTTP time-out.
class ConfigServer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The settings are process-wide. This copy is what TearDown puts back; the changes go into
        // a second copy and take effect with set.
        _saved = push::PushSettings::get();
        push::PushSettings s = _saved;
        fakepush::FakePushConfig::pointAt(s, fake.port());
        s.httpTimeoutMs = 500;
        push::PushSettings::set(s);
        push::PushConfig::getInstance()->setGuid(kGuid);
        push::PushConfig::getInstance()->setXua("QV=3&VE=1");
        // A test may leave another environment behind, as the environment test ends on 2, so each
        // test starts again from 0.
        push::PushConfig::getInstance()->envType = 0;
        push::ConfigManager::getInstance()->init(&callback);
    }
    void TearDown() override
    {
        // The manager is a singleton and outlives the fixture, while the callback is a member of
        // it, so the pointer is withdrawn before the fixture is destroyed.
        push::ConfigManager::getInstance()->init(nullptr);
        push::PushSettings::set(_saved);
    }

    fakepush::FakePushConfig fake;
    RecordingCallback callback;
    push::PushSettings _saved;
};

// Builds the complete packet body of a list answer, with the record under the attribute name
// stIPListRsp. The same bytes can be handed straight to parseIpListRsp or onResponse, so the
// parsing tests need no round trip to the server.
std::string listReply(const std::vector<Vexo::JoinIPInfo> &entries)
{
    Vexo::IPListRsp rsp;
    rsp.vJoinIPInfo = entries;
    rsp.sClientIp = "10.0.0.7";
    return fakepush::FakePushConfig::packetBody("vexologin", "getIpList", "stIPListRsp", rsp);
}

// The key a list is stored under is not eNetType itself: in the table below, net type 1 is read
// back as type 0, and net type 0 with APN 3 as type 3.
Vexo::JoinIPInfo entry(int kind, int netType, int apn, const std::vector<std::string> &servers)
{
    Vexo::JoinIPInfo e;
    e.eIPType = kind;
    e.eNetType = netType;
    e.eApnType = apn;
    e.vIpList = servers;
    return e;
}

// The placeholder makes a missing list visible. When nothing is stored for the type, out is left
// alone and "untouched" comes back; a stored list replaces it.
std::vector<std::string> listOf(int netType)
{
    std::vector<std::string> out{"untouched"};
    push::UserInfo::getInstance()->getIpPortByCurApn(push::SVR_TYPE_PUSH, netType, out);
    return out;
}

} // namespace

TEST(ShortConnBase, BodyIsTheWholeLengthThenThePacket)
{
    // Pad one attribute until the encoded packet is exactly 100 bytes.
    bool found = false;
    // The overhead of the encoding need not be known: paddings from 0 to 99 are tried until one
    // gives a packet of exactly 100 bytes.
    for (size_t pad = 0; pad < 100 && !found; ++pad) {
        dax::UniPacket packet;
        packet.setVersion(3);
        packet.setServantName("vexologin");
        packet.setFuncName("getIpList");
        Vexo::RegisteTokenReq padding;
        padding.sXua.assign(pad, 'a');
        packet.put("x", padding);
        qif::BexOutputStream<qif::BufferWriter> os;
        packet.doEncode(os);
        if (os.getLength() != 100) {
            continue;
        }
        found = true;
        const std::string body = push::ShortConnBase::frameBody(packet);
        // The length prefix counts itself: 4 + 100 = 104, which is 0x68 and goes out with the high
        // byte first. Counting the packet alone would give 0x64.
        ASSERT_EQ(104u, body.size());
        // The explicit 4 is needed because a string built from the literal alone would end at its
        // first zero byte and be empty.
        EXPECT_EQ(std::string("\x00\x00\x00\x68", 4), body.substr(0, 4));
        EXPECT_EQ(std::string(os.getBuffer(), os.getLength()), body.substr(4));
    }
    // The checks above sit inside the loop, so without this the test would pass unnoticed if no
    // padding gave 100 bytes.
    EXPECT_TRUE(found);
}

TEST_F(ConfigServer, EachEnvironmentPostsToItsServerWithTheBareHostHeader)
{
    // With a second server for production, the place where a request lands shows which port was
    // chosen: environment 0 goes here, 1 and 2 to the fixture's server.
    fakepush::FakePushConfig production;
    push::PushSettings s = push::PushSettings::get();
    s.configPortProduction = production.port();
    push::PushSettings::set(s);
    fake.setWifiProxies({"10.1.1.1:8000"});
    production.setWifiProxies({"10.1.1.1:8000"});
    struct Case {
        int env;
        fakepush::FakePushConfig *server;
    } cases[] = {{0, &production}, {1, &fake}, {2, &fake}};
    size_t done = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env);
        push::PushConfig::getInstance()->envType = c.env;
        // Environments 1 and 2 share a server, so the count is taken anew for each case: for
        // environment 2 it is already 1, and the wait is for 2.
        const size_t before = c.server->requests().size();
        push::ConfigManager::getInstance()->startGetConfig();
        ASSERT_TRUE(c.server->waitForRequests(before + 1));
        ++done;
        // The history grows over the cases, hence the comparison with done copies. Waiting for the
        // outcome, not just the request, ends one exchange before the next starts.
        EXPECT_EQ(std::vector<std::string>(done, "complete"), callback.waitFor(done));
        const fakepush::ConfigRequest r = c.server->requests().back();
        EXPECT_EQ("127.0.0.1", r.header("host"));
        EXPECT_EQ("vexologin", r.servant);
        EXPECT_EQ("getIpList", r.function);
        const Vexo::IPListReq req = r.get<Vexo::IPListReq>("stIPListReq");
        EXPECT_EQ(kGuid, std::string(req.vGuid.begin(), req.vGuid.end()));
        EXPECT_EQ((std::vector<int>{1, 2}), req.vIPType);
        EXPECT_EQ(1, req.bNeedAllIp);
        EXPECT_EQ(3, r.packet().getVersion());
    }
    EXPECT_EQ(push::ShortConnBase::STATUS_ANSWERED, push::ConfigManager::getInstance()->status());
}

// The cases share one process-wide store and build on each other: the kind 1 case expects the list
// the first case stored, and the empty-list case expects the one stored under 3. Reordering them
// changes the expected values.
TEST_F(ConfigServer, ListEntriesAreStoredByNetworkKindAndOnlyWhenUsable)
{
    push::ConfigManager *mgr = push::ConfigManager::getInstance();
    struct Case {
        const char *what;
        std::vector<Vexo::JoinIPInfo> entries;
        int netType;
        std::vector<std::string> expected; // {"untouched"}: none stored
    } cases[] = {
        {"kind 2 Wi-Fi, in reply order",
         {entry(2, 1, 0, {"a.example:80", "10.0.0.2:443"})},
         0,
         {"a.example:80", "10.0.0.2:443"}},
        {"kind 1 is not kept",
         {entry(1, 1, 0, {"b.example:80"})},
         0,
         {"a.example:80", "10.0.0.2:443"}},
        {"mobile APN kind 3", {entry(2, 0, 3, {"c.example:1"})}, 3, {"c.example:1"}},
        {"no list for kind 4", {}, 4, {"untouched"}},
        {"APN kinds 9 and 0 are not kept",
         {entry(2, 0, 9, {"d:1"}), entry(2, 2, 0, {"d:1"})},
         9,
         {"untouched"}},
        {"an empty list keeps the older one", {entry(2, 0, 3, {})}, 3, {"c.example:1"}},
        {"the last entry of a key wins",
         {entry(2, 0, 5, {"e.example:1"}), entry(2, 0, 5, {"f.example:2"})},
         5,
         {"f.example:2"}},
        {"malformed servers are dropped",
         {entry(2, 0, 6,
                {"nohost", ":80", "g.example:", "g.example:0", "g.example:65536", "g.example:80x",
                 "bad host:1", "g.example:65535", "h/x:1"})},
         6,
         {"g.example:65535"}},
        {"a list of only malformed servers stores nothing",
         {entry(2, 0, 7, {"x:99999"})},
         7,
         {"untouched"}},
    };
    size_t completes = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string reply = listReply(c.entries);
        mgr->parseIpListRsp(reply);
        // The reply is parsed on this thread, so the outcome is already recorded and no wait is
        // needed. A reply that decodes counts as complete even when none of its entries is stored.
        EXPECT_EQ(++completes, callback.calls().size());
        // Of the nine servers in the malformed case one is left: port 65535 is still accepted,
        // while 0 and 65536 fall just outside the range.
        EXPECT_EQ(c.expected, listOf(c.netType));
    }
    EXPECT_EQ(std::vector<std::string>(completes, "complete"), callback.calls());
}

TEST_F(ConfigServer, ProxiesOutsideTheAllowedSuffixesAreDropped)
{
    push::PushSettings s = push::PushSettings::get();
    // The suffix has to match the end of the host, before the port. The third server below
    // contains the same name but ends differently, so it is dropped, and the kept ones stay in
    // reply order.
    s.proxyHostSuffixes = {".zelvox.net"};
    push::PushSettings::set(s);
    std::string reply = listReply({entry(
        2, 0, 8,
        {"p1.zelvox.net:443", "evil.example:443", "zelvox.net.evil:1", "p2.zelvox.net:80"})});
    push::ConfigManager::getInstance()->parseIpListRsp(reply);
    EXPECT_EQ((std::vector<std::string>{"p1.zelvox.net:443", "p2.zelvox.net:80"}), listOf(8));
}

TEST_F(ConfigServer, ReplyThatDoesNotDecodeIsANetworkProblemAndChangesNoList)
{
    // The store outlives the fixture and may hold a list from an earlier test, so the check is
    // against the state found here, not against an empty one.
    const std::vector<std::string> before = listOf(0);
    // Three bytes, then a packet without the list attribute.
    fake.scriptRawReplies(
        {"abc", fakepush::FakePushConfig::packetBody("vexologin", "getIpList", "other", 1)});
    push::ConfigManager *mgr = push::ConfigManager::getInstance();
    mgr->startGetConfig();
    EXPECT_EQ(std::vector<std::string>{"netProblem"}, callback.waitFor(1));
    mgr->startGetConfig();
    EXPECT_EQ((std::vector<std::string>{"netProblem", "netProblem"}), callback.waitFor(2));
    EXPECT_EQ(push::ShortConnBase::STATUS_FAILED, mgr->status());
    EXPECT_EQ(before, listOf(0));
    std::string shortReply = "abc";
    // Called directly, the parser throws on bytes it cannot decode; on the path through
    // startGetConfig the same failure arrives as a netProblem outcome.
    EXPECT_THROW(mgr->parseIpListRsp(shortReply), std::runtime_error);
}

TEST_F(ConfigServer, NoAnswerOrNoHostEndsInOneNetworkProblem)
{
    push::ConfigManager *mgr = push::ConfigManager::getInstance();
    fake.setSilent(true);
    mgr->startGetConfig();
    EXPECT_EQ(std::vector<std::string>{"netProblem"}, callback.waitFor(1));
    // A late reply after the time-out is dropped.
    mgr->onResponse(false, listReply({}));
    // An empty host is a request that cannot be sent, yet it still ends in an outcome of its own,
    // the second netProblem.
    mgr->startDoReq("", 8080);
    EXPECT_EQ(push::ShortConnBase::STATUS_FAILED, mgr->status());
    EXPECT_EQ((std::vector<std::string>{"netProblem", "netProblem"}), callback.waitFor(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // After the pause there is still one outcome for each of the two requests. The reply handed in
    // after the time-out would otherwise have added a "complete".
    EXPECT_EQ(2u, callback.calls().size());
}

TEST_F(ConfigServer, TokenIsRequestedKeptAndReleased)
{
    push::RegisterManager *reg = push::RegisterManager::getInstance();
    // The fake server is new for this test, so these totals start from 0 and can be compared with
    // exact numbers at each step.
    auto tokenRequests = [&] { return fake.requestsOf("getToken").size(); };
    auto wait = [](const std::function<bool()> &ready) {
        return testsupport::wait_until_real(ready, std::chrono::seconds(30));
    };

    // Nothing held: nothing sent.
    EXPECT_EQ(0, reg->doUnRegister());
    EXPECT_FALSE(reg->hasToken());

    // A non-zero iRet still hands over the token.
    fake.setToken("tok-1", 7);
    reg->doRegister();
    // The server sees the request before the client has handled the answer, so the wait is for the
    // token itself and not for the request count.
    ASSERT_TRUE(wait([&] { return reg->hasToken(); }));
    const fakepush::ConfigRequest asked = fake.requestsOf("getToken").back();
    EXPECT_EQ("pushregister", asked.servant);
    const Vexo::RegisteTokenReq req = asked.get<Vexo::RegisteTokenReq>("stReq");
    EXPECT_EQ(kGuid, std::string(req.vGuid.begin(), req.vGuid.end()));
    EXPECT_EQ("QV=3&VE=1", req.sXua);
    EXPECT_EQ(push::PushSettings::get().packageName, req.sPackageName);

    // A reply that does not decode keeps the token.
    fake.scriptRawReplies({"ab"});
    reg->doRegister();
    // Two waits are needed: the count shows that the second request went out, the status that its
    // reply was handled. Only after both does hasToken say anything about the bad reply.
    ASSERT_TRUE(wait([&] { return tokenRequests() == 2u; }));
    ASSERT_TRUE(wait([&] { return reg->status() == push::ShortConnBase::STATUS_FAILED; }));
    EXPECT_TRUE(reg->hasToken());

    // The release carries the held token; its reply clears it.
    EXPECT_EQ(0, reg->doUnRegister());
    ASSERT_TRUE(wait([&] { return !reg->hasToken(); }));
    const Vexo::UnregisteTokenReq release =
        fake.requestsOf("disableToken").back().get<Vexo::UnregisteTokenReq>("stReq");
    EXPECT_EQ("tok-1", release.sToken);
    EXPECT_EQ(kGuid, std::string(release.vGuid.begin(), release.vGuid.end()));
    // The call at the top, made with nothing held, also returned 0; had it sent a release, this
    // count would be 2.
    EXPECT_EQ(1u, fake.requestsOf("disableToken").size());

    // An empty token leaves none held.
    fake.setToken("", 0);
    reg->doRegister();
    ASSERT_TRUE(wait([&] { return tokenRequests() == 3u; }));
    // An empty token is a proper answer, not a failure, so the status ends as answered although
    // nothing is held.
    ASSERT_TRUE(wait([&] { return reg->status() == push::ShortConnBase::STATUS_ANSWERED; }));
    EXPECT_FALSE(reg->hasToken());
}
