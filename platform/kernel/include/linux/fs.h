/* What procfs files need of the file layer. */
#ifndef KSIM_LINUX_FS_H
#define KSIM_LINUX_FS_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct module;

struct inode {
	void *i_private; /* the data the proc entry was created with */
};

struct file {
	/* State of one open file; two opens of the same inode can hold different values here, while
	   they share i_private. */
	void *private_data;
	loff_t f_pos;
	unsigned int f_flags;
	struct inode *f_inode;
};

/* Only open and release are handed the inode; the other callbacks get just the file and reach the
   inode through file_inode, so f_inode has to be set before they run. */
struct file_operations {
	struct module *owner;
	int (*open)(struct inode *inode, struct file *file);
	ssize_t (*read)(struct file *file, char __user *buf, size_t count,
			loff_t *ppos);
	ssize_t (*write)(struct file *file, const char __user *buf,
			 size_t count, loff_t *ppos);
	loff_t (*llseek)(struct file *file, loff_t offset, int whence);
	long (*unlocked_ioctl)(struct file *file, unsigned int cmd,
			       unsigned long arg);
	int (*release)(struct inode *inode, struct file *file);
};

static inline struct inode *file_inode(const struct file *f)
{
	return f->f_inode;
}

loff_t no_llseek(struct file *file, loff_t offset, int whence);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_FS_H */
