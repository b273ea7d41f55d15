#ifndef KSIM_LINUX_DELAY_H
#define KSIM_LINUX_DELAY_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sleeps on the substitute's clock (jiffies.h). */
void msleep(unsigned int msecs);
unsigned long msleep_interruptible(unsigned int msecs);
void usleep_range(unsigned long min, unsigned long max);
/* Busy waits are sleeps on the host. */
void mdelay(unsigned long msecs);
void udelay(unsigned long usecs);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_DELAY_H */
