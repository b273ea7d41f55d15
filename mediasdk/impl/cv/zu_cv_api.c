/*
 * The computer-vision unit's commands for kernel code: each function checks
 * the ids, builds the call record as the user library does and runs it
 * through the unit's handler. Not exported: the DSP is driven from user
 * space.
 */
#include "zu_cv.h"

#include <linux/kernel.h>
#include <linux/string.h>

#include "zu_device.h"

/* Funnels the device and channel commands through two helpers and the four port attribute commands
   through one macro, which differ in the record type and the fields they fill. Each path ends in
   zu_device_call, whose result goes back to the caller unchanged, except in ZU_CV_GetCdnnCfgBuf,
   which folds failures into ZU_CV_ERR_FAILED. No state is kept here: whether a device or channel
   exists is decided behind the handler. */
static bool cv_ids_valid(ZU_CV_DEV devId, ZU_CV_CHN chnId)
{
	return devId < ZU_CV_MAX_DEV_NUM && chnId < ZU_CV_MAX_CHN_NUM;
}

static ZU_S32 cv_dev_call(unsigned int cmd, ZU_CV_DEV devId)
{
	ZU_CV_DevRec_t rec;

	/* A device command has no channel, so 0 stands in to reuse the shared check. */
	if (!cv_ids_valid(devId, 0))
		return ZU_CV_ERR_ILLEGAL_PARAM;
	memset(&rec, 0, sizeof(rec));
	rec.devId = devId;
	return zu_device_call(cmd, &rec);
}

/* The create record also carries the destroy command, whose handler is declared with
   ZU_CV_DestroyChannel_t, so the two layouts must stay the same. */
static ZU_S32 cv_chn_call(unsigned int cmd, ZU_CV_DEV devId, ZU_CV_CHN chnId)
{
	ZU_CV_CreateChannel_t rec;

	if (!cv_ids_valid(devId, chnId))
		return ZU_CV_ERR_ILLEGAL_PARAM;
	memset(&rec, 0, sizeof(rec));
	rec.devId = devId;
	rec.chnId = chnId;
	return zu_device_call(cmd, &rec);
}

ZU_S32 ZU_CV_CreateDev(ZU_CV_DEV devId)
{
	return cv_dev_call(ZU_CV_CMD_CREATE_DEV, devId);
}

ZU_S32 ZU_CV_DestroyDev(ZU_CV_DEV devId)
{
	return cv_dev_call(ZU_CV_CMD_DESTROY_DEV, devId);
}

ZU_S32 ZU_CV_CreateChn(ZU_CV_DEV devId, ZU_CV_CHN chnId)
{
	return cv_chn_call(ZU_CV_CMD_CREATE_CHN, devId, chnId);
}

ZU_S32 ZU_CV_DestroyChn(ZU_CV_DEV devId, ZU_CV_CHN chnId)
{
	return cv_chn_call(ZU_CV_CMD_DESTROY_CHN, devId, chnId);
}

/* Takes devId, chnId, portId and pstAttr from the enclosing function by name and returns from it.
   With copy_back 0 the attributes go into the record before the call; with 1 the record starts
   zeroed and *pstAttr is written only on success. portId is passed on unchecked, as the
   implementation tests it. */
#define CV_ATTR_CALL(cmd, rec_type, copy_back)                                 \
	do {                                                                   \
		rec_type rec;                                                  \
		ZU_S32 rc;                                                     \
                                                                               \
		if (!cv_ids_valid(devId, chnId))                               \
			return ZU_CV_ERR_ILLEGAL_PARAM;                        \
		if (!pstAttr)                                                  \
			return ZU_CV_ERR_NULL_PTR;                             \
		memset(&rec, 0, sizeof(rec));                                  \
		rec.devId = devId;                                             \
		rec.chnId = chnId;                                             \
		rec.portId = portId;                                           \
		if (!(copy_back))                                              \
			rec.stAttr = *pstAttr;                                 \
		rc = zu_device_call(cmd, &rec);                                \
		if ((copy_back) && rc == ZU_CV_SUCCESS)                        \
			*pstAttr = rec.stAttr;                                 \
		return rc;                                                     \
	} while (0)

ZU_S32 ZU_CV_SetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
			      ZU_CV_PORT portId, ZU_CV_InputPortAttr_t *pstAttr)
{
	CV_ATTR_CALL(ZU_CV_CMD_SETINPUTPORTATTR, ZU_CV_InputPortAttrRec_t, 0);
}

ZU_S32 ZU_CV_GetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
			      ZU_CV_PORT portId, ZU_CV_InputPortAttr_t *pstAttr)
{
	CV_ATTR_CALL(ZU_CV_CMD_GETINPUTPORTATTR, ZU_CV_InputPortAttrRec_t, 1);
}

ZU_S32 ZU_CV_SetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
			       ZU_CV_PORT portId,
			       ZU_CV_OutputPortAttr_t *pstAttr)
{
	CV_ATTR_CALL(ZU_CV_CMD_SETOUTPUTPORTATTR, ZU_CV_OutputPortAttrRec_t, 0);
}

ZU_S32 ZU_CV_GetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
			       ZU_CV_PORT portId,
			       ZU_CV_OutputPortAttr_t *pstAttr)
{
	CV_ATTR_CALL(ZU_CV_CMD_GETOUTPUTPORTATTR, ZU_CV_OutputPortAttrRec_t, 1);
}

/*
 * Kernel callers get a kernel mapping of the block, which they remove with
 * zu_sys_UnVmap; without ppVirAddr the mapping is only tried.
 */
ZU_S32 ZU_CV_GetCdnnCfgBuf(void **ppVirAddr, ZU_U32 u32Size, ZU_PHY *pPhyAddr)
{
	ZU_CV_GetCdnnCfgBuf_t rec;
	void *virt;

	/* Both outputs are cleared first, so a caller sees NULL and 0 after any failure. */
	if (ppVirAddr)
		*ppVirAddr = NULL;
	if (pPhyAddr)
		*pPhyAddr = 0;
	memset(&rec, 0, sizeof(rec));
	rec.u32Size = u32Size;
	if (zu_device_call(ZU_CV_CMD_GET_CDNN_CFG_BUF, &rec) != ZU_CV_SUCCESS)
		return ZU_CV_ERR_FAILED;
	/* The mapping covers the size asked for, not the whole block, which is why the implementation
	   refuses a size larger than the block. */
	virt = zu_sys_Vmap(rec.phyAddr, u32Size, 0);
	if (!virt)
		return ZU_CV_ERR_FAILED;
	if (ppVirAddr)
		*ppVirAddr = virt;
	else
		zu_sys_UnVmap(virt);
	/* The physical address is handed out only once the mapping has succeeded. */
	if (pPhyAddr)
		*pPhyAddr = rec.phyAddr;
	return ZU_CV_SUCCESS;
}
