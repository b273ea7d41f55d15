/*
 * A small module using what the substitute offers: parameters, a proc
 * folder with a number file, an exported function, allocations.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

/* The same variable backs the load parameter and the proc file, because its address is passed as
   the file's data in probe_init. */
static unsigned int level = 2;
module_param(level, uint, 0644);
static int offset = -1;
module_param(offset, int, 0644);
static bool enabled;
module_param(enabled, bool, 0444);
static char *label = "none";
module_param(label, charp, 0444);
static int table[4];
static unsigned int table_count;
module_param_array(table, int, &table_count, 0444);
/* Nonzero makes probe_exit keep its allocation, so that the loader has something to report. */
static unsigned int leak;
module_param(leak, uint, 0444);

static struct proc_dir_entry *probe_dir;
static void *kept;

int probe_value(void);
int probe_call(void);
int probe_params(char *buf, int size);

int probe_value(void)
{
	return 2;
}
EXPORT_SYMBOL(probe_value);

int probe_call(void)
{
	return probe_value();
}
EXPORT_SYMBOL(probe_call);

/* Prints only the first two elements of table; table_count tells how many were given at load. */
int probe_params(char *buf, int size)
{
	return snprintf(buf, size, "%u %d %d %s %u %d %d", level, offset,
			enabled, label, table_count, table[0], table[1]);
}
EXPORT_SYMBOL(probe_params);

static int level_show(struct seq_file *m, void *v)
{
	/* The private pointer is the address of level, handed on from proc_create_data through
	   PDE_DATA and single_open. */
	seq_printf(m, "%u\n", *(unsigned int *)m->private);
	return 0;
}

static int level_open(struct inode *inode, struct file *file)
{
	return single_open(file, level_show, PDE_DATA(inode));
}

static ssize_t level_write(struct file *file, const char __user *buf,
			   size_t count, loff_t *ppos)
{
	struct seq_file *m = file->private_data;
	/* Base 0 takes the base from the prefix, so "0x20" gives 32. The number is stored only if
	   parsing succeeds, so a bad write leaves the old value. */
	int rc = kstrtouint_from_user(buf, count, 0, m->private);

	return rc ? rc : (ssize_t)count;
}

static const struct file_operations level_ops = {
	.owner = THIS_MODULE,
	.open = level_open,
	.read = seq_read,
	.write = level_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static int __init probe_init(void)
{
	/* Every failure below is reported as this one error. The labels undo the steps in reverse,
	   each falling through to the next. */
	int rc = -ENOMEM;

	kept = kmalloc(16, GFP_KERNEL);
	if (!kept)
		goto err;
	probe_dir = proc_mkdir(PROBE_NAME, NULL);
	if (!probe_dir)
		goto err_free;
	if (!proc_create_data("level", 0640, probe_dir, &level_ops, &level))
		goto err_dir;
	printk(KERN_INFO "%s loaded\n", PROBE_NAME);
	return 0;

err_dir:
	remove_proc_entry(PROBE_NAME, NULL);
err_free:
	kfree(kept);
err:
	return rc;
}

static void __exit probe_exit(void)
{
	/* The file goes before its folder; removing a folder that is not empty warns and leaks its
	   entries. */
	remove_proc_entry("level", probe_dir);
	remove_proc_entry(PROBE_NAME, NULL);
	if (!leak)
		kfree(kept);
}

module_init(probe_init);
module_exit(probe_exit);
MODULE_LICENSE("GPL");
