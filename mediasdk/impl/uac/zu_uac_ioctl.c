/*
 * The audio bridge unit's handlers: each takes the module mutex (released
 * by its caller), prints its information line and runs the implementation.
 */
#include "zu_unit.h"

#include <linux/kernel.h>

#include "zu_device.h"
#include "zu_uac_impl.h"

static int ZU_UAC_IOCTL_Init(struct zu_call_context *ctx, void *record)
{
	zu_device_lock_module(ctx);
	ZU_INFO("<%s>", __func__);
	return ZU_UAC_IMPL_Init();
}

static int ZU_UAC_IOCTL_Exit(struct zu_call_context *ctx, void *record)
{
	zu_device_lock_module(ctx);
	ZU_INFO("<%s>", __func__);
	return ZU_UAC_IMPL_Exit();
}

#define UAC_DEV_HANDLER(name, action)                                          \
	static int ZU_UAC_IOCTL_##name(struct zu_call_context *ctx,            \
				       void *record)                           \
	{                                                                      \
		ZU_UAC_DevRec_t *rec = record;                                 \
                                                                               \
		zu_device_lock_module(ctx);                                    \
		ZU_INFO("<%s> Dev: %d.", __func__, rec->devId);                \
		return ZU_UAC_IMPL_##action(rec->devId);                       \
	}

#define UAC_ATTR_HANDLER(name, action)                                         \
	static int ZU_UAC_IOCTL_##name(struct zu_call_context *ctx,            \
				       void *record)                           \
	{                                                                      \
		ZU_UAC_PortAttrRec_t *rec = record;                            \
                                                                               \
		zu_device_lock_module(ctx);                                    \
		ZU_INFO("<%s> Dev: %d, Chn: %d Port: %d.", __func__,           \
			rec->devId, rec->chnId, rec->portId);                  \
		return ZU_UAC_IMPL_##action(rec->devId, rec->chnId,            \
					    rec->portId, &rec->u32Attr);       \
	}

UAC_DEV_HANDLER(OpenDevice, OpenDevice)
UAC_DEV_HANDLER(CloseDevice, CloseDevice)
UAC_DEV_HANDLER(StartDev, StartDev)
UAC_DEV_HANDLER(StopDev, StopDev)
UAC_ATTR_HANDLER(Get_CapturePortAttr, Get_CapturePortAttr)
UAC_ATTR_HANDLER(Get_PlaybackPortAttr, Get_PlaybackPortAttr)

const struct zu_ioctl_entry zu_unit_handlers[E_ZU_UAC_CMD_MAX] = {
	[E_ZU_UAC_INIT] = {ZU_UAC_IOCTL_Init, 0},
	[E_ZU_UAC_EXIT] = {ZU_UAC_IOCTL_Exit, 0},
	[E_ZU_UAC_OPEN_DEV] = {ZU_UAC_IOCTL_OpenDevice,
			       sizeof(ZU_UAC_DevRec_t)},
	[E_ZU_UAC_CLOSE_DEV] = {ZU_UAC_IOCTL_CloseDevice,
				sizeof(ZU_UAC_DevRec_t)},
	[E_ZU_UAC_GET_CAPTURE_PORT_ATTR] = {ZU_UAC_IOCTL_Get_CapturePortAttr,
					    sizeof(ZU_UAC_PortAttrRec_t)},
	[E_ZU_UAC_GET_PLAYBACK_PORT_ATTR] = {ZU_UAC_IOCTL_Get_PlaybackPortAttr,
					     sizeof(ZU_UAC_PortAttrRec_t)},
	[E_ZU_UAC_START_DEV] = {ZU_UAC_IOCTL_StartDev, sizeof(ZU_UAC_DevRec_t)},
	[E_ZU_UAC_STOP_DEV] = {ZU_UAC_IOCTL_StopDev, sizeof(ZU_UAC_DevRec_t)},
};

/* Clients are only announced: the unit is initialised by its commands. */
int zu_uac_process_init(struct zu_client *client)
{
	ZU_COMMON_Print("client [%d] connected\n", client->id);
	return 0;
}

int zu_uac_process_exit(struct zu_client *client)
{
	ZU_COMMON_Print("client [%d] disconnected\n", client->id);
	return 0;
}
