/*
 * The platform bus: drivers and devices matched by name. A device that
 * registers while its driver is registered is probed at once; a failed
 * probe leaves it registered without a driver.
 */
#ifndef KSIM_LINUX_PLATFORM_DEVICE_H
#define KSIM_LINUX_PLATFORM_DEVICE_H

#include <linux/device.h>
#include <linux/pm.h>

#ifdef __cplusplus
extern "C" {
#endif

struct resource;

struct platform_device {
	const char *name;
	int id;
	struct device dev;
};

struct platform_driver {
	int (*probe)(struct platform_device *pdev);
	int (*remove)(struct platform_device *pdev);
	struct device_driver driver;
};

#define to_platform_device(d) container_of((d), struct platform_device, dev)

static inline void *platform_get_drvdata(const struct platform_device *pdev)
{
	return dev_get_drvdata(&pdev->dev);
}
static inline void platform_set_drvdata(struct platform_device *pdev,
					void *data)
{
	dev_set_drvdata(&pdev->dev, data);
}

int platform_driver_register(struct platform_driver *drv);
/* Removes the driver from every device it is bound to first. */
void platform_driver_unregister(struct platform_driver *drv);
/* The device, or an error pointer. */
struct platform_device *
platform_device_register_simple(const char *name, int id,
				const struct resource *res, unsigned int num);
void platform_device_unregister(struct platform_device *pdev);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_PLATFORM_DEVICE_H */
