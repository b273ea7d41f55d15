// Asynchronous HTTP client on loopback: requests per second and p50/p99
// latency beside libcurl's multi interface against the same local server;
// and the idle cost (CPU, context switches) of the kit's client threads.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/ku_http_async.h"
#include "util/ku_socket_async.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Answers every connection with a small complete response and closes it.
class LocalServer {
  public:
    LocalServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, 128);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalServer()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    void serve()
    {
        static const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) {
                continue;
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
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Waiter : public qif::KU_HttpAsync::RequestCallback {
  public:
    void onResponse(bool, qif::KU_HttpResponse &) override { done(); }
    void onException(const std::string &) override { done(); }
    void onTimeout() override { done(); }
    void onClose() override {}
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return done_; });
    }

  private:
    void done()
    {
        std::lock_guard<std::mutex> lock(m_);
        done_ = true;
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};

void report(benchmark::State &state, std::vector<double> &us)
{
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_KitHttpAsync(benchmark::State &state)
{
    LocalServer server;
    qif::KU_HttpAsync client;
    client.setTimeout(5000);
    client.start(1);
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = Clock::now();
        qif::KU_AutoPtr<Waiter> w(new Waiter());
        qif::KU_HttpRequest req;
        req.setGetRequest(server.url());
        if (client.doAsyncRequest(req, w.get()) == 0) {
            w->wait();
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    client.terminate();
    report(state, us);
}

size_t discard(char *, size_t size, size_t n, void *)
{
    return size * n;
}

void BM_CurlMulti(benchmark::State &state)
{
    LocalServer server;
    CURLM *multi = curl_multi_init();
    std::vector<double> us;
    const std::string url = server.url();
    for (auto _ : state) {
        auto t0 = Clock::now();
        CURL *easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L); // one connection per request, as the kit
        curl_multi_add_handle(multi, easy);
        int running = 1;
        while (running) {
            curl_multi_perform(multi, &running);
            if (running) {
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
            }
        }
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    curl_multi_cleanup(multi);
    report(state, us);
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
        rusage before;
        getrusage(RUSAGE_SELF, &before);
        const double seconds = 2.0;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        rusage after;
        getrusage(RUSAGE_SELF, &after);
        auto cpu = [](const rusage &r) {
            return r.ru_utime.tv_sec + r.ru_stime.tv_sec +
                   (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        state.counters["cpu_percent"] = 100.0 * (cpu(after) - cpu(before)) / seconds;
        state.counters["switches_per_s"] =
            ((after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw)) / seconds;
    }
}

BENCHMARK(BM_KitHttpAsync)->UseRealTime();
BENCHMARK(BM_CurlMulti)->UseRealTime();
BENCHMARK(BM_IdleClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
