/*
 * Wraps one Linux epoll instance: create() opens the descriptor and sizes the event buffer, ctrl()
 * carries out the registration calls, and wait() fills the buffer that get() then reads by index.
 * create() has to run first, because until then the descriptor is -1 and the buffer is empty.
 */
#include "util/ku_epoller.h"

#include <unistd.h>

#include <cassert>

namespace qif {

KU_Epoller::KU_Epoller(bool bEt) : _et(bEt), _iEpollfd(-1), _max_connections(1024) {}

KU_Epoller::~KU_Epoller()
{
    if (_iEpollfd > 0) {
        ::close(_iEpollfd);
    }
}

void KU_Epoller::create(int max_connections)
{
    _max_connections = max_connections;
    if (_iEpollfd > 0) {
        ::close(_iEpollfd);
    }
    _iEpollfd = epoll_create(_max_connections + 1);
    // One slot more than max_connections, matching the limit wait() passes, so the kernel cannot
    // write past the buffer.
    _pevs.assign(static_cast<size_t>(_max_connections) + 1, epoll_event());
}

int KU_Epoller::ctrl(int fd, uint64_t data, uint32_t events, int op)
{
    struct epoll_event ev;
    ev.data.u64 = data;
    ev.events = _et ? (events | EPOLLET) : events;
    return epoll_ctl(_iEpollfd, op, fd, &ev);
}

int KU_Epoller::add(int fd, uint64_t data, uint32_t event)
{
    return ctrl(fd, data, event, EPOLL_CTL_ADD);
}

int KU_Epoller::mod(int fd, uint64_t data, uint32_t event)
{
    return ctrl(fd, data, event, EPOLL_CTL_MOD);
}

int KU_Epoller::del(int fd, uint64_t data, uint32_t event)
{
    return ctrl(fd, data, event, EPOLL_CTL_DEL);
}

int KU_Epoller::wait(int millsecond)
{
    return epoll_wait(_iEpollfd, _pevs.data(), _max_connections + 1, millsecond);
}

struct epoll_event &KU_Epoller::get(int i)
{
    assert(!_pevs.empty());
    return _pevs[static_cast<size_t>(i)];
}

} // namespace qif
