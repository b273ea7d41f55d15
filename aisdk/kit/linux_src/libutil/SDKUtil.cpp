#include "util/LogUtil.h"

AisdkRollLogger *LogUtil::sAisdkInstance = nullptr;
QvsRollLogger *LogUtil::sQvsInstance = nullptr;

qif::QifRollLogger *LogUtil::getAisdkLogger()
{
    if (sAisdkInstance) {
        return sAisdkInstance;
    }
    return qif::QifRollLogger::getInstance();
}

qif::QifRollLogger *LogUtil::getQvsLogger()
{
    if (sQvsInstance) {
        return sQvsInstance;
    }
    return qif::QifRollLogger::getInstance();
}

void LogUtil::setAisdkLogInfo(const std::string &sApp, const std::string &sServer,
                              const std::string &sLogpath, int iMaxSize, int iMaxNum)
{
    if (!sAisdkInstance) {
        sAisdkInstance = new AisdkRollLogger();
    }
    sAisdkInstance->setLogInfo(sApp, sServer, sLogpath, iMaxSize, iMaxNum);
    QIF_LOG_DEBUG << "setLogInfo TAG: AisdkRollLogger sLogPath: " << sLogpath
                  << ", size: " << iMaxSize << ", num: " << iMaxNum << std::endl;
}

void LogUtil::setQvsLogInfo(const std::string &sApp, const std::string &sServer,
                            const std::string &sLogpath, int iMaxSize, int iMaxNum)
{
    if (!sQvsInstance) {
        sQvsInstance = new QvsRollLogger();
    }
    sQvsInstance->setLogInfo(sApp, sServer, sLogpath, iMaxSize, iMaxNum);
    QIF_LOG_DEBUG << "setLogInfo TAG: QvsRollLogger sLogPath: " << sLogpath
                  << ", size: " << iMaxSize << ", num: " << iMaxNum << std::endl;
}

bool LogUtil::setLogLevel(int level)
{
    if (!qif::QifRollLogger::isLogLevelValid(level)) {
        return false;
    }
    if (sAisdkInstance) {
        sAisdkInstance->setLogLevel(level);
    }
    if (sQvsInstance) {
        sQvsInstance->setLogLevel(level);
    }
    if (!sAisdkInstance && !sQvsInstance) {
        qif::QifRollLogger::getInstance()->setLogLevel(level);
    }
    return true;
}

void LogUtil::setLogTimeFormat(int format)
{
    QIF_LOG_DEBUG << "setLogTimeFormat format: " << format << std::endl;
    const int flag = format == 1 ? Logger::HAS_TIME : Logger::HAS_MTIME;
    if (sAisdkInstance) {
        sAisdkInstance->logger()->modFlag(flag);
    }
    if (sQvsInstance) {
        sQvsInstance->logger()->modFlag(flag);
    }
}

void LogUtil::setSync(bool sync)
{
    QIF_LOG_DEBUG << "setSync sync: " << (sync ? 1 : 0) << std::endl;
    if (sAisdkInstance) {
        sAisdkInstance->sync(sync);
    }
    if (sQvsInstance) {
        sQvsInstance->sync(sync);
    }
}
