// Between the call layer and the file-backed flash.
#pragma once

#include <sys/types.h>

#include <string>

namespace mtdflash::sim::detail {

// Takes `fd` (a regular file opened at `path`) as a simulated device.
void attach(int fd, const std::string &path);
// True when `fd` was attached; it is no longer afterwards.
bool detach(int fd);
bool attached(int fd);

ssize_t read(int fd, void *buf, size_t count);
ssize_t write(int fd, const void *buf, size_t count);
off_t lseek(int fd, off_t offset, int whence);
int ioctl(int fd, unsigned long request, void *arg);

} // namespace mtdflash::sim::detail
