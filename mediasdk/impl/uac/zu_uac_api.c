/*
 * The audio bridge unit's in-kernel API: each function builds the call
 * record as a user library would and runs it through the unit's handler.
 */
#include "zu_uac.h"

#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/string.h>

#include "zu_device.h"

/* Offers the unit's eight commands as exported kernel functions. The device and attribute calls
   fill a zeroed record on the stack, Init and Exit pass NULL, and zu_device_call gets it with the
   same command word that the node takes. Its result goes back to the caller unchanged, so refusals
   look alike on both routes. */
static ZU_S32 uac_dev_call(unsigned int cmd, ZU_UAC_DEV devId)
{
	ZU_UAC_DevRec_t rec;

	memset(&rec, 0, sizeof(rec));
	rec.devId = devId;
	return zu_device_call(cmd, &rec);
}

/* The record is read back after the call, and the word is stored only on 0 and only through a
   non-null pointer. On failure the caller's variable keeps its old value. */
static ZU_S32 uac_attr_call(unsigned int cmd, ZU_UAC_DEV devId,
			    ZU_UAC_CHN chnId, ZU_U32 *pu32Attr)
{
	ZU_UAC_PortAttrRec_t rec;
	ZU_S32 rc;

	memset(&rec, 0, sizeof(rec));
	rec.devId = devId;
	rec.chnId = chnId;
	rec.portId = 0;
	rc = zu_device_call(cmd, &rec);
	if (rc == ZU_UAC_SUCCESS && pu32Attr)
		*pu32Attr = rec.u32Attr;
	return rc;
}

ZU_S32 ZU_UAC_Init(void)
{
	return zu_device_call(ZU_UAC_CMD_INIT, NULL);
}
EXPORT_SYMBOL(ZU_UAC_Init);

ZU_S32 ZU_UAC_Exit(void)
{
	return zu_device_call(ZU_UAC_CMD_EXIT, NULL);
}
EXPORT_SYMBOL(ZU_UAC_Exit);

ZU_S32 ZU_UAC_OpenDevice(ZU_UAC_DEV devId)
{
	return uac_dev_call(ZU_UAC_CMD_OPEN_DEV, devId);
}
EXPORT_SYMBOL(ZU_UAC_OpenDevice);

ZU_S32 ZU_UAC_CloseDevice(ZU_UAC_DEV devId)
{
	return uac_dev_call(ZU_UAC_CMD_CLOSE_DEV, devId);
}
EXPORT_SYMBOL(ZU_UAC_CloseDevice);

ZU_S32 ZU_UAC_StartDev(ZU_UAC_DEV devId)
{
	return uac_dev_call(ZU_UAC_CMD_START_DEV, devId);
}
EXPORT_SYMBOL(ZU_UAC_StartDev);

ZU_S32 ZU_UAC_StopDev(ZU_UAC_DEV devId)
{
	return uac_dev_call(ZU_UAC_CMD_STOP_DEV, devId);
}
EXPORT_SYMBOL(ZU_UAC_StopDev);

ZU_S32 ZU_UAC_GetCapturePortAttr(ZU_UAC_DEV devId, ZU_UAC_CHN chnId,
				 ZU_U32 *pu32Attr)
{
	return uac_attr_call(ZU_UAC_CMD_GET_CAPTURE_PORT_ATTR, devId, chnId,
			     pu32Attr);
}
EXPORT_SYMBOL(ZU_UAC_GetCapturePortAttr);

ZU_S32 ZU_UAC_GetPlaybackPortAttr(ZU_UAC_DEV devId, ZU_UAC_CHN chnId,
				  ZU_U32 *pu32Attr)
{
	return uac_attr_call(ZU_UAC_CMD_GET_PLAYBACK_PORT_ATTR, devId, chnId,
			     pu32Attr);
}
EXPORT_SYMBOL(ZU_UAC_GetPlaybackPortAttr);
