// The device identity store: named text values (device code, PCB version)
// kept as "<key>value</key>" records after a marker in the first half of
// their own MTD device. Every call opens the device, works on a fresh copy of
// the store's text and closes it again; the object holds nothing.
#pragma once

#define MTDKV_EXPORT __attribute__((visibility("default")))

class MTDKV_EXPORT MTD_Manage {
  public:
    MTD_Manage();
    ~MTD_Manage();

    // 0 copied; -1 null key; -2 null buffer; -3 key longer than 1024; -4 the
    // device cannot be opened; -5 the store cannot be read; -6 no open tag;
    // -7 no close tag; -8 empty value; -9 value not shorter than `len`.
    int Read(const char *key, char *buf, int len);
    // 0 written; -1 null key; -2 null value; -3 key longer than 1024; -4
    // value longer than 1024; -5 the device cannot be opened; -6 the store
    // cannot be read or written.
    int Write(const char *key, const char *value);
    // 0 removed; -1 null key; -2 key longer than 1024; -3 the device cannot
    // be opened; -4 the store cannot be read; -5 no open tag; -6 no close tag
    // after it; -7 the store cannot be written.
    int Remove(const char *key);
    // Lays down the marker on a blank store. 0; -5 the device cannot be
    // opened; -6 the store cannot be read.
    int Verify();

    // The store's text, allocated with malloc (the caller frees it): 0; -1 bad
    // descriptor; -2 no area; -3 the area cannot be read.
    int Read(int fd, char **text, int *len);
    // Erases the whole device; 0.
    int Erase(int fd);
    // Good blocks from offset 0, bad ones passed over: `len`, or -1.
    int SecurityRead(int fd, char *buf, int len);
    int SecurityWrite(int fd, const char *data, int len);
};
