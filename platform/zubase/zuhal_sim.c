/*
 * What the host's video-input, video-processing and command-queue layers
 * share: the record of calls and the failures a test asks for.
 */
#include "zuhal_sim.h"
#include "zuhal_sim_internal.h"

#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/string.h>

/* Keeps a log of formatted call lines and a small table of function names whose next call is to
   fail, both under sim_rec_lock. A layer function reports itself through zuhal_sim_call, which
   logs the line and answers whether this call must fail. Tests fill the failure table beforehand
   and read the log afterwards. */
#define SIM_CALLS     1024
#define SIM_LINE      160
#define SIM_FAILURES  8
#define SIM_NAME_SIZE 48

static DEFINE_MUTEX(sim_rec_lock);
/* Guarded by sim_rec_lock: */
static char sim_lines[SIM_CALLS][SIM_LINE];
static unsigned int sim_line_count;
static char sim_fail[SIM_FAILURES][SIM_NAME_SIZE];

int zuhal_sim_call(const char *function, const char *fmt, ...)
{
	char args[SIM_LINE];
	va_list ap;
	bool fail = false;
	int i;

	va_start(ap, fmt);
	vsnprintf(args, sizeof(args), fmt, ap);
	va_end(ap);

	mutex_lock(&sim_rec_lock);
	/* Past 1024 calls nothing more is logged, but the failure check below still runs. */
	if (sim_line_count < SIM_CALLS) {
		/* A line cut short still ends the way every line does. */
		if (snprintf(sim_lines[sim_line_count], SIM_LINE, "%s(%s)\n",
			     function, args) >= SIM_LINE)
			sim_lines[sim_line_count][SIM_LINE - 2] = '\n';
		sim_line_count++;
	}
	for (i = 0; i < SIM_FAILURES; i++) {
		/* An entry serves one call and is then emptied; arming the same name twice makes the next
		   two calls fail. */
		if (!strcmp(sim_fail[i], function)) {
			sim_fail[i][0] = '\0';
			fail = true;
			break;
		}
	}
	mutex_unlock(&sim_rec_lock);
	return fail;
}

void zuhal_sim_reset(void)
{
	mutex_lock(&sim_rec_lock);
	sim_line_count = 0;
	memset(sim_fail, 0, sizeof(sim_fail));
	mutex_unlock(&sim_rec_lock);
	/* The layers take their own locks, so they are called after sim_rec_lock is released. */
	zuhal_vif_sim_forget();
	zuhal_vpe_sim_forget();
}

/* Returns the full length of the log without the terminator, even when buf is NULL or too small; a
   result of `size` or more means the text was cut. */
size_t zuhal_sim_calls(char *buf, size_t size)
{
	size_t total = 0;
	size_t len;
	unsigned int i;

	mutex_lock(&sim_rec_lock);
	for (i = 0; i < sim_line_count; i++) {
		len = strlen(sim_lines[i]);
		if (buf && total + len < size)
			memcpy(buf + total, sim_lines[i], len);
		total += len;
	}
	mutex_unlock(&sim_rec_lock);
	if (buf && size)
		buf[total < size ? total : size - 1] = '\0';
	return total;
}

unsigned int zuhal_sim_call_count(void)
{
	unsigned int n;

	mutex_lock(&sim_rec_lock);
	n = sim_line_count;
	mutex_unlock(&sim_rec_lock);
	return n;
}

void zuhal_sim_fail_next(const char *function)
{
	int i;

	if (!function)
		return;
	mutex_lock(&sim_rec_lock);
	for (i = 0; i < SIM_FAILURES; i++) {
		/* An empty name marks a free slot; with all eight taken the request is dropped. */
		if (!sim_fail[i][0]) {
			strlcpy(sim_fail[i], function, SIM_NAME_SIZE);
			break;
		}
	}
	mutex_unlock(&sim_rec_lock);
}
