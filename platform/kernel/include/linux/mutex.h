/* Sleeping locks. The storage holds the host's lock; all zeros is unlocked. */
#ifndef KSIM_LINUX_MUTEX_H
#define KSIM_LINUX_MUTEX_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct mutex {
	long long opaque[8];
};

#define DEFINE_MUTEX(name) struct mutex name = {{0}}

void mutex_init(struct mutex *lock);
void mutex_destroy(struct mutex *lock);
void mutex_lock(struct mutex *lock);
int mutex_lock_interruptible(struct mutex *lock);
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_MUTEX_H */
