// Blocking TCP and UDP clients with a time-out, and the kit's endpoint text
// ("tcp -h host -p port -t ms"). Clients never throw: they return the codes
// below and close the socket on every failure, so the next call reconnects.
#pragma once

#include <cstdint>
#include <string>

#include "util/ku_epoller.h"
#include "util/ku_socket.h"

namespace qif {

enum {
    KU_CLIENT_OK = 0,
    KU_CLIENT_SEND_FAIL = -1,
    KU_CLIENT_SELECT_FAIL = -2,
    KU_CLIENT_TIMEOUT = -3,
    KU_CLIENT_RECV_FAIL = -4,
    KU_CLIENT_PEER_CLOSED = -5,
    KU_CLIENT_CONNECT_FAIL = -6,
    KU_CLIENT_SOCKET_FAIL = -7,
};

class KU_Endpoint {
  public:
    KU_Endpoint();
    explicit KU_Endpoint(const std::string &desc);

    void parse(const std::string &desc);
    std::string getHost() const { return _host; }
    int getPort() const { return _port; }
    int getTimeout() const { return _timeout; }
    bool isTcp() const { return _istcp != 0; }
    int getGrid() const { return _grid; }
    int getQos() const { return _qos; }
    int getFlag() const { return _flag; }
    int getWeight() const { return _weight; }
    unsigned int getWeightType() const { return _weighttype; }
    int getLimit() const { return _limit; }
    int64_t getMax() const { return _max; }
    int getRate() const { return _rate; }

  private:
    std::string _host;
    int _port;
    int _timeout;
    int _istcp;
    int _grid;
    int _qos;
    int _flag;
    int _weight;
    unsigned int _weighttype;
    int _limit;
    int64_t _max;
    int _rate;
};

class KU_ClientSocket {
  public:
    KU_ClientSocket();
    virtual ~KU_ClientSocket();

    // port 0: ip is a local socket path.
    void init(const std::string &sIp, int iPort, int iTimeout = 3000);
    virtual int send(const char *sSendBuffer, size_t iSendLen) = 0;
    virtual int recv(char *sRecvBuffer, size_t &iRecvLen) = 0;

  protected:
    KU_Socket _socket;
    std::string _ip;
    int _port;
    int _timeout;
};

class KU_TCPClient : public KU_ClientSocket {
  public:
    KU_TCPClient() {}
    KU_TCPClient(const std::string &sIp, int iPort, int iTimeout = 3000)
    {
        init(sIp, iPort, iTimeout);
    }

    // Sends every byte or fails.
    int send(const char *sSendBuffer, size_t iSendLen) override;
    int recv(char *sRecvBuffer, size_t &iRecvLen) override;
    int recvBySep(std::string &sRecvBuffer, const std::string &sSep);
    int recvAll(std::string &sRecvBuffer);
    int recvLength(char *sRecvBuffer, size_t iRecvLen);
    int sendRecv(const char *sSendBuffer, size_t iSendLen, char *sRecvBuffer, size_t &iRecvLen);
    int sendRecvBySep(const char *sSendBuffer, size_t iSendLen, std::string &sRecvBuffer,
                      const std::string &sSep);
    int sendRecvLine(const char *sSendBuffer, size_t iSendLen, std::string &sRecvBuffer);
    int sendRecvAll(const char *sSendBuffer, size_t iSendLen, std::string &sRecvBuffer);

  protected:
    int checkSocket();
    // <0: wait failed (socket closed), 0: time-out (socket closed), else the event bits.
    int waitReadable(uint32_t &events);
};

class KU_UDPClient : public KU_ClientSocket {
  public:
    KU_UDPClient() {}
    KU_UDPClient(const std::string &sIp, int iPort, int iTimeout = 3000)
    {
        init(sIp, iPort, iTimeout);
    }

    int send(const char *sSendBuffer, size_t iSendLen) override;
    int recv(char *sRecvBuffer, size_t &iRecvLen) override;
    int recv(char *sRecvBuffer, size_t &iRecvLen, std::string &sRemoteIp, uint16_t &iRemotePort);
    int sendRecv(const char *sSendBuffer, size_t iSendLen, char *sRecvBuffer, size_t &iRecvLen);
    int sendRecv(const char *sSendBuffer, size_t iSendLen, char *sRecvBuffer, size_t &iRecvLen,
                 std::string &sRemoteIp, uint16_t &iRemotePort);

  protected:
    int checkSocket();

  private:
    std::string _localPath; // own bound path of a local-socket client
};

} // namespace qif
