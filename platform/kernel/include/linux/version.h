/* The kernel the substitute stands for: the board's 3.18. */
#ifndef KSIM_LINUX_VERSION_H
#define KSIM_LINUX_VERSION_H

#define KERNEL_VERSION(a, b, c) (((a) << 16) + ((b) << 8) + (c))
#define LINUX_VERSION_CODE	KERNEL_VERSION(3, 18, 0)

#endif /* KSIM_LINUX_VERSION_H */
