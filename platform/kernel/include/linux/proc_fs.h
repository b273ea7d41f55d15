/* procfs: a tree the substitute keeps, read and written by tests (ksim.h). */
#ifndef KSIM_LINUX_PROC_FS_H
#define KSIM_LINUX_PROC_FS_H

#include <linux/fs.h>

#ifdef __cplusplus
extern "C" {
#endif

struct proc_dir_entry;

struct proc_dir_entry *proc_mkdir(const char *name,
				  struct proc_dir_entry *parent);
struct proc_dir_entry *proc_create_data(const char *name, umode_t mode,
					struct proc_dir_entry *parent,
					const struct file_operations *fops,
					void *data);
static inline struct proc_dir_entry *
proc_create(const char *name, umode_t mode, struct proc_dir_entry *parent,
	    const struct file_operations *fops)
{
	return proc_create_data(name, mode, parent, fops, NULL);
}
/* Removes an entry that has no children left. */
void remove_proc_entry(const char *name, struct proc_dir_entry *parent);
void proc_remove(struct proc_dir_entry *entry);
void *PDE_DATA(const struct inode *inode);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_PROC_FS_H */
