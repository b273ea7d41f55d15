/* Devices and their drivers, as far as the platform bus needs them. */
#ifndef KSIM_LINUX_DEVICE_H
#define KSIM_LINUX_DEVICE_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct module;
struct dev_pm_ops;

struct device_driver {
	const char *name;
	struct module *owner;
	const struct dev_pm_ops *pm;
};

struct device {
	struct device_driver *driver; /* NULL while no driver is bound */
	void *driver_data;
};

static inline void *dev_get_drvdata(const struct device *dev)
{
	return dev->driver_data;
}
static inline void dev_set_drvdata(struct device *dev, void *data)
{
	dev->driver_data = data;
}

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_DEVICE_H */
