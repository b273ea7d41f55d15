/*
 * Gives module code the kernel's atomic counter calls on top of the compiler's __atomic builtins,
 * all with sequentially consistent ordering, so counters can be shared between threads without a
 * lock.
 */
#ifndef KSIM_LINUX_ATOMIC_H
#define KSIM_LINUX_ATOMIC_H

#include "ksim_types.h"

typedef struct {
	int counter;
} atomic_t;

#define ATOMIC_INIT(i)                                                         \
	{                                                                      \
		(i)                                                            \
	}

static inline int atomic_read(const atomic_t *v)
{
	return __atomic_load_n(&v->counter, __ATOMIC_SEQ_CST);
}
static inline void atomic_set(atomic_t *v, int i)
{
	__atomic_store_n(&v->counter, i, __ATOMIC_SEQ_CST);
}
static inline void atomic_inc(atomic_t *v)
{
	__atomic_fetch_add(&v->counter, 1, __ATOMIC_SEQ_CST);
}
static inline void atomic_dec(atomic_t *v)
{
	__atomic_fetch_sub(&v->counter, 1, __ATOMIC_SEQ_CST);
}
static inline int atomic_inc_return(atomic_t *v)
{
	return __atomic_add_fetch(&v->counter, 1, __ATOMIC_SEQ_CST);
}
/* Tests the value left by its own subtraction: when two threads drop a count of 2, just one sees
   0. */
static inline int atomic_dec_and_test(atomic_t *v)
{
	return __atomic_sub_fetch(&v->counter, 1, __ATOMIC_SEQ_CST) == 0;
}

#endif /* KSIM_LINUX_ATOMIC_H */
