// A scriptable stand-in for the assistant service on 127.0.0.1: it takes the
// SDK's gzip-compressed packet POSTs, decodes them, answers by servant and
// function with encoded records, and misbehaves on request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UniPacket.h"

namespace fakecloud {

enum class Mode {
    Normal,           // the answer record, gzip-compressed
    MissingAttribute, // a well-formed packet without the answer attribute
    Status500Html,    // status 500 with an HTML page
    GzipMarkedButRaw, // "ZQ-S-ZIP: gzip" over an uncompressed packet
    Uncompressed,     // an uncompressed packet without the compression header
    Silent,           // reads the request, never answers
    CloseAtOnce,      // reads the request, then closes without a word
    Chunked,          // the normal answer in chunked transfer coding
};

// One request as the fake received it.
struct Request {
    std::string head; // request line and header lines, as sent
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;                           // as sent (gzip)
    std::string packetBytes;                    // the inflated packet
    bool inflated = false;                      // the body was a whole gzip member
    std::string servant;
    std::string function;
    Mode mode = Mode::Normal;                 // how it was answered
    std::chrono::steady_clock::time_point at; // when its head arrived

    std::string header(const std::string &name) const;
    // A fresh decode of the request packet.
    dax::UniPacket packet() const;
    // Reads a request attribute; false when missing or undecodable.
    template <typename T> bool get(const std::string &attr, T &record) const
    {
        try {
            dax::UniPacket p = packet();
            p.get(attr, record);
            return true;
        } catch (...) {
            return false;
        }
    }
};

class FakeCloud {
  public:
    // Fills the answer packet (servant, function and version already set).
    typedef std::function<void(const Request &, dax::UniPacket &)> Answerer;
    typedef std::function<Mode(const Request &)> ModeChooser;

    FakeCloud();
    ~FakeCloud();
    FakeCloud(const FakeCloud &) = delete;
    FakeCloud &operator=(const FakeCloud &) = delete;

    uint16_t port() const { return _port; }

    // Mode for requests without a scripted one.
    void setMode(Mode mode);
    // Modes used one per request, in order, before the default applies.
    void scriptModes(const std::vector<Mode> &modes);
    // Decides each request's mode (overrides the above while set).
    void setModeChooser(ModeChooser chooser);
    // Version of the answer packets: 3 (default) or 2.
    void setAnswerVersion(short version);
    // Spelling of the compression header on answers and of its value
    // (default "ZQ-S-ZIP: gzip").
    void setZipHeader(const std::string &name, const std::string &value);
    // Replaces the default answer of one servant and function.
    void setAnswer(const std::string &servant, const std::string &function, Answerer answerer);

    std::vector<Request> requests();
    size_t requestCount();
    // Waits (real time, generous) until at least n requests have arrived.
    bool waitForRequests(size_t n, int timeoutMs = 20000);
    // The same for the requests of one function (attempt n of a request).
    bool waitForRequests(const std::string &function, size_t n, int timeoutMs = 20000);
    // Connections accepted so far.
    size_t connectionCount() const { return _connections.load(); }
    // Forgets the recorded requests and any scripted modes.
    void clear();

    // The answer attribute of each servant and function the SDK calls.
    static std::string answerAttribute(const std::string &servant, const std::string &function);

  private:
    void acceptLoop();
    void serve(int fd);
    Mode chooseMode(const Request &request);
    std::string buildAnswer(const Request &request, Mode mode);

    int _listenFd;
    uint16_t _port;
    std::atomic<bool> _stop;
    std::atomic<size_t> _connections;
    std::thread _acceptThread;

    std::mutex _mutex; // guards everything below
    std::condition_variable _arrived;
    // One thread per connection; finished ones are joined as new ones start.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> _workers;
    std::vector<Request> _requests;
    Mode _defaultMode;
    std::deque<Mode> _script;
    ModeChooser _chooser;
    short _answerVersion;
    std::string _zipHeaderName;
    std::string _zipHeaderValue;
    std::map<std::pair<std::string, std::string>, Answerer> _answerers;
};

// Gzip helpers for tests: a member with window bits 31, and its inverse.
std::string gzipCompress(const std::string &data);
bool gzipInflate(const std::string &data, std::string &out);

} // namespace fakecloud
