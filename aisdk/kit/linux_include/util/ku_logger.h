// The kit's levelled logger: one statement is one line, handed to a
// size-rolled file either at once or through a thread that writes every 100 ms.
#pragma once

#include <sys/time.h>
#include <time.h>

#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <streambuf>
#include <string>
#include <utility>

#include "util/KU_Exception.h"
#include "util/ku_handle.h"
#include "util/ku_monitor.h"
#include "util/ku_singleton.h"
#include "util/ku_thread_cond.h"
#include "util/ku_thread_mutex.h"
#include "util/ku_thread_pool.h"
#include "util/ku_thread_queue.h"

namespace qif {

class KU_LoggerThreadGroup;

// Levels: a statement is written when the logger's level >= its level.
enum {
    KU_LOG_ANY = 0,
    KU_LOG_NONE = 1,
    KU_LOG_ERROR = 2,
    KU_LOG_WARN = 3,
    KU_LOG_INFO = 4,
    KU_LOG_DEBUG = 5,
};

class KU_LoggerRoll : public KU_HandleBaseT<KU_Atomic> {
  public:
    typedef std::pair<int, std::string> line_type;
    typedef std::deque<line_type> queue_type;

    KU_LoggerRoll();
    ~KU_LoggerRoll() override;

    void write(const line_type &line);
    // Writes out every buffered line on the calling thread.
    void flush();
    void setupThread(KU_LoggerThreadGroup *group);
    void unSetupThread();
    virtual void roll(const queue_type &lines) = 0;

  protected:
    KU_ThreadQueue<line_type> _buffer;
    KU_Atomic _bufferCount;
    KU_ThreadMutex _mutexThreadGroup;
    KU_LoggerThreadGroup *_pThreadGroup; // guarded by _mutexThreadGroup
};

// Writers: every line in order, then a flush.
struct KU_DefaultWriteT {
    void operator()(std::ostream &os, const KU_LoggerRoll::queue_type &lines);
};
struct RollWriteT {
    void operator()(std::ostream &os, const KU_LoggerRoll::queue_type &lines);
};

// Collects one statement; sync() hands it to the roll as one line.
class LoggerBuffer : public std::basic_streambuf<char> {
  public:
    enum { MAX_BUFFER_LENGTH = 10485760 };

    LoggerBuffer(); // discards everything
    LoggerBuffer(const KU_AutoPtr<KU_LoggerRoll> &roll, size_t buffer_len);
    ~LoggerBuffer() override;
    LoggerBuffer(const LoggerBuffer &) = delete;
    LoggerBuffer &operator=(const LoggerBuffer &) = delete;

  protected:
    void reserve(std::streamsize n);
    std::streamsize xsputn(const char_type *s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    int_type underflow() override { return traits_type::eof(); }
    int sync() override;

  private:
    KU_AutoPtr<KU_LoggerRoll> _roll;
    char *_buffer;
    size_t _buffer_len;
    // The line handed to the roll, kept so its text is not allocated anew
    // for every statement.
    KU_LoggerRoll::line_type _line;
};

// One statement. Holds the logger's mutex from the head to its end.
class LoggerStream {
  public:
    LoggerStream(std::ostream *stream, std::ostream *estream, KU_ThreadMutex &mutex);
    LoggerStream(LoggerStream &&other) noexcept;
    LoggerStream(const LoggerStream &) = delete;
    LoggerStream &operator=(const LoggerStream &) = delete;
    ~LoggerStream();

    template <typename P> LoggerStream &operator<<(const P &t)
    {
        if (_stream) {
            *_stream << t;
        }
        return *this;
    }
    typedef std::ostream &(*F)(std::ostream &);
    LoggerStream &operator<<(F f)
    {
        if (_stream) {
            (*f)(*_stream);
        }
        return *this;
    }
    bool enabled() const { return _stream != nullptr; }

  private:
    std::ostream *_stream;
    std::ostream *_estream;
    KU_ThreadMutex *_mutex;
};

// The statement operations of a logger, whatever roll it writes through.
class RollWrapperInterface {
  public:
    virtual ~RollWrapperInterface() {}
    virtual LoggerStream info() = 0;
    virtual LoggerStream debug() = 0;
    virtual LoggerStream warn() = 0;
    virtual LoggerStream error() = 0;
    virtual LoggerStream any() = 0;
    virtual LoggerStream log(int level) = 0;
    virtual void flush() = 0;
};

// Creates and shares the roll a logger writes through.
template <typename Roll> class RollWrapperBase : public RollWrapperInterface {
  public:
    typedef KU_AutoPtr<Roll> RollPtr;

    RollWrapperBase() : _roll(new Roll()) {}

    void flush() override { _roll->flush(); }
    RollPtr getRoll() const { return _roll; }
    RollPtr &getRollPtr() { return _roll; }

  protected:
    RollPtr _roll;
};

template <typename W> class KU_RollBySize : public KU_LoggerRoll, public KU_ThreadMutex {
  public:
    typedef KU_LockT<KU_ThreadMutex> Lock;
    // The base of a logger writing through this roll.
    typedef RollWrapperBase<KU_RollBySize<W>> RollWrapperI;
    // Seconds used for the reopen and size checks; tests give their own.
    typedef std::function<time_t()> clock_type;

    KU_RollBySize();
    ~KU_RollBySize() override;

    // path without ".log"; empty writes to standard output.
    void init(const std::string &path, int maxSize = 5000000, int maxNum = 10);
    // Setters for use under the roll lock.
    void setPath(const std::string &path)
    {
        _path = path;
        _fileName = path + ".log";
    }
    void setMaxSize(int maxSize) { _maxSize = maxSize; }
    void setMaxNum(int maxNum) { _maxNum = maxNum; }
    std::string getPath() const { return _path; }
    void setClock(clock_type clock);

    void roll(const queue_type &lines) override;

  private:
    void openFile(const std::string &name);

    std::string _path;
    int _maxSize;
    int _maxNum;
    std::ofstream _of;
    W _writer;
    time_t _lastOpen;
    clock_type _clock;
    std::string _fileName; // _path + ".log", kept so a line builds no name
};

class KU_LoggerThreadGroup : public KU_Monitor<KU_ThreadMutex, KU_ThreadCond> {
  public:
    KU_LoggerThreadGroup();
    ~KU_LoggerThreadGroup() override;

    // Starts once; later calls change nothing (a worker never leaves run()).
    void start(size_t n);
    void registerLogger(const KU_AutoPtr<KU_LoggerRoll> &l);
    void unRegisterLogger(const KU_AutoPtr<KU_LoggerRoll> &l);
    void flush();
    void run();

  private:
    struct KeyComp {
        bool operator()(const KU_AutoPtr<KU_LoggerRoll> &a,
                        const KU_AutoPtr<KU_LoggerRoll> &b) const
        {
            return a.get() < b.get();
        }
    };
    typedef std::set<KU_AutoPtr<KU_LoggerRoll>, KeyComp> logger_set;

    std::atomic<bool> _bTerminate;
    bool _started; // guarded by the monitor
    KU_ThreadPool _tpool;
    logger_set _logger; // guarded by the monitor
};

template <typename W, template <class> class R> class KU_Logger : public R<W>::RollWrapperI {
  public:
    typedef R<W> RollType;

    enum {
        HAS_TIME = 0x01,
        HAS_PID = 0x02,
        HAS_LEVEL = 0x04,
        HAS_MTIME = 0x08,
    };

    KU_Logger();
    ~KU_Logger() override;
    KU_Logger(const KU_Logger &) = delete;
    KU_Logger &operator=(const KU_Logger &) = delete;

    LoggerStream info() override { return stream(KU_LOG_INFO); }
    LoggerStream debug() override { return stream(KU_LOG_DEBUG); }
    LoggerStream warn() override { return stream(KU_LOG_WARN); }
    LoggerStream error() override { return stream(KU_LOG_ERROR); }
    LoggerStream any() override { return stream(KU_LOG_ANY); }
    LoggerStream log(int level) override { return stream(level); }

    // true for the levels an owner may set (1..5).
    static bool isLogLevelValid(int level) { return level >= KU_LOG_NONE && level <= KU_LOG_DEBUG; }
    void setLogLevel(int level) { _level = level; }
    int getLogLevel() const { return _level; }
    void setFlag(int flag) { _flag = flag; }
    void modFlag(int add) { _flag |= add; }
    int getFlag() const { return _flag; }
    void setSeparator(const std::string &s) { _sep = s; }
    void enableSqareWrapper(bool b) { _bHasSquarebracket = b; }

    static const char *LN[6];

  private:
    LoggerStream stream(int level);
    // Writes the head into c (at most len - 1 characters); returns its length.
    size_t head(char *c, size_t len, int level);

    std::atomic<int> _flag;
    std::atomic<int> _level;
    LoggerBuffer _buffer;
    std::ostream _stream;
    LoggerBuffer _ebuffer;
    std::ostream _estream;
    KU_ThreadMutex _mutex;
    std::string _sep;
    bool _bHasSquarebracket;
};

typedef KU_Logger<RollWriteT, KU_RollBySize> KU_RollLogger;
typedef KU_Logger<KU_DefaultWriteT, KU_RollBySize> KU_DefaultRollLogger;

// One logger, its roll and its thread group; files under dir/app/server/.
class QifRollLogger : public KU_Singleton<QifRollLogger, CreateUsingNew, PhoneixLifetime> {
  public:
    typedef KU_RollLogger RollLogger;

    QifRollLogger();
    virtual ~QifRollLogger();

    void setLogInfo(const std::string &sApp, const std::string &sServer,
                    const std::string &sLogpath, int iMaxSize = 1024 * 1024 * 50, int iMaxNum = 10);
    void sync(bool bSync = true);
    RollLogger *logger() { return &_logger; }
    int setLogLevel(int level);
    static bool isLogLevelValid(int level) { return RollLogger::isLogLevelValid(level); }

  private:
    std::string _sApp;
    std::string _sServer;
    std::string _sLogpath;
    RollLogger _logger;
    KU_LoggerThreadGroup _local;
};

} // namespace qif
