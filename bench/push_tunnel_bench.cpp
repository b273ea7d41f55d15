// A text request's round trip through the push channel's tunnel (long
// connection to the fake push proxy) beside the same request over HTTP to
// the fake cloud; and what holding the long connection costs an idle device
// (CPU and wake-ups per second). The fakes run in a child process so the
// idle figures are the SDK's own.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AILClientSDK.h"
#include "text_done.h"
#include "CloudSettings.h"
#include "core/PushConfig.h"
#include "core/PushManager.h"
#include "fakecloud/fake_cloud.h"
#include "fakepush/fake_push_config.h"
#include "fakepush/fake_push_proxy.h"
#include "records/DialogueAnswer.h"
#include "util/LogUtil.h"

namespace {

bool answerText(const Vexo::PushReq &req, Vexo::PushRsp &rsp)
{
    return fakepush::FakePushProxy::answerAsCloud(req, rsp, [](dax::UniPacket &answer) {
        answer.put("rsp", SmartService::AIResponseV2());
        answer.put("", 0);
    });
}

struct Peers {
    pid_t child = -1;
    uint16_t cloud = 0, config = 0, proxy = 0;
};

// The fakes, in a child forked before the SDK starts any thread.
Peers startPeers()
{
    int fds[2];
    if (pipe(fds) != 0) {
        abort();
    }
    Peers peers;
    peers.child = fork();
    if (peers.child == 0) {
        close(fds[0]);
        LogUtil::setLogLevel(qif::KU_LOG_ERROR);
        fakecloud::FakeCloud cloud;
        fakepush::FakePushConfig config;
        fakepush::FakePushProxy proxy;
        proxy.setEchoHeartbeats(true);
        proxy.setTunnelAnswerer(answerText);
        config.setWifiProxies({proxy.address()});
        config.setToken("bench");
        const uint16_t ports[3] = {cloud.port(), config.port(), proxy.port()};
        if (write(fds[1], ports, sizeof ports) != static_cast<ssize_t>(sizeof ports)) {
            _exit(1);
        }
        // Held until the parent goes; the heartbeat wants one answer.
        bool answered = false;
        for (;;) {
            if (!answered && proxy.frames().size() >= 1) {
                answered = proxy.send(fakepush::FakePushProxy::replyFrame(Vexo::PushRsp()));
            }
            if (getppid() == 1) {
                _exit(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(answered ? 1000 : 10));
        }
    }
    close(fds[1]);
    uint16_t ports[3];
    if (read(fds[0], ports, sizeof ports) != static_cast<ssize_t>(sizeof ports)) {
        abort();
    }
    close(fds[0]);
    peers.cloud = ports[0];
    peers.config = ports[1];
    peers.proxy = ports[2];
    return peers;
}

const Peers &peers()
{
    static const Peers p = [] {
        Peers started = startPeers();
        LogUtil::setLogLevel(qif::KU_LOG_ERROR);
        CloudSettings c = CloudSettings::get();
        c.productionHost = "127.0.0.1";
        c.testHost = "127.0.0.1";
        c.port = started.cloud;
        CloudSettings::set(c);
        push::PushSettings s = push::PushSettings::get();
        fakepush::FakePushConfig::pointAt(s, started.config);
        push::PushSettings::set(s);
        char dir[] = "/tmp/pushbenchXXXXXX";
        AILCSDK::setEnableLongConn(true);
        AILCSDK::init(mkdtemp(dir));
        AILCSDK::setXUA("bench-ua");
        AILCSDK::setAppKey("bench-key");
        AILCSDK::setAccessToken("bench-token");
        AILCSDK::setGUID("0123456789abcdef0123456789abcdef");
        while (!push::PushManager::getInstance()->isLongConnAvailable()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Let the first heartbeat's answer arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return started;
    }();
    return p;
}

void roundTrips(benchmark::State &state, bool tunnel)
{
    peers();
    AILCSDK::setEnableLongConn(tunnel);
    Done *done = new Done();
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> cb(done);
    std::vector<double> us;
    long i = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<SmartService::AISDKContent> contents;
        // Numeric ids: the tunnel keys requests by number.
        if (AILCSDK::reqText(std::to_string(++i), "what time is it", cb, 0, {}, 0, contents,
                             SmartAssistant::Semantic()) != 0) {
            state.SkipWithError("request refused");
            break;
        }
        done->waitFor(i);
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    percentiles(state, us);
    state.counters["failed"] = static_cast<double>(done->failed);
    state.counters["long_conn_up"] = push::PushManager::getInstance()->isLongConnAvailable();
    AILCSDK::setEnableLongConn(true);
}

void BM_TunnelTextRoundTrip(benchmark::State &state)
{
    roundTrips(state, true);
}
BENCHMARK(BM_TunnelTextRoundTrip)->UseRealTime()->Iterations(2000);

void BM_HttpTextRoundTrip(benchmark::State &state)
{
    roundTrips(state, false);
}
BENCHMARK(BM_HttpTextRoundTrip)->UseRealTime()->Iterations(2000);

double cpuMs(const rusage &u)
{
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The device holding its long connection and doing nothing else.
void BM_IdleWithLongConnectionHeld(benchmark::State &state)
{
    peers();
    const int seconds = 10;
    for (auto _ : state) {
        rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        getrusage(RUSAGE_SELF, &after);
        state.counters["cpu_percent"] = (cpuMs(after) - cpuMs(before)) / (seconds * 10.0);
        // Each switch of any thread is at most one wake-up; the measuring
        // thread's own sleep counts one.
        state.counters["wakeups_per_s"] =
            static_cast<double>(after.ru_nvcsw + after.ru_nivcsw - before.ru_nvcsw -
                                before.ru_nivcsw - 1) /
            seconds;
    }
    state.counters["long_conn_up"] = push::PushManager::getInstance()->isLongConnAvailable();
}
BENCHMARK(BM_IdleWithLongConnectionHeld)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
