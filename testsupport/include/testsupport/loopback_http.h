// A plain HTTP/1.1 peer on 127.0.0.1 for tests: answers every request with
// one scripted reply and records what it was sent (request line, header
// lines and the body, chunked bodies decoded).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpRecord {
    std::string request_line;
    std::vector<std::string> headers;
    std::string body;

    // Exact header line, name case-insensitive.
    bool has_header(const std::string &line) const;
    bool has_header_named(const std::string &name) const;
};

class LoopbackHttp {
  public:
    // Every request gets `status` (e.g. "200 OK"), the `extra` header lines
    // (each ending in CRLF) and `body`. Listens on an ephemeral port.
    LoopbackHttp(std::string status, std::string body, std::string extra = "");
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp &) = delete;
    LoopbackHttp &operator=(const LoopbackHttp &) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string &path) const;
    std::vector<HttpRecord> requests();

  private:
    void serve();
    void handle(int fd);

    std::string status_, body_, extra_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<HttpRecord> requests_; // guarded by mutex_
};

} // namespace testsupport
