// What the parts of the kernel substitute share among themselves.
#pragma once

#include <cstddef>

namespace ksim {

// Allocations still held whose caller lies in the object loaded at `base`.
long allocations_owned_by(const void *base);
// Base address of the loaded object holding `address`, or nullptr.
const void *object_base_of(const void *address);

} // namespace ksim
