// The halprobe module loaded on the kernel substitute, driven through its
// control file, over the host's video-input and video-processing layers.
#pragma once

#include "ksim.h"
#include "ksim_file.h"
#include "zu_sys_sim.h"
#include "zuhal_sim.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace halprobetest {

constexpr const char *kControl = "hal/uttest";

inline std::string log_text()
{
    // The first call only asks for the length. The second fills a buffer with one byte more for
    // the terminator, which is then cut off.
    const size_t n = ksim_log_copy(nullptr, 0);
    std::string text(n + 1, '\0');
    ksim_log_copy(text.data(), text.size());
    text.resize(n);
    return text;
}

inline std::string calls()
{
    // Same two-step copy as log_text.
    const size_t n = zuhal_sim_calls(nullptr, 0);
    std::string text(n + 1, '\0');
    zuhal_sim_calls(text.data(), text.size());
    text.resize(n);
    return text;
}

// The recorded calls without those whose number depends on timing.
inline std::string calls_without(const std::vector<std::string> &functions)
{
    std::string kept;
    const std::string all = calls();
    size_t start = 0;
    while (start < all.size()) {
        // Splitting relies on each record ending in a newline, which stays part of the line that
        // is kept.
        const size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end - start + 1);
        bool drop = false;
        // A prefix test at position 0. The added parenthesis makes the name match whole, so giving
        // Foo does not drop calls of FooBar.
        for (const auto &f : functions)
            drop = drop || line.rfind(f + "(", 0) == 0;
        if (!drop)
            kept += line;
        start = end + 1;
    }
    return kept;
}

// Positions of the texts in the log, in the order given (npos when absent
// or out of order).
inline bool log_in_order(const std::vector<std::string> &texts)
{
    const std::string log = log_text();
    size_t at = 0;
    for (const auto &t : texts) {
        at = log.find(t, at);
        if (at == std::string::npos)
            return false;
        // Searching on from behind the match means a text listed twice must also occur twice in
        // the log.
        at += t.size();
    }
    return true;
}

// An existing file is replaced, and binary mode keeps the bytes as given.
inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a freshly loaded module and a directory of its own. SetUp resets the simulators
// and notes how many entries, allocations and threads exist; TearDown unloads the module and
// expects the same numbers again, so a leak fails the test that caused it.
class HalprobeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        zu_sys_sim_reset();
        zuhal_sim_reset();
        ksim_fault_reset();
        ksim_log_clear();
        // Taken before the module is loaded, so what loading itself creates must also be gone
        // after the unload.
        entries_ = ksim_proc_count();
        allocations_ = ksim_kmalloc_outstanding();
        threads_ = ksim_thread_count();
        // mkdtemp writes the final name into its argument, so this has to be a writable array.
        char tmpl[] = "/tmp/halprobe.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A subclass whose module arguments depend on dir_ clears this flag and calls load itself
        // once SetUp has made the directory.
        if (load_on_setup_)
            load(module_args());
    }

    void TearDown() override
    {
        // The module is still null when loading failed. Unloading must come before the counts,
        // because resources held until unload would otherwise look like leaks.
        if (module_ != nullptr) {
            EXPECT_EQ(ksim_module_unload(module_), 0);
        }
        module_ = nullptr;
        EXPECT_EQ(ksim_proc_count(), entries_);
        EXPECT_EQ(ksim_kmalloc_outstanding(), allocations_);
        EXPECT_EQ(ksim_thread_count(), threads_);
        EXPECT_EQ(ksim_files_open(), 0);
        EXPECT_EQ(zu_sys_sim_kernel_mappings(), 0u);
        EXPECT_EQ(zuhal_vpe_sim_instances(), 0);
        std::filesystem::remove_all(dir_);
    }

    // Called from SetUp and not from a constructor, so an override in a subclass takes effect.
    virtual std::string module_args() { return ""; }

    void load(const std::string &args)
    {
        // Starts at a failing value, so a loader that never sets it is noticed.
        int rc = 1;
        module_ = ksim_module_load(HALPROBE_MODULE, args.c_str(), &rc);
        ASSERT_NE(module_, nullptr) << rc;
        ASSERT_EQ(rc, 0);
    }

    // The cast is unchecked: Fn must match the module function's real signature. A missing name
    // fails the test but still returns null.
    template <typename Fn> Fn symbol(const char *name)
    {
        auto fn = reinterpret_cast<Fn>(ksim_module_symbol(module_, name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    static int write(const std::string &text) { return ksim_proc_write(kControl, text.c_str()); }

    // A line refused before any HAL call, with its own message and the format one.
    static void expect_refused(const std::string &text, const char *log)
    {
        // The log is cleared here but the call count is not, so this must run before anything in
        // the test has reached the HAL.
        ksim_log_clear();
        EXPECT_EQ(write(text), -EINVAL);
        EXPECT_TRUE(ksim_log_contains(log)) << log_text();
        EXPECT_TRUE(ksim_log_contains("Bad commands! bad format."));
        EXPECT_EQ(zuhal_sim_call_count(), 0u) << calls();
    }

    // A write whose test waits on the kernel clock: the clock runs ahead
    // in virtual time while the write is in progress.
    static int write_advancing(const std::string &text, unsigned long step_ms = 20)
    {
        // The write runs in its own thread while this one moves the clock, by default 20 virtual
        // milliseconds for each real one slept. rc is read only after the join, so it needs no
        // lock.
        std::atomic<bool> done{false};
        int rc = 0;
        std::thread writer([&] {
            rc = write(text);
            done = true;
        });
        while (!done) {
            ksim_advance_ms(step_ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writer.join();
        return rc;
    }

    static std::string read()
    {
        std::vector<char> buf(8192);
        // A negative result becomes text such as "error -22", so a comparison shows the code.
        // Otherwise the text ends at the first zero byte.
        const int n = ksim_proc_read(kControl, buf.data(), buf.size());
        return n < 0 ? "error " + std::to_string(n) : std::string(buf.data());
    }

    static int len(const std::string &text) { return static_cast<int>(text.size()); }

    // The buffers a test reported, in the order of its log lines.
    static std::vector<std::pair<uint64_t, uint32_t>> reported_buffers(const std::string &pattern,
                                                                       int base)
    {
        // The pattern needs two groups: the address, read in the given base, and the size, read as
        // decimal.
        std::vector<std::pair<uint64_t, uint32_t>> found;
        const std::string log = log_text();
        const std::regex re(pattern);
        for (auto it = std::sregex_iterator(log.begin(), log.end(), re);
             it != std::sregex_iterator(); ++it)
            found.emplace_back(std::stoull((*it)[1].str(), nullptr, base),
                               static_cast<uint32_t>(std::stoul((*it)[2].str())));
        return found;
    }

    static std::string bytes_at(uint64_t phys, uint32_t size)
    {
        // An address range that is not mapped gives an empty string. The explicit size keeps zero
        // bytes in the result.
        const auto *p = static_cast<const char *>(zu_sys_sim_phys_to_virt(phys, size));
        return p == nullptr ? std::string() : std::string(p, size);
    }

    bool load_on_setup_ = true;
    ksim_module *module_ = nullptr;
    std::string dir_;
    int entries_ = 0;
    long allocations_ = 0;
    int threads_ = 0;
};

} // namespace halprobetest
