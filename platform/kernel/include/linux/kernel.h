/* printk, formatting and number parsing, as module code calls them. */
#ifndef KSIM_LINUX_KERNEL_H
#define KSIM_LINUX_KERNEL_H

#include "ksim_types.h"

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The level travels inside the text: adjacent string literals join, so KERN_ERR "x" becomes the
   byte 1, the character 3 and then x. No comma may stand between level and format. */
#define KERN_SOH     "\001"
#define KERN_EMERG   KERN_SOH "0"
#define KERN_ALERT   KERN_SOH "1"
#define KERN_CRIT    KERN_SOH "2"
#define KERN_ERR     KERN_SOH "3"
#define KERN_WARNING KERN_SOH "4"
#define KERN_NOTICE  KERN_SOH "5"
#define KERN_INFO    KERN_SOH "6"
#define KERN_DEBUG   KERN_SOH "7"
#define KERN_CONT    ""

/* Lines land in the substitute's log, which tests read (ksim.h). */
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintk(const char *fmt, va_list args);

/* fmt has to be a string literal, because the level is pasted in front of it; the ## drops the
   comma when there are no further arguments. */
#define pr_err(fmt, ...)   printk(KERN_ERR fmt, ##__VA_ARGS__)
#define pr_warn(fmt, ...)  printk(KERN_WARNING fmt, ##__VA_ARGS__)
#define pr_info(fmt, ...)  printk(KERN_INFO fmt, ##__VA_ARGS__)
#define pr_debug(fmt, ...) printk(KERN_DEBUG fmt, ##__VA_ARGS__)

#ifndef __cplusplus /* C++ code has them from <cstdio> */
int snprintf(char *buf, size_t size, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
int vsnprintf(char *buf, size_t size, const char *fmt, va_list args);
int sprintf(char *buf, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));
#endif

int kstrtouint(const char *s, unsigned int base, unsigned int *res);
int kstrtoint(const char *s, unsigned int base, int *res);
int kstrtoul(const char *s, unsigned int base, unsigned long *res);
int kstrtouint_from_user(const char __user *s, size_t count, unsigned int base,
			 unsigned int *res);

/* The chosen argument is evaluated twice, so min(i++, n) can advance i by two; pass expressions
   without side effects. */
#define min(x, y)	  ((x) < (y) ? (x) : (y))
#define max(x, y)	  ((x) > (y) ? (x) : (y))
/* Both sides are cast before the comparison: min_t(int, -1, 1u) gives -1, while min(-1, 1u)
   compares as unsigned and gives 1. */
#define min_t(type, x, y) ((type)(x) < (type)(y) ? (type)(x) : (type)(y))
#define max_t(type, x, y) ((type)(x) > (type)(y) ? (type)(x) : (type)(y))

void might_sleep(void);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_KERNEL_H */
