// Partitions of the MTD flash as /proc/mtd lists them, and whole-erase-block
// reading and writing that passes over bad blocks and checks what it wrote.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MtdPartition {
    int device_index = -1; // -1: empty entry
    uint32_t size = 0;
    uint32_t erase_size = 0;
    std::string name;
};

// Fills the partition table from /proc/mtd; the number of partitions found,
// or -1 when the table cannot be read.
int mtd_scan_partitions();
const MtdPartition *mtd_find_partition_by_name(const char *name);
const MtdPartition *mtd_find_partition_by_index(int index);

// MEMGETINFO of the partition's device; 0, or -1 when it cannot be asked.
int mtd_partition_info(const MtdPartition *partition, size_t *total_size, size_t *erase_size,
                       size_t *write_size);

// Mounts the partition's block device; read-only when asked or when the
// read-write mount fails. 0 mounted, -1 not.
int mtd_mount_partition(const MtdPartition *partition, const char *mount_point,
                        const char *filesystem, int read_only);

class MtdReadContext {
  public:
    static std::unique_ptr<MtdReadContext> open(const MtdPartition &partition);
    ~MtdReadContext();
    MtdReadContext(const MtdReadContext &) = delete;
    MtdReadContext &operator=(const MtdReadContext &) = delete;

    // Reads `len` bytes from the good blocks in order; `len`, or -1.
    ssize_t read(char *data, size_t len);

  private:
    MtdReadContext(const MtdPartition &partition, int fd);
    int read_block(char *data);

    const MtdPartition partition_;
    int fd_;
    std::vector<char> buffer_; // one erase block
    size_t consumed_;          // bytes of buffer_ already handed out
};

class MtdWriteContext {
  public:
    static std::unique_ptr<MtdWriteContext> open(const MtdPartition &partition);
    ~MtdWriteContext();
    MtdWriteContext(const MtdWriteContext &) = delete;
    MtdWriteContext &operator=(const MtdWriteContext &) = delete;

    // Writes `len` bytes into the good blocks in order; `len`, or -1.
    ssize_t write(const char *data, size_t len);
    // Erases `blocks` blocks (negative: all up to the end) from the current
    // position, which stays where it is; the offset past them, or -1.
    off_t erase_blocks(int blocks);
    // `pos` moved past the blocks this context skipped.
    off_t find_write_start(off_t pos) const;
    // Writes out a partly filled block, zero-padded, and closes; 0 or -1.
    int close();

  private:
    MtdWriteContext(const MtdPartition &partition, int fd);
    int write_block(const char *data);

    const MtdPartition partition_;
    int fd_;
    std::vector<char> buffer_; // one erase block
    size_t stored_ = 0;        // bytes collected in buffer_
    std::vector<off_t> skipped_;
};
