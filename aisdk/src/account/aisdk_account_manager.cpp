/*
 * Holds the current account in memory, mirrors it into an encrypted cache file and into the cloud
 * client's settings, and renews its tokens in the background. The host calls AccountCenter, which
 * forwards to the single AccountManager; init has to come first, since it supplies the cache path
 * and key and starts the refresh thread. Storing an account saves it and arms a delayed task; when
 * that fires it wakes RefreshTokenThread, which requests new tokens, and the reply stores them and
 * arms the next task. Separate mutexes guard the account, the save, the pending task and the
 * thread pointer.
 */
#include "account/aisdk_account_manager.h"

#include <json/json.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/aisdk_push_manager.h"
#include "report/error_report_manager.h"
#include "util/LogUtil.h"
#include "util/ku_common.h"
#include "util/ku_config.h"
#include "util/ku_storage.h"
#include "util/ku_tea.h"
#include "utils/aisdk_util.h"
#include "utils/guid_manager.h"

namespace AISDK {

namespace {

// The mutex is not recursive, so a method that takes a lock must not be called while the same lock
// is held. That is why setAccount closes its scope on _mutex before it calls saveAccountInfo,
// which locks _mutex again.
typedef std::lock_guard<std::mutex> Guard;

const int kBadArgument = 9;
const int kNoAccount = 2;
const int64_t kSoonMs = 5000;
const int64_t kRetryMs = 10000;
// The number of times retryRefresh may arm a task between two calls of resetRetryCount.
const int kMaxRetries = 3;
// The one service code in a token reply that leads to another attempt; other non-zero codes are
// passed on as an error.
const int kRetryLater = -1013;
const int kIdentityTypeAccount = 5;

// One row per account type: the host's number, the stored one, the
// client-id word and the type of the account base record.
struct TypeRow {
    int host;
    int stored;
    const char *word;
    int baseType;
};

// Host type 3, for example, is stored as 1, is written PHONENUMBER in a client id and becomes type
// 4 in the base record. Host type 1 has no word, so it can neither produce a client id nor be
// chosen by one.
const TypeRow kTypes[] = {
    {1, 4, nullptr, 1},
    {2, 2, "JQ", 3},
    {3, 1, "PHONENUMBER", 4},
    {4, 7, "ZQOPEN", 2},
};

const TypeRow *rowByHost(int host)
{
    for (const TypeRow &row : kTypes) {
        if (row.host == host) {
            return &row;
        }
    }
    return nullptr;
}

const TypeRow *rowByStored(int stored)
{
    for (const TypeRow &row : kTypes) {
        if (row.stored == stored) {
            return &row;
        }
    }
    return nullptr;
}

const TypeRow *rowByWord(const std::string &word)
{
    for (const TypeRow &row : kTypes) {
        // The null test comes first because comparing a std::string with a null pointer is
        // undefined, and the first row has no word.
        if (row.word != nullptr && word == row.word) {
            return &row;
        }
    }
    return nullptr;
}

// This range is wider than the table: 3, 5 and 6 pass here but have no row, so callers that need
// the host's number or the word must check rowByStored as well. The -1 of a new record and the 0
// of an unreadable cache both fall outside.
bool hasAccountType(int stored)
{
    return stored >= 1 && stored <= 7;
}

// Cache lines end at a line break and values at a NUL: such a value would
// cut itself short or smuggle in another key.
bool fitsCache(const std::string &text)
{
    // The explicit length of 3 keeps the NUL in the search set; built from the literal alone, the
    // string would end before it.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

int64_t lifetimeMs(int expireTime)
{
    // Widened before the multiplication, because a 32-bit int would overflow above 2147483
    // seconds. A lifetime of 7200 gives 7200000 ms.
    return static_cast<int64_t>(expireTime) * 1000;
}

// The account as every cloud request carries it.
SmartService::AIAccountInfo cloudRecordOf(const AccountInfo &account)
{
    SmartService::AIAccountInfo info;
    info.sAccountId = account.ybId;
    info.stIdInfo.sOpenId = account.openId;
    // A type without a row leaves both type fields as the record's constructor set them.
    if (const TypeRow *row = rowByStored(account.type)) {
        info.iAccountType = row->stored;
        info.stIdInfo.iIdType = row->host;
    }
    info.stToken.sAccessToken = account.accessToken;
    info.stToken.sAppId = account.appId;
    info.stToken.sOpenId = account.openId;
    return info;
}

SmartService::AIAccountBaseInfo baseRecordOf(const AccountInfo &account)
{
    SmartService::AIAccountBaseInfo base;
    const TypeRow *row = rowByStored(account.type);
    // Only iIdType falls back to -1 for a type without a row; iAccountType below carries the
    // stored number as it is.
    base.iIdType = row != nullptr ? row->baseType : -1;
    base.sOpenId = account.openId;
    base.sAccessToken = account.accessToken;
    base.sAppId = account.appId;
    base.iAccountType = account.type;
    return base;
}

// A missing key and a JSON null both give an empty string. An array or object makes asString
// throw, so callers need a handler for it.
std::string jsonText(const Json::Value &value, const char *key)
{
    const Json::Value &v = value[key];
    return v.isNull() ? std::string() : v.asString();
}

} // namespace

// The result receiver of one token request.
class AccountGetTokenCallback : public AILCSDK::GetTokenResponseCallback {
  public:
    explicit AccountGetTokenCallback(AccountManager *manager) : _manager(manager)
    {
        name = "GetTokenResponseCallback";
    }
    ~AccountGetTokenCallback() override {}

    void onGetTokenResponseSuccess(SmartService::GetTokenResp &rsp,
                                   const std::string &reqId) override
    {
        // A request that got through can still carry a refusal from the service, so the reply's
        // own code decides whether its tokens are used.
        if (rsp.iRetCode != 0) {
            QIF_LOG_ERROR << "onGetTokenResponseSuccess failed requestId: " << reqId
                          << ", retCode: " << rsp.iRetCode << ", errMsg: " << rsp.sErrMsg
                          << std::endl;
            if (rsp.iRetCode == kRetryLater) {
                _manager->retryRefresh(kSoonMs);
            } else {
                _manager->onRefreshTokenError(rsp.iRetCode, rsp.sErrMsg);
            }
            return;
        }
        QIF_LOG_DEBUG << "onGetTokenResponseSuccess success requestId: " << reqId << std::endl;
        _manager->setAccountByDAX(rsp);
    }

    void onGetTokenResponseFail(int code, const std::string &reqId) override
    {
        QIF_LOG_ERROR << "errCode: " << code << " requestId: " << reqId << std::endl;
        // A failed request waits 10 seconds instead of 5 but draws on the same retry budget as a
        // kRetryLater reply.
        _manager->retryRefresh(kRetryMs);
    }

  private:
    AccountManager *const _manager;
};

// The result receiver of one relation report.
class AccountResportRelationCallback : public AILCSDK::ReportEndStateCallback {
  public:
    AccountResportRelationCallback(AccountManager *manager, void *userData, int userDataLen)
        : _manager(manager), _userData(userData), _userDataLen(userDataLen)
    {
        name = "ReportEndStateCallback";
    }
    ~AccountResportRelationCallback() override {}

    void onReportEndStateSuccess(const std::string &reqId) override
    {
        QIF_LOG_DEBUG << "report relation success, reqId: " << reqId << std::endl;
        // The host's pointer and length are handed back as they came; nothing here reads or frees
        // them.
        _manager->onCallback(AISDK_CMD_RELATION_REPORTED,
                             BaseAIManager::buildJsonResponse(0, 0, "", 1, ""), _userData,
                             _userDataLen);
    }

    void onReportEndStateFailed(int code, std::string message, const std::string &reqId) override
    {
        QIF_LOG_ERROR << "report relation failed, reqId: " << reqId << ", code: " << code
                      << ", message: " << message << std::endl;
        _manager->onException(AISDK_CMD_RELATION_ERROR, code, message, _userData, _userDataLen);
    }

  private:
    AccountManager *const _manager;
    void *const _userData;
    const int _userDataLen;
};

// Type -1 marks a record without an account. The set time starts at construction and is not part
// of the cache file.
AccountInfo::AccountInfo() : type(-1), expireTime(0), isNeedRefresh(true), setTime(AISDK::nowMs())
{
}

RefreshTokenThread::RefreshTokenThread(AccountManager *manager) : _manager(manager)
{
    _threadname = "RefreshTokenThread";
}

RefreshTokenThread::~RefreshTokenThread()
{
    // The command goes to the back of the queue, so refreshes queued earlier are still taken
    // before the loop ends.
    exit();
    joinStarted();
}

void RefreshTokenThread::refresh()
{
    _commands.push_back("refresh");
}

void RefreshTokenThread::exit()
{
    _commands.push_back("exit");
}

// Takes commands in order and blocks while there are none. Requests to the cloud are made here, so
// a firing task only has to queue a word.
void RefreshTokenThread::run()
{
    QIF_LOG_DEBUG << "RefreshTokenThread run start " << std::endl;
    for (;;) {
        std::string command;
        if (!_commands.pop_front(command, qif::KU_ThreadQueue<std::string>::kWaitForever)) {
            continue;
        }
        if (command == "exit") {
            break;
        }
        if (command != "refresh") {
            continue;
        }
        // The handler sits inside the loop, so an exception costs one command; outside it, the
        // first failure would end all later refreshes.
        try {
            // The task that queued this command has done its work, so it is dropped here on the
            // refresh thread and not from inside its own callback.
            _manager->releaseFiredTask();
            const int ret = _manager->refreshTokenIfNeeded();
            QIF_LOG_DEBUG << "refreshTokenIfNeeded ret: " << ret << std::endl;
            // Non-zero means the request was not accepted, so no reply will arm the next attempt.
            // This rearming does not count against kMaxRetries.
            if (ret != 0) {
                _manager->refreshTokenIfNeededDelay(kRetryMs);
            }
        } catch (const std::exception &e) {
            QIF_LOG_ERROR << "refreshTokenIfNeeded failed: " << e.what() << std::endl;
        }
    }
    QIF_LOG_DEBUG << "RefreshTokenThread run exit" << std::endl;
}

// Used until loadEncryptKey accepts a configured key, and again whenever it finds none. A cache
// written under one key cannot be read under another, so changing this value makes caches written
// with it unreadable.
const char *const AccountManager::ACCOUNT_ENCRYPT_KEY = "zv-account-cache";

AccountManager *AccountManager::getInstance()
{
    // Never destroyed: token replies and delayed tasks may reach it while
    // the process exits.
    static AccountManager *manager = new AccountManager();
    return manager;
}

AccountManager::AccountManager()
    : _refreshRetryCount(0), _domain("guess"), _initialised(false),
      _encryptKey(ACCOUNT_ENCRYPT_KEY), _pendingDelayMs(0)
{
}

AccountManager::~AccountManager()
{
    shutdown();
}

void AccountManager::shutdown()
{
    // The thread first: a refresh it is sending may still arm a task. Taken
    // out under the lock, so a firing task finds no thread to wake.
    std::unique_ptr<RefreshTokenThread> thread;
    {
        Guard guard(_threadMutex);
        thread.swap(_refreshThread);
    }
    // Destroying the thread object queues exit and waits, so it happens outside _threadMutex; a
    // task that fires meanwhile can then pass through onTaskCallback without blocking.
    thread.reset();
    cancelPendingTask();
}

// Must run before the cache is read, since loadLocalAccountInfo decrypts with the key chosen here.
// A configuration file that is missing or cannot be parsed leaves the key empty and so selects the
// built-in one.
void AccountManager::loadEncryptKey(const std::string &configDir)
{
    std::string key;
    try {
        qif::KU_Config config;
        config.parseFile(configDir + "/config.conf");
        key = config.get("/conf/account<encrypt_key>", "");
    } catch (const std::exception &) {
    }
    Guard guard(_mutex);
    if (ZQTeaHelper::isPrintableKey(key)) {
        _encryptKey = key;
    } else {
        // A key that is not configured is an ordinary case and passes silently; one that is
        // present but unusable is logged without its value.
        if (!key.empty()) {
            QIF_LOG_ERROR << "account encrypt_key refused: not 16 printable characters"
                          << std::endl;
        }
        _encryptKey = ACCOUNT_ENCRYPT_KEY;
    }
}

// The order counts: path and key first, then the cache that needs both, then the thread, and the
// delayed refresh last. Later calls return at once, even with another directory.
void AccountManager::init(const std::string &configDir)
{
    {
        Guard guard(_mutex);
        if (_initialised) {
            return;
        }
        _cachePath = configDir + "/guess.conf";
    }
    QIF_LOG_DEBUG << "init : " << configDir << std::endl;
    loadEncryptKey(configDir);
    loadLocalAccountInfo();
    AIPushManager::getInstance()->setAccountPushCallBack(this);
    {
        // The thread has to exist before a task is armed, because onTaskCallback drops the wake-up
        // when there is none.
        Guard guard(_threadMutex);
        if (!_refreshThread) {
            _refreshThread.reset(new RefreshTokenThread(this));
            _refreshThread->start();
        }
    }
    const AccountInfo account = snapshot();
    // A non-empty openId is what counts as a cached account here. Its tokens are of unknown age,
    // so the refresh is armed for 5 seconds from now and not for the cached lifetime.
    if (!account.openId.empty() && account.isNeedRefresh) {
        resetRetryCount();
        refreshTokenIfNeededDelay(kSoonMs);
    } else if (!account.openId.empty()) {
        QIF_LOG_DEBUG << "init dont need refresh token." << std::endl;
    } else {
        QIF_LOG_DEBUG << "init after loadLocalAccountInfo account is NOT AVAILABLE. " << std::endl;
    }
    Guard guard(_mutex);
    _initialised = true;
}

// Returns a copy, so callers can log, build records or send requests without holding _mutex, and
// see fields that belong together.
AccountInfo AccountManager::snapshot()
{
    Guard guard(_mutex);
    return _account;
}

void AccountManager::resetRetryCount()
{
    Guard guard(_mutex);
    _refreshRetryCount = 0;
}

void AccountManager::loadLocalAccountInfo()
{
    std::string path;
    std::string key;
    {
        Guard guard(_mutex);
        path = _cachePath;
        key = _encryptKey;
    }
    std::string cipher;
    {
        FILE *file = fopen(path.c_str(), "rb");
        // Without a cache file, as before the first save, the account in memory stays as it was
        // and the cloud client is not told anything.
        if (file == nullptr) {
            QIF_LOG_ERROR << "loadLocalAccountInfo fopen fail: " << path << std::endl;
            return;
        }
        // The whole file: long tokens make caches of more than a kilobyte.
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
            cipher.append(buffer, n);
        }
        fclose(file);
    }
    std::string plain;
    // The result is not checked here; text that does not decrypt properly shows up below as a
    // parse error or as missing keys.
    ZQTeaHelper::TeaDecrypt(key, cipher.data(), static_cast<int>(cipher.size()), plain);
    AccountInfo loaded;
    // 0 is not an account type, so if parsing throws before the type is read, the record still
    // counts as no account.
    loaded.type = 0;
    // With the domain "guess", key "a" is looked up as "/guess<a>". The letters have to match
    // those written by saveAccountInfo.
    const std::string prefix = "/" + _domain + "<";
    try {
        qif::KU_Config config;
        config.parseString(plain);
        auto get = [&](const char *k, const char *fallback) {
            return config.get(prefix + k + ">", fallback);
        };
        loaded.type = atoi(get("a", "").c_str());
        loaded.appId = get("b", "");
        loaded.openId = get("c", "");
        loaded.accessToken = get("d", "");
        loaded.refreshToken = get("e", "");
        loaded.ybId = get("f", "");
        loaded.expireTime = atoi(get("g", "0").c_str());
        // A cache without this key asks for a refresh, while a key with an empty value turns it
        // off.
        const std::string refresh = get("h", "1");
        loaded.isNeedRefresh = atoi(refresh.empty() ? "0" : refresh.c_str()) != 0;
    } catch (const qif::KU_Config_Exception &e) {
        QIF_LOG_ERROR << "KU_Config_Exception " << e.what() << "," << e.getErrCode() << std::endl;
    }
    AccountInfo account;
    {
        Guard guard(_mutex);
        // The file holds no set time, so the one already in memory is kept; onNetworkChanged then
        // counts the loaded lifetime from there.
        loaded.setTime = _account.setTime;
        _account = loaded;
        account = _account;
    }
    onAccountInfoSet(account);
}

// Callers change _account first and release _mutex before calling, because the copy is taken under
// that lock here.
void AccountManager::saveAccountInfo()
{
    // Held from the copy to the write, so two savers cannot finish in reverse order and leave an
    // older account in the file or in the cloud client.
    Guard save(_saveMutex);
    AccountInfo account;
    std::string path;
    std::string key;
    {
        Guard guard(_mutex);
        account = _account;
        path = _cachePath;
        key = _encryptKey;
    }
    // One key per line inside a block named after the domain. Nothing is escaped, so each text
    // must have passed fitsCache; a new key also needs its counterpart in loadLocalAccountInfo.
    const std::string text =
        "<" + _domain + ">\n" + "a=" + std::to_string(account.type) + "\n" + "b=" + account.appId +
        "\n" + "c=" + account.openId + "\n" + "d=" + account.accessToken + "\n" +
        "e=" + account.refreshToken + "\n" + "f=" + account.ybId + "\n" +
        "g=" + std::to_string(account.expireTime) + "\n" +
        "h=" + (account.isNeedRefresh ? "1" : "0") + "\n" + "</" + _domain + ">\n";
    std::string cipher;
    ZQTeaHelper::TeaEncrypt(key, text.data(), static_cast<int>(text.size()), cipher);
    // Owner-only, and replaced whole, so a cut write leaves the previous cache.
    if (!path.empty() && !qif::KU_Storage::writeFileAtomically(path, cipher, 0600)) {
        QIF_LOG_ERROR << "saveAccountInfo write failed: " << path << std::endl;
    }
    // Runs even when the path is still empty or the write failed: the cloud client follows the
    // account in memory, not the file.
    onAccountInfoSet(account);
}

void AccountManager::onAccountInfoSet(const AccountInfo &account)
{
    QIF_LOG_DEBUG << "onAccountInfoSet" << std::endl;
    AILCSDK::setAccountInfo(cloudRecordOf(account));
    AILCSDK::setAccountBaseInfo(baseRecordOf(account));
}

SmartService::AIAccountBaseInfo AccountManager::getAIAccountBaseInfo()
{
    return baseRecordOf(snapshot());
}

SmartService::AIAccountInfo AccountManager::getAccountInfo()
{
    return cloudRecordOf(snapshot());
}

// All checks come before the first assignment, so a refused call leaves the previous account, its
// cache and its pending task alone. The type is the host's number, and the refresh token comes
// before the access token; both are strings, so the compiler will not notice a swap.
int AccountManager::setAccount(int hostType, const std::string &appId, const std::string &openId,
                               const std::string &refreshToken, const std::string &accessToken,
                               const std::string &ybId, int expireTime, bool isNeedRefresh)
{
    if (appId.empty() || openId.empty()) {
        QIF_LOG_ERROR << "setAccount appId or openId is empty" << std::endl;
        return kBadArgument;
    }
    const TypeRow *row = rowByHost(hostType);
    if (row == nullptr) {
        QIF_LOG_ERROR << "setAccount unknown type: " << hostType << std::endl;
        return kBadArgument;
    }
    for (const std::string *text : {&appId, &openId, &refreshToken, &accessToken, &ybId}) {
        if (!fitsCache(*text)) {
            QIF_LOG_ERROR << "setAccount refused: a value holds a line break or NUL" << std::endl;
            return kBadArgument;
        }
    }
    {
        Guard guard(_mutex);
        _account.type = row->stored;
        _account.appId = appId;
        _account.openId = openId;
        _account.accessToken = accessToken;
        _account.refreshToken = refreshToken;
        _account.ybId = ybId;
        _account.expireTime = expireTime < 0 ? 0 : expireTime;
        _account.isNeedRefresh = isNeedRefresh;
    }
    saveAccountInfo();
    if (isNeedRefresh) {
        resetRetryCount();
        // The next refresh is due when the tokens run out: 7200 seconds arm a task for 7200000 ms.
        // A zero or negative lifetime gives a delay of 0, for which no task is armed.
        refreshTokenIfNeededDelay(lifetimeMs(expireTime < 0 ? 0 : expireTime));
    } else {
        QIF_LOG_DEBUG << "setAccount dont need refresh token." << std::endl;
    }
    return 0;
}

// On kNoAccount the caller's record is left untouched. The pointers belong to _handedOut, which
// the next successful call overwrites, so the host must copy what it wants to keep and must not
// free them.
int AccountManager::getAccount(AISDKAccount *account)
{
    Guard guard(_mutex);
    if (!hasAccountType(_account.type)) {
        return kNoAccount;
    }
    const TypeRow *row = rowByStored(_account.type);
    if (row == nullptr) {
        QIF_LOG_ERROR << "getAccount type has no host form: " << _account.type << std::endl;
        return kNoAccount;
    }
    // The host reads these until its next call; the refresh thread only
    // ever changes _account.
    _handedOut = _account;
    // For an empty string, index 0 is the terminating NUL, so the host gets an empty text and not
    // a null pointer.
    account->appId = &_handedOut.appId[0];
    account->openId = &_handedOut.openId[0];
    account->refreshToken = &_handedOut.refreshToken[0];
    account->accessToken = &_handedOut.accessToken[0];
    account->ybId = &_handedOut.ybId[0];
    account->expireTime = _handedOut.expireTime;
    account->type = row->host;
    account->isNeedRefresh = _handedOut.isNeedRefresh ? 1 : 0;
    return 0;
}

std::string AccountManager::getClientId()
{
    const AccountInfo account = snapshot();
    if (!hasAccountType(account.type)) {
        return "";
    }
    const TypeRow *row = rowByStored(account.type);
    if (row == nullptr || row->word == nullptr) {
        QIF_LOG_DEBUG << "getClientId type has no client id: " << account.type << std::endl;
        return "";
    }
    // Seven fields in the order setAccountByString reads them; host type 2 gives
    // "JQ,appId,openId,accessToken,refreshToken,ybId,7200" for a two-hour lifetime.
    return std::string(row->word) + "," + account.appId + "," + account.openId + "," +
           account.accessToken + "," + account.refreshToken + "," + account.ybId + "," +
           std::to_string(account.expireTime);
}

void AccountManager::clearAccount()
{
    {
        Guard guard(_mutex);
        _account = AccountInfo();
    }
    // The cache is overwritten with a record of type -1 and not deleted, so the next start loads
    // no account. The cloud client gets the empty record too.
    saveAccountInfo();
    cancelPendingTask();
}

int AccountManager::setAccountByString(const std::string &clientId, int isNeedRefresh)
{
    // Empty fields keep their place: an account without a ybId writes one.
    const std::vector<std::string> fields = qif::KU_Common::sepstr(clientId, ",", true);
    // Seven fields describe the account; a product id and a serial number may follow as the eighth
    // and ninth.
    if (fields.size() < 7) {
        QIF_LOG_ERROR << "string format not matched, return" << std::endl;
        return kBadArgument;
    }
    const TypeRow *row = rowByWord(fields[0]);
    if (row == nullptr) {
        QIF_LOG_ERROR << "client id type unknown" << std::endl;
        return kBadArgument;
    }
    // App id, open id and both tokens are required here, although setAccount itself insists only
    // on the first two. The ybId in field 5 may be empty, and a lifetime in field 6 that is not a
    // number becomes 0.
    for (size_t i = 1; i <= 4; ++i) {
        if (fields[i].empty()) {
            QIF_LOG_ERROR << "string format not matched, return" << std::endl;
            return kBadArgument;
        }
    }
    const bool withDevice = fields.size() >= 9 && !fields[7].empty() && !fields[8].empty();
    // Checked before setAccount, so refused device data does not leave a half-applied client id
    // with the account already replaced.
    if (withDevice && (!fitsDeviceInfoFile(fields[7]) || !fitsDeviceInfoFile(fields[8]))) {
        QIF_LOG_ERROR << "client id device info refused" << std::endl;
        return kBadArgument;
    }
    // Fields 4 and 3 are passed crosswise on purpose: the client id holds the access token first,
    // while setAccount takes the refresh token first.
    const int ret = setAccount(row->host, fields[1], fields[2], fields[4], fields[3], fields[5],
                               atoi(fields[6].c_str()), isNeedRefresh != 0);
    if (ret != 0) {
        return ret;
    }
    if (withDevice) {
        const std::string &productId = fields[7];
        const std::string &serialNumber = fields[8];
        if (serialNumber != AILCSDK::getDeviceSerialNumber() &&
            productId != AILCSDK::getProductId()) {
            AILCSDK::setDeviceInfo(productId, serialNumber);
            GuidManager::getInstance()->clearCurrentGUID();
            GuidManager::getInstance()->reqGUID();
        }
    }
    if (isNeedRefresh != 0) {
        // Replaces the task setAccount has just armed for the full lifetime. The string does not
        // say when its tokens were issued, so they are renewed in 5 seconds.
        refreshTokenIfNeededDelay(kSoonMs);
    }
    return 0;
}

std::string AccountManager::buildSetAccountResp(int ret, const std::string &msg)
{
    Json::Value doc(Json::objectValue);
    doc["msg"] = msg;
    doc["ret"] = ret;
    return writeCompactJson(doc, true);
}

int AccountManager::setAccountByJSON(const std::string &json, std::string &reply)
{
    static const char *const kFormatError = "Accout data format error. Some params are empty.";
    // asInt, asString and asBool throw on values of the wrong kind. They run before setAccount, so
    // such input gets an error reply and changes no account.
    try {
        Json::Value doc;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // Stays -1 when the text is not a JSON object or has no type, which leads to the error
        // branch below.
        int type = -1;
        std::string appId, openId, accessToken, refreshToken, ybId;
        int64_t expireTime = 0;
        bool isNeedRefresh = false;
        if (!reader->parse(json.data(), json.data() + json.size(), &doc, &errors) ||
            !doc.isObject()) {
            QIF_LOG_ERROR << "reader parse error" << std::endl;
        } else {
            if (!doc["type"].isNull()) {
                type = doc["type"].asInt();
            }
            appId = jsonText(doc, "appId");
            openId = jsonText(doc, "openId");
            accessToken = jsonText(doc, "accessToken");
            refreshToken = jsonText(doc, "refreshToken");
            ybId = jsonText(doc, "ybId");
            if (!doc["expireTime"].isNull()) {
                // Read through text, so both 7200 and "7200" are accepted. The value stays 64 bits
                // wide until AccountCenter::setAccount clamps it.
                expireTime = atoll(doc["expireTime"].asString().c_str());
            }
            if (!doc["isNeedRefresh"].isNull()) {
                isNeedRefresh = doc["isNeedRefresh"].asBool();
            }
        }
        int ret = kNoAccount;
        if (type >= 1 && type <= 4 && !appId.empty()) {
            ret = AccountCenter::getInstance()->setAccount(
                type, appId.c_str(), openId.c_str(), refreshToken.c_str(), accessToken.c_str(),
                ybId.c_str(), expireTime, isNeedRefresh ? 1 : 0);
        } else {
            QIF_LOG_ERROR << "account json type is empty" << std::endl;
            ErrorReportManager::getInstance()->reportError(
                "account", "AccountManager_setAccountByJSON", 1, 1, kFormatError);
        }
        if (ret == 0) {
            reply = buildSetAccountResp(0, "Success.");
            return 0;
        }
        // A refused record is answered as a format error, not "Success.".
        reply = buildSetAccountResp(kNoAccount, kFormatError);
        return kNoAccount;
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << e.what() << " exception on parse account json" << std::endl;
        reply = buildSetAccountResp(kNoAccount, "Accout data format error.");
        return kNoAccount;
    }
}

// Without an account the output string is left as the caller passed it.
void AccountManager::getAccountInfoJson(std::string &out)
{
    const AccountInfo account = snapshot();
    if (!hasAccountType(account.type)) {
        return;
    }
    Json::Value doc(Json::objectValue);
    // This is the stored number, not the host's: host type 4 appears as 7, whereas
    // setAccountByJSON expects the host's number.
    doc["type"] = account.type;
    doc["appId"] = account.appId;
    doc["openId"] = account.openId;
    doc["accessToken"] = account.accessToken;
    doc["refreshToken"] = account.refreshToken;
    doc["ybId"] = account.ybId;
    doc["expireTime"] = std::to_string(account.expireTime);
    doc["isNeedRefresh"] = account.isNeedRefresh;
    out = writeCompactJson(doc, true);
}

void AccountManager::getAccountInfo(int &type, std::string &openId)
{
    Guard guard(_mutex);
    type = _account.type;
    openId = _account.openId;
}

bool AccountManager::hasAccount()
{
    Guard guard(_mutex);
    return hasAccountType(_account.type);
}

// The return value only covers handing over the request; the outcome arrives later through the
// receiver, along with userData, which must therefore stay valid until then.
int AccountManager::reportRelation(const char *text, void *userData, int userDataLen)
{
    const std::string guid = AILCSDK::getGUID();
    const AccountInfo account = snapshot();
    const bool has = hasAccountType(account.type);
    const std::string reqId = std::to_string(getSeq());
    qif::KU_AutoPtr<AILCSDK::ReportEndStateCallback> receiver(
        new AccountResportRelationCallback(this, userData, userDataLen));
    Json::Value doc(Json::objectValue);
    doc["businessType"] = "E_REPORT_YBGUID_RELATION";
    doc["productId"] = "";
    doc["dsn"] = "";
    doc["ybGuid"] = text;
    doc["guid"] = guid;
    // The relation is reported even without an account, with type 0 and empty ids.
    doc["acctType"] = has ? account.type : 0;
    doc["appId"] = has ? account.appId : "";
    doc["acctId"] = has ? account.openId : "";
    const std::string json = writeCompactJson(doc, true);
    QIF_LOG_DEBUG << "report ybguid info>>" << json << std::endl;
    return parseInternalRetValue(AILCSDK::reportEndState(reqId, json, receiver));
}

bool AccountManager::isAccountNeedRefresh()
{
    Guard guard(_mutex);
    return _account.isNeedRefresh;
}

void AccountManager::cancelPendingTask()
{
    std::unique_ptr<FutureTask> task;
    {
        Guard guard(_taskMutex);
        task.swap(_pendingTask);
    }
    // Cancelled after the lock is released, so other threads can arm or release tasks in the
    // meantime.
    if (task) {
        task->cancel();
    }
}

void AccountManager::releaseFiredTask()
{
    std::unique_ptr<FutureTask> fired;
    {
        Guard guard(_taskMutex);
        // A newer task may have been armed while the refresh command waited in the queue, and it
        // must survive. A 5000 ms task that has run 5003 ms is taken out; a 7200000 ms task armed
        // 40 ms ago stays.
        if (_pendingTask && _pendingTask->elapsedMs() >= _pendingDelayMs) {
            fired.swap(_pendingTask);
        }
    }
    if (fired) {
        fired->cancel();
    }
}

// Returns 0 when the account wants no refresh or the task did not start, otherwise 1. A delay of 0
// or less also gives 1 but arms nothing and leaves an already pending task in place.
int AccountManager::refreshTokenIfNeededDelay(int64_t delayMs)
{
    const bool needed = isAccountNeedRefresh();
    QIF_LOG_DEBUG << "isAccountNeedRefresh, isNeedRefresh : " << needed << std::endl;
    if (!needed || delayMs <= 0) {
        return needed ? 1 : 0;
    }
    // One armer at a time, so exactly one task stays pending.
    Guard guard(_taskMutex);
    if (_pendingTask) {
        // _taskMutex is held during this cancel, so onTaskCallback must not take that lock, or the
        // two could wait for each other.
        _pendingTask->cancel();
        _pendingTask.reset();
    }
    QIF_LOG_DEBUG << "refreshTokenIfNeededDelay delay: " << delayMs << std::endl;
    _pendingTask.reset(new FutureTask(delayMs, this, nullptr));
    // Set under the same lock as the task, because releaseFiredTask compares the two.
    _pendingDelayMs = delayMs;
    return _pendingTask->start() ? 1 : 0;
}

void AccountManager::onTaskCallback(void *)
{
    // The lock keeps the thread object alive during the call. After shutdown the pointer is empty
    // and the wake-up is dropped.
    Guard guard(_threadMutex);
    if (_refreshThread) {
        _refreshThread->refresh();
    }
}

// Sends one token request, whose result comes back through AccountGetTokenCallback. Zero covers a
// request that was accepted as well as one that was not needed or could not be sent without a
// GUID.
int AccountManager::refreshTokenIfNeeded()
{
    const AccountInfo account = snapshot();
    // A task armed for an earlier account can still fire after refreshing was turned off; it ends
    // here.
    if (!account.isNeedRefresh) {
        return 0;
    }
    if (!GuidManager::getInstance()->isGUIDValid()) {
        QIF_LOG_DEBUG << "refreshToken without a GUID, nothing sent" << std::endl;
        return 0;
    }
    QIF_LOG_DEBUG << "refreshToken, type: " << account.type << std::endl;
    const std::string reqId = std::to_string(getSeq());
    qif::KU_AutoPtr<AILCSDK::GetTokenResponseCallback> receiver(new AccountGetTokenCallback(this));
    return AILCSDK::reqGetToken(reqId, account.appId, account.openId, account.type,
                                kIdentityTypeAccount, receiver);
}

bool AccountManager::retryRefresh(int64_t delayMs)
{
    {
        Guard guard(_mutex);
        // Counts of 0, 1 and 2 let the call through; the fourth call since the last reset finds 3,
        // arms nothing and returns false.
        if (_refreshRetryCount >= kMaxRetries) {
            return false;
        }
        ++_refreshRetryCount;
    }
    // Called after the scope above has released _mutex, which isAccountNeedRefresh takes again.
    refreshTokenIfNeededDelay(delayMs);
    return true;
}

void AccountManager::setAccountByDAX(const SmartService::GetTokenResp &rsp)
{
    QIF_LOG_DEBUG << "setAccountByDAX enter retCode: " << rsp.iRetCode << std::endl;
    AccountInfo account;
    bool same;
    {
        Guard guard(_mutex);
        account = _account;
        // Compared under the same lock as the copy, so the answer and the new set time refer to
        // the same account.
        same = rsp.sAccessToken == account.accessToken && rsp.sRefreshToken == account.refreshToken;
        if (account.isNeedRefresh && same) {
            _account.setTime = AISDK::nowMs();
        }
    }
    // Refreshing may have been turned off while the request was under way; the new tokens are then
    // dropped.
    if (!account.isNeedRefresh) {
        QIF_LOG_DEBUG << "current account dont need refresh" << std::endl;
        return;
    }
    if (same) {
        QIF_LOG_DEBUG << "setAccountByDAX token is same with cloud, no need to update local cache. "
                      << std::endl;
        // The service confirmed the current tokens, so only the timer is restarted, for the
        // lifetime already known, and the file is not rewritten.
        refreshTokenIfNeededDelay(lifetimeMs(account.expireTime));
        return;
    }
    // setAccount expects the host's number, so the stored one is translated back: stored 1 becomes
    // host 3, which setAccount stores as 1 again.
    const TypeRow *row = rowByStored(account.type);
    if (row == nullptr ||
        setAccount(row->host, account.appId, account.openId, rsp.sRefreshToken, rsp.sAccessToken,
                   account.ybId, rsp.iExpireTime, account.isNeedRefresh) != 0) {
        QIF_LOG_ERROR << "setAccountByDAX new tokens refused" << std::endl;
        return;
    }
    Guard guard(_mutex);
    // setAccount does not touch the set time, so the start of the new tokens' lifetime is recorded
    // here for onNetworkChanged.
    _account.setTime = AISDK::nowMs();
}

void AccountManager::onRefreshTokenError(int code, std::string &message)
{
    onException(AISDK_CMD_TOKEN_REFRESH_ERROR, code, message, nullptr, 0);
}

// Acts only on status 1 and stored type 2, and only once the lifetime has run out.
void AccountManager::onNetworkChanged(int status)
{
    if (status != 1) {
        return;
    }
    const AccountInfo account = snapshot();
    if (account.type != 2) {
        return;
    }
    // With a set time of 1000000 ms and a lifetime of 7200 s, nothing is sent before 8200000 ms.
    if (AISDK::nowMs() - account.setTime < lifetimeMs(account.expireTime)) {
        return;
    }
    // The request below takes the place of the pending one, and its reply arms the next task.
    cancelPendingTask();
    QIF_LOG_DEBUG << "onNetworkChanged changed " << status << " refreshToken" << std::endl;
    refreshTokenIfNeeded();
}

// Takes over tokens pushed for the current account. They arrive as JSON within JSON: "detail" is a
// string holding an object, whose "ticketInfo" is again such a string.
void AccountManager::onReceiveAccount(const std::string &, const std::string &json)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    auto parse = [&](const std::string &text, Json::Value &out) {
        std::string errors;
        return reader->parse(text.data(), text.data() + text.size(), &out, &errors) &&
               out.isObject();
    };
    try {
        Json::Value doc, detail, ticket;
        // Each level is parsed only after the one around it proved to be an object with a string
        // in the right place, so the key lookups are valid.
        if (!parse(json, doc) || !doc["detail"].isString() ||
            !parse(doc["detail"].asString(), detail) || !detail["ticketInfo"].isString() ||
            !parse(detail["ticketInfo"].asString(), ticket)) {
            return;
        }
        const std::string acctId = jsonText(ticket, "strAcctId");
        const std::string accessToken = jsonText(ticket, "strAccessToken");
        const std::string refreshToken = jsonText(ticket, "strRefreshToken");
        const int expireTime = ticket["expiredTimeInSeconds"].asInt();
        // These tokens bypass setAccount and its checks, so they are tested for the cache format
        // here. The account id is only compared, not stored.
        if (!fitsCache(accessToken) || !fitsCache(refreshToken)) {
            return;
        }
        {
            Guard guard(_mutex);
            // A push for another account is dropped. The test shares the lock with the
            // assignments, so the account cannot be switched in between.
            if (acctId != _account.openId) {
                return;
            }
            _account.accessToken = accessToken;
            _account.refreshToken = refreshToken;
            _account.expireTime = expireTime < 0 ? 0 : expireTime;
        }
        saveAccountInfo();
        refreshTokenIfNeededDelay(lifetimeMs(expireTime < 0 ? 0 : expireTime));
    } catch (const std::exception &) {
    }
}

AccountCenter *AccountCenter::getInstance()
{
    static AccountCenter center;
    return &center;
}

void AccountCenter::init(const std::string &configDir)
{
    AccountManager::getInstance()->init(configDir);
}

// The texts become std::string in the call below, so none of the pointers may be null; an absent
// value has to be passed as "".
int AccountCenter::setAccount(int hostType, const char *appId, const char *openId,
                              const char *refreshToken, const char *accessToken, const char *ybId,
                              int64_t expireTime, int isNeedRefresh)
{
    // A plain cast would turn 3000000000 into -1294967296, which setAccount treats as 0 and so
    // arms no refresh. Clamped, it becomes 2147483647; values below the int range become INT_MIN
    // and then 0.
    const int64_t clamped = expireTime > INT_MAX   ? INT_MAX
                            : expireTime < INT_MIN ? INT_MIN
                                                   : expireTime;
    return AccountManager::getInstance()->setAccount(hostType, appId, openId, refreshToken,
                                                     accessToken, ybId, static_cast<int>(clamped),
                                                     isNeedRefresh != 0);
}

int AccountCenter::getAccount(AISDKAccount *account)
{
    return AccountManager::getInstance()->getAccount(account);
}

std::string AccountCenter::getClientId()
{
    return AccountManager::getInstance()->getClientId();
}

void AccountCenter::clearAccount()
{
    AccountManager::getInstance()->clearAccount();
}

int AccountCenter::setAccountByString(const std::string &clientId, int isNeedRefresh)
{
    return AccountManager::getInstance()->setAccountByString(clientId, isNeedRefresh);
}

int AccountCenter::setAccountByJson(const std::string &json, std::string &reply)
{
    return AccountManager::getInstance()->setAccountByJSON(json, reply);
}

void AccountCenter::getAccountInfoJson(std::string &out)
{
    AccountManager::getInstance()->getAccountInfoJson(out);
}

void AccountCenter::getAccountInfo(int &type, std::string &openId)
{
    AccountManager::getInstance()->getAccountInfo(type, openId);
}

bool AccountCenter::hasAccount()
{
    return AccountManager::getInstance()->hasAccount();
}

int AccountCenter::refreshToken()
{
    // Sends the request on the caller's thread, without the refresh queue, and leaves the pending
    // task and the retry count as they are.
    return AccountManager::getInstance()->refreshTokenIfNeeded();
}

void AccountCenter::onNetworkChanged(int status)
{
    AccountManager::getInstance()->onNetworkChanged(status);
}

int AccountCenter::reportRelation(const char *text, void *userData, int userDataLen)
{
    return AccountManager::getInstance()->reportRelation(text, userData, userDataLen);
}

} // namespace AISDK
