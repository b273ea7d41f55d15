/*
 * Handler bodies the units share: each refuses a record shorter than its
 * own, takes the module mutex (released by its caller), prints its
 * information line and runs the implementation.
 */
#ifndef ZU_IOCTL_HANDLER_H
#define ZU_IOCTL_HANDLER_H

#include "zu_device.h"

/* Passes 0 as the record size, so no record is too short for it and `record` is never read. If
   zu_device_enter fails, nothing is locked and impl() does not run; otherwise the mutex is still
   held when the handler returns. */
#define ZU_IOCTL_HANDLER(fn, impl)                                             \
	static int fn(struct zu_call_context *ctx, void *record)               \
	{                                                                      \
		if (zu_device_enter(ctx, 0))                                   \
			return -EINVAL;                                        \
		ZU_INFO("<%s>", __func__);                                     \
		return impl();                                                 \
	}

/* The size check has to come before any use of `rec`, because both the information line and impl
   read devId from it. rec_type therefore needs a devId member that prints as %d. The handler
   returns what impl returns, with the mutex still held for the caller to release. */
#define ZU_IOCTL_DEV_HANDLER(fn, rec_type, impl)                               \
	static int fn(struct zu_call_context *ctx, void *record)               \
	{                                                                      \
		rec_type *rec = record;                                        \
                                                                               \
		if (zu_device_enter(ctx, sizeof(*rec)))                        \
			return -EINVAL;                                        \
		ZU_INFO("<%s> Dev: %d.", __func__, rec->devId);                \
		return impl(rec->devId);                                       \
	}

/* As the device form, with chnId read as well. __func__ expands inside the generated function, so
   the line carries the name given as `fn`: for ZU_CV_IOCTL_DestroyChannel on device 0 and channel
   5 it reads "<ZU_CV_IOCTL_DestroyChannel> Dev: 0, Chn: 5.". The ids are not range-checked here;
   impl receives them as the record holds them. */
#define ZU_IOCTL_CHN_HANDLER(fn, rec_type, impl)                               \
	static int fn(struct zu_call_context *ctx, void *record)               \
	{                                                                      \
		rec_type *rec = record;                                        \
                                                                               \
		if (zu_device_enter(ctx, sizeof(*rec)))                        \
			return -EINVAL;                                        \
		ZU_INFO("<%s> Dev: %d, Chn: %d.", __func__, rec->devId,        \
			rec->chnId);                                           \
		return impl(rec->devId, rec->chnId);                           \
	}

/* Extra arguments follow the port id; `rec` names the caller's record. */
#define ZU_IOCTL_PORT_HANDLER(fn, rec_type, impl, ...)                         \
	static int fn(struct zu_call_context *ctx, void *record)               \
	{                                                                      \
		rec_type *rec = record;                                        \
                                                                               \
		if (zu_device_enter(ctx, sizeof(*rec)))                        \
			return -EINVAL;                                        \
		ZU_INFO("<%s> Dev: %d, Chn: %d Port: %d.", __func__,           \
			rec->devId, rec->chnId, rec->portId);                  \
		return impl(rec->devId, rec->chnId, rec->portId,               \
			    ##__VA_ARGS__);                                    \
	}

/* A port handler whose implementation also takes the record's attribute. */
#define ZU_IOCTL_ATTR_HANDLER(fn, rec_type, impl, attr)                        \
	ZU_IOCTL_PORT_HANDLER(fn, rec_type, impl, &rec->attr)

#endif /* ZU_IOCTL_HANDLER_H */
