// The write parser of /proc/hal/uttest: each input is one write to the
// control file of the loaded halprobe module, with the hardware layers
// recording their calls. An independent reading of the input says what the
// write must answer and what the node table must show afterwards: a refused
// write stores nothing and reaches no hardware, an accepted one stores
// exactly the numbers written, and no other node changes. For the nodes
// with a hardware test it also applies the test's own checks of its
// numbers: numbers the test refuses never reach the hardware, and numbers
// it takes always do, starting with the layer's first call.
#include "ksim.h"
#include "zu_sys_sim.h"
#include "zuhal_sim.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *kControl = "hal/uttest";
constexpr const char *kNodes[] = {"vif", "vpe", "venc", "vdec", "divp", "dsip", "ai", "ao"};
constexpr size_t kNodeCount = sizeof kNodes / sizeof kNodes[0];
constexpr size_t kMaxNumbers = 100;
constexpr size_t kWriteMax = 1023; // what one write takes in
constexpr size_t kHeaderLines = 2;

enum class Outcome { NoNode, TooFew, Help, BadWord, TooMany, Stored };

struct Reading {
    Outcome outcome = Outcome::NoNode;
    size_t node = 0;
    std::vector<unsigned> numbers;
};

[[noreturn]] void fail(const char *what, const std::string &input, const std::string &detail)
{
    std::fprintf(stderr, "uttest: %s\ninput: \"%s\"\n%s\n", what, input.c_str(), detail.c_str());
    abort();
}

// A word is a single digit, or a longer decimal number from 1 to 65535
// (optionally signed '+' and ending in one newline, as the kernel reads
// numbers).
bool read_number(const std::string &word, unsigned *value)
{
    if (word.size() == 1) {
        if (word[0] < '0' || word[0] > '9')
            return false;
        *value = static_cast<unsigned>(word[0] - '0');
        return true;
    }
    size_t at = word[0] == '+' ? 1 : 0;
    size_t end = word.size();
    if (end > at && word[end - 1] == '\n')
        --end;
    if (at == end)
        return false;
    unsigned long long v = 0;
    for (; at < end; ++at) {
        if (word[at] < '0' || word[at] > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(word[at] - '0');
        if (v > 65535)
            return false;
    }
    if (v == 0)
        return false;
    *value = static_cast<unsigned>(v);
    return true;
}

Reading read_command(const std::string &written)
{
    std::string text = written.substr(0, kWriteMax);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    const size_t blank = text.find(' ');
    const std::string name = text.substr(0, blank);
    std::vector<std::string> words;
    if (blank != std::string::npos) {
        size_t at = blank + 1;
        while (at <= text.size()) {
            size_t next = text.find(' ', at);
            if (next == std::string::npos)
                next = text.size();
            if (next > at)
                words.push_back(text.substr(at, next - at));
            at = next + 1;
        }
    }
    Reading r;
    for (r.node = 0; r.node < kNodeCount && name != kNodes[r.node]; ++r.node)
        ;
    if (r.node == kNodeCount) {
        r.outcome = Outcome::NoNode;
        return r;
    }
    if (words.empty()) {
        r.outcome = Outcome::TooFew;
        return r;
    }
    if (words[0] == "help") {
        r.outcome = Outcome::Help;
        return r;
    }
    for (const std::string &w : words) {
        unsigned v = 0;
        if (r.numbers.size() == kMaxNumbers) {
            r.outcome = Outcome::TooMany;
            r.numbers.clear();
            return r;
        }
        if (!read_number(w, &v)) {
            r.outcome = Outcome::BadWord;
            r.numbers.clear();
            return r;
        }
        r.numbers.push_back(v);
    }
    r.outcome = Outcome::Stored;
    return r;
}

std::string pad(std::string s, size_t width, bool left)
{
    if (s.size() < width)
        s = left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
    return s;
}

std::string row(size_t node, const std::vector<unsigned> &numbers)
{
    if (numbers.empty())
        return pad(kNodes[node], 8, true) + pad("-", 24, true) + pad("   -", 4, true);
    std::string values;
    for (unsigned v : numbers)
        values += " " + std::to_string(v);
    return pad(kNodes[node], 8, true) + pad(values, 24, true) +
           pad(std::to_string(numbers.size()), 4, false);
}

std::vector<std::string> table_rows(const std::string &input)
{
    static char buf[16384];
    const int n = ksim_proc_read(kControl, buf, sizeof buf);
    if (n < 0)
        fail("the control file cannot be read", input, std::to_string(n));
    std::vector<std::string> lines;
    size_t at = 0;
    const std::string text(buf, static_cast<size_t>(n));
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (lines.size() != kHeaderLines + kNodeCount)
        fail("the table does not hold one row per node", input, text);
    return std::vector<std::string>(lines.begin() + kHeaderLines, lines.end());
}

constexpr size_t kVif = 0;
constexpr size_t kVpe = 1;

bool is_tested(size_t node)
{
    return node == kVif || node == kVpe; // they run a hardware test
}

// The video-input test takes groups of channel (0-15), port (0-1), width
// and height (1-4096) and format (0-1), at most 16, each port once.
bool vif_takes(const std::vector<unsigned> &n)
{
    constexpr size_t kGroup = 5;
    if (n.empty() || n.size() % kGroup != 0 || n.size() / kGroup > 16)
        return false;
    std::set<std::pair<unsigned, unsigned>> ports;
    for (size_t i = 0; i < n.size(); i += kGroup) {
        const unsigned chn = n[i], port = n[i + 1], width = n[i + 2], height = n[i + 3];
        if (chn > 15 || port > 1 || width == 0 || width > 4096 || height == 0 || height > 4096 ||
            n[i + 4] > 1 || !ports.insert({chn, port}).second)
            return false;
    }
    return true;
}

// The video-processing test takes groups of channel (each once), IQ row
// (0-3), rotation, crop (0-4), input and output size (0-3) and format (1 or
// 10), at most 16.
bool vpe_takes(const std::vector<unsigned> &n)
{
    constexpr size_t kGroup = 7;
    if (n.empty() || n.size() % kGroup != 0 || n.size() / kGroup > 16)
        return false;
    std::set<unsigned> channels;
    for (size_t i = 0; i < n.size(); i += kGroup) {
        if (!channels.insert(n[i]).second || n[i + 1] > 3 || n[i + 3] > 4 || n[i + 4] > 3 ||
            n[i + 5] > 3 || (n[i + 6] != 1 && n[i + 6] != 10))
            return false;
    }
    return true;
}

// The first hardware call of a test that takes its numbers.
const char *first_call(size_t node)
{
    return node == kVif ? "ZuHal_VIF_Init()" : "ZUHAL_CMDQ_GetSysCmdqService(1024, 1024)";
}

std::string first_call_made()
{
    char calls[256];
    zuhal_sim_calls(calls, sizeof calls);
    const std::string text(calls);
    return text.substr(0, text.find('\n'));
}

struct Loaded {
    ksim_module *module = nullptr;
    std::string dir;
};
Loaded g_loaded;

void unload_module()
{
    ksim_module_unload(g_loaded.module);
    rmdir(g_loaded.dir.c_str());
}

void load_module()
{
    // A capture never waits long, and the processing test's inputs are
    // never there (an empty folder): an accepted test command ends within
    // milliseconds.
    char dir[] = "/tmp/uttest_fuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr)
        abort();
    g_loaded.dir = dir;
    const std::string none = g_loaded.dir + "/none.yuv";
    const std::string files = none + "," + none + "," + none + "," + none;
    const std::string args =
        "vif_timeout_ms=1 mmap_ini=" + none + " yuyv_files=" + files + " yuv420sp_files=" + files;
    zu_sys_sim_reset();
    int rc = 0;
    g_loaded.module = ksim_module_load(HALPROBE_MODULE, args.c_str(), &rc);
    if (g_loaded.module == nullptr) {
        std::fprintf(stderr, "halprobe did not load: %d\n", rc);
        abort();
    }
    atexit(unload_module);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool loaded = (load_module(), true);
    (void)loaded;
    // The file takes text: the write ends at the first NUL.
    std::string input(reinterpret_cast<const char *>(data), size);
    input = input.substr(0, input.find('\0'));

    const std::vector<std::string> before = table_rows(input);
    zuhal_sim_reset();
    ksim_log_clear();
    const int written = ksim_proc_write(kControl, input.c_str());
    // The processing test sets up its output buffers before its first call.
    const bool out_of_buffers = ksim_log_contains("[BUF_ERROR]") != 0;
    const std::vector<std::string> after = table_rows(input);
    const unsigned calls = zuhal_sim_call_count();
    const std::string first = first_call_made();
    ksim_log_clear();

    const Reading r = read_command(input);
    const int whole = static_cast<int>(input.size());
    for (size_t n = 0; n < kNodeCount; ++n)
        if ((r.outcome == Outcome::NoNode || n != r.node) && after[n] != before[n])
            fail("a node the write did not name changed", input, before[n] + "\n" + after[n]);
    if (r.outcome == Outcome::NoNode) {
        if (written != -EINVAL)
            fail("an unknown node was not refused", input, std::to_string(written));
    } else if (r.outcome != Outcome::Stored) {
        if (written != (r.outcome == Outcome::Help ? whole : -EINVAL))
            fail("a refused or help write answered wrongly", input, std::to_string(written));
        if (after[r.node] != row(r.node, {}))
            fail("a refused or help write left numbers", input, after[r.node]);
    } else if (!is_tested(r.node)) {
        if (written != whole)
            fail("an accepted write was refused", input, std::to_string(written));
        if (after[r.node] != row(r.node, r.numbers))
            fail("the stored numbers differ from the written ones", input,
                 after[r.node] + "\n" + row(r.node, r.numbers));
    } else if (!(r.node == kVif ? vif_takes(r.numbers) : vpe_takes(r.numbers))) {
        if (written != -EINVAL || after[r.node] != row(r.node, {}))
            fail("numbers the test refuses were not refused", input,
                 std::to_string(written) + " " + after[r.node]);
        if (calls != 0)
            fail("numbers the test refuses reached the hardware", input, first);
    } else {
        if (calls == 0 ? !(r.node == kVpe && out_of_buffers) : first != first_call(r.node))
            fail("numbers the test takes did not reach the hardware", input,
                 std::to_string(calls) + " calls, the first: " + first);
        // The processing test's input files are never there.
        if (written == whole && r.node == kVpe)
            fail("the processing test passed without its inputs", input, after[r.node]);
        if (written == whole ? after[r.node] != row(r.node, r.numbers)
                             : written != -EINVAL || after[r.node] != row(r.node, {}))
            fail("a test's outcome answered wrongly", input,
                 std::to_string(written) + " " + after[r.node]);
    }
    if (calls != 0 && !(r.outcome == Outcome::Stored && is_tested(r.node)))
        fail("a write that ran no test reached the hardware", input, std::to_string(calls));
    return 0;
}
