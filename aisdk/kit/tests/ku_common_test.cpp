/*
 * Checks the string, number, hex, time and matching helpers with literal inputs and expected
 * results, then the path and file helpers. The KU_Common tests and PathParts touch no files and
 * hold no shared state, so they can run in any order. DirectoriesAndWholeFiles is one long
 * sequence inside a temporary directory: it builds a tree, rewrites a file in it, links to it,
 * copies it and removes it, and later steps depend on what earlier ones left on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/tempdir.h"
#include "util/ku_common.h"
#include "util/ku_file.h"

using namespace qif;
using testsupport::TempDir;

namespace {

typedef std::vector<std::string> Strings;

TEST(KuCommon, Sepstr)
{
    // seps is a set of characters, not one separator string: "a b;c" with " ;" splits at the blank
    // and at the semicolon. withEmpty decides whether empty fields are kept, so an empty text
    // gives one empty field with it and no field at all without it.
    struct Case {
        std::string text, seps;
        bool withEmpty;
        Strings want;
    } cases[] = {
        {"a,,b", ",", false, {"a", "b"}},
        {"a,,b", ",", true, {"a", "", "b"}},
        {"a,b,", ",", true, {"a", "b", ""}},
        {"", ",", true, {""}},
        {"", ",", false, {}},
        {"a b;c", " ;", false, {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.want, KU_Common::sepstr(c.text, c.seps, c.withEmpty)) << c.text;
    }
}

TEST(KuCommon, Tostr)
{
    // Floating values drop trailing zeros and a bare decimal point, so 10.0 becomes 10 while
    // 3.14159 keeps all five decimals.
    EXPECT_EQ("3.14159", KU_Common::tostr(3.14159));
    EXPECT_EQ("0.5", KU_Common::tostr(0.5));
    EXPECT_EQ("10", KU_Common::tostr(10.0));
    EXPECT_EQ("1.5", KU_Common::tostr(1.5f));
    EXPECT_EQ("-2", KU_Common::tostr(-2.0));
    // The first non-zero digit is in the sixth decimal place, which is too small to show: the
    // result is a plain 0 with no exponent.
    EXPECT_EQ("0", KU_Common::tostr(0.000001));
    // Large values need more than a small fixed buffer.
    EXPECT_EQ(301u, KU_Common::tostr(1e300).size());
    // Written as a subtraction because 2147483648 does not fit an int, so the negated literal
    // would have a wider type and test another conversion.
    EXPECT_EQ("-2147483648", KU_Common::tostr(static_cast<int>(-2147483647 - 1)));
    EXPECT_EQ("4294967295", KU_Common::tostr(4294967295u));
    EXPECT_EQ("-9223372036854775807", KU_Common::tostr(-9223372036854775807LL));
    EXPECT_EQ("x", KU_Common::tostr('x'));
    EXPECT_EQ("1", KU_Common::tostr(true));
}

TEST(KuCommon, TrimLowerUpperReplace)
{
    EXPECT_EQ("", KU_Common::trim("   \t "));
    EXPECT_EQ("a b", KU_Common::trim(" \r\na b\t"));
    // With false the strip text is one unit and is removed once: xxxxab loses a single xx. With
    // true, on the next line, it is removed as often as it occurs.
    EXPECT_EQ("xxab", KU_Common::trimleft("xxxxab", "xx", false));
    EXPECT_EQ("ab", KU_Common::trimleft("xxxxab", "x", true));
    EXPECT_EQ("abyy", KU_Common::trimright("abyyyy", "yy", false));
    EXPECT_EQ("", KU_Common::trim(""));
    EXPECT_EQ("abc-1", KU_Common::lower("AbC-1"));
    EXPECT_EQ("ABC-1", KU_Common::upper("aBc-1"));
    // Inserted text is not searched again. Each of the three letters is doubled once, giving six;
    // rescanning would never end.
    EXPECT_EQ("aaaaaa", KU_Common::replace("aaa", "a", "aa"));
    // An empty search text would match everywhere, so the input must come back unchanged.
    EXPECT_EQ("aaa", KU_Common::replace("aaa", "", "b"));
    EXPECT_EQ("x-y-z", KU_Common::replace("x--y--z", "--", "-"));
    EXPECT_TRUE(KU_Common::isdigit("0123"));
    EXPECT_FALSE(KU_Common::isdigit(""));
    EXPECT_FALSE(KU_Common::isdigit("12a"));
}

TEST(KuCommon, HexRoundTrip)
{
    const std::string bytes("\x01\xab\xff", 3);
    // The separator follows each byte, the last one included, and a line break follows every
    // second byte. Three bytes therefore give two on the first line and one, with its trailing
    // blank, on the next.
    const std::string text = KU_Common::bin2str(bytes, " ", 2);
    EXPECT_EQ("01 ab \nff ", text);
    // Decoding takes the same separator and line length as encoding, which is what lets it skip
    // the blanks and the line break.
    EXPECT_EQ(bytes, KU_Common::str2bin(text, " ", 2));
    EXPECT_EQ("", KU_Common::bin2str(nullptr, 4));
    // No separator, no line breaks: the form the SDK core uses.
    EXPECT_EQ(bytes, KU_Common::str2bin("01ABff", "", 0));
    // An odd-length text stops at the last whole pair.
    EXPECT_EQ(std::string("\x12\x34", 2), KU_Common::str2bin("12345", "", 0));
    // A hex pair needs two digits; a lone one yields the zero byte.
    EXPECT_EQ('\0', KU_Common::x2c("f"));
    unsigned char out[2] = {0, 0};
    // The text holds three pairs but the buffer has room for two. The size argument must stop the
    // write, and the return value is the number of bytes stored.
    EXPECT_EQ(2, KU_Common::str2bin("a1b2c3", out, 2));
    EXPECT_EQ(0xb2, out[1]);
}

TEST(KuCommon, TimeFormatting)
{
    struct tm t = {};
    ASSERT_EQ(0, KU_Common::strgmt2tm("Thu, 01 Jan 2026 10:20:30 GMT", t));
    // tm_year counts from 1900, so 2026 is stored as 126.
    EXPECT_EQ(126, t.tm_year);
    EXPECT_EQ(30, t.tm_sec);
    EXPECT_EQ(-1, KU_Common::str2tm("garbage", "%Y-%m-%d", t));
    EXPECT_EQ("Thu, 01 Jan 1970 00:00:00 GMT", KU_Common::tm2GMTstr(static_cast<time_t>(0)));
    EXPECT_EQ(8u, KU_Common::nowdate2str().size());
    uint64_t ms = KU_Common::now2ms();
    // Guards the unit: a clock value in seconds would be about a thousand times smaller and fail
    // here.
    EXPECT_GT(ms, 1600000000000ull);
}

TEST(KuCommon, MatchPeriodAndToSize)
{
    // A star stands for exactly one non-empty part between dots. So a..c fails on its empty middle
    // part, and a.b fails against a.b.* because the star has nothing to match. An empty pattern
    // accepts the text.
    EXPECT_TRUE(KU_Common::matchPeriod("a.b.c", "a.*.c"));
    EXPECT_FALSE(KU_Common::matchPeriod("a..c", "a.*.c"));
    EXPECT_TRUE(KU_Common::matchPeriod("abc", ""));
    EXPECT_FALSE(KU_Common::matchPeriod("", "*"));
    EXPECT_FALSE(KU_Common::matchPeriod("a.b", "a.b.*"));
    // Suffixes are powers of 1024: 1.5 * 1024 is 1536 and 2 * 1024 * 1024 is 2097152. The second
    // argument comes back when the text cannot be read, as with 12x.
    EXPECT_EQ(1536u, KU_Common::toSize("1.5K", 7));
    EXPECT_EQ(2097152u, KU_Common::toSize("2M", 7));
    EXPECT_EQ(123u, KU_Common::toSize("123", 7));
    EXPECT_EQ(7u, KU_Common::toSize("12x", 7));
}

TEST(KuFile, PathParts)
{
    struct Case {
        std::string path, name, dir;
    } cases[] = {
        {"/a/b/c.txt", "c.txt", "/a/b/"},
        {"c.txt", "c.txt", "./"},
        {"", "", "./"},
        {"/a/", "", "/a/"},
    };
    // The directory part keeps its final slash and becomes ./ when the path has none, so directory
    // plus name is still a usable path.
    for (const Case &c : cases) {
        EXPECT_EQ(c.name, KU_File::extractFileName(c.path)) << c.path;
        EXPECT_EQ(c.dir, KU_File::extractFilePath(c.path)) << c.path;
    }
    EXPECT_EQ("txt", KU_File::extractFileExt("a/b.txt"));
    EXPECT_EQ("a/b", KU_File::excludeFileExt("a/b.txt"));
    EXPECT_EQ("a/b.log", KU_File::replaceFileExt("a/b.txt", "log"));
    EXPECT_EQ("/a/b", KU_File::simplifyDirectory("//a/./b/"));
    EXPECT_EQ("/", KU_File::simplifyDirectory("/."));
    // Going up from the root stays at the root.
    EXPECT_EQ("/", KU_File::simplifyDirectory("/../"));
    EXPECT_EQ("path/x", KU_File::extractUrlFilePath("http://host:80/path/x"));
    EXPECT_EQ("", KU_File::extractUrlFilePath("http://host/"));
    // Leading blanks are skipped before the first character is tested.
    EXPECT_TRUE(KU_File::isAbsolute("  /x"));
    EXPECT_FALSE(KU_File::isAbsolute("x"));
}

TEST(KuFile, DirectoriesAndWholeFiles)
{
    TempDir dir;
    std::string deep = dir.file("a/b/c");
    ASSERT_TRUE(KU_File::makeDirRecursive(deep + "/", 0755));
    EXPECT_TRUE(KU_File::isFileExist(deep, S_IFDIR));
    // An existing directory counts as success, so callers need not test for it first.
    EXPECT_TRUE(KU_File::makeDirRecursive(deep, 0755)); // already there
    std::string file = deep + "/f.bin";
    // The explicit length is needed because the zero byte would otherwise end the string after x.
    const std::string bytes("x\0y\nz", 5);
    KU_File::save2file(file, bytes);
    EXPECT_EQ(bytes, KU_File::load2str(file));
    EXPECT_EQ(5, KU_File::getFileSize(file));
    // A regular file is not a directory, and a directory is not a regular file.
    EXPECT_FALSE(KU_File::isFileExist(file, S_IFDIR));
    EXPECT_TRUE(KU_File::isFileExist(file, S_IFREG));
    EXPECT_FALSE(KU_File::isFileExist(deep, S_IFREG));
    ASSERT_EQ(0, symlink(deep.c_str(), dir.file("link").c_str()));
    // isFileExist looks at the link itself, isFileExistEx at what it points to, so the same path
    // gives opposite answers.
    EXPECT_FALSE(KU_File::isFileExist(dir.file("link"), S_IFDIR));
    EXPECT_TRUE(KU_File::isFileExistEx(dir.file("link"), S_IFDIR));

    // Writing again replaces the old five bytes completely; nothing of them may remain behind the
    // new three.
    EXPECT_EQ(0, KU_File::save2file(file, "abc", 3));
    EXPECT_EQ("abc", KU_File::load2str(file));
    EXPECT_EQ(-1, KU_File::save2file(dir.file("missing/x"), "abc", 3));
    // A missing file reads as empty text, just like an empty file. Only the size of -1 tells the
    // two apart.
    EXPECT_EQ("", KU_File::load2str(dir.file("missing/x")));
    EXPECT_EQ(-1, KU_File::getFileSize(dir.file("missing/x")));

    std::vector<std::string> listed;
    KU_File::listDirectory(dir.file("a"), listed, true);
    // Directories are listed along with files: the three entries are b, b/c and b/c/f.bin.
    EXPECT_EQ(3u, listed.size());
    // Copying a directory takes its whole tree along. It has to run before the removal below,
    // which deletes the source.
    KU_File::copyFile(dir.file("a"), dir.file("copy"));
    EXPECT_EQ("abc", KU_File::load2str(dir.file("copy/b/c/f.bin")));
    EXPECT_EQ(0, KU_File::removeFile(dir.file("a"), true));
    EXPECT_FALSE(KU_File::isFileExist(dir.file("a"), S_IFDIR));
    EXPECT_THROW(KU_File::copyFile(dir.file("none"), dir.file("x")), KU_File_Exception);
}

} // namespace
