/*
 * Runs the long connection through one TCP client and cuts its byte stream into frames. A connect
 * passes the caller's callback and protocol_check to that client, which applies the splitter to
 * what it receives. Sends need an earlier connect, and a close drops the socket client so that the
 * next connect builds a new one. Standard exceptions from connecting or sending are logged and
 * become the failure code of that call. The observer base only logs, leaving the real reactions to
 * derived classes.
 */
#include "native/LongConnMgr.h"

#include <exception>
#include <stdexcept>

#include "core/PushConfig.h"
#include "core/PushFrame.h"
#include "util/LogUtil.h"

namespace push {

const char *const LongConnMgr::TAG = "[LongConnMgr]";

namespace {
const char *const kObserverTag = "[LongConnObserver]";

// Runs one logging report; a std::exception thrown while logging is logged.
template <typename F> void logged(const char *what, F &&log)
{
    // Keeps a standard exception from the logging lambda away from the code that delivered the
    // report.
    try {
        log();
    } catch (const std::exception &) {
        QIF_LOG_ERROR << kObserverTag << "VIvoz ERROR LongConnObserver::" << what << " ..."
                      << std::endl;
    }
}
} // namespace

LongConnObserver::LongConnObserver()
{
    QIF_LOG_DEBUG << kObserverTag << "VIvoz LongConnObserver::LongConnObserver ..." << std::endl;
}

LongConnObserver::~LongConnObserver() {}

void LongConnObserver::onResponse(bool, std::string &)
{
    logged("onResponse", [] {
        QIF_LOG_DEBUG << kObserverTag << "VIvoz LongConnObserver::onResponse ..." << std::endl;
    });
}

void LongConnObserver::onException(const std::string &)
{
    logged("onException", [] {
        QIF_LOG_DEBUG << kObserverTag << "VIvoz LongConnObserver::onException ..." << std::endl;
    });
}

void LongConnObserver::onTimeout()
{
    logged("onTimeout", [] {
        QIF_LOG_DEBUG << kObserverTag << "VIvoz LongConnObserver::onTimeout ..." << std::endl;
    });
}

void LongConnObserver::onClose()
{
    logged("onClose", [] {
        QIF_LOG_DEBUG << kObserverTag << "VIvoz LongConnObserver::onClose ..." << std::endl;
    });
}

void LongConnObserver::Destory()
{
    // The observer must have been created with new, must not be held by a counted pointer that
    // would delete it again, and must not be touched afterwards.
    delete this;
}

LongConnMgr::LongConnMgr()
{
    QIF_LOG_DEBUG << TAG << "VIvoz native LongConnMgr::LongConnMgr..." << std::endl;
    // This only creates the client object; no socket work starts before DoConnect.
    _client = NetworkAdapter::Create(NET_CONCT_TCP);
}

LongConnMgr::~LongConnMgr()
{
    QIF_LOG_DEBUG << TAG << "VIvoz LongConnMgr::~LongConnMgr..." << std::endl;
    // Drops this object's reference. If it is the last one, the client's destructor closes the
    // connection.
    _client = nullptr;
}

LongConnMgr *LongConnMgr::getInstance()
{
    static LongConnMgr instance;
    return &instance;
}

int LongConnMgr::DoConnect(std::string &host, int port,
                           qif::KU_AutoPtr<qif::KU_SocketAsync::RequestCallback> callback)
{
    QIF_LOG_DEBUG << TAG << "VIvoz LongConnMgr::DoConnect..." << std::endl;
    try {
        sTcpData data;
        data.host = host;
        // Keeps the low 16 bits, so 8080 passes unchanged; the caller has to supply a port within
        // range.
        data.port = static_cast<uint16_t>(port & 0xFFFF);
        data.protocol = qif::KU_SocketAsync::protocol_functor(&LongConnMgr::protocol_check);
        data.callback = callback;
        return _client->DoConnect(&data);
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << TAG << "VIvoz ERROR LongConnMgr::DoConnect " << e.what() << std::endl;
        return 0;
    }
}

int LongConnMgr::DoAsyncRequest(std::string &data)
{
    QIF_LOG_DEBUG << TAG << "VIvoz LongConnMgr::DoAsyncRequest..." << std::endl;
    try {
        return _client->DoAsyncRequest(data);
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << TAG << "VIvoz ERROR LongConnMgr::DoAsyncRequest " << e.what() << std::endl;
        return -1;
    }
}

void LongConnMgr::DoClose()
{
    // This stops the socket client's threads, so it must not be called from the connection's own
    // callbacks.
    _client->DoClose();
}

void LongConnMgr::Destory()
{
    delete this;
}

// False means that more bytes are needed, true that one frame was moved out. The declared length
// counts the header as well, and the frame is handed on with its header still in front.
bool LongConnMgr::protocol_check(std::string &input, std::string &frame)
{
    FrameHeader header;
    if (!readFrameHeader(input, header)) {
        return false;
    }
    // The header form only selects the log text; the checks below are the same for each form.
    switch (header.form) {
    case FrameHeader::SHORT:
        QIF_LOG_DEBUG << TAG << "protocol_check 1 len ###########:" << header.length
                      << " length:" << input.size() << std::endl;
        break;
    case FrameHeader::U16:
        QIF_LOG_DEBUG << TAG << "protocol_check usLen ###########:" << header.length
                      << " length:" << input.size() << std::endl;
        break;
    case FrameHeader::U32:
        QIF_LOG_DEBUG << TAG << "protocol_check uLen ###########:" << header.length
                      << " length:" << input.size() << std::endl;
        break;
    }
    // Such a length would never remove bytes (the splitter would loop) or
    // would buffer without bound.
    if (header.length < header.headerSize) {
        throw std::runtime_error("push frame length below its header: " +
                                 std::to_string(header.length));
    }
    // Tested before waiting for the rest, so an oversized frame is refused as soon as its header
    // is readable instead of after its bytes have piled up.
    if (header.length > PushSettings::get().maxFrameBytes) {
        throw std::runtime_error("push frame length above the cap: " +
                                 std::to_string(header.length));
    }
    if (header.length > input.size()) {
        return false;
    }
    // With a declared length of 10 and 14 bytes buffered, the frame gets 10 and the other 4 stay
    // as the start of the next frame.
    frame.assign(input, 0, header.length);
    input.erase(0, header.length);
    return true;
}

} // namespace push
