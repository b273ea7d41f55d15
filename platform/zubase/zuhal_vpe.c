/*
 * The video-processing layer on the host. Each instance takes a work
 * buffer from its caller's allocator at creation and gives it back when
 * destroyed. A pass writes the four output frames the scaler was handed
 * from the input frame's first plane, each marked with its port number, so
 * a test can tell which port's frame landed where.
 */
#include "zuhal_vpe.h"
#include "zuhal_sim.h"
#include "zuhal_sim_internal.h"
#include "zu_sys_sim.h"

#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>

/* Hands out IQ, ISP and scaler instances as opaque pointers that share one structure, told apart
   by a kind tag that each later call checks. Configuration calls are logged and checked but store
   nothing. A pass takes two steps: ZuHalVpeSclProcess parks the output frames in vpe_outputs, then
   ZuHalVpeIspProcess takes them and writes the pixels. That order is required, since an ISP pass
   with no parked outputs fails. vpe_lock guards the parked frames and the instance count. */
#define VPE_WORK_SIZE 4096

enum vpe_kind { VPE_IQ, VPE_ISP, VPE_SCL };

/* The configuration is copied so that destroy can still reach the caller's free function; `work`
   stays 0 when no allocator was given. */
struct vpe_instance {
	enum vpe_kind kind;
	ZuHalVpeInstCfg_t cfg;
	ZU_PHY work;
};

static DEFINE_MUTEX(vpe_lock);
/* Guarded by vpe_lock: */
static int vpe_instances;
/* One set serves all instances: a second scaler call before the ISP pass replaces the first one's
   frames. */
static ZuHalVpeFrame_t vpe_outputs[ZUHAL_VPE_OUTPUT_PORTS];
static bool vpe_outputs_set;

/* Works from width and height, not strides. A 640x480 frame takes 307200 and 153600 bytes in
   4:2:0, or 614400 and 0 in format 1. */
static size_t vpe_plane_size(const ZuHalVpeFrame_t *f, int plane)
{
	size_t pixels = (size_t)f->u16Width * f->u16Height;

	if (f->u32Format == 1)
		return plane == 0 ? 2 * pixels : 0;
	return plane == 0 ? pixels : pixels / 2;
}

/* Writes *out only on success, so a failed create leaves the caller's handle as it was. */
static int vpe_create(const char *function, enum vpe_kind kind,
		      const ZuHalVpeInstCfg_t *cfg, void **out)
{
	struct vpe_instance *inst;

	if (!cfg || !out)
		return 0;
	if (zuhal_sim_call(function, "%u, %u", cfg->u16MaxWidth,
			   cfg->u16MaxHeight))
		return 0;
	inst = kzalloc(sizeof(*inst), GFP_KERNEL);
	if (!inst)
		return 0;
	inst->kind = kind;
	inst->cfg = *cfg;
	/* The allocator reports success as 0, the opposite of this layer's own 1. It is called without
	   vpe_lock held. */
	if (cfg->pfnAlloc && cfg->pfnAlloc(VPE_WORK_SIZE, &inst->work)) {
		kfree(inst);
		return 0;
	}
	mutex_lock(&vpe_lock);
	vpe_instances++;
	mutex_unlock(&vpe_lock);
	*out = inst;
	return 1;
}

static int vpe_destroy(const char *function, enum vpe_kind kind, void *p)
{
	struct vpe_instance *inst = p;

	/* A failure asked for by a test returns before anything is freed, so the instance is still
	   alive and can be destroyed again. */
	if (zuhal_sim_call(function, "%s", ""))
		return 0;
	/* A handle of another kind is refused and left untouched. */
	if (!inst || inst->kind != kind)
		return 0;
	if (inst->cfg.pfnFree && inst->work)
		inst->cfg.pfnFree(inst->work);
	kfree(inst);
	mutex_lock(&vpe_lock);
	vpe_instances--;
	mutex_unlock(&vpe_lock);
	return 1;
}

/* Reads the tag through the pointer, so a non-NULL handle must be a live instance. */
static bool vpe_is(void *p, enum vpe_kind kind)
{
	return p && ((struct vpe_instance *)p)->kind == kind;
}

int ZuHalVpeCreateIqInstance(const ZuHalVpeInstCfg_t *pstCfg, void **ppIq)
{
	return vpe_create(__func__, VPE_IQ, pstCfg, ppIq);
}

int ZuHalVpeCreateIspInstance(const ZuHalVpeInstCfg_t *pstCfg, void **ppIsp)
{
	return vpe_create(__func__, VPE_ISP, pstCfg, ppIsp);
}

int ZuHalVpeCreateSclInstance(const ZuHalVpeInstCfg_t *pstCfg, void **ppScl)
{
	return vpe_create(__func__, VPE_SCL, pstCfg, ppScl);
}

int ZuHalVpeDestroyIqInstance(void *pIq)
{
	return vpe_destroy(__func__, VPE_IQ, pIq);
}

int ZuHalVpeDestroyIspInstance(void *pIsp)
{
	return vpe_destroy(__func__, VPE_ISP, pIsp);
}

int ZuHalVpeDestroySclInstance(void *pScl)
{
	return vpe_destroy(__func__, VPE_SCL, pScl);
}

int ZuHalVpeIqOnOff(void *pIq, const ZuHalVpeIqOnOff_t *pstOnOff)
{
	if (!pstOnOff)
		return 0;
	if (zuhal_sim_call(__func__, "%u, %u, %u, %u, %u", pstOnOff->bNr,
			   pstOnOff->bEdge, pstOnOff->bEs, pstOnOff->bContrast,
			   pstOnOff->bUv))
		return 0;
	return vpe_is(pIq, VPE_IQ);
}

int ZuHalVpeIqConfig(void *pIq, const ZU_U8 *pu8Row)
{
	char hex[3 * ZUHAL_VPE_IQ_ROW_SIZE + 1];
	int i;

	if (!pu8Row)
		return 0;
	/* Each byte takes three characters, two digits and a space, and each terminator is overwritten
	   by the next byte. The last one lands at index 48, the end of the 49-byte array. */
	for (i = 0; i < ZUHAL_VPE_IQ_ROW_SIZE; i++)
		snprintf(hex + 3 * i, 4, "%02x ", pu8Row[i]);
	/* Replaces the trailing space, so the logged row ends on a digit. */
	hex[3 * ZUHAL_VPE_IQ_ROW_SIZE - 1] = '\0';
	if (zuhal_sim_call(__func__, "%s", hex))
		return 0;
	return vpe_is(pIq, VPE_IQ);
}

int ZuHalVpeIspRotationConfig(void *pIsp, ZU_U32 u32Rotation)
{
	if (zuhal_sim_call(__func__, "%u", u32Rotation))
		return 0;
	return vpe_is(pIsp, VPE_ISP);
}

int ZuHalVpeSclCropConfig(void *pScl, const ZuHalVpeCrop_t *pstCrop)
{
	if (!pstCrop)
		return 0;
	if (zuhal_sim_call(__func__, "%u, %u, %u, %u, %u", pstCrop->bEnable,
			   pstCrop->u16X, pstCrop->u16Y, pstCrop->u16Width,
			   pstCrop->u16Height))
		return 0;
	return vpe_is(pScl, VPE_SCL);
}

int ZuHalVpeIspInputConfig(void *pIsp, ZU_U32 u32Format, ZU_U32 u32Bayer,
			   ZU_U16 u16Width, ZU_U16 u16Height)
{
	if (zuhal_sim_call(__func__, "%u, %u, %u, %u", u32Format, u32Bayer,
			   u16Width, u16Height))
		return 0;
	return vpe_is(pIsp, VPE_ISP);
}

int ZuHalVpeSclOutputSizeConfig(void *pScl, ZU_U32 u32Port, ZU_U16 u16Width,
				ZU_U16 u16Height)
{
	if (zuhal_sim_call(__func__, "%u, %u, %u", u32Port, u16Width,
			   u16Height))
		return 0;
	/* A port out of range is logged first and then refused. */
	return vpe_is(pScl, VPE_SCL) && u32Port < ZUHAL_VPE_OUTPUT_PORTS;
}

int ZuHalVpeSclOutputDmaConfig(void *pScl, ZU_U32 u32Port, ZU_U32 u32Format)
{
	if (zuhal_sim_call(__func__, "%u, %u", u32Port, u32Format))
		return 0;
	return vpe_is(pScl, VPE_SCL) && u32Port < ZUHAL_VPE_OUTPUT_PORTS;
}

int ZuHalVpeIqProcess(void *pIq, ZUHAL_CMDQ_Service_t *pstCmdq)
{
	if (zuhal_sim_call(__func__, "%s", ""))
		return 0;
	return vpe_is(pIq, VPE_IQ) && pstCmdq;
}

int ZuHalVpeSclProcess(void *pScl, ZUHAL_CMDQ_Service_t *pstCmdq,
		       const ZuHalVpeFrame_t *pstOutputs)
{
	if (!pstOutputs)
		return 0;
	if (zuhal_sim_call(__func__, "%ux%u", pstOutputs[0].u16Width,
			   pstOutputs[0].u16Height))
		return 0;
	if (!vpe_is(pScl, VPE_SCL) || !pstCmdq)
		return 0;
	mutex_lock(&vpe_lock);
	/* Copies four frames, so pstOutputs must point to a full array although only the first one's
	   size is logged. The caller may reuse its array afterwards. */
	memcpy(vpe_outputs, pstOutputs, sizeof(vpe_outputs));
	vpe_outputs_set = true;
	mutex_unlock(&vpe_lock);
	return 1;
}

/*
 * Each output plane takes the input's first plane from its start, again
 * from the start when longer, and the port number as its first byte.
 */
static void vpe_write_output(const ZuHalVpeFrame_t *out, ZU_U32 port,
			     const unsigned char *in, size_t in_size)
{
	size_t offset = 0;
	size_t size, done, n;
	unsigned char *p;
	int plane;

	for (plane = 0; plane < 2; plane++) {
		size = vpe_plane_size(out, plane);
		if (!size)
			continue;
		p = zu_sys_sim_phys_to_virt(out->u64PhyAddr[plane],
					    (ZU_U32)size);
		for (done = 0; p && done < size; done += n) {
			/* Copies up to the end of the output plane or of the input, whichever comes first,
			   then wraps. With a 100-byte input and a 160-byte plane 0 the pieces are 100 and 60;
			   an 80-byte plane 1 then starts at input byte 60 and takes 40 and 40. in_size must
			   not be 0, as it is the divisor. */
			n = min(size - done,
				in_size - (offset + done) % in_size);
			memcpy(p + done, in + (offset + done) % in_size, n);
		}
		/* Written last, or the copy would overwrite the mark. */
		if (p)
			p[0] = (unsigned char)port;
		offset += size;
	}
}

int ZuHalVpeIspProcess(void *pIsp, ZUHAL_CMDQ_Service_t *pstCmdq,
		       const ZuHalVpeFrame_t *pstInput)
{
	ZuHalVpeFrame_t outputs[ZUHAL_VPE_OUTPUT_PORTS];
	const unsigned char *in;
	size_t in_size;
	bool ready;
	ZU_U32 port;

	if (!pstInput)
		return 0;
	if (zuhal_sim_call(__func__, "%ux%u, %u", pstInput->u16Width,
			   pstInput->u16Height, pstInput->u32Format))
		return 0;
	if (!vpe_is(pIsp, VPE_ISP) || !pstCmdq)
		return 0;
	mutex_lock(&vpe_lock);
	ready = vpe_outputs_set;
	memcpy(outputs, vpe_outputs, sizeof(outputs));
	/* One hand-over serves one pass. The flag is cleared even if the input is refused below, so a
	   retry needs a new scaler call. The local copy lets the pixels be written without the lock. */
	vpe_outputs_set = false;
	mutex_unlock(&vpe_lock);
	in_size = vpe_plane_size(pstInput, 0);
	in = zu_sys_sim_phys_to_virt(pstInput->u64PhyAddr[0], (ZU_U32)in_size);
	/* Rejecting an empty input here also keeps vpe_write_output from dividing by zero. */
	if (!ready || !in || !in_size)
		return 0;
	for (port = 0; port < ZUHAL_VPE_OUTPUT_PORTS; port++)
		vpe_write_output(&outputs[port], port, in, in_size);
	return 1;
}

/* Leaves the instance count alone, because instances created before a reset are still alive and
   will be counted down when destroyed. */
void zuhal_vpe_sim_forget(void)
{
	mutex_lock(&vpe_lock);
	vpe_outputs_set = false;
	mutex_unlock(&vpe_lock);
}

int zuhal_vpe_sim_instances(void)
{
	int n;

	mutex_lock(&vpe_lock);
	n = vpe_instances;
	mutex_unlock(&vpe_lock);
	return n;
}
