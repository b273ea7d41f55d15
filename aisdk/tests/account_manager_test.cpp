// The account: its encrypted cache, the host forms (record, client id,
// JSON), the hand-over to the cloud layer and the relation report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "AILClientSDK.h"
#include "account/aisdk_account_manager.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/tempdir.h"
#include "util/ku_tea.h"

#include <json/json.h>

using AISDK::AccountManager;
using coretest::HostEvent;
using coretest::HostRecorder;

namespace {

// The key the tests expect when the configuration names no usable one. It must equal the manager's
// built-in key, or cache() gives the failure marker instead of text.
const std::string kDefaultKey = "zv-account-cache";

// A copy of the host record that owns its strings, so accounts can be compared after later calls
// have replaced the handed-out texts. Brace lists follow the field order: the refresh token comes
// before the access token.
struct Account {
    std::string appId, openId, refreshToken, accessToken, ybId;
    int expireTime;
    int type;
    int isNeedRefresh;
    bool operator==(const Account &o) const
    {
        return appId == o.appId && openId == o.openId && refreshToken == o.refreshToken &&
               accessToken == o.accessToken && ybId == o.ybId && expireTime == o.expireTime &&
               type == o.type && isNeedRefresh == o.isNeedRefresh;
    }
};

// Lets GoogleTest print both accounts when a comparison fails. The access token is printed before
// the refresh token here, unlike the field order.
std::ostream &operator<<(std::ostream &os, const Account &a)
{
    return os << a.type << "," << a.appId << "," << a.openId << "," << a.accessToken << ","
              << a.refreshToken << "," << a.ybId << "," << a.expireTime << "," << a.isNeedRefresh;
}

// aisdkGetAccount as a copy; type 0 when it returns non-zero.
Account hostAccount()
{
    AISDKAccount raw = {};
    if (aisdkGetAccount(&raw) != 0) {
        return Account{"", "", "", "", "", 0, 0, 0};
    }
    return Account{raw.appId, raw.openId,     raw.refreshToken, raw.accessToken,
                   raw.ybId,  raw.expireTime, raw.type,         raw.isNeedRefresh};
}

// Passes the C strings of the record straight to the host call and hands back its code, 0 for
// stored and 9 for refused in the tests below.
int setHostAccount(const Account &a)
{
    return aisdkSetAccount(a.type, a.appId.c_str(), a.openId.c_str(), a.refreshToken.c_str(),
                           a.accessToken.c_str(), a.ybId.c_str(), a.expireTime, a.isNeedRefresh);
}

std::string clientId()
{
    char *out = nullptr;
    if (aisdkGetAccountClientId(&out) != 0) {
        return "<none>";
    }
    std::string id = out;
    // The client id is handed over to the caller and released with free().
    free(out);
    return id;
}

// The result of TeaDecrypt is not looked at: with the wrong key the marker stays in place, and the
// key tests compare against it.
std::string decrypt(const std::string &cipher, const std::string &key = kDefaultKey)
{
    std::string plain = "<undecryptable>";
    ZQTeaHelper::TeaDecrypt(key, cipher.data(), static_cast<int>(cipher.size()), plain);
    return plain;
}

// Builds a cache file as an earlier run would have left it, under the built-in key or another one.
std::string encrypt(const std::string &plain, const std::string &key = kDefaultKey)
{
    std::string cipher;
    ZQTeaHelper::TeaEncrypt(key, plain.data(), static_cast<int>(plain.size()), cipher);
    return cipher;
}

class AccountTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The SDK is pointed at the fake before init() runs, and the host callback is in place
        // before the first event.
        coretest::pointAt(fake, 2000, 3600000);
        coretest::refuseGuids(fake);
        aisdkSetCallback(&HostRecorder::callback);
    }
    void TearDown() override { coretest::settleGuidRequests(fake); }
    void init(const std::string &configText = "")
    {
        // Written before aisdkInit(), because the configuration and its key are read there.
        if (!configText.empty()) {
            dir.write("config.conf", configText);
        }
        ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
        // Forgets events raised by the start-up, so that waitFor(1) and events()[0] refer to what
        // the test itself caused.
        HostRecorder::instance().clear();
    }
    std::string cache() { return decrypt(dir.read("guess.conf")); }

    // The n-th client-state report the fake received.
    SmartService::ReportEndStateRequest endState(size_t n)
    {
        // Reports arrive on other threads, so this polls up to 3000 times with 10 ms pauses, about
        // 30 seconds. The list is rebuilt each round; without the clear the same reports would be
        // counted again. n starts at 0, so endState(1) is the second report.
        std::vector<SmartService::ReportEndStateRequest> found;
        for (int i = 0; i < 3000 && found.size() <= n; ++i) {
            found.clear();
            for (const fakecloud::Request &r : fake.requests()) {
                SmartService::ReportEndStateRequest req;
                if (r.function == "reportEndState" && r.get("request", req)) {
                    found.push_back(req);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a method that returns a
        // value. An empty request is returned so that the test goes on to its own checks.
        EXPECT_GT(found.size(), n);
        return found.size() > n ? found[n] : SmartService::ReportEndStateRequest();
    }

    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
};

TEST_F(AccountTest, TheCacheIsTheDomainTextEncryptedUnderTheKeyAndOwnerOnly)
{
    init();
    ASSERT_EQ(0, setHostAccount({"app-1", "open-1", "refresh-1", "access-1", "yb-1", 7200, 4, 0}));
    // Host type 4 is kept as 7 on line a. The access token stands on line d and the refresh token
    // on line e, the reverse of the order in the brace list.
    EXPECT_EQ("<guess>\n"
              "a=7\n"
              "b=app-1\n"
              "c=open-1\n"
              "d=access-1\n"
              "e=refresh-1\n"
              "f=yb-1\n"
              "g=7200\n"
              "h=0\n"
              "</guess>\n",
              cache());
    // The permission bits must be exactly 0600, read and write for the owner alone, and no
    // temporary file may remain beside the cache.
    struct stat st = {};
    ASSERT_EQ(0, stat(dir.file("guess.conf").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_FALSE(dir.exists("guess.conf.tmp"));
}

TEST_F(AccountTest, HostTypesAreStoredInTheirOwnFormAndReadBack)
{
    init();
    struct Case {
        int host;
        const char *storedLine;
        // The word that opens the client id.
        const char *word; // nullptr: no client id
    } cases[] = {
        {1, "a=4\n", nullptr},
        {2, "a=2\n", "JQ,"},
        {3, "a=1\n", "PHONENUMBER,"},
        {4, "a=7\n", "ZQOPEN,"},
    };
    // Each type goes through both forms: host type 3, for example, is written as 1 but must come
    // back from aisdkGetAccount() as 3.
    for (const Case &c : cases) {
        const Account a{"app", "open", "rt", "at", "yb", 60, c.host, 0};
        ASSERT_EQ(0, setHostAccount(a));
        EXPECT_NE(std::string::npos, cache().find(c.storedLine)) << c.host;
        EXPECT_EQ(a, hostAccount());
        // Host type 1 has no word of its own, so asking for a client id fails although an account
        // is set.
        if (c.word == nullptr) {
            EXPECT_EQ("<none>", clientId());
        } else {
            EXPECT_EQ(0u, clientId().find(c.word)) << clientId();
        }
    }
    // Unknown types and missing ids leave the account as it was.
    const Account before = hostAccount();
    // Host types run from 1 to 4; 0 and 5 are the values just outside.
    EXPECT_EQ(9, setHostAccount({"app", "open", "rt", "at", "yb", 60, 0, 0}));
    EXPECT_EQ(9, setHostAccount({"app", "open", "rt", "at", "yb", 60, 5, 0}));
    EXPECT_EQ(9, setHostAccount({"", "open", "rt", "at", "yb", 60, 2, 0}));
    EXPECT_EQ(9, setHostAccount({"app", "", "rt", "at", "yb", 60, 2, 0}));
    // A null app id gets the same answer as an empty one.
    EXPECT_EQ(9, aisdkSetAccount(2, nullptr, "open", "rt", "at", "yb", 60, 0));
    EXPECT_EQ(before, hostAccount());
}

TEST_F(AccountTest, ExpiryIsClampedAndNegativeBecomesZero)
{
    init();
    const struct {
        long long in;
        // The fourth case is 4294967301, which would turn into 5 if it were simply cut to 32 bits;
        // the expected value is INT_MAX. LLONG_MIN covers the far end of the negative range, where
        // the result is 0.
        int stored;
    } cases[] = {{-5, 0}, {0, 0}, {7200, 7200}, {4294967296LL + 5, INT_MAX}, {LLONG_MIN, 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(0, aisdkSetAccount(4, "app", "open", "rt", "at", "yb", c.in, 0));
        EXPECT_EQ(c.stored, hostAccount().expireTime) << c.in;
    }
}

TEST_F(AccountTest, AClientIdReadsBackToTheSameAccountEvenWithoutYbId)
{
    init();
    // Three types, two yb ids and two refresh flags give twelve round trips. Type 1 is left out
    // because it has no client id.
    for (int type : {2, 3, 4}) {
        for (const char *yb : {"yb-9", ""}) {
            for (int refresh : {0, 1}) {
                const Account a{
                    "app-" + std::to_string(type), "open", "rt", "at", yb, 3600, type, refresh};
                ASSERT_EQ(0, setHostAccount(a));
                const std::string id = clientId();
                // Cleared in between, so that the comparison cannot succeed on the account that
                // was set before.
                aisdkClearAccount();
                // The refresh flag is not part of the client id and has to be passed again beside
                // it.
                ASSERT_EQ(0, aisdkSetAccountByClientId(id.c_str(), refresh)) << id;
                EXPECT_EQ(a, hostAccount()) << id;
            }
        }
    }
}

TEST_F(AccountTest, MalformedOrHostileClientIdsAreRefusedAndChangeNothing)
{
    init();
    ASSERT_EQ(0, setHostAccount({"app", "open", "rt", "at", "yb", 60, 4, 0}));
    const Account before = hostAccount();
    // The decrypted text is kept as well as the record, so a refused id that still rewrote the
    // file would be noticed.
    const std::string kept = cache();
    // The fields are word, app id, open id, access token, refresh token, yb id and expiry, with
    // product id and serial number as an optional pair. Each case spoils one thing in an otherwise
    // good id.
    const char *cases[] = {
        "ZQOPEN,app,open,,rt,yb,60",             // empty access token
        "ZQOPEN,,open,at,rt,yb,60",              // empty app id
        "ZQOPEN,app,open,at,,yb,60",             // empty refresh token
        "ZQOPEN,app,open,at,rt,yb",              // six fields
        "QQ,app,open,at,rt,yb,60",               // unknown word
        "ZQOPEN,app,open,at\na=2,rt,yb,60",      // a line break into the cache
        "ZQOPEN,app,open,at,rt,yb,60,p<1>,sn-1", // product id into the device file
        "ZQOPEN,app,open,at,rt,yb,60,p-1,sn\r1",
    };
    for (const char *id : cases) {
        EXPECT_EQ(9, aisdkSetAccountByClientId(id, 0)) << id;
        EXPECT_EQ(before, hostAccount()) << id;
        EXPECT_EQ(kept, cache()) << id;
    }
    EXPECT_EQ("", AILCSDK::getProductId());
}

TEST_F(AccountTest, DeviceDataOfAClientIdIsAppliedOnlyWhenBothValuesDiffer)
{
    init();
    ASSERT_TRUE(AILCSDK::setDeviceInfo("prod-1", "sn-1"));
    struct Case {
        const char *tail;
        const char *product;
        const char *serial;
    } cases[] = {
        {",prod-2,sn-1", "prod-1", "sn-1"}, // same serial: nothing
        {",prod-1,sn-2", "prod-1", "sn-1"}, // same product: nothing
        {",prod-2,sn-2", "prod-2", "sn-2"},
    };
    // The cases build on each other: the first two must leave prod-1 and sn-1 in place, and only
    // the third, where both differ, replaces the pair. The account part is accepted every time.
    for (const Case &c : cases) {
        const std::string id = std::string("JQ,app,open,at,rt,,60") + c.tail;
        ASSERT_EQ(0, aisdkSetAccountByClientId(id.c_str(), 0)) << id;
        EXPECT_EQ(c.product, AILCSDK::getProductId()) << id;
        EXPECT_EQ(c.serial, AILCSDK::getDeviceSerialNumber()) << id;
    }
    // The new serial number has to reach the device file too, not only the values in memory.
    EXPECT_NE(std::string::npos, dir.read("device_info.conf").find("sn-2"));
}

TEST_F(AccountTest, AHostileTokenIsRefusedAndTheAccountTypeStays)
{
    init();
    ASSERT_EQ(0, setHostAccount({"app", "open", "rt", "at", "yb", 60, 4, 0}));
    const Account before = hostAccount();
    // The third text is built with an explicit length of 4, as a plain literal would end at its
    // zero byte and look like a valid token.
    for (const std::string &bad :
         {std::string("at\na=2"), std::string("at\r"), std::string("at\0x", 4)}) {
        // Calls the manager directly: the host function takes C strings, so the part after a zero
        // byte would be lost before the check. Each bad text is tried as access token and then as
        // refresh token.
        EXPECT_EQ(9, AccountManager::getInstance()->setAccount(4, "app", "open", "rt", bad, "yb",
                                                               60, false));
        EXPECT_EQ(9, AccountManager::getInstance()->setAccount(4, "app", "open", bad, "at", "yb",
                                                               60, false));
    }
    EXPECT_EQ(9, aisdkSetAccount(4, "app\n", "open", "rt", "at", "yb", 60, 0));
    EXPECT_EQ(9, aisdkSetAccount(4, "app", "open", "rt", "at", "yb\nh=1", 60, 0));
    EXPECT_EQ(before, hostAccount());
    // The type line is checked in the file itself, because a line break let through could have
    // added a second a= line.
    EXPECT_NE(std::string::npos, cache().find("a=7\n"));
}

TEST_F(AccountTest, ClearingLeavesTheEmptyRecordInTheCache)
{
    init();
    ASSERT_EQ(0, setHostAccount({"app", "open", "rt", "at", "yb", 60, 2, 0}));
    aisdkClearAccount();
    AISDKAccount raw = {};
    EXPECT_EQ(2, aisdkGetAccount(&raw));
    EXPECT_EQ("<none>", clientId());
    // Clearing does not delete the file: it writes a record of type -1 with empty texts, expiry 0
    // and the refresh flag at 1.
    EXPECT_EQ("<guess>\na=-1\nb=\nc=\nd=\ne=\nf=\ng=0\nh=1\n</guess>\n", cache());
}

TEST_F(AccountTest, HandedOutTextsStayUntilTheNextCall)
{
    init();
    ASSERT_EQ(0, setHostAccount({"app-1", "open-1", "rt-1", "at-1", "yb-1", 60, 4, 0}));
    AISDKAccount first = {};
    ASSERT_EQ(0, aisdkGetAccount(&first));
    ASSERT_EQ(0, setHostAccount({"app-2", "open-2", "rt-2", "at-2", "yb-2", 60, 2, 0}));
    // The first record still points at the old texts although the account has changed. Only the
    // next aisdkGetAccount() may replace them, so first is not read after that.
    EXPECT_STREQ("app-1", first.appId);
    EXPECT_STREQ("at-1", first.accessToken);
    AISDKAccount second = {};
    ASSERT_EQ(0, aisdkGetAccount(&second));
    EXPECT_STREQ("app-2", second.appId);
    EXPECT_EQ(2, second.type);
}

TEST_F(AccountTest, TheWholeCacheIsReadBackSoLongTokensSurviveARestart)
{
    init();
    // 3000 characters make the encrypted file longer than 1024 bytes, which the assertion below
    // confirms, so a reader that stops there would lose the end.
    const std::string token(3000, 't');
    ASSERT_EQ(0, setHostAccount({"app", "open", "rt", token, "yb", 60, 3, 0}));
    ASSERT_GT(dir.read("guess.conf").size(), 1024u);
    // Has to come before the write: clearing stores the empty record and would overwrite the
    // prepared cache. It also empties the memory, so the account below can only come from the
    // file.
    AccountManager::getInstance()->clearAccount();
    // What a restart reads: a cache written by the previous run.
    dir.write("guess.conf", encrypt("<guess>\na=1\nb=app\nc=open\nd=" + token +
                                    "\ne=rt\nf=yb\ng=60\nh=0\n</guess>\n"));
    AccountManager::getInstance()->loadLocalAccountInfo();
    EXPECT_EQ((Account{"app", "open", "rt", token, "yb", 60, 3, 0}), hostAccount());
    // A cache under another key loads as no account.
    dir.write("guess.conf", encrypt("<guess>\na=1\nb=app\nc=open\n</guess>\n", "0123456789abcdef"));
    AccountManager::getInstance()->loadLocalAccountInfo();
    // The account loaded just before must be gone too; an unreadable cache does not leave the old
    // one standing.
    EXPECT_FALSE(AISDK::AccountCenter::getInstance()->hasAccount());
}

TEST_F(AccountTest, TheDeploymentKeyFromTheConfigurationFolderEncryptsTheCache)
{
    init("<conf>\n<account>\nencrypt_key=0123456789abcdef\n</account>\n</conf>\n");
    ASSERT_EQ(0, setHostAccount({"app", "open", "rt", "at", "yb", 60, 4, 0}));
    const std::string cipher = dir.read("guess.conf");
    // The built-in key must fail on this file; otherwise the next check alone would not show which
    // key was used.
    EXPECT_EQ("<undecryptable>", decrypt(cipher));
    EXPECT_EQ(0u, decrypt(cipher, "0123456789abcdef").find("<guess>\na=7\n"));
}

TEST_F(AccountTest, AKeyOfTheWrongFormFallsBackToTheBuiltInOne)
{
    // Five characters are not a key the manager accepts, so the cache must open with the built-in
    // one.
    init("<conf>\n<account>\nencrypt_key=short\n</account>\n</conf>\n");
    ASSERT_EQ(0, setHostAccount({"app", "open", "rt", "at", "yb", 60, 4, 0}));
    EXPECT_EQ(0u, cache().find("<guess>\na=7\n"));
}

// A key of 16 printable characters replaces the built-in one; one character
// less or more leaves the built-in key. One case per process: the key is read
// at the first init.
struct KeyCase {
    const char *name;
    std::string key;
    bool taken;
};

// GoogleTest uses this to print the parameter, giving the short case name.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class AccountKeyTest : public AccountTest, public ::testing::WithParamInterface<KeyCase> {};

// Each case writes its key into the configuration and then opens the cache with the key that
// should be in force: lengths 15 and 17 with the built-in one, length 16 with its own.
TEST_P(AccountKeyTest, OnlySixteenPrintableCharactersReplaceTheBuiltInKey)
{
    const KeyCase &c = GetParam();
    init("<conf>\n<account>\nencrypt_key=" + c.key + "\n</account>\n</conf>\n");
    ASSERT_EQ(0, setHostAccount({"app", "open", "rt", "at", "yb", 60, 4, 0}));
    const std::string cipher = dir.read("guess.conf");
    EXPECT_EQ(0u, decrypt(cipher, c.taken ? c.key : kDefaultKey).find("<guess>\na=7\n"));
    // Checked only for a replaced key, since in the other cases the built-in key is the one that
    // opens the file.
    if (c.taken) {
        EXPECT_EQ("<undecryptable>", decrypt(cipher));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, AccountKeyTest,
                         ::testing::Values(KeyCase{"Fifteen", "0123456789abcde", false},
                                           KeyCase{"Sixteen", "0123456789abcdef", true},
                                           KeyCase{"Seventeen", "0123456789abcdef0", false}),
                         [](const ::testing::TestParamInfo<KeyCase> &info) {
                             // Becomes the end of the test's name, so it has to be unique and made
                             // of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(AccountTest, JsonFormsOfTheAccount)
{
    init();
    std::string reply;
    struct Case {
        const char *json;
        int ret;
        const char *reply;
    } cases[] = {
        {R"({"type":4,"appId":"a","openId":"o","accessToken":"at","refreshToken":"rt",)"
         R"("ybId":"y","expireTime":"90","isNeedRefresh":false})",
         0, "{\"msg\":\"Success.\",\"ret\":0}\n"},
        // Refused by setAccount for its empty openId: not "Success.".
        {R"({"type":4,"appId":"a"})", 2,
         "{\"msg\":\"Accout data format error. Some params are empty.\",\"ret\":2}\n"},
        {R"({"appId":"a","openId":"o"})", 2,
         "{\"msg\":\"Accout data format error. Some params are empty.\",\"ret\":2}\n"},
        {"not json", 2,
         "{\"msg\":\"Accout data format error. Some params are empty.\",\"ret\":2}\n"},
        {R"({"type":4,"appId":"a","openId":"o","isNeedRefresh":"yes"})", 2,
         "{\"msg\":\"Accout data format error.\",\"ret\":2}\n"},
    };
    AISDK::AccountCenter *center = AISDK::AccountCenter::getInstance();
    // The good account comes first and the refused ones after it, so the output read below also
    // shows that the refusals changed nothing.
    for (const Case &c : cases) {
        reply.clear();
        EXPECT_EQ(c.ret, center->setAccountByJson(c.json, reply)) << c.json;
        EXPECT_EQ(c.reply, reply) << c.json;
    }
    std::string out;
    center->getAccountInfoJson(out);
    // The JSON output carries the stored type: 4 went in and 7 comes out. The expiry is a text in
    // both directions.
    EXPECT_EQ("{\"accessToken\":\"at\",\"appId\":\"a\",\"expireTime\":\"90\",\"isNeedRefresh\":"
              "false,\"openId\":\"o\",\"refreshToken\":\"rt\",\"type\":7,\"ybId\":\"y\"}\n",
              out);
    aisdkClearAccount();
    // Without an account the method leaves its argument alone, which a text set beforehand makes
    // visible.
    out = "unchanged";
    center->getAccountInfoJson(out);
    EXPECT_EQ("unchanged", out);
}

TEST_F(AccountTest, RelationReportCarriesTheAccountAndEndsInOneEvent)
{
    init();
    // Only the address matters: it must come back unchanged in the event, together with the length
    // 3.
    int ud = 0;
    ASSERT_EQ(0, aisdkReportRelation("yb-guid-1", &ud, 3));
    // Without an account the report is still sent, with account type 0. The whole text is
    // compared, so the order of the fields counts too.
    EXPECT_EQ("{\"acctId\":\"\",\"acctType\":0,\"appId\":\"\",\"businessType\":"
              "\"E_REPORT_YBGUID_RELATION\",\"dsn\":\"\",\"guid\":"
              "\"00000000000000000000000000000000\",\"productId\":\"\",\"ybGuid\":\"yb-guid-1\"}\n",
              endState(0).sPayload);
    ASSERT_TRUE(HostRecorder::instance().waitFor(1));
    HostEvent e = HostRecorder::instance().events()[0];
    EXPECT_EQ(AISDK_CMD_RELATION_REPORTED, e.cmd);
    EXPECT_EQ(R"({"rc":0,"result":{"code":0,"data":""},"end":1,"debug":null})", e.data);
    EXPECT_EQ(&ud, e.userData);
    EXPECT_EQ(3, e.userDataLen);

    // With an account; the cloud layer carries it with the request.
    ASSERT_EQ(0, setHostAccount({"app-4", "open-4", "rt", "at-4", "yb", 60, 4, 0}));
    // Removes the first event, so that events()[0] below is the answer to the second report.
    HostRecorder::instance().clear();
    // From here on the fake answers with code 5 and a message, which must reach the host as an
    // error event carrying both.
    fake.setAnswer("AppLogicServer", "reportEndState",
                   [](const fakecloud::Request &, dax::UniPacket &answer) {
                       SmartService::ReportEndStateResponse rsp;
                       rsp.iReturnCode = 5;
                       rsp.sMessage = "refused";
                       answer.put("response", rsp);
                   });
    ASSERT_EQ(0, aisdkReportRelation("yb-guid-2", &ud, 3));
    // Index 1 is the second report, the one made with an account.
    const SmartService::ReportEndStateRequest req = endState(1);
    EXPECT_NE(std::string::npos,
              req.sPayload.find("\"acctId\":\"open-4\",\"acctType\":7,\"appId\":\"app-4\""));
    // The request's own account record uses two numberings: host type 4 is 2 as id type and 7 as
    // account type.
    EXPECT_EQ(2, req.stAccountBaseInfo.iIdType);
    EXPECT_EQ(7, req.stAccountBaseInfo.iAccountType);
    EXPECT_EQ("open-4", req.stAccountBaseInfo.sOpenId);
    ASSERT_TRUE(HostRecorder::instance().waitFor(1));
    e = HostRecorder::instance().events()[0];
    EXPECT_EQ(AISDK_CMD_RELATION_ERROR, e.cmd);
    EXPECT_EQ(R"({"rc": 1,"end": 1, "error":{"code": 5, "message": "refused"}})", e.data);

    AILCSDK::setAccessToken("");
    EXPECT_EQ(12, aisdkReportRelation("yb-guid-3", &ud, 3));
}

} // namespace

namespace {

TEST_F(AccountTest, CloudRecordsCarryEachTypeInItsOwnForm)
{
    init();
    // Three numberings of one type. Host type 2, for example, is stored as 2 but has id type 3 in
    // the base record.
    struct Case {
        int host;
        int stored;
        int baseType;
    } cases[] = {{1, 4, 1}, {2, 2, 3}, {3, 1, 4}, {4, 7, 2}};
    AccountManager *manager = AccountManager::getInstance();
    for (const Case &c : cases) {
        ASSERT_EQ(0, setHostAccount({"app", "open", "rt", "at", "yb", 60, c.host, 0}));
        const SmartService::AIAccountBaseInfo base = manager->getAIAccountBaseInfo();
        EXPECT_EQ(c.baseType, base.iIdType) << c.host;
        EXPECT_EQ(c.stored, base.iAccountType);
        EXPECT_EQ("open", base.sOpenId);
        EXPECT_EQ("at", base.sAccessToken);
        EXPECT_EQ("app", base.sAppId);
        const SmartService::AIAccountInfo info = manager->getAccountInfo();
        EXPECT_EQ("yb", info.sAccountId);
        EXPECT_EQ("open", info.stIdInfo.sOpenId);
        // A field of the same name as in the base record, but here it holds the host's number:
        // type 3 gives 3 here and 4 there.
        EXPECT_EQ(c.host, info.stIdInfo.iIdType);
        EXPECT_EQ(c.stored, info.iAccountType);
        EXPECT_EQ("at", info.stToken.sAccessToken);
        EXPECT_EQ("app", info.stToken.sAppId);
        EXPECT_EQ("open", info.stToken.sOpenId);
    }
    aisdkClearAccount();
    // With no account the two records differ: the base record says -1, the full one 0.
    EXPECT_EQ(-1, manager->getAIAccountBaseInfo().iIdType);
    EXPECT_EQ(0, manager->getAccountInfo().iAccountType);
}

TEST_F(AccountTest, AnAccountPushForTheStoredAccountReplacesItsTokens)
{
    init();
    ASSERT_EQ(0, setHostAccount({"app", "open", "rt", "at", "yb", 60, 4, 0}));
    // Builds a push with its nesting: the ticket is JSON text inside detail, and detail is itself
    // JSON text inside the document, so each level has to be parsed separately. App id, refresh
    // token and expiry are the same in every push.
    auto push = [](const std::string &acctId, const std::string &token) {
        Json::Value ticket(Json::objectValue);
        ticket["strAcctId"] = acctId;
        ticket["strAcctAppId"] = "app";
        ticket["strAccessToken"] = token;
        ticket["strRefreshToken"] = "rt-p";
        ticket["expiredTimeInSeconds"] = 900;
        Json::Value detail(Json::objectValue);
        detail["ticketInfo"] = Json::writeString(Json::StreamWriterBuilder(), ticket);
        Json::Value doc(Json::objectValue);
        doc["detail"] = Json::writeString(Json::StreamWriterBuilder(), detail);
        AccountManager::getInstance()->onReceiveAccount(
            "account", Json::writeString(Json::StreamWriterBuilder(), doc));
    };
    // A foreign account id, a token with a line break and an unreadable detail follow each other;
    // one comparison afterwards shows that none of them touched the account.
    push("someone-else", "at-x");
    push("open", "at\nb=evil"); // refused: would break the cache
    AccountManager::getInstance()->onReceiveAccount("account", "{\"detail\":\"not json\"}");
    EXPECT_EQ((Account{"app", "open", "rt", "at", "yb", 60, 4, 0}), hostAccount());
    push("open", "at-p");
    // Both tokens and the expiry are replaced, 60 becoming 900, while yb id, type and refresh flag
    // stay as they were. The cache is checked as well, so the new tokens would survive a restart.
    EXPECT_EQ((Account{"app", "open", "rt-p", "at-p", "yb", 900, 4, 0}), hostAccount());
    EXPECT_NE(std::string::npos, cache().find("d=at-p\ne=rt-p\nf=yb\ng=900\n"));
}

} // namespace
