// File-backed flash: a regular file opened through mtdflash behaves as an MTD
// device. An erase sets a whole erase block to 0xFF, a write can only clear
// bits (the new bytes are ANDed with what is there), bad blocks and ECC
// statistics answer the MTD requests, and a test can force failures.
//
// State (geometry, bad blocks, pending faults) lives in this process, keyed by
// the file's path; a file never described here gets the default geometry.
#pragma once

#include <cstdint>
#include <string>

namespace mtdflash::sim {

constexpr uint32_t kDefaultEraseSize = 0x20000;
constexpr uint32_t kDefaultWriteSize = 0x800;

// Creates (or replaces) the file of a device of `size` bytes, all erased,
// and forgets its bad blocks and faults.
void create_device(const std::string &path, uint32_t size, uint32_t erase_size = kDefaultEraseSize,
                   uint32_t write_size = kDefaultWriteSize);

void set_bad_block(const std::string &path, uint32_t offset, bool bad = true);
bool is_bad_block(const std::string &path, uint32_t offset);

enum class Fault {
    Erase, // MEMERASE of the block fails with EIO
    Write, // a write touching the block fails with EIO, nothing written
    Read,  // a read touching the block fails with EIO
    Ecc,   // a read touching the block succeeds but counts an uncorrectable error
};

// The next `times` operations of that kind on the block at `offset` fail;
// a negative count makes them fail for good.
void inject(const std::string &path, Fault fault, uint32_t offset, int times = 1);

// Power is lost once `operations` more erases and writes have completed:
// every later call on a file-backed device fails with EIO and changes nothing,
// until restore_power (the next boot).
void cut_power_after(long operations);
void restore_power();

// Work done on file-backed devices since the last reset, for wear figures.
struct Counters {
    unsigned long erases = 0;
    unsigned long writes = 0;
    unsigned long bytes_written = 0;
    unsigned long reads = 0;
    unsigned long bytes_read = 0;
};
Counters counters();
void reset_counters();

// Forgets every device description, fault, counter and power cut.
void reset();

} // namespace mtdflash::sim
