/* Timers on the substitute's clock, run by its timer thread. */
#ifndef KSIM_LINUX_TIMER_H
#define KSIM_LINUX_TIMER_H

#include <linux/jiffies.h>

#ifdef __cplusplus
extern "C" {
#endif

struct timer_list {
	unsigned long expires;
	void (*function)(unsigned long data);
	unsigned long data;
	int pending; /* guarded by the substitute's timer lock */
};

void init_timer(struct timer_list *timer);
static inline void setup_timer(struct timer_list *timer,
			       void (*function)(unsigned long),
			       unsigned long data)
{
	init_timer(timer);
	timer->function = function;
	timer->data = data;
}
void add_timer(struct timer_list *timer);
/* 1 when the timer was pending, 0 otherwise. */
int mod_timer(struct timer_list *timer, unsigned long expires);
int del_timer(struct timer_list *timer);
/* As del_timer, and waits for a run of the function in progress. */
int del_timer_sync(struct timer_list *timer);
int timer_pending(const struct timer_list *timer);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_TIMER_H */
