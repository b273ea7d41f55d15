/*
 * The warp engine's hardware layer on the host. Each device has a worker
 * thread that stands for the engine: a trigger hands it one pass, which it
 * completes after the set delay on the kernel clock, then it raises the
 * engine's interrupt and calls the trigger's callback.
 */
#include "zuhal_warp.h"
#include "zu_basemod_sim.h"

#include <linux/delay.h>
#include <linux/interrupt.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/kthread.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/wait.h>

#include "ksim.h" /* the interrupt line is raised through its hook */

struct zuhal_warp_device;

/* The handle callers hold. It only points back at its device, so instances of one device share
   that device's single pass slot. */
struct zuhal_warp_instance {
	struct zuhal_warp_device *dev;
};

/* One engine with room for one pass: busy, config, instance, callback and user together describe
   it. Trigger fills them, and the worker or DestroyInstance clears busy and callback. */
struct zuhal_warp_device {
	unsigned int id;
	struct task_struct *worker;
	wait_queue_head_t wq;
	struct mutex lock; /* guards the fields below */
	bool busy;	   /* a pass is in the engine */
	/* Set when a pass completes and cleared by IsrProc. It is a flag, not a count, so two
	   completions before one IsrProc call read as one. */
	bool irq_pending;
	ZU_WARP_Config_t config; /* what the pass read */
	struct zuhal_warp_instance *instance;
	ZUHAL_WARP_Callback callback;
	void *user;
};

/* The worker takes this lock while holding a device's lock, so code that needs both must take
   dev->lock first. */
static DEFINE_MUTEX(sim_lock);
/* Guarded by sim_lock: */
static unsigned int sim_pass_ms = 1;
static bool sim_hang;
static bool sim_busy;
static bool sim_fail[ZUHAL_WARP_SIM_OP_COUNT];
static unsigned int sim_passes;
/* Live objects, not totals: creation adds one and destruction takes one away. */
static int sim_devices;
static int sim_instances;
static ZU_WARP_Config_t sim_last_config;
static void *sim_isr_identity;
static unsigned int sim_isr_calls;

/* Reads and clears the flag under one lock, so an injected failure hits exactly one call. Callers
   test their arguments first, so a call with a bad argument does not use it up. */
static bool sim_take_failure(ZUHAL_WARP_SIM_Op_e op)
{
	bool fail;

	mutex_lock(&sim_lock);
	fail = sim_fail[op];
	sim_fail[op] = false;
	mutex_unlock(&sim_lock);
	return fail;
}

static bool pass_waiting(struct zuhal_warp_device *dev)
{
	bool waiting;

	mutex_lock(&dev->lock);
	waiting = dev->busy && dev->callback;
	mutex_unlock(&dev->lock);
	return waiting;
}

static int zuhal_warp_worker(void *data)
{
	struct zuhal_warp_device *dev = data;
	ZUHAL_WARP_Callback callback;
	struct zuhal_warp_instance *instance;
	unsigned int pass_ms;
	bool hang;
	void *user;

	while (!kthread_should_stop()) {
		/* The condition is tested before sleeping, so a pass triggered while the worker was
		   elsewhere is not missed. */
		wait_event_timeout(dev->wq,
				   pass_waiting(dev) || kthread_should_stop(),
				   msecs_to_jiffies(1000));
		if (!pass_waiting(dev))
			continue;
		mutex_lock(&sim_lock);
		pass_ms = sim_pass_ms;
		hang = sim_hang;
		mutex_unlock(&sim_lock);
		/* The pass stays in the device and busy stays set. The worker looks again every 10 ms, and
		   the pass runs once the hang is lifted. */
		if (hang) {
			msleep(10);
			continue;
		}
		/* Sleeps with no lock held, so that during the pass Trigger can answer -EBUSY and
		   DestroyInstance can drop it. */
		if (pass_ms)
			msleep(pass_ms);

		mutex_lock(&dev->lock);
		callback = dev->callback;
		if (!callback) {
			/* The instance went away while the pass ran. */
			mutex_unlock(&dev->lock);
			continue;
		}
		instance = dev->instance;
		user = dev->user;
		/* The slot is emptied before the callback runs, so the callback may trigger the next pass
		   itself. */
		dev->callback = NULL;
		dev->busy = false;
		/* Must be set before the interrupt is raised, or a handler calling IsrProc would get
		   -ENODATA for a real completion. */
		dev->irq_pending = true;
		/* Still under dev->lock, so whoever sees busy cleared also finds the pass counted and its
		   configuration recorded. */
		mutex_lock(&sim_lock);
		sim_last_config = dev->config;
		sim_passes++;
		mutex_unlock(&sim_lock);
		mutex_unlock(&dev->lock);

		/* Both calls come after the unlock: IsrProc and Trigger take dev->lock and would deadlock
		   if called from here with it held. */
		ksim_raise_irq(ZUHAL_WARP_IRQ);
		callback(instance, user);
	}
	return 0;
}

/* Writes *ppDevice only on success. The caller owns the device until ZUHAL_WARP_DestroyDevice. */
int ZUHAL_WARP_CreateDevice(unsigned int u32DevId, void **ppDevice)
{
	struct zuhal_warp_device *dev;

	if (!ppDevice || sim_take_failure(ZUHAL_WARP_SIM_CREATE_DEVICE))
		return -EINVAL;
	dev = kzalloc(sizeof(*dev), GFP_KERNEL);
	if (!dev)
		return -ENOMEM;
	dev->id = u32DevId;
	/* The lock and the queue must be ready before kthread_run, because the worker uses both as
	   soon as it starts. */
	mutex_init(&dev->lock);
	init_waitqueue_head(&dev->wq);
	dev->worker =
		kthread_run(zuhal_warp_worker, dev, "zuhal_warp%u", u32DevId);
	if (IS_ERR(dev->worker)) {
		mutex_destroy(&dev->lock);
		kfree(dev);
		return -ENOMEM;
	}
	mutex_lock(&sim_lock);
	sim_devices++;
	mutex_unlock(&sim_lock);
	*ppDevice = dev;
	return 0;
}

/* Destroy the instances first: their calls go through instance->dev, which is freed here. An
   injected failure returns early and leaves the device working, so the call can be repeated. */
int ZUHAL_WARP_DestroyDevice(void *pDevice)
{
	struct zuhal_warp_device *dev = pDevice;

	if (!dev || sim_take_failure(ZUHAL_WARP_SIM_DESTROY_DEVICE))
		return -EINVAL;
	/* Waits for the worker to return, so nothing in that thread touches dev when it is freed. */
	kthread_stop(dev->worker);
	mutex_destroy(&dev->lock);
	kfree(dev);
	mutex_lock(&sim_lock);
	sim_devices--;
	mutex_unlock(&sim_lock);
	return 0;
}

int ZUHAL_WARP_CreateInstance(void *pDevice, void **ppInstance)
{
	struct zuhal_warp_instance *instance;

	if (!pDevice || !ppInstance ||
	    sim_take_failure(ZUHAL_WARP_SIM_CREATE_INSTANCE))
		return -EINVAL;
	instance = kzalloc(sizeof(*instance), GFP_KERNEL);
	if (!instance)
		return -ENOMEM;
	instance->dev = pDevice;
	mutex_lock(&sim_lock);
	sim_instances++;
	mutex_unlock(&sim_lock);
	*ppInstance = instance;
	return 0;
}

int ZUHAL_WARP_DestroyInstance(void *pInstance)
{
	struct zuhal_warp_instance *instance = pInstance;
	struct zuhal_warp_device *dev;

	if (!instance || sim_take_failure(ZUHAL_WARP_SIM_DESTROY_INSTANCE))
		return -EINVAL;
	dev = instance->dev;
	/* A pass still in the engine is dropped with its instance. */
	mutex_lock(&dev->lock);
	/* Only this instance's pass is dropped. With a pass of instance B in the engine, destroying
	   instance A leaves it running. */
	if (dev->instance == instance) {
		dev->callback = NULL;
		dev->busy = false;
		dev->instance = NULL;
	}
	mutex_unlock(&dev->lock);
	kfree(instance);
	mutex_lock(&sim_lock);
	sim_instances--;
	mutex_unlock(&sim_lock);
	return 0;
}

/* Reports -EBUSY for a pass of whichever instance on the device, or when the simulated busy state
   is set. The two locks are taken one after the other, not nested. */
int ZUHAL_WARP_CheckState(void *pInstance)
{
	struct zuhal_warp_instance *instance = pInstance;
	bool busy;

	if (!instance)
		return -EINVAL;
	mutex_lock(&sim_lock);
	busy = sim_busy;
	mutex_unlock(&sim_lock);
	mutex_lock(&instance->dev->lock);
	busy = busy || instance->dev->busy;
	mutex_unlock(&instance->dev->lock);
	return busy ? -EBUSY : 0;
}

/* Queues the pass and returns without waiting for it. The configuration is copied, so the caller
   may reuse its own at once. While a pass is in the engine the call gives -EBUSY and changes
   nothing. */
int ZUHAL_WARP_Trigger(void *pInstance, ZU_WARP_Config_t *pstConfig,
		       ZUHAL_WARP_Callback pfnCallback, void *pUsrData)
{
	struct zuhal_warp_instance *instance = pInstance;
	struct zuhal_warp_device *dev;
	int rc = 0;

	if (!instance || !pstConfig || !pfnCallback ||
	    sim_take_failure(ZUHAL_WARP_SIM_TRIGGER))
		return -EINVAL;
	dev = instance->dev;
	mutex_lock(&dev->lock);
	if (dev->busy) {
		rc = -EBUSY;
	} else {
		dev->busy = true;
		dev->config = *pstConfig;
		dev->instance = instance;
		dev->callback = pfnCallback;
		dev->user = pUsrData;
	}
	mutex_unlock(&dev->lock);
	/* Woken after the unlock, since the worker's wait condition takes dev->lock itself. */
	if (!rc)
		wake_up(&dev->wq);
	return rc;
}

/* Returns 0 for the first call after a completion and -ENODATA until the next one. The call is
   recorded before the checks, so calls with a NULL identity count too. */
int ZUHAL_WARP_IsrProc(void *identity)
{
	struct zuhal_warp_device *dev;
	bool ours = false;

	mutex_lock(&sim_lock);
	sim_isr_identity = identity;
	sim_isr_calls++;
	mutex_unlock(&sim_lock);
	if (!identity)
		return -EINVAL;
	/* The identity is not the device but the address of a place that holds the device pointer. */
	dev = *(struct zuhal_warp_device **)identity;
	if (!dev)
		return -EINVAL;
	mutex_lock(&dev->lock);
	ours = dev->irq_pending;
	dev->irq_pending = false;
	mutex_unlock(&dev->lock);
	return ours ? 0 : -ENODATA;
}

/* Leaves the device and instance counts alone, as those objects still exist. Lifting the hang also
   lets a held pass finish, and it then counts after the reset. */
void zuhal_warp_sim_reset(void)
{
	mutex_lock(&sim_lock);
	sim_pass_ms = 1;
	sim_hang = false;
	sim_busy = false;
	memset(sim_fail, 0, sizeof(sim_fail));
	sim_passes = 0;
	memset(&sim_last_config, 0, sizeof(sim_last_config));
	sim_isr_identity = NULL;
	sim_isr_calls = 0;
	mutex_unlock(&sim_lock);
}

/* The worker reads the delay when it picks up a pass, so a change does not affect one already
   sleeping. 0 skips the sleep. */
void zuhal_warp_sim_set_pass_ms(unsigned int ms)
{
	mutex_lock(&sim_lock);
	sim_pass_ms = ms;
	mutex_unlock(&sim_lock);
}

void zuhal_warp_sim_hang(int hang)
{
	mutex_lock(&sim_lock);
	sim_hang = hang != 0;
	mutex_unlock(&sim_lock);
}

/* Affects ZUHAL_WARP_CheckState only; Trigger looks at the device's own busy flag. */
void zuhal_warp_sim_set_busy(int busy)
{
	mutex_lock(&sim_lock);
	sim_busy = busy != 0;
	mutex_unlock(&sim_lock);
}

/* Arms one failure per operation: arming it twice before the call still fails one call. An op out
   of range is ignored, which keeps the array index valid. */
void zuhal_warp_sim_fail_next(ZUHAL_WARP_SIM_Op_e op)
{
	if (op < 0 || op >= ZUHAL_WARP_SIM_OP_COUNT)
		return;
	mutex_lock(&sim_lock);
	sim_fail[op] = true;
	mutex_unlock(&sim_lock);
}

/* Counts completed passes; one dropped with its instance is not included. */
unsigned int zuhal_warp_sim_passes(void)
{
	unsigned int n;

	mutex_lock(&sim_lock);
	n = sim_passes;
	mutex_unlock(&sim_lock);
	return n;
}

int zuhal_warp_sim_devices(void)
{
	int n;

	mutex_lock(&sim_lock);
	n = sim_devices;
	mutex_unlock(&sim_lock);
	return n;
}

int zuhal_warp_sim_instances(void)
{
	int n;

	mutex_lock(&sim_lock);
	n = sim_instances;
	mutex_unlock(&sim_lock);
	return n;
}

/* The configuration of the last completed pass, not the last triggered one; all zero after a
   reset. */
void zuhal_warp_sim_last_config(ZU_WARP_Config_t *config)
{
	mutex_lock(&sim_lock);
	*config = sim_last_config;
	mutex_unlock(&sim_lock);
}

/* NULL means either no call since the reset or a last call that passed NULL. */
void *zuhal_warp_sim_last_isr_identity(void)
{
	void *identity;

	mutex_lock(&sim_lock);
	identity = sim_isr_identity;
	mutex_unlock(&sim_lock);
	return identity;
}

unsigned int zuhal_warp_sim_isr_calls(void)
{
	unsigned int n;

	mutex_lock(&sim_lock);
	n = sim_isr_calls;
	mutex_unlock(&sim_lock);
	return n;
}
