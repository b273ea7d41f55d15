/* Atomic bit operations on a word of flags. */
#ifndef KSIM_LINUX_BITOPS_H
#define KSIM_LINUX_BITOPS_H

#include "ksim_types.h"

/* nr must stay below the number of bits in an unsigned long, since a wider shift is undefined;
   BIT(3) is 8. */
#define BIT(nr) (1UL << (nr))

static inline void set_bit(int nr, volatile unsigned long *addr)
{
	__atomic_fetch_or(addr, BIT(nr), __ATOMIC_SEQ_CST);
}
static inline void clear_bit(int nr, volatile unsigned long *addr)
{
	__atomic_fetch_and(addr, ~BIT(nr), __ATOMIC_SEQ_CST);
}
static inline int test_bit(int nr, const volatile unsigned long *addr)
{
	return (__atomic_load_n(addr, __ATOMIC_SEQ_CST) >> nr) & 1UL;
}
/* The fetch returns the word as it was before the OR, so when several threads race to set a clear
   bit, one alone gets 0. */
static inline int test_and_set_bit(int nr, volatile unsigned long *addr)
{
	return (__atomic_fetch_or(addr, BIT(nr), __ATOMIC_SEQ_CST) >> nr) & 1UL;
}
static inline int test_and_clear_bit(int nr, volatile unsigned long *addr)
{
	return (__atomic_fetch_and(addr, ~BIT(nr), __ATOMIC_SEQ_CST) >> nr) &
	       1UL;
}

#endif /* KSIM_LINUX_BITOPS_H */
