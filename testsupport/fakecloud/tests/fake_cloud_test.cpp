// A fake kept to the end of the process: a program may keep its fake while
// the SDK stops at exit, so the fake still answers while the static
// destructors run. The case runs in a child of this program and must end
// with status 0 and no sanitizer report.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakecloud/fake_cloud.h"
#include "testsupport/subprocess.h"

namespace {

const char kChildVariable[] = "ZV_FAKE_CLOUD_CHILD";
const char kAnsweredAtExit[] = "answered at exit";

uint16_t s_port; // the kept fake's port, for the exit handler

// Posts one GUID request packet to the fake on port; true when it answered
// with status 200.
bool askForGuid(uint16_t port)
{
    dax::UniPacket packet;
    packet.setVersion(3);
    packet.setServantName("DunvaleBusinessServer");
    packet.setFuncName("pickGuid");
    std::string encoded;
    packet.encode(encoded);
    const std::string body = fakecloud::gzipCompress(encoded);
    const std::string request =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buf[4096];
        ssize_t n;
        // The fake closes the connection after its answer.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer.compare(0, 12, "HTTP/1.1 200") == 0;
}

// Runs after the static destructors of everything built after it was
// registered, the fake's first answer included.
void askAtExit()
{
    if (askForGuid(s_port)) {
        std::printf("%s\n", kAnsweredAtExit);
        std::fflush(stdout);
    }
}

TEST(FakeCloud, AFakeKeptToTheEndAnswersWhileTheProcessExits)
{
    setenv(kChildVariable, "1", 1);
    const testsupport::ProcessResult r = testsupport::run_self("FakeCloudChild.*");
    unsetenv(kChildVariable);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Sanitizer")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(kAnsweredAtExit)) << r.out;
}

TEST(FakeCloudChild, KeepTheFakeAndAskAgainAtExit)
{
    if (getenv(kChildVariable) == nullptr) {
        GTEST_SKIP() << "runs only as the child of the exit case";
    }
    // Destroyed after the exit handler has run.
    static fakecloud::FakeCloud fake;
    s_port = fake.port();
    ASSERT_EQ(0, std::atexit(askAtExit));
    // The first answer: whatever the fake builds for it from now on must
    // outlive the exit handler.
    ASSERT_TRUE(askForGuid(fake.port()));
}

} // namespace
