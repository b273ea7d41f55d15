/*
 * Kernel time. It runs on the substitute's clock: the host's monotonic time
 * plus whatever a test advanced it by (ksim.h), so a test can make minutes
 * pass at once while the threads keep their order.
 */
#ifndef KSIM_LINUX_JIFFIES_H
#define KSIM_LINUX_JIFFIES_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HZ 100

unsigned long ksim_jiffies(void);
#define jiffies		     ksim_jiffies()

#define time_after(a, b)     ((long)((b) - (a)) < 0)
#define time_before(a, b)    time_after(b, a)
#define time_after_eq(a, b)  ((long)((a) - (b)) >= 0)
#define time_before_eq(a, b) time_after_eq(b, a)

static inline unsigned long msecs_to_jiffies(unsigned int m)
{
	return (m + (1000 / HZ) - 1) / (1000 / HZ);
}
static inline unsigned int jiffies_to_msecs(unsigned long j)
{
	return (unsigned int)(j * (1000 / HZ));
}
static inline unsigned long usecs_to_jiffies(unsigned int u)
{
	return msecs_to_jiffies((u + 999) / 1000);
}

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_JIFFIES_H */
