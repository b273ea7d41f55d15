/*
 * The computer-vision unit: one device with 64 channels, each with one
 * input and one output port registered with zu_sys. It keeps the port
 * attributes user space sets and tells where the DSP's configuration
 * memory lies; the frames themselves are the DSP's business.
 *
 * Locks, always in this order: the module mutex (handlers), the module
 * semaphore (every operation and binding callback), the device mutex.
 */
#include "zu_cv_impl.h"

#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/semaphore.h>
#include <linux/string.h>

#include "zu_device.h"
#include "zu_warp_dump.h"

/* Keeps the unit's state in one static device that holds a fixed array of channels. The device,
   channel and port operations check their ids, take the locks through cv_enter, test the state,
   change or copy fields and go out through cv_leave. The life cycle is init, create device, create
   channel, and the reverse on the way down: the device cannot be destroyed while a channel exists,
   nor the unit de-initialised while the device is created. zu_sys reaches the same state through
   the binding callbacks, which take the same locks. */
enum cv_dev_state {
	CV_DEV_CLOSED = 0,
	CV_DEV_CREATED = 2,
};

enum cv_chn_state {
	CV_CHN_NONE = 0,
	CV_CHN_CREATED = 2,
};

/* States of an input port. CONFIGURED means attributes were set while the channel did not exist,
   ENABLED that the channel exists; destroying the channel goes back to NONE. */
enum cv_port_state {
	CV_PORT_NONE = 0,
	CV_PORT_CONFIGURED = 1,
	CV_PORT_ENABLED = 2,
};

/* peer has a meaning only while bound is true and is zeroed on unbinding. Binding does not look at
   state, so a port can be bound before its channel is created. */
struct cv_input_port {
	int state;
	ZU_CV_InputPortAttr_t attr;
	ZU_SYS_ChnPort_t own;
	bool bound;
	ZU_SYS_ChnPort_t peer;
};

/* set plays the part that state has on the input port: it is true from the channel's creation to
   its destruction and decides whether attr may be read. */
struct cv_output_port {
	ZU_CV_OutputPortAttr_t attr;
	bool set;
	ZU_SYS_ChnPort_t own;
	bool bound;
	ZU_SYS_ChnPort_t peer;
};

struct cv_channel {
	int state;
	ZU_CV_CHN chn_id;
	struct cv_input_port in;
	struct cv_output_port out;
};

struct cv_device {
	int state;
	/* Handle from zu_sys_RegisterDev, NULL while the device is closed. */
	ZU_SYS_DRV_HANDLE sys;
	struct mutex mutex;
	struct cv_channel chn[ZU_CV_MAX_CHN_NUM];
};

/* Guarded by cv_sem. */
static bool cv_inited;
/* The mutex inside is set up only between init and de-init, so code must hold cv_sem and have seen
   cv_inited true before touching it. */
static struct cv_device cv_dev;
static DEFINE_SEMAPHORE(cv_sem);

/* ---- id checks and entry ---- */

static ZU_S32 cv_check_dev(ZU_CV_DEV devId)
{
	if (devId != 0) {
		ZU_ERR("Invalid devId=%d", devId);
		return ZU_CV_ERR_INVALID_DEVID;
	}
	return ZU_CV_SUCCESS;
}

static ZU_S32 cv_check_chn(ZU_CV_DEV devId, ZU_CV_CHN chnId)
{
	if (devId != 0) {
		ZU_ERR("Invalid Device Id");
		return ZU_CV_ERR_INVALID_DEVID;
	}
	if (chnId >= ZU_CV_MAX_CHN_NUM) {
		ZU_ERR("Invalid Param: devId=%d, Chn=%d", devId, chnId);
		return ZU_CV_ERR_ILLEGAL_PARAM;
	}
	return ZU_CV_SUCCESS;
}

static ZU_S32 cv_check_port(ZU_CV_DEV devId, ZU_CV_CHN chnId, ZU_CV_PORT portId)
{
	if (devId != 0) {
		ZU_ERR("Invalid Device Id");
		return ZU_CV_ERR_INVALID_DEVID;
	}
	if (chnId >= ZU_CV_MAX_CHN_NUM || portId != 0) {
		ZU_ERR("Invalid Param: devId=%d, Chn=%d Port=%d", devId, chnId,
		       portId);
		return ZU_CV_ERR_ILLEGAL_PARAM;
	}
	return ZU_CV_SUCCESS;
}

/* Takes the module semaphore and the device mutex of an initialised unit. */
static ZU_S32 cv_enter(void)
{
	down(&cv_sem);
	/* On this failure the semaphore is given back here, so a caller pairs cv_leave only with a
	   successful cv_enter. */
	if (!cv_inited) {
		ZU_ERR("Module not inited");
		up(&cv_sem);
		return ZU_CV_ERR_NOT_INIT;
	}
	mutex_lock(&cv_dev.mutex);
	return ZU_CV_SUCCESS;
}

static void cv_leave(void)
{
	mutex_unlock(&cv_dev.mutex);
	up(&cv_sem);
}

ZU_S32 ZU_CV_IMPL_Init(void)
{
	ZU_S32 rc = ZU_CV_SUCCESS;

	down(&cv_sem);
	if (cv_inited) {
		ZU_ERR("inited already");
		rc = ZU_CV_ERR_INITED;
	} else {
		/* Zeroing has to come before mutex_init, as it would wipe a mutex already set up. It also
		   drops whatever an earlier init left in the channels. */
		memset(&cv_dev, 0, sizeof(cv_dev));
		mutex_init(&cv_dev.mutex);
		cv_dev.state = CV_DEV_CLOSED;
		cv_inited = true;
	}
	up(&cv_sem);
	return rc;
}

ZU_S32 ZU_CV_IMPL_DeInit(void)
{
	ZU_S32 rc = ZU_CV_SUCCESS;

	down(&cv_sem);
	if (!cv_inited) {
		ZU_ERR("Module not inited");
		rc = ZU_CV_ERR_NOT_INIT;
	} else if (cv_dev.state != CV_DEV_CLOSED) {
		ZU_ERR("Device %d not closed", 0);
		rc = ZU_CV_ERR_NOT_CLOSED;
	} else {
		/* Nobody can hold or wait for the mutex at this point: cv_enter takes it only under the
		   semaphore, which is held here. */
		mutex_destroy(&cv_dev.mutex);
		cv_inited = false;
	}
	up(&cv_sem);
	return rc;
}

/* ---- binding and dump callbacks given to zu_sys ---- */

/* The channel a port of this unit names, or NULL. */
static struct cv_channel *cv_own_channel(const ZU_SYS_ChnPort_t *port,
					 struct cv_device *dev)
{
	/* The channel id is bounded before it indexes the array: with 64 channels, 63 is the last one
	   accepted. */
	if (port && port->eModId == E_ZU_MODULE_ID_CV && port->u32DevId == 0 &&
	    port->u32ChnId < ZU_CV_MAX_CHN_NUM && port->u32PortId == 0)
		return &dev->chn[port->u32ChnId];
	ZU_ERR("Invalid cur port");
	return NULL;
}

static ZU_S32 cv_bind_input(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
			    void *user)
{
	/* user is the device pointer that ZU_CV_IMPL_CreateDevice gave to zu_sys_RegisterDev. */
	struct cv_device *dev = user;
	/* This only works out an address, so it needs no lock; the channel's fields are read after
	   cv_enter. */
	struct cv_channel *chn = cv_own_channel(cur, dev);
	ZU_S32 rc = ZU_CV_ERR_FAILED;

	if (!chn || !peer)
		return rc;
	if (cv_enter() != ZU_CV_SUCCESS)
		return rc;
	if (dev->state == CV_DEV_CLOSED) {
		ZU_ERR("Device not open");
	} else if (chn->in.bound) {
		ZU_ERR("Input port bound already");
	} else {
		/* The peer is copied, so the caller's structure need not outlive the call. */
		chn->in.peer = *peer;
		chn->in.bound = true;
		rc = ZU_CV_SUCCESS;
	}
	cv_leave();
	return rc;
}

/* Only cur selects the port; peer is not read or compared with the stored one. */
static ZU_S32 cv_unbind_input(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
			      void *user)
{
	struct cv_device *dev = user;
	struct cv_channel *chn = cv_own_channel(cur, dev);
	ZU_S32 rc = ZU_CV_ERR_FAILED;

	if (!chn)
		return rc;
	if (cv_enter() != ZU_CV_SUCCESS)
		return rc;
	if (dev->state == CV_DEV_CLOSED) {
		ZU_ERR("Device not open");
	} else if (!chn->in.bound) {
		ZU_ERR("Input port not bound");
	} else {
		memset(&chn->in.peer, 0, sizeof(chn->in.peer));
		chn->in.bound = false;
		rc = ZU_CV_SUCCESS;
	}
	cv_leave();
	return rc;
}

/*
 * The output port binds while the device is created, once until unbound;
 * refusals print no line.
 */
static ZU_S32 cv_bind_output_port(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
				  void *user, bool bind)
{
	struct cv_device *dev = user;
	struct cv_channel *chn = cv_own_channel(cur, dev);
	ZU_S32 rc = ZU_CV_ERR_FAILED;

	if (!chn || (bind && !peer))
		return rc;
	if (cv_enter() != ZU_CV_SUCCESS)
		return rc;
	/* Binding a port that is already bound makes the bracket true and is refused. With bind false
	   the bracket is false whatever the bound flag says, so unbinding needs only a created device. */
	if (dev->state == CV_DEV_CREATED && !(bind && chn->out.bound)) {
		if (bind)
			chn->out.peer = *peer;
		else
			memset(&chn->out.peer, 0, sizeof(chn->out.peer));
		chn->out.bound = bind;
		rc = ZU_CV_SUCCESS;
	}
	cv_leave();
	return rc;
}

static ZU_S32 cv_bind_output(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
			     void *user)
{
	return cv_bind_output_port(cur, peer, user, true);
}

static ZU_S32 cv_unbind_output(ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer,
			       void *user)
{
	return cv_bind_output_port(cur, peer, user, false);
}

/* The initialiser is positional, so the callbacks must stay in the field order of
   zu_sys_DevBindOps_t. */
static zu_sys_DevBindOps_t cv_bind_ops = {
	cv_bind_input, cv_unbind_input, cv_bind_output, cv_unbind_output, NULL,
};

/* ---- device ---- */

static void cv_reset_channels(struct cv_device *dev)
{
	const ZU_SYS_ChnPort_t own = {E_ZU_MODULE_ID_CV, 0, 0, 0};
	ZU_U32 i;

	/* Attributes, bindings and states from an earlier life of the device end here, not when it is
	   destroyed. */
	memset(dev->chn, 0, sizeof(dev->chn));
	for (i = 0; i < ZU_CV_MAX_CHN_NUM; i++) {
		dev->chn[i].chn_id = i;
		/* Both ports have index 0, so they share one address that differs between channels only in
		   the channel id: channel 5 gets device 0, channel 5, port 0 for input and output alike. */
		dev->chn[i].in.own = own;
		dev->chn[i].in.own.u32ChnId = i;
		dev->chn[i].out.own = dev->chn[i].in.own;
	}
}

ZU_S32 ZU_CV_IMPL_CreateDevice(ZU_CV_DEV devId)
{
	struct cv_device *dev = &cv_dev;
	zu_sys_DevInfo_t info;
	ZU_S32 rc;

	rc = cv_check_dev(devId);
	if (rc != ZU_CV_SUCCESS)
		return rc;
	rc = cv_enter();
	if (rc != ZU_CV_SUCCESS)
		return rc;
	if (dev->state != CV_DEV_CLOSED) {
		ZU_ERR("Device has been Created already");
		rc = ZU_CV_ERR_DEV_OPENED;
		goto out;
	}
	memset(&info, 0, sizeof(info));
	info.eModuleId = E_ZU_MODULE_ID_CV;
	info.u32DevId = devId;
	info.u32InputPortNum = 1;
	info.u32OutputPortNum = 1;
	info.u32ChannelNum = ZU_CV_MAX_CHN_NUM;
	/* The dumps print the warp unit's banner pairs. */
	dev->sys = zu_sys_RegisterDev(
		&info, &cv_bind_ops, dev, &zu_warp_dump_ops,
		ZU_COMMON_RealGetSelfDir(ZU_DEVICE_GetSelfDir()));
	/* A failed registration leaves the state at CV_DEV_CLOSED, so creation can be tried again. */
	if (!dev->sys) {
		ZU_ERR("Register Module Device fail");
		rc = ZU_CV_ERR_FAILED;
		goto out;
	}
	/* Binding callbacks wait on the device mutex until this is done. */
	cv_reset_channels(dev);
	dev->state = CV_DEV_CREATED;
out:
	cv_leave();
	return rc;
}

ZU_S32 ZU_CV_IMPL_DestroyDevice(ZU_CV_DEV devId)
{
	struct cv_device *dev = &cv_dev;
	ZU_S32 rc;
	ZU_U32 i;

	rc = cv_check_dev(devId);
	if (rc != ZU_CV_SUCCESS)
		return rc;
	rc = cv_enter();
	if (rc != ZU_CV_SUCCESS)
		return rc;
	if (dev->state == CV_DEV_CLOSED) {
		ZU_ERR("Device not opened");
		rc = ZU_CV_ERR_DEV_NOT_OPENED;
		goto out;
	}
	/* Only the channel state counts: an input port that was configured without its channel being
	   created does not hold the device up. */
	for (i = 0; i < ZU_CV_MAX_CHN_NUM; i++) {
		if (dev->chn[i].state != CV_CHN_NONE) {
			ZU_ERR("channel %d is still working", i);
			rc = ZU_CV_ERR_CHN_STILL_WORKING;
			goto out;
		}
	}
	/* The handle is needed for unregistering, so it is dropped only afterwards. */
	zu_sys_UnRegisterDev(dev->sys);
	dev->sys = NULL;
	dev->state = CV_DEV_CLOSED;
out:
	cv_leave();
	return rc;
}

/* ---- channels ---- */

ZU_S32 ZU_CV_IMPL_CreateChannel(ZU_CV_DEV devId, ZU_CV_CHN chnId)
{
	struct cv_device *dev = &cv_dev;
	struct cv_channel *chn;
	ZU_S32 rc;

	rc = cv_check_chn(devId, chnId);
	if (rc != ZU_CV_SUCCESS)
		return rc;
	rc = cv_enter();
	if (rc != ZU_CV_SUCCESS)
		return rc;
	/* Without the device there is no zu_sys handle to enable anything on.
	 */
	if (dev->state != CV_DEV_CREATED) {
		ZU_ERR("device %d not open", devId);
		rc = ZU_CV_ERR_DEV_NOT_OPENED;
		goto out;
	}
	chn = &dev->chn[chnId];
	if (chn->state != CV_CHN_NONE) {
		ZU_ERR("device %d chn %d has been Created", devId, chnId);
		rc = ZU_CV_ERR_CHN_CREATED;
		goto out;
	}
	/* The channel is enabled before its ports; ZU_CV_IMPL_DestroyChannel undoes the three steps in
	   reverse. */
	zu_sys_EnableChannel(dev->sys, chnId);
	zu_sys_EnableInputPort(dev->sys, chnId, 0);
	zu_sys_EnableOutputPort(dev->sys, chnId, 0);
	chn->state = CV_CHN_CREATED;
	/* The attributes are left alone, so values set before creation stay. If none were set since
	   the device was created, both getters return the zeros from cv_reset_channels. */
	chn->in.state = CV_PORT_ENABLED;
	chn->out.set = true;
out:
	cv_leave();
	return rc;
}

ZU_S32 ZU_CV_IMPL_DestroyChannel(ZU_CV_DEV devId, ZU_CV_CHN chnId)
{
	struct cv_device *dev = &cv_dev;
	struct cv_channel *chn;
	ZU_S32 rc;

	rc = cv_check_chn(devId, chnId);
	if (rc != ZU_CV_SUCCESS)
		return rc;
	rc = cv_enter();
	if (rc != ZU_CV_SUCCESS)
		return rc;
	if (dev->state != CV_DEV_CREATED) {
		ZU_ERR("device %d not open", devId);
		rc = ZU_CV_ERR_DEV_NOT_OPENED;
		goto out;
	}
	chn = &dev->chn[chnId];
	if (chn->state == CV_CHN_NONE) {
		ZU_ERR("device %d chn %d  chn not inited", devId, chnId);
		rc = ZU_CV_ERR_CHN_NOT_INITED;
		goto out;
	}
	zu_sys_DisableOutputPort(dev->sys, chnId, 0);
	zu_sys_DisableInputPort(dev->sys, chnId, 0);
	zu_sys_DisableChannel(dev->sys, chnId);
	chn->state = CV_CHN_NONE;
	/* From here both getters refuse, but the attributes and bindings stay stored until the device
	   is created anew. */
	chn->in.state = CV_PORT_NONE;
	chn->out.set = false;
out:
	cv_leave();
	return rc;
}

/* ---- port attributes ---- */

ZU_S32 ZU_CV_IMPL_SetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
				   ZU_CV_PORT portId,
				   ZU_CV_InputPortAttr_t *pstAttr)
{
	struct cv_channel *chn;
	ZU_S32 rc;

	rc = cv_check_port(devId, chnId, portId);
	if (rc != ZU_CV_SUCCESS)
		return rc;
	rc = cv_enter();
	if (rc != ZU_CV_SUCCESS)
		return rc;
	/* Input attributes need the device but not the channel, so they can be set ahead of
	   ZU_CV_IMPL_CreateChannel. */
	if (cv_dev.state != CV_DEV_CREATED) {
		ZU_ERR("device %d not open", devId);
		rc = ZU_CV_ERR_DEV_NOT_OPENED;
		goto out;
	}
	chn = &cv_dev.chn[chnId];
	chn->in.attr = *pstAttr;
	/* Only NONE moves on, so an enabled port is not set back. Attributes set before channel
	   creation take the state from 0 to 1, and creation then takes it to 2. */
	if (chn->in.state == CV_PORT_NONE)
		chn->in.state = CV_PORT_CONFIGURED;
out:
	cv_leave();
	return rc;
}

ZU_S32 ZU_CV_IMPL_GetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
				   ZU_CV_PORT portId,
				   ZU_CV_InputPortAttr_t *pstAttr)
{
	struct cv_channel *chn;
	ZU_S32 rc;

	rc = cv_check_port(devId, chnId, portId);
	if (rc != ZU_CV_SUCCESS)
		return rc;
	rc = cv_enter();
	if (rc != ZU_CV_SUCCESS)
		return rc;
	chn = &cv_dev.chn[chnId];
	/* CONFIGURED and ENABLED both allow reading; on a refusal *pstAttr is left untouched. */
	if (chn->in.state == CV_PORT_NONE) {
		ZU_ERR("Input port not inited");
		rc = ZU_CV_ERR_NOT_CONFIG;
	} else {
		*pstAttr = chn->in.attr;
	}
	cv_leave();
	return rc;
}

ZU_S32 ZU_CV_IMPL_SetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
				    ZU_CV_PORT portId,
				    ZU_CV_OutputPortAttr_t *pstAttr)
{
	struct cv_channel *chn;
	ZU_S32 rc;

	rc = cv_check_port(devId, chnId, portId);
	if (rc != ZU_CV_SUCCESS)
		return rc;
	rc = cv_enter();
	if (rc != ZU_CV_SUCCESS)
		return rc;
	chn = &cv_dev.chn[chnId];
	/* Unlike the input side, output attributes need a created channel. A closed device and a
	   missing channel give the same error code. */
	if (cv_dev.state != CV_DEV_CREATED || chn->state != CV_CHN_CREATED) {
		ZU_ERR("device %d is not open or chn is not enable", devId);
		rc = ZU_CV_ERR_DEV_NOT_OPENED;
	} else {
		chn->out.attr = *pstAttr;
		chn->out.set = true;
	}
	cv_leave();
	return rc;
}

ZU_S32 ZU_CV_IMPL_GetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
				    ZU_CV_PORT portId,
				    ZU_CV_OutputPortAttr_t *pstAttr)
{
	struct cv_channel *chn;
	ZU_S32 rc;

	rc = cv_check_port(devId, chnId, portId);
	if (rc != ZU_CV_SUCCESS)
		return rc;
	rc = cv_enter();
	if (rc != ZU_CV_SUCCESS)
		return rc;
	chn = &cv_dev.chn[chnId];
	if (!chn->out.set) {
		ZU_ERR("Output port not inited");
		rc = ZU_CV_ERR_NOT_CONFIG;
	} else {
		*pstAttr = chn->out.attr;
	}
	cv_leave();
	return rc;
}

/* ---- the DSP's configuration memory ---- */

/*
 * Tells where the reserved block lies; touches no unit state. A size above
 * the block's is refused: the caller maps what it asked for.
 */
ZU_S32 ZU_CV_IMPL_GetCdnnCfgBuf(ZU_CV_GetCdnnCfgBuf_t *pstBuf)
{
	const ZU_SYSCFG_MmapInfo_t *entry = NULL;

	/* entry starts as NULL, so a lookup that reports success without giving an entry is refused as
	   well. */
	if (!ZU_SYSCFG_GetMmapInfo(ZU_CV_CEVA_MMAP_NAME, &entry) || !entry) {
		printk("Get Ceva buffer Fail \n");
		return ZU_CV_ERR_FAILED;
	}
	/* The cast prints the low 32 bits only: 0x120000000 would show as 0x20000000. The address
	   stored in the record below is taken without the cast. */
	printk("Main buffer Addr =  0x%x \n", (unsigned int)entry->u64Addr);
	printk("Main buffer size =  0x%x \n", entry->u32Size);
	printk("Main buffer u32Align =  0x%x \n", entry->u32Align);
	printk("Main buffer u8MiuNo =  0x%x \n", entry->u32MiuNo);
	/* A size equal to the block's passes: for a block of 0x1000, 0x1000 is accepted and 0x1001
	   refused. */
	if (pstBuf->u32Size > entry->u32Size) {
		ZU_ERR("size 0x%x above the Ceva buffer's 0x%x",
		       pstBuf->u32Size, entry->u32Size);
		return ZU_CV_ERR_ILLEGAL_PARAM;
	}
	pstBuf->phyAddr = entry->u64Addr;
	return ZU_CV_SUCCESS;
}
