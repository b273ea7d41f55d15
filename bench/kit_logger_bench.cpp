// Cost of one log statement of the kit's logger, written at once or through
// its thread, beside spdlog writing the same lines to a file. Each pair does
// the same work: the synchronous kit logger flushes every line to the file,
// so its spdlog peer flushes on every level; the asynchronous pair leaves
// flushing to the writer thread.
#include <benchmark/benchmark.h>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string>

#include "util/ku_file.h"
#include "util/ku_logger.h"

namespace {

std::string scratch_dir()
{
    char tmpl[] = "/tmp/kitlogbench.XXXXXX";
    const char *dir = mkdtemp(tmpl);
    return dir ? dir : "/tmp";
}

void BM_KitLogger(benchmark::State &state)
{
    const bool async = state.range(0) != 0;
    const std::string dir = scratch_dir();
    qif::KU_RollLogger logger;
    logger.getRoll()->init(dir + "/kit", 500000000, 2);
    logger.setFlag(qif::KU_RollLogger::HAS_TIME | qif::KU_RollLogger::HAS_LEVEL);
    qif::KU_LoggerThreadGroup group;
    if (async) {
        group.start(1);
        logger.getRoll()->setupThread(&group);
    }
    int i = 0;
    for (auto _ : state) {
        logger.info() << "[bench.cpp::fn::12]|"
                      << "value " << ++i << std::endl;
    }
    if (async) {
        logger.getRoll()->unSetupThread();
    }
    state.SetItemsProcessed(state.iterations());
    qif::KU_File::removeFile(dir, true);
}

void BM_Spdlog(benchmark::State &state)
{
    const bool async = state.range(0) != 0;
    const std::string dir = scratch_dir();
    std::shared_ptr<spdlog::logger> logger;
    if (async) {
        spdlog::init_thread_pool(8192, 1);
        logger = spdlog::basic_logger_mt<spdlog::async_factory>("async", dir + "/spd.log");
    } else {
        logger = spdlog::basic_logger_mt("sync", dir + "/spd.log");
        logger->flush_on(spdlog::level::trace);
    }
    logger->set_pattern("%Y-%m-%d %H:%M:%S|%^%l%$|%v");
    int i = 0;
    for (auto _ : state) {
        logger->info("[bench.cpp::fn::12]|value {}", ++i);
    }
    logger->flush();
    spdlog::drop_all();
    state.SetItemsProcessed(state.iterations());
    qif::KU_File::removeFile(dir, true);
}

BENCHMARK(BM_KitLogger)->Arg(0)->Arg(1)->ArgName("async");
BENCHMARK(BM_Spdlog)->Arg(0)->Arg(1)->ArgName("async");

} // namespace
