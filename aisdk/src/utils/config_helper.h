// The SDK's process-wide settings: a map from integer key to text, each value
// applied to the cloud layer, the logger, the GUID or the account handling.
#ifndef AISDK_UTILS_CONFIG_HELPER_H
#define AISDK_UTILS_CONFIG_HELPER_H

#include <map>
#include <mutex>
#include <string>

class ConfigHelper {
  public:
    static const char *const EMPTY_VALUE;

    static ConfigHelper *getInstance();

    int init(const char *configDir, const char *guidDir, const char *appKey,
             const char *accessToken);
    // 1 for keys 0 to 999, 0 for keys from 1000 up and negative keys; refused
    // values of keys 1, 2, 6 and 20 are not stored.
    int set(int key, const std::string &value);
    // The stored text; "" when unset. It stays valid until the same key is
    // written again, and a reader on another thread still has the time of
    // one more write of that key.
    const char *get(int key);
    // A copy of get, taken under the lock, for the SDK's own readers.
    std::string value(int key);
    void initParam(int key, const char *value);
    void constructXua(const std::string &platform, const std::string &vendor,
                      const std::string &product, const std::string &versionName,
                      const std::string &package, const std::string &device);
    void setChannel(const std::string &channel);
    std::string getVendor();
    std::string getGuidFilePath();
    // The configuration directory of the last init; "" before init.
    std::string getConfigDir();
    bool setLogLevel(const std::string &value);
    void setLogFileSize(int mb);
    int setEnvType(const std::string &value);
    int setTTSType(const std::string &value);
    // A malloc'ed {"guid":…,"isbinded":…,"openId":…,"type":…} without a final
    // newline; the caller frees it.
    void getDeviceInfoJson(char **out);

  private:
    ConfigHelper();

    // The current text of a key and the one before it, in two fixed places:
    // a write fills the place of the older text, so the text last handed
    // out survives one write and nothing else is kept.
    struct Slot {
        std::string texts[2];
        int current = 0;
    };

    // Both with the lock held.
    const char *store(int key, const std::string &value);
    const char *lookup(int key);
    // The text of a key, with keys 15 and 16 filled from the cloud layer on
    // their first read; called and returning with the lock held.
    const char *resolve(int key, std::unique_lock<std::mutex> &lock);
    // The text the cloud layer holds for key 15 or 16; "" for other keys.
    static std::string cloudText(int key);
    void applyChatBot(const std::string &value);
    void applyAppKeyToken(const std::string &value);
    void applyNetworkStatus(const std::string &value);

    const std::string _name;
    std::mutex _mutex; // guards every member below
    std::string _guidFilePath;
    std::string _configDir;
    std::string _vendor;
    std::map<int, Slot> _values;
    int _logSizeMb;
};

#endif
