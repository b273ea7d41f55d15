/*
 * Lets a thread sleep until another reports an event: the waiter calls a wait function, the other
 * side complete or complete_all, and the done field, zero at the start, is the only state they
 * share.
 */
#ifndef KSIM_LINUX_COMPLETION_H
#define KSIM_LINUX_COMPLETION_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct completion {
	unsigned int done;
};

#define DECLARE_COMPLETION(name) struct completion name = {0}

void init_completion(struct completion *x);
void reinit_completion(struct completion *x);
void complete(struct completion *x);
void complete_all(struct completion *x);
void wait_for_completion(struct completion *x);
/* Jiffies left (at least 1) once completed, 0 on time-out. */
unsigned long wait_for_completion_timeout(struct completion *x,
					  unsigned long timeout);
bool completion_done(struct completion *x);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_COMPLETION_H */
