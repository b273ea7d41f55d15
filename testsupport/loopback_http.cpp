/*
 * Serves connections one at a time on a single background thread: serve() polls for a connection,
 * and handle() reads one request, records it and sends the reply before serve() closes the
 * connection. The recorded requests are shared with the test's thread under mutex_, and stop_ ends
 * the loop.
 */
#include "testsupport/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

// Appends what one recv yields. End of stream and errors both give false, on which handle() drops
// the request without recording or answering it.
bool read_more(int fd, std::string &buf)
{
    char chunk[4096];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
}

} // namespace

bool HttpRecord::has_header(const std::string &line) const
{
    for (const auto &h : headers)
        if (strcasecmp(h.c_str(), line.c_str()) == 0)
            return true;
    return false;
}

bool HttpRecord::has_header_named(const std::string &name) const
{
    // The colon is part of the comparison, so "Content" does not match "Content-Length: 5".
    for (const auto &h : headers)
        if (strncasecmp(h.c_str(), (name + ":").c_str(), name.size() + 1) == 0)
            return true;
    return false;
}

LoopbackHttp::LoopbackHttp(std::string status, std::string body, std::string extra)
    : status_(std::move(status)), body_(std::move(body)), extra_(std::move(extra))
{
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error("loopback http: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    // The thread starts last, in the body rather than the initializer list: serve() needs the
    // listening fd_, and mutex_ and requests_ are declared after thread_.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp()
{
    // The descriptor is closed only after the join, since serve() polls it until it sees stop_.
    stop_ = true;
    thread_.join();
    close(fd_);
}

std::string LoopbackHttp::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRecord> LoopbackHttp::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackHttp::handle(int fd)
{
    std::string buf;
    size_t end;
    // The header may arrive in several pieces. Bytes read past the blank line stay in buf as the
    // start of the body.
    while ((end = buf.find("\r\n\r\n")) == std::string::npos)
        if (!read_more(fd, buf))
            return;
    HttpRecord r;
    std::string head = buf.substr(0, end);
    buf.erase(0, end + 4);
    size_t pos = head.find("\r\n");
    r.request_line = head.substr(0, pos);
    // Here pos is the CRLF before the next header line. For "GET / HTTP/1.1", CRLF, "Host: x", pos
    // is 14 and the header is taken from 16 to the end.
    while (pos != std::string::npos) {
        size_t next = head.find("\r\n", pos + 2);
        r.headers.push_back(
            head.substr(pos + 2, next == std::string::npos ? next : next - pos - 2));
        pos = next;
    }
    if (r.has_header_named("Transfer-Encoding")) {
        for (;;) {
            size_t eol;
            while ((eol = buf.find("\r\n")) == std::string::npos)
                if (!read_more(fd, buf))
                    return;
            size_t size = std::stoul(buf.substr(0, eol), nullptr, 16);
            // A chunk is its size line, the data and a closing CRLF. For "5", CRLF, "hello", CRLF,
            // eol is 1, so 10 bytes are needed and the data starts at offset 3.
            while (buf.size() < eol + 2 + size + 2)
                if (!read_more(fd, buf))
                    return;
            r.body += buf.substr(eol + 2, size);
            buf.erase(0, eol + 2 + size + 2);
            if (size == 0)
                break;
        }
    } else {
        size_t length = 0;
        for (const auto &h : r.headers)
            if (strncasecmp(h.c_str(), "Content-Length:", 15) == 0)
                length = std::stoul(h.substr(15));
        while (buf.size() < length)
            if (!read_more(fd, buf))
                return;
        // Without a Content-Length header the length stays 0 and the body is recorded as empty.
        r.body = buf.substr(0, length);
    }
    {
        // Recorded before the reply goes out, so a client that has its answer will find the
        // request in requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
    }
    std::string reply = "HTTP/1.1 " + status_ +
                        "\r\nContent-Length: " + std::to_string(body_.size()) +
                        "\r\nConnection: close\r\n" + extra_ + "\r\n" + body_;
    size_t sent = 0;
    while (sent < reply.size()) {
        // One send may take only part of the reply. MSG_NOSIGNAL turns a peer that hung up into an
        // error here instead of a SIGPIPE that would end the test program.
        ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
}

void LoopbackHttp::serve()
{
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms timeout lets the loop look at stop_ again when nobody connects.
        if (poll(&p, 1, 20) <= 0)
            continue;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
            continue;
        handle(c);
        close(c);
    }
}

} // namespace testsupport
