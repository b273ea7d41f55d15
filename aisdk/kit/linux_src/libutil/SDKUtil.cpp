/*
 * Gives the SDK two loggers, each behind an atomic pointer that stays null until its set-up call.
 * The getters read the pointer without a lock and fall back to the shared QifRollLogger while it
 * is null. Level, time format and sync changes go to whichever of the two exist at that moment, so
 * a logger set up later does not receive earlier changes.
 */
#include "util/LogUtil.h"

#include <mutex>

// setUpLogger fills each pointer once and never replaces or frees the object, so a pointer a
// getter handed out stays usable after a later set-up call.
std::atomic<AisdkRollLogger *> LogUtil::sAisdkInstance{nullptr};
std::atomic<QvsRollLogger *> LogUtil::sQvsInstance{nullptr};

namespace {

std::mutex g_setUpMutex; // serialises the set-up of the two loggers

// Configures the logger behind `slot`, creating it first if needed; a new
// logger is published only once it is configured.
template <typename L>
L *setUpLogger(std::atomic<L *> &slot, const std::string &sApp, const std::string &sServer,
               const std::string &sLogpath, int iMaxSize, int iMaxNum)
{
    // Held across check, creation and store; otherwise two first calls could both see null and
    // create two loggers for one slot.
    std::lock_guard<std::mutex> lock(g_setUpMutex);
    L *logger = slot.load(std::memory_order_acquire);
    if (logger) {
        // A repeated set-up reconfigures the same object, so callers already holding it follow the
        // new settings.
        logger->setLogInfo(sApp, sServer, sLogpath, iMaxSize, iMaxNum);
        return logger;
    }
    logger = new L();
    logger->setLogInfo(sApp, sServer, sLogpath, iMaxSize, iMaxNum);
    // Release pairs with the acquire in the getters: a thread that sees the pointer also sees the
    // finished configuration.
    slot.store(logger, std::memory_order_release);
    return logger;
}

} // namespace

qif::QifRollLogger *LogUtil::getAisdkLogger()
{
    if (AisdkRollLogger *logger = sAisdkInstance.load(std::memory_order_acquire)) {
        return logger;
    }
    return qif::QifRollLogger::getInstance();
}

qif::QifRollLogger *LogUtil::getQvsLogger()
{
    if (QvsRollLogger *logger = sQvsInstance.load(std::memory_order_acquire)) {
        return logger;
    }
    return qif::QifRollLogger::getInstance();
}

void LogUtil::setAisdkLogInfo(const std::string &sApp, const std::string &sServer,
                              const std::string &sLogpath, int iMaxSize, int iMaxNum)
{
    setUpLogger(sAisdkInstance, sApp, sServer, sLogpath, iMaxSize, iMaxNum);
    QIF_LOG_DEBUG << "setLogInfo TAG: AisdkRollLogger sLogPath: " << sLogpath
                  << ", size: " << iMaxSize << ", num: " << iMaxNum << std::endl;
}

void LogUtil::setQvsLogInfo(const std::string &sApp, const std::string &sServer,
                            const std::string &sLogpath, int iMaxSize, int iMaxNum)
{
    setUpLogger(sQvsInstance, sApp, sServer, sLogpath, iMaxSize, iMaxNum);
    QIF_LOG_DEBUG << "setLogInfo TAG: QvsRollLogger sLogPath: " << sLogpath
                  << ", size: " << iMaxSize << ", num: " << iMaxNum << std::endl;
}

// An invalid level changes nothing and returns false. The shared logger is touched only when
// neither SDK logger exists.
bool LogUtil::setLogLevel(int level)
{
    if (!qif::QifRollLogger::isLogLevelValid(level)) {
        return false;
    }
    AisdkRollLogger *aisdk = sAisdkInstance.load();
    QvsRollLogger *qvs = sQvsInstance.load();
    if (aisdk) {
        aisdk->setLogLevel(level);
    }
    if (qvs) {
        qvs->setLogLevel(level);
    }
    if (!aisdk && !qvs) {
        qif::QifRollLogger::getInstance()->setLogLevel(level);
    }
    return true;
}

void LogUtil::setLogTimeFormat(int format)
{
    QIF_LOG_DEBUG << "setLogTimeFormat format: " << format << std::endl;
    // Only 1 selects HAS_TIME; every other value, 0 and negatives included, selects HAS_MTIME.
    const int flag = format == 1 ? Logger::HAS_TIME : Logger::HAS_MTIME;
    if (AisdkRollLogger *aisdk = sAisdkInstance.load()) {
        aisdk->logger()->modFlag(flag);
    }
    if (QvsRollLogger *qvs = sQvsInstance.load()) {
        qvs->logger()->modFlag(flag);
    }
}

void LogUtil::setSync(bool sync)
{
    QIF_LOG_DEBUG << "setSync sync: " << (sync ? 1 : 0) << std::endl;
    if (AisdkRollLogger *aisdk = sAisdkInstance.load()) {
        aisdk->sync(sync);
    }
    if (QvsRollLogger *qvs = sQvsInstance.load()) {
        qvs->sync(sync);
    }
}
