/*
 * The kernel's basic types and helpers as the host's kernel substitute gives
 * them to module code. Every substitute header includes this one first.
 */
#ifndef KSIM_TYPES_H
#define KSIM_TYPES_H

#include <stddef.h>
#include <errno.h>
#include <sys/types.h> /* ssize_t, loff_t */

#ifdef __cplusplus
extern "C" {
#endif

#ifndef __cplusplus
typedef _Bool bool;
#define true 1
#define false 0
#endif

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef long long s64;
typedef unsigned short umode_t;
typedef unsigned int gfp_t;
typedef unsigned long long phys_addr_t;

#ifndef ERESTARTSYS
#define ERESTARTSYS 512
#endif

#define __user
#define __iomem
#define __force
#ifndef __cplusplus /* names the C library's headers use for members */
#define __init
#define __exit
#define __initdata
#endif
#define __must_check  __attribute__((warn_unused_result))
#define likely(x)     __builtin_expect(!!(x), 1)
#define unlikely(x)   __builtin_expect(!!(x), 0)

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define container_of(ptr, type, member)                                        \
	((type *)((char *)(ptr)-offsetof(type, member)))

/* Error pointers, as the kernel returns them from constructors. */
#define MAX_ERRNO	4095
#define IS_ERR_VALUE(x) ((unsigned long)(x) >= (unsigned long)-MAX_ERRNO)
static inline void *ERR_PTR(long error)
{
	return (void *)error;
}
static inline long PTR_ERR(const void *ptr)
{
	return (long)ptr;
}
static inline bool IS_ERR(const void *ptr)
{
	return IS_ERR_VALUE((unsigned long)ptr);
}
static inline bool IS_ERR_OR_NULL(const void *ptr)
{
	return !ptr || IS_ERR_VALUE((unsigned long)ptr);
}

/*
 * Fault injection shared by every fallible service of the substitute and of
 * the base-module substitutes: each such call counts as one step, and the
 * step armed by a test fails.
 */
bool ksim_fault_point(void);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_TYPES_H */
