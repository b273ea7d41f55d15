/*
 * The frame every unit module is built on: the module's debug level, its
 * mutex and registration record, the handler lookup, the call that the
 * in-kernel API makes through a handler, and the diagnostic lines.
 * A unit supplies zu_unit.h (name, version, handler table, client
 * callbacks, and optionally ZU_UNIT_LOAD and ZU_UNIT_UNLOAD for what it
 * sets up beside its node at load).
 */
#ifndef ZU_DEVICE_H
#define ZU_DEVICE_H

#include <linux/mutex.h>

#include "zu_common.h"
#include "zu_sys_kapi.h"

zu_ioctl_handler ZU_DEVICE_WrapperFunction(unsigned int cmd);
unsigned int ZU_DEVICE_GetDebugLevel(void);
struct zu_device_record *ZU_DEVICE_Instance(void);
struct proc_dir_entry *ZU_DEVICE_GetSelfDir(void);

/*
 * Takes the module mutex for a handler that reads `size` bytes of its record
 * and leaves it in the call context; whoever called the handler releases
 * it. A record shorter than that, by the size the context's command word
 * carries, is refused with -EINVAL and nothing is locked.
 */
int zu_device_enter(struct zu_call_context *ctx, size_t size);
/* Runs the handler of `cmd` on `record` as zu_common does, lock included. */
int zu_device_call(unsigned int cmd, void *record);

#define ZU_DBG_LEVEL_ERR  0
#define ZU_DBG_LEVEL_WRN  1
#define ZU_DBG_LEVEL_INFO 2

/* An error logged on behalf of a caller: shared entry checks log as it. */
#define ZU_ERR_AT(func, line, fmt, ...)                                        \
	do {                                                                   \
		if (ZU_DEVICE_GetDebugLevel() > ZU_DBG_LEVEL_ERR)              \
			ZU_SYS_LOG_IMPL_PrintLog(                              \
				"\033[1;31m[ZU ERR ]: %s[%d]: " fmt "\033[0m", \
				func, line, ##__VA_ARGS__);                    \
	} while (0)
#define ZU_ERR(fmt, ...) ZU_ERR_AT(__func__, __LINE__, fmt, ##__VA_ARGS__)
#define ZU_WRN(fmt, ...)                                                       \
	do {                                                                   \
		if (ZU_DEVICE_GetDebugLevel() > ZU_DBG_LEVEL_WRN)              \
			ZU_SYS_LOG_IMPL_PrintLog(                              \
				"\033[1;33m[ZU WRN ]: %s[%d]: " fmt "\033[0m", \
				__func__, __LINE__, ##__VA_ARGS__);            \
	} while (0)
#define ZU_INFO(fmt, ...)                                                      \
	do {                                                                   \
		if (ZU_DEVICE_GetDebugLevel() > ZU_DBG_LEVEL_INFO)             \
			ZU_SYS_LOG_IMPL_PrintLog(                              \
				"\033[1;32m[ZU INFO]:%s[%d]: " fmt "\033[0m",  \
				__func__, __LINE__, ##__VA_ARGS__);            \
	} while (0)

#endif /* ZU_DEVICE_H */
