/* Power management operations of a driver. */
#ifndef KSIM_LINUX_PM_H
#define KSIM_LINUX_PM_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A forward declaration is enough for pointers, and device.h does the same with dev_pm_ops, so
   neither header needs the other. */
struct device;

struct dev_pm_ops {
	int (*suspend)(struct device *dev);
	int (*resume)(struct device *dev);
	/* The last four serve hibernation: freeze runs before the memory image is made and thaw after
	   it, poweroff before the machine goes down, and restore once the image has been loaded back. */
	int (*freeze)(struct device *dev);
	int (*thaw)(struct device *dev);
	int (*poweroff)(struct device *dev);
	int (*restore)(struct device *dev);
};

/* The same pair for system sleep and for hibernation. */
#define SIMPLE_DEV_PM_OPS(name, suspend_fn, resume_fn)                         \
	const struct dev_pm_ops name = {                                       \
		.suspend = suspend_fn,                                         \
		.resume = resume_fn,                                           \
		.freeze = suspend_fn,                                          \
		.thaw = resume_fn,                                             \
		.poweroff = suspend_fn,                                        \
		.restore = resume_fn,                                          \
	}

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_PM_H */
