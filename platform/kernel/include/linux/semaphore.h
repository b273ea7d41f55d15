/* Counting semaphores; sleepers wait in the substitute's scheduler. */
#ifndef KSIM_LINUX_SEMAPHORE_H
#define KSIM_LINUX_SEMAPHORE_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct semaphore {
	unsigned int count;
};

#define DEFINE_SEMAPHORE(name) struct semaphore name = {1}

void sema_init(struct semaphore *sem, int val);
void down(struct semaphore *sem);
int down_interruptible(struct semaphore *sem);
int down_trylock(struct semaphore *sem);
/* 0 once taken, -ETIME when `jiffies` passed first. */
int down_timeout(struct semaphore *sem, long timeout);
void up(struct semaphore *sem);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_SEMAPHORE_H */
