/*
 * Kernel file access as module code uses it: files opened by path, read
 * and written at an offset, and the address limit those calls check. On
 * the host a file is the host's file of the same path.
 */
#ifndef KSIM_LINUX_FILE_H
#define KSIM_LINUX_FILE_H

#include <linux/fs.h>

#include <fcntl.h> /* O_RDONLY, O_RDWR, O_CREAT: the kernel's values */

#ifdef __cplusplus
extern "C" {
#endif

/* The address limit: kernel buffers pass vfs_read/vfs_write only while it
 * is widened to KERNEL_DS. */
typedef struct {
	unsigned long seg;
} mm_segment_t;

#define USER_DS	  ((mm_segment_t){0})
#define KERNEL_DS ((mm_segment_t){1})

mm_segment_t ksim_get_fs(void);
void ksim_set_fs(mm_segment_t fs);
#define get_fs()   ksim_get_fs()
#define set_fs(fs) ksim_set_fs(fs)

/* The opened file, or an error pointer. */
struct file *filp_open(const char *filename, int flags, umode_t mode);
int filp_close(struct file *filp, void *id);
ssize_t vfs_read(struct file *file, char __user *buf, size_t count,
		 loff_t *pos);
ssize_t vfs_write(struct file *file, const char __user *buf, size_t count,
		  loff_t *pos);
/* Reads into a kernel buffer whatever the address limit. */
int kernel_read(struct file *file, loff_t offset, char *addr,
		unsigned long count);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_FILE_H */
