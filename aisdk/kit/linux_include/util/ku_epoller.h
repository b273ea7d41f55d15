// An epoll set, optionally edge-triggered.
#pragma once

#include <sys/epoll.h>

#include <cstdint>
#include <vector>

namespace qif {

// Registers descriptors with an epoll instance and waits on them, after which get() gives access
// to single events by index. Copying is deleted because the object holds a raw descriptor number,
// which a copy would share.
class KU_Epoller {
  public:
    explicit KU_Epoller(bool bEt = true);
    ~KU_Epoller();
    KU_Epoller(const KU_Epoller &) = delete;
    KU_Epoller &operator=(const KU_Epoller &) = delete;

    void create(int max_connections);
    int add(int fd, uint64_t data, uint32_t event);
    int mod(int fd, uint64_t data, uint32_t event);
    int del(int fd, uint64_t data, uint32_t event);
    int wait(int millsecond);
    struct epoll_event &get(int i);

  private:
    int ctrl(int fd, uint64_t data, uint32_t events, int op);

    bool _et;
    int _iEpollfd;
    int _max_connections;
    std::vector<struct epoll_event> _pevs;
};

} // namespace qif
