#ifndef KSIM_LINUX_KTHREAD_H
#define KSIM_LINUX_KTHREAD_H

#include <linux/sched.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Created asleep: the thread runs once wake_up_process is called. */
struct task_struct *kthread_create(int (*threadfn)(void *data), void *data,
				   const char *namefmt, ...)
	__attribute__((format(printf, 3, 4)));
/* Asks the thread to stop, wakes it, waits for it and returns its result. */
int kthread_stop(struct task_struct *task);
bool kthread_should_stop(void);

#define kthread_run(threadfn, data, namefmt, ...)                              \
	({                                                                     \
		struct task_struct *__k = kthread_create(                      \
			threadfn, data, namefmt, ##__VA_ARGS__);               \
		if (!IS_ERR(__k))                                              \
			wake_up_process(__k);                                  \
		__k;                                                           \
	})

/* The task's name, as kthread_create formatted it. */
const char *ksim_task_name(struct task_struct *task);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_KTHREAD_H */
