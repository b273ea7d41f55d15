/*
 * Copies across the user boundary. On the host user memory is plain memory;
 * a copy is a fallible step (ksim_fault_point), so tests can make it fault.
 */
#ifndef KSIM_LINUX_UACCESS_H
#define KSIM_LINUX_UACCESS_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes not copied: 0 on success. */
unsigned long copy_from_user(void *to, const void __user *from,
			     unsigned long n);
unsigned long copy_to_user(void __user *to, const void *from, unsigned long n);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_UACCESS_H */
