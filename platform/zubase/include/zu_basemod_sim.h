/* Controls of the host's base-module substitutes, for tests and benchmarks. */
#ifndef ZU_BASEMOD_SIM_H
#define ZU_BASEMOD_SIM_H

#include "zu_warp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens of zu_gfx not closed yet. */
int zu_gfx_sim_open_count(void);

/* Forgets counters and injected behaviour (not the devices in use). */
void zuhal_warp_sim_reset(void);
/* How long a pass takes, on the kernel clock (default 1 ms). */
void zuhal_warp_sim_set_pass_ms(unsigned int ms);
/* While set, passes never complete. */
void zuhal_warp_sim_hang(int hang);
/* While set, ZUHAL_WARP_CheckState reports the engine busy. */
void zuhal_warp_sim_set_busy(int busy);

typedef enum {
	ZUHAL_WARP_SIM_CREATE_DEVICE,
	ZUHAL_WARP_SIM_DESTROY_DEVICE,
	ZUHAL_WARP_SIM_CREATE_INSTANCE,
	ZUHAL_WARP_SIM_DESTROY_INSTANCE,
	ZUHAL_WARP_SIM_TRIGGER,
	ZUHAL_WARP_SIM_OP_COUNT
} ZUHAL_WARP_SIM_Op_e;
/* The next call of `op` fails and changes nothing. */
void zuhal_warp_sim_fail_next(ZUHAL_WARP_SIM_Op_e op);

/* Passes completed, devices and instances alive. */
unsigned int zuhal_warp_sim_passes(void);
int zuhal_warp_sim_devices(void);
int zuhal_warp_sim_instances(void);
/* The configuration the last pass read. */
void zuhal_warp_sim_last_config(ZU_WARP_Config_t *config);
/* Identity ZUHAL_WARP_IsrProc was last given, and its calls so far. */
void *zuhal_warp_sim_last_isr_identity(void);
unsigned int zuhal_warp_sim_isr_calls(void);

#ifdef __cplusplus
}
#endif

#endif /* ZU_BASEMOD_SIM_H */
