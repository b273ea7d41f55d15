// The platform bus: drivers and devices matched by name, probed when both
// are present, and the power operations a test runs on a bound device.
#include "ksim_sound.h"

#include <linux/kernel.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps one process-wide bus of drivers and devices and binds them by equal name, whichever side
// is registered first. Registering either side finds its counterpart under the bus mutex and then
// calls probe with the mutex released; unregistering either side calls remove in the same way.
// Callbacks run unlocked so that they can call back into these functions, which take the same
// non-recursive mutex. The binding itself is dev.driver, which is set just before probe and
// cleared after remove or a failed probe.
struct PlatformDevice {
    platform_device pdev{};
    std::string name;
};

struct Bus {
    std::mutex mutex; // guards drivers, devices and each device's binding
    // Not owned: a registered driver must stay alive until platform_driver_unregister has
    // returned.
    std::vector<platform_driver *> drivers;
    // Owned: platform_device_unregister deletes them. Holding pointers keeps the pdev addresses
    // given to callers valid when the vector grows.
    std::vector<PlatformDevice *> devices;
};

Bus &bus()
{
    // Never deleted, so the bus can still be used while static destructors run.
    static Bus *b = new Bus;
    return *b;
}

// The caller holds the bus mutex. Registration refuses a second driver of the same name, so the
// first match is the only one.
platform_driver *driver_named_locked(const std::string &name)
{
    for (platform_driver *d : bus().drivers)
        if (d->driver.name != nullptr && name == d->driver.name)
            return d;
    return nullptr;
}

// Steps back from the embedded `driver` member to the platform_driver around it; null means the
// device is unbound.
platform_driver *driver_of(const platform_device *pdev)
{
    return pdev->dev.driver == nullptr ? nullptr
                                       : container_of(pdev->dev.driver, platform_driver, driver);
}

// Binds the device to the driver; a failed probe leaves it unbound.
void probe(platform_driver *drv, PlatformDevice *dev)
{
    {
        std::lock_guard<std::mutex> lock(bus().mutex);
        // Set before the callback, so that probe code can already reach its driver through the
        // device.
        dev->pdev.dev.driver = &drv->driver;
    }
    // A driver without a probe function binds at once.
    const int rc = drv->probe != nullptr ? drv->probe(&dev->pdev) : 0;
    if (rc != 0) {
        std::lock_guard<std::mutex> lock(bus().mutex);
        dev->pdev.dev.driver = nullptr;
        // Drops whatever the failed probe stored, so that a driver bound later does not find it.
        dev->pdev.dev.driver_data = nullptr;
    }
}

void unbind(platform_driver *drv, PlatformDevice *dev)
{
    // Runs while the binding and driver_data are still in place, since remove may need both.
    if (drv->remove != nullptr)
        drv->remove(&dev->pdev);
    std::lock_guard<std::mutex> lock(bus().mutex);
    dev->pdev.dev.driver = nullptr;
    dev->pdev.dev.driver_data = nullptr;
}

} // namespace

extern "C" {

// Returns 0 even if a probe fails: the driver stays registered and that device stays unbound. A
// name already taken gives -EBUSY.
int platform_driver_register(struct platform_driver *drv)
{
    if (drv == nullptr || drv->driver.name == nullptr)
        return -EINVAL;
    if (ksim_fault_point())
        return -ENOMEM;
    // Collected under the lock and probed after it is released.
    std::vector<PlatformDevice *> waiting;
    {
        Bus &b = bus();
        std::lock_guard<std::mutex> lock(b.mutex);
        if (driver_named_locked(drv->driver.name) != nullptr)
            return -EBUSY;
        b.drivers.push_back(drv);
        for (PlatformDevice *d : b.devices)
            if (d->pdev.dev.driver == nullptr && d->name == drv->driver.name)
                waiting.push_back(d);
    }
    for (PlatformDevice *d : waiting)
        probe(drv, d);
    return 0;
}

void platform_driver_unregister(struct platform_driver *drv)
{
    std::vector<PlatformDevice *> bound;
    {
        Bus &b = bus();
        std::lock_guard<std::mutex> lock(b.mutex);
        auto it = std::find(b.drivers.begin(), b.drivers.end(), drv);
        if (it == b.drivers.end()) {
            printk(KERN_WARNING "platform driver %p was never registered\n",
                   static_cast<void *>(drv));
            return;
        }
        // Taken off the list before any remove runs, so a device registered meanwhile does not
        // bind to a departing driver.
        b.drivers.erase(it);
        for (PlatformDevice *d : b.devices)
            if (d->pdev.dev.driver == &drv->driver)
                bound.push_back(d);
    }
    for (PlatformDevice *d : bound)
        unbind(drv, d);
}

// Fails with an ERR_PTR value, not null. A failed probe is no failure here: the device is returned
// unbound and can be matched by a later driver.
struct platform_device *platform_device_register_simple(const char *name, int id,
                                                        const struct resource *res,
                                                        unsigned int num)
{
    (void)res;
    (void)num;
    if (name == nullptr)
        return static_cast<platform_device *>(ERR_PTR(-EINVAL));
    if (ksim_fault_point())
        return static_cast<platform_device *>(ERR_PTR(-ENOMEM));
    auto *dev = new PlatformDevice;
    dev->name = name;
    // Points into this object's own string, so a PlatformDevice must not be copied or moved once
    // set up.
    dev->pdev.name = dev->name.c_str();
    dev->pdev.id = id;
    platform_driver *drv;
    {
        Bus &b = bus();
        std::lock_guard<std::mutex> lock(b.mutex);
        for (PlatformDevice *d : b.devices) {
            // Name and id together identify a device: "codec" with ids 0 and 1 can coexist, while
            // a second "codec" with id 0 gets -EEXIST.
            if (d->name == name && d->pdev.id == id) {
                delete dev;
                return static_cast<platform_device *>(ERR_PTR(-EEXIST));
            }
        }
        b.devices.push_back(dev);
        drv = driver_named_locked(name);
    }
    if (drv != nullptr)
        probe(drv, dev);
    return &dev->pdev;
}

void platform_device_unregister(struct platform_device *pdev)
{
    // Lets a caller pass on the result of a failed registration without checking it.
    if (pdev == nullptr || IS_ERR(pdev))
        return;
    PlatformDevice *dev = nullptr;
    platform_driver *drv;
    {
        Bus &b = bus();
        std::lock_guard<std::mutex> lock(b.mutex);
        // Matched by address alone, so an unknown pointer is compared but not dereferenced.
        for (PlatformDevice *d : b.devices)
            if (&d->pdev == pdev)
                dev = d;
        if (dev == nullptr) {
            printk(KERN_WARNING "platform device %p was never registered\n",
                   static_cast<void *>(pdev));
            return;
        }
        drv = driver_of(pdev);
    }
    if (drv != nullptr)
        unbind(drv, dev);
    {
        Bus &b = bus();
        std::lock_guard<std::mutex> lock(b.mutex);
        // Searched for afresh, because the vector may have changed while the mutex was released
        // for remove.
        b.devices.erase(std::find(b.devices.begin(), b.devices.end(), dev));
    }
    delete dev;
}

int ksim_platform_driver_registered(const char *name)
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    return name != nullptr && driver_named_locked(name) != nullptr;
}

// Counts devices of this name across all ids, bound or not; a null name gives 0.
int ksim_platform_device_count(const char *name)
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    return static_cast<int>(
        std::count_if(b.devices.begin(), b.devices.end(), [name](const PlatformDevice *d) {
            return name != nullptr && d->name == name;
        }));
}

int ksim_platform_device_bound(const char *name)
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    return static_cast<int>(
        std::count_if(b.devices.begin(), b.devices.end(), [name](const PlatformDevice *d) {
            return name != nullptr && d->name == name && d->pdev.dev.driver != nullptr;
        }));
}

// Runs one power callback and returns its result. -ENODEV means no bound device has this name and
// id; -ENOSYS means its driver has no pm table or leaves that operation null.
int ksim_platform_pm(const char *name, int id, enum ksim_pm_event event)
{
    platform_device *pdev = nullptr;
    const dev_pm_ops *pm = nullptr;
    {
        Bus &b = bus();
        std::lock_guard<std::mutex> lock(b.mutex);
        for (PlatformDevice *d : b.devices)
            if (name != nullptr && d->name == name && d->pdev.id == id &&
                d->pdev.dev.driver != nullptr) {
                pdev = &d->pdev;
                pm = d->pdev.dev.driver->pm;
            }
    }
    if (pdev == nullptr)
        return -ENODEV;
    int (*op)(struct device *) = nullptr;
    if (pm != nullptr) {
        switch (event) {
        case KSIM_PM_SUSPEND:
            op = pm->suspend;
            break;
        case KSIM_PM_RESUME:
            op = pm->resume;
            break;
        case KSIM_PM_FREEZE:
            op = pm->freeze;
            break;
        case KSIM_PM_THAW:
            op = pm->thaw;
            break;
        case KSIM_PM_POWEROFF:
            op = pm->poweroff;
            break;
        case KSIM_PM_RESTORE:
            op = pm->restore;
            break;
        }
    }
    // The mutex is released by now, so the device must stay registered until the callback returns.
    return op == nullptr ? -ENOSYS : op(&pdev->dev);
}

} // extern "C"
