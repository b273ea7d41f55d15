// Replacing a file whole: writers of one path at once each get a true
// outcome, and the file always holds one whole write.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/tempdir.h"
#include "util/ku_storage.h"

namespace {

const int kWriters = 2;
const int kWritesEach = 1000;

// Write i of writer w: long enough that a write is several steps, and
// distinct for every writer and write.
std::string contentOf(int writer, int i)
{
    const std::string tag = std::to_string(writer) + ":" + std::to_string(i) + ":";
    return tag + std::string(8192, static_cast<char>('a' + writer)) + tag;
}

// The writer and write a file holds, or false when it holds no whole write.
bool parse(const std::string &text, int &writer, int &i)
{
    const size_t colon = text.find(':');
    const size_t second = colon == std::string::npos ? colon : text.find(':', colon + 1);
    if (second == std::string::npos) {
        return false;
    }
    try {
        writer = std::stoi(text.substr(0, colon));
        i = std::stoi(text.substr(colon + 1, second - colon - 1));
    } catch (const std::exception &) {
        return false;
    }
    return writer >= 0 && writer < kWriters && text == contentOf(writer, i);
}

TEST(KuStorage, WritersOfOnePathEachSucceedAndLeaveOneWholeWrite)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("shared.conf");
    ASSERT_TRUE(qif::KU_Storage::writeFileAtomically(path, contentOf(0, 0), 0600));

    // Writes each writer has had returned.
    std::atomic<int> done[kWriters] = {};
    std::atomic<int> failed{0}, broken{0}, lost{0};
    auto writer = [&](int w) {
        const int other = 1 - w;
        for (int i = 1; i <= kWritesEach; ++i) {
            // The other's writes that returned before this one began are
            // older than it: once it returns, the file holds none of them.
            const int otherBefore = done[other].load();
            if (!qif::KU_Storage::writeFileAtomically(path, contentOf(w, i), 0600)) {
                ++failed;
            }
            done[w] = i;
            int foundWriter = -1, found = -1;
            if (!parse(dir.read("shared.conf"), foundWriter, found)) {
                ++broken;
            } else if (foundWriter == w ? found != i : found <= otherBefore) {
                ++lost;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back(writer, w);
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failed.load()) << "writes reported as failed";
    EXPECT_EQ(0, broken.load()) << "reads that found no whole write";
    EXPECT_EQ(0, lost.load()) << "reads that found an overtaken write";
    int lastWriter = -1, last = -1;
    ASSERT_TRUE(parse(dir.read("shared.conf"), lastWriter, last));
    EXPECT_EQ(kWritesEach, last);
    EXPECT_FALSE(dir.exists("shared.conf.tmp"));
}

} // namespace
