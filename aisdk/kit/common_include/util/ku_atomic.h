// Atomic int counter with full barriers on every change.
#pragma once

#include <atomic>

namespace qif {

class KU_Atomic {
  public:
    KU_Atomic() : _counter(0) {}
    explicit KU_Atomic(int v) : _counter(v) {}

    int get() const { return _counter.load(std::memory_order_seq_cst); }
    void set(int v) { _counter.store(v, std::memory_order_seq_cst); }
    void inc_fast() { _counter.fetch_add(1, std::memory_order_seq_cst); }
    // Returns the value the subtraction produced, so exactly one caller sees 0.
    int dec_fast() { return _counter.fetch_sub(1, std::memory_order_seq_cst) - 1; }

  private:
    std::atomic<int> _counter;
};

} // namespace qif
