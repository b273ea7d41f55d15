/*
 * Hands out blocks of one anonymous mapping under made-up physical addresses and translates
 * between the two views. Alloc or virt makes the mapping on first use, and it lasts until
 * destruction, so pointers stay mapped even after free or reset. Those two only drop block
 * records; alloc does the zeroing.
 */
#include "arena.h"

#include <sys/mman.h>

#include <cstring>

namespace zusys {

namespace {
constexpr size_t kAlign = 64; // a cache line: blocks never share one
}

Arena::Arena(ZU_PHY phys_base, size_t size) : base_(phys_base), size_(size) {}

Arena::~Arena()
{
    if (bytes_ != nullptr)
        munmap(bytes_, size_);
}

bool Arena::map_locked()
{
    if (bytes_ != nullptr)
        return true;
    void *p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    bytes_ = static_cast<unsigned char *>(p);
    return true;
}

ZU_PHY Arena::alloc(size_t size)
{
    if (size == 0 || size > size_)
        return 0;
    // Rounds up to whole lines: 100 bytes need 128.
    const size_t need = (size + kAlign - 1) / kAlign * kAlign;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!map_locked())
        return 0;
    size_t offset = 0;
    for (const auto &[start, length] : blocks_) {
        // With blocks at 0 and 256, both 64 long, the gap at 64 is 192 bytes: a need of 192 fits,
        // 256 goes on to offset 320.
        if (start - offset >= need)
            break;
        offset = start + (length + kAlign - 1) / kAlign * kAlign;
    }
    if (offset > size_ || size_ - offset < need)
        return 0;
    blocks_.emplace(offset, size);
    std::memset(bytes_ + offset, 0, size);
    return base_ + offset;
}

bool Arena::free(ZU_PHY phy)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (phy < base_)
        return false;
    return blocks_.erase(static_cast<size_t>(phy - base_)) == 1;
}

// Checks the arena's bounds only, not whether the range is allocated. Subtracting instead of
// adding keeps a huge size from wrapping.
void *Arena::virt(ZU_PHY phy, size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (phy < base_ || phy - base_ > size_ || size > size_ - (phy - base_) || !map_locked())
        return nullptr;
    return bytes_ + (phy - base_);
}

ZU_PHY Arena::phys(const void *p)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto *c = static_cast<const unsigned char *>(p);
    if (bytes_ == nullptr || c < bytes_ || c >= bytes_ + size_)
        return 0;
    return base_ + static_cast<ZU_PHY>(c - bytes_);
}

bool Arena::contains(const void *p, size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto *c = static_cast<const unsigned char *>(p);
    return bytes_ != nullptr && c >= bytes_ && size <= size_ &&
           static_cast<size_t>(c - bytes_) <= size_ - size;
}

void Arena::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.clear();
}

} // namespace zusys
