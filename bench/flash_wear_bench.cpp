// Flash wear of the two stores: erase-block erases and bytes programmed per
// boot-environment save and per identity-store write.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "MTD_Manage.h"
#include "envutils.h"
#include "mtdflash/flash_sim.h"
#include "mtdflash/mtdflash.h"
#include "testsupport/tempdir.h"

namespace sim = mtdflash::sim;

namespace {

// The stores report every block on standard output; keep it off the table.
class QuietStdout {
  public:
    QuietStdout() : saved_(dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

  private:
    int saved_;
};

void report(benchmark::State &state)
{
    sim::Counters c = sim::counters();
    double n = static_cast<double>(state.iterations());
    state.counters["erases"] = c.erases / n;
    state.counters["bytes_written"] = c.bytes_written / n;
}

// A 512 KiB "ENV" partition of 64 KiB blocks, holding a short environment.
void BM_EnvutilsSave(benchmark::State &state)
{
    testsupport::TempDir dir;
    sim::reset();
    mtdflash::set_proc_mtd_path(dir.file("proc_mtd"));
    mtdflash::set_device_prefix(dir.file("mtd"));
    dir.write("proc_mtd", "dev:    size   erasesize  name\nmtd3: 00080000 00010000 \"ENV\"\n");
    sim::create_device(dir.file("mtd3"), 0x80000, 0x10000);
    // A first image, as the factory programs it.
    std::string image(0x20000, '\0');
    std::string data = std::string("bootdelay=3") + '\0' + '\0';
    image.replace(4, data.size(), data);
    uint32_t crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef *>(image.data() + 4), image.size() - 4));
    for (int i = 0; i < 4; ++i)
        image[i] = static_cast<char>(crc >> (8 * i));
    {
        int fd = mtdflash::open(dir.file("mtd3").c_str(), O_RDWR);
        mtdflash::write(fd, image.data(), image.size());
        mtdflash::close(fd);
    }

    QuietStdout quiet;
    sim::reset_counters();
    for (auto _ : state) {
        state.PauseTiming();
        envutils_init("ENV");
        state.ResumeTiming();
        benchmark::DoNotOptimize(envutils_set("ota_upgrade_status", "1"));
        envutils_save("ENV");
    }
    report(state);
}
BENCHMARK(BM_EnvutilsSave);

// A 256 KiB identity device of 64 KiB blocks, written as the clock does.
void BM_MtdManageWrite(benchmark::State &state)
{
    testsupport::TempDir dir;
    sim::reset();
    mtdflash::set_device_prefix(dir.file("mtd"));
    sim::create_device(dir.file("mtd9"), 0x40000, 0x10000);
    MTD_Manage store;
    store.Write("Serial_Number", "a0f63c00");
    sim::reset_counters();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.Write("Serial_Number", "a0f63c00"));
    report(state);
}
BENCHMARK(BM_MtdManageWrite);

} // namespace
