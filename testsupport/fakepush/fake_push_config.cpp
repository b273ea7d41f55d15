/*
 * Speaks just enough HTTP over plain sockets to act as the push channel's configuration server.
 * serve runs on one thread per connection: it gathers bytes, parses a request, records it under
 * _mutex, wakes the waiting tests, then sends what answer picks and closes. Tests set replies
 * under the same mutex from their own threads, so a reply has to be set before the request meant
 * to get it arrives. Recording comes before answering, so a wait can return while the reply is
 * still on its way.
 */
#include "fakepush/fake_push_config.h"

#include "fakepush/fake_push_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "util/BexStream.h"

namespace fakepush {

namespace {

std::string lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 0x7F can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Also drops a carriage return at the end, so " 12\r" gives "12"; text that is all blanks gives an
// empty string.
std::string trim(const std::string &s)
{
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

void sendAll(int fd, const std::string &data)
{
    size_t off = 0;
    // send may take only part of the data, so the loop goes on from off. MSG_NOSIGNAL keeps a peer
    // that has hung up from ending the process with SIGPIPE; the rest is then dropped quietly.
    while (off < data.size()) {
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        off += static_cast<size_t>(n);
    }
}

} // namespace

std::string ConfigRequest::header(const std::string &name) const
{
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

dax::UniPacket ConfigRequest::packet() const
{
    dax::UniPacket p;
    p.decode(body.data(), body.size());
    return p;
}

FakePushConfig::FakePushConfig() : _server(nullptr, [this](int fd) { serve(fd); }) {}

FakePushConfig::~FakePushConfig()
{
    // The connection threads, the last member, end before the rest goes.
}

void FakePushConfig::pointAt(push::PushSettings &settings, uint16_t port)
{
    settings.configHostProduction = "127.0.0.1";
    settings.configPortProduction = port;
    settings.configHostTest = "127.0.0.1";
    settings.configPortTest = port;
}

std::string FakePushConfig::address() const
{
    return "127.0.0.1:" + std::to_string(port());
}

void FakePushConfig::setIpList(const Vexo::IPListRsp &rsp)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _ipList = rsp;
}

void FakePushConfig::setWifiProxies(const std::vector<std::string> &servers)
{
    // Replaces the whole list, not just the Wi-Fi entry. setIpList takes _mutex, which is not
    // recursive, so it must not be held here.
    Vexo::JoinIPInfo entry;
    entry.eIPType = Vexo::EIPTYPE_2;
    entry.eNetType = 1;
    entry.vIpList = servers;
    Vexo::IPListRsp rsp;
    rsp.vJoinIPInfo.push_back(entry);
    setIpList(rsp);
}

void FakePushConfig::setToken(const std::string &token, int iRet)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _token = token;
    _tokenRet = iRet;
}

void FakePushConfig::scriptRawReplies(const std::vector<std::string> &bodies,
                                      const std::string &function)
{
    // Replies left from an earlier script are dropped, and the one function name covers the whole
    // new queue.
    std::lock_guard<std::mutex> guard(_mutex);
    _raw.assign(bodies.begin(), bodies.end());
    _rawFunction = function;
}

std::vector<ConfigRequest> FakePushConfig::requests()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _requests;
}

std::vector<ConfigRequest> FakePushConfig::requestsOf(const std::string &function)
{
    std::vector<ConfigRequest> found;
    for (const ConfigRequest &r : requests()) {
        if (r.function == function) {
            found.push_back(r);
        }
    }
    return found;
}

bool FakePushConfig::waitForRequests(size_t n, int timeoutMs)
{
    // The count runs from construction, so requests that came before the call are included: after
    // two, the next one is awaited with n = 3.
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return _requests.size() >= n; });
}

bool FakePushConfig::waitForRequestsOf(const std::string &function, size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(
                   std::count_if(_requests.begin(), _requests.end(), [&](const ConfigRequest &r) {
                       return r.function == function;
                   })) >= n;
    });
}

size_t FakePushConfig::rawConnectionCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _rawConnections;
}

std::string FakePushConfig::answer(const ConfigRequest &request)
{
    // Scripted bodies held for another function stay queued while this request gets its normal
    // answer. The mutex is held throughout, so nothing called here may lock it again.
    std::lock_guard<std::mutex> guard(_mutex);
    if (!_raw.empty() && (_rawFunction.empty() || _rawFunction == request.function)) {
        std::string body = _raw.front();
        _raw.pop_front();
        return body;
    }
    if (request.function == "getIpList") {
        return packetBody("vexologin", "getIpList", "stIPListRsp", _ipList);
    }
    if (request.function == "getToken") {
        Vexo::RegisteTokenRsp rsp;
        rsp.iRet = _tokenRet;
        rsp.sToken = _token;
        return packetBody("pushregister", "getToken", "stRsp", rsp);
    }
    if (request.function == "disableToken") {
        return packetBody("pushregister", "disableToken", "stRsp", Vexo::UnregisteTokenRsp());
    }
    // Posts that did not decode have an empty function and land here, as do packets naming some
    // other function.
    Vexo::PushRsp empty;
    empty.iInterval = 270;
    return FakePushProxy::replyFrame(empty);
}

void FakePushConfig::serve(int fd)
{
    std::string buf;
    char chunk[4096];
    bool raw = false;
    while (!_server.stopping()) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, ConnectionThreads::kPollMs) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            break;
        }
        buf.append(chunk, static_cast<size_t>(n));
        if (raw) {
            continue;
        }
        // buf keeps its first byte until a request is complete, so later reads give the same
        // result: the 'P' of POST goes on, the heartbeat byte 0x01 does not.
        if (!std::isupper(static_cast<unsigned char>(buf[0]))) {
            // Not HTTP: hold the connection and never answer.
            raw = true;
            std::lock_guard<std::mutex> guard(_mutex);
            ++_rawConnections;
            continue;
        }
        const size_t headEnd = buf.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            continue;
        }
        ConfigRequest request;
        const std::string head = buf.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t sp1 = requestLine.find(' ');
        const size_t sp2 = requestLine.find(' ', sp1 + 1);
        if (sp1 != std::string::npos && sp2 != std::string::npos) {
            request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        }
        while (lineEnd != std::string::npos) {
            const size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(
                lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                request.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
            }
            lineEnd = next;
        }
        const size_t length =
            static_cast<size_t>(std::atol(request.header("content-length").c_str()));
        // The 4 is the two line breaks after the head: a head of 100 bytes with length 20 needs
        // 124. Until then nothing is consumed, and the head is parsed again after the next read.
        if (buf.size() < headEnd + 4 + length) {
            continue;
        }
        request.body = buf.substr(headEnd + 4, length);
        buf.erase(0, headEnd + 4 + length);
        try {
            dax::UniPacket packet = request.packet();
            request.servant = packet.getServantName();
            request.function = packet.getFuncName();
        } catch (...) {
            // A heartbeat frame, not a packet.
        }
        {
            // Recorded before the silent check, so tests can wait for requests that get no answer.
            // The block releases _mutex before answer locks it again.
            std::lock_guard<std::mutex> guard(_mutex);
            _requests.push_back(request);
            _changed.notify_all();
        }
        if (_silent) {
            continue;
        }
        const std::string body = answer(request);
        sendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        break;
    }
    ::close(fd);
}

} // namespace fakepush
