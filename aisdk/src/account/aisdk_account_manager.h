// The user account the device is bound to: kept in an encrypted cache file,
// handed to the cloud layer for every request, given to the host as a
// record, a client-id text or JSON, and kept fresh by a token refresh of its
// own when the account asks for it.
#ifndef AISDK_ACCOUNT_AISDK_ACCOUNT_MANAGER_H
#define AISDK_ACCOUNT_AISDK_ACCOUNT_MANAGER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "AILClientSDK.h"
#include "core/base_ai_manager.h"
#include "interface/aisdk_common_api.h"
#include "util/ku_thread.h"
#include "util/ku_thread_queue.h"
#include "utils/future_task.h"

namespace AISDK {

class IAccountPushCallBack {
  public:
    virtual void onReceiveAccount(const std::string &cmd, const std::string &json) = 0;

  protected:
    ~IAccountPushCallBack() {}
};

// The account; type is the stored form (4, 2, 1 or 7), -1 for none.
struct AccountInfo {
    AccountInfo();

    int type;
    std::string appId;
    std::string openId;
    std::string accessToken;
    std::string refreshToken;
    std::string ybId;
    int expireTime; // token lifetime in seconds
    bool isNeedRefresh;
    int64_t setTime; // ms; renewed only by a token refresh, not cached
};

class AccountManager;

// Sends the token requests that delayed tasks ask for.
class RefreshTokenThread : public qif::KU_Thread {
  public:
    explicit RefreshTokenThread(AccountManager *manager);
    ~RefreshTokenThread() override;

    void run() override;
    void refresh();
    void exit();

  private:
    AccountManager *const _manager;
    qif::KU_ThreadQueue<std::string> _commands;
};

class AccountManager : public IFutureTaskCallback,
                       public BaseAIManager,
                       public IAccountPushCallBack {
  public:
    // The built-in cache key; deployments set their own in config.conf
    // (conf/account, encrypt_key: 16 printable ASCII characters).
    static const char *const ACCOUNT_ENCRYPT_KEY;

    static AccountManager *getInstance();
    ~AccountManager();

    void init(const std::string &configDir);
    // Stops the token refresh at process exit: the refresh thread, then the
    // pending delayed task.
    void shutdown();
    int setAccount(int hostType, const std::string &appId, const std::string &openId,
                   const std::string &refreshToken, const std::string &accessToken,
                   const std::string &ybId, int expireTime, bool isNeedRefresh);
    int getAccount(AISDKAccount *account);
    std::string getClientId();
    void clearAccount();
    int setAccountByString(const std::string &clientId, int isNeedRefresh);
    int setAccountByJSON(const std::string &json, std::string &reply);
    void getAccountInfoJson(std::string &out);
    void getAccountInfo(int &type, std::string &openId);
    bool hasAccount();
    int reportRelation(const char *text, void *userData, int userDataLen);
    void saveAccountInfo();
    void loadLocalAccountInfo();
    SmartService::AIAccountBaseInfo getAIAccountBaseInfo();
    SmartService::AIAccountInfo getAccountInfo();

    // Token refresh.
    int refreshTokenIfNeededDelay(int64_t delayMs);
    int refreshTokenIfNeeded();
    void onTaskCallback(void *data) override;
    bool isAccountNeedRefresh();
    void setAccountByDAX(const SmartService::GetTokenResp &rsp);
    void onRefreshTokenError(int code, std::string &message);
    void onNetworkChanged(int status);
    // Arms another try after delayMs unless three tries in a row have
    // failed already; false when the series ends.
    bool retryRefresh(int64_t delayMs);

    void onReceiveAccount(const std::string &cmd, const std::string &json) override;

    static std::string buildSetAccountResp(int ret, const std::string &msg);

  private:
    friend class RefreshTokenThread;

    AccountManager();

    AccountInfo snapshot();
    void onAccountInfoSet(const AccountInfo &account);
    void cancelPendingTask();
    // Joins the pending task once it has fired, so its thread does not
    // linger until the next arming.
    void releaseFiredTask();
    void resetRetryCount();
    void loadEncryptKey(const std::string &configDir);

    // Guards the retry count, the flag, the path, the key and both records.
    std::mutex _mutex;
    int _refreshRetryCount;
    const std::string _domain;
    bool _initialised;
    std::string _cachePath;
    std::string _encryptKey;
    AccountInfo _account;
    // What the last getAccount pointed the host's record at.
    AccountInfo _handedOut;

    std::mutex _saveMutex; // one cache write and hand-over at a time
    std::mutex _taskMutex; // guards _pendingTask
    std::unique_ptr<FutureTask> _pendingTask;
    int64_t _pendingDelayMs; // guarded by _taskMutex
    std::unique_ptr<RefreshTokenThread> _refreshThread;
    std::mutex _threadMutex; // guards the start of _refreshThread
};

// The thin door of the exported functions and the configuration.
class AccountCenter {
  public:
    static AccountCenter *getInstance();
    void init(const std::string &configDir);
    // The expiry is clamped to the int range.
    int setAccount(int hostType, const char *appId, const char *openId, const char *refreshToken,
                   const char *accessToken, const char *ybId, int64_t expireTime,
                   int isNeedRefresh);
    int getAccount(AISDKAccount *account);
    std::string getClientId();
    void clearAccount();
    int setAccountByString(const std::string &clientId, int isNeedRefresh);
    int setAccountByJson(const std::string &json, std::string &reply);
    void getAccountInfoJson(std::string &out);
    void getAccountInfo(int &type, std::string &openId);
    bool hasAccount();
    int refreshToken();
    void onNetworkChanged(int status);
    int reportRelation(const char *text, void *userData, int userDataLen);
};

} // namespace AISDK

#endif
