/*
 * The base module zu_common as kernel units call it: it owns the device
 * nodes "/dev/zu_<unit>", serves each ioctl through the unit's handler
 * table, tells the unit of every client that opens or closes its node, and
 * gives the proc helpers every unit uses.
 */
#ifndef ZU_COMMON_H
#define ZU_COMMON_H

#include <linux/fs.h>
#include <linux/list.h>
#include <linux/version.h>

#ifdef __cplusplus
extern "C" {
#endif

struct proc_dir_entry;

/*
 * Zeroed by whoever calls a handler; the handler leaves the lock the caller
 * must release in the third word. The first word carries the command word
 * being served (0 when the caller gives none), so that a handler can refuse
 * a record shorter than the one it reads.
 */
struct zu_call_context {
	unsigned long words[4];
};
#define ZU_CALL_CONTEXT_CMD  0
#define ZU_CALL_CONTEXT_LOCK 2

typedef int (*zu_ioctl_handler)(struct zu_call_context *ctx, void *record);

/* A process that opened a unit's node; the second word is its id. */
struct zu_client {
	int reserved;
	int id;
};
typedef int (*zu_client_callback)(struct zu_client *client);

/* What a unit hands to ZU_DEVICE_Register, fields in this order. */
struct zu_device_record {
	struct list_head list;
	struct proc_dir_entry *proc_dir;
	const char *name;
	unsigned long reserved[2];
	/* The ioctl handlers in command order (index = command number). */
	const zu_ioctl_handler *handlers;
	unsigned int handler_count;
	zu_client_callback open;
	zu_client_callback close;
};

/* 0 once "/dev/zu_<name>" serves the unit, else -errno. */
int ZU_DEVICE_Register(struct zu_device_record *record);
int ZU_DEVICE_Unregister(struct zu_device_record *record);
/* The folder the units' proc folders go in. */
struct proc_dir_entry *ZU_DEVICE_GetProcModuleDir(void);
/* A unit's proc folder in the form zu_sys takes. */
struct proc_dir_entry *ZU_COMMON_RealGetSelfDir(struct proc_dir_entry *dir);
int ZU_COMMON_Print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* The proc file operations proc_create_data takes: proc_ops from 5.6 on. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 6, 0)
#define ZU_COMMON_PROC_OPS proc_ops
#else
#define ZU_COMMON_PROC_OPS file_operations
#endif
/* Proc files showing and setting an unsigned number (the entry's data). */
extern const struct ZU_COMMON_PROC_OPS zu_device_number_ops;
/* Proc files showing a fixed text (the entry's data). */
extern const struct ZU_COMMON_PROC_OPS zu_device_version_ops;

#ifdef __cplusplus
}
#endif

#endif /* ZU_COMMON_H */
