/*
 * The board runs 3.18, which the modules are written for. These few forms
 * let the same sources also build on later kernels, where the calls below
 * changed shape; on 3.18 each is the plain 3.18 call.
 */
#ifndef ZU_KCOMPAT_H
#define ZU_KCOMPAT_H

#include <linux/file.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/seq_file.h>
#include <linux/timer.h>
#include <linux/uaccess.h>
#include <linux/version.h>

/* Proc files: struct proc_ops from 5.6 on. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 6, 0)
#define ZU_PROC_SEQ_OPS(name, open_fn, write_fn)                               \
	static const struct proc_ops name = {                                  \
		.proc_open = open_fn,                                          \
		.proc_read = seq_read,                                         \
		.proc_write = write_fn,                                        \
		.proc_lseek = seq_lseek,                                       \
		.proc_release = single_release,                                \
	}
#else
#define ZU_PROC_SEQ_OPS(name, open_fn, write_fn)                               \
	static const struct file_operations name = {                           \
		.owner = THIS_MODULE,                                          \
		.open = open_fn,                                               \
		.read = seq_read,                                              \
		.write = write_fn,                                             \
		.llseek = seq_lseek,                                           \
		.release = single_release,                                     \
	}
#endif

/*
 * Timers: the callback takes the timer itself from 4.15 on; before, the
 * timer's address travels as its data word, so both find their owner the
 * same way.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 15, 0)
typedef struct timer_list *zu_timer_arg_t;
#define zu_timer_setup(timer, fn)      timer_setup(timer, fn, 0)
#define zu_from_timer(var, arg, field) from_timer(var, arg, field)
#else
typedef unsigned long zu_timer_arg_t;
#define zu_timer_setup(timer, fn) setup_timer(timer, fn, (unsigned long)(timer))
#define zu_from_timer(var, arg, field)                                         \
	container_of((struct timer_list *)(arg), typeof(*var), field)
#endif

/*
 * PCM copy and silence callbacks: frames in .copy/.silence up to 4.13,
 * bytes in .copy_user/.fill_silence after; the signature is the same.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 13, 0)
#define ZU_PCM_COPY_OPS(copy_fn, silence_fn)                                   \
	.copy_user = copy_fn, .fill_silence = silence_fn
#define ZU_PCM_COPY_BYTES(count, bits) ((void)(bits), (count))
#else
#define ZU_PCM_COPY_OPS(copy_fn, silence_fn)                                   \
	.copy = copy_fn, .silence = silence_fn
#define ZU_PCM_COPY_BYTES(count, bits) ((count) * (bits) / 8)
#endif

/* Continuous pages need no device from 5.5 on. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 5, 0)
#define zu_dma_continuous_data() NULL
#else
#define zu_dma_continuous_data() snd_dma_continuous_data(GFP_KERNEL)
#endif

/*
 * Reading and writing a kernel buffer through a file: kernel_read and
 * kernel_write take the position from 4.14 on; before, vfs_read and
 * vfs_write take a kernel buffer only with the address limit widened.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 14, 0)
static inline ssize_t zu_kernel_read(struct file *fp, void *buf, size_t len,
				     loff_t *pos)
{
	return kernel_read(fp, buf, len, pos);
}

static inline ssize_t zu_kernel_write(struct file *fp, const void *buf,
				      size_t len, loff_t *pos)
{
	return kernel_write(fp, buf, len, pos);
}
#else
static inline ssize_t zu_kernel_read(struct file *fp, void *buf, size_t len,
				     loff_t *pos)
{
	mm_segment_t fs = get_fs();
	ssize_t n;

	set_fs(KERNEL_DS);
	n = vfs_read(fp, (char __user *)buf, len, pos);
	set_fs(fs);
	return n;
}

static inline ssize_t zu_kernel_write(struct file *fp, const void *buf,
				      size_t len, loff_t *pos)
{
	mm_segment_t fs = get_fs();
	ssize_t n;

	set_fs(KERNEL_DS);
	n = vfs_write(fp, (const char __user *)buf, len, pos);
	set_fs(fs);
	return n;
}
#endif

#endif /* ZU_KCOMPAT_H */
