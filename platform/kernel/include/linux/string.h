/* The kernel's string helpers: the C library's, with strlcpy beside them. */
#ifndef KSIM_LINUX_STRING_H
#define KSIM_LINUX_STRING_H

#include "ksim_types.h"

#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t ksim_strlcpy(char *dst, const char *src, size_t size);
#define strlcpy ksim_strlcpy

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_STRING_H */
