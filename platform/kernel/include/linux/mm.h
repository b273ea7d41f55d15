/* Pages and their descriptors. */
#ifndef KSIM_LINUX_MM_H
#define KSIM_LINUX_MM_H

#include <linux/gfp.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A page's descriptor; on the host it is the page's own address. */
struct page;

static inline struct page *virt_to_page(const void *addr)
{
	return (struct page *)addr;
}

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_MM_H */
