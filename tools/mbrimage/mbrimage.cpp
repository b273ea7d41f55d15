// mbrimage: writes the one-sector MBR image of the board's storage from up to
// four partition descriptions given on the command line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kPartitions = 4;
constexpr size_t kSectorSize = 512;
constexpr size_t kMaxOutputName = 511;
constexpr int kExitWriteFailed = 1;
constexpr int kExitBadArgument = 255;

struct Partition {
    uint64_t start; // sectors
    uint64_t count; // sectors
    uint8_t type;
};

Partition g_table[kPartitions];

const char kRightFormat[] = "right format:pxoff=\"xmb\",pxend=\"ymb\",pxtype=\"fat\", x=1,2,3,4";

void print_format_error(const char *arg)
{
    for (int i = 0; i < 2; ++i) {
        printf("Error:%s is error format\n", arg);
        printf("%s\n", kRightFormat);
    }
}

// Mebibytes to 512-byte sectors, as ((value << 20) >> 9) in 64 bits.
uint64_t mib_to_sectors(uint64_t mib)
{
    return (mib << 20) >> 9;
}

// Largest mebibyte count whose byte count still fits in 64 bits.
constexpr long long kMaxMib = static_cast<long long>(UINT64_MAX >> 20);

void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Parses one partition argument into the table; returns false (after printing
// why) when the run must end without touching any file.
bool parse_partition(int index, const char *arg)
{
    printf("argv[%d] = %s\n", index, arg);
    printf("str =%s\n", arg);

    int x = -1, second = -1, third = -1;
    long long offset = 0, end = 0;
    char type[96] = "";
    int items = sscanf(arg, "p%doff=%lldmb,p%dend=%lldmb,p%dtype=%95s", &x, &offset, &second, &end,
                       &third, type);

    printf("itmes = %d\n", items);
    printf("i1 = %d\n", x);
    printf("offset_str = %lld\n", offset);
    printf("i2 = %d\n", second);
    printf("end_str = %lld\n", end);
    printf("i3 = %d\n", third);
    printf("type_str = %s\n", type);

    // Negative sizes and an end below the offset would wrap into huge sector
    // counts; they are malformed like any other bad number.
    if (items < 6 || x < 1 || x > kPartitions || offset < 0 || end < offset || end > kMaxMib) {
        print_format_error(arg);
        return false;
    }

    Partition &p = g_table[x - 1];
    p.start = mib_to_sectors(static_cast<uint64_t>(offset));
    p.count = mib_to_sectors(static_cast<uint64_t>(end - offset));

    if (strcmp(type, "fat") == 0) {
        p.type = 0x0B;
    } else if (strcmp(type, "linux") == 0) {
        p.type = 0x83;
    } else {
        printf("no compatible filesystem type\n");
        printf("Error:%s is error format\n", arg);
        printf("%s\n", kRightFormat);
        return false;
    }

    printf("tab_item[%d].offset = %u\n", x - 1, static_cast<uint32_t>(p.start));
    printf("tab_item[%d].size = %u\n", x - 1, static_cast<uint32_t>(p.count));
    printf("tab_item[%d].type = %u\n", x - 1, static_cast<uint32_t>(p.type));
    return true;
}

void build_image(uint8_t (&image)[kSectorSize])
{
    memset(image, 0, sizeof image);
    for (int k = 0; k < kPartitions; ++k) {
        uint8_t *entry = image + 446 + 16 * k;
        entry[4] = g_table[k].type;
        put_le32(entry + 8, static_cast<uint32_t>(g_table[k].start));
        put_le32(entry + 12, static_cast<uint32_t>(g_table[k].count));
    }
    image[510] = 0x55;
    image[511] = 0xAA;
}

} // namespace

int main(int argc, char **argv)
{
    printf("argc = %d\n", argc);

    const char *mbr_name = "mbr.bin";
    if (argc > 2 && strcmp(argv[argc - 2], "-o") == 0) {
        mbr_name = argv[argc - 1];
        argc -= 2;
    }
    printf("argc = %d\n", argc);
    printf("mbr_name = %s\n", mbr_name);

    if (strlen(mbr_name) > kMaxOutputName) {
        printf("Error:output name longer than %zu characters\n", kMaxOutputName);
        return kExitBadArgument;
    }

    for (int i = 1; i < argc; ++i) {
        if (!parse_partition(i, argv[i]))
            return kExitBadArgument;
    }

    uint8_t image[kSectorSize];
    build_image(image);

    int fd = open(mbr_name, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        printf("open %s failed.\n", mbr_name);
        return kExitWriteFailed;
    }
    ssize_t written = write(fd, image, sizeof image);
    int close_rc = close(fd);
    if (written != static_cast<ssize_t>(sizeof image) || close_rc != 0) {
        printf("write %s failed.\n", mbr_name);
        return kExitWriteFailed;
    }
    return 0;
}
