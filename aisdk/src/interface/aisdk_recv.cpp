// Provisioning and device discovery are not carried by this system; the
// entry points keep their place in the table and their argument checks.
#include "interface/aisdk_common_api.h"

#include <string>

#include "AILClientSDK.h"
#include "interface/aisdk_guard.h"
#include "util/LogUtil.h"
#include "utils/aisdk_util.h"
#include "utils/guid_manager.h"

namespace {

const int kBadArgument = 9;

} // namespace

extern "C" {

int aisdkRecvSendApListByJson(void *data, int len)
{
    // Length 0 is refused here but accepted by aisdkRecvSendApList: a non-null pointer with 0
    // gives 9 here and 0 there.
    return data == nullptr || len <= 0 ? kBadArgument : 0;
}

int aisdkRecvSendApList(void *data, int len)
{
    return data == nullptr || len < 0 ? kBadArgument : 0;
}

int aisdkRecvSendConnectState(void)
{
    return 0;
}

int aisdkRecvStartHttpServer(void)
{
    return 0;
}

int aisdkRecvStopHttpServer(void)
{
    return 0;
}

int aisdkRecvStartDeviceDiscovery(void)
{
    return 0;
}

int aisdkRecvStopDeviceDiscovery(void)
{
    return 0;
}

int aisdkRecvSendDeviceInfo(const char *serialNumber, const char *productId)
{
    // The null tests come first, so neither fitsDeviceInfoFile nor the comparisons below get a
    // null pointer.
    if (serialNumber == nullptr || productId == nullptr ||
        !AISDK::fitsDeviceInfoFile(serialNumber) || !AISDK::fitsDeviceInfoFile(productId)) {
        return kBadArgument;
    }
    // The fallback is also 9, so the host gets the same code when the gate is shut or the body
    // throws.
    return AISDK::guardedCall("aisdkRecvSendDeviceInfo", kBadArgument, [&] {
        if (AILCSDK::getDeviceSerialNumber() == serialNumber &&
            AILCSDK::getProductId() == productId) {
            QIF_LOG_DEBUG << "aisdkRecvSendDeviceInfo dsn & productId is same, return" << std::endl;
            return 0;
        }
        // Product first here, serial number first in the exported signature. The identity is set
        // before the old GUID is cleared and a new one requested, so the request follows the
        // change.
        AILCSDK::setDeviceInfo(productId, serialNumber);
        GuidManager::getInstance()->clearCurrentGUID();
        GuidManager::getInstance()->reqGUID();
        return 0;
    });
}

} // extern "C"
