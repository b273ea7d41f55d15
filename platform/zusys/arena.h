// The memory that stands for the board's physical memory: one anonymous
// mapping, carved into blocks by first fit. Physical address = base + offset.
#pragma once

#include "zu_defs.h"

#include <cstddef>
#include <map>
#include <mutex>

namespace zusys {

class Arena {
  public:
    Arena(ZU_PHY phys_base, size_t size);
    ~Arena();
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    // Physical address of a new block of `size` bytes, zeroed; 0 when none fits.
    ZU_PHY alloc(size_t size);
    // Frees the block starting at `phy`; false when no block starts there.
    bool free(ZU_PHY phy);
    // The bytes at [phy, phy + size), or nullptr when the range leaves the arena.
    void *virt(ZU_PHY phy, size_t size);
    // Physical address of an arena byte, 0 when `p` is outside.
    ZU_PHY phys(const void *p);
    bool contains(const void *p, size_t size);
    void reset();

  private:
    bool map_locked();

    const ZU_PHY base_;
    const size_t size_;
    std::mutex mutex_;                // guards bytes_ and blocks_
    unsigned char *bytes_ = nullptr;  // mapped on first use
    std::map<size_t, size_t> blocks_; // offset -> size of each allocated block
};

} // namespace zusys
