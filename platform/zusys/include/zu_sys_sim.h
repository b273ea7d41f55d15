/*
 * Controls of the host base library: what the hardware and the kernel side
 * would do to ports and memory. One arena stands for physical memory
 * (physical address = ZU_SYS_SIM_PHYS_BASE + offset), so a library and a
 * kernel-side unit see the same bytes; one port model, keyed by module,
 * device, channel and port, holds the buffers.
 */
#ifndef ZU_SYS_SIM_H
#define ZU_SYS_SIM_H

#include "zu_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZU_SYS_SIM_PHYS_BASE 0x20000000ull
/* Room for the DSP's 62 MiB compute buffer beside the units' frames. */
#define ZU_SYS_SIM_ARENA_SIZE (128u << 20)

/* Forgets every port, buffer, allocation, descriptor, injected result and debug level. */
void zu_sys_sim_reset(void);

/* The arena's bytes at a physical address (NULL when [phy, phy+size) leaves it), and back. */
void *zu_sys_sim_phys_to_virt(ZU_PHY phy, ZU_U32 size);
ZU_PHY zu_sys_sim_virt_to_phys(const void *virt);

/*
 * Producer side of an output port. The buffer is queued as described; its
 * handle (above 0) is returned, or a result code when the port keeps no more.
 */
ZU_SYS_BUF_HANDLE zu_sys_sim_queue_output(const ZU_SYS_ChnPort_t *port,
                                          const ZU_SYS_BufInfo_t *info);
/* A raw buffer of buf_size bytes in the arena holding `len` bytes of data. */
ZU_SYS_BUF_HANDLE zu_sys_sim_queue_raw(const ZU_SYS_ChnPort_t *port, const void *data, ZU_U32 len,
                                       ZU_U32 buf_size, ZU_U64 pts, ZU_U64 seq,
                                       ZU_BOOL end_of_stream);
/* Producer side of an input port (frames arriving for a unit). */
ZU_SYS_BUF_HANDLE zu_sys_sim_queue_input(const ZU_SYS_ChnPort_t *port,
                                         const ZU_SYS_BufInfo_t *info);

/* The next ZU_SYS_ChnOutputPortGetBuf answers this instead of looking at the ports. */
void zu_sys_sim_inject_output_get(ZU_S32 result, ZU_SYS_BUF_HANDLE handle,
                                  const ZU_SYS_BufInfo_t *info);

typedef enum {
    ZU_SYS_SIM_SET_DEPTH,
    ZU_SYS_SIM_GET_FD,
    ZU_SYS_SIM_CLOSE_FD,
    ZU_SYS_SIM_OUTPUT_PUT_BUF,
    ZU_SYS_SIM_FLUSH_INV_CACHE,
    ZU_SYS_SIM_MMA_ALLOC,
    ZU_SYS_SIM_MMAP,
    ZU_SYS_SIM_MUNMAP,
    ZU_SYS_SIM_MMA_FREE,
    ZU_SYS_SIM_INPUT_PUT_BUF,
    ZU_SYS_SIM_OP_COUNT
} ZU_SYS_SIM_Op_e;
/* The next call of `op` fails with `result` and changes nothing. */
void zu_sys_sim_fail_next(ZU_SYS_SIM_Op_e op, ZU_S32 result);

/* Buffers handed out by the output and input ports and not given back yet. */
ZU_U32 zu_sys_sim_held_buffers(void);
/* Buffers waiting at an output port. */
ZU_U32 zu_sys_sim_queued_output(const ZU_SYS_ChnPort_t *port);
/* The depths last set on a port; -1 when none was set. */
ZU_S32 zu_sys_sim_port_depth(const ZU_SYS_ChnPort_t *port, ZU_U32 *user_depth, ZU_U32 *queue_depth);
/* Cache invalidations so far, and the range of the last. */
ZU_U32 zu_sys_sim_flush_count(void);
void zu_sys_sim_last_flush(void **addr, ZU_U32 *size);

/* Mappings made by ZU_SYS_Mmap and not removed with ZU_SYS_Munmap. */
ZU_U32 zu_sys_sim_user_mappings(void);

/* Debug level reported for a unit name (ZU_DBG_ERR for units never set). */
void zu_sys_sim_set_debug_level(const char *unit, ZU_S32 level);

/* ---- the kernel side (zu_sys_kapi.h) ---- */

/* Binds an output port to an input port: the registered units' callbacks run. */
ZU_S32 zu_sys_sim_bind(const ZU_SYS_ChnPort_t *src, const ZU_SYS_ChnPort_t *dst);
ZU_S32 zu_sys_sim_unbind(const ZU_SYS_ChnPort_t *src, const ZU_SYS_ChnPort_t *dst);
typedef enum {
    ZU_SYS_SIM_DUMP_DEV,
    ZU_SYS_SIM_DUMP_CHN,
    ZU_SYS_SIM_DUMP_INPUT_PORT,
    ZU_SYS_SIM_DUMP_OUTPUT_PORT,
    ZU_SYS_SIM_DUMP_HELP
} ZU_SYS_SIM_Dump_e;
/* Runs a unit's dump callback into `buf`; its result, or -1 without one. */
ZU_S32 zu_sys_sim_dump(ZU_ModuleId_e module, ZU_U32 dev, ZU_SYS_SIM_Dump_e which, ZU_U32 id,
                       char *buf, ZU_U32 size);
/* 1 while a unit device is registered. */
int zu_sys_sim_registered(ZU_ModuleId_e module, ZU_U32 dev);
/* 1 while the channel is enabled (zu_sys_EnableChannel). */
int zu_sys_sim_channel_enabled(ZU_ModuleId_e module, ZU_U32 dev, ZU_U32 chn);
/* Frames the kernel side holds, and kernel mappings not removed. */
ZU_U32 zu_sys_sim_kernel_buffers(void);
ZU_U32 zu_sys_sim_kernel_mappings(void);
/* The next `count` output frames asked of the port are withheld by its rate control. */
void zu_sys_sim_withhold_output(const ZU_SYS_ChnPort_t *port, ZU_U32 count);
/* Input frames waiting at a port. */
ZU_U32 zu_sys_sim_queued_input(const ZU_SYS_ChnPort_t *port);
/* ZU_SYS_ChnInputPortGetBuf calls on a port that ended without a frame. */
ZU_U32 zu_sys_sim_input_misses(const ZU_SYS_ChnPort_t *port);
/* ZU_SYS_ChnInputPortGetBuf calls waiting on a port now. */
ZU_U32 zu_sys_sim_input_waits(const ZU_SYS_ChnPort_t *port);
/*
 * While held, ZU_SYS_ChnInputPortGetBuf on the port does not come back, even
 * past its time-out, as a caller slow to come back from the wait would not;
 * once released it ends as it would have.
 */
void zu_sys_sim_hold_input_wait(const ZU_SYS_ChnPort_t *port, int hold);
/*
 * Sets the board memory-map entry `name` (size 0 removes it). A reset brings
 * back the defaults: "mma_heap_name0" over the whole arena and
 * "E_EMAC_ID_CEVA", the DSP's 5 MiB at the arena's top.
 */
void zu_sys_sim_set_mmap_entry(const char *name, ZU_PHY addr, ZU_U32 size, ZU_U32 align,
                               ZU_U32 miu_no);

#ifdef __cplusplus
}
#endif

#endif /* ZU_SYS_SIM_H */
