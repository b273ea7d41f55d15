// The SDK's logging entry: its two rolling logs and their set-up, and the
// statement macros that give every SDK line its "[file::function::line]|" head.
#pragma once

#include <atomic>
#include <string>

#include "util/ku_file.h"
#include "util/ku_logger.h"

class AisdkRollLogger : public qif::QifRollLogger {};

class QvsRollLogger : public qif::QifRollLogger {};

class LogUtil {
  public:
    typedef qif::QifRollLogger::RollLogger Logger;

    // The SDK's roll loggers, or the QifRollLogger singleton until they exist.
    static qif::QifRollLogger *getAisdkLogger();
    static qif::QifRollLogger *getQvsLogger();

    static void setAisdkLogInfo(const std::string &sApp, const std::string &sServer,
                                const std::string &sLogpath, int iMaxSize, int iMaxNum);
    static void setQvsLogInfo(const std::string &sApp, const std::string &sServer,
                              const std::string &sLogpath, int iMaxSize, int iMaxNum);
    static bool setLogLevel(int level);
    // 1: seconds; any other value: milliseconds (flags only accumulate).
    static void setLogTimeFormat(int format);
    static void setSync(bool sync);

    // Published once set up: other threads log while the SDK starts.
    static std::atomic<AisdkRollLogger *> sAisdkInstance;
    static std::atomic<QvsRollLogger *> sQvsInstance;
};

#define QIF_LOG_AT(level)                                                                          \
    LogUtil::getAisdkLogger()->logger()->level()                                                   \
        << "[" << qif::KU_File::extractFileName(__FILE__) << "::" << __FUNCTION__                  \
        << "::" << __LINE__ << "]|"

#define QIF_LOG_DEBUG QIF_LOG_AT(debug)
#define QIF_LOG_INFO QIF_LOG_AT(info)
#define QIF_LOG_WARN QIF_LOG_AT(warn)
#define QIF_LOG_ERROR QIF_LOG_AT(error)
