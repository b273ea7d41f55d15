/*
 * Runs the built mbrimage program as a child process and judges it from outside, by its exit code,
 * its printed text and the bytes it leaves on disk. Tests give the tool a fresh temporary folder,
 * so a file found there came from that run. Expected images are assembled by a second, independent
 * encoder rather than by the tool's own code, and one test also has sfdisk read the result. Exit
 * code 255 stands for refused arguments and 1 for a failed open or write.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/subprocess.h"
#include "testsupport/tempdir.h"

using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

// Repeats the tool's own usage text plus the newline its printf adds, so a change of wording has
// to be made in both places.
const char kRightFormat[] = "right format:pxoff=\"xmb\",pxend=\"ymb\",pxtype=\"fat\", x=1,2,3,4\n";

// Tests look up relative output names such as mbr.bin in dir, which relies on the tool running
// with dir.path() as its working directory.
ProcessResult mbrimage(const TempDir &dir, const std::vector<std::string> &args)
{
    return testsupport::run_program(MBRIMAGE_PATH, args, dir.path());
}

uint32_t le32(const std::string &image, size_t at)
{
    // The inner cast to uint8_t matters where char is signed: a byte of 0x80 would otherwise widen
    // to 0xFFFFFF80 and spoil the higher bytes when the four are ORed together.
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(image[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Start and count are in 512-byte sectors. A value-initialised Entry is all zero, which matches a
// slot the tool was given no argument for.
struct Entry {
    uint8_t type;
    uint32_t start;
    uint32_t count;
};

// The image of the given entries, built by hand from the MBR layout.
std::string expected_image(const std::vector<Entry> &entries)
{
    // Slots past the end of entries stay zero. At most four entries fit: a fifth would start at
    // 510, on the signature, and run past the end of the string.
    std::string image(512, '\0');
    for (size_t k = 0; k < entries.size(); ++k) {
        size_t at = 446 + 16 * k;
        image[at + 4] = static_cast<char>(entries[k].type);
        for (int i = 0; i < 4; ++i) {
            // Low byte first: 2048 is 0x800 and becomes 00 08 00 00.
            image[at + 8 + i] = static_cast<char>(entries[k].start >> (8 * i));
            image[at + 12 + i] = static_cast<char>(entries[k].count >> (8 * i));
        }
    }
    image[510] = '\x55';
    image[511] = '\xAA';
    return image;
}

// The -o pair has to come last, because the tool looks for it only in the next-to-last position.
const std::vector<std::string> kBootArgs = {
    "p1off=1mb,p1end=64mb,p1type=fat", "p2off=64mb,p2end=1024mb,p2type=linux", "-o", "boot.img"};

TEST(MbrImage, WritesTheBootLayoutAndPrintsItsProgress)
{
    TempDir dir;
    ProcessResult r = mbrimage(dir, kBootArgs);
    ASSERT_EQ(r.exit_code, 0) << r.out;

    std::string image = dir.read("boot.img");
    // One MiB is 2048 sectors, and the count is end minus offset: (64 - 1) * 2048 = 129024 and
    // (1024 - 64) * 2048 = 1966080.
    EXPECT_EQ(image, expected_image({{0x0B, 2048, 129024}, {0x83, 131072, 1966080}}));
    EXPECT_FALSE(dir.exists("mbr.bin"));

    // The whole output is compared, so even the spelling "itmes" is fixed here. argc drops from 5
    // to 3 once the -o pair is removed, and the types print in decimal: 0x0B as 11, 0x83 as 131.
    EXPECT_EQ(r.out, "argc = 5\n"
                     "argc = 3\n"
                     "mbr_name = boot.img\n"
                     "argv[1] = p1off=1mb,p1end=64mb,p1type=fat\n"
                     "str =p1off=1mb,p1end=64mb,p1type=fat\n"
                     "itmes = 6\n"
                     "i1 = 1\n"
                     "offset_str = 1\n"
                     "i2 = 1\n"
                     "end_str = 64\n"
                     "i3 = 1\n"
                     "type_str = fat\n"
                     "tab_item[0].offset = 2048\n"
                     "tab_item[0].size = 129024\n"
                     "tab_item[0].type = 11\n"
                     "argv[2] = p2off=64mb,p2end=1024mb,p2type=linux\n"
                     "str =p2off=64mb,p2end=1024mb,p2type=linux\n"
                     "itmes = 6\n"
                     "i1 = 2\n"
                     "offset_str = 64\n"
                     "i2 = 2\n"
                     "end_str = 1024\n"
                     "i3 = 2\n"
                     "type_str = linux\n"
                     "tab_item[1].offset = 131072\n"
                     "tab_item[1].size = 1966080\n"
                     "tab_item[1].type = 131\n");
}

TEST(MbrImage, ImageReadsBackThroughARealPartitionReader)
{
    TempDir dir;
    ASSERT_EQ(mbrimage(dir, kBootArgs).exit_code, 0);

    ProcessResult dump = testsupport::run_host_tool("sfdisk", {"--dump", dir.file("boot.img")});
    ASSERT_EQ(dump.exit_code, 0) << dump.out;
    EXPECT_NE(dump.out.find("label: dos"), std::string::npos) << dump.out;
    // The run of spaces is part of the match, so this depends on the column widths of sfdisk's
    // dump as well as on the numbers.
    EXPECT_NE(dump.out.find("start=        2048, size=      129024, type=b"), std::string::npos)
        << dump.out;
    EXPECT_NE(dump.out.find("start=      131072, size=     1966080, type=83"), std::string::npos)
        << dump.out;
}

TEST(MbrImage, NoPartitionWritesAnEmptyTableToTheDefaultName)
{
    TempDir dir;
    ProcessResult r = mbrimage(dir, {});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "argc = 1\nargc = 1\nmbr_name = mbr.bin\n");
    // Even with no partitions the image carries the 55 AA signature.
    EXPECT_EQ(dir.read("mbr.bin"), expected_image({}));
}

TEST(MbrImage, RepeatedPartitionKeepsItsLastOccurrence)
{
    TempDir dir;
    ProcessResult r =
        mbrimage(dir, {"p3off=1mb,p3end=2mb,p3type=fat", "p3off=10mb,p3end=20mb,p3type=linux"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Both arguments fill slot 2, and the second overwrites start, count and type: 10 * 2048 =
    // 20480 for the start, and the same for the length of 10 MiB. Slots 0 and 1 stay zero.
    EXPECT_EQ(dir.read("mbr.bin"), expected_image({{}, {}, {0x83, 20480, 20480}}));
}

TEST(MbrImage, LargeSizesKeepTheLow32BitsOfTheirSectors)
{
    TempDir dir;
    // 2 TiB = 2^21 MiB = 2^32 sectors: wraps to 0; the count wraps likewise.
    ProcessResult r = mbrimage(dir, {"p1off=2097152mb,p1end=2097153mb,p1type=linux",
                                     "p2off=0mb,p2end=2097154mb,p2type=fat"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string image = dir.read("mbr.bin");
    EXPECT_EQ(le32(image, 446 + 8), 0u);
    EXPECT_EQ(le32(image, 446 + 12), 2048u);
    // 2097154 MiB is 2^32 + 4096 sectors, of which the low 32 bits are 4096. The second entry
    // begins at 446 + 16 = 462.
    EXPECT_EQ(le32(image, 462 + 12), 4096u);
}

// Each malformed argument ends the run with 255 before any file is written.
TEST(MbrImage, MalformedArgumentsAreRefusedWithoutWriting)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string expected_tail;
    };
    // Bad numbers or missing fields make the tool print its two-line error twice, whereas an
    // unknown type prints it once, after a line of its own.
    auto twice = [](const std::string &arg) {
        std::string once = "Error:" + arg + " is error format\n" + kRightFormat;
        return once + once;
    };
    // A leading -o is parsed as a partition and matches nothing, and a missing type yields only
    // four of the six scanned items. 17592186044416 is 2^44, one above the largest accepted MiB
    // value, since 2^44 * 2^20 bytes is 2^64.
    const std::vector<Case> cases = {
        {"misplaced -o", {"-o", "x.img", "p1off=1mb,p1end=2mb,p1type=fat"}, twice("-o")},
        {"missing type", {"p1off=1mb,p1end=2mb"}, twice("p1off=1mb,p1end=2mb")},
        {"partition 0",
         {"p0off=1mb,p0end=2mb,p0type=fat"},
         twice("p0off=1mb,p0end=2mb,p0type=fat")},
        {"partition 5",
         {"p5off=1mb,p5end=2mb,p5type=fat"},
         twice("p5off=1mb,p5end=2mb,p5type=fat")},
        {"negative offset",
         {"p1off=-1mb,p1end=2mb,p1type=fat"},
         twice("p1off=-1mb,p1end=2mb,p1type=fat")},
        {"end below offset",
         {"p1off=64mb,p1end=1mb,p1type=fat"},
         twice("p1off=64mb,p1end=1mb,p1type=fat")},
        {"byte count beyond 64 bits",
         {"p1off=0mb,p1end=17592186044416mb,p1type=fat"},
         twice("p1off=0mb,p1end=17592186044416mb,p1type=fat")},
        {"upper-case type",
         {"p1off=1mb,p1end=2mb,p1type=FAT"},
         "no compatible filesystem type\nError:p1off=1mb,p1end=2mb,p1type=FAT is error format\n" +
             std::string(kRightFormat)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = c.args;
        // Wrapping the literal in std::string compares the text rather than two pointers. This
        // case keeps its own -o placement, so nothing is appended to it.
        if (c.name != std::string("misplaced -o")) {
            args.push_back("-o");
            args.push_back("out.img");
        }
        ProcessResult r = mbrimage(dir, args);
        EXPECT_EQ(r.exit_code, 255) << r.out;
        // Guards the subtraction below: with shorter output it would wrap and substr would throw.
        ASSERT_GE(r.out.size(), c.expected_tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.expected_tail.size()), c.expected_tail);
        EXPECT_FALSE(dir.exists("out.img"));
        EXPECT_FALSE(dir.exists("mbr.bin"));
        EXPECT_FALSE(dir.exists("x.img"));
    }
}

TEST(MbrImage, OverlongTypeIsCutAtItsBoundAndRefused)
{
    TempDir dir;
    std::string arg = "p1off=1mb,p1end=2mb,p1type=" + std::string(300, 'x');
    ProcessResult r = mbrimage(dir, {arg});
    EXPECT_EQ(r.exit_code, 255);
    // The scan stops after 95 characters, and the newline in the pattern proves the cut. All six
    // items are still read, so the refusal comes from the type comparison.
    EXPECT_NE(r.out.find("type_str = " + std::string(95, 'x') + "\n"), std::string::npos);
    EXPECT_FALSE(dir.exists("mbr.bin"));
}

TEST(MbrImage, OutputNameOf512CharactersIsRefused)
{
    TempDir dir;
    ProcessResult r =
        mbrimage(dir, {"p1off=1mb,p1end=2mb,p1type=fat", "-o", std::string(512, 'n')});
    EXPECT_EQ(r.exit_code, 255) << r.out;

    // 511 characters is the longest name taken (within the host's 255-byte
    // file-name limit only as a path: a folder chain).
    std::string deep;
    // Three folders of 101 characters with their slashes make 303, leaving 208 for the file name,
    // below the 255-byte limit for one component.
    for (int i = 0; i < 3; ++i)
        deep += std::string(100, 'd') + "/";
    // The folders must exist beforehand, as the tool's open creates only the file.
    ASSERT_EQ(testsupport::run_host_tool("mkdir", {"-p", dir.file(deep)}).exit_code, 0);
    std::string name = deep + std::string(511 - deep.size(), 'f');
    ASSERT_EQ(name.size(), 511u);
    ProcessResult ok = mbrimage(dir, {"-o", name});
    EXPECT_EQ(ok.exit_code, 0) << ok.out;
    EXPECT_TRUE(dir.exists(name));
}

TEST(MbrImage, UnopenableOutputExitsWithOne)
{
    TempDir dir;
    ProcessResult r = mbrimage(dir, {"-o", "no/such/folder/mbr.bin"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("open no/such/folder/mbr.bin failed.\n"), std::string::npos);
}

TEST(MbrImage, ShortWriteExitsWithOne)
{
    TempDir dir;
    // /dev/full takes the open and refuses every byte.
    ProcessResult r = mbrimage(dir, {"-o", "/dev/full"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("write /dev/full failed.\n"), std::string::npos);
}

TEST(MbrImage, PartlyWrittenImageExitsWithOne)
{
    TempDir dir;
    // A file-size limit, inherited by the tool, lets the write take the
    // first 100 bytes and return that count: cut short, not refused.
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit cut = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without privileges.
    cut.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    ProcessResult r = mbrimage(dir, {"-o", "mbr.bin"});
    // The limit also binds this test process, so it is restored before the checks on the result,
    // where a failure could otherwise leave it in force for later tests.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("write mbr.bin failed.\n"), std::string::npos) << r.out;
    // The tool reports the failure but leaves the truncated file in place.
    EXPECT_EQ(dir.read("mbr.bin").size(), 100u);
}

} // namespace
