#include "util/ku_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/ku_common.h"
#include "util/ku_file.h"
#include "util/ku_time_provider.h"

namespace qif {

// ---- roll base ----

KU_LoggerRoll::KU_LoggerRoll() : _pThreadGroup(nullptr) {}

KU_LoggerRoll::~KU_LoggerRoll() {}

void KU_LoggerRoll::write(const line_type &line)
{
    {
        KU_LockT<KU_ThreadMutex> guard(_mutexThreadGroup);
        if (_pThreadGroup) {
            _buffer.push_back(line);
            _bufferCount.inc_fast();
            return;
        }
    }
    queue_type one;
    one.push_back(line);
    roll(one);
}

void KU_LoggerRoll::flush()
{
    queue_type lines;
    if (_buffer.takeAll(lines)) {
        _bufferCount.set(0);
        roll(lines);
    }
}

void KU_LoggerRoll::setupThread(KU_LoggerThreadGroup *group)
{
    assert(group != nullptr);
    unSetupThread();
    KU_LockT<KU_ThreadMutex> guard(_mutexThreadGroup);
    _pThreadGroup = group;
    group->registerLogger(KU_AutoPtr<KU_LoggerRoll>(this));
}

void KU_LoggerRoll::unSetupThread()
{
    {
        KU_LockT<KU_ThreadMutex> guard(_mutexThreadGroup);
        if (_pThreadGroup) {
            _pThreadGroup->flush();
            _pThreadGroup->unRegisterLogger(KU_AutoPtr<KU_LoggerRoll>(this));
            _pThreadGroup = nullptr;
        }
    }
    flush();
}

// ---- writers ----

void KU_DefaultWriteT::operator()(std::ostream &os, const KU_LoggerRoll::queue_type &lines)
{
    for (const auto &line : lines) {
        os << line.second;
    }
    os.flush();
}

void RollWriteT::operator()(std::ostream &os, const KU_LoggerRoll::queue_type &lines)
{
    for (const auto &line : lines) {
        os << line.second;
    }
    os.flush();
}

// ---- size-rolled file ----

template <typename W>
KU_RollBySize<W>::KU_RollBySize()
    : _maxSize(5000000), _maxNum(10), _lastOpen(0),
      _clock([] { return KU_TimeProvider::getInstance()->cachedSeconds(); })
{
    _lastOpen = _clock();
}

template <typename W> KU_RollBySize<W>::~KU_RollBySize()
{
    if (_of.is_open()) {
        _of.close();
    }
}

template <typename W> void KU_RollBySize<W>::init(const std::string &path, int maxSize, int maxNum)
{
    Lock guard(*this);
    _path = path;
    _maxSize = maxSize;
    _maxNum = maxNum;
}

template <typename W> void KU_RollBySize<W>::setClock(clock_type clock)
{
    Lock guard(*this);
    _clock = std::move(clock);
    _lastOpen = _clock();
}

template <typename W> void KU_RollBySize<W>::openFile(const std::string &name)
{
    // Created owner read-write, group read: logs may hold account details.
    int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd >= 0) {
        ::close(fd);
    }
    _of.clear();
    _of.open(name.c_str(), std::ios::out | std::ios::app);
}

template <typename W> void KU_RollBySize<W>::roll(const queue_type &lines)
{
    Lock guard(*this);
    if (_path.empty()) {
        _writer(std::cout, lines);
        return;
    }
    const time_t now = _clock();
    const time_t elapsed = now - _lastOpen;
    const bool check = elapsed > 5;
    if (elapsed > 5 || elapsed < 0) {
        _lastOpen = now;
        _of.close();
    }
    const std::string current = _path + ".log";
    if (!_of.is_open()) {
        // The folder first, so the first batch after start-up is not lost.
        std::string dir = KU_File::extractFilePath(current);
        if (!KU_File::isFileExist(dir, S_IFDIR)) {
            KU_File::makeDirRecursive(dir, 0755);
        }
        openFile(current);
        if (!_of.is_open()) {
            int err = errno;
            throw KU_Logger_Exception("[KU_RollBySize::roll]:fopen fail: " + current, err);
        }
    }
    _writer(_of, lines);

    if (!check) {
        return;
    }
    std::streamoff pos = _of.tellp();
    if (pos < 0 || pos < static_cast<std::streamoff>(_maxSize)) {
        return;
    }
    const std::string oldest = _path + KU_Common::tostr(_maxNum - 1) + ".log";
    if (access(oldest.c_str(), F_OK) == 0 && remove(oldest.c_str()) != 0) {
        return;
    }
    for (int i = _maxNum - 2; i >= 0; --i) {
        std::string from = i == 0 ? current : _path + KU_Common::tostr(i) + ".log";
        if (access(from.c_str(), F_OK) == 0) {
            rename(from.c_str(), (_path + KU_Common::tostr(i + 1) + ".log").c_str());
        }
    }
    _of.close();
    openFile(current);
    if (!_of.is_open()) {
        int err = errno;
        throw KU_Logger_Exception("[KU_RollBySize::roll]:fopen fail: " + current, err);
    }
}

template class KU_RollBySize<RollWriteT>;
template class KU_RollBySize<KU_DefaultWriteT>;

// ---- statement buffer ----

LoggerBuffer::LoggerBuffer() : _buffer(nullptr), _buffer_len(0) {}

LoggerBuffer::LoggerBuffer(const KU_AutoPtr<KU_LoggerRoll> &roll, size_t buffer_len)
    : _roll(roll), _buffer(nullptr), _buffer_len(buffer_len)
{
    _buffer = new char[_buffer_len];
    setp(_buffer, _buffer + _buffer_len);
}

LoggerBuffer::~LoggerBuffer()
{
    try {
        sync();
    } catch (...) {
        // A destructor must not throw; the last line is lost.
    }
    delete[] _buffer;
}

void LoggerBuffer::reserve(std::streamsize n)
{
    if (n <= static_cast<std::streamsize>(_buffer_len)) {
        return;
    }
    if (n > MAX_BUFFER_LENGTH) {
        n = MAX_BUFFER_LENGTH;
    }
    size_t pending = static_cast<size_t>(pptr() - pbase());
    char *grown = new char[static_cast<size_t>(n)];
    std::memcpy(grown, _buffer, pending);
    delete[] _buffer;
    _buffer = grown;
    _buffer_len = static_cast<size_t>(n);
    setp(_buffer, _buffer + _buffer_len);
    pbump(static_cast<int>(pending));
}

std::streamsize LoggerBuffer::xsputn(const char_type *s, std::streamsize n)
{
    if (!_roll) {
        return n;
    }
    return std::basic_streambuf<char>::xsputn(s, n);
}

LoggerBuffer::int_type LoggerBuffer::overflow(int_type c)
{
    if (!_roll) {
        return 0;
    }
    if (_buffer_len >= MAX_BUFFER_LENGTH) {
        sync();
    } else {
        reserve(static_cast<std::streamsize>(_buffer_len * 2));
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        sputc(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
}

int LoggerBuffer::sync()
{
    if (pptr() == pbase()) {
        return 0;
    }
    std::string line(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(_buffer, _buffer + _buffer_len);
    if (_roll) {
        // The stream would swallow an exception silently; say what was lost.
        try {
            _roll->write(KU_LoggerRoll::line_type(0, line));
        } catch (const std::exception &e) {
            std::cerr << "LoggerBuffer: log line dropped: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "LoggerBuffer: log line dropped" << std::endl;
        }
    }
    return 0;
}

// ---- statement ----

LoggerStream::LoggerStream(std::ostream *stream, std::ostream *estream, KU_ThreadMutex &mutex)
    : _stream(stream), _estream(estream), _mutex(&mutex)
{
}

LoggerStream::LoggerStream(LoggerStream &&other) noexcept
    : _stream(other._stream), _estream(other._estream), _mutex(other._mutex)
{
    other._stream = nullptr;
}

LoggerStream::~LoggerStream()
{
    if (!_stream) {
        return;
    }
    // A failing write must not leave the destructor (it would end the
    // process) nor keep the logger locked; the batch is dropped.
    try {
        _stream->flush();
    } catch (const std::exception &e) {
        std::cerr << "LoggerStream: log line dropped: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "LoggerStream: log line dropped" << std::endl;
    }
    _stream->clear();
    try {
        _mutex->unlock();
    } catch (...) {
    }
}

// ---- thread group ----

KU_LoggerThreadGroup::KU_LoggerThreadGroup() : _bTerminate(false), _started(false) {}

KU_LoggerThreadGroup::~KU_LoggerThreadGroup()
{
    flush();
    _bTerminate = true;
    {
        Lock guard(*this);
        notifyAll();
    }
    _tpool.stop();
    _tpool.waitForAllDone(-1);
}

void KU_LoggerThreadGroup::start(size_t n)
{
    {
        Lock guard(*this);
        if (_started) {
            return;
        }
        _started = true;
    }
    _tpool.init(static_cast<unsigned int>(n));
    _tpool.start();
    typedef KU_Functor<void, KU_TL<>> RunFunctor;
    for (size_t i = 0; i < n; ++i) {
        _tpool.exec(KU_FunctorWrapper<RunFunctor>(RunFunctor(this, &KU_LoggerThreadGroup::run)));
    }
}

void KU_LoggerThreadGroup::registerLogger(const KU_AutoPtr<KU_LoggerRoll> &l)
{
    Lock guard(*this);
    _logger.insert(l);
}

void KU_LoggerThreadGroup::unRegisterLogger(const KU_AutoPtr<KU_LoggerRoll> &l)
{
    Lock guard(*this);
    _logger.erase(l);
}

void KU_LoggerThreadGroup::flush()
{
    logger_set rolls;
    {
        Lock guard(*this);
        rolls = _logger;
    }
    for (const auto &roll : rolls) {
        try {
            roll->flush();
        } catch (const std::exception &e) {
            std::cerr << "KU_LoggerThreadGroup: log lines dropped: " << e.what() << std::endl;
        } catch (...) {
        }
    }
}

void KU_LoggerThreadGroup::run()
{
    while (!_bTerminate) {
        {
            Lock guard(*this);
            if (_bTerminate) {
                break;
            }
            timedWait(100);
        }
        flush();
    }
}

// ---- logger ----

template <typename W, template <class> class R>
const char *KU_Logger<W, R>::LN[6] = {"ANY", "NONE_LOG", "ERROR", "WARN", "INFO", "DEBUG"};

template <typename W, template <class> class R>
KU_Logger<W, R>::KU_Logger()
    : _roll(new RollType()), _flag(HAS_TIME), _level(KU_LOG_DEBUG),
      _buffer(KU_AutoPtr<KU_LoggerRoll>(_roll.get()), 1024), _stream(&_buffer), _ebuffer(),
      _estream(&_ebuffer), _sep("|"), _bHasSquarebracket(false)
{
}

template <typename W, template <class> class R> KU_Logger<W, R>::~KU_Logger() {}

template <typename W, template <class> class R> void KU_Logger<W, R>::flush()
{
    _roll->flush();
}

template <typename W, template <class> class R>
void KU_Logger<W, R>::head(char *c, int len, int level)
{
    size_t n = 0;
    const int flag = _flag;
    const char *open = _bHasSquarebracket ? "[" : "";
    const char *close = _bHasSquarebracket ? "]" : "";
    struct tm tt;
    if (flag & HAS_MTIME) {
        timeval tv;
        KU_TimeProvider::getInstance()->getNow(&tv);
        time_t t = tv.tv_sec;
        localtime_r(&t, &tt);
        int w =
            std::snprintf(c, static_cast<size_t>(len), "%s%04d-%02d-%02d %02d:%02d:%02d.%03ld%s%s",
                          open, tt.tm_year + 1900, tt.tm_mon + 1, tt.tm_mday, tt.tm_hour, tt.tm_min,
                          tt.tm_sec, static_cast<long>(tv.tv_usec / 1000), close, _sep.c_str());
        n = w > 0 ? static_cast<size_t>(w) : 0;
    } else if (flag & HAS_TIME) {
        time_t t = KU_TimeProvider::getInstance()->cachedSeconds();
        localtime_r(&t, &tt);
        int w = std::snprintf(c, static_cast<size_t>(len), "%s%04d-%02d-%02d %02d:%02d:%02d%s%s",
                              open, tt.tm_year + 1900, tt.tm_mon + 1, tt.tm_mday, tt.tm_hour,
                              tt.tm_min, tt.tm_sec, close, _sep.c_str());
        n = w > 0 ? static_cast<size_t>(w) : 0;
    }
    if (n >= static_cast<size_t>(len)) {
        n = static_cast<size_t>(len) - 1;
    }
    if ((flag & HAS_LEVEL) && level >= 0 && level <= KU_LOG_DEBUG) {
        std::snprintf(c + n, static_cast<size_t>(len) - n, "%s%s", LN[level], _sep.c_str());
    }
}

template <typename W, template <class> class R> LoggerStream KU_Logger<W, R>::stream(int level)
{
    if (level > _level) {
        return LoggerStream(nullptr, nullptr, _mutex);
    }
    char c[128] = {0};
    head(c, sizeof c, level);
    _mutex.lock();
    _stream.clear();
    _stream << c;
    return LoggerStream(&_stream, &_estream, _mutex);
}

template class KU_Logger<RollWriteT, KU_RollBySize>;
template class KU_Logger<KU_DefaultWriteT, KU_RollBySize>;

// ---- bundled logger ----

QifRollLogger::QifRollLogger() {}

QifRollLogger::~QifRollLogger()
{
    try {
        _logger.getRoll()->unSetupThread();
    } catch (...) {
    }
}

void QifRollLogger::setLogInfo(const std::string &sApp, const std::string &sServer,
                               const std::string &sLogpath, int iMaxSize, int iMaxNum)
{
    _sApp = sApp;
    _sServer = sServer;
    _sLogpath = sLogpath;
    const std::string dir = _sLogpath + "/" + _sApp + "/" + _sServer;
    KU_File::makeDirRecursive(dir, 0755);
    _local.start(1);
    const std::string path = dir + "/" + _sApp + "." + _sServer;
    std::cout << "log-tag-2-1" << std::endl;
    {
        RollLogger::RollType &roll = *_logger.getRoll();
        KU_LockT<KU_ThreadMutex> guard(static_cast<KU_ThreadMutex &>(roll));
        std::cout << "log-tag-2-2" << std::endl;
        roll.setPath(path);
        roll.setMaxSize(iMaxSize);
        roll.setMaxNum(iMaxNum);
        std::cout << "log-tag-2-3" << std::endl;
    }
    _logger.modFlag(RollLogger::HAS_TIME | RollLogger::HAS_PID | RollLogger::HAS_LEVEL);
    sync(false);
}

void QifRollLogger::sync(bool bSync)
{
    if (bSync) {
        _logger.getRoll()->unSetupThread();
    } else {
        _logger.getRoll()->setupThread(&_local);
    }
}

int QifRollLogger::setLogLevel(int level)
{
    if (!isLogLevelValid(level)) {
        return -1;
    }
    _logger.setLogLevel(level);
    return 0;
}

} // namespace qif
