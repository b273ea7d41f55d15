/*
 * Controls of the host's kernel substitute, for tests and the benchmarks:
 * the module loader, the captured kernel log, the clock, interrupt lines,
 * procfs, allocations and fault injection.
 */
#ifndef KSIM_H
#define KSIM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ksim_module;

/*
 * Opens the module at `path` in its own namespace, sets its parameters from
 * `args` ("name=value ..." with comma-separated array values) and runs its
 * init. Returns the module, or NULL with *result set to init's failure (or
 * -errno when the object or a parameter is bad).
 */
struct ksim_module *ksim_module_load(const char *path, const char *args,
				     int *result);
/* Runs the module's exit and closes it; returns the allocations it left. */
int ksim_module_unload(struct ksim_module *mod);
/* A symbol of the module itself, or NULL. */
void *ksim_module_symbol(struct ksim_module *mod, const char *name);

/* The kernel log: every printk line, its level prefix removed. */
size_t ksim_log_copy(char *buf, size_t size);
int ksim_log_contains(const char *text);
void ksim_log_clear(void);

/* Moves the kernel clock forward; sleepers and timers due meanwhile wake. */
void ksim_advance_ms(unsigned long ms);
unsigned long long ksim_now_ms(void);
/*
 * While held, the host's own time no longer moves the kernel clock: only
 * ksim_advance_ms does, so tests can count jiffies exactly. Releasing it
 * goes on from where the clock stood.
 */
void ksim_clock_hold(int hold);
/* Waits until every timer due on the kernel clock has run. */
void ksim_timers_settle(void);

/*
 * Raises an interrupt line: its handlers run on the calling thread. Returns
 * the handlers' combined result (IRQ_NONE, IRQ_HANDLED), -ENOENT without one.
 */
int ksim_raise_irq(unsigned int irq);
/* 1 with the identity given when the line was requested, 0 when free. */
int ksim_irq_requested(unsigned int irq, void **dev_id);
/* Identity of the last successful free_irq of the line (NULL: none yet). */
void *ksim_irq_last_freed(unsigned int irq);

/* procfs: paths are relative to /proc ("zu/zu_warp/debug_level"). */
int ksim_proc_exists(const char *path);
/* Whole contents read into buf (NUL-terminated); length or -errno. */
int ksim_proc_read(const char *path, char *buf, size_t size);
/* One write of `text`; what the file's write returned, or -errno. */
int ksim_proc_write(const char *path, const char *text);
/* Entries alive, including those leaked by removing a full directory. */
int ksim_proc_count(void);

/* Kernel allocations not freed yet. */
long ksim_kmalloc_outstanding(void);
/* Kernel threads alive. */
int ksim_thread_count(void);

/*
 * Fault injection: every fallible kernel service (allocation, procfs entry,
 * interrupt request, thread creation, user copy, base-module registration)
 * is a step; after ksim_fault_arm(n) the n-th step from then on fails.
 * ksim_fault_steps tells how many steps ran since the last arm or reset.
 */
void ksim_fault_arm(unsigned long step);
void ksim_fault_reset(void);
unsigned long ksim_fault_steps(void);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_H */
