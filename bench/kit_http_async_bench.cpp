// Asynchronous HTTP client on loopback beside libcurl's multi interface, both
// against the same local server in a process of its own (so that the CPU
// time and the context switches counted are the client's alone):
// - one request in flight: p50 and p99 latency;
// - 16 in flight: requests per second;
// - both: context switches and CPU time per request;
// and the idle cost (CPU, context switches) of the kit's client threads.
//
// The kit logs as a deployed device does: the SDK's rolling log file at the
// logger's default level 5 (debug; the configuration sets no other), written
// through the logger's thread group (the configuration's default). The
// environment can change both for a comparison: ZV_BENCH_LOG_LEVEL (1..5),
// ZV_BENCH_LOG_SYNC (1: every line written at once).
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/LogUtil.h"
#include "util/ku_http_async.h"
#include "util/ku_socket_async.h"

#include "testsupport/tempdir.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Answers every connection with a small complete response and closes it,
// from a child process with a few accepting threads.
class ServerProcess {
  public:
    ServerProcess()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
            ::listen(fd_, 512) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            std::perror("bench server");
            std::abort();
        }
        port_ = ntohs(addr.sin_port);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            serve();
        }
        ::close(fd_);
    }
    ~ServerProcess()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    [[noreturn]] void serve()
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([this] {
                for (;;) {
                    answer(::accept(fd_, nullptr, nullptr));
                }
            });
        }
        for (std::thread &t : threads) {
            t.join();
        }
        ::_exit(0);
    }
    static void answer(int c)
    {
        static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        if (c < 0) {
            return;
        }
        std::string in;
        char buf[4096];
        while (in.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            in.append(buf, static_cast<size_t>(n));
        }
        ::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::close(c);
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

ServerProcess &server()
{
    static ServerProcess s;
    return s;
}
// Forked before the benchmarks start any thread of their own.
const bool g_server_started = (server(), true);

int env_int(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The SDK log as a deployed device has it.
void deployed_logging()
{
    static testsupport::TempDir dir;
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    LogUtil::setAisdkLogInfo("AI", "SDK_bench", dir.path() + "/log/", 2097152, 10);
    LogUtil::setLogLevel(env_int("ZV_BENCH_LOG_LEVEL", 5));
    LogUtil::setSync(env_int("ZV_BENCH_LOG_SYNC", 0) != 0);
}

struct Usage {
    double cpu_us;
    long switches;
};

Usage usage_now()
{
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    return {(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 + r.ru_utime.tv_usec + r.ru_stime.tv_usec,
            r.ru_nvcsw + r.ru_nivcsw};
}

// Latencies, outstanding requests and failures of one run.
class Pipeline {
  public:
    void issued()
    {
        std::lock_guard<std::mutex> lock(m_);
        ++inflight_;
    }
    void done(Clock::time_point t0, bool ok)
    {
        double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        {
            std::lock_guard<std::mutex> lock(m_);
            us_.push_back(us);
            failures_ += ok ? 0 : 1;
            --inflight_;
        }
        cv_.notify_all(); // the pipeline outlives every request
    }
    void waitBelow(int limit)
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return inflight_ < limit; });
    }
    std::vector<double> &latencies() { return us_; }
    int failures() const { return failures_; }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int inflight_ = 0;       // guarded by m_
    int failures_ = 0;       // guarded by m_
    std::vector<double> us_; // guarded by m_
};

void report(benchmark::State &state, Pipeline &p, int inflight, Clock::time_point t0,
            const Usage &before)
{
    Usage after = usage_now();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    double n = static_cast<double>(state.iterations());
    std::vector<double> &us = p.latencies();
    std::sort(us.begin(), us.end());
    if (inflight == 1 && !us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
    }
    state.counters["req_per_s"] = n / seconds;
    state.counters["switches_per_req"] = (after.switches - before.switches) / n;
    state.counters["cpu_us_per_req"] = (after.cpu_us - before.cpu_us) / n;
    state.counters["failures"] = p.failures();
}

class Request : public qif::KU_HttpAsync::RequestCallback {
  public:
    explicit Request(Pipeline &p) : p_(p), t0_(Clock::now()) {}
    void onResponse(bool, qif::KU_HttpResponse &r) override { p_.done(t0_, r.getStatus() == 200); }
    void onException(const std::string &) override { p_.done(t0_, false); }
    void onTimeout() override { p_.done(t0_, false); }
    void onClose() override {}

  private:
    Pipeline &p_;
    Clock::time_point t0_;
};

void BM_KitHttpAsync(benchmark::State &state)
{
    const int inflight = static_cast<int>(state.range(0));
    deployed_logging();
    qif::KU_HttpAsync client;
    client.setTimeout(5000);
    client.start(1);
    qif::KU_HttpRequest req;
    req.setGetRequest(server().url());
    Pipeline p;
    Usage before = usage_now();
    Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        p.waitBelow(inflight);
        p.issued();
        qif::KU_HttpAsync::RequestCallbackPtr cb(new Request(p));
        if (client.doAsyncRequest(req, cb) != 0) {
            static_cast<Request &>(*cb.get()).onException("not started");
        }
    }
    p.waitBelow(1);
    report(state, p, inflight, t0, before);
    client.terminate();
}

size_t discard(char *, size_t size, size_t n, void *)
{
    return size * n;
}

void BM_CurlMulti(benchmark::State &state)
{
    const int inflight = static_cast<int>(state.range(0));
    const std::string url = server().url();
    CURLM *multi = curl_multi_init();
    std::vector<Clock::time_point> started(static_cast<size_t>(inflight));
    std::vector<size_t> free_slots;
    for (int i = inflight - 1; i >= 0; --i) {
        free_slots.push_back(static_cast<size_t>(i));
    }
    Pipeline p;
    // Runs the transfers until fewer than `limit` remain.
    auto pump = [&](int limit) {
        int running = 0;
        for (;;) {
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) {
                    continue;
                }
                char *slot = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &slot);
                long status = 0;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
                size_t i = reinterpret_cast<size_t>(slot);
                p.done(started[i], msg->data.result == CURLE_OK && status == 200);
                free_slots.push_back(i);
                curl_multi_remove_handle(multi, msg->easy_handle);
                curl_easy_cleanup(msg->easy_handle);
            }
            if (static_cast<int>(inflight - free_slots.size()) < limit) {
                return;
            }
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    };
    Usage before = usage_now();
    Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        pump(inflight);
        size_t i = free_slots.back();
        free_slots.pop_back();
        CURL *easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L); // one connection per request, as the kit
        curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char *>(i));
        started[i] = Clock::now();
        p.issued();
        curl_multi_add_handle(multi, easy);
    }
    pump(1);
    report(state, p, inflight, t0, before);
    curl_multi_cleanup(multi);
}

// CPU time and context switches per second of a started client that has nothing to do.
void BM_IdleClients(benchmark::State &state)
{
    for (auto _ : state) {
        qif::KU_HttpAsync http;
        http.start(1);
        qif::KU_SocketAsync tcp(nullptr);
        tcp.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // settle
        Usage before = usage_now();
        const double seconds = 2.0;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        Usage after = usage_now();
        state.counters["cpu_percent"] = (after.cpu_us - before.cpu_us) / 1e6 / seconds * 100.0;
        state.counters["switches_per_s"] = (after.switches - before.switches) / seconds;
    }
}

// One in flight: latency; 16 in flight: throughput. Fixed counts keep the
// two clients' runs alike.
BENCHMARK(BM_KitHttpAsync)->Arg(1)->Iterations(4000)->UseRealTime();
BENCHMARK(BM_CurlMulti)->Arg(1)->Iterations(4000)->UseRealTime();
BENCHMARK(BM_KitHttpAsync)->Arg(16)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_CurlMulti)->Arg(16)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_IdleClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
