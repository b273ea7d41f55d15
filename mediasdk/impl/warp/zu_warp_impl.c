/*
 * The warp unit: one device with one channel, one input and one output
 * port, and the channel thread that takes each input frame, has the
 * hardware layer warp it into an output frame and hands both on.
 *
 * Locks, always in this order: the module mutex (handlers), the module
 * semaphore (every operation and binding callback), the device mutex.
 * The channel thread takes none of them: it serialises its passes with
 * the frame semaphore, which a trigger from user space takes as well.
 */
#include "zu_warp_impl.h"

#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/interrupt.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/kthread.h>
#include <linux/mutex.h>
#include <linux/semaphore.h>
#include <linux/string.h>

#include "zu_device.h"
#include "zu_warp_dump.h"
#include "zu_gfx.h"
#include "zuhal_warp.h"

#define WARP_IRQ	   206
#define WARP_IRQ_FLAGS	   4
/* Bounds one wait for input, so an idle channel thread looks at its stop flags about every 16 ms.
   It is also the pause between checks while the device is stopped. */
#define WARP_INPUT_WAIT_MS 16
/* Pause before the channel thread tries again when the engine is not ready or a buffer could not
   be had, so that it does not spin. */
#define WARP_RETRY_MS	   5

/* Run flags of the device. */
#define WARP_RUN_STOP_REQUESTED 1
/* These are bit numbers for set_bit and test_bit, not masks: bit 1 alone makes run_flags 2, bit 2
   alone makes it 4, and a requested and acknowledged stop makes it 6. */
#define WARP_RUN_STOPPED	2

/* Zero must stay the closed state, because ZU_WARP_IMPL_Init only clears the device structure.
   CREATED and STOPPED are the two states in which the output port may be bound or unbound. */
enum warp_dev_state {
	WARP_DEV_CLOSED = 0,
	WARP_DEV_CREATED = 1,
	WARP_DEV_STARTED = 2,
	WARP_DEV_STOPPED = 3,
};

/* Creation gives CREATED, after which enabling and disabling alternate between the last two. Only
   destruction, or a failed creation, leads back to NONE, which must stay zero for the memset in
   the device reset. */
enum warp_chn_state {
	WARP_CHN_NONE = 0,
	WARP_CHN_CREATED = 1,
	WARP_CHN_ENABLED = 2,
	WARP_CHN_DISABLED = 3,
};

/* States of the input port only; the output port has just its active flag. CONFIGURED is reached
   by creating the channel or by setting the attributes, whichever comes first. */
enum warp_port_state {
	WARP_PORT_NONE = 0,
	WARP_PORT_CONFIGURED = 1,
	WARP_PORT_ENABLED = 2,
	WARP_PORT_DISABLED = 3,
};

/* Embedded by value in struct warp_device, which lets the channel thread find its device with
   container_of. The instance, mapping and thread live from channel creation to destruction. */
struct warp_channel {
	int state;
	ZU_WARP_DEV dev_id;
	ZU_WARP_CHN chn_id;
	void *instance;
	ZU_PHY phys;
	ZU_WARP_Config_t *config; /* kernel mapping of the buffer */
	/* Initialised and destroyed with the device, not with the channel, so it outlives any one
	   channel. */
	struct mutex conf_mutex;
	/* Down while a user-triggered pass is in flight: the trigger takes it and the completion
	   callback gives it back. */
	struct semaphore trigger_sem;
	struct task_struct *thread;
	struct semaphore frame_sem; /* held for one pass */
	struct semaphore done_sem;  /* upped when the thread's pass completes */
};

/* The peer is meaningful only while bound is set; unbinding clears it to zeros. */
struct warp_input_port {
	int state;
	ZU_WARP_InputPortAttr_t attr;
	ZU_SYS_ChnPort_t own;
	bool bound;
	ZU_SYS_ChnPort_t peer;
};

struct warp_output_port {
	/* Set by enabling the port and also by setting its attributes. While it is set the channel can
	   be neither disabled nor destroyed. */
	bool active;
	ZU_WARP_OutputPortAttr_t attr;
	ZU_SYS_ChnPort_t own;
	bool bound;
	ZU_SYS_ChnPort_t peer;
};

struct warp_device {
	int state;
	/* Shared between StartDev, StopDev and the channel thread. The thread takes no device lock, so
	   changes must go through the atomic bit functions. */
	unsigned long run_flags; /* atomic bit operations */
	ZU_SYS_DRV_HANDLE sys;
	void *hal;
	/* Remembers whether the interrupt request succeeded, so that destruction frees only a line
	   that was obtained. */
	bool irq_requested;
	struct mutex mutex;
	/* Handed to zu_sys with each output buffer request. It is filled in before a channel can exist
	   and not changed while one does, so the thread reads it without a lock. */
	ZU_SYS_BufConf_t out_conf;
	struct warp_channel chn;
	struct warp_input_port in;
	struct warp_output_port out;
};

/* Guarded by warp_sem. */
static bool warp_inited;
static struct warp_device warp_dev;
/* A semaphore with a count of one, used as a lock around each whole operation, including the waits
   inside StopDev and TriggerChannel. */
static DEFINE_SEMAPHORE(warp_sem);

static const ZU_SYS_ChnPort_t warp_own_port = {E_ZU_MODULE_ID_WARP, 0, 0, 0};

static ZU_U32 warp_addr32(const void *p)
{
	/* Addresses in the configuration are the board's 32-bit ones. */
	return (ZU_U32)(unsigned long)p;
}

static ZU_S32 warp_check_dev(ZU_WARP_DEV devId)
{
	if (devId != 0) {
		ZU_ERR("Invalid devId=%d", devId);
		return ZU_WARP_ERR(E_ZU_ERR_INVALID_DEVID);
	}
	return ZU_WARP_SUCCESS;
}

/* A wrong device id and a wrong channel or port id give different error codes. Operations without
   a port pass 0 for portId, which always satisfies that part of the test. */
static ZU_S32 warp_check_ids(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
			     ZU_WARP_PORT portId)
{
	if (devId != 0) {
		ZU_ERR("Invalid Device Id");
		return ZU_WARP_ERR(E_ZU_ERR_INVALID_DEVID);
	}
	if (chnId != 0 || portId != 0) {
		ZU_ERR("Invalid Param: devId=%d, Chn=%d Port=%d", devId, chnId,
		       portId);
		return ZU_WARP_ERR(E_ZU_ERR_ILLEGAL_PARAM);
	}
	return ZU_WARP_SUCCESS;
}

/* Takes the module semaphore when the unit is initialised. */
static ZU_S32 warp_enter(void)
{
	/* On success the semaphore stays held and the caller must release it with up(). On the error
	   path it has been released already, so the caller must just return. */
	down(&warp_sem);
	if (!warp_inited) {
		ZU_ERR("Module not inited");
		up(&warp_sem);
		return ZU_WARP_ERR(E_ZU_ERR_NOT_INIT);
	}
	return ZU_WARP_SUCCESS;
}

/*
 * The ids are checked before any lock; then as warp_enter. A device-only
 * operation passes WARP_NO_CHN for the channel.
 */
#define WARP_NO_CHN ((ZU_WARP_CHN)-1)
static ZU_S32 warp_enter_ids(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
			     ZU_WARP_PORT portId)
{
	ZU_S32 rc;

	if (chnId == WARP_NO_CHN)
		rc = warp_check_dev(devId);
	else
		rc = warp_check_ids(devId, chnId, portId);
	/* A failed id check returns without the semaphore, as a failed warp_enter does. Every caller
	   can therefore treat any error the same way: return at once and release nothing. */
	return rc == ZU_WARP_SUCCESS ? warp_enter() : rc;
}

ZU_S32 ZU_WARP_IMPL_Init(void)
{
	ZU_S32 rc = ZU_WARP_SUCCESS;

	down(&warp_sem);
	if (warp_inited) {
		ZU_ERR("WRAP IMPL: inited already");
		rc = ZU_WARP_ERR(E_ZU_ERR_INITED);
	} else {
		/* Clearing puts the device, channel and input port into their zero states. The mutex has
		   to be initialised after this, or the memset would wipe it. */
		memset(&warp_dev, 0, sizeof(warp_dev));
		mutex_init(&warp_dev.mutex);
		warp_inited = true;
	}
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_DeInit(void)
{
	ZU_S32 rc = ZU_WARP_SUCCESS;

	down(&warp_sem);
	if (!warp_inited) {
		ZU_ERR("Module not inited");
		/* A device that is still open keeps its thread, interrupt and registration, so the module
		   stays initialised and the caller has to destroy the device first. */
		rc = ZU_WARP_ERR(E_ZU_ERR_NOT_INIT);
	} else if (warp_dev.state != WARP_DEV_CLOSED) {
		ZU_ERR("Device %d not closed", 0);
		rc = ZU_WARP_ERR_NOT_CLOSED;
	} else {
		mutex_destroy(&warp_dev.mutex);
		warp_inited = false;
	}
	up(&warp_sem);
	return rc;
}

/* ---- binding and dump callbacks given to zu_sys ---- */

static bool warp_is_own_port(const ZU_SYS_ChnPort_t *port)
{
	/* Only device 0, channel 0, port 0 of this module is accepted. A null port is refused as well,
	   with the first error line but without the details. */
	if (port && port->eModId == warp_own_port.eModId &&
	    port->u32DevId == 0 && port->u32ChnId == 0 && port->u32PortId == 0)
		return true;
	ZU_ERR("Invalid cur port");
	if (port)
		ZU_ERR("mod: %d dev: %d chn: %d port: %d", port->eModId,
		       port->u32DevId, port->u32ChnId, port->u32PortId);
	return false;
}

/*
 * Binds or unbinds one of the device's ports. The input port needs the
 * device open; the output port binds only while the device is created or
 * stopped. A bound port keeps its first binding.
 */
static ZU_S32 warp_bind(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
			struct warp_device *dev, bool input, bool bind)
{
	/* Each refusal below, including an uninitialised module, leaves this general failure code in
	   place; only the last branch turns it into success. */
	ZU_S32 rc = ZU_WARP_ERR(E_ZU_ERR_FAILED);
	/* The pointers pick the input or the output side once, so that the update at the end is the
	   same code for both. */
	bool *bound = input ? &dev->in.bound : &dev->out.bound;
	ZU_SYS_ChnPort_t *stored = input ? &dev->in.peer : &dev->out.peer;

	if (!warp_is_own_port(cur) || (bind && !peer))
		return rc;
	if (warp_enter() != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	if (input && dev->state == WARP_DEV_CLOSED) {
		ZU_ERR("Device not open");
	} else if (!input && dev->state != WARP_DEV_CREATED &&
		   dev->state != WARP_DEV_STOPPED) {
		/* refused without a line */
	} else if (bind && *bound) {
		if (input)
			ZU_ERR("Input port bound already");
	} else if (!bind && input && !*bound) {
		/* Only the input side reports this. Unbinding an output port that is not bound falls
		   through to the last branch, clears the zeroed peer again and succeeds. */
		ZU_ERR("Input port not bound");
	} else {
		/* The peer is copied by value, so the caller's structure need not outlive the call. */
		if (bind)
			*stored = *peer;
		else
			memset(stored, 0, sizeof(*stored));
		*bound = bind;
		rc = ZU_WARP_SUCCESS;
	}
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

/* user is the struct warp_device pointer that CreateDevice passed to zu_sys_RegisterDev along with
   these operations. */
static ZU_S32 warp_bind_input(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
			      void *user)
{
	return warp_bind(cur, peer, user, true, true);
}

static ZU_S32 warp_unbind_input(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
				void *user)
{
	return warp_bind(cur, peer, user, true, false);
}

static ZU_S32 warp_bind_output(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
			       void *user)
{
	return warp_bind(cur, peer, user, false, true);
}

static ZU_S32 warp_unbind_output(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
				 void *user)
{
	return warp_bind(cur, peer, user, false, false);
}

static zu_sys_DevBindOps_t warp_bind_ops = {
	warp_bind_input,
	warp_unbind_input,
	warp_bind_output,
	warp_unbind_output,
	NULL,
};

/* ---- interrupt, completion and the channel thread ---- */

static irqreturn_t _ZU_WARP_ISR_Proc(int irq, void *identity)
{
	/* identity is the address of dev->hal, not the handle itself, as given to
	   request_threaded_irq. A nonzero result is reported as IRQ_NONE, which tells the kernel that
	   the interrupt was not this device's. */
	return ZUHAL_WARP_IsrProc(identity) == 0 ? IRQ_HANDLED : IRQ_NONE;
}

/* user is whichever semaphore the pass was started with: done_sem for the channel thread,
   trigger_sem for a trigger from outside. up() does not sleep, so it may also be called from
   interrupt context. */
static int _ZU_WARP_Trigger_Callback(void *instance, void *user)
{
	ZU_INFO("callback is called");
	up((struct semaphore *)user);
	return 0;
}

/* Writes the frames' image descriptions into the configuration. */
static void warp_describe_frames(struct warp_channel *chn,
				 const ZU_SYS_BufInfo_t *in,
				 const ZU_SYS_BufInfo_t *out)
{
	ZU_WARP_Config_t *config = chn->config;

	/* All the fields are written under one hold of the lock, so another holder of conf_mutex does
	   not see the input of one frame paired with the output of another. */
	mutex_lock(&chn->conf_mutex);
	config->input_image.format = ZU_WARP_IMAGE_FROMAT_NV16;
	config->input_image.width = in->stFrameData.u16Width;
	config->input_image.height = in->stFrameData.u16Height;
	config->input_data.num_planes = 2;
	/* Two planes are described for each image, and their addresses are the frame's virtual ones
	   narrowed to 32 bits. */
	config->input_data.data[0] = warp_addr32(in->stFrameData.pVirAddr[0]);
	config->input_data.data[1] = warp_addr32(in->stFrameData.pVirAddr[1]);
	config->output_image.format = ZU_WARP_IMAGE_FROMAT_NV16;
	config->output_image.width = out->stFrameData.u16Width;
	config->output_image.height = out->stFrameData.u16Height;
	config->output_data.num_planes = 2;
	config->output_data.data[0] = warp_addr32(out->stFrameData.pVirAddr[0]);
	config->output_data.data[1] = warp_addr32(out->stFrameData.pVirAddr[1]);
	mutex_unlock(&chn->conf_mutex);
}

/* One pass of the engine, waited for; 0 once it completed. */
static int warp_run_pass(struct warp_channel *chn)
{
	/* Completions of an earlier pass that timed out are not this one's. */
	while (!down_trylock(&chn->done_sem))
		;
	/* The drain above must come before this call: afterwards it could swallow the completion of
	   this very pass. For example, done_sem starts at 1, the drain takes it to 0, and only the
	   callback's up() lets the wait below succeed. */
	if (ZUHAL_WARP_Trigger(chn->instance, chn->config,
			       _ZU_WARP_Trigger_Callback, &chn->done_sem)) {
		ZU_ERR("can't process image!!\n");
		return -EIO;
	}
	if (down_timeout(&chn->done_sem,
			 msecs_to_jiffies(ZU_WARP_PASS_TIMEOUT_MS))) {
		ZU_ERR("device %d chn %d pass timed out", chn->dev_id,
		       chn->chn_id);
		return -ETIME;
	}
	return 0;
}

/* Hands the input back and, unless out is null, the output too. A failure is only logged, so the
   channel thread carries on with the next frame. */
static void warp_finish(ZU_SYS_BufInfo_t *in, ZU_SYS_BufInfo_t *out)
{
	if (zu_sys_FinishBuf(in))
		ZU_INFO("finish input buf fail ");
	if (out && zu_sys_FinishBuf(out))
		ZU_INFO("finish output buf fail ");
}

/* Each round takes one input and one output frame, describes them to the engine, waits for the
   pass and disposes of both. Every path out of a round must give back frame_sem once taken and
   finish or rewind each buffer obtained. The loop looks at the stop request bit and not at
   dev->state. */
static int _ZU_WARP_TestThread(void *data)
{
	struct warp_channel *chn = data;
	struct warp_device *dev = container_of(chn, struct warp_device, chn);
	ZU_SYS_BufInfo_t *in;
	ZU_SYS_BufInfo_t *out;
	ZU_BOOL withheld;

	ZU_GFX_Open();
	while (!kthread_should_stop()) {
		/* A stop is acknowledged between frames and while idle. */
		if (test_bit(WARP_RUN_STOP_REQUESTED, &dev->run_flags)) {
			/* Set again on each round while the request stands. StopDev polls for this bit before
			   it marks the device stopped. */
			set_bit(WARP_RUN_STOPPED, &dev->run_flags);
			msleep(WARP_INPUT_WAIT_MS);
			continue;
		}
		if (zu_sys_WaitOnInputTaskAvailable(dev->sys,
						    WARP_INPUT_WAIT_MS))
			continue;

		/* Taken only after input is reported, so an idle thread does not keep
		   ZU_WARP_IMPL_TriggerChannel waiting. It is held until the buffers of this frame are
		   dealt with. */
		down(&chn->frame_sem);
		/* Frames are taken only when the engine can take them. */
		if (ZUHAL_WARP_CheckState(chn->instance)) {
			up(&chn->frame_sem);
			msleep(WARP_RETRY_MS);
			continue;
		}
		in = zu_sys_GetInputPortBuf(dev->sys, chn->chn_id, 0, 0);
		if (!in) {
			up(&chn->frame_sem);
			msleep(WARP_RETRY_MS);
			continue;
		}
		out = zu_sys_GetOutputPortBuf(dev->sys, chn->chn_id, 0,
					      &dev->out_conf, &withheld);
		if (!out) {
			/* With withheld set the input is finished, so this frame is consumed without a
			   picture. Otherwise the input is rewound instead of being finished. */
			if (withheld) {
				warp_finish(in, NULL);
			} else {
				ZU_ERR("Rewind outportBuf");
				zu_sys_RewindBuf(in);
			}
			up(&chn->frame_sem);
			msleep(WARP_RETRY_MS);
			continue;
		}
		out->bEndOfStream = in->bEndOfStream;
		warp_describe_frames(chn, in, out);
		if (warp_run_pass(chn)) {
			/* No picture came out: the input is done, the output
			 * dropped. */
			zu_sys_RewindBuf(out);
			warp_finish(in, NULL);
		} else {
			/* The timestamp is carried over only for a completed pass, and before warp_finish,
			   since the output must not be touched once it is handed on. */
			out->u64Pts = in->u64Pts;
			warp_finish(in, out);
		}
		up(&chn->frame_sem);
	}
	ZU_INFO("getInbufThread stop!");
	ZU_GFX_Close();
	return ZU_WARP_SUCCESS;
}

/* ---- device ---- */

static void warp_reset_channel_and_ports(struct warp_device *dev)
{
	/* May run only when no channel exists, since it also clears the thread pointer and the
	   semaphores. CreateDevice calls it in the closed state, which DestroyDevice reaches only
	   after the channel is gone. */
	memset(&dev->chn, 0, sizeof(dev->chn));
	memset(&dev->in, 0, sizeof(dev->in));
	memset(&dev->out, 0, sizeof(dev->out));
	dev->in.own = warp_own_port;
	dev->out.own = warp_own_port;
}

ZU_S32 ZU_WARP_IMPL_CreateDevice(ZU_WARP_DEV devId)
{
	struct warp_device *dev = &warp_dev;
	zu_sys_DevInfo_t info;
	ZU_S32 rc;
	int irq_rc;

	rc = warp_enter_ids(devId, WARP_NO_CHN, 0);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	/* Opening twice is refused before anything is overwritten, so the running device keeps its
	   handles. */
	if (dev->state != WARP_DEV_CLOSED) {
		ZU_ERR("Device Opened already");
		rc = ZU_WARP_ERR_DEV_OPENED;
		goto err_unlock;
	}
	memset(&dev->out_conf, 0, sizeof(dev->out_conf));
	dev->out_conf.eBufType = E_ZU_SYS_BUFDATA_FRAME;
	dev->out_conf.u32Flags = 0;
	dev->out_conf.u64TargetPts = ~0ULL;
	dev->out_conf.stFrameCfg.u16Width = 1920;
	dev->out_conf.stFrameCfg.u16Height = 1080;
	dev->out_conf.stFrameCfg.eFormat = E_ZU_SYS_PIXEL_FRAME_YUV422_YUYV;
	dev->out_conf.stFrameCfg.eFrameScanMode =
		E_ZU_SYS_FRAME_SCAN_MODE_PROGRESSIVE;
	warp_reset_channel_and_ports(dev);
	/* Comes after the reset, whose memset covers this mutex as well. */
	mutex_init(&dev->chn.conf_mutex);

	memset(&info, 0, sizeof(info));
	info.eModuleId = E_ZU_MODULE_ID_WARP;
	info.u32DevId = devId;
	info.u32InputPortNum = 1;
	info.u32OutputPortNum = 1;
	info.u32ChannelNum = 1;
	/* dev is passed as the user pointer and comes back in the binding callbacks. The returned
	   handle is what the channel thread later uses to fetch buffers. */
	dev->sys = zu_sys_RegisterDev(
		&info, &warp_bind_ops, dev, &zu_warp_dump_ops,
		ZU_COMMON_RealGetSelfDir(ZU_DEVICE_GetSelfDir()));
	if (!dev->sys) {
		ZU_ERR("Register Module Device fail");
		rc = ZU_WARP_ERR(E_ZU_ERR_FAILED);
		goto err_conf_mutex;
	}
	if (ZUHAL_WARP_CreateDevice(0, &dev->hal)) {
		ZU_ERR("Create zuhal_warp dev %d failed", devId);
		rc = ZU_WARP_ERR(E_ZU_ERR_FAILED);
		goto err_unregister;
	}
	/* The device mutex is released here, but the module semaphore is still held, so no other
	   operation can enter before the state is set below. */
	mutex_unlock(&dev->mutex);

	/* The thread function is NULL, so all the work is done in the handler itself. The address of
	   dev->hal serves as the cookie, and free_irq must be given the same one. */
	irq_rc = request_threaded_irq(WARP_IRQ, _ZU_WARP_ISR_Proc, NULL,
				      WARP_IRQ_FLAGS, "zu_warp_isr", &dev->hal);
	if (irq_rc)
		ZU_ERR("request_irq failed. u32IrqId = %u, s32IrqRet = "
		       "%d.\n\n ",
		       WARP_IRQ, irq_rc);
	dev->irq_requested = irq_rc == 0;
	/* Set last, so every error path leaves the device closed and creation can be tried again. */
	dev->state = WARP_DEV_CREATED;
	up(&warp_sem);
	return ZU_WARP_SUCCESS;

/* The labels undo the steps in reverse: a hardware failure removes the registration and then the
   mutex, while a failed registration removes only the mutex. */
err_unregister:
	zu_sys_UnRegisterDev(dev->sys);
	dev->sys = NULL;
err_conf_mutex:
	mutex_destroy(&dev->chn.conf_mutex);
err_unlock:
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_DestroyDevice(ZU_WARP_DEV devId)
{
	struct warp_device *dev = &warp_dev;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, WARP_NO_CHN, 0);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	/* The tests follow the required teardown order: stop the device, destroy the channel, disable
	   the input port, unbind it. A device that was created but never started needs no stop. */
	if (dev->state == WARP_DEV_CLOSED) {
		ZU_ERR("Device not opened");
		rc = ZU_WARP_ERR_DEV_NOT_OPENED;
	} else if (dev->state == WARP_DEV_STARTED) {
		ZU_ERR("Device is working: %d", dev->state);
		rc = ZU_WARP_ERR(E_ZU_ERR_DEV_NOT_STOPED);
	} else if (dev->chn.state != WARP_CHN_NONE) {
		ZU_ERR("channel %d is still working", dev->chn.chn_id);
		rc = ZU_WARP_ERR_CHN_STILL_WORKING;
	} else if (dev->in.state == WARP_PORT_ENABLED) {
		ZU_ERR("Inputport is still enabled");
		rc = ZU_WARP_ERR(E_ZU_ERR_NOT_DISABLE);
	} else if (dev->in.bound) {
		ZU_ERR("Inputport is still bound");
		rc = ZU_WARP_ERR_PORT_BOUND;
	}
	if (rc != ZU_WARP_SUCCESS)
		goto out;

	/* The line goes before the hardware handle it forwards to. */
	if (dev->irq_requested) {
		free_irq(WARP_IRQ, &dev->hal);
		dev->irq_requested = false;
	}
	if (ZUHAL_WARP_DestroyDevice(dev->hal)) {
		ZU_ERR("Zuhal destroy dev %d failed", devId);
		rc = ZU_WARP_ERR(E_ZU_ERR_FAILED);
		goto out;
	}
	/* Reached only when the hardware layer has let go of the device. The remaining steps drop the
	   registration and mark the device closed, which lets CreateDevice run again. */
	dev->hal = NULL;
	dev->in.state = WARP_PORT_NONE;
	dev->out.active = false;
	mutex_destroy(&dev->chn.conf_mutex);
	zu_sys_UnRegisterDev(dev->sys);
	dev->sys = NULL;
	dev->state = WARP_DEV_CLOSED;
out:
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

/* Starting a device that is already started succeeds and changes nothing. Otherwise it clears the
   flags that hold the channel thread in its stop branch; it does not create the thread. */
ZU_S32 ZU_WARP_IMPL_StartDev(ZU_WARP_DEV devId)
{
	struct warp_device *dev = &warp_dev;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, WARP_NO_CHN, 0);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	if (dev->state == WARP_DEV_CLOSED) {
		ZU_ERR("Device not open");
		rc = ZU_WARP_ERR_DEV_NOT_OPENED;
	} else if (dev->state != WARP_DEV_STARTED) {
		/* Both bits: a stop request left set would stop it again. */
		clear_bit(WARP_RUN_STOP_REQUESTED, &dev->run_flags);
		clear_bit(WARP_RUN_STOPPED, &dev->run_flags);
		dev->state = WARP_DEV_STARTED;
	}
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_StopDev(ZU_WARP_DEV devId)
{
	struct warp_device *dev = &warp_dev;
	unsigned long deadline;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, WARP_NO_CHN, 0);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	if (dev->state == WARP_DEV_CLOSED) {
		ZU_ERR("Device not open");
		rc = ZU_WARP_ERR_DEV_NOT_OPENED;
		goto out;
	}
	/* A device that is created but not started, or already stopped, has nothing to stop, and the
	   call succeeds. */
	if (dev->state != WARP_DEV_STARTED)
		goto out;
	set_bit(WARP_RUN_STOP_REQUESTED, &dev->run_flags);
	/* Without a thread nothing runs that could acknowledge. */
	if (!dev->chn.thread)
		set_bit(WARP_RUN_STOPPED, &dev->run_flags);
	/* The wait runs with the device mutex and the module semaphore held. That works because the
	   channel thread takes neither; a lock added to the thread's loop could keep the
	   acknowledgement from arriving. */
	deadline = jiffies + msecs_to_jiffies(ZU_WARP_STOP_TIMEOUT_MS);
	while (!test_bit(WARP_RUN_STOPPED, &dev->run_flags) &&
	       time_before(jiffies, deadline))
		msleep(1);
	/* The bit is tested again because the loop may end by the deadline, and an acknowledgement
	   that arrived just then still counts. */
	if (!test_bit(WARP_RUN_STOPPED, &dev->run_flags)) {
		ZU_ERR("Device %d did not stop in time", devId);
		/* The request is withdrawn so that the thread goes on with frames, in keeping with a
		   device state that remains STARTED. */
		clear_bit(WARP_RUN_STOP_REQUESTED, &dev->run_flags);
		rc = ZU_WARP_ERR(E_ZU_ERR_SYS_TIMEOUT);
		goto out;
	}
	dev->state = WARP_DEV_STOPPED;
out:
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

/* ---- channel ---- */

/* The configuration buffer must lie in the memory-allocation region. */
static bool warp_config_in_mma(ZU_PHY phys)
{
	const ZU_SYSCFG_MmapInfo_t *mma = NULL;

	if (!ZU_SYSCFG_GetMmapInfo("mma_heap_name0", &mma) || !mma)
		return false;
	/* The size is compared before it is subtracted from, so the last difference cannot wrap.
	   Suppose the region starts at 0x1000 with size 0x200 and the configuration took 0x80 bytes:
	   address 0x1180 passes, as 0x180 <= 0x180, while 0x1181 would run one byte over and is
	   refused. */
	return phys >= mma->u64Addr &&
	       mma->u32Size >= sizeof(ZU_WARP_Config_t) &&
	       phys - mma->u64Addr <= mma->u32Size - sizeof(ZU_WARP_Config_t);
}

/* phyAddr is the buffer the caller keeps the configuration in. It is mapped, not copied, so the
   buffer has to stay valid until the channel is destroyed. */
ZU_S32 ZU_WARP_IMPL_CreateChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				  ZU_PHY phyAddr)
{
	struct warp_device *dev = &warp_dev;
	struct warp_channel *chn = &dev->chn;
	struct task_struct *thread;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, 0);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	if (dev->state == WARP_DEV_CLOSED) {
		ZU_ERR("device %d not open", devId);
		rc = ZU_WARP_ERR_DEV_NOT_OPENED;
		goto out;
	}
	/* Checked first: a working channel keeps its semaphores. */
	if (chn->state != WARP_CHN_NONE) {
		ZU_ERR("device %d chn %d has been Created", devId, chnId);
		rc = ZU_WARP_ERR_CHN_CREATED;
		goto out;
	}
	if (!warp_config_in_mma(phyAddr)) {
		ZU_ERR("device %d chn %d config buffer 0x%llx outside MMA",
		       devId, chnId, phyAddr);
		rc = ZU_WARP_ERR(E_ZU_ERR_ILLEGAL_PARAM);
		goto out;
	}
	/* The count of one lets the first trigger go ahead at once, as no earlier pass is outstanding.
	   It drops to 0 with the trigger and returns to 1 with the completion. */
	sema_init(&chn->trigger_sem, 1);
	sema_init(&chn->frame_sem, 1);
	sema_init(&chn->done_sem, 1);
	if (ZUHAL_WARP_CreateInstance(dev->hal, &chn->instance)) {
		ZU_ERR("device %d chn %d fail to create instance in HAL layer.",
		       devId, chnId);
		rc = ZU_WARP_ERR(E_ZU_ERR_FAILED);
		goto out;
	}
	chn->phys = phyAddr;
	chn->config = zu_sys_Vmap(phyAddr, sizeof(ZU_WARP_Config_t), 0);
	if (!chn->config) {
		ZU_ERR("device %d chn %d sys map error!", devId, chnId);
		rc = ZU_WARP_ERR(E_ZU_ERR_FAILED);
		goto err_instance;
	}
	chn->dev_id = devId;
	chn->chn_id = chnId;
	/* State, ids and mapping are in place before the thread is woken, because the thread uses them
	   without taking the device mutex. */
	chn->state = WARP_CHN_CREATED;
	dev->in.state = WARP_PORT_CONFIGURED;
	dev->out.active = false;
	/* kthread_create leaves the thread asleep, so its pointer is stored before wake_up_process
	   lets it run. */
	thread = kthread_create(_ZU_WARP_TestThread, chn, "WarpTest-Chn%d",
				chnId);
	if (IS_ERR(thread)) {
		ZU_ERR("Create test thread fail");
		rc = ZU_WARP_ERR(E_ZU_ERR_FAILED);
		goto err_unmap;
	}
	chn->thread = thread;
	wake_up_process(thread);
	goto out;

/* Undoes what was set up, latest step first. The thread does not exist on this path, so nothing
   can still be using the mapping or the instance. */
err_unmap:
	chn->state = WARP_CHN_NONE;
	dev->in.state = WARP_PORT_NONE;
	zu_sys_UnVmap(chn->config);
	chn->config = NULL;
	chn->phys = 0;
err_instance:
	ZUHAL_WARP_DestroyInstance(chn->instance);
	chn->instance = NULL;
out:
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_DestroyChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	struct warp_device *dev = &warp_dev;
	struct warp_channel *chn = &dev->chn;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, 0);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	/* An enabled channel must be disabled first, and both ports must be off. A channel that was
	   created but never enabled can be destroyed directly. */
	if (chn->state == WARP_CHN_NONE) {
		ZU_ERR("device %d chn %d  chn not inited", devId, chnId);
		rc = ZU_WARP_ERR_CHN_NOT_INITED;
	} else if (chn->state == WARP_CHN_ENABLED) {
		ZU_ERR("device %d chn %d  is working", devId, chnId);
		rc = ZU_WARP_ERR_CHN_WORKING;
	} else if (dev->out.active) {
		ZU_ERR("device %d chn %d outputport is working", devId, chnId);
		rc = ZU_WARP_ERR(E_ZU_ERR_NOT_DISABLE);
	} else if (dev->in.state == WARP_PORT_ENABLED) {
		ZU_ERR("device %d chn %d inputport is working", devId, chnId);
		rc = ZU_WARP_ERR(E_ZU_ERR_NOT_DISABLE);
	}
	if (rc != ZU_WARP_SUCCESS)
		goto out;
	/* kthread_stop returns only after the thread function has ended, so the instance and the
	   mapping released below are no longer in its use. Waiting here with the locks held does not
	   deadlock, since the thread takes neither the device mutex nor the module semaphore. */
	if (chn->thread) {
		kthread_stop(chn->thread);
		chn->thread = NULL;
	}
	if (ZUHAL_WARP_DestroyInstance(chn->instance)) {
		ZU_ERR("device %d chn %d fail to destroy instance in HAL "
		       "layer.",
		       devId, chnId);
		rc = ZU_WARP_ERR(E_ZU_ERR_FAILED);
		goto out;
	}
	zu_sys_UnVmap(chn->config);
	chn->instance = NULL;
	chn->config = NULL;
	chn->phys = 0;
	/* With the state back at NONE a new channel can be created. The input port returns to NONE too
	   and counts as not configured until then or until its attributes are set. */
	chn->state = WARP_CHN_NONE;
	dev->in.state = WARP_PORT_NONE;
	dev->out.active = false;
out:
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

/* Starts one pass on the configuration as it stands in the mapped buffer, without filling in any
   frame description. It returns once the pass is started, not when it is complete; the callback
   releases trigger_sem later. The channel only has to exist and need not be enabled. */
ZU_S32 ZU_WARP_IMPL_TriggerChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	struct warp_device *dev = &warp_dev;
	struct warp_channel *chn = &dev->chn;
	ZU_WARP_Config_t *config;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, 0);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	if (chn->state == WARP_CHN_NONE) {
		ZU_ERR("device %d chn %d  chn not inited", devId, chnId);
		rc = ZU_WARP_ERR(E_ZU_ERR_NOT_INIT);
		goto out;
	}
	/* The channel thread's pass and this one never overlap. */
	if (down_timeout(&chn->frame_sem,
			 msecs_to_jiffies(ZU_WARP_TRIGGER_TIMEOUT_MS))) {
		/* The thread holds frame_sem for a whole frame. It can still finish and release it while
		   this call waits with the device mutex held, because it does not need that mutex. */
		ZU_ERR("device %d chn %d engine busy", devId, chnId);
		rc = ZU_WARP_ERR(E_ZU_ERR_SYS_TIMEOUT);
		goto out;
	}
	/* Waits until the previous trigger's pass has completed. */
	if (down_timeout(&chn->trigger_sem,
			 msecs_to_jiffies(ZU_WARP_TRIGGER_TIMEOUT_MS))) {
		ZU_ERR("device %d chn %d previous pass not completed", devId,
		       chnId);
		/* trigger_sem was not obtained here, so only frame_sem is given back. */
		rc = ZU_WARP_ERR(E_ZU_ERR_SYS_TIMEOUT);
		goto out_frame;
	}
	mutex_lock(&chn->conf_mutex);
	config = chn->config;
	mutex_unlock(&chn->conf_mutex);
	if (ZUHAL_WARP_Trigger(chn->instance, config, _ZU_WARP_Trigger_Callback,
			       &chn->trigger_sem)) {
		ZU_ERR("device %d chn %d fail to destroy instance in HAL "
		       "layer.",
		       devId, chnId);
		/* A pass that did not start brings no completion, so the semaphore is returned here. Left
		   down, it would make the next trigger wait for its full timeout and fail. */
		up(&chn->trigger_sem);
		rc = ZU_WARP_ERR(E_ZU_ERR_FAILED);
	}
out_frame:
	up(&chn->frame_sem);
out:
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_EnableChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	struct warp_device *dev = &warp_dev;
	struct warp_channel *chn = &dev->chn;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, 0);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	ZU_ERR("pstDev %p", dev);
	ZU_ERR("enter mutex");
	mutex_lock(&dev->mutex);
	ZU_ERR("chn states %d", chn->state);
	if (chn->state == WARP_CHN_NONE) {
		ZU_ERR("device %d chn %d not inited", devId, chnId);
		rc = ZU_WARP_ERR_CHN_NOT_INITED;
	} else if (chn->state != WARP_CHN_ENABLED) {
		/* Reached from CREATED or DISABLED. Enabling an enabled channel succeeds without repeating
		   the call into zu_sys. */
		zu_sys_EnableChannel(dev->sys, 0);
		wake_up_process(chn->thread);
		chn->state = WARP_CHN_ENABLED;
	}
	mutex_unlock(&dev->mutex);
	ZU_ERR("leave mutex");
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_DisableChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
	struct warp_device *dev = &warp_dev;
	struct warp_channel *chn = &dev->chn;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, 0);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	/* Both ports have to be off before the channel can be disabled. The port switches themselves
	   work only on an enabled channel, so the order is ports first, then channel. */
	if (chn->state == WARP_CHN_NONE) {
		ZU_ERR("device %d chn %d is not inited", devId, chnId);
		rc = ZU_WARP_ERR_CHN_NOT_INITED;
	} else if (dev->out.active) {
		ZU_ERR("device %d chn %d outputport is working", devId, chnId);
		rc = ZU_WARP_ERR(E_ZU_ERR_NOT_DISABLE);
	} else if (dev->in.state == WARP_PORT_ENABLED) {
		ZU_ERR("device %d chn %d inputport is working", devId, chnId);
		rc = ZU_WARP_ERR(E_ZU_ERR_NOT_DISABLE);
	} else {
		/* A channel that was created but never enabled keeps its CREATED state, and the call still
		   succeeds. */
		if (chn->state == WARP_CHN_ENABLED) {
			zu_sys_DisableChannel(dev->sys, 0);
			chn->state = WARP_CHN_DISABLED;
		}
		dev->out.active = false;
	}
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

/* The port switches need the channel enabled and the input port set up. */
static ZU_S32 warp_port_switch(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
			       ZU_WARP_PORT portId, bool input, bool enable)
{
	struct warp_device *dev = &warp_dev;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, portId);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	/* Disabling a port needs an enabled channel just as enabling does. The input port's state is
	   tested for the output switches too. */
	if (dev->chn.state != WARP_CHN_ENABLED) {
		ZU_ERR("Chn %d or inputport not inited", chnId);
		rc = ZU_WARP_ERR_CHN_NOT_INITED;
	} else if (dev->in.state == WARP_PORT_NONE) {
		ZU_ERR("Input port not inited");
		rc = ZU_WARP_ERR_CHN_NOT_INITED;
	} else if (input && enable) {
		zu_sys_EnableInputPort(dev->sys, 0, 0);
		dev->in.state = WARP_PORT_ENABLED;
	} else if (input) {
		zu_sys_DisableInputPort(dev->sys, 0, 0);
		/* Only an enabled port becomes DISABLED. One that is merely configured stays CONFIGURED,
		   though zu_sys is told in either case. */
		if (dev->in.state == WARP_PORT_ENABLED)
			dev->in.state = WARP_PORT_DISABLED;
	} else if (enable) {
		/* This both tells zu_sys and sets the flag, whereas setting the output attributes sets
		   only the flag. */
		zu_sys_EnableOutputPort(dev->sys, 0, 0);
		dev->out.active = true;
	} else {
		zu_sys_DisableOutputPort(dev->sys, 0, 0);
		dev->out.active = false;
	}
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_EnableInputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				    ZU_WARP_PORT portId)
{
	return warp_port_switch(devId, chnId, portId, true, true);
}

ZU_S32 ZU_WARP_IMPL_DisableInputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				     ZU_WARP_PORT portId)
{
	return warp_port_switch(devId, chnId, portId, true, false);
}

ZU_S32 ZU_WARP_IMPL_EnableOutputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				     ZU_WARP_PORT portId)
{
	return warp_port_switch(devId, chnId, portId, false, true);
}

ZU_S32 ZU_WARP_IMPL_DisableOutputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				      ZU_WARP_PORT portId)
{
	return warp_port_switch(devId, chnId, portId, false, false);
}

/* ---- port attributes ---- */

ZU_S32 ZU_WARP_IMPL_SetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				     ZU_WARP_PORT portId,
				     ZU_WARP_InputPortAttr_t *pstAttr)
{
	struct warp_device *dev = &warp_dev;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, portId);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	if (dev->state == WARP_DEV_CLOSED) {
		ZU_ERR("device %d not open", devId);
		rc = ZU_WARP_ERR_DEV_NOT_OPENED;
	} else {
		/* The attributes are stored by value and kept for the getter. The channel thread does not
		   read them; it takes the sizes from each frame's own buffer information. */
		dev->in.attr = *pstAttr;
		if (dev->in.state == WARP_PORT_NONE)
			dev->in.state = WARP_PORT_CONFIGURED;
	}
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_GetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				     ZU_WARP_PORT portId,
				     ZU_WARP_InputPortAttr_t *pstAttr)
{
	struct warp_device *dev = &warp_dev;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, portId);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	/* Creating a channel is enough to pass this test. If no attributes were set since the device
	   was created, the result is all zeros from the device reset. */
	if (dev->in.state == WARP_PORT_NONE) {
		ZU_ERR("Input port not inited");
		rc = ZU_WARP_ERR(E_ZU_ERR_NOT_CONFIG);
	} else {
		*pstAttr = dev->in.attr;
		ZU_ERR("In wid:   %d", pstAttr->u16Width);
		ZU_ERR("In hgt:   %d", pstAttr->u16Height);
		ZU_ERR("In fmt:   %d", pstAttr->ePixelFormat);
		ZU_ERR("In compress:   %d", pstAttr->eCompressMode);
	}
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_SetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				      ZU_WARP_PORT portId,
				      ZU_WARP_OutputPortAttr_t *pstAttr)
{
	struct warp_device *dev = &warp_dev;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, portId);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	/* Output attributes need an enabled channel, while input attributes need only an open device.
	   Both failures here share one error code. */
	if (dev->state == WARP_DEV_CLOSED ||
	    dev->chn.state != WARP_CHN_ENABLED) {
		ZU_ERR("device %d is not open or chn is not enable", devId);
		rc = ZU_WARP_ERR_DEV_NOT_OPENED;
	} else {
		dev->out.attr = *pstAttr;
		/* From here on the port counts as working: it has to be disabled with
		   ZU_WARP_IMPL_DisableOutputPort before the channel can be disabled, even if it was never
		   enabled explicitly. */
		dev->out.active = true;
	}
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}

ZU_S32 ZU_WARP_IMPL_GetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				      ZU_WARP_PORT portId,
				      ZU_WARP_OutputPortAttr_t *pstAttr)
{
	struct warp_device *dev = &warp_dev;
	ZU_S32 rc;

	rc = warp_enter_ids(devId, chnId, portId);
	if (rc != ZU_WARP_SUCCESS)
		return rc;
	mutex_lock(&dev->mutex);
	/* Once the output port is disabled its attributes can no longer be read, although they remain
	   stored. Enabling it again makes the same values available. */
	if (!dev->out.active) {
		ZU_ERR("Output port not inited");
		rc = ZU_WARP_ERR(E_ZU_ERR_NOT_CONFIG);
	} else {
		*pstAttr = dev->out.attr;
		ZU_ERR("Out wid:   %d", pstAttr->u16Width);
		ZU_ERR("Out hgt:   %d", pstAttr->u16Height);
		ZU_ERR("Out fmt:   %d", pstAttr->ePixelFormat);
		ZU_ERR("Out compress:   %d", pstAttr->eCompressMode);
	}
	mutex_unlock(&dev->mutex);
	up(&warp_sem);
	return rc;
}
