/*
 * Forwards the vmalloc calls to the slab allocator, so these blocks are counted along with its
 * own.
 */
#ifndef KSIM_LINUX_VMALLOC_H
#define KSIM_LINUX_VMALLOC_H

#include <linux/slab.h>

static inline void *vmalloc(unsigned long size)
{
	return __kmalloc(size, GFP_KERNEL);
}
static inline void *vzalloc(unsigned long size)
{
	return __kmalloc(size, GFP_KERNEL | __GFP_ZERO);
}
static inline void vfree(const void *ptr)
{
	kfree(ptr);
}

#endif /* KSIM_LINUX_VMALLOC_H */
