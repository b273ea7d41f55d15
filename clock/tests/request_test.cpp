// HTTP requests against fake peers on loopback, and MD5.
// 32-bit readdir fails on large directory offsets (as under an emulator on a
// 64-bit host); the 64-bit interface works everywhere.
#define _FILE_OFFSET_BITS 64
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>
#include <fcntl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvx_request.h"
#include "testsupport/loopback_http.h"
#include "testsupport/subprocess.h"
#include "testsupport/tempdir.h"

// Checks MD5, the signed id-to-URL builder, the settings loader and the HTTP client, the last over
// real sockets on 127.0.0.1. A plain HTTP test starts a LoopbackHttp with a canned status and
// body, sends a request to its url(), then looks at the return code, the reply buffer or file, and
// often the request the server recorded. The TLS test runs openssl s_server as a child process
// instead, and environ is declared for that spawn. Settings such as the CA file are not passed
// with a request, so a test installs them through kvx::set_net_settings before it calls the
// client.
extern char **environ;

namespace {

// ---- MD5 ----

TEST(Md5, Rfc1321Vectors)
{
    struct Case {
        std::string text;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Around the padding boundary: a last block of 55 bytes still takes
        // the length; one of 56 (alone or after a full block) needs a second.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const auto &c : cases) {
        char out[40];
        // With x in the whole buffer, a missing terminator after the 32 digits shows as a mismatch
        // instead of being hidden by a zero byte that was already there.
        memset(out, 'x', sizeof out);
        md5string(c.text.c_str(), out);
        EXPECT_STREQ(c.digest, out) << "text: \"" << c.text << "\"";

        uint8_t digest[16];
        // The binary form takes a length and yields 16 raw bytes, so its result is turned into hex
        // here and held against the same expected digest as the text form.
        md5(reinterpret_cast<const uint8_t *>(c.text.data()), c.text.size(), digest);
        // 32 digits and a terminator. Each snprintf writes two digits and a zero that the next
        // pass overwrites; the last, at i = 15, fills 30 and 31 and leaves its zero at 32.
        char hex[33];
        for (int i = 0; i < 16; ++i)
            snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(c.digest, hex);
    }
}

TEST(Md5, WordsAreLeastSignificantByteFirst)
{
    uint8_t bytes[4];
    // The bytes in memory are 78 56 34 12. Checking both ends settles the order, and the
    // conversion back covers the middle two.
    to_bytes(0x12345678u, bytes);
    EXPECT_EQ(0x78, bytes[0]);
    EXPECT_EQ(0x12, bytes[3]);
    EXPECT_EQ(0x12345678u, to_int32(bytes));
}

// The ids appear in the URL, while the secret enters only the hashed text. A change in the order
// of the fields or in a separator would therefore change the token.
TEST(MusicRequest, IdToUrlGolden)
{
    // token = md5("ids=1001_1002&secret=TestSecret0A")
    EXPECT_EQ("http://music.test/kvt-web/id2url?ids=1001_1002&token="
              "8643f6da57ff8c2a276d5a38bbffb67e",
              kvx::music_id2url("http://music.test", "1001_1002", "TestSecret0A"));
}

TEST(Request, StartsWith)
{
    EXPECT_EQ(1, KVX_Request_StrStartsWith("https://x", "https"));
    EXPECT_EQ(0, KVX_Request_StrStartsWith("http://x", "https"));
    // The comparison is case-sensitive.
    EXPECT_EQ(0, KVX_Request_StrStartsWith("HTTPS://x", "https"));
    EXPECT_EQ(1, KVX_Request_StrStartsWith("abc", ""));
}

TEST(NetSettings, DeploymentFileOverridesDefaults)
{
    testsupport::TempDir dir;
    // ca_file is a number here on purpose: one field of the wrong type must not cost the two good
    // ones beside it.
    dir.write("deploy.json", R"({"music_url": "http://m.example", "music_secret": "S3cretS3cret",
                                 "ca_file": 5})");
    kvx::NetSettings s = kvx::load_net_settings(dir.file("deploy.json"));
    EXPECT_EQ("http://m.example", s.music_url);
    EXPECT_EQ("S3cretS3cret", s.music_secret);
    EXPECT_EQ("", s.ca_file); // wrong type: default kept
    // A file that does not exist still gives usable settings, namely the built-in defaults.
    kvx::NetSettings missing = kvx::load_net_settings(dir.file("none.json"));
    EXPECT_EQ("QmvtRkaPwzLe", missing.music_secret);
}

// ---- a plain HTTP peer on loopback ----

using testsupport::LoopbackHttp;

class RequestTest : public ::testing::Test {
  protected:
    // All tests share one process, and some install their own device_url or ca_file without
    // putting the old value back, so each test starts by restoring the defaults.
    void SetUp() override { kvx::set_net_settings(kvx::NetSettings{}); }
};

TEST_F(RequestTest, GetSendsNoBodyHeadersAndCopiesTheReply)
{
    LoopbackHttp server("200 OK", "{\"urls\":{}}");
    char reply[256];
    ASSERT_EQ(0, KVX_Request_Get(server.url("/kvt-web/id2url?ids=1").c_str(), reply, sizeof reply));
    EXPECT_STREQ("{\"urls\":{}}", reply);
    auto reqs = server.requests();
    // This has to be an ASSERT, because reqs[0] below would be out of range if nothing had been
    // recorded.
    ASSERT_EQ(1u, reqs.size());
    EXPECT_EQ("GET /kvt-web/id2url?ids=1 HTTP/1.1", reqs[0].request_line);
    EXPECT_TRUE(reqs[0].has_header("User-Agent: lumra-clock/100"));
    EXPECT_FALSE(reqs[0].has_header_named("Transfer-Encoding"));
    EXPECT_FALSE(reqs[0].has_header_named("Content-Type"));
    EXPECT_EQ("", reqs[0].body);
}

TEST_F(RequestTest, PostCarriesBothHeadersAndTheBody)
{
    LoopbackHttp server("200 OK", "ok");
    char reply[256];
    const char *body = "{\"alarm\":[1,2,3]}";
    ASSERT_EQ(0, KVX_Request_Post(server.url("/log?d=00ab").c_str(), reply, sizeof reply, body));
    EXPECT_STREQ("ok", reply);
    auto reqs = server.requests();
    ASSERT_EQ(1u, reqs.size());
    EXPECT_EQ("POST /log?d=00ab HTTP/1.1", reqs[0].request_line);
    EXPECT_TRUE(reqs[0].has_header("Transfer-Encoding: chunked"));
    EXPECT_TRUE(reqs[0].has_header("Content-Type:application/json;charset=UTF-8"));
    EXPECT_TRUE(reqs[0].has_header("User-Agent: lumra-clock/100"));
    // The body travels chunked, so the two are equal only once the chunk sizes have been taken out
    // of what the server recorded.
    EXPECT_EQ(body, reqs[0].body);
}

TEST_F(RequestTest, LongReplyIsCutToBufferAndCapacity)
{
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += static_cast<char>('a' + i % 26);
    LoopbackHttp server("200 OK", big);
    // One byte of the capacity goes to the terminator, so 256 keeps 255 characters and 1 keeps
    // none. Cutting the reply is not a failure: the call still returns 0.
    struct Case {
        size_t capacity, expected;
    } cases[] = {{4192, 4191}, {256, 255}, {1, 0}};
    for (const auto &c : cases) {
        // The block is exactly as large as the stated capacity, so a write beyond it leaves the
        // allocation, and the x filling means the terminator must come from the call.
        std::vector<char> reply(c.capacity, 'x');
        ASSERT_EQ(0, KVX_Request_Get(server.url("/big").c_str(), reply.data(),
                                     static_cast<int>(c.capacity)));
        EXPECT_EQ(big.substr(0, c.expected), std::string(reply.data())) << c.capacity;
    }
}

TEST_F(RequestTest, FailedTransfersReturnNonZeroAndAnEmptyReply)
{
    int port;
    {
        // Borrows a port the system has just handed out. The server is gone at the end of the
        // block, so a connection to that port is refused.
        LoopbackHttp gone("200 OK", "");
        port = gone.port();
    }
    // A redirect may only lead to http or https.
    LoopbackHttp redirect("302 Found", "", "Location: file:///etc/hostname\r\n");
    struct Case {
        std::string name, url;
    } cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(port) + "/"},
        {"scheme", "file:///etc/hostname"},
        {"redirect to file", redirect.url("/r")},
    };
    for (const auto &c : cases) {
        // Old text in the buffer proves that a failed call empties it, so a caller never takes an
        // earlier reply for a new one.
        char reply[64] = "stale";
        EXPECT_NE(0, KVX_Request_Get(c.url.c_str(), reply, sizeof reply)) << c.name;
        EXPECT_STREQ("", reply) << c.name;
    }
}

TEST_F(RequestTest, RedirectsWithinHttpAreFollowed)
{
    // The target comes first because its URL, with the port it was given, goes into the other
    // server's Location header. The redirect itself has an empty body, so "landed" can only come
    // from here.
    LoopbackHttp target("200 OK", "landed");
    LoopbackHttp redirect("302 Found", "", "Location: " + target.url("/t") + "\r\n");
    char reply[64];
    ASSERT_EQ(0, KVX_Request_Get(redirect.url("/r").c_str(), reply, sizeof reply));
    EXPECT_STREQ("landed", reply);
}

#ifndef NDEBUG
// Development builds only: the release library has no self-check.
TEST_F(RequestTest, SelfCheckGetsAndPostsToTheDeviceService)
{
    LoopbackHttp device("200 OK", "fine");
    kvx::NetSettings net;
    // An empty path gives the bare base address; the self-check adds /authDevice and /log itself.
    net.device_url = device.url("");
    kvx::set_net_settings(net);
    testing::internal::CaptureStdout();
    __test();
    std::string out = testing::internal::GetCapturedStdout();
    auto reqs = device.requests();
    ASSERT_EQ(2u, reqs.size());
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // value after a= is left open.
    EXPECT_EQ(0u, reqs[0].request_line.rfind("GET /authDevice?a=", 0));
    // The closing space is the one before HTTP/1.1, so it also pins the end of the query.
    EXPECT_NE(std::string::npos, reqs[0].request_line.find("&v=102&t=123123123 "));
    EXPECT_EQ(0u, reqs[1].request_line.rfind("POST /log?a=", 0));
    EXPECT_EQ("{\"c\" : 3234}", reqs[1].body);
    EXPECT_EQ("\ncontent: fine\n\ncontent: fine\n", out);
}
#endif

// Counts the entries whose names do not begin with a dot, which leaves out . and .. themselves.
// The directory must exist.
int files_in(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n;
}

TEST_F(RequestTest, DownloadReplacesTheFileOnlyWhenWhole)
{
    testsupport::TempDir dir;
    dir.write("set_save.mp3", "old prompt");
    {
        LoopbackHttp ok("200 OK", "new prompt bytes");
        EXPECT_EQ(0,
                  KVX_Request_Download(ok.url("/p.mp3").c_str(), dir.file("set_save.mp3").c_str()));
        EXPECT_EQ("new prompt bytes", dir.read("set_save.mp3"));
        struct stat st;
        ASSERT_EQ(0, stat(dir.file("set_save.mp3").c_str(), &st));
        // The mask drops the file type bits. A file created through mkstemp, for example, would
        // have mode 0600 until it was changed.
        EXPECT_EQ(0644u, st.st_mode & 0777u);
    }
    {
        // The error page arrives complete, so a whole transfer alone is not enough: the status
        // must also be good before the file is replaced.
        LoopbackHttp missing("404 Not Found", "<html>not here</html>");
        EXPECT_NE(0, KVX_Request_Download(missing.url("/p.mp3").c_str(),
                                          dir.file("set_save.mp3").c_str()));
        EXPECT_EQ("new prompt bytes", dir.read("set_save.mp3"));
    }
    EXPECT_EQ(1, files_in(dir.path())); // no temporary file left behind
    EXPECT_NE(
        0, KVX_Request_Download("http://127.0.0.1:1/x", (dir.path() + "/no/such/dir/f").c_str()));
}

// ---- TLS against openssl s_server with a self-signed certificate ----

class TlsPeer {
  public:
    // Serves openssl's status page with a certificate for `san`.
    TlsPeer(const testsupport::TempDir &dir, const std::string &san)
    {
        cert_ = dir.file("cert-" + san.substr(0, 2) + ".pem");
        std::string key = dir.file("key-" + san.substr(0, 2) + ".pem");
        // A self-signed certificate is its own issuer, so the same file can later serve as the
        // client's ca_file. The key is left unencrypted (-nodes) so that the server starts without
        // asking for a passphrase.
        auto made = testsupport::run_host_tool(
            "openssl",
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=clock-test", "-addext",
             "subjectAltName=" + san, "-days", "2", "-keyout", key, "-out", cert_});
        EXPECT_EQ(0, made.exit_code) << made.out;

        int out[2];
        EXPECT_EQ(0, pipe(out));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries out these actions in the order they are added, so the pipe must become
        // its stdout before both original descriptors are closed.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        // Port 0 lets the system choose a free port, which is why the server's output has to be
        // read afterwards.
        std::vector<std::string> words = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                          cert_,     "-key",     key,       "-www"};
        // The pointers lead into the strings of words, which must stay unchanged until the spawn
        // has returned.
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        EXPECT_EQ(0, posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
        // While the parent held this end, the pipe would never report end of file, and a server
        // that died early would be noticed only after the poll timeout.
        close(out[1]);
        // The server names its port on a line "ACCEPT 127.0.0.1:<port>".
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        // Passes over other output until the ACCEPT line. An empty line ends the search too, and
        // that is also what 60 seconds of silence or end of file produces; port_ then stays 0 and
        // the check below fails.
        while (line.rfind("ACCEPT", 0) != 0) {
            line.clear();
            while (poll(&p, 1, 60000) == 1 && read(out[0], &c, 1) == 1 && c != '\n')
                line += c;
            if (line.empty())
                break;
        }
        // Stays open as long as the peer lives, since the server would get a broken pipe if it
        // wrote to stdout with no reader left.
        out_ = out[0];
        size_t colon = line.rfind(':');
        if (line.rfind("ACCEPT", 0) == 0 && colon != std::string::npos)
            port_ = std::stoi(line.substr(colon + 1));
        EXPECT_NE(0, port_) << "s_server said: " << line;
    }
    ~TlsPeer()
    {
        // The signal has to come before the wait, because the server does not end by itself; the
        // wait then reaps the child.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        close(out_);
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    const std::string &cert() const { return cert_; }

  private:
    std::string cert_;
    pid_t pid_ = 0;
    int out_ = -1;
    int port_ = 0;
};

TEST_F(RequestTest, TlsVerifiesCertificateAndHost)
{
    testsupport::TempDir dir;
    TlsPeer right(dir, "IP:127.0.0.1");
    TlsPeer wrong_name(dir, "DNS:elsewhere.test");
    // Each failing case breaks just one of the two checks. The first has the right address but no
    // trust; the third is trusted but issued for elsewhere.test while the URL says 127.0.0.1.
    struct Case {
        std::string name, url, ca_file;
        bool ok;
    } cases[] = {
        {"not in the trust store", right.url(), "", false},
        {"trusted", right.url(), right.cert(), true},
        {"trusted but other host", wrong_name.url(), wrong_name.cert(), false},
    };
    for (const auto &c : cases) {
        kvx::NetSettings net;
        net.ca_file = c.ca_file;
        kvx::set_net_settings(net);
        char reply[KVX_REQUEST_REPLY_SIZE] = "stale";
        int rc = KVX_Request_Get(c.url.c_str(), reply, sizeof reply);
        if (c.ok) {
            EXPECT_EQ(0, rc) << c.name;
            // A piece of the server's status page shows that data came through the connection, not
            // just that the handshake succeeded.
            EXPECT_NE(nullptr, strstr(reply, "<HTML>")) << c.name;
        } else {
            EXPECT_NE(0, rc) << c.name;
            EXPECT_STREQ("", reply) << c.name;
        }
    }
}

} // namespace
