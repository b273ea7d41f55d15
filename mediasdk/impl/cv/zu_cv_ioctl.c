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

	zu_device_lock_module(ctx);
	ZU_INFO("<%s> Size: 0x%x.", __func__, rec->u32Size);
	return ZU_CV_IMPL_GetCdnnCfgBuf(rec);
}

#define CV_ENTRY(nr, action, rec_type)                                         \
	[nr] = {ZU_CV_IOCTL_##action, sizeof(rec_type)}

const struct zu_ioctl_entry zu_unit_handlers[E_ZU_CV_CMD_MAX] = {
	[E_ZU_CV_INIT] = {ZU_CV_IOCTL_Init, 0},
	[E_ZU_CV_DEINIT] = {ZU_CV_IOCTL_DeInit, 0},
	CV_ENTRY(E_ZU_CV_CREATE_DEV, CreateDevice, ZU_CV_DevRec_t),
	CV_ENTRY(E_ZU_CV_DESTROY_DEV, DestroyDevice, ZU_CV_DevRec_t),
	CV_ENTRY(E_ZU_CV_CREATE_CHN, CreateChannel, ZU_CV_CreateChannel_t),
	CV_ENTRY(E_ZU_CV_DESTROY_CHN, DestroyChannel, ZU_CV_DestroyChannel_t),
	CV_ENTRY(E_ZU_CV_SETINPUTPORTATTR, SetInputPortAttr,
		 ZU_CV_InputPortAttrRec_t),
	CV_ENTRY(E_ZU_CV_GETINPUTPORTATTR, GetInputPortAttr,
		 ZU_CV_InputPortAttrRec_t),
	CV_ENTRY(E_ZU_CV_SETOUTPUTPORTATTR, SetOutputPortAttr,
		 ZU_CV_OutputPortAttrRec_t),
	CV_ENTRY(E_ZU_CV_GETOUTPUTPORTATTR, GetOutputPortAttr,
		 ZU_CV_OutputPortAttrRec_t),
	CV_ENTRY(E_ZU_CV_GET_CDNN_CFG_BUF, GetCdnnCfgBuf,
		 ZU_CV_GetCdnnCfgBuf_t),
};

int zu_cv_process_init(struct zu_client *client)
{
	ZU_COMMON_Print("client [%d] connected\n", client->id);
	return ZU_CV_IMPL_Init();
}

int zu_cv_process_exit(struct zu_client *client)
{
	ZU_COMMON_Print("client [%d] disconnected\n", client->id);
	return ZU_CV_IMPL_DeInit();
}
