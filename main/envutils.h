// The boot environment: name=value settings on the "ENV" flash partition,
// read by the boot loader at power-on. One working copy lives in memory
// between envutils_init and a successful envutils_save.
#pragma once

#define ENVUTILS_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Loads the partition; 0 loaded with a correct CRC, -1 otherwise (then there
// is no working copy).
ENVUTILS_EXPORT int envutils_init(const char *part_name);
// Replaces (moving it to the end) or, with a null value, deletes `name`.
// 1 done; 0 the new entry does not fit (the copy is left unchanged); -1 no
// working copy, null name or a name containing "=".
ENVUTILS_EXPORT int envutils_set(const char *name, const char *value);
// Writes the working copy; 0 written (the copy is freed), -1 (the copy stays).
ENVUTILS_EXPORT int envutils_save(const char *part_name);
// Copies the value of `name` into `dst` (at most len - 1 bytes, always
// terminated); 1 found, 0 not found, -1 no working copy, bad argument or a
// damaged entry.
ENVUTILS_EXPORT int envutils_get(const char *name, char *dst, int len);
// init, set and save in one go; 0 when loading and saving succeeded.
ENVUTILS_EXPORT int envutils_update(const char *part_name, const char *name, const char *value);

#ifdef __cplusplus
}
#endif
