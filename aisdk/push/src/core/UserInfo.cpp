/*
 * Keeps proxy address lists in one map keyed by network kind, and separately checks the form of a
 * single address. The Wi-Fi calls work on key 0 of that map, so a mobile save with type 0 replaces
 * the Wi-Fi list. Saves and reads take the same mutex and hand over whole lists, so a caller never
 * holds a reference into the map.
 */
#include "core/UserInfo.h"

#include <cctype>

#include "core/PushConfig.h"
#include "util/LogUtil.h"

namespace push {

const char *const UserInfo::TAG = "[UserInfo]";

UserInfo::UserInfo() {}

UserInfo::~UserInfo() {}

UserInfo *UserInfo::getInstance()
{
    static UserInfo instance;
    return &instance;
}

void UserInfo::savePushproxyWifiInfo(std::string, std::vector<std::string> list)
{
    savePushproxyMobileInfo(0, std::move(list));
}

void UserInfo::savePushproxyMobileInfo(int apnType, std::vector<std::string> list)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // The old list moves into the parameter and is freed after the lock is released. An empty list
    // is stored too, and copyList then returns 0 with an empty result.
    mPushProxyLists[apnType].swap(list);
}

int UserInfo::copyList(int key, std::vector<std::string> &out)
{
    std::lock_guard<std::mutex> guard(_mutex);
    auto it = mPushProxyLists.find(key);
    if (it == mPushProxyLists.end()) {
        return -1;
    }
    out = it->second;
    return 0;
}

int UserInfo::getPushproxyWifiInfo(std::string, bool, std::vector<std::string> &out)
{
    return copyList(0, out);
}

int UserInfo::getPushproxyMobileInfo(int apnType, bool, std::vector<std::string> &out)
{
    return copyList(apnType, out);
}

int UserInfo::getIpPortByCurApn(eSvrType, int netType, std::vector<std::string> &out)
{
    if (netType == 0) {
        return getPushproxyWifiInfo("", false, out);
    }
    return getPushproxyMobileInfo(netType, false, out);
}

bool UserInfo::isAcceptableProxy(const std::string &server)
{
    const size_t colon = server.find(':');
    // At most five digits may follow the first colon, so the sum below stays under 100000 and
    // cannot overflow. "a.b:8080" has its colon at 3 and 8 - 3 - 1 = 4 digits. A second colon
    // fails the digit test.
    if (colon == 0 || colon == std::string::npos || colon + 1 == server.size() ||
        server.size() - colon - 1 > 5) {
        return false;
    }
    long port = 0;
    for (size_t i = colon + 1; i < server.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(server[i]))) {
            return false;
        }
        port = port * 10 + (server[i] - '0');
    }
    if (port < 1 || port > 65535) {
        return false;
    }
    const std::string host = server.substr(0, colon);
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
            return false;
        }
    }
    const std::vector<std::string> suffixes = PushSettings::get().proxyHostSuffixes;
    if (suffixes.empty()) {
        return true;
    }
    for (const std::string &suffix : suffixes) {
        // The size test must come first: with a longer suffix the subtraction would wrap and
        // compare would throw.
        if (host.size() >= suffix.size() &&
            host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace push
