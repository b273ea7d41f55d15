/*
 * Kernel allocations. The substitute counts what is outstanding, so the
 * module loader can report what a module left behind at unload.
 */
#ifndef KSIM_LINUX_SLAB_H
#define KSIM_LINUX_SLAB_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GFP_KERNEL 0x10u
#define GFP_ATOMIC 0x20u
#define __GFP_ZERO 0x8000u

void *__kmalloc(size_t size, gfp_t flags);
void kfree(const void *ptr);

static inline void *kmalloc(size_t size, gfp_t flags)
{
	return __kmalloc(size, flags);
}
static inline void *kzalloc(size_t size, gfp_t flags)
{
	return __kmalloc(size, flags | __GFP_ZERO);
}
static inline void *kcalloc(size_t n, size_t size, gfp_t flags)
{
	if (size != 0 && n > (size_t)-1 / size)
		return NULL;
	return __kmalloc(n * size, flags | __GFP_ZERO);
}

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_SLAB_H */
