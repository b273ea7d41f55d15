// The test helpers called directly in the loaded module: the buffer list,
// file transfer of one-frame buffers, the memory-map reader and the
// software detiler.
#include "halprobe_fixture.h"

#include <cstring>

using namespace halprobetest;

namespace {

// The module's own records, as its helpers take them.
struct BufInfo {
    // The helpers receive a bare pointer, so order and widths must match the module's record. On a
    // 64-bit build phys sits at byte 8 and virt at byte 16, and the spare members hold the places
    // in between and after.
    uint32_t size;
    uint32_t spare;
    uint64_t phys;
    void *virt;
    uint32_t spare2;
};
// kind decides how many planes are in use: two for 10, one for 1.
struct YuvFrame {
    uint32_t kind;
    uint32_t spare;
    BufInfo plane[2];
};

using MallocFn = int (*)(BufInfo *);
using FreeFn = void (*)(uint64_t);
using FindFn = void *(*)(uint64_t);
using FrameFn = int (*)(YuvFrame *, uint32_t);
using FreeFrameFn = int (*)(YuvFrame *);
using FrameFileFn = int (*)(const char *, YuvFrame *, uint64_t *);
using MmapFn = int (*)(const char *, uint32_t *, uint32_t *, uint8_t *);
using DetileFn = int (*)(void *, const void *, const void *, uint32_t, uint32_t, uint32_t, uint8_t);

// Loads the module with a memory-map path inside the test's directory. That name exists only after
// the base SetUp, so automatic loading is turned off first and done by hand afterwards.
class HalprobeHelpersTest : public HalprobeTest {
  protected:
    void SetUp() override
    {
        load_on_setup_ = false;
        HalprobeTest::SetUp();
        load("mmap_ini=" + dir_ + "/mmap.ini");
    }
};

TEST_F(HalprobeHelpersTest, BuffersAreFoundUntilFreedAndTheListEndsEmpty)
{
    auto malloc_buf = symbol<MallocFn>("HT_Malloc");
    auto free_buf = symbol<FreeFn>("HT_Free");
    auto find = symbol<FindFn>("HT_FindVirAddr");
    // A size below a page, one of 4096 and a single byte.
    BufInfo bufs[3] = {{100, 0, 0, nullptr, 0}, {4096, 0, 0, nullptr, 0}, {1, 0, 0, nullptr, 0}};
    for (BufInfo &b : bufs) {
        ASSERT_EQ(malloc_buf(&b), 0);
        ASSERT_NE(b.virt, nullptr);
        // The helper's kernel address must be the simulator's mapping of the same physical memory,
        // not a copy.
        EXPECT_EQ(b.virt, zu_sys_sim_phys_to_virt(b.phys, b.size));
    }
    for (const BufInfo &b : bufs)
        EXPECT_EQ(find(b.phys), b.virt);
    // The middle buffer goes first, then an outer one, then the last left, so unlinking is tried
    // at different places in the list and ends with it empty.
    for (int i : {1, 0, 2}) {
        free_buf(bufs[i].phys);
        EXPECT_EQ(find(bufs[i].phys), nullptr);
    }
    ksim_log_clear();
    // This address was freed above. HT_Free returns nothing, so the log line is the only sign of
    // the refusal.
    free_buf(bufs[0].phys);
    EXPECT_TRUE(ksim_log_contains("[BUF_DEBUG] Do not found any addr bad addr!"));
    EXPECT_EQ(zu_sys_sim_kernel_mappings(), 0u);
    EXPECT_EQ(malloc_buf(nullptr), -1);
}

// Writes two frames in a row, then reads back the second alone from its offset, for both pixel
// kinds. This is the behaviour the video-processing test builds on when it walks through its input
// files.
TEST_F(HalprobeHelpersTest, FramesGoToAFileAndComeBack)
{
    auto malloc_frame = symbol<FrameFn>("HT_MallocYUVOneFrame");
    auto free_frame = symbol<FreeFrameFn>("HT_FreeYUVOneFrame");
    auto write_frame = symbol<FrameFileFn>("HT_WriteYUVOneFrameToFile");
    auto read_frame = symbol<FrameFileFn>("HT_ReadYUVOneFrameToBuffer");
    const std::string path = dir_ + "/frames.yuv";
    struct Case {
        uint32_t kind;
        // Kind 10 takes 64 luma and 32 chroma bytes, kind 1 takes 2 bytes for each of the 64
        // pixels.
        uint32_t bytes; // of one frame of 64 pixels
    } cases[] = {{10, 96}, {1, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        YuvFrame out{}, in{};
        out.kind = in.kind = c.kind;
        ASSERT_EQ(malloc_frame(&out, 64), 0);
        ASSERT_EQ(malloc_frame(&in, 64), 0);
        uint64_t pos = 0;
        for (int frame = 0; frame < 2; ++frame) {
            // Every plane gets its own letter: a and b in the first frame, c and d in the second.
            // A swapped plane or a wrong offset therefore shows in the comparison.
            for (int p = 0; p < (c.kind == 10 ? 2 : 1); ++p)
                std::memset(out.plane[p].virt, 'a' + frame * 2 + p, out.plane[p].size);
            ASSERT_EQ(write_frame(path.c_str(), &out, &pos), 0);
        }
        EXPECT_EQ(pos, 2u * c.bytes);
        EXPECT_EQ(std::filesystem::file_size(path), 2u * c.bytes);
        // Start of the second frame. out still holds that frame's bytes from the last write, so it
        // serves as the expected value.
        pos = c.bytes;
        ASSERT_EQ(read_frame(path.c_str(), &in, &pos), 0);
        EXPECT_EQ(pos, 2u * c.bytes);
        for (int p = 0; p < (c.kind == 10 ? 2 : 1); ++p)
            EXPECT_EQ(std::memcmp(in.plane[p].virt, out.plane[p].virt, out.plane[p].size), 0);
        // A missing file is an error, and the frame buffers must still be freed normally after it.
        EXPECT_EQ(read_frame((dir_ + "/none.yuv").c_str(), &in, &pos), -1);
        EXPECT_EQ(free_frame(&out), 0);
        EXPECT_EQ(free_frame(&in), 0);
        std::filesystem::remove(path);
    }
    // An unknown kind is refused both when allocating and when freeing, and leaves no mapping
    // behind.
    YuvFrame odd{};
    odd.kind = 7;
    EXPECT_EQ(malloc_frame(&odd, 64), -1);
    EXPECT_EQ(free_frame(&odd), -1);
    EXPECT_EQ(zu_sys_sim_kernel_mappings(), 0u);
}

TEST_F(HalprobeHelpersTest, TheMemoryMapIsReadKeyByKeyInItsOrder)
{
    auto parse = symbol<MmapFn>("HT_MmapParser");
    // 703 bytes with its newline. The keys behind it must still be found although the reader needs
    // several reads to get past it.
    const std::string long_line = "# " + std::string(700, '=') + "\n";
    // The keys are searched in one pass: address, then length, then memory type. With the length
    // line first, the search is already past it once the address is found, hence the missing LEN.
    // A type line without a usable bank is passed over: "none" is skipped in favour of the later
    // MIU2, while MIU9 alone ends in an error.
    struct Case {
        const char *name;
        std::string file; // "" : no file
        const char *key;
        int rc;
        const char *log;
        uint32_t addr, len;
        uint8_t miu;
    } cases[] = {
        {"in order",
         "E_MMAP_ID_VPE_ADR 0x01200000 // base\nE_MMAP_ID_VPE_LEN "
         "0x00300000\n"
         "E_MMAP_ID_VPE_MEMORY_TYPE (MIU1 | TYPE_NONE)\n",
         "E_MMAP_ID_VPE", 0, nullptr, 0x01200000, 0x00300000, 1},
        {"after a line longer than the reader's",
         long_line + "X_ADR\t0xabc\r\nX_LEN 0x10/x\nX_MEMORY_TYPE "
                     "none\nX_MEMORY_TYPE MIU2\n",
         "X", 0, nullptr, 0xabc, 0x10, 2},
        {"length before address", "Y_LEN 0x10\nY_ADR 0x20\nY_MEMORY_TYPE MIU0\n", "Y", -1,
         "Can't Find LEN", 0, 0, 0},
        {"no address", "Z_LEN 0x10\nZ_MEMORY_TYPE MIU0\n", "Z", -1, "Can't Find ADDR", 0, 0, 0},
        {"no bank", "W_ADR 0x1\nW_LEN 0x2\nW_MEMORY_TYPE MIU9\n", "W", -1, "Can't Find MIU", 0, 0,
         0},
        {"no file", "", "V", -1, nullptr, 0, 0, 0},
        {"name of 52 characters", "", "N123456789012345678901234567890123456789012345678901", -1,
         "name over flow", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, so the cases with an empty text really run without
        // one.
        std::filesystem::remove(dir_ + "/mmap.ini");
        if (!c.file.empty())
            write_file(dir_ + "/mmap.ini", c.file);
        ksim_log_clear();
        uint32_t addr = 0, len = 0;
        // No case expects bank 9, so a result that was never written cannot pass for a correct
        // one.
        uint8_t miu = 9;
        EXPECT_EQ(parse(c.key, &addr, &len, &miu), c.rc);
        if (c.log != nullptr) {
            EXPECT_TRUE(ksim_log_contains(c.log)) << log_text();
        }
        // The outputs are compared only after success; nothing is claimed about them on failure.
        if (c.rc == 0) {
            EXPECT_EQ(addr, c.addr);
            EXPECT_EQ(len, c.len);
            EXPECT_EQ(miu, c.miu);
        }
        // The map file must be closed on the error paths as well.
        EXPECT_EQ(ksim_files_open(), 0);
    }
    // 51 characters plus "_MEMORY_TYPE" still fit the key.
    write_file(dir_ + "/mmap.ini", std::string(51, 'K') + "_ADR 0x1\n" + std::string(51, 'K') +
                                       "_LEN 0x2\n" + std::string(51, 'K') + "_MEMORY_TYPE MIU0\n");
    uint32_t addr = 0, len = 0;
    uint8_t miu = 9;
    // 51 characters, the 12 of the suffix and a terminator come to 64 bytes. The 52 character name
    // in the table is one too long.
    EXPECT_EQ(parse(std::string(51, 'K').c_str(), &addr, &len, &miu), 0);
}

// A planar 4:2:0 frame and its tiled form: tiles of tw x th bytes stored
// one after another, row by row inside a tile, tiles left to right across
// the pitch, then the next row of tiles.
struct Tiled {
    // The luma plane and the interleaved chroma plane, padded to whole tiles.
    std::string y, uv;
};

// Builds the detiler's input from a known planar frame, so that detiling must give that frame
// back. planar holds width x height luma bytes, then a quarter of that for U and the same for V.
// pitch must be a multiple of tw.
Tiled tile(const std::string &planar, uint32_t width, uint32_t pitch, uint32_t height, uint32_t tw,
           uint32_t th)
{
    // Rounded up to whole tile rows: with 32-row tiles a height of 40 gives 64 luma rows, and its
    // 20 chroma rows give 32.
    const uint32_t rows_y = (height + th - 1) / th * th;
    const uint32_t rows_c = (height / 2 + th - 1) / th * th;
    const uint8_t *yp = reinterpret_cast<const uint8_t *>(planar.data());
    const uint8_t *up = yp + width * height;
    const uint8_t *vp = up + width * height / 4;
    // Walks the tiles in storage order and asks pixel for the picture position behind each byte.
    // at simply counts up, so the loop nesting alone defines the tiled layout.
    auto layout = [&](uint32_t rows, auto pixel) {
        std::string out(static_cast<size_t>(rows) * pitch, '\x5a');
        size_t at = 0;
        for (uint32_t tr = 0; tr < rows / th; ++tr)
            for (uint32_t tc = 0; tc < pitch / tw; ++tc)
                for (uint32_t r = 0; r < th; ++r)
                    for (uint32_t b = 0; b < tw; ++b, ++at)
                        out[at] = static_cast<char>(pixel(tr * th + r, tc * tw + b));
        return out;
    };
    Tiled t;
    t.y = layout(rows_y, [&](uint32_t row, uint32_t col) -> int {
        // Padding outside the picture gets a fixed filler, so a detiler that copies from there
        // disagrees with the planar frame.
        return row < height && col < width ? yp[row * width + col] : 0xee;
    });
    t.uv = layout(rows_c, [&](uint32_t row, uint32_t col) -> int {
        if (row >= height / 2 || col >= width)
            return 0xee;
        // Each chroma sample covers two columns. With width 40, row 1 and column 5 give index 20 +
        // 2 = 22, and the odd column takes it from V.
        const uint32_t i = row * (width / 2) + col / 2;
        return col % 2 == 0 ? up[i] : vp[i];
    });
    return t;
}

// Tiles a known frame for each tile shape, runs the module's detiler on it and expects the planar
// frame back byte for byte. Null arguments are tried afterwards.
TEST_F(HalprobeHelpersTest, DetilingGivesBackThePlanarFrame)
{
    auto detile = symbol<DetileFn>("HT_Soft_DetileYUV");
    struct Case {
        uint8_t type;
        uint32_t tw, th;
        uint32_t width, pitch, height;
    } cases[] = {
        {0, 16, 32, 40, 64, 40},  // a partial last tile column and row
        {1, 8, 32, 20, 24, 50},   // narrow tiles
        {2, 32, 16, 64, 64, 20},  // width equal to the pitch
        {7, 16, 32, 48, 48, 64},  // any other type: 16 x 32
        {2, 32, 16, 96, 128, 34}, // several tile rows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.width << "x" << c.height);
        std::string planar(c.width * c.height * 3 / 2, '\0');
        // Stepping by 7 alone would repeat every 256 bytes, making rows four apart equal at width
        // 64. The slowly growing second term breaks that repetition, so a misplaced row is
        // noticed.
        for (size_t i = 0; i < planar.size(); ++i)
            planar[i] = static_cast<char>(i * 7 + i / 251);
        const Tiled t = tile(planar, c.width, c.pitch, c.height, c.tw, c.th);
        std::string out(planar.size(), '\0');
        ASSERT_EQ(detile(out.data(), t.y.data(), t.uv.data(), c.width, c.pitch, c.height, c.type),
                  0);
        // Compared as a plain truth value, which keeps the binary contents out of the failure
        // message.
        EXPECT_TRUE(out == planar);
    }
    std::string dst(16, '\0');
    // Each case passes exactly one null pointer; the number in the log tells which argument was
    // refused.
    struct Null {
        bool dst, y, uv;
        const char *line;
    } nulls[] = {{true, false, false, "Line: 627"},
                 {false, true, false, "Line: 628"},
                 {false, false, true, "Line: 629"}};
    for (const Null &n : nulls) {
        ksim_log_clear();
        // The 16 byte string stands in for the other pointers. A 4x4 frame needs 24 bytes, so the
        // call has to return before it touches any pixel.
        EXPECT_EQ(detile(n.dst ? nullptr : dst.data(), n.y ? nullptr : dst.data(),
                         n.uv ? nullptr : dst.data(), 4, 4, 4, 0),
                  -1);
        EXPECT_TRUE(ksim_log_contains("HT_Soft_DetileYUV Parameter NULL!"));
        EXPECT_TRUE(ksim_log_contains(n.line));
    }
}

} // namespace
