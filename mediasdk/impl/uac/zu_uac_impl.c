/*
 * The audio bridge unit: a capture device (0) whose input port receives
 * audio frames from a bound unit, and a playback device (1) whose output
 * port hands audio frames on. The virtual sound card moves the bytes
 * between these frames and its applications.
 *
 * Locks, always in this order: the module mutex (handlers), the module
 * semaphore (every operation, transfer and binding callback), the device
 * mutex. Every path that took one gives it back before it returns.
 */
#include "zu_uac_impl.h"

#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/semaphore.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "zu_device.h"

/* Runs two devices as state machines and moves audio between user memory and zu_sys buffers. A
   device's state and its port's state change together under the locks, and closing is accepted
   only from opened or stopped. Opening registers the device with zu_sys, whose binding callbacks
   then come in through the same locks as the commands. Transfers need Init, OpenDevice and
   StartDev first, and capture also needs a bound input port with a frame waiting. */
enum uac_dev_state {
	UAC_DEV_CLOSED = 0,
	UAC_DEV_OPENED = 1,
	UAC_DEV_STARTED = 2,
	UAC_DEV_STOPPED = 3,
};

/* Kept apart from the device state because the two can differ: stopping a device that was opened
   but never started makes the device stopped while its port stays opened. Zero is the unopened
   state, so clearing the memory is enough to reset a port. */
enum uac_port_state {
	UAC_PORT_NONE = 0,
	UAC_PORT_OPENED = 1,
	UAC_PORT_ENABLED = 2,
	UAC_PORT_DISABLED = 3,
};

struct uac_port {
	int state;
	ZU_SYS_ChnPort_t own;
	/* Capture refuses to run without this mark on the input port. On the output port it only keeps
	   a second binding out. */
	bool bound;
	ZU_SYS_ChnPort_t peer; /* kept for the input port only */
};

/* Each device uses one of the two ports. The other stays at UAC_PORT_NONE, which is why asking the
   playback device for its capture attribute fails. */
struct uac_device {
	ZU_UAC_CHN chn_id;
	ZU_U32 capture_attr; /* nothing sets it */
	struct uac_port in;  /* used by the capture device */
	struct uac_port out; /* used by the playback device */
	ZU_U32 counter;	     /* shown by the device dump */
	int state;
	/* The registration made by OpenDevice; NULL while the device is closed or after a registration
	   that failed. */
	ZU_SYS_DRV_HANDLE sys;
	struct mutex mutex;
};

/* Guarded by uac_sem; a device's ports and state also by its mutex. */
static bool uac_inited;
/* Indexed by device id, so ids have to be checked against 1 before use. */
static struct uac_device uac_devs[2];
/* Initialised statically and therefore usable before Init, unlike the device mutexes, which are
   set up by Init. */
static DEFINE_SEMAPHORE(uac_sem);

/* Payload sent for an output frame: raw data, target time stamp 100. */
#define UAC_OUT_FLAGS 0x80000000u
#define UAC_OUT_PTS   100

/* User memory cannot be set directly, so a block on the stack is copied out repeatedly: 150 bytes
   go as 64, 64 and 22. Zero bytes succeed without a copy. After a fault, blocks already copied
   stay written. */
int zu_uac_fill_user(void __user *dst, u8 value, size_t bytes)
{
	u8 block[64];
	size_t n;

	memset(block, value, sizeof(block));
	while (bytes) {
		n = min_t(size_t, bytes, sizeof(block));
		if (copy_to_user(dst, block, n))
			return -EFAULT;
		dst = (u8 __user *)dst + n;
		bytes -= n;
	}
	return 0;
}

/* A repeated Init logs a message and returns 0 without touching the devices, so open devices
   survive it. */
ZU_S32 ZU_UAC_IMPL_Init(void)
{
	int i;

	down(&uac_sem);
	if (uac_inited) {
		ZU_ERR("UAC IMPL: inited already");
		goto out;
	}
	/* Clearing has to come before mutex_init, as it would wipe the mutexes otherwise. It also puts
	   both devices and their ports in the closed state. */
	memset(uac_devs, 0, sizeof(uac_devs));
	for (i = 0; i < 2; i++)
		mutex_init(&uac_devs[i].mutex);
	uac_inited = true;
out:
	up(&uac_sem);
	return ZU_UAC_SUCCESS;
}

/* Returns 0 on every path, so a caller cannot tell from the result that an open device kept the
   module initialised. With both devices open the log names device 0. */
ZU_S32 ZU_UAC_IMPL_Exit(void)
{
	int i;

	down(&uac_sem);
	if (!uac_inited) {
		ZU_ERR("Module not inited");
		goto out;
	}
	if (uac_devs[0].state != UAC_DEV_CLOSED ||
	    uac_devs[1].state != UAC_DEV_CLOSED) {
		ZU_ERR("Device %d not closed",
		       uac_devs[0].state != UAC_DEV_CLOSED ? 0 : 1);
		goto out;
	}
	/* Operations hold uac_sem for as long as they hold a device mutex, so with the semaphore taken
	   here none of them can be inside one. */
	for (i = 0; i < 2; i++)
		mutex_destroy(&uac_devs[i].mutex);
	uac_inited = false;
out:
	up(&uac_sem);
	return ZU_UAC_SUCCESS;
}

/*
 * Every call on a device enters alike: the module lock, the module state,
 * then the device lock. The caller's own message is logged under its name.
 */
static ZU_S32 uac_lock_dev(struct uac_device *d, const char *not_init,
			   const char *func, int line)
{
	/* Both locks may sleep, so none of the operations that enter here can be called from atomic
	   context. */
	down(&uac_sem);
	/* Tested under the semaphore and before the mutex is touched: Exit destroys the mutexes and
	   clears this flag while holding the same semaphore. */
	if (!uac_inited) {
		ZU_ERR_AT(func, line, "%s", not_init);
		/* A failed entry holds nothing on return, so callers return at once and must not go
		   through uac_leave. */
		up(&uac_sem);
		return ZU_UAC_ERR(E_ZU_ERR_NOT_INIT);
	}
	mutex_lock(&d->mutex);
	return ZU_UAC_SUCCESS;
}

/* A macro, so that __func__ and __LINE__ are those of the operation and not of the helper. */
#define uac_lock(d, not_init) uac_lock_dev(d, not_init, __func__, __LINE__)

/* The same entry for the calls that name the device by id. */
static ZU_S32 uac_enter_dev(ZU_UAC_DEV devId, struct uac_device **dp,
			    const char *bad_id, const char *not_init,
			    const char *func, int line)
{
	/* The id is unsigned, so this one comparison leaves 0 and 1. It comes before the module check:
	   a bad id is reported as such even when the module is not initialised. */
	if (devId > 1) {
		ZU_ERR_AT(func, line, "%s", bad_id);
		return ZU_UAC_ERR(E_ZU_ERR_INVALID_DEVID);
	}
	*dp = &uac_devs[devId];
	return uac_lock_dev(*dp, not_init, func, line);
}

#define uac_enter(devId, dp, bad_id, not_init)                                 \
	uac_enter_dev(devId, dp, bad_id, not_init, __func__, __LINE__)

/* The mutex goes first, while the semaphore still keeps Exit from destroying it. */
static void uac_leave(struct uac_device *d)
{
	mutex_unlock(&d->mutex);
	up(&uac_sem);
}

/* ---- binding and dump callbacks given to zu_sys ---- */

static bool uac_is_own_port(const ZU_SYS_ChnPort_t *port)
{
	/* Either device passes this test; the binding functions then check for their own. A port of
	   this unit with channel 1 fails here. */
	return port && port->eModId == E_ZU_MODULE_ID_UAC &&
	       port->u32DevId <= 1 && port->u32ChnId == 0 &&
	       port->u32PortId == 0;
}

/* The capture device's input port: bound to the unit that feeds it. */
static ZU_S32 uac_bind_input(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
			     bool bind)
{
	struct uac_device *d = &uac_devs[ZU_UAC_DEV_CAPTURE];
	ZU_S32 rc = -1;

	/* A peer is needed only for binding, where it is copied; unbinding ignores it. */
	if (!uac_is_own_port(cur) || (bind && !peer)) {
		ZU_ERR("Invalid cur port");
		return -1;
	}
	if (cur->u32DevId != ZU_UAC_DEV_CAPTURE) {
		ZU_ERR("Is not a Capture Channel");
		return -1;
	}
	if (uac_lock(d, "Module not inited") != ZU_UAC_SUCCESS)
		return -1;
	/* Any state but closed will do, so the input can be bound or unbound even while capture is
	   started. The output port is stricter. */
	if (d->state == UAC_DEV_CLOSED) {
		ZU_ERR("Device not open");
		goto out_unlock;
	}
	if (bind) {
		if (d->in.bound) {
			ZU_ERR("Input port bound already");
			goto out_unlock;
		}
		/* The structure is copied, so the caller's peer need not outlive the call. */
		d->in.peer = *peer;
		d->in.bound = true;
	} else {
		if (!d->in.bound) {
			ZU_ERR("Input port not bound");
			goto out_unlock;
		}
		memset(&d->in.peer, 0, sizeof(d->in.peer));
		d->in.bound = false;
	}
	rc = 0;
out_unlock:
	uac_leave(d);
	return rc;
}

/* The playback device's output port: only the mark is kept. */
static ZU_S32 uac_bind_output(ZU_SYS_ChnPort_t *cur, bool bind)
{
	struct uac_device *d = &uac_devs[ZU_UAC_DEV_PLAYBACK];
	ZU_S32 rc = -1;

	if (!uac_is_own_port(cur))
		return -1;
	if (cur->u32DevId != ZU_UAC_DEV_PLAYBACK) {
		ZU_ERR("Is not a PlayBack Channel");
		return -1;
	}
	if (uac_lock(d, "Module not inited") != ZU_UAC_SUCCESS)
		return -1;
	/* Binding and unbinding are both refused with -1, and without a log line, while playback is
	   started or closed. */
	if (d->state != UAC_DEV_OPENED && d->state != UAC_DEV_STOPPED)
		goto out_unlock;
	/* A second binding is refused: the first one stays. */
	if (bind && d->out.bound)
		goto out_unlock;
	/* Unbinding an output that is not bound returns 0, whereas the input port answers -1 to the
	   same request. */
	d->out.bound = bind;
	rc = 0;
out_unlock:
	uac_leave(d);
	return rc;
}

/* The callbacks ignore the user pointer because the binding functions pick the device from the
   port's role. */
static ZU_S32 uac_on_bind_input(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
				void *user)
{
	return uac_bind_input(cur, peer, true);
}

static ZU_S32 uac_on_unbind_input(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
				  void *user)
{
	return uac_bind_input(cur, peer, false);
}

static ZU_S32 uac_on_bind_output(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
				 void *user)
{
	return uac_bind_output(cur, true);
}

static ZU_S32 uac_on_unbind_output(ZU_SYS_ChnPort_t *cur,
				   ZU_SYS_ChnPort_t *peer, void *user)
{
	return uac_bind_output(cur, false);
}

/* Copies the counter under the device mutex and prints after releasing it, so slow output does not
   hold up transfers. It does not take uac_sem. */
static ZU_S32 uac_dump_dev(zu_sys_PrintFunc print, void *ctx, ZU_U32 id,
			   void *user)
{
	struct uac_device *d = user;
	ZU_U32 counter;

	mutex_lock(&d->mutex);
	counter = d->counter;
	mutex_unlock(&d->mutex);
	print(ctx, "\n");
	print(ctx,
	      "=====================Private UAC%d Info "
	      "==========================\n",
	      id);
	print(ctx, "%11d\n", counter);
	return 0;
}

static ZU_S32 uac_dump_input(zu_sys_PrintFunc print, void *ctx, ZU_U32 id,
			     void *user)
{
	if (id > 1) {
		ZU_ERR("Invalid DevId=%d", id);
		return ZU_UAC_ERR(E_ZU_ERR_INVALID_DEVID);
	}
	print(ctx, "------------------- Input Port Info "
		   "--------------------------------\n");
	return 0;
}

static ZU_S32 uac_dump_output(zu_sys_PrintFunc print, void *ctx, ZU_U32 id,
			      void *user)
{
	print(ctx, "------------------- Output Port Info "
		   "--------------------------------\n");
	return 0;
}

/* The slots are positional. The capture device fills the input pair and leaves the output slots
   NULL; the playback table does the reverse. */
static zu_sys_DevBindOps_t uac_capture_bind_ops = {
	uac_on_bind_input, uac_on_unbind_input, NULL, NULL, NULL,
};

static zu_sys_DevBindOps_t uac_playback_bind_ops = {
	NULL, NULL, uac_on_bind_output, uac_on_unbind_output, NULL,
};

static zu_sys_DevDumpOps_t uac_capture_dump_ops = {
	uac_dump_dev, NULL, uac_dump_input, NULL, NULL,
};

static zu_sys_DevDumpOps_t uac_playback_dump_ops = {
	uac_dump_dev, NULL, NULL, uac_dump_output, NULL,
};

/* ---- commands ---- */

ZU_S32 ZU_UAC_IMPL_OpenDevice(ZU_UAC_DEV devId)
{
	zu_sys_DevInfo_t info;
	struct uac_device *d;
	struct uac_port *port;
	ZU_S32 rc;

	rc = uac_enter(devId, &d, "Invalid Device Id", "Module not inited");
	if (rc != ZU_UAC_SUCCESS)
		return rc;
	if (d->state != UAC_DEV_CLOSED) {
		ZU_ERR("Device Opened already");
		rc = ZU_UAC_ERR_OPENED;
		goto out_unlock;
	}
	d->counter = 0;
	memset(&info, 0, sizeof(info));
	info.eModuleId = E_ZU_MODULE_ID_UAC;
	info.u32DevId = devId;
	info.u32ChannelNum = 1;
	/* The role fixes the port: device 0 registers one input and no output, device 1 one output and
	   no input. */
	port = devId == ZU_UAC_DEV_CAPTURE ? &d->in : &d->out;
	port->own.eModId = E_ZU_MODULE_ID_UAC;
	port->own.u32DevId = devId;
	port->own.u32ChnId = 0;
	port->own.u32PortId = 0;
	if (devId == ZU_UAC_DEV_CAPTURE) {
		info.u32InputPortNum = 1;
		d->sys = zu_sys_RegisterDev(
			&info, &uac_capture_bind_ops, d, &uac_capture_dump_ops,
			ZU_COMMON_RealGetSelfDir(ZU_DEVICE_GetSelfDir()));
	} else {
		info.u32OutputPortNum = 1;
		d->sys = zu_sys_RegisterDev(
			&info, &uac_playback_bind_ops, d,
			&uac_playback_dump_ops,
			ZU_COMMON_RealGetSelfDir(ZU_DEVICE_GetSelfDir()));
	}
	/* Neither state has been changed yet, so after a failed registration the device is still
	   closed and can be opened again. */
	if (!d->sys) {
		ZU_ERR("Register Module Device fail");
		rc = ZU_UAC_ERR(E_ZU_ERR_FAILED);
		goto out_unlock;
	}
	port->state = UAC_PORT_OPENED;
	d->state = UAC_DEV_OPENED;
	rc = ZU_UAC_SUCCESS;
out_unlock:
	uac_leave(d);
	return rc;
}

ZU_S32 ZU_UAC_IMPL_CloseDevice(ZU_UAC_DEV devId)
{
	struct uac_device *d;
	struct uac_port *port;
	ZU_S32 rc;

	rc = uac_enter(devId, &d, "Invalid Device Id", "Module not init");
	if (rc != ZU_UAC_SUCCESS)
		return rc;
	/* Refuses a started device and also a closed one, with the same code; the state in the log
	   tells them apart, 2 or 0. */
	if (d->state != UAC_DEV_OPENED && d->state != UAC_DEV_STOPPED) {
		ZU_ERR("Device not stopped: %d", d->state);
		rc = ZU_UAC_ERR(E_ZU_ERR_DEV_NOT_STOPED);
		goto out_unlock;
	}
	port = devId == ZU_UAC_DEV_CAPTURE ? &d->in : &d->out;
	if (devId == ZU_UAC_DEV_CAPTURE) {
		/* These branches only log, and an enabled port hides the message about a binding. */
		if (port->state == UAC_PORT_ENABLED)
			ZU_ERR("Inputport %d is still enabled", 0);
		else if (port->bound)
			ZU_ERR("Inputport %d is still bound", 0);
	} else {
		if (port->state == UAC_PORT_ENABLED)
			ZU_ERR("Playback Outputport %d is still enabled", 0);
		else if (port->bound)
			ZU_ERR("Playback Outputport %d is still bound", 0);
	}
	/*
	 * The close goes on whatever the port's state: a binding must not
	 * outlive it, or the next open would start out bound to a peer that
	 * zu_sys no longer knows.
	 */
	port->state = UAC_PORT_NONE;
	port->bound = false;
	memset(&port->peer, 0, sizeof(port->peer));
	/* Done while d->sys is still valid; the handle is cleared afterwards so that a closed device
	   keeps no old registration. */
	zu_sys_UnRegisterDev(d->sys);
	d->sys = NULL;
	d->state = UAC_DEV_CLOSED;
	rc = ZU_UAC_SUCCESS;
out_unlock:
	uac_leave(d);
	return rc;
}

ZU_S32 ZU_UAC_IMPL_StartDev(ZU_UAC_DEV devId)
{
	struct uac_device *d;
	ZU_S32 rc;

	rc = uac_enter(devId, &d, "Invalid Device Id Or Port Id",
		       "Module not inited");
	if (rc != ZU_UAC_SUCCESS)
		return rc;
	/* A closed device gives E_ZU_ERR_NOT_CONFIG here, whereas StopDev answers ZU_UAC_ERR_NOT_OPEN. */
	if (d->state == UAC_DEV_CLOSED) {
		ZU_ERR("Device not open");
		rc = ZU_UAC_ERR(E_ZU_ERR_NOT_CONFIG);
		goto out_unlock;
	}
	/* A second start succeeds and leaves the port and zu_sys alone. */
	if (d->state == UAC_DEV_STARTED) {
		ZU_INFO("Device is already Opened");
	} else if (devId == ZU_UAC_DEV_CAPTURE) {
		/* Covers the first start after opening and a restart after a stop. The port is marked
		   enabled only after both zu_sys calls, and the transfers test that mark. */
		if (d->in.state == UAC_PORT_OPENED ||
		    d->in.state == UAC_PORT_DISABLED) {
			zu_sys_EnableChannel(d->sys, 0);
			zu_sys_EnableInputPort(d->sys, 0, 0);
			d->in.state = UAC_PORT_ENABLED;
		}
	} else {
		if (d->out.state == UAC_PORT_OPENED ||
		    d->out.state == UAC_PORT_DISABLED) {
			zu_sys_EnableChannel(d->sys, 0);
			zu_sys_EnableOutputPort(d->sys, 0, 0);
			d->out.state = UAC_PORT_ENABLED;
		}
	}
	d->state = UAC_DEV_STARTED;
	rc = ZU_UAC_SUCCESS;
out_unlock:
	uac_leave(d);
	return rc;
}

ZU_S32 ZU_UAC_IMPL_StopDev(ZU_UAC_DEV devId)
{
	struct uac_device *d;
	ZU_S32 rc;

	rc = uac_enter(devId, &d, "Invalid Device Id", "Module not inited");
	if (rc != ZU_UAC_SUCCESS)
		return rc;
	if (d->state == UAC_DEV_CLOSED) {
		ZU_ERR("Device not open");
		rc = ZU_UAC_ERR_NOT_OPEN;
		goto out_unlock;
	}
	if (d->state == UAC_DEV_STOPPED) {
		ZU_INFO("Device is already stopped");
	} else if (devId == ZU_UAC_DEV_CAPTURE) {
		/* A device that was never started has nothing to disable. Its port stays opened, a state
		   that StartDev accepts later. */
		if (d->in.state == UAC_PORT_ENABLED) {
			zu_sys_DisableChannel(d->sys, 0);
			zu_sys_DisableInputPort(d->sys, 0, 0);
			d->in.state = UAC_PORT_DISABLED;
		}
	} else {
		if (d->out.state == UAC_PORT_ENABLED) {
			zu_sys_DisableChannel(d->sys, 0);
			zu_sys_DisableOutputPort(d->sys, 0, 0);
			d->out.state = UAC_PORT_DISABLED;
		}
	}
	d->state = UAC_DEV_STOPPED;
	rc = ZU_UAC_SUCCESS;
out_unlock:
	uac_leave(d);
	return rc;
}

ZU_S32 ZU_UAC_IMPL_Get_CapturePortAttr(ZU_UAC_DEV devId, ZU_UAC_CHN chnId,
				       ZU_UAC_PORT portId, ZU_U32 *pu32Attr)
{
	struct uac_device *d;
	ZU_S32 rc;

	/* Ids are checked before any lock is taken, device first and then channel and port, so a bad
	   id is reported ahead of a missing Init. */
	if (devId > 1) {
		ZU_ERR("Invalid Device Id");
		return ZU_UAC_ERR(E_ZU_ERR_INVALID_DEVID);
	}
	if (chnId != 0 || portId != 0) {
		ZU_ERR("Invalid Param ChnId=%d,PortId=%d", chnId, portId);
		return ZU_UAC_ERR(E_ZU_ERR_ILLEGAL_PARAM);
	}
	d = &uac_devs[devId];
	rc = uac_lock(d, "Module not inited");
	if (rc != ZU_UAC_SUCCESS)
		return rc;
	/* The port state decides, not the device state, so the word can be read whether the device is
	   opened, started or stopped. */
	if (d->in.state != UAC_PORT_NONE) {
		*pu32Attr = d->capture_attr;
		rc = ZU_UAC_SUCCESS;
	} else {
		ZU_ERR("Input port not inited");
		rc = ZU_UAC_ERR(E_ZU_ERR_NOT_CONFIG);
	}
	uac_leave(d);
	return rc;
}

ZU_S32 ZU_UAC_IMPL_Get_PlaybackPortAttr(ZU_UAC_DEV devId, ZU_UAC_CHN chnId,
					ZU_UAC_PORT portId, ZU_U32 *pu32Attr)
{
	struct uac_device *d;
	ZU_S32 rc;

	if (devId > 1) {
		ZU_ERR("Invalid Id ,DevId=%d", devId);
		return ZU_UAC_ERR(E_ZU_ERR_INVALID_DEVID);
	}
	if (chnId != 0 || portId != 0) {
		ZU_ERR("Invalid Param ChnId=%d,PortId=%d", chnId, portId);
		return ZU_UAC_ERR(E_ZU_ERR_ILLEGAL_PARAM);
	}
	d = &uac_devs[devId];
	/* The lock is taken only to report a missing Init; otherwise the result is -1 for either
	   device, open or not. */
	rc = uac_lock(d, "Module not inited");
	if (rc != ZU_UAC_SUCCESS)
		return rc;
	/* The playback port has no attribute to give: nothing is filled. */
	uac_leave(d);
	return -1;
}

/* ---- the sound card's transfers ---- */

int zu_uac_capture_silence(void __user *dst, int bytes, u8 silence)
{
	struct uac_device *d = &uac_devs[ZU_UAC_DEV_CAPTURE];
	ZU_SYS_BufInfo_t *buf;
	size_t have, n;
	int rc;

	/* A negative count would turn into a huge size_t in the copy lengths below. */
	if (bytes < 0)
		return ZU_UAC_ERR(E_ZU_ERR_ILLEGAL_PARAM);
	rc = uac_lock(d, "Module not inited");
	if (rc != ZU_UAC_SUCCESS)
		return rc;
	if (d->state != UAC_DEV_STARTED) {
		ZU_ERR("Device is no ready");
		rc = ZU_UAC_ERR_NOT_OPEN;
		goto out_unlock;
	}
	/* No binding and no waiting frame return the same code, so a caller cannot tell them apart. */
	if (!d->in.bound || d->in.state != UAC_PORT_ENABLED) {
		ZU_ERR("Channel Port is no ready");
		rc = ZU_UAC_ERR(E_ZU_ERR_NOT_DISABLE);
		goto out_unlock;
	}
	buf = zu_sys_GetInputPortBuf(d->sys, 0, 0, 0);
	if (!buf) {
		ZU_ERR("Channel Port is no ready");
		rc = ZU_UAC_ERR(E_ZU_ERR_NOT_DISABLE);
		goto out_unlock;
	}
	/* Only raw data is audio; what overlaps is copied, silence after. */
	have = buf->eBufType == E_ZU_SYS_BUFDATA_RAW ? buf->stRawData.u32BufSize
						     : 0;
	/* With a 512-byte frame and 1024 asked, n is 512 and 512 bytes of silence follow. With a
	   2048-byte frame, n is 1024 and no silence is added. */
	n = min_t(size_t, have, (size_t)bytes);
	if (copy_to_user(dst, buf->stRawData.pVirAddr, n) ||
	    zu_uac_fill_user((u8 __user *)dst + n, silence, bytes - n)) {
		/* The frame waits for a reader that can take it. */
		zu_sys_RewindBuf(buf);
		rc = -EFAULT;
		goto out_unlock;
	}
	/* The whole frame is used up, including bytes beyond those asked for. A request for 0 bytes
	   uses up a frame too. */
	zu_sys_FinishBuf(buf);
	rc = ZU_UAC_SUCCESS;
out_unlock:
	uac_leave(d);
	return rc;
}

/* Silence is zero bytes here. A sample format whose silent value is not zero needs
   zu_uac_capture_silence with its own byte. */
int zu_uac_capture(void __user *dst, int bytes)
{
	return zu_uac_capture_silence(dst, bytes, 0);
}
EXPORT_SYMBOL(zu_uac_capture);

/* Unlike capture, this does not ask for a binding: a started device with an enabled port is
   enough. */
int zu_uac_playback(const void __user *src, int bytes)
{
	struct uac_device *d = &uac_devs[ZU_UAC_DEV_PLAYBACK];
	ZU_SYS_BufInfo_t *buf;
	ZU_SYS_BufConf_t conf;
	int rc;

	if (bytes < 0)
		return ZU_UAC_ERR(E_ZU_ERR_ILLEGAL_PARAM);
	rc = uac_lock(d, "Module not inited");
	if (rc != ZU_UAC_SUCCESS)
		return rc;
	if (d->state != UAC_DEV_STARTED) {
		ZU_ERR("Device is no ready");
		rc = ZU_UAC_ERR_NOT_OPEN;
		goto out_unlock;
	}
	if (d->out.state != UAC_PORT_ENABLED) {
		ZU_ERR("Channel Port is no ready");
		rc = ZU_UAC_ERR(E_ZU_ERR_NOT_DISABLE);
		goto out_unlock;
	}
	memset(&conf, 0, sizeof(conf));
	conf.eBufType = E_ZU_SYS_BUFDATA_RAW;
	conf.u32Flags = UAC_OUT_FLAGS;
	conf.u64TargetPts = UAC_OUT_PTS;
	/* The buffer is requested at the size of the transfer, so the copy below fills it and one call
	   makes one frame. */
	conf.stRawCfg.u32Size = bytes;
	ZU_INFO("%s Put a Buf to Zu_Sys length %d", __func__, bytes);
	buf = zu_sys_GetOutputPortBuf(d->sys, 0, 0, &conf, NULL);
	if (!buf) {
		/* The audio is dropped: the application keeps its pace. */
		ZU_WRN("Get Output port buffer of Channel %d From Sys fail ",
		       d->chn_id);
		rc = ZU_UAC_SUCCESS;
		goto out_unlock;
	}
	if (copy_from_user(buf->stRawData.pVirAddr, src, bytes)) {
		/* Half-copied audio is not sent on. */
		zu_sys_RewindBuf(buf);
		rc = -EFAULT;
		goto out_unlock;
	}
	/* Only a completely copied frame gets here and is handed on. */
	zu_sys_FinishBuf(buf);
	rc = ZU_UAC_SUCCESS;
out_unlock:
	uac_leave(d);
	return rc;
}
EXPORT_SYMBOL(zu_uac_playback);
