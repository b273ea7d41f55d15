// One socket descriptor with typed operations. Failures of single system
// calls throw KU_Socket_Exception carrying errno, except the raw ones
// (connect, send, recv, option pairs), which return the system result.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/KU_Exception.h"

namespace qif {

// One address a host name resolved to.
struct KU_ResolvedAddr {
    int family;
    int socktype;
    // Large enough for an address of either IP family; len says how much of it is used, for
    // example 16 of 128 bytes for IPv4 on Linux. Pass len, not the size of this field, to socket
    // calls.
    sockaddr_storage addr;
    socklen_t len;
};

class KU_Socket {
  public:
    // Returns 0 and fills out, or a getaddrinfo error code (EAI_*).
    typedef std::function<int(const std::string &host, uint16_t port,
                              std::vector<KU_ResolvedAddr> &out)>
        Resolver;

    KU_Socket();
    virtual ~KU_Socket();
    // A copy would hold the same descriptor number. Once one object closed it, the kernel could
    // reuse the number and the other object would act on a stranger's descriptor.
    KU_Socket(const KU_Socket &) = delete;
    KU_Socket &operator=(const KU_Socket &) = delete;

    void init(int fd, bool bOwner, int iDomain = AF_INET);
    void setOwner(bool bOwner) { _bOwner = bOwner; }
    // Changes only the recorded family; the family of an existing system socket is fixed when it
    // is created.
    void setDomain(int iDomain) { _iDomain = iDomain; }
    int getfd() const { return _sock; }
    // Tells whether a descriptor is held, not whether the socket is connected.
    bool isValid() const { return _sock != -1; }
    int getDomain() const { return _iDomain; }

    void createSocket(int iSocketType = SOCK_STREAM, int iDomain = AF_INET);
    void close();

    int connect(const struct sockaddr *addr, socklen_t len);
    int connectNoThrow(const struct sockaddr *addr);
    int connectNoThrow(const std::string &sPathName);
    // Tries each resolved address in order; errno is that of the last connect.
    int connectNoThrow(const std::string &sServerAddr, uint16_t port);
    void connect(const std::string &sPathName);
    void connect(const std::string &sServerAddr, uint16_t port);

    void bind(const struct sockaddr *pstBindAddr, socklen_t iAddrLen);
    void bind(const std::string &sServerAddr, int port);
    void bind(const std::string &sPathName);
    void listen(int connBackLog);
    int accept(KU_Socket &tcSock, struct sockaddr *pstSockAddr, socklen_t &iSockLen);

    // Can return fewer bytes than iLen. On a stream, 0 for a non-zero iLen means the peer has
    // closed its side, and -1 leaves the reason in errno.
    int recv(void *pvBuf, size_t iLen, int iFlag = 0);
    // A stream may accept only part of the data: if 600 of 1000 bytes are taken, the caller must
    // go on from offset 600.
    int send(const void *pvBuf, size_t iLen, int iFlag = 0);
    int recvfrom(void *pvBuf, size_t iLen, struct sockaddr *pstFromAddr, socklen_t &iFromLen,
                 int iFlags = 0);
    int sendto(const void *pvBuf, size_t iLen, struct sockaddr *pstToAddr, socklen_t iToLen,
               int iFlags = 0);
    int recvfrom(void *pvBuf, size_t iLen, std::string &sFromAddr, uint16_t &iFromPort,
                 int iFlags = 0);
    int sendto(const void *pvBuf, size_t iLen, const std::string &sToAddr, uint16_t iToPort,
               int iFlags = 0);
    void shutdown(int iHow);

    void getPeerName(struct sockaddr *pstPeerAddr, socklen_t &iPeerLen);
    void getSockName(struct sockaddr *pstSockAddr, socklen_t &iSockLen);
    void getPeerName(std::string &sPeerAddress, uint16_t &iPeerPort);
    void getSockName(std::string &sSockAddress, uint16_t &iSockPort);
    void getPeerName(std::string &sPathName);
    void getSockName(std::string &sPathName);

    int setSockOpt(int opt, const void *pvOptVal, socklen_t optLen, int level = SOL_SOCKET);
    // optLen works both ways: set it to the size of the buffer before the call, and read the size
    // of the stored value from it afterwards.
    int getSockOpt(int opt, void *pvOptVal, socklen_t &optLen, int level = SOL_SOCKET);
    void setNoCloseWait();
    void setCloseWait(int delay = 30);
    void setCloseWaitDefault();
    void setTcpNoDelay();
    void setKeepAlive();
    void setSendBufferSize(int sz);
    int getSendBufferSize();
    void setRecvBufferSize(int sz);
    int getRecvBufferSize();
    // The default is false, so a bare setblock() asks for non-blocking mode.
    void setblock(bool bBlock = false);
    // Static, for descriptors without a KU_Socket around them, such as pipe ends.
    static void setblock(int fd, bool bBlock);
    void setBindAddress(const struct sockaddr *addr);

    static void createPipe(int fds[2], bool bBlock);
    static void parseAddr(const std::string &sAddr, struct in_addr &stAddr);
    static std::vector<std::string> getLocalHosts();

    // Name resolution seam; an empty resolver restores the system's.
    static void setResolver(Resolver resolver);
    // Static like the resolver setter, so a replaced resolver is not tied to one socket object. A
    // failure is an EAI_* code, which gai_strerror() explains and strerror() does not.
    static int resolve(const std::string &host, uint16_t port, std::vector<KU_ResolvedAddr> &out);

  private:
    int _sock;
    bool _bOwner;
    int _iDomain;
    // Has room for an IPv4 address only: sockaddr_in takes 16 bytes, an IPv6 address structure 28.
    struct sockaddr_in _bindAddr;
    bool _bBind;
};

} // namespace qif
