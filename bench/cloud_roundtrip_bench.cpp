// Loopback round trip of a text request through the cloud facade to the fake
// cloud, beside libcurl posting the same gzip body to the same server; and
// requests per second sustained with many in flight, watching the thread
// count and the resident size.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "AILClientSDK.h"
#include "text_done.h"
#include "CloudSettings.h"
#include "fakecloud/fake_cloud.h"
#include "util/LogUtil.h"
#include "util/ku_logger.h"

namespace {

// Times text requests sent through AILCSDK to a FakeCloud in the same process, and libcurl posting
// a captured copy of one such request's body. The set-up runs on first use and stays in place, so
// the benchmarks share one server and one configured SDK, and each clears the server's recorded
// requests. A Done behind the callback pointer lets the sending thread wait on a running total of
// answers.
fakecloud::FakeCloud &cloud()
{
    static fakecloud::FakeCloud *fake = [] {
        auto *f = new fakecloud::FakeCloud();
        LogUtil::setLogLevel(qif::KU_LOG_ERROR);
        CloudSettings s = CloudSettings::get();
        s.productionHost = "127.0.0.1";
        s.testHost = "127.0.0.1";
        s.port = f->port();
        CloudSettings::set(s);
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array.
        char dir[] = "/tmp/cloudbenchXXXXXX";
        AILCSDK::init(mkdtemp(dir));
        AILCSDK::setXUA("bench-ua");
        AILCSDK::setAppKey("bench-key");
        AILCSDK::setAccessToken("bench-token");
        return f;
    }();
    return *fake;
}

int sendText(qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> cb, long i)
{
    std::vector<SmartService::AISDKContent> contents;
    return AILCSDK::reqText("bench-" + std::to_string(i), "what time is it", cb, 0, {}, 0, contents,
                            SmartAssistant::Semantic());
}

void BM_FacadeTextRoundTrip(benchmark::State &state)
{
    // Called ahead of the loop so that the one-time set-up does not land in the first sample.
    cloud();
    Done *done = new Done();
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> cb(done);
    std::vector<double> us;
    long i = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (sendText(cb, i) != 0) {
            state.SkipWithError("request refused");
            break;
        }
        // The wait takes the running total: request bench-0 is followed by a wait for 1, bench-1
        // by a wait for 2, so one request is outstanding at a time.
        done->waitFor(++i);
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    percentiles(state, us);
    state.counters["failed"] = static_cast<double>(done->failed);
    cloud().clear();
}
// Wall time is used because the work happens largely while this thread waits, which its own CPU
// time would not show.
BENCHMARK(BM_FacadeTextRoundTrip)->UseRealTime()->Iterations(2000);

// libcurl treats a return other than the full byte count as a write error, and without a callback
// it would print the body to standard output.
size_t discard(char *, size_t size, size_t n, void *)
{
    return size * n;
}

void BM_CurlSameBodyRoundTrip(benchmark::State &state)
{
    fakecloud::FakeCloud &fake = cloud();
    // The body the facade sent, taken from the fake.
    Done *done = new Done();
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> cb(done);
    sendText(cb, 0);
    done->waitFor(1);
    // Copied out before the clear below drops the record it comes from.
    const std::string body = fake.requests().back().body;
    fake.clear();

    CURL *curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(fake.port()) + "/";
    struct curl_slist *headers = nullptr;
    // "Expect:" with no value removes that header, so libcurl never pauses for a 100 Continue
    // before sending the body.
    for (const char *h : {"Accept: */*", "Content-Type: application/multipart-formdata",
                          "ZQ-S-ZIP: gzip", "X-UA2: bench-ua", "Expect:"}) {
        headers = curl_slist_append(headers, h);
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer, so body must outlive the transfers. The explicit size is
    // needed because gzip data can contain zero bytes, where a strlen would stop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L); // one connection per request, as the SDK
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (curl_easy_perform(curl) != CURLE_OK) {
            state.SkipWithError("curl failed");
            break;
        }
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    percentiles(state, us);
    // The handle refers to this list during transfers, so it is freed only after the last one.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
BENCHMARK(BM_CurlSameBodyRoundTrip)->UseRealTime()->Iterations(2000);

// The name includes its colon. strtol skips the padding and stops at the unit, so "VmRSS:   5120
// kB" gives 5120; a field that is not found gives -1.
long statusField(const char *name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, strlen(name), name) == 0) {
            return std::strtol(line.c_str() + strlen(name), nullptr, 10);
        }
    }
    return -1;
}

void BM_SustainedRequests(benchmark::State &state)
{
    fakecloud::FakeCloud &fake = cloud();
    fake.clear();
    const long inFlight = state.range(0);
    Done *done = new Done();
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> cb(done);
    // Warm up so the pools and the first allocations are in place.
    for (long i = 0; i < inFlight; ++i) {
        sendText(cb, i);
    }
    done->waitFor(inFlight);
    const long threads0 = statusField("Threads:");
    const long rss0 = statusField("VmRSS:");
    // Continues after the warm-up: with 16 in flight, the first pass sends ids 16 to 31 and waits
    // for a total of 32.
    long sent = inFlight;
    for (auto _ : state) {
        for (long i = 0; i < inFlight; ++i) {
            sendText(cb, sent++);
        }
        done->waitFor(sent);
        // The fake's record of requests is not the client's memory.
        state.PauseTiming();
        fake.clear();
        state.ResumeTiming();
    }
    // Counts the timed batches only; 100 iterations of 16 make 1600 items, without the warm-up.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * inFlight);
    state.counters["threads_growth"] = static_cast<double>(statusField("Threads:") - threads0);
    state.counters["rss_growth_kb"] = static_cast<double>(statusField("VmRSS:") - rss0);
    state.counters["failed"] = static_cast<double>(done->failed);
}
BENCHMARK(BM_SustainedRequests)->Arg(16)->UseRealTime()->MinTime(3.0);

} // namespace
