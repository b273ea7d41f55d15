/*
 * Writes statements through a rolling file logger into a fresh temporary folder and reads the
 * files back to judge lines, levels, rolling and failures. Most tests share a fixture that ties
 * the logger to a clock the test moves by hand; that clock drives reopening and size checks, while
 * the stamps in the lines follow real time. Without a thread group a line is in the file when its
 * statement ends. Once a group is attached, lines wait in a buffer, so a test must flush, sync or
 * detach the group before it reads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "testsupport/tempdir.h"
#include "util/ku_common.h"
#include "util/ku_file.h"
#include "util/ku_logger.h"

using namespace qif;
using testsupport::TempDir;

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// A logger writing synchronously to dir/app.log on a clock the test moves.
struct FileLogger {
    // The default size is far above what the tests write with it, so files roll just in the test
    // that passes a small limit. The clock lambda holds this object's address, so the object must
    // stay where it was built.
    explicit FileLogger(const TempDir &dir, int maxSize = 5000000, int maxNum = 10)
        : base(dir.file("app"))
    {
        logger.getRoll()->init(base, maxSize, maxNum);
        logger.getRoll()->setClock([this] { return now.load(); });
    }
    std::string text() const { return KU_File::load2str(base + ".log"); }

    std::string base;
    // Declared ahead of the logger and so destroyed after it, which keeps the clock readable while
    // the logger shuts down. Atomic because a group's thread may ask for the time while the test
    // moves it.
    std::atomic<time_t> now{1000000};
    KU_RollLogger logger;
};

TEST(KuLogger, LineFormWithSecondsAndMilliseconds)
{
    TempDir dir;
    FileLogger f(dir);
    f.logger.setFlag(KU_RollLogger::HAS_TIME | KU_RollLogger::HAS_LEVEL);
    f.logger.warn() << "[f.cpp::fn::12]|"
                    << "text" << 42 << std::endl;
    // Adds to the flags set above instead of replacing them: the second line still has its level.
    // Asking for both time forms gives one stamp with milliseconds, not two stamps.
    f.logger.modFlag(KU_RollLogger::HAS_MTIME);
    f.logger.error() << "[f.cpp::fn::13]|second" << std::endl;
    std::vector<std::string> lines = lines_of(f.text());
    ASSERT_EQ(2u, lines.size());
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(stamp + R"(\|WARN\|\[f\.cpp::fn::12\]\|text42)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(stamp + R"(\.\d{3}\|ERROR\|\[f\.cpp::fn::13\]\|second)")))
        << lines[1];
}

TEST(KuLogger, HeadFormsWithBracketsAndSeparator)
{
    const std::string date = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";
    // Each row pairs settings with a pattern for the whole line. The rows show that brackets go
    // around the stamp alone, that the level stays bare and that HAS_PID adds nothing beside it.
    // In the last row the date takes 19 characters of the head, so 127 - 19 = 108 of the 200
    // separator characters are left.
    struct Case {
        int flag;
        bool brackets;
        std::string sep;
        std::string form;
    } cases[] = {
        {KU_RollLogger::HAS_TIME, false, "|", date + R"(\|x)"},
        {KU_RollLogger::HAS_TIME, true, "#", R"(\[)" + date + R"(\]#x)"},
        {KU_RollLogger::HAS_MTIME | KU_RollLogger::HAS_TIME, true, "|",
         R"(\[)" + date + R"(\.\d{3}\]\|x)"},
        {KU_RollLogger::HAS_MTIME | KU_RollLogger::HAS_LEVEL, false,
         " :: ", date + R"(\.\d{3} :: INFO :: x)"},
        {KU_RollLogger::HAS_LEVEL | KU_RollLogger::HAS_PID, true, "|", R"(INFO\|x)"},
        {0, true, "|", "x"},
        // The head stops at 127 characters, whatever the separator.
        {KU_RollLogger::HAS_TIME, false, std::string(200, '#'), date + "#{108}x"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        FileLogger f(dir);
        f.logger.setFlag(c.flag);
        f.logger.enableSqareWrapper(c.brackets);
        f.logger.setSeparator(c.sep);
        f.logger.info() << "x" << std::endl;
        std::vector<std::string> lines = lines_of(f.text());
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.form))) << lines[0];
    }
}

// The date and time are formatted once a second per thread; each stamp must
// still fall between the clock readings taken around its statement, across
// a change of second.
TEST(KuLogger, StampFollowsTheClockAcrossSeconds)
{
    setenv("TZ", "UTC0", 1); // local time without daylight-saving jumps
    tzset();
    TempDir dir;
    FileLogger f(dir);
    f.logger.setFlag(KU_RollLogger::HAS_MTIME);
    // Cuts to whole milliseconds, as the stamp has no finer part. With microseconds kept, a stamp
    // of .345 would seem earlier than a reading of .3456 taken before it.
    auto ms_of = [](const timeval &tv) {
        return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    };
    std::vector<std::pair<long long, long long>> windows;
    timeval start;
    gettimeofday(&start, nullptr);
    int after_change = 0;
    // Goes on until three statements have begun in a later second than the first reading, so that
    // the cached date has to be renewed on the way. The pauses keep the log to a few dozen lines.
    while (after_change < 3) {
        timeval before, after;
        gettimeofday(&before, nullptr);
        f.logger.info() << "x" << std::endl;
        gettimeofday(&after, nullptr);
        windows.emplace_back(ms_of(before), ms_of(after));
        after_change += before.tv_sec > start.tv_sec ? 1 : 0;
        usleep(30000);
    }
    std::vector<std::string> lines = lines_of(f.text());
    ASSERT_EQ(windows.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        struct tm tt = {};
        int msec = -1;
        const char *rest = strptime(lines[i].c_str(), "%Y-%m-%d %H:%M:%S", &tt);
        ASSERT_NE(nullptr, rest) << lines[i];
        ASSERT_EQ(1, std::sscanf(rest, ".%3d|x", &msec)) << lines[i];
        tt.tm_isdst = -1;
        const long long stamp = static_cast<long long>(mktime(&tt)) * 1000 + msec;
        EXPECT_LE(windows[i].first, stamp) << lines[i];
        EXPECT_GE(windows[i].second, stamp) << lines[i];
    }
}

// Every statement slot is reached through the interface of the logger's
// roll wrapper, and the wrapper's flush writes out the roll's buffer.
TEST(KuLogger, StatementsThroughTheWrapperInterface)
{
    static_assert(
        std::is_base_of<RollWrapperInterface, KU_RollBySize<RollWriteT>::RollWrapperI>::value,
        "the wrapper base implements the interface");
    static_assert(std::is_base_of<KU_RollBySize<RollWriteT>::RollWrapperI, KU_RollLogger>::value,
                  "the logger derives from its roll's wrapper");
    static_assert(
        std::is_base_of<KU_RollBySize<KU_DefaultWriteT>::RollWrapperI, KU_DefaultRollLogger>::value,
        "the logger derives from its roll's wrapper");
    TempDir dir;
    FileLogger f(dir);
    f.logger.setFlag(KU_RollLogger::HAS_LEVEL);
    KU_LoggerThreadGroup idle; // never started: lines wait for a flush
    f.logger.getRoll()->setupThread(&idle);
    RollWrapperInterface &w = f.logger;
    w.any() << "a" << std::endl;
    w.error() << "e" << std::endl;
    w.warn() << "w" << std::endl;
    w.info() << "i" << std::endl;
    w.debug() << "d" << std::endl;
    w.log(KU_LOG_WARN) << "l" << std::endl;
    EXPECT_EQ("", f.text());
    w.flush();
    EXPECT_EQ("ANY|a\nERROR|e\nWARN|w\nINFO|i\nDEBUG|d\nWARN|l\n", f.text());
    // The group is declared after the logger and is destroyed first, so the roll must let go of it
    // before the test ends.
    f.logger.getRoll()->unSetupThread();
}

TEST(KuLogger, LevelGating)
{
    const char *names[] = {"any", "none", "error", "warn", "info", "debug"};
    // The names array is indexed by level value. At level 3, warn, the expected text is any, error
    // and warn: "any" passes even at KU_LOG_NONE, and NONE is a threshold that no statement here
    // is written with.
    for (int level = KU_LOG_NONE; level <= KU_LOG_DEBUG; ++level) {
        TempDir dir;
        FileLogger f(dir);
        f.logger.setFlag(0);
        f.logger.setLogLevel(level);
        f.logger.any() << "any\n";
        f.logger.error() << "error\n";
        f.logger.warn() << "warn\n";
        f.logger.info() << "info\n";
        f.logger.debug() << "debug\n";
        std::string want;
        for (int s = KU_LOG_ANY; s <= level; ++s) {
            if (s != KU_LOG_NONE) {
                want += std::string(names[s]) + "\n";
            }
        }
        EXPECT_EQ(want, f.text()) << "level " << level;
    }
}

TEST(KuLogger, DisabledStatementLocksNothingAndReentryThrows)
{
    TempDir dir;
    FileLogger f(dir);
    f.logger.setLogLevel(KU_LOG_ERROR);
    {
        LoggerStream off = f.logger.log(KU_LOG_WARN);
        EXPECT_FALSE(off.enabled());
        // Would throw "dead lock" if the disabled statement held the mutex.
        f.logger.error() << "still fine" << std::endl;
    }
    {
        // An enabled stream holds the logger's mutex for its lifetime. A second statement on the
        // same thread gets an exception in place of a deadlock, while the outer one still writes
        // its text and frees the mutex at the closing brace, which the "after" statement needs.
        LoggerStream on = f.logger.error();
        on << "outer";
        EXPECT_THROW(f.logger.error(), KU_ThreadMutex_Exception);
    }
    f.logger.error() << "after" << std::endl;
    std::string text = f.text();
    EXPECT_NE(std::string::npos, text.find("still fine"));
    EXPECT_NE(std::string::npos, text.find("outer"));
    EXPECT_NE(std::string::npos, text.find("after"));
}

TEST(KuLogger, LongStatementIsOneLine)
{
    TempDir dir;
    FileLogger f(dir);
    f.logger.setFlag(0);
    const std::string big(5000, 'q');
    f.logger.info() << big << std::endl;
    EXPECT_EQ(big + "\n", f.text());
}

TEST(KuLogger, RollsThroughTenFiles)
{
    TempDir dir;
    // Each line is over 150 characters and the limit is 100, so a single line makes a file due for
    // rolling.
    FileLogger f(dir, 100, 10);
    f.logger.setFlag(0);
    for (int i = 0; i < 14; ++i) {
        f.logger.info() << "line " << i << " " << std::string(150, '.') << std::endl;
        f.now += 6; // the next line reopens and checks the size
    }
    std::vector<std::string> names;
    KU_File::scanDir(dir.path(), names);
    int logs = 0;
    for (const std::string &n : names) {
        logs += KU_File::extractFileExt(n) == "log" ? 1 : 0;
    }
    EXPECT_EQ(10, logs);
    EXPECT_FALSE(KU_File::isFileExist(f.base + "10.log"));
    // Each check rolls right after its line: app.log starts afresh, app1.log
    // has the newest line, ... app9.log the oldest one kept.
    EXPECT_EQ("", f.text());
    EXPECT_EQ(0u, KU_File::load2str(f.base + "1.log").find("line 13 "));
    EXPECT_EQ(0u, KU_File::load2str(f.base + "2.log").find("line 12 "));
    EXPECT_EQ(0u, KU_File::load2str(f.base + "9.log").find("line 5 "));
    f.logger.info() << "next" << std::endl;
    EXPECT_EQ(0u, f.text().find("next"));
}

TEST(KuLogger, FilesAreCreatedOwnerAndGroupOnlyWithTheirFolder)
{
    TempDir dir;
    KU_RollLogger logger;
    logger.getRoll()->init(dir.file("new/folder/app"));
    logger.info() << "first line is kept" << std::endl;
    EXPECT_NE(std::string::npos,
              KU_File::load2str(dir.file("new/folder/app.log")).find("first line is kept"));
    struct stat st;
    ASSERT_EQ(0, stat(dir.file("new/folder/app.log").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST(KuLogger, DeletedFileIsRecreatedAfterTheReopenPeriod)
{
    TempDir dir;
    FileLogger f(dir);
    f.logger.info() << "one" << std::endl;
    // Removing the name leaves an open descriptor pointing at a file that no path reaches. Moving
    // the clock past the reopen period makes the next statement open the path again; without that,
    // "two" could land in the removed file.
    ASSERT_EQ(0, remove((f.base + ".log").c_str()));
    f.now += 6;
    f.logger.info() << "two" << std::endl;
    EXPECT_NE(std::string::npos, f.text().find("two"));
}

TEST(KuLogger, UnwritableFolderDoesNotAbort)
{
    TempDir dir;
    // A regular file stands where the folder would go, so creating the folder fails even for a
    // user whom permissions do not stop.
    dir.write("plain", "a file, not a folder");
    KU_RollLogger logger;
    logger.getRoll()->init(dir.file("plain/app"));
    logger.error() << "lost" << std::endl;
    logger.error() << "lost too" << std::endl;

    KU_LoggerThreadGroup group;
    group.start(1);
    logger.getRoll()->setupThread(&group);
    logger.error() << "lost in the background" << std::endl;
    logger.getRoll()->unSetupThread();
    EXPECT_FALSE(KU_File::isFileExist(dir.file("plain/app.log")));
}

TEST(KuLogger, ConcurrentStatementsNeverInterleave)
{
    TempDir dir;
    FileLogger f(dir);
    f.logger.setFlag(KU_RollLogger::HAS_LEVEL);
    KU_LoggerThreadGroup group;
    group.start(1);
    group.start(1); // a second start changes nothing
    f.logger.getRoll()->setupThread(&group);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&f, t] {
            for (int i = 0; i < 150; ++i) {
                f.logger.info() << "T" << t << "-" << i << "-" << std::string(60, 'a' + t)
                                << std::endl;
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    f.logger.getRoll()->unSetupThread(); // writes what is still buffered
    std::vector<std::string> lines = lines_of(f.text());
    ASSERT_EQ(900u, lines.size());
    // The first letter is captured and \2{59} demands 59 more of the same, 60 in total, so text
    // from another thread inside a line breaks the match. The check below ties letter to digit: T3
    // must come with d.
    std::regex form(R"(INFO\|T(\d)-\d+-([a-f])\2{59})");
    for (const std::string &line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        EXPECT_EQ('a' + (m[1].str()[0] - '0'), m[2].str()[0]);
    }
}

TEST(QifRollLogger, SetLogInfoTwiceAndLevels)
{
    TempDir dir;
    {
        QifRollLogger log;
        log.setLogInfo("AI", "SDK_1", dir.path(), 1000, 3);
        log.setLogInfo("AI", "SDK_1", dir.path(), 1000, 3);
        // 0 and 6 are refused and leave the logger usable; 3 is accepted, and it lets warn through
        // but holds info back.
        EXPECT_EQ(-1, log.setLogLevel(0));
        EXPECT_EQ(-1, log.setLogLevel(6));
        EXPECT_EQ(0, log.setLogLevel(3));
        log.logger()->warn() << "kept" << std::endl;
        log.logger()->info() << "dropped" << std::endl;
        log.sync(true); // writes out what the thread has not yet written
        std::string text = KU_File::load2str(dir.path() + "/AI/SDK_1/AI.SDK_1.log");
        EXPECT_NE(std::string::npos, text.find("|WARN|kept"));
        EXPECT_EQ(std::string::npos, text.find("dropped"));
    }
}

} // namespace
