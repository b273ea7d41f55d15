/*
 * Spinlocks; interrupts are not masked on the host, so flags stay 0. Each
 * lock remembers the contexts it was taken in, as the kernel's lock checker
 * does for softirqs: a lock taken in a timer function and elsewhere with
 * bottom halves and interrupts on is reported once in the kernel log
 * ("inconsistent lock state").
 */
#ifndef KSIM_LINUX_SPINLOCK_H
#define KSIM_LINUX_SPINLOCK_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	int locked;
	/* Written only by the lock's holder. */
	unsigned char in_softirq;
	unsigned char softirq_on;
	unsigned char reported;
} spinlock_t;

#define DEFINE_SPINLOCK(name) spinlock_t name = {0}
#define __SPIN_LOCK_UNLOCKED(name)                                             \
	{                                                                      \
		0                                                              \
	}

/* The calling thread's context, for the check above. */
void ksim_spin_acquired(spinlock_t *lock);
void ksim_local_bh_disable(void);
void ksim_local_bh_enable(void);
void ksim_local_irq_disable(void);
void ksim_local_irq_enable(void);

static inline void spin_lock_init(spinlock_t *lock)
{
	lock->in_softirq = 0;
	lock->softirq_on = 0;
	lock->reported = 0;
	__atomic_store_n(&lock->locked, 0, __ATOMIC_RELEASE);
}
static inline void spin_lock(spinlock_t *lock)
{
	while (__atomic_exchange_n(&lock->locked, 1, __ATOMIC_ACQUIRE))
		while (__atomic_load_n(&lock->locked, __ATOMIC_RELAXED))
			;
	ksim_spin_acquired(lock);
}
static inline int spin_trylock(spinlock_t *lock)
{
	if (__atomic_exchange_n(&lock->locked, 1, __ATOMIC_ACQUIRE))
		return 0;
	ksim_spin_acquired(lock);
	return 1;
}
static inline void spin_unlock(spinlock_t *lock)
{
	__atomic_store_n(&lock->locked, 0, __ATOMIC_RELEASE);
}

#define spin_lock_irqsave(lock, flags)                                         \
	do {                                                                   \
		(flags) = 0;                                                   \
		ksim_local_irq_disable();                                      \
		spin_lock(lock);                                               \
	} while (0)
#define spin_unlock_irqrestore(lock, flags)                                    \
	do {                                                                   \
		(void)(flags);                                                 \
		spin_unlock(lock);                                             \
		ksim_local_irq_enable();                                       \
	} while (0)
static inline void spin_lock_irq(spinlock_t *lock)
{
	ksim_local_irq_disable();
	spin_lock(lock);
}
static inline void spin_unlock_irq(spinlock_t *lock)
{
	spin_unlock(lock);
	ksim_local_irq_enable();
}
static inline void spin_lock_bh(spinlock_t *lock)
{
	ksim_local_bh_disable();
	spin_lock(lock);
}
static inline void spin_unlock_bh(spinlock_t *lock)
{
	spin_unlock(lock);
	ksim_local_bh_enable();
}

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_SPINLOCK_H */
