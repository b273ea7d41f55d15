/*
 * Runs the socket, epoll, TCP and UDP client and endpoint code against real sockets on the local
 * machine. Tests that look up names install a scripted resolver through a static hook, so the
 * addresses, their order and the number of lookups are fixed by the test. Peers are either a
 * listener driven from the test's own thread or a helper thread, which is joined before the locals
 * it captured go away. Ports are picked at run time, so no test relies on a fixed free port. The
 * endpoint test needs no network and only parses text.
 */
#include <gtest/gtest.h>

#include <netdb.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "util/ku_clientsocket.h"
#include "util/ku_epoller.h"
#include "util/ku_socket.h"

using namespace qif;
using kit_test::Listener;

namespace {

// Takes the port in host order and stores it in network order, in the same record shape a resolver
// returns.
KU_ResolvedAddr loopback(uint16_t port)
{
    KU_ResolvedAddr a;
    std::memset(&a, 0, sizeof a);
    a.family = AF_INET;
    a.socktype = SOCK_STREAM;
    sockaddr_in *in = reinterpret_cast<sockaddr_in *>(&a.addr);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.len = sizeof(sockaddr_in);
    return a;
}

// Scripts name resolution for one test.
struct ScriptedNames {
    explicit ScriptedNames(std::vector<uint16_t> ports)
    {
        // The resolver captures this, so it must be uninstalled before the object goes; the
        // destructor does that by setting nullptr. The ports are copied into the lambda and need
        // not outlive the constructor.
        KU_Socket::setResolver(
            [this, ports](const std::string &host, uint16_t, std::vector<KU_ResolvedAddr> &out) {
                ++lookups;
                // Fails after the lookup has been counted and before an address is added.
                if (host == "nonexistent.invalid") {
                    return EAI_NONAME;
                }
                for (uint16_t p : ports) {
                    out.push_back(loopback(p));
                    if (p == 0) {
                        auto *in = reinterpret_cast<sockaddr_in *>(&out.back().addr);
                        in->sin_addr.s_addr = htonl(0xE0000001); // 224.0.0.1
                        in->sin_port = htons(9);
                    }
                }
                return 0;
            });
    }
    ~ScriptedNames() { KU_Socket::setResolver(nullptr); }
    std::atomic<int> lookups{0};
};

TEST(KuSocket, ConnectTriesAddressesInOrderUntilOneStarts)
{
    Listener server;
    // A multicast address fails at once for TCP; the loopback one then starts.
    ScriptedNames names({0, server.port()});
    KU_Socket s;
    // The script ignores the port passed here and supplies its own, so reaching the server shows
    // that the resolver's list was used.
    int rc = s.connectNoThrow("peer.example", 1);
    // A connect that has started but not finished reports EINPROGRESS, which counts as started;
    // the accept below is the real proof.
    EXPECT_TRUE(rc >= 0 || errno == EINPROGRESS) << rc << " " << errno;
    int conn = server.accept();
    EXPECT_GE(conn, 0);
    if (conn >= 0) {
        ::close(conn);
    }
    // Moving on to the second address must not resolve the name again.
    EXPECT_EQ(1, names.lookups.load());
}

TEST(KuSocket, UnresolvableOrRefusedReportsFailureWithItsErrno)
{
    ScriptedNames names({kit_test::closed_port()});
    KU_Socket s;
    EXPECT_EQ(-1, s.connectNoThrow("nonexistent.invalid", 80));
    // An empty host is a caller error and throws even from this variant; an unresolvable name only
    // returns -1.
    EXPECT_THROW(s.connectNoThrow("", 80), KU_Socket_Exception);
    int rc = s.connectNoThrow("peer.example", 1);
    if (rc < 0) {
        // Refused at once, or still in progress on a slow loopback.
        EXPECT_TRUE(errno == ECONNREFUSED || errno == EINPROGRESS) << errno;
    }
    // The throwing variant turns the same failed lookup into an exception.
    EXPECT_THROW(s.connect("nonexistent.invalid", 80), KU_SocketConnect_Exception);
}

TEST(KuSocket, ParseAddrDottedWithoutLookupAndUnknownNameThrows)
{
    ScriptedNames names({});
    in_addr a;
    KU_Socket::parseAddr("10.1.2.3", a);
    // 10, 1, 2, 3 are the bytes 0a 01 02 03. The address is held in network order, hence the
    // htonl.
    EXPECT_EQ(htonl(0x0a010203), a.s_addr);
    EXPECT_EQ(0, names.lookups.load());
    try {
        KU_Socket::parseAddr("nonexistent.invalid", a);
        FAIL();
    } catch (const KU_Socket_Exception &e) {
        // A position of 0 means the message starts with this text; what follows depends on the
        // lookup error and is not compared.
        EXPECT_EQ(0u,
                  std::string(e.what()).find("[KU_Socket::parseAddr] gethostbyname_r error! :"));
    }
}

TEST(KuSocket, OptionsBindAndNames)
{
    KU_Socket s;
    s.createSocket(SOCK_STREAM, AF_INET);
    s.setTcpNoDelay();
    s.setKeepAlive();
    s.setNoCloseWait();
    s.setCloseWait(3);
    s.setCloseWaitDefault();
    s.setRecvBufferSize(65536);
    // The kernel may adjust the requested size (Linux doubles it), so only a positive value is
    // required.
    EXPECT_GT(s.getRecvBufferSize(), 0);
    // Port 0 lets the kernel choose a free port, which getSockName then reads back.
    s.bind("127.0.0.1", 0);
    std::string ip;
    uint16_t port = 0;
    s.getSockName(ip, port);
    EXPECT_EQ("127.0.0.1", ip);
    EXPECT_NE(0, port);
    KU_Socket other;
    other.createSocket(SOCK_STREAM, AF_INET);
    // Which call fails is left open: with address reuse enabled both binds can succeed, and the
    // clash then appears only at a listen. The try block therefore spans all three calls.
    try {
        other.bind("127.0.0.1", port);
        other.listen(1);
        s.listen(1);
        FAIL() << "two listeners on one port";
    } catch (const KU_Socket_Exception &e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("[KU_Socket::"));
    }
    int fds[2];
    KU_Socket::createPipe(fds, false);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(KuEpoller, EdgeTriggeredReadable)
{
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    KU_Epoller ep(true);
    ep.create(4);
    // 77 is a caller's tag, handed back in data.u64 with the event; it need not be the descriptor.
    ASSERT_EQ(0, ep.add(sv[0], 77, EPOLLIN));
    EXPECT_EQ(0, ep.wait(0));
    ASSERT_EQ(1, ::write(sv[1], "x", 1));
    ASSERT_EQ(1, ep.wait(20000));
    EXPECT_EQ(77u, ep.get(0).data.u64);
    EXPECT_TRUE(ep.get(0).events & EPOLLIN);
    // The byte is still unread, so a level-triggered set would report it again here.
    EXPECT_EQ(0, ep.wait(0)); // edge-triggered: reported once
    EXPECT_EQ(0, ep.del(sv[0], 0, 0));
    ::close(sv[0]);
    ::close(sv[1]);
}

// Exposes the state of the inherited socket, so a test can see whether the client dropped its
// connection.
class ProbeClient : public KU_TCPClient {
  public:
    using KU_TCPClient::KU_TCPClient;
    bool open() const { return _socket.isValid(); }
};

TEST(KuTCPClient, ServerThatNeverAnswersTimesOutAndClosed)
{
    Listener server;
    ProbeClient c("127.0.0.1", server.port(), 100);
    // The server never calls accept, yet the kernel completes the handshake from the listen
    // backlog, so the send succeeds and only the reply is missing.
    EXPECT_EQ(KU_CLIENT_OK, c.send("ping", 4));
    char buf[16];
    size_t len = sizeof buf;
    EXPECT_EQ(KU_CLIENT_TIMEOUT, c.recv(buf, len));
    // Closing after a timeout keeps a late reply from being read as the answer to a later request.
    EXPECT_FALSE(c.open());
}

TEST(KuTCPClient, ReplyThenPeerCloseAndRefused)
{
    Listener server;
    std::thread peer([&] {
        int fd = server.accept();
        std::string got = kit_test::recv_until(fd, "\r\n");
        kit_test::send_all(fd, "pong " + got);
        ::close(fd);
    });
    KU_TCPClient c("127.0.0.1", server.port(), 20000);
    std::string line;
    EXPECT_EQ(KU_CLIENT_OK, c.sendRecvLine("ping\r\n", 6, line));
    // The returned line keeps its terminator.
    EXPECT_EQ("pong ping\r\n", line);
    char buf[16];
    size_t len = sizeof buf;
    // The reply has been consumed and the peer has closed, which must be told apart from a
    // timeout.
    EXPECT_EQ(KU_CLIENT_PEER_CLOSED, c.recv(buf, len));
    peer.join();

    KU_TCPClient refused("127.0.0.1", kit_test::closed_port(), 20000);
    // The constructor does not report the refusal; it surfaces at the first send.
    EXPECT_EQ(KU_CLIENT_CONNECT_FAIL, refused.send("x", 1));
}

TEST(KuTCPClient, LargeSendArrivesWhole)
{
    Listener server;
    std::string big(4 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // i * 131 alone repeats every 256 bytes, so a lost or doubled 4096-byte block would go
        // unseen. The shifted term changes the pattern per block: byte 0 is 0, byte 4096 is 1.
        big[i] = static_cast<char>(i * 131 + (i >> 12));
    }
    // Written only by the peer thread, and compared only after the join.
    std::string received;
    std::thread peer([&] {
        int fd = server.accept();
        // A slow reader: small reads, so the client's sends come back partial.
        char buf[4096];
        while (received.size() < big.size()) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            received.append(buf, static_cast<size_t>(n));
        }
        kit_test::send_all(fd, "done\r\n");
        ::close(fd);
    });
    KU_TCPClient c("127.0.0.1", server.port(), 20000);
    std::string reply;
    EXPECT_EQ(KU_CLIENT_OK, c.sendRecvLine(big.data(), big.size(), reply));
    EXPECT_EQ("done\r\n", reply);
    peer.join();
    // Comparing inside EXPECT_TRUE keeps a failure from printing two 4 MiB strings; the received
    // size is shown instead.
    EXPECT_TRUE(received == big) << received.size();
}

TEST(KuUDPClient, EchoOnLoopback)
{
    KU_Socket server;
    server.createSocket(SOCK_DGRAM, AF_INET);
    server.bind("127.0.0.1", 0);
    std::string ip;
    uint16_t port = 0;
    server.getSockName(ip, port);
    std::thread echo([&] {
        char buf[64];
        std::string from;
        uint16_t fromPort = 0;
        // Fills in the sender's address, which the reply needs because the server socket is not
        // connected.
        int n = server.recvfrom(buf, sizeof buf, from, fromPort);
        if (n > 0) {
            server.sendto(buf, static_cast<size_t>(n), from, fromPort);
        }
    });
    KU_UDPClient c("127.0.0.1", port, 20000);
    char buf[64];
    // Holds the buffer's capacity going in and the datagram's length coming out.
    size_t len = sizeof buf;
    std::string rip;
    uint16_t rport = 0;
    EXPECT_EQ(KU_CLIENT_OK, c.sendRecv("hi", 2, buf, len, rip, rport));
    EXPECT_EQ("hi", std::string(buf, len));
    EXPECT_EQ(port, rport);
    echo.join();
}

TEST(KuEndpoint, ParseTable)
{
    KU_Endpoint e("tcp -h 10.0.0.1 -p 8080 -t 6000");
    EXPECT_EQ("10.0.0.1", e.getHost());
    EXPECT_EQ(8080, e.getPort());
    EXPECT_EQ(6000, e.getTimeout());
    EXPECT_TRUE(e.isTcp());
    // Parsing again changes only what the text gives: host survives although this string has no
    // -h.
    e.parse("udp -v 1");
    EXPECT_FALSE(e.isTcp());
    EXPECT_EQ("10.0.0.1", e.getHost()); // kept from before
    EXPECT_EQ(100, e.getWeight());
    // With -v 1 a weight above 100 is cut to 100; the string above, with no -w, also ended at 100.
    e.parse("tcp -v 1 -w 150");
    EXPECT_EQ(100, e.getWeight());
    // Without -v in the text 150 stays as given. The unknown -z is passed over with its value, and
    // 1099511627776 is 2 to the 40th, so the maximum must be held in 64 bits.
    e.parse("tcp -w 150 -z skipped -m 1099511627776");
    EXPECT_EQ(150, e.getWeight());
    EXPECT_EQ(1099511627776LL, e.getMax());

    // Each expected message is the prefix followed by the whole input. 65536 is one past the
    // largest port, and 12abc shows that trailing characters after a number are rejected.
    struct Case {
        std::string text, message;
    } bad[] = {
        {"tcp -h 1.2.3.4 -p 65536", "KU_Endpoint::parse -p error : "},
        {"udp -h", "KU_Endpoint::parse -h error : "},
        {"sctp -h 1.2.3.4", "KU_Endpoint::parse tcp or udp error : "},
        {"", "KU_Endpoint::parse error : "},
        {"tcp -hx 1", "KU_Endpoint::parse error : "},
        {"tcp -t 12abc", "KU_Endpoint::parse -t error : "},
    };
    for (const Case &c : bad) {
        try {
            KU_Endpoint x(c.text);
            ADD_FAILURE() << c.text;
        } catch (const KU_EndpointParse_Exception &ex) {
            EXPECT_EQ(c.message + c.text, ex.what());
        }
    }
}

} // namespace
