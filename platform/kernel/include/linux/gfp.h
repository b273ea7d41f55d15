/*
 * Whole pages. On the host a page is a zeroed kernel allocation of
 * PAGE_SIZE bytes, counted as the allocations are.
 */
#ifndef KSIM_LINUX_GFP_H
#define KSIM_LINUX_GFP_H

#include <linux/slab.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef PAGE_SIZE
#define PAGE_SIZE 4096UL
#endif

static inline unsigned long get_zeroed_page(gfp_t flags)
{
	return (unsigned long)kzalloc(PAGE_SIZE, flags);
}
static inline void free_page(unsigned long addr)
{
	kfree((void *)addr);
}

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_GFP_H */
