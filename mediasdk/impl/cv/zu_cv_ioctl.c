/*
 * The computer-vision unit's handlers: each takes the module mutex
 * (released by its caller), prints its information line and runs the
 * implementation.
 */
#include "zu_unit.h"

#include <linux/kernel.h>

#include "zu_device.h"
#include "zu_ioctl_handler.h"
#include "zu_cv_impl.h"

/* Connects command numbers to the implementation: macros generate a handler for each command but
   one, and a table indexed by command number holds them all. The last two functions tie the unit's
   life to its clients, and zu_unit.h names them as the open and close hooks. */
ZU_IOCTL_HANDLER(ZU_CV_IOCTL_Init, ZU_CV_IMPL_Init)
ZU_IOCTL_HANDLER(ZU_CV_IOCTL_DeInit, ZU_CV_IMPL_DeInit)

#define CV_DEV_HANDLER(action)                                                 \
	ZU_IOCTL_DEV_HANDLER(ZU_CV_IOCTL_##action, ZU_CV_DevRec_t,             \
			     ZU_CV_IMPL_##action)
#define CV_CHN_HANDLER(action, rec_type)                                       \
	ZU_IOCTL_CHN_HANDLER(ZU_CV_IOCTL_##action, rec_type,                   \
			     ZU_CV_IMPL_##action)
#define CV_ATTR_HANDLER(action, rec_type)                                      \
	ZU_IOCTL_ATTR_HANDLER(ZU_CV_IOCTL_##action, rec_type,                  \
			      ZU_CV_IMPL_##action, stAttr)

CV_DEV_HANDLER(CreateDevice)
CV_DEV_HANDLER(DestroyDevice)
CV_CHN_HANDLER(CreateChannel, ZU_CV_CreateChannel_t)
CV_CHN_HANDLER(DestroyChannel, ZU_CV_DestroyChannel_t)
CV_ATTR_HANDLER(SetInputPortAttr, ZU_CV_InputPortAttrRec_t)
CV_ATTR_HANDLER(GetInputPortAttr, ZU_CV_InputPortAttrRec_t)
CV_ATTR_HANDLER(SetOutputPortAttr, ZU_CV_OutputPortAttrRec_t)
CV_ATTR_HANDLER(GetOutputPortAttr, ZU_CV_OutputPortAttrRec_t)

static int ZU_CV_IOCTL_GetCdnnCfgBuf(struct zu_call_context *ctx, void *record)
{
	ZU_CV_GetCdnnCfgBuf_t *rec = record;

	/* The record is read only after this call succeeds; a failure becomes -EINVAL. */
	if (zu_device_enter(ctx, sizeof(*rec)))
		return -EINVAL;
	ZU_INFO("<%s> Size: 0x%x.", __func__, rec->u32Size);
	return ZU_CV_IMPL_GetCdnnCfgBuf(rec);
}

/* Pastes the action onto the handler prefix, so the name must match the one the handler macros
   generate. */
#define CV_ENTRY(nr, action) [nr] = ZU_CV_IOCTL_##action

/* Designated indices bind each handler to its command, so the order of the lines does not matter.
   A command number without a line here would hold NULL. */
const zu_ioctl_handler zu_unit_handlers[E_ZU_CV_CMD_MAX] = {
	CV_ENTRY(E_ZU_CV_INIT, Init),
	CV_ENTRY(E_ZU_CV_DEINIT, DeInit),
	CV_ENTRY(E_ZU_CV_CREATE_DEV, CreateDevice),
	CV_ENTRY(E_ZU_CV_DESTROY_DEV, DestroyDevice),
	CV_ENTRY(E_ZU_CV_CREATE_CHN, CreateChannel),
	CV_ENTRY(E_ZU_CV_DESTROY_CHN, DestroyChannel),
	CV_ENTRY(E_ZU_CV_SETINPUTPORTATTR, SetInputPortAttr),
	CV_ENTRY(E_ZU_CV_GETINPUTPORTATTR, GetInputPortAttr),
	CV_ENTRY(E_ZU_CV_SETOUTPUTPORTATTR, SetOutputPortAttr),
	CV_ENTRY(E_ZU_CV_GETOUTPUTPORTATTR, GetOutputPortAttr),
	CV_ENTRY(E_ZU_CV_GET_CDNN_CFG_BUF, GetCdnnCfgBuf),
};

/* Runs the same initialisation as the init command, so it returns ZU_CV_ERR_INITED if the unit is
   already up. */
int zu_cv_process_init(struct zu_client *client)
{
	ZU_COMMON_Print("client [%d] connected\n", client->id);
	return ZU_CV_IMPL_Init();
}

int zu_cv_process_exit(struct zu_client *client)
{
	ZU_COMMON_Print("client [%d] disconnected\n", client->id);
	/* De-initialisation is refused with ZU_CV_ERR_NOT_CLOSED while the device is still created,
	   and that code is returned. */
	return ZU_CV_IMPL_DeInit();
}
