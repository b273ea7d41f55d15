/*
 * The audio bridge unit's handlers: each takes the module mutex (released
 * by its caller), prints its information line and runs the implementation.
 */
#include "zu_unit.h"

#include <linux/kernel.h>

#include "zu_device.h"
#include "zu_ioctl_handler.h"
#include "zu_uac_impl.h"

ZU_IOCTL_HANDLER(ZU_UAC_IOCTL_Init, ZU_UAC_IMPL_Init)
ZU_IOCTL_HANDLER(ZU_UAC_IOCTL_Exit, ZU_UAC_IMPL_Exit)

#define UAC_DEV_HANDLER(action)                                                \
	ZU_IOCTL_DEV_HANDLER(ZU_UAC_IOCTL_##action, ZU_UAC_DevRec_t,           \
			     ZU_UAC_IMPL_##action)
#define UAC_ATTR_HANDLER(action)                                               \
	ZU_IOCTL_ATTR_HANDLER(ZU_UAC_IOCTL_##action, ZU_UAC_PortAttrRec_t,     \
			      ZU_UAC_IMPL_##action, u32Attr)

UAC_DEV_HANDLER(OpenDevice)
UAC_DEV_HANDLER(CloseDevice)
UAC_DEV_HANDLER(StartDev)
UAC_DEV_HANDLER(StopDev)
UAC_ATTR_HANDLER(Get_CapturePortAttr)
UAC_ATTR_HANDLER(Get_PlaybackPortAttr)

const zu_ioctl_handler zu_unit_handlers[E_ZU_UAC_CMD_MAX] = {
	[E_ZU_UAC_INIT] = ZU_UAC_IOCTL_Init,
	[E_ZU_UAC_EXIT] = ZU_UAC_IOCTL_Exit,
	[E_ZU_UAC_OPEN_DEV] = ZU_UAC_IOCTL_OpenDevice,
	[E_ZU_UAC_CLOSE_DEV] = ZU_UAC_IOCTL_CloseDevice,
	[E_ZU_UAC_GET_CAPTURE_PORT_ATTR] = ZU_UAC_IOCTL_Get_CapturePortAttr,
	[E_ZU_UAC_GET_PLAYBACK_PORT_ATTR] = ZU_UAC_IOCTL_Get_PlaybackPortAttr,
	[E_ZU_UAC_START_DEV] = ZU_UAC_IOCTL_StartDev,
	[E_ZU_UAC_STOP_DEV] = ZU_UAC_IOCTL_StopDev,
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
