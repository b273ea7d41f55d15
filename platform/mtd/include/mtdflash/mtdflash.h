// The calls the flash stores make in place of open/read/write/lseek/ioctl on
// an MTD device. A character device (the board's MTD driver) is passed
// straight to the kernel; a regular file stands in for a flash device with
// erase-block semantics (see flash_sim.h), so the stores run unchanged on a
// machine without flash.
#pragma once

#include <sys/types.h>

#include <string>

namespace mtdflash {

int open(const char *path, int flags);
int close(int fd);
ssize_t read(int fd, void *buf, size_t count);
ssize_t write(int fd, const void *buf, size_t count);
off_t lseek(int fd, off_t offset, int whence);
// MEMGETINFO, MEMERASE, MEMGETBADBLOCK, MEMSETBADBLOCK, ECCGETSTATS of
// <mtd/mtd-user.h>, with the kernel's records and results.
int ioctl(int fd, unsigned long request, void *arg);

// Where the partition table and the device nodes are found. Defaults are the
// board's: "/proc/mtd" and "/dev/mtd/mtd".
std::string proc_mtd_path();
void set_proc_mtd_path(const std::string &path);
std::string device_prefix();
void set_device_prefix(const std::string &prefix);
// The node of MTD device `index`: the prefix followed by the index.
std::string device_path(int index);

} // namespace mtdflash
