/*
 * Plays the far end of the push channel's long connections. The accept callback enters each
 * descriptor in _open, then serve reads it on its own thread, cuts the bytes into frames, records
 * them and passes each to the test's answerer. serve takes its descriptor out of _open and closes
 * it in one step under _mutex, so send and dropConnections, which hold the same mutex, meet only
 * descriptors that are still open.
 */
#include "fakepush/fake_push_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/PushFrame.h"
#include "fakecloud/fake_cloud.h"
#include "util/BexStream.h"
#include "util/ku_tea.h"

namespace fakepush {

FakePushProxy::FakePushProxy()
    : _server(
          [this](int fd) {
              // Listing the descriptor before the count is announced means a test woken by
              // waitForConnections can call send at once.
              std::lock_guard<std::mutex> guard(_mutex);
              _open.push_back(fd);
              ++_accepted;
              _changed.notify_all();
          },
          [this](int fd) { serve(fd); })
{
}

FakePushProxy::~FakePushProxy()
{
    // The connection threads, the last member, end before the rest goes.
}

void FakePushProxy::setTunnelAnswerer(TunnelAnswerer answerer)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _answerer = std::move(answerer);
}

bool FakePushProxy::answerAsCloud(const Vexo::PushReq &req, Vexo::PushRsp &rsp,
                                  const std::function<void(dax::UniPacket &)> &fill)
{
    std::string packetBytes;
    // rsp stays untouched until the request has both inflated and decoded.
    if (!fakecloud::gzipInflate(req.sBody, packetBytes)) {
        return false;
    }
    dax::UniPacket asked;
    try {
        asked.decode(packetBytes.data(), packetBytes.size());
    } catch (...) {
        return false;
    }
    dax::UniPacket answer;
    answer.setVersion(3);
    answer.setServantName(asked.getServantName());
    answer.setFuncName(asked.getFuncName());
    fill(answer);
    std::string encoded;
    answer.encode(encoded);
    // The reply repeats the request's id, which ties it to the request it answers on a shared
    // connection.
    rsp.uReqId = req.uReqId;
    rsp.mHeaders["ZQ-S-ZIP"] = "gzip";
    rsp.sBody = fakecloud::gzipCompress(encoded);
    return true;
}

std::string FakePushProxy::replyFrame(const Vexo::PushRsp &rsp, const std::string &key)
{
    const std::vector<char> record = qif::bexSerialize2(rsp);
    std::string payload(record.begin(), record.end());
    char type = '\x01';
    if (!key.empty()) {
        std::string sealed;
        ZQTeaHelper::TeaEncrypt(key, payload.data(), static_cast<int>(payload.size()), sealed);
        payload.swap(sealed);
        type = static_cast<char>(push::kFrameTypeEncrypted);
    }
    // Taken after encryption, which may change the payload's size. The length counts the whole
    // frame: here one length byte, one type byte and the payload, so 252 payload bytes give 254.
    const size_t len = payload.size() + 2;
    std::string frame;
    if (len <= 254) {
        frame.push_back(static_cast<char>(len));
    } else if (len + 2 <= 0xFEFF) {
        // The long form has two more length bytes: a payload of 300 has len 302 and is sent as FF
        // 01 30, which is 304. The limit keeps the high byte at FE or below, so it can't be taken
        // for the second FF of the form below.
        frame += "\xFF";
        frame.push_back(static_cast<char>((len + 2) >> 8));
        frame.push_back(static_cast<char>((len + 2) & 0xFF));
    } else {
        // The 7 is two FF bytes, four length bytes, high byte first, and the type.
        const uint32_t total = static_cast<uint32_t>(payload.size() + 7);
        frame += "\xFF\xFF";
        for (int shift = 24; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((total >> shift) & 0xFF));
        }
    }
    frame.push_back(type);
    return frame + payload;
}

std::string FakePushProxy::address() const
{
    return "127.0.0.1:" + std::to_string(port());
}

void FakePushProxy::answerTunnel(int fd, const std::string &frame, const TunnelAnswerer &answerer)
{
    if (!answerer) {
        return;
    }
    const push::FrameView view = push::readFrame(frame);
    if (view.kind != push::FrameView::PAYLOAD) {
        return;
    }
    Vexo::PushReq req;
    try {
        qif::BexInputStream<qif::BufferReader> is;
        is.setBuffer(view.payload.data(), view.payload.size());
        req.readFrom(is);
    } catch (...) {
        return;
    }
    Vexo::PushRsp rsp;
    // The order matters: the answerer runs only for a request with headers and a body, and may
    // decline by returning false.
    if (req.mHeaders.empty() || req.sBody.empty() || !answerer(req, rsp)) {
        return;
    }
    const std::string reply = replyFrame(rsp);
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

void FakePushProxy::serve(int fd)
{
    std::string buf;
    char chunk[4096];
    bool open = true;
    while (!_server.stopping() && open) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, ConnectionThreads::kPollMs) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            open = false;
            break;
        }
        buf.append(chunk, static_cast<size_t>(n));
        push::FrameHeader header;
        // One read may bring several frames or part of one; a partial frame waits in buf. Without
        // the check against headerSize, a length of 0 would erase nothing and loop forever.
        while (push::readFrameHeader(buf, header) && header.length >= header.headerSize &&
               buf.size() >= header.length) {
            const std::string frame = buf.substr(0, header.length);
            buf.erase(0, header.length);
            if (_echo && frame == "\x01") {
                ::send(fd, "\x01", 1, MSG_NOSIGNAL);
            }
            // Copied under the lock and called outside it, so an answerer may itself call send or
            // frames without a deadlock.
            TunnelAnswerer answerer;
            {
                std::lock_guard<std::mutex> guard(_mutex);
                _frames.push_back(frame);
                answerer = _answerer;
                _changed.notify_all();
            }
            answerTunnel(fd, frame, answerer);
        }
    }
    std::lock_guard<std::mutex> guard(_mutex);
    auto it = std::find(_open.begin(), _open.end(), fd);
    if (it != _open.end()) {
        _open.erase(it);
        ::close(fd);
    }
    _changed.notify_all();
}

std::vector<std::string> FakePushProxy::frames()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _frames;
}

bool FakePushProxy::waitForFrames(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return _frames.size() >= n; });
}

bool FakePushProxy::waitForConnections(size_t n, int timeoutMs)
{
    // _accepted does not go down when a connection ends, so a reconnect after one drop is awaited
    // with n = 2.
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return _accepted >= n; });
}

size_t FakePushProxy::connectionCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _accepted;
}

bool FakePushProxy::send(const std::string &bytes)
{
    // Holding the lock keeps serve from closing the descriptor during the send. A partly sent
    // buffer also returns false.
    std::lock_guard<std::mutex> guard(_mutex);
    if (_open.empty()) {
        return false;
    }
    return ::send(_open.back(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

void FakePushProxy::dropConnections()
{
    // Closing here instead would free the number for a new connection while serve still polls it.
    // Entries stay in _open until their threads remove them.
    std::lock_guard<std::mutex> guard(_mutex);
    // Each connection's thread sees the end and closes its descriptor.
    for (int fd : _open) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

} // namespace fakepush
