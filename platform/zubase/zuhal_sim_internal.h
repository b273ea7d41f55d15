/* What the host's hardware-layer substitutes share among themselves. */
#ifndef ZUHAL_SIM_INTERNAL_H
#define ZUHAL_SIM_INTERNAL_H

/*
 * Records one call of `function` with its arguments formatted by `fmt`;
 * returns 1 when a test asked that call to fail.
 */
int zuhal_sim_call(const char *function, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));

/* Each layer forgets its own state. */
void zuhal_vif_sim_forget(void);
void zuhal_vpe_sim_forget(void);

#endif /* ZUHAL_SIM_INTERNAL_H */
