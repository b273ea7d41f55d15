/*
 * Runs a small HTTP server on the loopback interface inside the test process, answering requests
 * with encoded packets or with a chosen failure. An accept thread starts one worker per
 * connection; the worker reads a single request, decodes it, picks a mode, builds the answer,
 * records the request and only then sends. The setters, the workers and the waiting tests share
 * the settings and the request log under one mutex, and a condition variable signals new entries.
 * Construction starts the server, and destruction stops and joins its threads.
 */
#include "fakecloud/fake_cloud.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <stdexcept>

#include "records/DialogueAnswer.h"
#include "records/ServiceRecords.h"

namespace fakecloud {

namespace {

// Goes through unsigned char because tolower is undefined for negative values, which a plain char
// may hold.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Also drops a trailing carriage return. A string holding only "\r" gives b = 0 and e = npos, so
// the length wraps to 0 and the result is empty.
std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Waits up to 100 ms for the descriptor to become readable.
bool readable(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 100) > 0;
}

// Loops because send may take only part of the data. It gives up quietly on an error, and
// MSG_NOSIGNAL keeps a client that has hung up from ending the process with SIGPIPE.
void sendAll(int fd, const std::string &data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        off += static_cast<size_t>(n);
    }
}

struct AnswerKind {
    const char *servant;
    const char *function;
    const char *attribute;
    bool withRet; // a return code rides along
};

// The answer attribute per servant and function. Plain constants, never
// destroyed: a fake kept to the end of the process still answers while the
// static destructors run.
const AnswerKind kAnswerKinds[] = {
    {"WendralAIProxy", "getAnswerV2", "rsp", true},
    {"WendralAIProxy", "getAnswer", "rsp", true},
    {"WendralAIProxy", "convertVoice2Text", "rsp", true},
    {"WendralAIProxy", "convertText2Speech", "rsp", true},
    {"ResourceManager", "getResourceURL", "rsp", true},
    {"ReportServer", "setReportInfo", "rsp", false},
    {"AppLogicServer", "reportEndState", "response", false},
    {"AppLogicServer", "reportRelation", "response", false},
    {"WendralIDCenter", "getToken", "stRsp", false},
    {"WendralIDCenter", "tokenVerify", "stRsp", false},
    {"WendralIDCenter", "jqRefresh", "stRsp", false},
    {"DunvaleBusinessServer", "pickGuid", "resp", false},
    {"dunvaleSmartwareObj", "reportException", "resp", false},
};

// Null for a servant and function the fake does not know.
const AnswerKind *answerKind(const std::string &servant, const std::string &function)
{
    for (const AnswerKind &kind : kAnswerKinds) {
        if (servant == kind.servant && function == kind.function) {
            return &kind;
        }
    }
    return nullptr;
}

// The record each operation answers with, in its default form.
void putDefaultAnswer(const std::string &servant, const std::string &function,
                      const std::string &attr, dax::UniPacket &answer)
{
    // The function name alone picks the record, except for AppLogicServer, whose two functions
    // share one. A new row in kAnswerKinds needs a branch here too, or its default answer carries
    // no record.
    if (function == "getAnswerV2" || function == "getAnswer") {
        answer.put(attr, SmartService::AIResponseV2());
    } else if (function == "convertVoice2Text") {
        answer.put(attr, SmartService::AIVoiceResponse());
    } else if (function == "convertText2Speech") {
        answer.put(attr, SmartService::AITTSResponse());
    } else if (function == "getResourceURL") {
        answer.put(attr, SmartService::ResourceResponse());
    } else if (function == "setReportInfo") {
        answer.put(attr, SmartService::ReportResponse());
    } else if (servant == "AppLogicServer") {
        answer.put(attr, SmartService::ReportEndStateResponse());
    } else if (function == "getToken") {
        answer.put(attr, SmartService::GetTokenResp());
    } else if (function == "tokenVerify") {
        answer.put(attr, SmartService::TokenVerifyResponse());
    } else if (function == "jqRefresh") {
        answer.put(attr, SmartService::JQRefreshResponse());
    } else if (function == "pickGuid") {
        dunvale::PickGuidResp resp;
        // A fixed value, so a test can compare the answer against it.
        resp.sGuid = "fa4ec10d0000000000000000000000ff";
        answer.put(attr, resp);
    } else if (function == "reportException") {
        answer.put(attr, dunvale::ReportExceptionResp());
    }
}

} // namespace

std::string gzipCompress(const std::string &data)
{
    z_stream zs = {};
    // The 31 is 15, the largest window, plus 16, which asks zlib for a gzip header and trailer
    // instead of its own.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case up front, so that a single deflate call with Z_FINISH can do all
    // the work; the unused tail is cut off afterwards.
    std::string out(deflateBound(&zs, data.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Appends to out without clearing it, and returns true only when the end of the gzip stream was
// reached. Truncated input runs out of bytes and returns false, though out may already hold the
// part that was inflated. Empty input and data that is not gzip also return false.
bool gzipInflate(const std::string &data, std::string &out)
{
    z_stream zs = {};
    if (inflateInit2(&zs, 31) != Z_OK) {
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    char buf[65536];
    int ret;
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof(buf);
        ret = inflate(&zs, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END) {
            break;
        }
        out.append(buf, sizeof(buf) - zs.avail_out);
    } while (ret != Z_STREAM_END);
    inflateEnd(&zs);
    return ret == Z_STREAM_END;
}

// Names are stored in lower case by serve(), so the lookup ignores case. A missing header and one
// with an empty value both give an empty string.
std::string Request::header(const std::string &name) const
{
    auto it = headers.find(lower(name));
    return it == headers.end() ? "" : it->second;
}

// Decodes the inflated bytes anew on each call, so changes to the result do not touch the recorded
// request. The bytes may be empty or partial when the body was not valid gzip, which is why
// serve() calls this inside a try block.
dax::UniPacket Request::packet() const
{
    dax::UniPacket p;
    p.decode(packetBytes.data(), packetBytes.size());
    return p;
}

std::string FakeCloud::answerAttribute(const std::string &servant, const std::string &function)
{
    const AnswerKind *kind = answerKind(servant, function);
    return kind == nullptr ? "" : kind->attribute;
}

FakeCloud::FakeCloud()
    : _listenFd(-1), _port(0), _stop(false), _connections(0), _defaultMode(Mode::Normal),
      _answerVersion(3), _zipHeaderName("ZQ-S-ZIP"), _zipHeaderValue("gzip")
{
    _listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (_listenFd < 0) {
        throw std::runtime_error("fake cloud: socket failed");
    }
    int one = 1;
    setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back, so several fakes
    // can run side by side.
    addr.sin_port = 0;
    if (bind(_listenFd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0 ||
        listen(_listenFd, 128) != 0) {
        ::close(_listenFd);
        throw std::runtime_error("fake cloud: bind or listen failed");
    }
    socklen_t len = sizeof(addr);
    getsockname(_listenFd, reinterpret_cast<struct sockaddr *>(&addr), &len);
    _port = ntohs(addr.sin_port);
    // Started last, once the socket is listening and the port is known. The throws above happen
    // before there is a thread to join.
    _acceptThread = std::thread([this] { acceptLoop(); });
}

// The order matters: the accept thread is joined first, so no worker can be added after the list
// is taken. The workers are joined without the mutex, because they need it to finish their
// requests. The loops that wait for input poll for at most 100 ms at a time, so they soon notice
// the stop flag.
FakeCloud::~FakeCloud()
{
    _stop = true;
    if (_acceptThread.joinable()) {
        _acceptThread.join();
    }
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        workers.swap(_workers);
    }
    for (Worker &w : workers) {
        w.thread.join();
    }
    ::close(_listenFd);
}

// Applies only when no chooser is set and the script has run out.
void FakeCloud::setMode(Mode mode)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _defaultMode = mode;
}

// Replaces whatever is left of an earlier script. One mode is used up per request, in the order
// the workers reach chooseMode(), which for parallel connections need not be the order they
// connected.
void FakeCloud::scriptModes(const std::vector<Mode> &modes)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _script.assign(modes.begin(), modes.end());
}

// The chooser runs with the mutex held, so it must not call methods of the fake that lock it, such
// as requestCount(), or it would deadlock. An empty chooser brings the script and the default mode
// back.
void FakeCloud::setModeChooser(ModeChooser chooser)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _chooser = chooser;
}

void FakeCloud::setAnswerVersion(short version)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _answerVersion = version;
}

void FakeCloud::setZipHeader(const std::string &name, const std::string &value)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _zipHeaderName = name;
    _zipHeaderValue = value;
}

// The answerer runs after the default answer was put into the packet, and also for pairs the table
// does not know. It is called without the mutex, possibly from several workers at once, so state
// it captures needs its own protection.
void FakeCloud::setAnswer(const std::string &servant, const std::string &function,
                          Answerer answerer)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _answerers[{servant, function}] = answerer;
}

std::vector<Request> FakeCloud::requests()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _requests;
}

size_t FakeCloud::requestCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _requests.size();
}

// Counts requests recorded since the last clear(), including those that came before this call.
// Returns false if the timeout passes first.
bool FakeCloud::waitForRequests(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return _requests.size() >= n; });
}

// Matches the function name under any servant. A request whose packet could not be decoded has an
// empty name and so is not counted under a real one.
bool FakeCloud::waitForRequests(const std::string &function, size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t seen = 0;
        for (const Request &r : _requests) {
            seen += r.function == function;
        }
        return seen >= n;
    });
}

// Forgets the log and the remaining script, but keeps the default mode, the chooser, the
// answerers, the version and the zip header.
void FakeCloud::clear()
{
    std::lock_guard<std::mutex> guard(_mutex);
    _requests.clear();
    _script.clear();
}

void FakeCloud::acceptLoop()
{
    while (!_stop) {
        // Polls before accepting, so that the loop comes back to check the stop flag instead of
        // blocking in accept.
        if (!readable(_listenFd)) {
            continue;
        }
        int fd = ::accept(_listenFd, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        ++_connections;
        std::vector<Worker> finished;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            // Shared by the worker and its list entry, so the flag stays valid while the entry is
            // moved about.
            auto done = std::make_shared<std::atomic<bool>>(false);
            _workers.push_back({std::thread([this, fd, done] {
                                    serve(fd);
                                    *done = true;
                                }),
                                done});
            // Running workers move to the front and finished ones are taken out, to be joined once
            // the lock is released. This keeps finished threads from piling up over a long test;
            // those left after the last connection are joined by the destructor.
            auto split = std::partition(_workers.begin(), _workers.end(),
                                        [](const Worker &w) { return !*w.done; });
            std::move(split, _workers.end(), std::back_inserter(finished));
            _workers.erase(split, _workers.end());
        }
        for (Worker &w : finished) {
            w.thread.join();
        }
    }
}

// A chooser wins over the script and leaves it unconsumed; the script wins over the default mode.
Mode FakeCloud::chooseMode(const Request &request)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_chooser) {
        return _chooser(request);
    }
    if (!_script.empty()) {
        Mode m = _script.front();
        _script.pop_front();
        return m;
    }
    return _defaultMode;
}

void FakeCloud::serve(int fd)
{
    std::string data;
    size_t headEnd = std::string::npos;
    size_t contentLength = 0;
    bool complete = false;
    std::chrono::steady_clock::time_point arrived;
    char buf[8192];
    // Reads one request: the head, then Content-Length bytes of body.
    while (!_stop && !complete) {
        if (!readable(fd)) {
            continue;
        }
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            break;
        }
        data.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos) {
            // Set again on each read until the head is complete, so it ends up as the time of the
            // read that completed the head.
            arrived = std::chrono::steady_clock::now();
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                std::string lowerHead = lower(data.substr(0, headEnd));
                size_t cl = lowerHead.find("content-length:");
                if (cl != std::string::npos) {
                    // The 15 skips "content-length:", and strtoul skips the blanks after it.
                    // Without the header the length stays 0 and the request is complete as soon as
                    // its head is.
                    contentLength = std::strtoul(lowerHead.c_str() + cl + 15, nullptr, 10);
                }
            }
        }
        // The 4 counts the blank line's "\r\n\r\n". With headEnd = 100 and a length of 20, the
        // request is complete at 124 bytes.
        complete = headEnd != std::string::npos && data.size() >= headEnd + 4 + contentLength;
    }
    // The client hung up early or the fake is stopping. Nothing is recorded, so such a connection
    // shows up in the connection count but not among the requests.
    if (!complete) {
        ::close(fd);
        return;
    }

    Request request;
    request.at = arrived;
    request.head = data.substr(0, headEnd + 4);
    request.body = data.substr(headEnd + 4, contentLength);
    size_t lineEnd = request.head.find("\r\n");
    std::string line = request.head.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    // The target lies between the first and the last space. In "POST /a HTTP/1.1" they are at 4
    // and 7, which gives the 2 characters "/a"; with a single space the target stays empty.
    size_t sp2 = line.rfind(' ');
    request.method = line.substr(0, sp1);
    if (sp1 != std::string::npos && sp2 > sp1) {
        request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    size_t pos = lineEnd + 2;
    // The stored head keeps its closing blank line, so the search for "\r\n" succeeds for the last
    // header as well.
    while (pos < headEnd) {
        size_t end = request.head.find("\r\n", pos);
        std::string h = request.head.substr(pos, end - pos);
        size_t colon = h.find(':');
        if (colon != std::string::npos) {
            // Splits at the first colon, so a value may contain more of them. When a header is
            // repeated, the last value stays.
            request.headers[lower(trim(h.substr(0, colon)))] = trim(h.substr(colon + 1));
        }
        pos = end + 2;
    }
    request.inflated = gzipInflate(request.body, request.packetBytes);
    // A body that cannot be decoded is still recorded and answered; its servant and function then
    // stay empty.
    try {
        dax::UniPacket p = request.packet();
        request.servant = p.getServantName();
        request.function = p.getFuncName();
    } catch (...) {
    }

    Mode mode = chooseMode(request);
    request.mode = mode;
    std::string answer;
    if (mode != Mode::CloseAtOnce && mode != Mode::Silent) {
        answer = buildAnswer(request, mode);
    }
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Recorded before anything is sent, so a client that has its answer can rely on requests()
        // already containing the request.
        _requests.push_back(request);
    }
    _arrived.notify_all();

    if (mode == Mode::Silent) {
        // Hold the connection until the client gives up or the fake stops.
        while (!_stop) {
            if (readable(fd) && ::recv(fd, buf, sizeof(buf), 0) <= 0) {
                break;
            }
        }
    } else if (mode != Mode::CloseAtOnce) {
        sendAll(fd, answer);
    }
    ::close(fd);
}

std::string FakeCloud::buildAnswer(const Request &request, Mode mode)
{
    if (mode == Mode::Status500Html) {
        const std::string html = "<html><head><title>500 Internal Server Error</title></head>"
                                 "<body><h1>Internal Server Error</h1></body></html>";
        return "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n"
               "Content-Length: " +
               std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
    }
    short version;
    Answerer answerer;
    std::string zipHeader;
    {
        // Copies the settings under the lock, so that the answerer can run after it is released.
        std::lock_guard<std::mutex> guard(_mutex);
        version = _answerVersion;
        zipHeader = _zipHeaderName + ": " + _zipHeaderValue;
        auto it = _answerers.find({request.servant, request.function});
        if (it != _answerers.end()) {
            answerer = it->second;
        }
    }
    dax::UniPacket packet;
    packet.setVersion(version);
    packet.setServantName(request.servant.empty() ? "unknown" : request.servant);
    packet.setFuncName(request.function.empty() ? "unknown" : request.function);
    const AnswerKind *kind = answerKind(request.servant, request.function);
    // In MissingAttribute mode the packet still carries its version and names, but neither the
    // default record nor anything from an answerer.
    if (mode != Mode::MissingAttribute) {
        if (kind != nullptr) {
            putDefaultAnswer(request.servant, request.function, kind->attribute, packet);
            if (kind->withRet) {
                packet.put("", 0);
            }
        }
        if (answerer) {
            answerer(request, packet);
        }
    }
    std::string encoded;
    packet.encode(encoded);
    // Both modes send the encoded packet as it is. GzipMarkedButRaw still adds the zip header, so
    // header and body disagree, while Uncompressed leaves it out.
    const bool raw = mode == Mode::GzipMarkedButRaw || mode == Mode::Uncompressed;
    std::string body = raw ? encoded : gzipCompress(encoded);
    std::string head = "HTTP/1.1 200 OK\r\n";
    if (mode != Mode::Uncompressed) {
        head += zipHeader + "\r\n";
    }
    head += "Connection: close\r\n";
    if (mode == Mode::Chunked) {
        std::string chunked;
        // Splits the body into about three chunks: 10 bytes give chunks of 3, 3, 3 and 1. The
        // minimum of 1 keeps the loop moving when the body is shorter than 3 bytes.
        const size_t chunkSize = std::max<size_t>(1, body.size() / 3);
        for (size_t off = 0; off < body.size(); off += chunkSize) {
            const size_t n = std::min(chunkSize, body.size() - off);
            char size[32];
            // Chunk sizes are written in hexadecimal, so 26 bytes are announced as "1a".
            snprintf(size, sizeof(size), "%zx\r\n", n);
            chunked += size + body.substr(off, n) + "\r\n";
        }
        // A chunk of size zero marks the end of the body, which takes the place of a
        // Content-Length.
        chunked += "0\r\n\r\n";
        return head + "Transfer-Encoding: chunked\r\n\r\n" + chunked;
    }
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace fakecloud
