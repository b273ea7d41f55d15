/*
 * The warp unit's handlers: each takes the module mutex (released by its
 * caller), prints its information line and runs the implementation.
 */
#include "zu_unit.h"

#include <linux/kernel.h>

#include "zu_device.h"
#include "zu_ioctl_handler.h"
#include "zu_warp_impl.h"

/* These two operations work on the whole unit and take no ids, so their macro is given no record
   type. */
ZU_IOCTL_HANDLER(ZU_WARP_IOCTL_Init, ZU_WARP_IMPL_Init)
ZU_IOCTL_HANDLER(ZU_WARP_IOCTL_DeInit, ZU_WARP_IMPL_DeInit)

#define WARP_DEV_HANDLER(action)                                               \
	ZU_IOCTL_DEV_HANDLER(ZU_WARP_IOCTL_##action, ZU_WARP_DevRec_t,         \
			     ZU_WARP_IMPL_##action)
#define WARP_CHN_HANDLER(action)                                               \
	ZU_IOCTL_CHN_HANDLER(ZU_WARP_IOCTL_##action, ZU_WARP_ChnRec_t,         \
			     ZU_WARP_IMPL_##action)
#define WARP_PORT_HANDLER(action)                                              \
	ZU_IOCTL_PORT_HANDLER(ZU_WARP_IOCTL_##action, ZU_WARP_PortRec_t,       \
			      ZU_WARP_IMPL_##action)
#define WARP_ATTR_HANDLER(action, rec_type)                                    \
	ZU_IOCTL_ATTR_HANDLER(ZU_WARP_IOCTL_##action, rec_type,                \
			      ZU_WARP_IMPL_##action, stAttr)

WARP_DEV_HANDLER(CreateDevice)
WARP_DEV_HANDLER(DestroyDevice)
WARP_DEV_HANDLER(StartDev)
WARP_DEV_HANDLER(StopDev)
WARP_CHN_HANDLER(DestroyChannel)
WARP_CHN_HANDLER(TriggerChannel)
WARP_CHN_HANDLER(EnableChannel)
WARP_CHN_HANDLER(DisableChannel)
WARP_PORT_HANDLER(EnableInputPort)
WARP_PORT_HANDLER(DisableInputPort)
WARP_PORT_HANDLER(EnableOutputPort)
WARP_PORT_HANDLER(DisableOutputPort)
WARP_ATTR_HANDLER(SetOutputPortAttr, ZU_WARP_OutputPortAttrRec_t)
WARP_ATTR_HANDLER(GetOutputPortAttr, ZU_WARP_OutputPortAttrRec_t)
WARP_ATTR_HANDLER(SetInputPortAttr, ZU_WARP_InputPortAttrRec_t)
WARP_ATTR_HANDLER(GetInputPortAttr, ZU_WARP_InputPortAttrRec_t)

static int ZU_WARP_IOCTL_CreateChannel(struct zu_call_context *ctx,
				       void *record)
{
	/* Written out because the record carries phyAddr after the two ids, a value the channel macro
	   is not told about. */
	ZU_WARP_CreateChannel_t *rec = record;

	/* The expected record size goes in with the context, and a nonzero answer ends the call before
	   any field of the record is read. Neither return path unlocks, because the caller releases
	   the mutex. */
	if (zu_device_enter(ctx, sizeof(*rec)))
		return -EINVAL;
	/* Printed before the operation runs, so the line appears even when the creation then fails.
	   The 0x%llx format relies on ZU_PHY being unsigned long long. */
	ZU_INFO("<%s> Dev: %d, Chn: %d Phy: 0x%llx.", __func__, rec->devId,
		rec->chnId, rec->phyAddr);
	/* The implementation's result is returned unchanged, so the unit's own result codes reach the
	   caller, while -EINVAL stands for a call refused on entry. */
	return ZU_WARP_IMPL_CreateChannel(rec->devId, rec->chnId, rec->phyAddr);
}

/* Pastes the action onto the handler prefix, so WARP_ENTRY(E_ZU_WARP_STARTDEV, StartDev) becomes
   [E_ZU_WARP_STARTDEV] = ZU_WARP_IOCTL_StartDev. A misspelt action therefore fails to compile. */
#define WARP_ENTRY(nr, action) [nr] = ZU_WARP_IOCTL_##action

/* Indexed by command number through designated initializers, so the order of the lines does not
   matter. A number below E_ZU_WARP_CMD_MAX without an entry would hold a null pointer, so a new
   command needs both its enum value and a line here. */
const zu_ioctl_handler zu_unit_handlers[E_ZU_WARP_CMD_MAX] = {
	WARP_ENTRY(E_ZU_WARP_INIT, Init),
	WARP_ENTRY(E_ZU_WARP_DEINIT, DeInit),
	WARP_ENTRY(E_ZU_WARP_CREATE_DEV, CreateDevice),
	WARP_ENTRY(E_ZU_WARP_DESTROY_DEV, DestroyDevice),
	WARP_ENTRY(E_ZU_WARP_STARTDEV, StartDev),
	WARP_ENTRY(E_ZU_WARP_STOPDEV, StopDev),
	WARP_ENTRY(E_ZU_WARP_CREATE_CHN, CreateChannel),
	WARP_ENTRY(E_ZU_WARP_DESTROY_CHN, DestroyChannel),
	WARP_ENTRY(E_ZU_WARP_TRIGGER_CHN, TriggerChannel),
	WARP_ENTRY(E_ZU_WARP_ENABLECHANNEL, EnableChannel),
	WARP_ENTRY(E_ZU_WARP_DISABLECHANNEL, DisableChannel),
	WARP_ENTRY(E_ZU_WARP_ENABLEINPUTPORT, EnableInputPort),
	WARP_ENTRY(E_ZU_WARP_DISABLEINPUTPORT, DisableInputPort),
	WARP_ENTRY(E_ZU_WARP_ENABLEOUTPUTPORT, EnableOutputPort),
	WARP_ENTRY(E_ZU_WARP_DISABLEOUTPUTPORT, DisableOutputPort),
	WARP_ENTRY(E_ZU_WARP_SETOUTPUTPORTATTR, SetOutputPortAttr),
	WARP_ENTRY(E_ZU_WARP_GETOUTPUTPORTATTR, GetOutputPortAttr),
	WARP_ENTRY(E_ZU_WARP_SETINPUTPORTATTR, SetInputPortAttr),
	WARP_ENTRY(E_ZU_WARP_GETINPUTPORTATTR, GetInputPortAttr),
};

/* Runs the same initialisation as the Init command, and its result becomes the result of the
   connection hook. */
int zu_wrap_process_init(struct zu_client *client)
{
	ZU_COMMON_Print("client [%d] connected\n", client->id);
	return ZU_WARP_IMPL_Init();
}

/* The counterpart of the connection hook. It runs DeInit whether or not the client has already
   sent the DeInit command, so the implementation can see more than one call per client. */
int zu_wrap_process_exit(struct zu_client *client)
{
	ZU_COMMON_Print("client [%d] disconnected\n", client->id);
	return ZU_WARP_IMPL_DeInit();
}
