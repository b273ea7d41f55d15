/* Sequence files, in the single-record form proc files use. */
#ifndef KSIM_LINUX_SEQ_FILE_H
#define KSIM_LINUX_SEQ_FILE_H

#include <linux/fs.h>

#ifdef __cplusplus
extern "C" {
#endif

struct seq_file {
	char *buf;
	size_t size;
	size_t count;
#ifdef __cplusplus
	/* private is a reserved word in C++, hence the other name; type and position match the C
	   member, so both languages see the same layout. */
	void *private_data;
#else
	void *private;
#endif
	int (*show)(struct seq_file *m, void *v);
	bool overflow;
};

int seq_printf(struct seq_file *m, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));
int seq_puts(struct seq_file *m, const char *s);
/* A file opened this way is paired with single_release as its release callback and seq_read as its
   read. */
int single_open(struct file *file, int (*show)(struct seq_file *, void *),
		void *data);
int single_release(struct inode *inode, struct file *file);
ssize_t seq_read(struct file *file, char __user *buf, size_t size,
		 loff_t *ppos);
loff_t seq_lseek(struct file *file, loff_t offset, int whence);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_SEQ_FILE_H */
