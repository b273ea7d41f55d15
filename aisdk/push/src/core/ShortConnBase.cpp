/*
 * Runs one HTTP request to the configuration host on behalf of a subclass, which supplies the
 * packet through getReq and receives the answer through parseResult. mCurStatus carries the
 * request from starting through awaiting to answered or failed, and it is shared with callbacks
 * that may run on the HTTP client's thread. Failures to start and timeouts pass through
 * processNextActions and tryNextIp to end in notifyFindSysNetProblem.
 */
#include "core/ShortConnBase.h"

#include "core/PushConfig.h"
#include "util/LogUtil.h"

namespace push {

const char *const ShortConnBase::TAG = "[ShortConnBase]";

ShortConnBase::~ShortConnBase() {}

std::string ShortConnBase::frameBody(dax::UniPacket &packet)
{
    std::string body;
    packet.encode(body);
    return body;
}

void ShortConnBase::startDoReq()
{
    const PushSettings settings = PushSettings::get();
    if (PushConfig::getInstance()->envType != 0) {
        startDoReq(settings.configHostTest, settings.configPortTest);
    } else {
        startDoReq(settings.configHostProduction, settings.configPortProduction);
    }
}

void ShortConnBase::startDoReq(std::string host, int port)
{
    QIF_LOG_DEBUG << TAG << "startDoReq() enter ip: " << host << ", port: " << port << std::endl;
    mCurStatus = STATUS_STARTING;
    // The second call runs only if the first returned false, so a request that fails to start gets
    // one immediate retry. An empty host fails both times without sending anything.
    if (!doGetConfig(host, port) && !doGetConfig(host, port)) {
        mCurStatus = STATUS_NOT_STARTED;
        processNextActions();
    }
    QIF_LOG_DEBUG << TAG << "startDoReq() exit mCurStatus: " << mCurStatus << std::endl;
}

bool ShortConnBase::doGetConfig(std::string host, int port)
{
    if (host.empty()) {
        return false;
    }
    QIF_LOG_DEBUG << TAG << "doGetConfig() enter " << std::endl;
    ShortConnMgr::Headers headers;
    headers.emplace("host", host);
    const std::string url = "http://" + host + ":" + std::to_string(port);
    QIF_LOG_DEBUG << TAG << "doGetConfig() url: " << url << std::endl;
    // Built anew on each attempt, so a retry picks up the subclass's current values.
    dax::UniPacket packet = getReq();
    const std::string body = frameBody(packet);
    // A reply may come on the HTTP client's thread before the post returns.
    mCurStatus = STATUS_AWAITING;
    // This object is passed as the receiver of the callbacks, so it must outlive the request.
    const int ret = ShortConnMgr::getInstance()->DoAsyncPostRequest3(url, body, this, "", headers);
    if (ret != 0) {
        QIF_LOG_ERROR << TAG << "doGetConfig() exit DoAsyncPostRequest failed... " << ret
                      << std::endl;
        int awaiting = STATUS_AWAITING;
        // Steps back only if the status is still awaiting; an outcome that a callback has already
        // recorded is kept.
        mCurStatus.compare_exchange_strong(awaiting, STATUS_STARTING);
        return false;
    }
    return true;
}

void ShortConnBase::processNextActions()
{
    switch (mCurStatus.load()) {
    case STATUS_FAILED:
        notifyFindSysNetProblem();
        break;
    case STATUS_NOT_STARTED:
    case STATUS_TIMED_OUT:
        tryNextIp();
        break;
    default:
        break;
    }
}

void ShortConnBase::tryNextIp()
{
    QIF_LOG_DEBUG << TAG << "tryNextIp() enter" << std::endl;
    // There is no further address to try: the status becomes failed, and the nested
    // processNextActions call then notifies the subclass.
    mCurStatus = STATUS_FAILED;
    processNextActions();
}

void ShortConnBase::onResponse(bool bClose, std::string body)
{
    QIF_LOG_DEBUG << TAG << "onResponse() enter bClose: " << bClose
                  << ", result size: " << body.size() << ", mCurStatus: " << mCurStatus
                  << std::endl;
    // Only the first outcome of the awaited request counts.
    int awaiting = STATUS_AWAITING;
    // The exchange succeeds only from awaiting, so a second answer, or one arriving after a
    // timeout, is dropped before parseResult.
    if (!mCurStatus.compare_exchange_strong(awaiting, STATUS_ANSWERED)) {
        return;
    }
    parseResult(body);
}

void ShortConnBase::onException(const std::string &text)
{
    QIF_LOG_DEBUG << TAG << "onException() enter ex: " << text << std::endl;
    mCurStatus = STATUS_FAILED;
    processNextActions();
}

void ShortConnBase::onTimeout()
{
    QIF_LOG_DEBUG << TAG << "onTimeout() enter " << std::endl;
    mCurStatus = STATUS_TIMED_OUT;
    processNextActions();
}

void ShortConnBase::onClose()
{
    QIF_LOG_DEBUG << TAG << "onClose() enter " << std::endl;
}

bool ShortConnBase::onReceive(std::string body)
{
    QIF_LOG_DEBUG << TAG << "onReceive() enter data size: " << body.size() << std::endl;
    return true;
}

} // namespace push
