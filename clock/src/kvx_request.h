// The clock's own HTTP requests (text GET/POST and file downloads) and MD5.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

#define KVX_REQUEST_REPLY_SIZE 4192

int KVX_Request_Get(const char *url, char *reply, int capacity);
int KVX_Request_Post(const char *url, char *reply, int capacity, const char *body);
// GET when `body` is null. 0 when the transfer completed; -1 otherwise, and
// then the caller's reply is empty.
int KVX_Request_Request(const char *url, char *reply, int capacity, const char *body);
// 0 when the file at `path` now holds the whole download; otherwise non-zero
// and the previous file (if any) is kept.
int KVX_Request_Download(const char *url, const char *path);
void KVX_Request__Init(void);
int KVX_Request_StrStartsWith(const char *text, const char *prefix);
size_t KVX_Request_WriteReply(void *data, size_t size, size_t count);
size_t KVX_Request_WriteFile(void *data, size_t size, size_t count, FILE *file);

void md5(const uint8_t *data, size_t length, uint8_t *digest);
void to_bytes(uint32_t value, uint8_t *out);
uint32_t to_int32(const uint8_t *in);
// `out` receives 32 lower-case hex digits and a zero (33 bytes).
void md5string(const char *text, char *out);

#ifndef NDEBUG
int __test(void);
#endif

#ifdef __cplusplus
}

namespace kvx {

// Where the clock's HTTP requests go. Read from the deployment file
// "config-clock-deploy.json" in the data folder on first use; members it
// lacks keep these defaults.
struct NetSettings {
    std::string music_url = "http://music.lumra.invalid"; // id-to-URL lookups
    std::string music_test_url = "http://music-test.lumra.invalid:8080";
    std::string config_url = "http://config.lumra.invalid"; // settings upload
    std::string device_url = "http://device.lumra.invalid"; // self-check only
    std::string ca_file;                       // trust store for https; empty: the system's
    std::string music_secret = "QmvtRkaPwzLe"; // never logged
};

NetSettings net_settings();
// Replaces the settings (tests); the deployment file is then not read.
void set_net_settings(const NetSettings &settings);
// Reads a deployment file; members missing or of the wrong type keep their
// defaults, and so does everything when the file is absent or unreadable.
NetSettings load_net_settings(const std::string &path);

// The music service's id-to-URL request url for an ids text such as
// "1001_1002" (token: MD5 of "ids=<ids>&secret=<secret>").
std::string music_id2url(const std::string &base_url, const std::string &ids,
                         const std::string &secret);

} // namespace kvx
#endif
