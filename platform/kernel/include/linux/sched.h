/* Tasks: each kernel thread is a host thread the substitute started. */
#ifndef KSIM_LINUX_SCHED_H
#define KSIM_LINUX_SCHED_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct task_struct;

#define TASK_RUNNING	     0
#define TASK_INTERRUPTIBLE   1
#define TASK_UNINTERRUPTIBLE 2
#define MAX_SCHEDULE_TIMEOUT 0x7fffffffL

/* The calling task (NULL outside kernel threads). */
struct task_struct *ksim_current(void);
#ifndef __cplusplus /* a member name in the C++ library */
#define current ksim_current()
#endif

int wake_up_process(struct task_struct *task);
void set_current_state(long state);
#define __set_current_state(state) set_current_state(state)
/* Sleeps `timeout` jiffies; returns the jiffies left when woken early. */
long schedule_timeout(long timeout);
long schedule_timeout_interruptible(long timeout);
long schedule_timeout_uninterruptible(long timeout);
void schedule(void);
void yield(void);
int signal_pending(struct task_struct *task);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_SCHED_H */
