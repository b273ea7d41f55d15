// The clock's HTTP requests through libcurl, and MD5 (RFC 1321).
#include "kvx_request.h"

#include "kvx_storage.h"

#include <curl/curl.h>
#include <jansson.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>

namespace {

// Runs blocking GET, POST and download transfers through libcurl, holds the service addresses read
// from a JSON file, and computes the MD5 token for music look-ups. A text request takes the
// request lock, empties the shared buffer, lets libcurl fill it through a write callback and
// copies the result to the caller, so text requests run one at a time. Downloads use neither that
// buffer nor that lock and stream into a temporary file. Both work on their own copy of the
// settings, which are loaded at first use unless they were set before.
constexpr const char *kUserAgent = "lumra-clock/100";
constexpr const char *kDeployFile = "config-clock-deploy.json";

// The shared reply buffer; guarded by g_request_mutex while a text request
// runs (the exported append and reset functions assume their caller holds it).
char g_reply[KVX_REQUEST_REPLY_SIZE];
// Bytes stored, not counting the terminator; stays at or below KVX_REQUEST_REPLY_SIZE - 1 so the
// closing zero fits.
size_t g_reply_len;
std::mutex g_request_mutex;

// libcurl's global set-up is not thread-safe and must happen once.
pthread_once_t g_curl_once = PTHREAD_ONCE_INIT;
void curl_global_setup()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

std::mutex g_settings_mutex;
// Null until the first net_settings or set_net_settings call.
std::unique_ptr<kvx::NetSettings> g_settings; // guarded by g_settings_mutex

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Needs no user pointer, because the target is the one shared buffer.
size_t reply_writer(char *data, size_t size, size_t count, void *)
{
    return KVX_Request_WriteReply(data, size, count);
}

size_t file_writer(char *data, size_t size, size_t count, void *file)
{
    return KVX_Request_WriteFile(data, size, count, static_cast<FILE *>(file));
}

// Settings every transfer gets: only http and https, also after redirects
// (a reply must not steer us to file:// or other schemes), no signals from
// name look-ups, and certificate and host checks against the configured
// trust store.
bool set_common_options(CURL *curl, const char *url, const kvx::NetSettings &net)
{
    // The chain stops at the first option that fails, and the caller then skips the transfer, so
    // nothing is sent with a restriction missing.
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, url) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // With no configured file, libcurl keeps its default trust store.
    if (ok && !net.ca_file.empty())
        ok = curl_easy_setopt(curl, CURLOPT_CAINFO, net.ca_file.c_str()) == CURLE_OK;
    return ok;
}

void copy_reply(char *reply, int capacity, const char *text, size_t len)
{
    if (!reply || capacity <= 0)
        return;
    // Leaves one byte for the terminator: a capacity of 8 and a 20-byte text give 7 bytes and a
    // zero.
    size_t n = len < static_cast<size_t>(capacity - 1) ? len : static_cast<size_t>(capacity - 1);
    memcpy(reply, text, n);
    reply[n] = '\0';
}

void take_string(json_t *root, const char *key, std::string &out)
{
    // A missing key or a value of another type leaves out unchanged, so its default survives.
    json_t *v = json_object_get(root, key);
    if (json_is_string(v))
        out = json_string_value(v);
}

} // namespace

extern "C" {

void KVX_Request__Init(void)
{
    memset(g_reply, 0, sizeof g_reply);
    g_reply_len = 0;
}

int KVX_Request_StrStartsWith(const char *text, const char *prefix)
{
    if (!text || !prefix)
        return 0;
    // An empty prefix matches any text.
    return strncmp(text, prefix, strlen(prefix)) == 0 ? 1 : 0;
}

size_t KVX_Request_WriteReply(void *data, size_t size, size_t count)
{
    size_t total = size * count;
    // One byte is held back for the terminator. With 10 bytes of room and 16 arriving, 10 are
    // stored and 16 are reported.
    size_t room = sizeof g_reply - 1 - g_reply_len;
    size_t n = total < room ? total : room;
    if (n > 0) {
        memcpy(g_reply + g_reply_len, data, n);
        g_reply_len += n;
        g_reply[g_reply_len] = '\0';
    }
    // Everything counts as taken so an oversized reply still completes.
    return total;
}

size_t KVX_Request_WriteFile(void *data, size_t size, size_t count, FILE *file)
{
    // An element size of 1 makes the result a byte count. A short write, as on a full disk, then
    // differs from what libcurl offered and makes it abort the transfer.
    return fwrite(data, 1, size * count, file);
}

int KVX_Request_Request(const char *url, char *reply, int capacity, const char *body)
{
    if (!url) {
        // The reply becomes an empty string, so a caller that ignores the result does not read
        // stale text.
        copy_reply(reply, capacity, "", 0);
        return -1;
    }
    // Fetched before the request lock is taken, so this function never holds both mutexes.
    const kvx::NetSettings net = kvx::net_settings();

    std::lock_guard<std::mutex> lock(g_request_mutex);
    pthread_once(&g_curl_once, curl_global_setup);
    // Must come after the lock and before the transfer; otherwise this reply would be appended to
    // the previous one.
    KVX_Request__Init();
    int result = -1;
    CurlHandle curl(curl_easy_init());
    if (curl) {
        // Declared outside the body branch because libcurl keeps only the pointer to the list,
        // which has to live until the transfer ends.
        Slist headers;
        bool ok = set_common_options(curl.get(), url, net);
        ok = ok && curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, kUserAgent) == CURLE_OK;
        if (ok && body) {
            curl_slist *list = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
            if (list) {
                // A failed append returns null and leaves the old list intact, so the result goes
                // into a separate variable and the first entry can still be freed.
                curl_slist *more =
                    curl_slist_append(list, "Content-Type:application/json;charset=UTF-8");
                if (more)
                    list = more;
                else
                    ok = false;
            }
            headers.reset(list);
            ok = ok && list;
            ok = ok && curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list) == CURLE_OK;
            // Setting this option turns the request into a POST. libcurl does not copy the body
            // and measures it with strlen, so it must stay valid during the transfer and end at
            // its first zero byte.
            ok = ok && curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body) == CURLE_OK;
        }
        ok = ok && curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, reply_writer) == CURLE_OK;
        // Together with the next option, gives each text request its own connection, closed
        // afterwards.
        ok = ok && curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl.get(), CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK;
        if (ok) {
            CURLcode rc = curl_easy_perform(curl.get());
            // Only the transfer itself is judged: an HTTP error status still gives 0, with the
            // server's error text in the reply.
            if (rc == CURLE_OK)
                result = 0;
            else
                fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(rc));
        }
    }
    // A failed transfer hands back nothing, not a fragment.
    if (result == 0)
        copy_reply(reply, capacity, g_reply, g_reply_len);
    else
        copy_reply(reply, capacity, "", 0);
    return result;
}

int KVX_Request_Get(const char *url, char *reply, int capacity)
{
    return KVX_Request_Request(url, reply, capacity, nullptr);
}

int KVX_Request_Post(const char *url, char *reply, int capacity, const char *body)
{
    // An empty string keeps this a POST; passing null on would make it a GET.
    return KVX_Request_Request(url, reply, capacity, body ? body : "");
}

int KVX_Request_Download(const char *url, const char *path)
{
    if (!url || !path || !*path)
        return -1;
    const kvx::NetSettings net = kvx::net_settings();
    pthread_once(&g_curl_once, curl_global_setup);
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return -1;

    // Download beside the target and rename only a whole file over it, so
    // a failed transfer never replaces a working prompt with a broken one.
    std::string tmp = std::string(path) + ".XXXXXX";
    // Replaces the X characters in place, so tmp then holds the real name for the rename and
    // unlink below. Being in the target's directory keeps the rename within one file system.
    int fd = mkstemp(&tmp[0]);
    if (fd < 0)
        return -1;
    fchmod(fd, 0644); // a prompt file is readable like any other, not private
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        // The descriptor is still ours when fdopen fails; after success, fclose closes it.
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    bool ok = set_common_options(curl.get(), url, net);
    // Makes HTTP statuses of 400 and above fail, so an error page is not saved as the file.
    ok = ok && curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, file_writer) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file) == CURLE_OK;
    if (ok) {
        CURLcode rc = curl_easy_perform(curl.get());
        if (rc != CURLE_OK) {
            fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(rc));
            ok = false;
        }
    }
    // Each call stands before "&& ok" so that it runs even after a failure. The data is flushed
    // and synced before the rename, so the final name does not point to unwritten content after a
    // power cut.
    ok = fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    if (ok && rename(tmp.c_str(), path) == 0)
        return 0;
    unlink(tmp.c_str());
    return -1;
}

// ---- MD5 (RFC 1321) ----

void to_bytes(uint32_t value, uint8_t *out)
{
    // Least significant byte first, whatever the host's byte order: 0x67452301 becomes 01 23 45
    // 67.
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t to_int32(const uint8_t *in)
{
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

} // extern "C"

namespace {

const uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// One row per round of sixteen steps.
const uint8_t kMd5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline uint32_t rotl(uint32_t x, unsigned c)
{
    // c must lie between 1 and 31, since shifting by 32 is undefined; the table holds 4 to 23.
    return (x << c) | (x >> (32 - c));
}

void md5_block(uint32_t h[4], const uint8_t *block)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = to_int32(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // Each round mixes b, c and d differently and picks the message word g in its own order: step
    // 17 uses word (5 * 17 + 1) % 16 = 6, step 33 uses word 8.
    for (unsigned i = 0; i < 64; ++i) {
        uint32_t f;
        unsigned g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The old d is saved because it is overwritten before a receives it.
        uint32_t tmp = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kMd5K[i] + w[g], kMd5Shift[i]);
        a = tmp;
    }
    // Adding to the old state, not replacing it, chains each block to those before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

} // namespace

extern "C" {

void md5(const uint8_t *data, size_t length, uint8_t *digest)
{
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // For 130 bytes this is 128: two whole blocks here and 2 bytes left for the tail.
    size_t full = length / 64 * 64;
    for (size_t off = 0; off < full; off += 64)
        md5_block(h, data + off);

    // Tail: the remaining bytes, 0x80, zeros, and the bit length (64 bits,
    // least significant first) in one or two blocks.
    uint8_t tail[128] = {0};
    size_t rest = length - full;
    // Skipping the copy when nothing is left allows a null data pointer with length 0.
    if (rest)
        memcpy(tail, data + full, rest);
    tail[rest] = 0x80;
    // The marker and the length need 9 bytes: a rest of 55 just fills one block, while 56 needs a
    // second.
    size_t tail_len = rest < 56 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(length) * 8;
    to_bytes(static_cast<uint32_t>(bits), tail + tail_len - 8);
    to_bytes(static_cast<uint32_t>(bits >> 32), tail + tail_len - 4);
    for (size_t off = 0; off < tail_len; off += 64)
        md5_block(h, tail + off);

    for (int i = 0; i < 4; ++i)
        to_bytes(h[i], digest + 4 * i);
}

void md5string(const char *text, char *out)
{
    // out needs 33 bytes. Null text is hashed as empty text.
    uint8_t digest[16];
    md5(reinterpret_cast<const uint8_t *>(text ? text : ""), text ? strlen(text) : 0, digest);
    // Each pass writes two digits and a zero that the next pass overwrites; the format keeps
    // leading zeros, so 10 gives "0a".
    for (int i = 0; i < 16; ++i)
        snprintf(out + 2 * i, 3, "%2.2x", digest[i]);
}

#ifndef NDEBUG
// Exercises a GET and a POST against the device service; development only.
int __test(void)
{
    const kvx::NetSettings net = kvx::net_settings();
    const char *query = "?a=zelvoxtst&d=0a1b2c3d&v=102&t=123123123";
    std::string get_url = net.device_url + "/authDevice" + query;
    std::string post_url = net.device_url + "/log" + query;
    char reply[KVX_REQUEST_REPLY_SIZE];
    KVX_Request_Get(get_url.c_str(), reply, sizeof reply);
    printf("\ncontent: %s\n", reply);
    KVX_Request_Post(post_url.c_str(), reply, sizeof reply, "{\"c\" : 3234}");
    printf("\ncontent: %s\n", reply);
    return 0;
}
#endif

} // extern "C"

namespace kvx {

NetSettings load_net_settings(const std::string &path)
{
    NetSettings s;
    json_error_t error;
    json_t *root = json_load_file(path.c_str(), 0, &error);
    // A missing or unparsable file yields the default settings, as does a root that is not an
    // object.
    if (!root)
        return s;
    if (json_is_object(root)) {
        take_string(root, "music_url", s.music_url);
        take_string(root, "music_test_url", s.music_test_url);
        take_string(root, "config_url", s.config_url);
        take_string(root, "device_url", s.device_url);
        take_string(root, "ca_file", s.ca_file);
        take_string(root, "music_secret", s.music_secret);
    }
    // Frees the strings inside root too; take_string has already copied them.
    json_decref(root);
    return s;
}

NetSettings net_settings()
{
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    // The file is read once. Defaults from a failed load are kept as well, so a file added later
    // has no effect by itself.
    if (!g_settings)
        g_settings.reset(new NetSettings(load_net_settings(kvx::data_path(kDeployFile))));
    // Handing out a copy lets a running request keep its values while another thread replaces the
    // settings.
    return *g_settings;
}

void set_net_settings(const NetSettings &settings)
{
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    // Replaces the whole set; if this precedes the first net_settings call, the file is not read.
    g_settings.reset(new NetSettings(settings));
}

std::string music_id2url(const std::string &base_url, const std::string &ids,
                         const std::string &secret)
{
    // The secret enters only the hashed text, not the URL. For ids "12" and secret "s" the hash
    // covers "ids=12&secret=s", and the URL ends in "?ids=12&token=" plus 32 hex digits.
    std::string plain = "ids=" + ids + "&secret=" + secret;
    char token[33];
    md5string(plain.c_str(), token);
    return base_url + "/kvt-web/id2url?ids=" + ids + "&token=" + token;
}

} // namespace kvx
