/*
 * The warp unit's in-kernel API: each function builds the call record as
 * the user library does and runs it through the unit's handler.
 */
#include "zu_warp.h"

#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/string.h>

#include "zu_device.h"

/* The four device commands share this body. The record lives on this stack frame, so it is valid
   only until zu_device_call returns, and the handler's code goes back to the caller unchanged. */
static ZU_S32 warp_dev_call(unsigned int cmd, ZU_WARP_DEV devId)
{
	ZU_WARP_DevRec_t rec;

	/* Zeroing first gives padding and any field not assigned below a known value instead of
	   leftover kernel stack. */
	memset(&rec, 0, sizeof(rec));
	rec.devId = devId;
	return zu_device_call(cmd, &rec);
}

/* Carries the commands that need a device and a channel id but no further data: trigger, destroy,
   enable and disable. Creating a channel also needs a physical address, so _ZU_WARP_CreateChannel
   fills its own record type. */
static ZU_S32 warp_chn_call(unsigned int cmd, ZU_WARP_DEV devId,
			    ZU_WARP_CHN chnId)
{
	ZU_WARP_ChnRec_t rec;

	memset(&rec, 0, sizeof(rec));
	rec.devId = devId;
	rec.chnId = chnId;
	return zu_device_call(cmd, &rec);
}

/* Used by the four port switches. The ids are not checked at this level; they are only copied into
   the record. */
static ZU_S32 warp_port_call(unsigned int cmd, ZU_WARP_DEV devId,
			     ZU_WARP_CHN chnId, ZU_WARP_PORT portId)
{
	ZU_WARP_PortRec_t rec;

	memset(&rec, 0, sizeof(rec));
	rec.devId = devId;
	rec.chnId = chnId;
	rec.portId = portId;
	return zu_device_call(cmd, &rec);
}

ZU_S32 ZU_WARP_CreateDevice(ZU_WARP_DEV devId)
{
	return warp_dev_call(ZU_WARP_CMD_CREATE_DEV, devId);
}
EXPORT_SYMBOL(ZU_WARP_CreateDevice);

ZU_S32 ZU_WARP_DestroyDevice(ZU_WARP_DEV devId)
{
	return warp_dev_call(ZU_WARP_CMD_DESTROY_DEV, devId);
}
EXPORT_SYMBOL(ZU_WARP_DestroyDevice);

ZU_S32 ZU_WARP_StartDev(ZU_WARP_DEV devId)
{
	return warp_dev_call(ZU_WARP_CMD_STARTDEV, devId);
}
EXPORT_SYMBOL(ZU_WARP_StartDev);

ZU_S32 ZU_WARP_StopDev(ZU_WARP_DEV devId)
{
	return warp_dev_call(ZU_WARP_CMD_STOPDEV, devId);
}
EXPORT_SYMBOL(ZU_WARP_StopDev);

/* Both trace lines are printed whatever the outcome, because the result is kept in rc and returned
   after the second one. */
ZU_S32 ZU_WARP_TriggerChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	ZU_S32 rc;

	ZU_INFO("%s Function In\n", __func__);
	rc = warp_chn_call(ZU_WARP_CMD_TRIGGER_CHN, devId, chnId);
	ZU_INFO("%s Function Exit\n", __func__);
	return rc;
}
EXPORT_SYMBOL(ZU_WARP_TriggerChannel);

/* Forms the whole body of an attribute function. It relies on the enclosing function naming its
   parameters devId, chnId, portId and pstAttr, and it returns from that function. With copy_back 0
   the caller's attributes are copied into the record before the call; with 1 the record goes in
   zeroed apart from the ids and is copied out only when the call succeeds, so a failed get leaves
   *pstAttr as it was. A null pstAttr is refused before any call, after the entry trace but without
   the exit trace. Being a macro, it makes __func__ print the enclosing function's name. */
#define WARP_ATTR_CALL(cmd, rec_type, copy_back)                               \
	do {                                                                   \
		rec_type rec;                                                  \
		ZU_S32 rc;                                                     \
                                                                               \
		ZU_INFO("%s Function In\n", __func__);                         \
		if (!pstAttr)                                                  \
			return ZU_WARP_ERR(E_ZU_ERR_NULL_PTR);                 \
		memset(&rec, 0, sizeof(rec));                                  \
		rec.devId = devId;                                             \
		rec.chnId = chnId;                                             \
		rec.portId = portId;                                           \
		if (!(copy_back))                                              \
			rec.stAttr = *pstAttr;                                 \
		rc = zu_device_call(cmd, &rec);                                \
		if ((copy_back) && rc == ZU_WARP_SUCCESS)                      \
			*pstAttr = rec.stAttr;                                 \
		ZU_INFO("%s Function Exit\n", __func__);                       \
		return rc;                                                     \
	} while (0)

/* Passes copy_back 0, so *pstAttr is only read and can be reused as soon as this returns. */
ZU_S32 ZU_WARP_SetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				ZU_WARP_PORT portId,
				ZU_WARP_InputPortAttr_t *pstAttr)
{
	WARP_ATTR_CALL(ZU_WARP_CMD_SETINPUTPORTATTR, ZU_WARP_InputPortAttrRec_t,
		       0);
}
EXPORT_SYMBOL(ZU_WARP_SetInputPortAttr);

/* Passes copy_back 1. Read *pstAttr only after a return of ZU_WARP_SUCCESS. */
ZU_S32 ZU_WARP_GetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				ZU_WARP_PORT portId,
				ZU_WARP_InputPortAttr_t *pstAttr)
{
	WARP_ATTR_CALL(ZU_WARP_CMD_GETINPUTPORTATTR, ZU_WARP_InputPortAttrRec_t,
		       1);
}
EXPORT_SYMBOL(ZU_WARP_GetInputPortAttr);

/* Same path as the input setter, but with the output record type, whose stAttr must match the type
   pstAttr points to for the structure assignment to compile. */
ZU_S32 ZU_WARP_SetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				 ZU_WARP_PORT portId,
				 ZU_WARP_OutputPortAttr_t *pstAttr)
{
	WARP_ATTR_CALL(ZU_WARP_CMD_SETOUTPUTPORTATTR,
		       ZU_WARP_OutputPortAttrRec_t, 0);
}
EXPORT_SYMBOL(ZU_WARP_SetOutputPortAttr);

/* As with the input getter, the caller's structure is written on success only. */
ZU_S32 ZU_WARP_GetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				 ZU_WARP_PORT portId,
				 ZU_WARP_OutputPortAttr_t *pstAttr)
{
	WARP_ATTR_CALL(ZU_WARP_CMD_GETOUTPUTPORTATTR,
		       ZU_WARP_OutputPortAttrRec_t, 1);
}
EXPORT_SYMBOL(ZU_WARP_GetOutputPortAttr);

/*
 * The channel and its configuration buffer belong to user space: kernel
 * callers are answered with success and nothing happens.
 */
ZU_S32 ZU_WARP_CreateChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	/* The ids are ignored, even ones out of range, so success here does not mean that a channel
	   exists. In this file _ZU_WARP_CreateChannel is what issues the create command. */
	return ZU_WARP_SUCCESS;
}
EXPORT_SYMBOL(ZU_WARP_CreateChannel);

ZU_S32 ZU_WARP_DestroyChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	return ZU_WARP_SUCCESS;
}
EXPORT_SYMBOL(ZU_WARP_DestroyChannel);

ZU_S32 ZU_WARP_SetChnConfig(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
			    ZU_WARP_Config_t *pstConfig)
{
	return ZU_WARP_SUCCESS;
}
EXPORT_SYMBOL(ZU_WARP_SetChnConfig);

/* pstConfig is neither checked nor written: after the success code it still holds what the caller
   put there. */
ZU_S32 ZU_WARP_GetChnConfig(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
			    ZU_WARP_Config_t *pstConfig)
{
	return ZU_WARP_SUCCESS;
}
EXPORT_SYMBOL(ZU_WARP_GetChnConfig);

/* The same commands for code inside the module. */
ZU_S32 _ZU_WARP_CreateChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
			      ZU_PHY phyAddr);
/* None of these underscore functions has an EXPORT_SYMBOL, so separately loaded modules cannot
   link against them. */
ZU_S32 _ZU_WARP_DestroyChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 _ZU_WARP_EnableChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 _ZU_WARP_DisableChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 _ZU_WARP_EnableInputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				ZU_WARP_PORT portId);
ZU_S32 _ZU_WARP_DisableInputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				 ZU_WARP_PORT portId);
ZU_S32 _ZU_WARP_EnableOutputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				 ZU_WARP_PORT portId);
ZU_S32 _ZU_WARP_DisableOutputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				  ZU_WARP_PORT portId);

/* Unlike the exported function of similar name, this one does reach the handler. phyAddr is the
   physical address of the configuration buffer and is passed on as given. */
ZU_S32 _ZU_WARP_CreateChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
			      ZU_PHY phyAddr)
{
	ZU_WARP_CreateChannel_t rec;

	memset(&rec, 0, sizeof(rec));
	rec.devId = devId;
	rec.chnId = chnId;
	rec.phyAddr = phyAddr;
	return zu_device_call(ZU_WARP_CMD_CREATE_CHN, &rec);
}

/* Issues the real destroy command, whereas the exported ZU_WARP_DestroyChannel returns success
   without a call. */
ZU_S32 _ZU_WARP_DestroyChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	return warp_chn_call(ZU_WARP_CMD_DESTROY_CHN, devId, chnId);
}

ZU_S32 _ZU_WARP_EnableChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	return warp_chn_call(ZU_WARP_CMD_ENABLECHANNEL, devId, chnId);
}

ZU_S32 _ZU_WARP_DisableChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	return warp_chn_call(ZU_WARP_CMD_DISABLECHANNEL, devId, chnId);
}

/* The input and output switches differ only in the command code; the record layout is the same for
   all four. */
ZU_S32 _ZU_WARP_EnableInputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				ZU_WARP_PORT portId)
{
	return warp_port_call(ZU_WARP_CMD_ENABLEINPUTPORT, devId, chnId,
			      portId);
}

ZU_S32 _ZU_WARP_DisableInputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				 ZU_WARP_PORT portId)
{
	return warp_port_call(ZU_WARP_CMD_DISABLEINPUTPORT, devId, chnId,
			      portId);
}

ZU_S32 _ZU_WARP_EnableOutputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				 ZU_WARP_PORT portId)
{
	return warp_port_call(ZU_WARP_CMD_ENABLEOUTPUTPORT, devId, chnId,
			      portId);
}

ZU_S32 _ZU_WARP_DisableOutputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				  ZU_WARP_PORT portId)
{
	return warp_port_call(ZU_WARP_CMD_DISABLEOUTPUTPORT, devId, chnId,
			      portId);
}
