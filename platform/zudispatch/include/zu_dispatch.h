/*
 * The device nodes of the media SDK as the host serves them: an in-process
 * stand-in for the base module that owns "/dev/zu_<unit>". Units register by
 * name (kernel-side units through their module frame, units served outside
 * the system as scripted units); a library reaches them through
 * zu_dispatch_open, zu_dispatch_ioctl and zu_dispatch_close, which behave as
 * the system calls do on the board: -1 with errno on failure.
 */
#ifndef ZU_DISPATCH_H
#define ZU_DISPATCH_H

#ifdef __cplusplus
extern "C" {
#endif

struct zu_dispatch_unit_ops {
    /*
     * Serves one command on the unit's copy of the caller's record (`len`
     * bytes, as the command word gives). The result reaches the caller as the
     * ioctl's value; -4095..-1 become -1 with errno set to its negation.
     */
    int (*ioctl)(void *unit, unsigned int cmd, void *record, unsigned int len);
    /* A process opened or closed the node; `client` tells the openers apart. May be NULL. */
    int (*open)(void *unit, int client);
    void (*release)(void *unit, int client);
};

/*
 * Publishes "/dev/zu_<name>" with commands 0 to command_count - 1. Returns 0,
 * or -EEXIST when the name is taken, -EINVAL on bad arguments.
 */
int zu_dispatch_register(const char *name, unsigned int command_count,
                         const struct zu_dispatch_unit_ops *ops, void *unit);
/* Withdraws the node; descriptors still open fail from then on. */
int zu_dispatch_unregister(const char *name);

int zu_dispatch_open(const char *path, int flags);
int zu_dispatch_ioctl(int fd, unsigned long cmd, void *arg);
int zu_dispatch_close(int fd);

#ifdef __cplusplus
}
#endif

#endif /* ZU_DISPATCH_H */
