/*
 * The video-processing test: pushes frames read from files through the
 * processing layer's IQ, ISP and scaler stages, two frames per channel,
 * into four output buffers per channel.
 */
#include "halprobe.h"

#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "zuhal_cmdq.h"
#include "zuhal_vpe.h"

/* One channel takes seven numbers, in this order: channel ID, IQ row, rotation, crop, input size,
   output size, pixel kind. vpe_parse_group reads them by position. */
#define VPE_GROUP_ARGS	 7
#define VPE_MAX_GROUPS	 16
#define VPE_FRAMES	 2 /* per channel */
#define VPE_PORTS	 ZUHAL_VPE_OUTPUT_PORTS
#define VPE_SIZES	 4
#define VPE_CROPS	 4
#define VPE_IQ_ROWS	 3
#define VPE_PIX_YUYV	 1
#define VPE_PIX_YUV420	 10
/* The maximum size handed to each instance when it is created. It equals the largest entry of
   vpe_sizes, so a larger entry there needs these two raised as well. */
#define VPE_MAX_WIDTH	 1920
#define VPE_MAX_HEIGHT	 1088
#define VPE_CMDQ_SIZE	 1024
#define VPE_PARSE_STEP	 613
#define VPE_SOURCE_FILE	 0
#define VPE_SOURCE_FRAME 1

struct vpe_size {
	u16 width;
	u16 height;
};

/* Smallest first, while the two file tables run largest first. vpe_parse_group turns the index
   around when it picks a file, so the three tables must change together. */
static const struct vpe_size vpe_sizes[VPE_SIZES] = {
	{640, 480}, {720, 480}, {1280, 720}, {1920, 1088}};

/* Indexed directly by the crop argument. Entry 0 has its leading flag clear and stands for no
   cropping; entries 1 to 4 keep the top left area of the sizes in vpe_sizes. */
static const ZuHalVpeCrop_t vpe_crops[VPE_CROPS + 1] = {{0, 0, 0, 0, 0},
							{1, 0, 0, 640, 480},
							{1, 0, 0, 720, 480},
							{1, 0, 0, 1280, 720},
							{1, 0, 0, 1920, 1088}};

/* IQ arguments 1 to 3 select rows 0 to 2. Argument 0 also hands over row 0, but with all five
   switches off. */
static const u8 vpe_iq_rows[VPE_IQ_ROWS + 1][ZUHAL_VPE_IQ_ROW_SIZE] = {
	{0xff, 0xff, 0xff, 0xff, 0x0e, 0x0f, 0x10, 0x10, 0x10, 0xff, 0xff, 0xff,
	 0xff, 0xff, 0x00, 0xff},
	{0x50, 0x3c, 0x50, 0x3c, 0x04, 0x08, 0x10, 0x04, 0x00, 0x00, 0x14, 0x50,
	 0x78, 0xa0, 0xa0, 0x00},
	{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
	{0}};

/* Input files, largest first; each is read with the size it holds. */
static char *yuyv_files[VPE_SIZES] = {"/mnt/YUVFILE/YUV422_YUYV1920_1088.yuv",
				      "/mnt/YUVFILE/YUV422_YUYV1280_720.yuv",
				      "/mnt/YUVFILE/YUV422_YUYV720_480.yuv",
				      "/mnt/YUVFILE/YUV422_YUYV640_480.yuv"};
/* A list given at load time may be shorter than four paths; the entries it does not reach keep
   their defaults. */
module_param_array(yuyv_files, charp, NULL, 0644);
MODULE_PARM_DESC(yuyv_files, "4:2:2 YUYV inputs, 1920x1088 down to 640x480");

static char *yuv420sp_files[VPE_SIZES] = {"/mnt/YUVFILE/YUV420SP_1920_1088.yuv",
					  "/mnt/YUVFILE/YUV420SP_1280_720.yuv",
					  "/mnt/YUVFILE/YUV420SP_720_480.yuv",
					  "/mnt/YUVFILE/YUV420SP_640_480.yuv"};
module_param_array(yuv420sp_files, charp, NULL, 0644);
MODULE_PARM_DESC(yuv420sp_files, "4:2:0 inputs, 1920x1088 down to 640x480");

/* One channel of the current command. It lives in vpe_table from HT_VPE until the next
   ht_vpe_release, so its output buffers outlast the run that filled them. */
struct vpe_channel {
	u32 chn_id;
	ZuHalVpeIqOnOff_t onoff;
	const u8 *iq_row;
	u32 rotation;
	u32 crop_index;
	ZuHalVpeCrop_t crop;
	u16 in_width;
	u16 in_height;
	u32 pix;
	const char *file;
	/* Moves on with each frame read, so the channel's second work item continues where the first
	   one stopped in the file. */
	u64 file_pos;
	u16 out_width;
	u16 out_height;
	HT_BufInfo_t out[VPE_PORTS];
	/* Bytes already used in each output buffer, which is where vpe_append puts the next frame. */
	u32 out_offset[VPE_PORTS];
	void *iq;
	void *isp;
	void *scl;
	/* Set once all three instances exist. After a partial creation it stays false, while the
	   handles already made remain in iq, isp and scl for destruction. */
	bool created;
};

struct vpe_work {
	u32 group;
	u16 width;
	u16 height;
	u32 pix;
	u32 source;
	HT_YUVFrame_t frame; /* source 1 only */
};

/* Guarded by the caller's lock (the control file runs one test at a time). */
static struct vpe_channel *vpe_table;
/* Number of entries in vpe_table. The loops over the table rely on it, so both are set and cleared
   together. */
static u8 vpe_group_cnt;
/* Room for the largest command: 16 channels with two frames each give 32 items. */
static struct vpe_work vpe_work[VPE_MAX_GROUPS * VPE_FRAMES];
static int vpe_work_cnt;

void HT_VPE_DisplayHelp(void)
{
	pr_info("input param list is channel ID..iq ..roation..crop..."
		"inputsize..outputsize..fileformat......\r\n");
	pr_info("0<=\tchannel ID \t\t<=16\r\n");
	pr_info("0<=\tPq param   \t\t<=4\r\n");
	pr_info("0<= Roation param \t<=4\r\n");
	pr_info("Crop param [0]disable\r\n");
	pr_info("           [1](0,0,1920,1088)\r\n");
	pr_info("           [2](0,0,1280,720)\r\n");
	pr_info("           [3](0,0,720,480)\r\n");
	pr_info("           [4](0,0,640,480)\r\n");
	pr_info("input size [0](0,0,1920,1088)\r\n");
	pr_info("           [1](0,0,1280,720)\r\n");
	pr_info("           [2](0,0,720,480)\r\n");
	pr_info("           [3](0,0,640,480)\r\n");
	pr_info("output size[0](0,0,1920,1088)\r\n");
	pr_info("           [1](0,0,1280,720)\r\n");
	pr_info("           [2](0,0,720,480)\r\n");
	pr_info("           [3](0,0,640,480)\r\n");
	pr_info("pixel foramt [0]YUYV\r\n");
	pr_info("             [9]YUV420SP\r\n");
}

/* Anything but kind 10 counts as YUYV here. That holds because vpe_parse_group lets only kinds 1
   and 10 through. */
static bool vpe_is_yuv420(u32 pix)
{
	return pix == VPE_PIX_YUV420;
}

/* Bytes of one frame: 1.5 per pixel for 4:2:0 and 2 for YUYV. For 640x480, with 307200 pixels,
   that is 460800 or 614400. */
static u32 vpe_frame_size(u32 pix, u16 width, u16 height)
{
	u32 pixels = (u32)width * height;

	return vpe_is_yuv420(pix) ? pixels + pixels / 2 : 2 * pixels;
}

/* Allocation callback for the instances. Only the physical address goes back to the layer, and
   HT_VPE_Free later needs nothing else to release the buffer. On failure the output argument is
   left untouched. */
static int HT_VPE_Alloc(ZU_U32 u32Size, ZU_PHY *pu64PhyAddr)
{
	HT_BufInfo_t buf;

	memset(&buf, 0, sizeof(buf));
	buf.u32Size = u32Size;
	if (HT_Malloc(&buf))
		return -1;
	*pu64PhyAddr = buf.u64PhyAddr;
	return 0;
}

static int HT_VPE_Free(ZU_PHY u64PhyAddr)
{
	HT_Free(u64PhyAddr);
	return 0;
}

/*
 * Destroys one instance; a handle the layer refused to destroy is kept, so
 * the next release tries again.
 */
static int vpe_destroy_one(void **instance, int (*destroy)(void *))
{
	/* An empty handle counts as success, so a partly created channel and a repeated release both
	   pass through here. */
	if (!*instance)
		return 0;
	if (HT_EXEC(destroy(*instance), 1))
		return -1;
	*instance = NULL;
	return 0;
}

/* Destroys what was created of every channel's instances. */
static int vpe_destroy_instances(void)
{
	struct vpe_channel *c;
	int i, rc = 0;

	/* Without a table the loop does not run and the result is 0. A failed destroy is remembered in
	   rc, but the remaining instances and channels still get their turn. */
	for (i = 0; vpe_table && i < vpe_group_cnt; i++) {
		c = &vpe_table[i];
		if (vpe_destroy_one(&c->iq, ZuHalVpeDestroyIqInstance))
			rc = -1;
		if (vpe_destroy_one(&c->isp, ZuHalVpeDestroyIspInstance))
			rc = -1;
		if (vpe_destroy_one(&c->scl, ZuHalVpeDestroySclInstance))
			rc = -1;
		c->created = false;
	}
	return rc;
}

/* Drops all that the previous run left: instances, output buffers, table and queue. The table goes
   last because it holds the handles and addresses the earlier steps need. With no table it returns
   at once, so it can be called at any time under the lock. */
void ht_vpe_release(void)
{
	struct vpe_channel *c;
	int i, port;

	if (!vpe_table)
		return;
	vpe_destroy_instances();
	for (i = 0; i < vpe_group_cnt; i++) {
		c = &vpe_table[i];
		pr_info("channel addr %p, port 0 phyaddr %llx\r\n", c,
			c->out[0].u64PhyAddr);
		/* A zero physical address marks a buffer that was not allocated. The table starts zeroed
		   and vpe_alloc_outputs wipes a failed entry, so a run that stopped halfway is released
		   correctly. */
		for (port = 0; port < VPE_PORTS; port++)
			if (c->out[port].u64PhyAddr)
				HT_Free(c->out[port].u64PhyAddr);
	}
	kfree(vpe_table);
	vpe_table = NULL;
	vpe_group_cnt = 0;
	vpe_work_cnt = 0;
}

/* Fills channel i from its seven arguments and returns -1 at the first bad one. The channel is
   then only partly filled, and HT_VPE gives up the whole command. */
static int vpe_parse_group(int i, const u16 *cmd)
{
	struct vpe_channel *c = &vpe_table[i];
	u32 iq = cmd[1], crop = cmd[3], in = cmd[4], out = cmd[5];
	bool on;
	int j;

	c->chn_id = cmd[0];
	/* Comparing with the earlier channels is enough, since later ones compare themselves with this
	   one. With three channels the pairs are 0-1, 0-2 and 1-2. */
	for (j = 0; j < i; j++) {
		if (vpe_table[j].chn_id == c->chn_id) {
			pr_err("%d and %d channel ID same\r\n", j, i);
			return -1;
		}
	}
	if (iq > VPE_IQ_ROWS)
		return -1;
	/* One argument drives all five switches together; there is no way to turn on a single one. */
	on = iq != 0;
	c->onoff.bNr = on;
	c->onoff.bEdge = on;
	c->onoff.bEs = on;
	c->onoff.bContrast = on;
	c->onoff.bUv = on;
	c->iq_row = vpe_iq_rows[iq ? iq - 1 : 0];
	/* Passed on as given; a value that ZuHalVpeIspRotationConfig refuses ends the run in
	   vpe_configure. */
	c->rotation = cmd[2];
	if (crop > VPE_CROPS) {
		pr_err("1<crop param<5 error\r\n");
		return -1;
	}
	c->crop_index = crop;
	c->crop = vpe_crops[crop];
	/* Both indexes must be below 4 before they reach vpe_sizes and the file tables. */
	if (in >= VPE_SIZES || out >= VPE_SIZES)
		return -1;
	c->in_width = vpe_sizes[in].width;
	c->in_height = vpe_sizes[in].height;
	c->pix = cmd[6];
	/* The file tables run from the largest size down. */
	if (c->pix == VPE_PIX_YUYV) {
		/* Input size 0, which is 640x480, picks entry 3, and size 3, which is 1920x1088, picks
		   entry 0. */
		c->file = yuyv_files[VPE_SIZES - 1 - in];
	} else if (c->pix == VPE_PIX_YUV420) {
		c->file = yuv420sp_files[VPE_SIZES - 1 - in];
	} else {
		pr_err("pixel fomat set error pixel is %d\r\n", c->pix);
		return -1;
	}
	c->out_width = vpe_sizes[out].width;
	c->out_height = vpe_sizes[out].height;
	return 0;
}

/* Queues the first frame of every channel, then the second. Two channels give the order 0, 1, 0,
   1, so consecutive items switch channels and each channel must keep its own file position and
   output offsets. */
static void vpe_queue_work(void)
{
	struct vpe_work *w;
	int frame, i;

	vpe_work_cnt = 0;
	for (frame = 0; frame < VPE_FRAMES; frame++) {
		for (i = 0; i < vpe_group_cnt; i++) {
			w = &vpe_work[vpe_work_cnt++];
			memset(w, 0, sizeof(*w));
			w->group = i;
			w->width = vpe_table[i].in_width;
			w->height = vpe_table[i].in_height;
			w->pix = vpe_table[i].pix;
			w->source = VPE_SOURCE_FILE;
		}
	}
}

/* Allocates four buffers per channel. On failure the ones already made stay recorded in the table,
   where the next ht_vpe_release finds them. */
static int vpe_alloc_outputs(void)
{
	struct vpe_channel *c;
	u32 pixels;
	int i, port;

	for (i = 0; i < vpe_group_cnt; i++) {
		c = &vpe_table[i];
		pixels = (u32)c->out_width * c->out_height;
		for (port = 0; port < VPE_PORTS; port++) {
			/* Room for exactly VPE_FRAMES frames: twice 1.5 or twice 2 bytes per pixel. For
			   720x480 that is 1036800 or 1382400 bytes. More frames per channel need larger
			   factors here. */
			c->out[port].u32Size = vpe_is_yuv420(c->pix)
						       ? (3 * pixels) & ~1U
						       : 4 * pixels;
			if (HT_Malloc(&c->out[port])) {
				/* Clears whatever the failed call left in the record, so ht_vpe_release does not
				   take it for a buffer to free. */
				memset(&c->out[port], 0, sizeof(c->out[port]));
				return -1;
			}
		}
	}
	return 0;
}

/* Translates a test frame into the layer's descriptor. Strides are in bytes: a 640 pixel row takes
   640 bytes in 4:2:0 luma and 1280 in YUYV. The second plane stays zero for YUYV. */
static void vpe_describe(ZuHalVpeFrame_t *d, const HT_YUVFrame_t *f, u16 width,
			 u16 height)
{
	memset(d, 0, sizeof(*d));
	d->u16Width = width;
	d->u16Height = height;
	d->u32Format = vpe_is_yuv420(f->u32Kind) ? 0 : 1;
	d->u64PhyAddr[0] = f->stPlane[0].u64PhyAddr;
	d->u32Stride[0] = vpe_is_yuv420(f->u32Kind) ? width : 2 * (u32)width;
	if (vpe_is_yuv420(f->u32Kind)) {
		d->u64PhyAddr[1] = f->stPlane[1].u64PhyAddr;
		/* Chroma is interleaved, so its rows are as long as the luma rows; there are half as many
		   of them. */
		d->u32Stride[1] = width;
	}
}

/* Runs on a channel's first frame. The chain stops at the first failure and leaves the handles
   made so far in the channel; the error path of HT_VPE destroys them. */
static int vpe_create_instances(struct vpe_channel *c)
{
	ZuHalVpeInstCfg_t cfg;

	memset(&cfg, 0, sizeof(cfg));
	cfg.pfnAlloc = HT_VPE_Alloc;
	cfg.pfnFree = HT_VPE_Free;
	cfg.u16MaxWidth = VPE_MAX_WIDTH;
	cfg.u16MaxHeight = VPE_MAX_HEIGHT;
	if (HT_EXEC(ZuHalVpeCreateIqInstance(&cfg, &c->iq), 1) ||
	    HT_EXEC(ZuHalVpeCreateIspInstance(&cfg, &c->isp), 1) ||
	    HT_EXEC(ZuHalVpeCreateSclInstance(&cfg, &c->scl), 1))
		return -1;
	c->created = true;
	return 0;
}

/* Applies all of the channel's settings again before each frame, stopping at the first call that
   fails. The instances must exist by then. */
static int vpe_configure(struct vpe_channel *c)
{
	bool yuv420 = vpe_is_yuv420(c->pix);
	u32 port;

	if (HT_EXEC(ZuHalVpeIqOnOff(c->iq, &c->onoff), 1) ||
	    HT_EXEC(ZuHalVpeIqConfig(c->iq, c->iq_row), 1) ||
	    HT_EXEC(ZuHalVpeIspRotationConfig(c->isp, c->rotation), 1) ||
	    HT_EXEC(ZuHalVpeSclCropConfig(c->scl, &c->crop), 1) ||
	    HT_EXEC(ZuHalVpeIspInputConfig(c->isp, yuv420 ? 0 : 1,
					   yuv420 ? 9 : 0, c->in_width,
					   c->in_height),
		    1))
		return -1;
	/* The four ports get the same size and format, so one input frame yields four outputs of equal
	   layout. */
	for (port = 0; port < VPE_PORTS; port++) {
		if (HT_EXEC(ZuHalVpeSclOutputSizeConfig(
				    c->scl, port, c->out_width, c->out_height),
			    1) ||
		    HT_EXEC(ZuHalVpeSclOutputDmaConfig(c->scl, port,
						       yuv420 ? 0 : 1),
			    1))
			return -1;
	}
	return 0;
}

/* Appends one output frame to its port's buffer. */
static void vpe_append(struct vpe_channel *c, u32 port, const HT_YUVFrame_t *f)
{
	u32 size = vpe_frame_size(c->pix, c->out_width, c->out_height);
	u32 luma = (u32)c->out_width * c->out_height;
	u8 *dst = c->out[port].pVirtAddr;
	u32 *offset = &c->out_offset[port];

	/* Testing size first keeps the subtraction from wrapping below zero. For 640x480 YUYV the
	   buffer holds 1228800 bytes and a frame 614400: offsets 0 and 614400 pass, 1228800 does not.
	   A dropped frame is only logged, and the step still succeeds. */
	if (size > c->out[port].u32Size ||
	    *offset > c->out[port].u32Size - size) {
		pr_err("output buffer full, frame dropped\r\n");
		return;
	}
	if (vpe_is_yuv420(c->pix)) {
		memcpy(dst + *offset, f->stPlane[0].pVirtAddr, luma);
		/* The two planes are separate allocations in the frame but are stored back to back, so the
		   buffer reads like a raw frame file. */
		memcpy(dst + *offset + luma, f->stPlane[1].pVirtAddr, luma / 2);
	} else {
		memcpy(dst + *offset, f->stPlane[0].pVirtAddr, 2 * luma);
	}
	*offset += size;
}

/* One input frame through one channel. */
static int vpe_channel_step(struct vpe_channel *c, HT_YUVFrame_t *in,
			    int frame_id, ZUHAL_CMDQ_Service_t *cmdq)
{
	ZuHalVpeFrame_t outputs[VPE_PORTS], input;
	HT_YUVFrame_t out[VPE_PORTS];
	int made, port, rc = -1;

	/* made counts the frames that were completely allocated. On failure the current one is not
	   counted, and out_free releases just those before it. */
	for (made = 0; made < VPE_PORTS; made++) {
		memset(&out[made], 0, sizeof(out[made]));
		out[made].u32Kind = c->pix;
		if (HT_MallocYUVOneFrame(&out[made],
					 (u32)c->out_width * c->out_height))
			goto out_free;
	}
	pr_info("[Frame id %d][Channel id %d]  Malloc output buffer done "
		"......\r\n",
		frame_id, c->chn_id);

	/* The second frame of a channel reuses the instances made for the first. */
	if (!c->created && vpe_create_instances(c))
		goto out_free;
	if (vpe_configure(c))
		goto out_free;

	pr_info("VPE PROCESS WORK \r\n");
	for (port = 0; port < VPE_PORTS; port++)
		vpe_describe(&outputs[port], &out[port], c->out_width,
			     c->out_height);
	vpe_describe(&input, in, c->in_width, c->in_height);
	/* The scaler is given its output frames before the ISP call supplies the input. The outputs
	   are copied right afterwards, so this relies on the frames being complete once the three
	   calls return. */
	if (HT_EXEC(ZuHalVpeIqProcess(c->iq, cmdq), 1) ||
	    HT_EXEC(ZuHalVpeSclProcess(c->scl, cmdq, outputs), 1) ||
	    HT_EXEC(ZuHalVpeIspProcess(c->isp, cmdq, &input), 1))
		goto out_free;

	for (port = 0; port < VPE_PORTS; port++)
		vpe_append(c, port, &out[port]);
	rc = 0;

/* Success ends here too: the output frames are temporary, and what should last has been copied
   into the channel's buffers. */
out_free:
	while (made-- > 0)
		HT_FreeYUVOneFrame(&out[made]);
	return rc;
}

/* Runs the queued work items in order; -1 at the first failure. */
static int vpe_run_work(ZUHAL_CMDQ_Service_t *cmdq)
{
	HT_YUVFrame_t file_frame, *in;
	struct vpe_channel *c;
	struct vpe_work *w;
	int i, rc;

	for (i = 0; i < vpe_work_cnt; i++) {
		w = &vpe_work[i];
		c = &vpe_table[w->group];
		if (w->source == VPE_SOURCE_FILE) {
			memset(&file_frame, 0, sizeof(file_frame));
			file_frame.u32Kind = w->pix;
			if (HT_MallocYUVOneFrame(&file_frame,
						 (u32)w->width * w->height))
				return -1;
			/* Reading through the channel's own file_pos keeps the interleaved channels from
			   disturbing each other, even when two of them read the same file. */
			if (HT_ReadYUVOneFrameToBuffer(c->file, &file_frame,
						       &c->file_pos)) {
				HT_FreeYUVOneFrame(&file_frame);
				return -1;
			}
			in = &file_frame;
		} else if (w->source == VPE_SOURCE_FRAME) {
			in = &w->frame;
		} else {
			pr_err("input buffer module id %d is error \r\n",
			       w->source);
			return -1;
		}
		pr_info("input buffer module id %d  \r\n", w->source);
		pr_info("u8ChannelId %d VpeCh %d frameid %d begin "
			"...........\r\n",
			w->group, c->chn_id, i);
		rc = vpe_channel_step(c, in, i, cmdq);
		/* Only a frame allocated in this pass is freed, and before rc is tested, so a failing step
		   does not leak it. A frame held in the work item is left alone. */
		if (in == &file_frame)
			HT_FreeYUVOneFrame(&file_frame);
		if (rc)
			return -1;
		pr_info("u8ChannelId %d VpeCh %d frameid %d end...........\r\n",
			w->group, c->chn_id, i);
	}
	vpe_work_cnt = 0;
	return 0;
}

/* Runs one command: check the argument count, release the previous run, parse the channels, queue
   two frames for each, allocate outputs, process the queue, destroy the instances and report the
   buffers. Returns 0 or -1. Output buffers stay allocated in both cases until the next
   ht_vpe_release. */
int HT_VPE(u16 *pu16Cmd, u8 u8CmdCnt, struct ht_node *node)
{
	ZUHAL_CMDQ_Service_t *cmdq;
	struct vpe_channel *c;
	u8 groups = u8CmdCnt / VPE_GROUP_ARGS;
	int i, port;

	/* 14 arguments make two channels; 15 leave a remainder and 119 would make 17 channels, so both
	   are refused. This comes before the release, so a miscounted command leaves the previous
	   run's buffers in place. */
	if (!pu16Cmd || !groups || u8CmdCnt % VPE_GROUP_ARGS ||
	    groups > VPE_MAX_GROUPS) {
		pr_err("channel work %d cmdcnt %d\r\n", groups, u8CmdCnt);
		return -1;
	}
	ht_vpe_release();
	/* The zeroed table matters: null handles, zero addresses and zero offsets are what the release
	   and append code take as not yet used. */
	vpe_table = kcalloc(groups, sizeof(*vpe_table), GFP_KERNEL);
	if (!vpe_table)
		return -1;
	vpe_group_cnt = groups;
	for (i = 0; i < groups; i++) {
		if (vpe_parse_group(i, pu16Cmd + i * VPE_GROUP_ARGS)) {
			/* Parse errors report this fixed step number where the other check here passes its
			   source line. */
			ht_exec_result(false, VPE_PARSE_STEP);
			return -1;
		}
	}
	vpe_queue_work();
	if (vpe_alloc_outputs())
		return -1;
	cmdq = ZUHAL_CMDQ_GetSysCmdqService(VPE_CMDQ_SIZE, VPE_CMDQ_SIZE);
	if (ht_exec_result(cmdq != NULL, __LINE__))
		return -1;
	if (vpe_run_work(cmdq))
		goto err_destroy;
	if (vpe_destroy_instances())
		return -1;

	/* The buffers remain valid after this report, so their contents can be fetched from the logged
	   physical address and size. */
	for (i = 0; i < groups; i++) {
		c = &vpe_table[i];
		for (port = 0; port < VPE_PORTS; port++)
			pr_info("[CHANNEL %d port ID %d]viraddr %p, phyaddr "
				"%lld, size %d\r\n",
				c->chn_id, port, c->out[port].pVirtAddr,
				c->out[port].u64PhyAddr, c->out[port].u32Size);
		pr_info("channelID %d   Crop %d %d %d %d  input size %d*%d  "
			"outputsize %d*%d ,pxiel %d\r\n",
			c->chn_id, c->crop.u16X, c->crop.u16Y, c->crop.u16Width,
			c->crop.u16Height, c->in_width, c->in_height,
			c->out_width, c->out_height, c->pix);
	}
	return 0;

err_destroy:
	/* A failed pass leaves no instance behind. */
	vpe_destroy_instances();
	vpe_work_cnt = 0;
	return -1;
}
