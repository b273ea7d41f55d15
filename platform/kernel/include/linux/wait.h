/*
 * Wait queues. A waiter samples the queue's generation before it tests its
 * condition, so a wake-up between the test and the sleep is never lost.
 */
#ifndef KSIM_LINUX_WAIT_H
#define KSIM_LINUX_WAIT_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	unsigned long generation;
} wait_queue_head_t;

#define DECLARE_WAIT_QUEUE_HEAD(name) wait_queue_head_t name = {0}

void init_waitqueue_head(wait_queue_head_t *wq);
void wake_up(wait_queue_head_t *wq);
#define wake_up_interruptible(wq) wake_up(wq)
#define wake_up_all(wq)		  wake_up(wq)

unsigned long ksim_wait_generation(wait_queue_head_t *wq);
/*
 * Sleeps until the queue is woken after `generation` was sampled, or until
 * `timeout` jiffies pass (negative: no limit). Returns the jiffies left
 * (at least 1 when woken), 0 on time-out.
 */
long ksim_wait_queue(wait_queue_head_t *wq, unsigned long generation,
		     long timeout);

#define __ksim_wait_event(wq, condition, timeout)                              \
	({                                                                     \
		long __left = (timeout);                                       \
		for (;;) {                                                     \
			unsigned long __gen = ksim_wait_generation(&(wq));     \
			if (condition) {                                       \
				if (__left == 0)                               \
					__left = 1;                            \
				break;                                         \
			}                                                      \
			if (__left == 0)                                       \
				break;                                         \
			__left = ksim_wait_queue(&(wq), __gen, __left);        \
		}                                                              \
		__left;                                                        \
	})

#define wait_event(wq, condition) ((void)__ksim_wait_event(wq, condition, -1))
#define wait_event_interruptible(wq, condition)                                \
	((int)(__ksim_wait_event(wq, condition, -1) > 0 ? 0 : 0))
#define wait_event_timeout(wq, condition, timeout)                             \
	__ksim_wait_event(wq, condition, (long)(timeout))
#define wait_event_interruptible_timeout(wq, condition, timeout)               \
	__ksim_wait_event(wq, condition, (long)(timeout))

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_WAIT_H */
