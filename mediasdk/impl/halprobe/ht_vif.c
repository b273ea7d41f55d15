/*
 * The video-input test: captures two passes of frames from up to 16
 * channel ports through the video-input layer into one output buffer per
 * port. A work thread queues one frame per port for each pass and copies
 * what the hardware filled; a one-jiffy timer paces it.
 */
#include "halprobe.h"

#include <linux/atomic.h>
#include <linux/completion.h>
#include <linux/jiffies.h>
#include <linux/kthread.h>
#include <linux/module.h>
#include <linux/semaphore.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/timer.h>

#include "zu_kcompat.h"
#include "zuhal_vif.h"

#define VIF_GROUP_ARGS	    5
#define VIF_MAX_GROUPS	    16
#define VIF_CHANNELS	    16
#define VIF_PORTS	    2
/* Channels 0-3 belong to device 0, 4-7 to device 1 and so on; vif_parse derives the device this
   way. */
#define VIF_CHN_PER_DEV	    4
#define VIF_MAX_SIDE	    4096 /* 4 x 4096 x 4096 still fits 32 bits */
#define VIF_PASSES	    2
#define VIF_FIRST_TICK	    100 /* jiffies */
#define VIF_TICK_WAIT_MS    100
#define VIF_DEV_MODE	    2
#define VIF_DEV_MASK0	    0xff000000
#define VIF_DEV_MASK1	    0xff0000
#define VIF_CHN_CAP_SEL	    2
#define VIF_CHN_SCAN_MODE   1
#define VIF_PORT_STATE_USED 2

static unsigned int vif_timeout_ms = 5000;
module_param(vif_timeout_ms, uint, 0644);
MODULE_PARM_DESC(vif_timeout_ms, "longest capture of the two passes");

/* One group of five numbers from the command, with the device derived from the channel. vif_setup
   copies it into the matching vif_port. */
struct vif_group {
	u32 dev;
	u32 chn;
	u32 port;
	u16 width;
	u16 height;
	u32 pix;
};

/* State of one port during a test. offset is where the next frame goes in out, and a zero physical
   address in out means there is no buffer to free. */
struct vif_port {
	int state;
	u32 pix;
	u16 width;
	u16 height;
	bool enabled;
	HT_BufInfo_t out; /* room for the two passes */
	u32 offset;
};

/* A frame handed to the hardware, then kept once captured. */
struct vif_frame {
	struct list_head list;
	u32 chn;
	u32 port;
	HT_YUVFrame_t frame;
};

/*
 * The tables and counters belong to the writer while no work thread runs
 * and to the work thread while it does; the frame lists are guarded by
 * vif_list_sem as well.
 */
static struct vif_group vif_groups[VIF_MAX_GROUPS];
static struct vif_port vif_ports[VIF_CHANNELS][VIF_PORTS];
static u8 vif_group_cnt;
static u8 vif_dequeued; /* in the current pass */
static u8 vif_passes;
static bool vif_failed;
static LIST_HEAD(vif_queued);
static LIST_HEAD(vif_captured);
static DEFINE_SEMAPHORE(vif_list_sem);

static struct timer_list vif_timer;
/* Tells the timer function not to arm itself again; vif_capture sets it before deleting the timer. */
static atomic_t vif_timer_stop;
/* vif_tick wakes the work thread, from the timer; vif_done wakes the writer, from the work thread,
   when the capture has ended either way. */
static struct completion vif_tick;
static struct completion vif_done;

void HT_VIF_DisplayHelp(void)
{
	pr_info("param 1: ChnId(0-15)    \r\n");
	pr_info("param 2: PortId(0-1)    \r\n");
	pr_info("param 3: Width   \r\n");
	pr_info("param 4: Height   \r\n");
	pr_info("param 5: PixFormat (0->E_HT_PIXEL_FORMAT_YUV_SEMIPLANAR_420 "
		"1->E_HT_PIXEL_FORMAT_YUV422_YUYV)");
}

static bool vif_is_yuv420(u32 pix)
{
	return pix == ZUHAL_VIF_PIX_YUV420;
}

/* Bytes of one captured frame; sides are bounded at parse time. */
static u32 vif_frame_size(const struct vif_port *p)
{
	u32 pixels = (u32)p->width * p->height;

	/* 1920 x 1080 gives 3110400 bytes in 4:2:0 and 4147200 in YUYV. */
	return vif_is_yuv420(p->pix) ? pixels + pixels / 2 : 2 * pixels;
}

/* The caller holds vif_list_sem. Freeing a frame takes ht_buf_sem inside it, so code holding
   ht_buf_sem must not go on to take vif_list_sem. */
static void vif_free_frames_locked(struct list_head *head)
{
	struct vif_frame *f;

	while (!list_empty(head)) {
		f = list_entry(head->next, struct vif_frame, list);
		list_del(&f->list);
		HT_FreeYUVOneFrame(&f->frame);
		kfree(f);
	}
}

/* Must not run while the work thread does, since it wipes the port table without a lock the thread
   would respect. The final memset clears the addresses, so a second call finds nothing to free. */
void ht_vif_release(void)
{
	int chn, port;

	down(&vif_list_sem);
	vif_free_frames_locked(&vif_queued);
	vif_free_frames_locked(&vif_captured);
	up(&vif_list_sem);
	for (chn = 0; chn < VIF_CHANNELS; chn++) {
		for (port = 0; port < VIF_PORTS; port++) {
			if (vif_ports[chn][port].out.u64PhyAddr)
				HT_Free(vif_ports[chn][port].out.u64PhyAddr);
		}
	}
	memset(vif_ports, 0, sizeof(vif_ports));
}

static void vif_timer_fn(zu_timer_arg_t arg)
{
	complete(&vif_tick);
	if (!atomic_read(&vif_timer_stop))
		mod_timer(&vif_timer, jiffies + 1);
}

/* Queues one frame to every enabled port. */
static int vif_queue_pass(void)
{
	ZuHal_VIF_FrameBuf_t buf;
	struct vif_frame *f;
	struct vif_port *p;
	int chn, port;

	for (chn = 0; chn < VIF_CHANNELS; chn++) {
		for (port = 0; port < VIF_PORTS; port++) {
			p = &vif_ports[chn][port];
			if (!p->enabled)
				continue;
			f = kzalloc(sizeof(*f), GFP_KERNEL);
			if (!f)
				return -1;
			f->chn = chn;
			f->port = port;
			/* Set before the allocation, which reads it to choose the planes.
			   vif_free_frames_locked depends on it too. */
			f->frame.u32Kind = vif_is_yuv420(p->pix)
						   ? HT_YUV_KIND_YUV420SP
						   : HT_YUV_KIND_YUYV;
			if (HT_MallocYUVOneFrame(&f->frame,
						 (u32)p->width * p->height)) {
				if (port)
					pr_err("Malloc Port1 yuv420 buffer "
					       "FAILURE\r\n");
				else
					pr_err("Malloc yuv420 buffer "
					       "FAILURE\r\n");
				kfree(f);
				return -1;
			}
			memset(&buf, 0, sizeof(buf));
			buf.u64PhyAddr[0] = f->frame.stPlane[0].u64PhyAddr;
			/* For YUYV this is 0, as kzalloc cleared the frame and the allocation fills only the
			   first plane. */
			buf.u64PhyAddr[1] = f->frame.stPlane[1].u64PhyAddr;
			/* Strides are in bytes: YUYV takes two per pixel, so a width of 1920 gives 3840. */
			buf.u32Stride[0] = vif_is_yuv420(p->pix)
						   ? p->width
						   : 2 * (u32)p->width;
			buf.u32Stride[1] = vif_is_yuv420(p->pix) ? p->width : 0;
			if (HT_EXEC(ZuHal_VIF_QueueFrameBuffer(chn, port, &buf),
				    0)) {
				/* The hardware refused this frame and it isn't on a list yet, so it is freed here.
				   Frames queued earlier in the pass stay on vif_queued for vif_teardown. */
				HT_FreeYUVOneFrame(&f->frame);
				kfree(f);
				return -1;
			}
			down(&vif_list_sem);
			list_add_tail(&f->list, &vif_queued);
			up(&vif_list_sem);
		}
	}
	/* Reached only when all enabled ports got a frame, so a pass that failed halfway isn't
	   counted. */
	vif_passes++;
	vif_dequeued = 0;
	return 0;
}

/* The queued frame whose first plane is at phys. */
static struct vif_frame *vif_find_queued_locked(u64 phys)
{
	struct list_head *pos;
	struct vif_frame *f;

	list_for_each (pos, &vif_queued) {
		f = list_entry(pos, struct vif_frame, list);
		if (f->frame.stPlane[0].u64PhyAddr == phys)
			return f;
	}
	return NULL;
}

/* Appends one frame to the port's output buffer. In 4:2:0 at 1920 x 1080 the first pass fills
   bytes 0 to 3110399 and the second starts at 3110400. A frame that doesn't fit or has an unknown
   address is logged and leaves offset as it was. */
static void vif_copy_frame(struct vif_port *p, const ZuHal_VIF_FrameBuf_t *buf)
{
	u32 size = vif_frame_size(p);
	u32 luma = (u32)p->width * p->height;
	u8 *dst = p->out.pVirtAddr;
	void *y, *uv = NULL;

	/* The size is compared first so that the subtraction can't wrap, and offset is never added to
	   size, which could overflow. */
	if (size > p->out.u32Size || p->offset > p->out.u32Size - size) {
		pr_err("output buffer full, frame dropped\r\n");
		return;
	}
	y = HT_FindVirAddr(buf->u64PhyAddr[0]);
	if (vif_is_yuv420(p->pix))
		uv = HT_FindVirAddr(buf->u64PhyAddr[1]);
	if (!y || (vif_is_yuv420(p->pix) && !uv)) {
		pr_err("frame buffer %llx unknown\r\n", buf->u64PhyAddr[0]);
		return;
	}
	if (vif_is_yuv420(p->pix)) {
		memcpy(dst + p->offset, y, luma);
		memcpy(dst + p->offset + luma, uv, luma / 2);
	} else {
		memcpy(dst + p->offset, y, 2 * luma);
	}
	p->offset += size;
}

/* Takes every frame ready; -1 when a dequeue failed. */
static int vif_take_frames(void)
{
	ZuHal_VIF_FrameBuf_t buf;
	struct vif_frame *f;
	struct vif_port *p;
	int chn, port, rc = 0;
	u32 n, i;

	down(&vif_list_sem);
	for (chn = 0; chn < VIF_CHANNELS && !rc; chn++) {
		for (port = 0; port < VIF_PORTS && !rc; port++) {
			p = &vif_ports[chn][port];
			if (!p->enabled)
				continue;
			n = 0;
			/* A port whose query fails is left for the next tick and the other ports are still
			   served. */
			if (HT_EXEC(ZuHal_VIF_QueryFrames(chn, port, &n), 0))
				continue;
			for (i = 0; i < n; i++) {
				memset(&buf, 0, sizeof(buf));
				/* A failed dequeue ends this round for all ports. The work thread doesn't act on
				   the result but tries again at the next tick, so a lasting failure ends in the
				   writer's time-out. */
				rc = HT_EXEC(ZuHal_VIF_DequeueFrameBuffer(
						     chn, port, &buf),
					     0);
				if (rc)
					break;
				f = vif_find_queued_locked(buf.u64PhyAddr[0]);
				if (f) {
					/* Moved, not freed: a captured frame keeps its memory until ht_vif_release
					   runs at the next vif test or at unload. */
					list_del(&f->list);
					list_add_tail(&f->list, &vif_captured);
				}
				vif_copy_frame(p, &buf);
				vif_dequeued++;
			}
		}
	}
	up(&vif_list_sem);
	return rc;
}

/* Queues a pass, collects frames tick by tick, and queues the next pass once each group's frame is
   in. With 3 groups, pass 1 is queued, 3 frames come in, pass 2 is queued and the count restarts
   at 0; after 3 more the thread reports done. */
static int vif_work_thread(void *data)
{
	bool finished = false;

	while (!kthread_should_stop()) {
		/* vif_passes is 0 only before the first pass; without that test the thread would not
		   start, as no frames are due yet. finished keeps vif_done from being signalled twice. */
		if (!finished &&
		    (!vif_passes || vif_dequeued >= vif_group_cnt)) {
			if (vif_passes >= VIF_PASSES) {
				finished = true;
			} else if (vif_queue_pass()) {
				vif_failed = true;
				finished = true;
			}
			if (finished)
				complete(&vif_done);
		}
		if (!finished)
			vif_take_frames();
		/* Stays until stopped, so the writer's stop finds it. */
		wait_for_completion_timeout(&vif_tick,
					    msecs_to_jiffies(VIF_TICK_WAIT_MS));
	}
	return 0;
}

/* Fills vif_groups from the command: 10 numbers make 2 groups, while 7 are refused for not being a
   multiple of five. Groups are stored before they are checked, so the table may be used only after
   a return of 0. */
static int vif_parse(const u16 *cmd, u8 cnt)
{
	struct vif_group *g;
	int i, j;

	if (!cnt || cnt % VIF_GROUP_ARGS ||
	    cnt / VIF_GROUP_ARGS > VIF_MAX_GROUPS) {
		pr_err("Parse Counts is Invalid\r\n");
		HT_VIF_DisplayHelp();
		pr_err("Parse is Invalid\r\n");
		return -1;
	}
	vif_group_cnt = cnt / VIF_GROUP_ARGS;
	for (i = 0; i < vif_group_cnt; i++, cmd += VIF_GROUP_ARGS) {
		g = &vif_groups[i];
		g->chn = cmd[0];
		g->port = cmd[1];
		g->width = cmd[2];
		g->height = cmd[3];
		g->pix = cmd[4] ? ZUHAL_VIF_PIX_YUV422 : ZUHAL_VIF_PIX_YUV420;
		/* Channel 6, for example, gives device 1. */
		g->dev = g->chn / VIF_CHN_PER_DEV;
		if (g->chn >= VIF_CHANNELS) {
			pr_err("ChnId is Invalid\r\n");
			pr_err("Parse is Invalid\r\n");
			return -1;
		}
		/* The format number is tested in its raw form, because the line that fills g->pix takes
		   any non-zero number as YUYV. */
		if (g->port >= VIF_PORTS || cmd[4] > 1 || !g->width ||
		    !g->height || g->width > VIF_MAX_SIDE ||
		    g->height > VIF_MAX_SIDE) {
			pr_err("Parse is Invalid\r\n");
			return -1;
		}
		/* One output buffer per port: a port named twice would
		 * lose the first. */
		for (j = 0; j < i; j++) {
			if (vif_groups[j].chn == g->chn &&
			    vif_groups[j].port == g->port) {
				pr_err("Parse is Invalid\r\n");
				return -1;
			}
		}
		pr_info("group%d devid:%d\r\n", i, g->dev);
		pr_info("group%d chnid:%d\r\n", i, g->chn);
		pr_info("group%d portid:%d\r\n", i, g->port);
		pr_info("group%d width:%d\r\n", i, g->width);
		pr_info("group%d height:%d\r\n", i, g->height);
		pr_info("group%d pixformat:%d \r\n", i, g->pix);
	}
	return 0;
}

/* True when an earlier group already set up the device of group i. */
static bool vif_dev_seen(int i)
{
	int j;

	for (j = 0; j < i; j++)
		if (vif_groups[j].dev == vif_groups[i].dev)
			return true;
	return false;
}

/* Brings the hardware up in order: the layer, then the devices, then the channel ports. Settings
   are copied to vif_ports on the way, for the capture to use. */
static int vif_setup(void)
{
	ZuHal_VIF_ChnCfg_t cfg;
	struct vif_group *g;
	struct vif_port *p;
	int i, rc;

	if (HT_EXEC(ZuHal_VIF_Init(), 0)) {
		pr_err("VIF INIT FAILURE\r\n");
		return -1;
	}
	for (i = 0; i < vif_group_cnt; i++) {
		g = &vif_groups[i];
		/* Groups on channels 0 and 3 share device 0, so the second one skips its setup. */
		if (vif_dev_seen(i))
			continue;
		if (HT_EXEC(ZuHal_VIF_DevSetConfig(g->dev, VIF_DEV_MODE,
						   VIF_DEV_MASK0,
						   VIF_DEV_MASK1),
			    0) ||
		    HT_EXEC(ZuHal_VIF_DevEnable(g->dev), 0)) {
			pr_err("VIF SET DEV FAILURE\r\n");
			return -1;
		}
	}
	for (i = 0; i < vif_group_cnt; i++) {
		g = &vif_groups[i];
		p = &vif_ports[g->chn][g->port];
		p->state = VIF_PORT_STATE_USED;
		p->pix = g->pix;
		p->width = g->width;
		p->height = g->height;
		memset(&cfg, 0, sizeof(cfg));
		cfg.stCapWin.u16Width = g->width;
		cfg.stCapWin.u16Height = g->height;
		cfg.u32CapSel = VIF_CHN_CAP_SEL;
		cfg.u32ScanMode = VIF_CHN_SCAN_MODE;
		cfg.u32PixCode = g->pix;
		/* Port 0 is set up through the main channel calls and port 1 through the sub-channel ones;
		   vif_teardown makes the same split. */
		if (g->port == 0)
			rc = HT_EXEC(ZuHal_VIF_ChnSetConfig(g->chn, &cfg), 0) ||
			     HT_EXEC(ZuHal_VIF_ChnEnable(g->chn), 0);
		else
			rc = HT_EXEC(ZuHal_VIF_SubChnSetConfig(g->chn, &cfg),
				     0) ||
			     HT_EXEC(ZuHal_VIF_SubChnEnable(g->chn), 0);
		if (rc) {
			pr_err("VIF SET CHN PORT FAILURE\r\n");
			return -1;
		}
		/* Set once the hardware accepted the port, as queueing and collecting frames go by this
		   flag. */
		p->enabled = true;
	}
	return 0;
}

static int vif_alloc_outputs(void)
{
	struct vif_group *g;
	struct vif_port *p;
	u32 pixels;
	int i;

	for (i = 0; i < vif_group_cnt; i++) {
		g = &vif_groups[i];
		p = &vif_ports[g->chn][g->port];
		pixels = (u32)g->width * g->height;
		memset(&p->out, 0, sizeof(p->out));
		/* Room for two frames of vif_frame_size. In 4:2:0 an odd pixel count loses its half byte
		   in each frame, so the total is made even: 3 x 3 pixels give 13 bytes a frame, and 27
		   becomes 26. */
		p->out.u32Size =
			vif_is_yuv420(g->pix) ? (3 * pixels) & ~1U : 4 * pixels;
		if (HT_Malloc(&p->out)) {
			/* HT_Malloc can fail after filling in a physical address; cleared, it won't be freed
			   again by ht_vif_release. */
			memset(&p->out, 0, sizeof(p->out));
			return -1;
		}
		p->offset = 0;
	}
	pr_info("malloc output buff success\r\n");
	return 0;
}

/* Runs the capture; 0 once both passes were taken, -1 otherwise. */
static int vif_capture(void)
{
	struct task_struct *thread;
	bool timed_out;

	/* Both completions must be ready before the timer is armed and the thread started, since those
	   signal them. */
	init_completion(&vif_tick);
	init_completion(&vif_done);
	atomic_set(&vif_timer_stop, 0);
	zu_timer_setup(&vif_timer, vif_timer_fn);
	mod_timer(&vif_timer, jiffies + VIF_FIRST_TICK);

	thread = kthread_run(vif_work_thread, NULL, "ht_vif_worktask");
	if (IS_ERR(thread)) {
		pr_err("Create ht_vif_worktask FAILURE\r\n");
		vif_failed = true;
		goto out_timer;
	}
	timed_out = !wait_for_completion_timeout(
		&vif_done, msecs_to_jiffies(vif_timeout_ms));
	/* Returns once the thread has exited, after which the tables and vif_failed belong to the
	   writer again. The timer is still ticking here, so the thread soon wakes and sees the
	   request. */
	kthread_stop(thread);
	if (timed_out) {
		pr_err("VIF capture time out\r\n");
		vif_failed = true;
	}

out_timer:
	/* The timer re-arms itself: it is told to stop before it goes. */
	atomic_set(&vif_timer_stop, 1);
	del_timer_sync(&vif_timer);
	return vif_failed ? -1 : 0;
}

/* Shuts down the devices, then the channel ports, then the layer. A failure returns at once and
   leaves the queued frames on their list, since they may be freed only after the hardware has let
   go of them. */
static int vif_teardown(void)
{
	struct vif_group *g;
	int i;

	for (i = 0; i < vif_group_cnt; i++) {
		g = &vif_groups[i];
		if (vif_dev_seen(i))
			continue;
		if (HT_EXEC(ZuHal_VIF_DevDisable(g->dev), 0)) {
			pr_err("VIF DISABLE DEV FAILURE\r\n");
			return -1;
		}
	}
	for (i = 0; i < vif_group_cnt; i++) {
		g = &vif_groups[i];
		if (HT_EXEC(g->port ? ZuHal_VIF_SubChnDisable(g->chn)
				    : ZuHal_VIF_ChnDisable(g->chn),
			    0)) {
			pr_err("VIF DISABLE CHN FAILURE\r\n");
			return -1;
		}
		vif_ports[g->chn][g->port].enabled = false;
	}
	if (HT_EXEC(ZuHal_VIF_Deinit(), 0)) {
		pr_err("VIF DeInit FAILURE\r\n");
		return -1;
	}
	/* The hardware has let go of the frames it never filled. */
	down(&vif_list_sem);
	vif_free_frames_locked(&vif_queued);
	up(&vif_list_sem);
	return 0;
}

/* Runs a whole test in the caller's context: parse, set up, allocate outputs, capture, tear down.
   The output buffers and captured frames outlive the call, so the data can be looked at through
   the logged physical addresses until the next vif test or unload. */
int HT_VIF(u16 *pu16Cmd, u8 u8CmdCnt)
{
	struct vif_group *g;
	int i, rc;

	/* What the previous test kept goes before its tables are reset. */
	ht_vif_release();
	memset(vif_groups, 0, sizeof(vif_groups));
	vif_group_cnt = 0;
	vif_dequeued = 0;
	vif_passes = 0;
	vif_failed = false;

	if (!pu16Cmd) {
		pr_err("%s Parameter NULL!Line: %d\n", __func__, __LINE__);
		return -1;
	}
	if (vif_parse(pu16Cmd, u8CmdCnt))
		return -1;
	if (vif_setup())
		return -1;
	if (vif_alloc_outputs())
		return -1;

	rc = vif_capture();
	for (i = 0; i < vif_group_cnt; i++) {
		g = &vif_groups[i];
		pr_info("output channel buffer phyaddr %llx, size is %d\r\n",
			vif_ports[g->chn][g->port].out.u64PhyAddr,
			vif_ports[g->chn][g->port].out.u32Size);
	}
	/* Teardown follows a failed capture as well, and its own failure gives -1 even when both
	   passes were captured. */
	if (vif_teardown())
		return -1;
	return rc;
}
