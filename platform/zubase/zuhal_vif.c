/*
 * The video-input layer on the host. A queued buffer is captured at once
 * (unless a test holds the capture): the layer writes a known pattern into
 * its planes through the arena that stands for physical memory, so a test
 * can tell every frame's bytes from where they landed.
 */
#include "zuhal_vif.h"
#include "zuhal_sim.h"
#include "zuhal_sim_internal.h"
#include "zu_sys_sim.h"

#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/string.h>

/* Models each port as a short queue of caller-owned buffers. A port is configured, enabled, given
   buffers and then drained, and all of this needs the layer initialised first. Queueing a buffer
   normally fills it on the spot through vif_capture_locked, which numbers captures across all
   ports with one counter; that number seeds the pattern and becomes the timestamp. State sits
   under vif_lock, while zuhal_sim_call runs before the lock is taken, so refused calls mostly
   appear in the log too. */
#define VIF_SLOTS    8
#define VIF_CAPTURES 256

struct vif_slot {
	ZuHal_VIF_FrameBuf_t buf;
	bool ready;
};

/* Slots below `count` are in use, oldest first; those above it hold leftovers that must not be
   read. */
struct vif_port {
	bool configured;
	bool enabled;
	ZuHal_VIF_ChnCfg_t cfg;
	struct vif_slot slots[VIF_SLOTS]; /* FIFO from slots[0] */
	unsigned int count;
};

/* Only the origin and size are kept, since the bytes can be worked out again from the capture's
   index. */
struct vif_capture {
	ZU_U32 chn;
	ZU_U32 port;
	size_t size;
};

static DEFINE_MUTEX(vif_lock);
/* Guarded by vif_lock: */
static bool vif_inited;
static bool vif_dev_enabled[ZUHAL_VIF_DEV_NUM];
static struct vif_port vif_ports[ZUHAL_VIF_CHN_NUM][ZUHAL_VIF_PORT_NUM];
static bool vif_hold;
static struct vif_capture vif_captures[VIF_CAPTURES];
static unsigned int vif_capture_count;

unsigned char zuhal_vif_sim_pattern(unsigned int n, size_t offset)
{
	/* Offset times 7 alone would repeat every 256 bytes; the shifted term moves each 256-byte
	   block on by one. For n = 2 and offset = 300 the sum is 74 + 2100 + 1 + 1 = 2176, stored as
	   128. */
	return (unsigned char)(n * 37 + offset * 7 + (offset >> 8) + 1);
}

/* Sizes come from the capture window alone, not from the strides. For 1920x1080, 4:2:2 gives
   4147200 bytes and an empty plane 1, while any other pixel code gives 2073600 and 1036800. */
static size_t vif_plane_size(const ZuHal_VIF_ChnCfg_t *cfg, int plane)
{
	size_t pixels =
		(size_t)cfg->stCapWin.u16Width * cfg->stCapWin.u16Height;

	if (cfg->u32PixCode == ZUHAL_VIF_PIX_YUV422)
		return plane == 0 ? 2 * pixels : 0;
	return plane == 0 ? pixels : pixels / 2;
}

/* Writes the next capture's pattern into the slot's planes. */
static void vif_capture_locked(ZU_U32 chn, ZU_U32 port, struct vif_slot *slot)
{
	/* The caller holds vif_lock and has checked chn and port. */
	const ZuHal_VIF_ChnCfg_t *cfg = &vif_ports[chn][port].cfg;
	unsigned int n = vif_capture_count;
	size_t offset = 0;
	size_t size, i;
	unsigned char *p;
	int plane;

	for (plane = 0; plane < 2; plane++) {
		size = vif_plane_size(cfg, plane);
		if (!size)
			continue;
		/* An address that does not map yields NULL: that plane is left unwritten, but the capture
		   is still counted and marked ready. */
		p = zu_sys_sim_phys_to_virt(slot->buf.u64PhyAddr[plane],
					    (ZU_U32)size);
		for (i = 0; p && i < size; i++)
			p[i] = zuhal_vif_sim_pattern(n, offset + i);
		/* The offset runs on across planes, so plane 1 continues the pattern, matching the
		   one-after-the-other layout zuhal_vif_sim_frame returns. */
		offset += size;
	}
	/* Captures from number 256 on are counted without a stored entry. */
	if (n < VIF_CAPTURES) {
		vif_captures[n].chn = chn;
		vif_captures[n].port = port;
		vif_captures[n].size = offset;
	}
	vif_capture_count++;
	slot->buf.u64Pts = n;
	slot->ready = true;
}

static bool vif_port_valid(ZU_U32 chn, ZU_U32 port)
{
	return chn < ZUHAL_VIF_CHN_NUM && port < ZUHAL_VIF_PORT_NUM;
}

int ZuHal_VIF_Init(void)
{
	if (zuhal_sim_call(__func__, "%s", ""))
		return -EIO;
	mutex_lock(&vif_lock);
	vif_inited = true;
	mutex_unlock(&vif_lock);
	return 0;
}

/* Drops every port's configuration and queued buffers, so ports must be configured again after the
   next init. The capture count and the hold survive; zuhal_vif_sim_forget clears those. */
int ZuHal_VIF_Deinit(void)
{
	if (zuhal_sim_call(__func__, "%s", ""))
		return -EIO;
	mutex_lock(&vif_lock);
	vif_inited = false;
	memset(vif_dev_enabled, 0, sizeof(vif_dev_enabled));
	memset(vif_ports, 0, sizeof(vif_ports));
	mutex_unlock(&vif_lock);
	return 0;
}

int ZuHal_VIF_DevSetConfig(ZU_U32 u32Dev, ZU_U32 u32Mode, ZU_U32 u32Mask0,
			   ZU_U32 u32Mask1)
{
	if (zuhal_sim_call(__func__, "%u, %u, 0x%x, 0x%x", u32Dev, u32Mode,
			   u32Mask0, u32Mask1))
		return -EIO;
	/* The settings are only logged; nothing is stored for the device. */
	return u32Dev < ZUHAL_VIF_DEV_NUM ? 0 : -EINVAL;
}

/* Takes the public function's name, because the log and the failure table go by that name and not
   by this helper's. */
static int vif_dev_switch(const char *function, ZU_U32 dev, bool on)
{
	int rc = 0;

	if (zuhal_sim_call(function, "%u", dev))
		return -EIO;
	mutex_lock(&vif_lock);
	if (dev >= ZUHAL_VIF_DEV_NUM || !vif_inited)
		rc = -EINVAL;
	else
		vif_dev_enabled[dev] = on;
	mutex_unlock(&vif_lock);
	return rc;
}

int ZuHal_VIF_DevEnable(ZU_U32 u32Dev)
{
	return vif_dev_switch(__func__, u32Dev, true);
}

int ZuHal_VIF_DevDisable(ZU_U32 u32Dev)
{
	return vif_dev_switch(__func__, u32Dev, false);
}

static int vif_set_config(const char *function, ZU_U32 chn, ZU_U32 port,
			  const ZuHal_VIF_ChnCfg_t *cfg)
{
	int rc = 0;

	/* Checked before logging, as the log line reads the configuration's fields. */
	if (!cfg)
		return -EINVAL;
	if (zuhal_sim_call(function, "%u, %u, %u, %u, %u, %u, %u, %u", chn,
			   cfg->stCapWin.u16X, cfg->stCapWin.u16Y,
			   cfg->stCapWin.u16Width, cfg->stCapWin.u16Height,
			   cfg->u32CapSel, cfg->u32ScanMode, cfg->u32PixCode))
		return -EIO;
	mutex_lock(&vif_lock);
	if (!vif_port_valid(chn, port) || !vif_inited) {
		rc = -EINVAL;
	} else {
		vif_ports[chn][port].cfg = *cfg;
		vif_ports[chn][port].configured = true;
	}
	mutex_unlock(&vif_lock);
	return rc;
}

/* A port switched off lets go of the buffers queued to it. */
static int vif_port_switch(const char *function, ZU_U32 chn, ZU_U32 port,
			   bool on)
{
	struct vif_port *p;
	int rc = 0;

	if (zuhal_sim_call(function, "%u", chn))
		return -EIO;
	mutex_lock(&vif_lock);
	/* Switching on needs a configuration, since captures take their plane sizes from it; switching
	   off does not. */
	if (!vif_port_valid(chn, port) || !vif_inited ||
	    (on && !vif_ports[chn][port].configured)) {
		rc = -EINVAL;
	} else {
		p = &vif_ports[chn][port];
		p->enabled = on;
		if (!on)
			p->count = 0;
	}
	mutex_unlock(&vif_lock);
	return rc;
}

int ZuHal_VIF_ChnSetConfig(ZU_U32 u32Chn, const ZuHal_VIF_ChnCfg_t *pstCfg)
{
	return vif_set_config(__func__, u32Chn, 0, pstCfg);
}

int ZuHal_VIF_ChnEnable(ZU_U32 u32Chn)
{
	return vif_port_switch(__func__, u32Chn, 0, true);
}

int ZuHal_VIF_ChnDisable(ZU_U32 u32Chn)
{
	return vif_port_switch(__func__, u32Chn, 0, false);
}

int ZuHal_VIF_SubChnSetConfig(ZU_U32 u32Chn, const ZuHal_VIF_ChnCfg_t *pstCfg)
{
	return vif_set_config(__func__, u32Chn, 1, pstCfg);
}

int ZuHal_VIF_SubChnEnable(ZU_U32 u32Chn)
{
	return vif_port_switch(__func__, u32Chn, 1, true);
}

int ZuHal_VIF_SubChnDisable(ZU_U32 u32Chn)
{
	return vif_port_switch(__func__, u32Chn, 1, false);
}

int ZuHal_VIF_QueueFrameBuffer(ZU_U32 u32Chn, ZU_U32 u32Port,
			       const ZuHal_VIF_FrameBuf_t *pstBuf)
{
	struct vif_port *p;
	struct vif_slot *slot;
	int rc = 0;

	if (!pstBuf)
		return -EINVAL;
	if (zuhal_sim_call(__func__, "%u, %u", u32Chn, u32Port))
		return -EIO;
	mutex_lock(&vif_lock);
	/* No separate init check is needed: only an initialised layer can enable a port, and deinit
	   clears the flag. */
	if (!vif_port_valid(u32Chn, u32Port) ||
	    !vif_ports[u32Chn][u32Port].enabled) {
		rc = -EINVAL;
		goto out;
	}
	p = &vif_ports[u32Chn][u32Port];
	/* The buffer stays the caller's when it is refused here. */
	if (p->count == VIF_SLOTS) {
		rc = -ENOSPC;
		goto out;
	}
	slot = &p->slots[p->count++];
	slot->buf = *pstBuf;
	slot->ready = false;
	if (!vif_hold)
		vif_capture_locked(u32Chn, u32Port, slot);
out:
	mutex_unlock(&vif_lock);
	return rc;
}

int ZuHal_VIF_QueryFrames(ZU_U32 u32Chn, ZU_U32 u32Port, ZU_U32 *pu32Count)
{
	struct vif_port *p;
	ZU_U32 n = 0;

	if (!pu32Count)
		return -EINVAL;
	if (zuhal_sim_call(__func__, "%u, %u", u32Chn, u32Port))
		return -EIO;
	if (!vif_port_valid(u32Chn, u32Port))
		return -EINVAL;
	mutex_lock(&vif_lock);
	p = &vif_ports[u32Chn][u32Port];
	/* Counting stops at the first slot not ready, because dequeuing goes strictly in order: ready,
	   ready, waiting, ready counts as 2. */
	while (n < p->count && p->slots[n].ready)
		n++;
	mutex_unlock(&vif_lock);
	*pu32Count = n;
	return 0;
}

int ZuHal_VIF_DequeueFrameBuffer(ZU_U32 u32Chn, ZU_U32 u32Port,
				 ZuHal_VIF_FrameBuf_t *pstBuf)
{
	struct vif_port *p;
	int rc = 0;

	if (!pstBuf)
		return -EINVAL;
	if (zuhal_sim_call(__func__, "%u, %u", u32Chn, u32Port))
		return -EIO;
	if (!vif_port_valid(u32Chn, u32Port))
		return -EINVAL;
	mutex_lock(&vif_lock);
	p = &vif_ports[u32Chn][u32Port];
	/* Both an empty queue and an oldest buffer still waiting give -EAGAIN, even if a later one is
	   ready. */
	if (!p->count || !p->slots[0].ready) {
		rc = -EAGAIN;
	} else {
		*pstBuf = p->slots[0].buf;
		/* The count drops first so that only the remaining slots move: from 3 queued, 2 shift
		   down. The ranges overlap, hence memmove. */
		p->count--;
		memmove(&p->slots[0], &p->slots[1],
			p->count * sizeof(p->slots[0]));
	}
	mutex_unlock(&vif_lock);
	return rc;
}

void zuhal_vif_sim_forget(void)
{
	mutex_lock(&vif_lock);
	vif_inited = false;
	memset(vif_dev_enabled, 0, sizeof(vif_dev_enabled));
	memset(vif_ports, 0, sizeof(vif_ports));
	vif_hold = false;
	/* Numbering restarts at 0, and so do the patterns. The stored captures need no clearing, as
	   readers are bounded by this count. */
	vif_capture_count = 0;
	mutex_unlock(&vif_lock);
}

/* Lifting the hold affects later queue calls only; a buffer queued while it was on stays waiting. */
void zuhal_vif_sim_hold_capture(int hold)
{
	mutex_lock(&vif_lock);
	vif_hold = hold != 0;
	mutex_unlock(&vif_lock);
}

unsigned int zuhal_vif_sim_captured(void)
{
	unsigned int n;

	mutex_lock(&vif_lock);
	n = vif_capture_count;
	mutex_unlock(&vif_lock);
	return n;
}

size_t zuhal_vif_sim_frame(unsigned int n, ZU_U32 *chn, ZU_U32 *port, void *buf,
			   size_t size)
{
	struct vif_capture c;
	unsigned char *p = buf;
	size_t i;

	mutex_lock(&vif_lock);
	/* The second test covers captures that were counted but not stored. */
	if (n >= vif_capture_count || n >= VIF_CAPTURES) {
		mutex_unlock(&vif_lock);
		return 0;
	}
	c = vif_captures[n];
	mutex_unlock(&vif_lock);
	if (chn)
		*chn = c.chn;
	if (port)
		*port = c.port;
	/* The bytes are computed again, not read from the buffer, so they show what was captured even
	   after the buffer is reused. The return value is the full size even when buf is smaller or
	   NULL. */
	for (i = 0; p && i < c.size && i < size; i++)
		p[i] = zuhal_vif_sim_pattern(n, i);
	return c.size;
}

/* Counts waiting and captured buffers alike, over all channels and both ports. */
unsigned int zuhal_vif_sim_queued(void)
{
	unsigned int n = 0;
	int chn, port;

	mutex_lock(&vif_lock);
	for (chn = 0; chn < ZUHAL_VIF_CHN_NUM; chn++)
		for (port = 0; port < ZUHAL_VIF_PORT_NUM; port++)
			n += vif_ports[chn][port].count;
	mutex_unlock(&vif_lock);
	return n;
}
