// The push-proxy lists the configuration server gave: one for Wi-Fi and one
// per mobile APN kind, kept for the life of the process.
#ifndef PUSH_USER_INFO_H
#define PUSH_USER_INFO_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace push {

enum eSvrType { SVR_TYPE_CONFIG = 0, SVR_TYPE_PUSH = 1 };

class UserInfo {
  public:
    static const char *const TAG;
    static UserInfo *getInstance();

    // Stores under key 0; the text is not used.
    void savePushproxyWifiInfo(std::string key, std::vector<std::string> list);
    void savePushproxyMobileInfo(int apnType, std::vector<std::string> list);
    // Copies the stored list into out and returns 0; -1, out untouched, when
    // there is none. The text and the flag are not used.
    int getPushproxyWifiInfo(std::string key, bool, std::vector<std::string> &out);
    int getPushproxyMobileInfo(int apnType, bool, std::vector<std::string> &out);
    // Network type 0 is Wi-Fi, any other a mobile APN kind.
    int getIpPortByCurApn(eSvrType type, int netType, std::vector<std::string> &out);

    // True when server is "host:port" with a port 1 to 65535 and the host
    // ends in one of the deployment's allowed suffixes (when it names any).
    static bool isAcceptableProxy(const std::string &server);

    virtual ~UserInfo();

  private:
    UserInfo();
    int copyList(int key, std::vector<std::string> &out);

    std::mutex _mutex; // guards mPushProxyLists
    std::map<int, std::vector<std::string>> mPushProxyLists;
};

} // namespace push

#endif
