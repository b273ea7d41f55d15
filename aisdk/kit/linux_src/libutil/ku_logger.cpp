/*
 * Turns log statements into lines and writes them to files that are rolled by size.
 * KU_Logger::stream locks the logger and writes the line head; the returned LoggerStream flushes
 * the shared buffer and unlocks when it is destroyed. The flush passes the text to
 * KU_LoggerRoll::write, which queues it for a thread group or rolls it out at once. A group's
 * threads drain their registered rolls about every 100 ms. A group must outlive the rolls attached
 * to it, or they must be detached first with unSetupThread().
 */
#include "util/ku_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/ku_common.h"
#include "util/ku_file.h"
#include "util/ku_time_provider.h"

namespace qif {

namespace {

// Reused line texts shrink back once a long statement has grown them.
const size_t kKeptLineCapacity = 64 * 1024;

// Swapping with an empty string gives the memory back, which clear() would not do. Capacities up
// to 65536 bytes are kept for reuse.
void trimLine(std::string &text)
{
    if (text.capacity() > kKeptLineCapacity) {
        std::string().swap(text);
    }
}

// "YYYY-MM-DD HH:MM:SS" of the last second a thread stamped: converting and
// formatting the time costs more than the rest of a line, and changes once a
// second.
struct StampedSecond {
    bool valid;
    time_t second;
    size_t len;
    char text[64];
};

const StampedSecond &dateAndTime(time_t t)
{
    // One copy per thread needs no lock. The returned reference stays correct until the same
    // thread asks for another second.
    static thread_local StampedSecond cached = {false, 0, 0, {0}};
    if (!cached.valid || cached.second != t) {
        struct tm tt;
        localtime_r(&t, &tt);
        int w = std::snprintf(cached.text, sizeof cached.text, "%04d-%02d-%02d %02d:%02d:%02d",
                              tt.tm_year + 1900, tt.tm_mon + 1, tt.tm_mday, tt.tm_hour, tt.tm_min,
                              tt.tm_sec);
        // snprintf returns the length it wanted to write, which may exceed the area, so the value
        // is capped at 63; a negative result becomes an empty stamp.
        cached.len = w > 0 ? std::min(static_cast<size_t>(w), sizeof cached.text - 1) : 0;
        cached.second = t;
        cached.valid = true;
    }
    return cached;
}

// Appends to a fixed area, keeping room for the terminating zero.
class HeadText {
  public:
    HeadText(char *c, size_t cap) : _c(c), _cap(cap), _n(0) {}
    // Text that does not fit is cut, not refused: with a capacity of 128 and 120 bytes used, a
    // 10-byte text adds 7 and leaves one for the zero. The capacity must be at least 1, or the
    // subtraction would wrap.
    void put(const char *s, size_t n)
    {
        n = std::min(n, _cap - 1 - _n);
        std::memcpy(_c + _n, s, n);
        _n += n;
        _c[_n] = '\0';
    }
    void put(const char *s) { put(s, std::strlen(s)); }
    void put(const std::string &s) { put(s.data(), s.size()); }
    size_t size() const { return _n; }

  private:
    char *_c;
    size_t _cap;
    size_t _n;
};

} // namespace

// ---- roll base ----

KU_LoggerRoll::KU_LoggerRoll() : _pThreadGroup(nullptr) {}

KU_LoggerRoll::~KU_LoggerRoll() {}

// The group test and the push share one lock with unSetupThread(), so a line cannot slip into the
// queue after the group has been drained and detached. Without a group the line is written before
// the call returns, and an exception from roll() reaches the caller.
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
    // One queue of one line per thread, so writing synchronously allocates
    // nothing once the thread's lines have sized it. Static destructors may
    // still log after the main thread's queue is gone: they get a queue of
    // their own.
    static thread_local bool queueGone = false;
    struct LineQueue {
        queue_type lines{1};
        // queueGone is a plain bool with no destructor, so it can still be read after this object
        // has been destroyed.
        ~LineQueue() { queueGone = true; }
    };
    if (queueGone) {
        queue_type late(1, line);
        roll(late);
        return;
    }
    static thread_local LineQueue one;
    line_type &slot = one.lines.front();
    slot.first = line.first;
    slot.second.assign(line.second);
    // Trimming sits in a destructor so that an oversized text is released even when roll() throws.
    struct Trim {
        std::string &text;
        ~Trim() { trimLine(text); }
    } trim{slot.second};
    roll(one.lines);
}

void KU_LoggerRoll::flush()
{
    queue_type lines;
    // The queue is emptied in one step and written afterwards, so writers are not held up by the
    // disk. If roll() throws, the lines already taken are lost.
    if (_buffer.takeAll(lines)) {
        _bufferCount.set(0);
        roll(lines);
    }
}

void KU_LoggerRoll::setupThread(KU_LoggerThreadGroup *group)
{
    assert(group != nullptr);
    // Leaving the former group first writes out what was queued for it and removes its
    // registration, so the roll is not drained by two groups.
    unSetupThread();
    KU_LockT<KU_ThreadMutex> guard(_mutexThreadGroup);
    _pThreadGroup = group;
    group->registerLogger(KU_AutoPtr<KU_LoggerRoll>(this));
}

void KU_LoggerRoll::unSetupThread()
{
    {
        // Writers wait on this lock while the group drains and is detached. The group's flush()
        // does not take it, so calling that from here cannot block on itself.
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
    // One flush per batch rather than per line: a queue of many lines costs a single flush at the
    // end.
    os.flush();
}

void RollWriteT::operator()(std::ostream &os, const KU_LoggerRoll::queue_type &lines)
{
    KU_DefaultWriteT()(os, lines);
}

// ---- size-rolled file ----

template <typename W>
KU_RollBySize<W>::KU_RollBySize()
    : _maxSize(5000000), _maxNum(10), _lastOpen(0),
      _clock([] { return KU_TimeProvider::getInstance()->cachedSeconds(); }), _fileName(".log")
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
    setPath(path);
    _maxSize = maxSize;
    _maxNum = maxNum;
}

template <typename W> void KU_RollBySize<W>::setClock(clock_type clock)
{
    Lock guard(*this);
    _clock = std::move(clock);
    // The start time is taken again from the new clock; otherwise the next elapsed time would mix
    // readings of two clocks.
    _lastOpen = _clock();
}

template <typename W> void KU_RollBySize<W>::openFile(const std::string &name)
{
    // Created owner read-write, group read: logs may hold account details.
    int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    // This descriptor serves just to create the file with the wanted mode, which an ofstream
    // cannot set. A file that already exists keeps its mode.
    if (fd >= 0) {
        ::close(fd);
    }
    // Error bits from an earlier failed write or open would otherwise stay on the reused stream.
    _of.clear();
    _of.open(name.c_str(), std::ios::out | std::ios::app);
}

// Writes one batch under the object's lock, so batches from several threads do not mix. An empty
// path sends them to standard output. The file is reopened by name when more than 5 seconds have
// passed, which also recreates one that was moved or deleted from outside.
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
    // A negative value means the clock was set back. Restarting from now keeps the reopening
    // interval from stalling until the clock catches up.
    if (elapsed > 5 || elapsed < 0) {
        _lastOpen = now;
        _of.close();
    }
    const std::string &current = _fileName;
    if (!_of.is_open()) {
        // The folder first, so the first batch after start-up is not lost.
        std::string dir = KU_File::extractFilePath(current);
        if (!KU_File::isFileExist(dir, S_IFDIR)) {
            KU_File::makeDirRecursive(dir, 0755);
        }
        openFile(current);
        if (!_of.is_open()) {
            // errno is saved before the message is built, since the string work could change it.
            int err = errno;
            throw KU_Logger_Exception("[KU_RollBySize::roll]:fopen fail: " + current, err);
        }
    }
    _writer(_of, lines);

    // The size is looked at only for a batch that came more than 5 seconds after the last opening,
    // so between checks the file can grow past _maxSize.
    if (!check) {
        return;
    }
    std::streamoff pos = _of.tellp();
    if (pos < 0 || pos < static_cast<std::streamoff>(_maxSize)) {
        return;
    }
    // With _maxNum at 10, number 9 is removed, 8 becomes 9, and so on down to the current file,
    // which becomes 1. Going downwards keeps a rename from overwriting a file that has not moved
    // yet. If the oldest cannot be removed, nothing is shifted.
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
    // The open stream follows the renamed file, so it must be closed and reopened by name for new
    // lines to reach a fresh one.
    _of.close();
    openFile(current);
    if (!_of.is_open()) {
        int err = errno;
        throw KU_Logger_Exception("[KU_RollBySize::roll]:fopen fail: " + current, err);
    }
}

// The member bodies live in this source file, so another writer type needs its own instantiation
// here to link.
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

// Grows the put area up to MAX_BUFFER_LENGTH and keeps the unsent text. setp() moves the write
// position back to the start, so pbump() has to restore it past the copied bytes.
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
    // Without a roll the text is discarded but reported as written, so the stream using this
    // buffer does not enter an error state.
    if (!_roll) {
        return n;
    }
    return std::basic_streambuf<char>::xsputn(s, n);
}

// Doubles a full buffer so that a statement stays one line: 3000 bytes take 1024 to 2048 to 4096.
// At the maximum the contents are sent on instead, which splits a longer statement. The pending
// character is stored once there is room for it.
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
    _line.first = 0;
    _line.second.assign(pbase(), static_cast<size_t>(pptr() - pbase()));
    // The buffer is reset before the write, so a line whose write fails is not sent again with the
    // next statement.
    setp(_buffer, _buffer + _buffer_len);
    if (_roll) {
        // The stream would swallow an exception silently; say what was lost.
        try {
            _roll->write(_line);
        } catch (const std::exception &e) {
            std::cerr << "LoggerBuffer: log line dropped: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "LoggerBuffer: log line dropped" << std::endl;
        }
    }
    trimLine(_line.second);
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
    // The moved-from object must neither flush nor unlock; a null _stream makes its destructor
    // return at once.
    other._stream = nullptr;
}

// Ends the statement: flushing pushes the line through LoggerBuffer::sync(), then the mutex locked
// in KU_Logger::stream() is released. A null stream marks a suppressed level, for which no lock
// was taken.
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
    // Queued lines are written first, then the threads are told to stop, and the destructor waits
    // for them because run() uses this object.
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
        // Later calls do nothing, even with another thread count, so QifRollLogger::setLogInfo()
        // may be repeated.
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
    // Working on a copy keeps the monitor free during disk writes, so loggers can register
    // meanwhile. It also fits the lock order of unSetupThread(), which takes the roll's lock
    // before this one. One roll's failure does not stop the others.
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
            // Tested again under the monitor: the destructor sets the flag before it locks and
            // notifies, so a thread either sees it here or is already waiting when the
            // notification comes.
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
    : _flag(HAS_TIME), _level(KU_LOG_DEBUG),
      _buffer(KU_AutoPtr<KU_LoggerRoll>(this->_roll.get()), 1024), _stream(&_buffer), _ebuffer(),
      _estream(&_ebuffer), _sep("|"), _bHasSquarebracket(false)
{
}

template <typename W, template <class> class R> KU_Logger<W, R>::~KU_Logger() {}

// Builds the line prefix in the caller's area and returns its length. Milliseconds imply the time,
// so HAS_MTIME alone is enough, and ms stays at -1 when they are not wanted. A value of 57 is
// written as .057.
template <typename W, template <class> class R>
size_t KU_Logger<W, R>::head(char *c, size_t len, int level)
{
    HeadText text(c, len);
    const int flag = _flag;
    if (flag & (HAS_MTIME | HAS_TIME)) {
        long ms = -1;
        time_t t;
        if (flag & HAS_MTIME) {
            timeval tv;
            KU_TimeProvider::getInstance()->getNow(&tv);
            t = tv.tv_sec;
            ms = static_cast<long>(tv.tv_usec / 1000);
        } else {
            t = KU_TimeProvider::getInstance()->cachedSeconds();
        }
        const StampedSecond &stamp = dateAndTime(t);
        if (_bHasSquarebracket) {
            text.put("[", 1);
        }
        text.put(stamp.text, stamp.len);
        if (ms >= 0) {
            const char millis[4] = {'.', static_cast<char>('0' + ms / 100 % 10),
                                    static_cast<char>('0' + ms / 10 % 10),
                                    static_cast<char>('0' + ms % 10)};
            text.put(millis, sizeof millis);
        }
        if (_bHasSquarebracket) {
            text.put("]", 1);
        }
        text.put(_sep);
    }
    // The range test also guards the index into LN; a level outside it leaves the name out.
    if ((flag & HAS_LEVEL) && level >= 0 && level <= KU_LOG_DEBUG) {
        text.put(LN[level]);
        text.put(_sep);
    }
    return text.size();
}

template <typename W, template <class> class R> LoggerStream KU_Logger<W, R>::stream(int level)
{
    if (level > _level) {
        return LoggerStream(nullptr, nullptr, _mutex);
    }
    char c[128] = {0};
    // The head is formatted before the lock is taken, which keeps the locked part short; lines of
    // different threads may therefore appear slightly out of time order.
    const size_t n = head(c, sizeof c, level);
    _mutex.lock();
    // An error bit left on the shared stream would silently discard this statement.
    _stream.clear();
    _stream.write(c, static_cast<std::streamsize>(n));
    return LoggerStream(&_stream, &_estream, _mutex);
}

template class KU_Logger<RollWriteT, KU_RollBySize>;
template class KU_Logger<KU_DefaultWriteT, KU_RollBySize>;

// ---- bundled logger ----

QifRollLogger::QifRollLogger() {}

QifRollLogger::~QifRollLogger()
{
    try {
        // Detaching happens in the destructor body, while the member _local still exists; the roll
        // holds a bare pointer to it.
        _logger.getRoll()->unSetupThread();
    } catch (...) {
    }
}

// Creates the folder, sets up the roll and switches to background writing. For app a and server b
// under /l, the path prefix becomes /l/a/b/a.b. The thread group starts before sync(false)
// attaches the roll to it.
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
        // Path, size and count change under the roll's own lock, so a batch does not see a mixture
        // of old and new settings.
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

// True drains the queue and makes later statements write before they return; false hands them to
// the background thread of _local.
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
    // An invalid level is refused with -1 and the current one stays in force.
    if (!isLogLevelValid(level)) {
        return -1;
    }
    _logger.setLogLevel(level);
    return 0;
}

} // namespace qif
