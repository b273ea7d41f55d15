// Wi-Fi provisioning and station over the simulated radio: the test plays
// the phone application with a UDP socket on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "kvx_screen.h"
#include "kvx_settings.h"
#include "kvx_splck.h"
#include "kvx_system.h"
#include "kvx_wifi.h"
#include "settings_fixture.h"
#include "testsupport/clock_pump.h"
#include "testsupport/wait_real.h"
#include "zu_wlan_sim.h"

using testsupport::ClockPump;
using testsupport::wait_until_real;

namespace {

// The sockets here are bound with port 0, which lets the kernel choose, so the real number can
// only be asked for after bind. It comes in network byte order and is converted for the caller.
int bound_port(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Finds a port number by binding a throw-away socket to port 0 and reading back what the kernel
// gave. The socket is closed again because the code under test has to bind that port itself.
int free_udp_port()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    int port = bound_port(fd);
    close(fd);
    return port;
}

// The phone application: sends requests, collects the answers.
class Phone {
  public:
    // The port is left 0, so the kernel picks one. The fixture passes that number on as the reply
    // port, which is how the answers reach this socket.
    Phone()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    ~Phone() { close(fd_); }
    int port() const { return bound_port(fd_); }

    void send(int port, const std::string &text) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    // Answers until `want` have come and then `quiet_ms` pass without one,
    // or `limit_ms` have passed.
    std::vector<std::string> collect(size_t want, int quiet_ms, int limit_ms = 30000) const
    {
        std::vector<std::string> got;
        auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < limit) {
            pollfd p{fd_, POLLIN, 0};
            // Below `want` the wait is cut into 100 ms slices so that the time limit is checked in
            // between. From then on one silence of quiet_ms ends the loop. With `want` 0 this
            // holds from the start, which makes collect(0, 500) a test for silence; with quiet_ms
            // 0 only answers already queued are still taken.
            if (poll(&p, 1, got.size() >= want ? quiet_ms : 100) <= 0) {
                if (got.size() >= want)
                    break;
                continue;
            }
            char buf[2048];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0)
                got.emplace_back(buf, static_cast<size_t>(n));
        }
        // When the limit runs out this may hold fewer than `want` answers, so callers check the
        // size before they look at the texts.
        return got;
    }

  private:
    int fd_;
};

std::mutex g_commands_mutex;
std::vector<std::vector<std::string>> g_commands; // guarded by g_commands_mutex

// Returns a copy, so callers can walk through it without the lock while other threads go on adding
// commands.
std::vector<std::vector<std::string>> commands()
{
    std::lock_guard<std::mutex> lock(g_commands_mutex);
    return g_commands;
}

// Matches the whole argument list in its exact order, anywhere in the record since it was last
// cleared.
bool ran(const std::vector<std::string> &argv)
{
    for (const auto &c : commands())
        if (c == argv)
            return true;
    return false;
}

// Builds the exact text of an answer. It is compared as a string, so field order and the absence
// of spaces count. A "fail" is expected with an empty device code.
std::string answer(const char *result, const char *code)
{
    return std::string("{\"typeid\":\"typeid\",\"result\":\"") + result + "\",\"deviceCode\":\"" +
           code + "\"}";
}

// The security type of each connection attempt, in the order the attempts were made.
std::vector<int> securities()
{
    std::vector<int> out;
    for (const auto &c : zu_wlan_sim::connects())
        out.push_back(c.security);
    return out;
}

int count_calls(const std::string &name)
{
    int n = 0;
    for (const auto &c : zu_wlan_sim::call_names())
        n += c == name;
    return n;
}

// A request that provisioning accepts, and the network stored before it.
const char *const kGoodRequest =
    R"({"typeid":"typeid","server_host":"dev.lumra.test","ssid":"Home","password":"abcdefgh"})";
// This is the form of wifi.conf, with unquoted keys, and not JSON like the request above. It goes
// to save_ssid_passwd as it stands.
const char *const kEarlierConf = R"({ssid:"Earlier",passwd:"earlier-pass",encrypt:""})";

// Runs the Wi-Fi code against the simulated radio, with commands recorded instead of executed,
// ports picked afresh for each test and the resolver file kept under dir.
class WifiTest : public SettingsTest {
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        zu_wlan_sim::reset();
        {
            std::lock_guard<std::mutex> lock(g_commands_mutex);
            g_commands.clear();
        }
        // Nothing is executed: the arguments are stored and 0 is returned. The lock is needed
        // because commands can come from several threads at once, as in the test with two callers.
        kvx::set_command_runner([](const std::vector<std::string> &argv) {
            std::lock_guard<std::mutex> lock(g_commands_mutex);
            g_commands.push_back(argv);
            return 0;
        });
        KVX_Clock_Init();
        kvx::WifiSettings s;
        // The provisioning and station ports are only numbers, to be bound by the code under test.
        // The reply port belongs to the phone's socket, which is already open.
        s.provision_port = free_udp_port();
        s.reply_port = phone.port();
        s.station_port = free_udp_port();
        s.time_server = "ntp.test";
        s.resolver_file = dir.file("resolv.conf");
        kvx::set_wifi_settings(s);
    }

    void TearDown() override
    {
        // Wi-Fi is left first, while the test's settings and command runner are still in place. In
        // the other order, commands run on the way out would no longer go to the recorder.
        exit_wifi_config();
        kvx::set_wifi_settings(kvx::WifiSettings());
        kvx::set_command_runner(nullptr);
        SettingsTest::TearDown();
    }

    int provision_port() const { return kvx::wifi_settings().provision_port; }

    // What a request may change: both credential files and the host.
    struct Stored {
        std::string wifi, wpa, host;
        bool operator==(const Stored &o) const
        {
            return wifi == o.wifi && wpa == o.wpa && host == o.host;
        }
        friend std::ostream &operator<<(std::ostream &os, const Stored &s)
        {
            return os << "wifi.conf " << s.wifi << "\nwpa_supplicant.conf " << s.wpa << "\nhost "
                      << s.host;
        }
    };
    Stored stored() const
    {
        auto file = [&](const char *name) {
            return dir.exists(name) ? dir.read(name) : std::string("<none>");
        };
        return {file("wifi.conf"), file("wpa_supplicant.conf"),
                kvx::settings_snapshot().server_host};
    }

    // Stores the earlier network, or removes both files; the host goes back
    // to the one stored at the start.
    void put_back(bool earlier_network, const std::string &host)
    {
        // Clears a failure armed by the caller; otherwise it could strike the saves below instead
        // of the request under test.
        kvx::storage_fail_step(0);
        if (earlier_network) {
            ASSERT_EQ(0, save_ssid_passwd(kEarlierConf));
            ASSERT_EQ(0, save_wpa_supplicant("Earlier", "earlier-pass"));
        } else {
            unlink(dir.file("wifi.conf").c_str());
            unlink(dir.file("wpa_supplicant.conf").c_str());
        }
        KVX_Clock_ServerHost_Set(host.c_str());
    }

    // Write-layer steps that writing wifi.conf alone takes.
    int first_file_steps()
    {
        kvx::storage_fail_step(0);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. The save really writes wifi.conf, so callers restore the
        // files afterwards.
        EXPECT_EQ(0, save_ssid_passwd(R"({ssid:"Home",passwd:"abcdefgh",encrypt:""})"));
        return kvx::storage_steps_taken();
    }

    // Sends `request`, then a request that is answered "fail" for sure, and
    // returns the answers to both: the second one's ten show that the first
    // was handled.
    std::vector<std::string> exchange(const std::string &request, size_t expected)
    {
        // Both datagrams leave the same socket for the same port, so the second is handled after
        // the first. An ignored request yields 0 + 10 answers and a refused one 10 + 10. The 300
        // ms of silence at the end let surplus answers show up in the count.
        phone.send(provision_port(), request);
        phone.send(provision_port(), "not json");
        return phone.collect(expected + 10, 300);
    }

    // Waits until provisioning answers.
    void wait_listening()
    {
        // A datagram sent before the service has bound its port is lost, so the probe is repeated
        // until an answer comes. Text that is not JSON changes nothing that is stored.
        ASSERT_TRUE(wait_until_real([&] {
            phone.send(provision_port(), "not json");
            return !phone.collect(1, 50, 300).empty();
        }));
        // Without this, leftover "fail" answers would be counted in the test's first exchange.
        phone.collect(0, 300); // the rest of the probes' answers
    }

    Phone phone;
};

} // namespace

// Sends a row of bad requests to one running service, then a good one, and follows the switch to
// the station. The good request has to come last: it stores files and closes the access point,
// while the rows before it check that neither has happened.
TEST_F(WifiTest, ProvisioningAnswersGoodRequestsOnlyAndWritesOnlyCheckedText)
{
    const std::string code = KVX_Clock_DeviceCode_Get();
    const std::string host_before = kvx::settings_snapshot().server_host;
    ASSERT_EQ(0, enter_wifi_config());
    ClockPump pump(clock);
    wait_listening();
    EXPECT_TRUE(zu_wlan_sim::ap_open());
    EXPECT_EQ(1, KVX_Clock_StatusWifi_Get());
    EXPECT_TRUE(ran({"rm", "-f", "/system/hostapd.conf"}));

    const std::string long64(64, 'n');
    const std::string host128(128, 'h');
    struct Case {
        const char *what;
        std::string request;
        // A request whose type id is not exactly "typeid" is ignored and gets 0. One that has the
        // right type id but bad contents, or cannot be parsed, gets ten.
        size_t answers;               // each "fail"
        bool refusing_medium = false; // no file can be written
    } cases[] = {
        {"other type id",
         R"({"typeid":"other","server_host":"h.test","ssid":"Net","password":"12345678"})", 0},
        {"type id with more after it",
         R"({"typeid":"typeid2","server_host":"h.test","ssid":"Net","password":"12345678"})", 0},
        {"type id not a text",
         R"({"typeid":1,"server_host":"h.test","ssid":"Net","password":"12345678"})", 0},
        {"not JSON", "ssid=Net&password=12345678", 10},
        {"no server_host", R"({"typeid":"typeid","ssid":"Net","password":"12345678"})", 10},
        {"no password", R"({"typeid":"typeid","server_host":"h.test","ssid":"Net"})", 10},
        {"quote and line in name",
         R"({"typeid":"typeid","server_host":"h.test","ssid":"Net\"\n}\nnetwork={\n\tssid=\"evil","password":"12345678"})",
         10},
        {"line end in name",
         R"({"typeid":"typeid","server_host":"h.test","ssid":"Net\nx","password":"12345678"})", 10},
        {"backslash in name",
         R"({"typeid":"typeid","server_host":"h.test","ssid":"Net\\","password":"12345678"})", 10},
        {"empty name",
         R"({"typeid":"typeid","server_host":"h.test","ssid":"","password":"12345678"})", 10},
        {"name of 64",
         R"({"typeid":"typeid","server_host":"h.test","ssid":")" + long64 +
             R"(","password":"12345678"})",
         10},
        {"quote in password",
         R"({"typeid":"typeid","server_host":"h.test","ssid":"Net","password":"1234\"5678"})", 10},
        {"tab in password",
         R"({"typeid":"typeid","server_host":"h.test","ssid":"Net","password":"1234\t5678"})", 10},
        {"password of 64",
         R"({"typeid":"typeid","server_host":"h.test","ssid":"Net","password":")" + long64 +
             R"("})",
         10},
        {"host with a space",
         R"({"typeid":"typeid","server_host":"h .test","ssid":"Net","password":"12345678"})", 10},
        {"host of 128",
         R"({"typeid":"typeid","server_host":")" + host128 +
             R"(","ssid":"Net","password":"12345678"})",
         10},
        // Nothing is left behind, the device-service host included.
        {"good request, files not written",
         R"({"typeid":"typeid","server_host":"dev.lumra.test","ssid":"Home","password":"abcdefgh"})",
         10, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // With 1 the write steps fail from the very first one on; with 0 nothing fails. The
        // failure is lifted only after exchange() has returned, when the request is known to have
        // been handled.
        kvx::storage_fail_from_step(c.refusing_medium ? 1 : 0);
        std::vector<std::string> got = exchange(c.request, c.answers);
        kvx::storage_fail_from_step(0);
        ASSERT_EQ(c.answers + 10, got.size());
        for (const std::string &a : got)
            EXPECT_EQ(answer("fail", ""), a);
        EXPECT_FALSE(dir.exists("wifi.conf"));
        EXPECT_FALSE(dir.exists("wpa_supplicant.conf"));
        EXPECT_EQ(host_before, kvx::settings_snapshot().server_host);
        // The access point must survive each refusal, because the next row is sent to the same
        // service.
        EXPECT_TRUE(zu_wlan_sim::ap_open());
    }

    // A 40-character name is kept whole in both files.
    phone.send(provision_port(),
               R"({"typeid":"typeid","server_host":"dev.lumra.test",)"
               R"("ssid":"TheNorthernWindBlowsOverFortyCharacters!","password":"s3cret pass:1"})");
    std::vector<std::string> got = phone.collect(10, 300);
    ASSERT_EQ(10u, got.size());
    for (const std::string &a : got)
        EXPECT_EQ(answer("success", code.c_str()), a);
    EXPECT_EQ(golden("wifi_long_name.conf"), dir.read("wifi.conf"));
    EXPECT_EQ(golden("wpa_supplicant_long_name.conf"), dir.read("wpa_supplicant.conf"));
    for (const char *name : {"wifi.conf", "wpa_supplicant.conf"}) {
        struct stat st;
        ASSERT_EQ(0, stat(dir.file(name).c_str(), &st));
        // The mask removes the file type bits. What remains must be read and write for the owner
        // alone, as both files hold the passphrase in plain text.
        EXPECT_EQ(0600u, st.st_mode & 0777u) << name;
    }
    EXPECT_STREQ("dev.lumra.test", kvx::settings_snapshot().server_host);

    // The access point closes and the station joins the stored network.
    ASSERT_TRUE(wait_until_real([] { return !zu_wlan_sim::connects().empty(); }));
    // The attempt waited for above comes after the answers have been sent, so these states are
    // read only once it has been seen. A provisioning state of 2 means it is over; while it
    // listens the state is 1.
    EXPECT_FALSE(zu_wlan_sim::ap_open());
    EXPECT_EQ(2, kvx::wifi_provisioning_state());
    EXPECT_EQ(1, kvx::wifi_station_state());
    const ZU_WLAN_ConnectInfo_t first = zu_wlan_sim::connects()[0];
    // The files keep the 40 characters, but the radio record gets the first 32, the longest name
    // Wi-Fi allows. The closing quote is put back after the cut.
    EXPECT_STREQ("\"TheNorthernWindBlowsOverFortyCha\"", first.ssid);
    EXPECT_STREQ("\"s3cret pass:1\"", first.passwd);
    EXPECT_EQ(4, first.security);

    // Nobody listens any more.
    phone.send(
        provision_port(),
        R"({"typeid":"typeid","server_host":"h.test","ssid":"Other","password":"12345678"})");
    // Half a second without an answer, not even a "fail", shows that the port is no longer served.
    EXPECT_TRUE(phone.collect(0, 500).empty());
    EXPECT_EQ(golden("wifi_long_name.conf"), dir.read("wifi.conf"));
}

// Each write-layer step of an accepted request fails in turn, once: a request
// answered "fail" leaves both files and the host as they were (the second
// file's failure included), one answered "success" leaves the new network.
TEST_F(WifiTest, AFailedWriteOfEitherFileAnswersFailAndLeavesBothFiles)
{
    const std::string host = kvx::settings_snapshot().server_host;
    // Both starting points are needed: with an earlier network a failed request must bring the old
    // contents back, without one it must leave no file behind.
    for (bool earlier_network : {true, false}) {
        SCOPED_TRACE(earlier_network ? "earlier network stored" : "nothing stored");
        // Measuring writes wifi.conf, so put_back has to follow before the state is taken as
        // `before`.
        const int first_file = first_file_steps();
        put_back(earlier_network, host);
        const Stored before = stored();
        // A run without failures gives the number of steps to go through and the state that a
        // successful answer must lead to.
        kvx::storage_fail_step(0);
        ASSERT_EQ(kvx::WifiAnswer::kSuccess, kvx::wifi_handle_request(kGoodRequest));
        const int steps = kvx::storage_steps_taken();
        const Stored after = stored();
        // Steps are counted across both files. If there were no more than the first file needs,
        // the loop would never reach the second one.
        ASSERT_GT(steps, first_file);

        bool second_file_failed = false;
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step) + " fails");
            put_back(earlier_network, host);
            // Armed only after put_back, which clears any armed failure and takes write steps of
            // its own.
            kvx::storage_fail_step(step);
            const kvx::WifiAnswer answer = kvx::wifi_handle_request(kGoodRequest);
            kvx::storage_fail_step(0);
            if (answer == kvx::WifiAnswer::kFail) {
                EXPECT_EQ(before, stored());
                // If wifi.conf takes 5 steps, for example, step 6 is the first one that belongs to
                // wpa_supplicant.conf.
                second_file_failed |= step > first_file;
            } else {
                // A failed step need not fail the request. When the answer is still success, both
                // files and the host must be the same as after the run without failures.
                EXPECT_EQ(kvx::WifiAnswer::kSuccess, answer);
                EXPECT_EQ(after, stored());
            }
        }
        // Keeps the loop from passing when no failure beyond the first file was ever answered with
        // "fail".
        EXPECT_TRUE(second_file_failed);
    }
}

TEST_F(WifiTest, AfterAFailedWriteTheAccessPointWaitsForAnotherRequest)
{
    const std::string code = KVX_Clock_DeviceCode_Get();
    const int first_file = first_file_steps();
    // The measurement above left the network "Home" in wifi.conf, so the earlier one is stored
    // again before the service starts.
    put_back(true, kvx::settings_snapshot().server_host);
    const Stored before = stored();
    ASSERT_EQ(0, enter_wifi_config());
    ClockPump pump(clock);
    wait_listening();

    struct Case {
        const char *what;
        int failing_step;
    } cases[] = {
        {"first file cannot be opened", 1},
        {"second file cannot be opened", first_file + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kvx::storage_fail_step(c.failing_step);
        phone.send(provision_port(), kGoodRequest);
        // No second request is sent as a marker here, since it is enough to have the ten answers.
        // The failure stays armed until they are in, because they are sent after the attempt to
        // write.
        const std::vector<std::string> got = phone.collect(10, 0);
        kvx::storage_fail_step(0);
        ASSERT_EQ(10u, got.size());
        for (const std::string &a : got)
            EXPECT_EQ(answer("fail", ""), a);
        EXPECT_EQ(before, stored());
        EXPECT_TRUE(zu_wlan_sim::ap_open());
        // Still 1, so the service goes on listening. The next row and the good request after the
        // loop depend on that.
        EXPECT_EQ(1, kvx::wifi_provisioning_state());
    }

    // The same request as in the failed rounds, now with no failure armed, so only the writes made
    // the difference.
    phone.send(provision_port(), kGoodRequest);
    const std::vector<std::string> got = phone.collect(10, 0);
    ASSERT_EQ(10u, got.size());
    for (const std::string &a : got)
        EXPECT_EQ(answer("success", code.c_str()), a);
    EXPECT_EQ(R"({ssid:"Home",passwd:"abcdefgh",encrypt:""})", dir.read("wifi.conf"));
    EXPECT_NE(std::string::npos,
              dir.read("wpa_supplicant.conf").find("\tssid=\"Home\"\n\tpsk=\"abcdefgh\"\n"));
    EXPECT_STREQ("dev.lumra.test", kvx::settings_snapshot().server_host);
}

TEST_F(WifiTest, ConnectionRecordByteForByte)
{
    const std::string name40 = "\"TheNorthernWindBlowsOverFortyCharacters!\"";
    const std::string pass63 = "\"" + std::string(63, 'p') + "\"";
    struct Case {
        const char *what;
        std::string ssid, passwd;
        int security;
        int32_t want_security;
        std::string want_ssid, want_passwd; // field contents before the terminator
    } cases[] = {
        {"long name cut inside its quotes", name40, "\"abcdefgh\"", 4, 4,
         "\"TheNorthernWindBlowsOverFortyCha\"", "\"abcdefgh\""},
        {"empty passphrase is an open network", "\"Cafe\"", "\"\"", 4, 0, "\"Cafe\"", "\"\""},
        {"passphrase cut at its field", "\"Cafe\"", pass63, 3, 3, "\"Cafe\"",
         "\"" + std::string(36, 'p') + "\""},
        {"factory test network, unquoted", "chronelume", "90817263", 0, 0, "chronelume",
         "90817263"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zu_wlan_sim::reset();
        // The radio reports a connection at once, so the first attempt succeeds and exactly one
        // record is left to compare.
        zu_wlan_sim::set_state("COMPLETED");
        EXPECT_EQ(0, wlan_connect(c.ssid.c_str(), 0, c.security, c.passwd.c_str()));
        ASSERT_EQ(1u, zu_wlan_sim::connects().size());
        // The expected record is laid out by hand: four zero bytes, the security type at 4, the
        // name at 8 and the passphrase at 44, up to 84. The zeros after each text are compared
        // too, so leftovers in a field would show. The cut name takes 34 of its 36 bytes with
        // quotes, the cut passphrase 38 of 40.
        std::array<uint8_t, 84> want{};
        memcpy(&want[4], &c.want_security, 4);
        memcpy(&want[8], c.want_ssid.data(), c.want_ssid.size());
        memcpy(&want[44], c.want_passwd.data(), c.want_passwd.size());
        const ZU_WLAN_ConnectInfo_t got = zu_wlan_sim::connects()[0];
        std::array<uint8_t, 84> bytes;
        memcpy(bytes.data(), &got, sizeof got);
        EXPECT_EQ(want, bytes);
    }
}

TEST_F(WifiTest, FailedAttemptsFallBackThroughTheSecurityTypes)
{
    // The type asked for is tried first and the others follow in falling order: 4 gives 4, 3, 2,
    // 0, and 0 gives 0, 4, 3, 2. An empty passphrase turns the request into type 0 and nothing
    // else is tried.
    struct Case {
        const char *what;
        const char *passwd;
        int security;
        int completes_with; // -1: never
        std::vector<int> tried;
    } cases[] = {
        {"station, never connects", "\"abcdefgh\"", 4, -1, {4, 3, 2, 0}},
        {"station, the third kind works", "\"abcdefgh\"", 4, 2, {4, 3, 2}},
        {"first kind works", "\"abcdefgh\"", 4, 4, {4}},
        {"factory test network", "90817263", 0, -1, {0, 4, 3, 2}},
        {"open network, no fall-back", "\"\"", 4, -1, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zu_wlan_sim::reset();
        {
            std::lock_guard<std::mutex> lock(g_commands_mutex);
            g_commands.clear();
        }
        // Copied into a local and captured by value, because the simulator keeps the rule beyond
        // this round of the loop.
        const int completes = c.completes_with;
        zu_wlan_sim::set_connect_rule([completes](const ZU_WLAN_ConnectInfo_t &rec) {
            return rec.security == completes ? "COMPLETED" : "INACTIVE";
        });
        wlan_connect("\"Net\"", 0, c.security, c.passwd);
        EXPECT_EQ(c.tried, securities());
        const bool connected = c.completes_with >= 0;
        const int misses = static_cast<int>(c.tried.size()) - (connected ? 1 : 0);
        // An attempt that fails takes four looks at the status, one that succeeds takes one. When
        // the third type works that makes 2 * 4 + 1 = 9; four failures make 16.
        EXPECT_EQ(misses * 4 + (connected ? 1 : 0), count_calls("ZU_WLAN_GetStatus"));
        // The time is fetched only after a connection has been made.
        EXPECT_EQ(connected, ran({"ntpd", "-p", "ntp.test"}));
    }
}

TEST_F(WifiTest, StoredCredentialsReadBackQuoted)
{
    // The result is -1 without a file, 0 when the file holds no usable pair and 1 when both texts
    // were read. They come back inside quotes, and a colon or space within them does not end the
    // text.
    struct Case {
        const char *what;
        bool present;
        std::string file;
        int result;
        const char *ssid, *passwd;
    } cases[] = {
        {"no file", false, "", -1, "", ""},
        {"empty file", true, "", 0, "", ""},
        {"no pattern", true, "hello", 0, "", ""},
        {"written by provisioning", true, R"({ssid:"Home:5G",passwd:"p:w d",encrypt:""})", 1,
         "\"Home:5G\"", "\"p:w d\""},
        {"open network", true, R"({ssid:"Cafe",passwd:"",encrypt:""})", 1, "\"Cafe\"", "\"\""},
        {"name too long for the buffer", true,
         R"({ssid:")" + std::string(64, 'n') + R"(",passwd:"x"})", 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(dir.file("wifi.conf").c_str());
        if (c.present)
            dir.write("wifi.conf", c.file);
        char ssid[KVX_WIFI_SSID_BUF] = "";
        char passwd[KVX_WIFI_PASSWD_BUF] = "";
        EXPECT_EQ(c.result, get_ssid_passwd(ssid, passwd));
        if (c.result == 1) {
            EXPECT_STREQ(c.ssid, ssid);
            EXPECT_STREQ(c.passwd, passwd);
        }
        // The station starts only on a result of 1; a missing file and an unusable one are both
        // refused with -1.
        EXPECT_EQ(c.result == 1 ? 0 : -1, start_wifid());
        // Stops the station that a good row has started before the next row replaces the file.
        exit_wifi_config();
    }
}

TEST_F(WifiTest, StationWatchesTheConnectionAndStartsOverWhenItDrops)
{
    ASSERT_EQ(0, save_ssid_passwd(R"({ssid:"Home",passwd:"abcdefgh",encrypt:""})"));
    // The rule decides the outcome of each new attempt. The state set further down breaks only the
    // present connection, so the attempt after it succeeds again.
    zu_wlan_sim::set_connect_rule([](const ZU_WLAN_ConnectInfo_t &) { return "COMPLETED"; });
    ASSERT_EQ(0, start_wifid());
    ClockPump pump(clock);
    // Status 0 means connected. The drop below must show as 3 before it returns to 0.
    ASSERT_TRUE(wait_until_real([] { return KVX_Clock_StatusWifi_Get() == 0; }));
    EXPECT_EQ(1, count_calls("ZU_WLAN_Init"));

    // Datagrams on the station's port are dropped; the watch still looks.
    Phone sender;
    for (int i = 0; i < 50; ++i)
        sender.send(kvx::wifi_settings().station_port, "noise");
    zu_wlan_sim::set_state("INACTIVE");
    ASSERT_TRUE(wait_until_real([] { return KVX_Clock_StatusWifi_Get() == 3; }));
    // The radio was let go and is initialised again before the next attempt.
    ASSERT_TRUE(wait_until_real([] { return count_calls("ZU_WLAN_Init") == 2; }));
    ASSERT_TRUE(wait_until_real([] { return KVX_Clock_StatusWifi_Get() == 0; }));
    // The names are copied once, and each search starts where the one before it ended. This proves
    // the order disconnect, de-initialise, initialise; searching from the beginning would find the
    // very first ZU_WLAN_Init.
    std::vector<std::string> names = zu_wlan_sim::call_names();
    auto disconnect = std::find(names.begin(), names.end(), "ZU_WLAN_Disconnect");
    ASSERT_NE(names.end(), disconnect);
    auto deinit = std::find(disconnect, names.end(), "ZU_WLAN_DeInit");
    ASSERT_NE(names.end(), deinit);
    EXPECT_NE(names.end(), std::find(deinit, names.end(), "ZU_WLAN_Init"));

    exit_wifi_config();
    EXPECT_EQ(2, kvx::wifi_station_state());
    EXPECT_EQ(3, KVX_Clock_StatusWifi_Get());
    EXPECT_TRUE(ran({"busybox", "killall", "wpa_supplicant"}));
    EXPECT_TRUE(ran({"busybox", "killall", "udhcpc"}));
}

TEST_F(WifiTest, LeavingProvisioningClosesTheAccessPoint)
{
    ASSERT_EQ(0, enter_wifi_config());
    ClockPump pump(clock);
    // Leaves only once the service has answered, so that it is a running service that gets
    // stopped.
    wait_listening();
    exit_wifi_config();
    EXPECT_FALSE(zu_wlan_sim::ap_open());
    EXPECT_EQ(2, kvx::wifi_provisioning_state());
    EXPECT_EQ(3, KVX_Clock_StatusWifi_Get());
    // No request was accepted, so leaving must not lead to an attempt to join a network.
    EXPECT_TRUE(zu_wlan_sim::connects().empty());
}

TEST_F(WifiTest, PublicResolverGoesOnALineOfItsOwn)
{
    // The last row has no line end in the file. One must be added first, or the two entries would
    // run together on a single line.
    struct Case {
        const char *before; // nullptr: no file
        const char *after;
    } cases[] = {
        {nullptr, "nameserver 223.5.5.5\n"},
        {"nameserver 10.0.0.1\n", "nameserver 10.0.0.1\nnameserver 223.5.5.5\n"},
        {"nameserver 10.0.0.1", "nameserver 10.0.0.1\nnameserver 223.5.5.5\n"},
    };
    for (const Case &c : cases) {
        unlink(dir.file("resolv.conf").c_str());
        if (c.before)
            dir.write("resolv.conf", c.before);
        EXPECT_EQ(0, add_Pex_DNS_Address());
        EXPECT_EQ(c.after, dir.read("resolv.conf"));
    }
}

TEST_F(WifiTest, ProvisioningFromTheKeysTakesTheDisplayFirst)
{
    // While the reset menu holds the display the call must be refused, with the owner unchanged
    // and provisioning not started.
    KVX_CHRL_CLOCK_STATUS = KVX_CHRL_STATUS_RESET_MENU;
    EXPECT_EQ(-1, enter_wifi_config_show());
    EXPECT_NE(1, kvx::wifi_provisioning_state());
    EXPECT_EQ(KVX_CHRL_STATUS_RESET_MENU, KVX_CHRL_CLOCK_STATUS.load());

    KVX_CHRL_CLOCK_STATUS = KVX_CHRL_STATUS_IDLE;
    ClockPump pump(clock);
    EXPECT_EQ(0, enter_wifi_config_show());
    EXPECT_EQ(KVX_CHRL_STATUS_FN_MENU, KVX_CHRL_CLOCK_STATUS.load());
    // The focus is one number made of two parts: 8 * 256 + 1 = 2049.
    EXPECT_EQ(8 * 256 + 1, KVX_Clock_Get_Focus());
    EXPECT_EQ(1, KVX_Clock_StatusWifi_Get());
    ASSERT_TRUE(wait_until_real([] { return zu_wlan_sim::ap_open(); }));
    exit_wifi_config();
    KVX_Screen_Blink_Quit(); // the menu's waiting animation
    // The display's owner is global to the process, so it is set back to idle and not left to the
    // tests that follow.
    KVX_CHRL_CLOCK_STATUS = KVX_CHRL_STATUS_IDLE;
    KVX_CHRL_CLOCK_STATUS_PRE = KVX_CHRL_STATUS_IDLE;
}

TEST_F(WifiTest, TwoCallersAtOnceStartProvisioningOnce)
{
    // Both callers are held where they have stopped what ran before and are
    // about to start provisioning, and let go together. (Static: the runner
    // stays installed until the fixture's tear-down.)
    static std::mutex mutex;
    static std::condition_variable all_there;
    // While `expected` is 0 callers are not held, so the same command passes freely outside the
    // prepared part of a round.
    static int expected = 0, arrived = 0; // guarded by mutex
    kvx::set_command_runner([](const std::vector<std::string> &argv) {
        {
            // This lock is given up before the wait below. If it were kept, the second caller
            // would block here and never arrive.
            std::lock_guard<std::mutex> lock(g_commands_mutex);
            g_commands.push_back(argv);
        }
        if (argv == std::vector<std::string>{"busybox", "killall", "udhcpc"}) {
            std::unique_lock<std::mutex> lock(mutex);
            if (expected > 0) {
                ++arrived;
                all_there.notify_all();
                // The wait releases the mutex, so the second caller can get in, raise the count to
                // 2 and wake the first. The condition also covers wake-ups without cause, and >=
                // lets a further pass in the same round go through.
                all_there.wait(lock, [&] { return arrived >= expected; });
            }
        }
        return 0;
    });
    ClockPump pump(clock);
    // Which caller gets ahead after the release is up to the system, so the race is repeated.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set before the threads exist, so neither of them can slip past the meeting point.
            expected = 2;
            arrived = 0;
        }
        const int before = kvx::wifi_provisioning_starts();
        // The value -2 is neither of the results seen from this call, 0 and -1, so a result that
        // was never written would show.
        int results[2] = {-2, -2};
        std::thread first([&] { results[0] = enter_wifi_config(); });
        std::thread second([&] { results[1] = enter_wifi_config(); });
        first.join();
        second.join();
        {
            std::lock_guard<std::mutex> lock(mutex);
            expected = 0;
        }
        EXPECT_EQ(0, results[0]);
        EXPECT_EQ(0, results[1]);
        // Both callers are told 0, yet only one start is counted. The counter runs on across
        // rounds, hence the difference.
        EXPECT_EQ(1, kvx::wifi_provisioning_starts() - before);
        ASSERT_TRUE(wait_until_real([] { return zu_wlan_sim::ap_open(); }));
        exit_wifi_config();
        EXPECT_EQ(2, kvx::wifi_provisioning_state());
        EXPECT_FALSE(zu_wlan_sim::ap_open());
    }
}
