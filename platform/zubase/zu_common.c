/*
 * zu_common on the host: a unit's node is published on the in-process
 * dispatcher, which stands for the system-call boundary; the record the
 * dispatcher passes is the caller's memory, copied in and out with the
 * kernel's user copies.
 */
#include "zu_common.h"

#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "zu_defs.h"
#include "zu_dispatch.h"

/* Registering a unit hands its record to the dispatcher as the opaque `unit`, and the callbacks
   cast it back to reach the unit's open, close and handler table, so the record has to stay valid
   until it is unregistered. An ioctl picks its handler by command number and runs it on a zeroed
   kernel copy of the caller's record. The rest serves proc: one "zu" directory made on first
   demand under zu_common_lock, and two file tables that show whatever object the proc entry's data
   pointer names. */
static DEFINE_MUTEX(zu_common_lock);
static struct proc_dir_entry *zu_common_dir; /* guarded by zu_common_lock */

static int zu_common_ioctl(void *unit, unsigned int cmd, void *user_record,
			   unsigned int len)
{
	struct zu_device_record *record = unit;
	zu_ioctl_handler handler;
	struct zu_call_context ctx;
	unsigned int nr = ZU_IOC_NR_OF(cmd);
	void *kbuf;
	int rc;

	/* The number comes from the caller, so it is bounded before it indexes the table; a hole in
	   the table gets the same -ENOTTY. */
	if (nr >= record->handler_count || !record->handlers[nr])
		return -ENOTTY;
	handler = record->handlers[nr];
	/* A zero length still allocates one byte, so the handler gets a real address. */
	kbuf = kzalloc(len ? len : 1, GFP_KERNEL);
	if (!kbuf)
		return -ENOMEM;
	if (copy_from_user(kbuf, user_record, len)) {
		rc = -EFAULT;
		goto out;
	}
	memset(&ctx, 0, sizeof(ctx));
	/* The handler checks the record's size against the command word. */
	ctx.words[ZU_CALL_CONTEXT_CMD] = cmd;
	rc = handler(&ctx, kbuf);
	/* A handler may return with a mutex held by leaving its address in this word. The context was
	   zeroed beforehand, so a handler that leaves nothing causes no unlock here. */
	if (ctx.words[ZU_CALL_CONTEXT_LOCK])
		mutex_unlock((struct mutex *)ctx.words[ZU_CALL_CONTEXT_LOCK]);
	/* The record goes back even when the handler failed, and a failed copy replaces the handler's
	   own result. */
	if (ZU_IOC_DIR_OF(cmd) == ZU_IOC_DIR_READ_WRITE &&
	    copy_to_user(user_record, kbuf, len))
		rc = -EFAULT;
out:
	kfree(kbuf);
	return rc;
}

static int zu_common_open(void *unit, int client)
{
	struct zu_device_record *record = unit;
	/* The client lives on this stack: a unit must not keep its address, and release builds a new
	   one. */
	struct zu_client c = {0, client};

	/* The unit's answer is its own business: the node opens regardless. */
	if (record->open)
		record->open(&c);
	return 0;
}

static void zu_common_release(void *unit, int client)
{
	struct zu_device_record *record = unit;
	struct zu_client c = {0, client};

	if (record->close)
		record->close(&c);
}

static const struct zu_dispatch_unit_ops zu_common_unit_ops = {
	zu_common_ioctl,
	zu_common_open,
	zu_common_release,
};

int ZU_DEVICE_Register(struct zu_device_record *record)
{
	if (!record || !record->name || !record->handlers ||
	    !record->handler_count)
		return -EINVAL;
	if (ksim_fault_point())
		return -ENOMEM;
	return zu_dispatch_register(record->name, record->handler_count,
				    &zu_common_unit_ops, record);
}

int ZU_DEVICE_Unregister(struct zu_device_record *record)
{
	if (!record || !record->name)
		return -EINVAL;
	return zu_dispatch_unregister(record->name);
}

struct proc_dir_entry *ZU_DEVICE_GetProcModuleDir(void)
{
	struct proc_dir_entry *dir;

	mutex_lock(&zu_common_lock);
	/* If proc_mkdir fails the pointer stays NULL, so the next call tries again. */
	if (!zu_common_dir)
		zu_common_dir = proc_mkdir("zu", NULL);
	dir = zu_common_dir;
	mutex_unlock(&zu_common_lock);
	return dir;
}

struct proc_dir_entry *ZU_COMMON_RealGetSelfDir(struct proc_dir_entry *dir)
{
	return dir;
}

int ZU_COMMON_Print(const char *fmt, ...)
{
	va_list args;
	int n;

	va_start(args, fmt);
	n = vprintk(fmt, args);
	va_end(args);
	return n;
}

static int zu_number_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%u\n", *(unsigned int *)m->private);
	return 0;
}

static int zu_number_open(struct inode *inode, struct file *file)
{
	return single_open(file, zu_number_show, PDE_DATA(inode));
}

static ssize_t zu_number_write(struct file *file, const char __user *buf,
			       size_t count, loff_t *ppos)
{
	struct seq_file *m = file->private_data;
	unsigned int value;
	int rc;

	/* Base 0 takes decimal, 0x hex or leading-zero octal: "0x10" stores 16. On a parse error the
	   number keeps its old value. */
	rc = kstrtouint_from_user(buf, count, 0, &value);
	if (rc)
		return rc;
	*(unsigned int *)m->private = value;
	return count;
}

const struct file_operations zu_device_number_ops = {
	.owner = THIS_MODULE,
	.open = zu_number_open,
	.read = seq_read,
	.write = zu_number_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static int zu_version_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%s\n", (const char *)m->private);
	return 0;
}

static int zu_version_open(struct inode *inode, struct file *file)
{
	return single_open(file, zu_version_show, PDE_DATA(inode));
}

const struct file_operations zu_device_version_ops = {
	.owner = THIS_MODULE,
	.open = zu_version_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
};
