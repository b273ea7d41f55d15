#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testsupport/tempdir.h"
#include "util/LogUtil.h"
#include "util/ku_file.h"

using qif::KU_File;

namespace {

// The SDK loggers live for the whole process, so one test walks the set-up.
TEST(LogUtil, SetUpLevelsTimeFormatAndSync)
{
    testsupport::TempDir dir;
    // Before set-up every line goes to the fallback logger.
    EXPECT_EQ(qif::QifRollLogger::getInstance(), LogUtil::getAisdkLogger());
    EXPECT_EQ(qif::QifRollLogger::getInstance(), LogUtil::getQvsLogger());
    EXPECT_TRUE(LogUtil::setLogLevel(4));
    EXPECT_EQ(4, qif::QifRollLogger::getInstance()->logger()->getLogLevel());
    EXPECT_TRUE(LogUtil::setLogLevel(5));

    LogUtil::setAisdkLogInfo("AI", "SDK_2.0", dir.path() + "/log/", 2097152, 10);
    ASSERT_NE(nullptr, LogUtil::sAisdkInstance.load());
    EXPECT_EQ(LogUtil::sAisdkInstance.load(), LogUtil::getAisdkLogger());
    EXPECT_EQ(qif::QifRollLogger::getInstance(), LogUtil::getQvsLogger());
    LogUtil::setSync(true);
    const std::string file = dir.path() + "/log//AI/SDK_2.0/AI.SDK_2.0.log";

    // Synchronous: the line is in the file when the statement returns.
    QIF_LOG_WARN << "hello " << 7 << std::endl;
    std::string text = KU_File::load2str(file);
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";
    EXPECT_TRUE(std::regex_search(
        text, std::regex(stamp + R"(\|WARN\|\[logutil_test\.cpp::TestBody::\d+\]\|hello 7\n)")))
        << text;
    EXPECT_NE(std::string::npos, text.find("|DEBUG|[SDKUtil.cpp::setSync::"));
    EXPECT_NE(std::string::npos, text.find("]|setSync sync: 1\n"));
    EXPECT_NE(std::string::npos, text.find("]|setLogInfo TAG: AisdkRollLogger sLogPath: " +
                                           dir.path() + "/log/, size: 2097152, num: 10\n"));

    EXPECT_FALSE(LogUtil::setLogLevel(0));
    EXPECT_FALSE(LogUtil::setLogLevel(6));
    EXPECT_EQ(5, LogUtil::getAisdkLogger()->logger()->getLogLevel());
    EXPECT_TRUE(LogUtil::setLogLevel(3));
    EXPECT_EQ(3, LogUtil::getAisdkLogger()->logger()->getLogLevel());
    // The getter hands out the roll logger itself, with its level check.
    EXPECT_EQ(-1, LogUtil::getAisdkLogger()->setLogLevel(6));
    EXPECT_EQ(3, LogUtil::getAisdkLogger()->logger()->getLogLevel());
    // Only the SDK logger exists: the fallback keeps its level.
    EXPECT_EQ(5, qif::QifRollLogger::getInstance()->logger()->getLogLevel());
    QIF_LOG_INFO << "filtered" << std::endl;
    EXPECT_EQ(std::string::npos, KU_File::load2str(file).find("filtered"));

    LogUtil::setLogTimeFormat(2);
    LogUtil::setLogTimeFormat(1);
    QIF_LOG_ERROR << "stamped" << std::endl;
    EXPECT_TRUE(std::regex_search(KU_File::load2str(file),
                                  std::regex(stamp + R"(\.\d{3}\|ERROR\|\[[^\]]+\]\|stamped\n)")));
}

} // namespace

namespace {
// Process-wide objects log from their destructors at exit, after the main
// thread's thread-local objects are gone.
struct LogsAtExit {
    ~LogsAtExit() { QIF_LOG_DEBUG << "static object gone" << std::endl; }
};
} // namespace

TEST(LogUtil, StaticDestructorsMayLogAtExit)
{
    QIF_LOG_DEBUG << "before the static object" << std::endl;
    static LogsAtExit atExit;
    SUCCEED(); // the check is the process's clean exit
}
