// Loopback TCP sockets over POSIX: every descriptor non-blocking and
// close-on-exec, every send without SIGPIPE.
#include "platform/net/socket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/internal.hpp"
#include "platform/system/error.hpp"

namespace platform::net {

namespace {

// Each thread keeps the errno of its own last failure here, so one thread's failure never changes
// what another thread's last_error reports.
thread_local int last_errno = 0;

// What one socket is ready for of events (and its hang-up and error bits),
// asked by a poll that never waits; 0 when nothing or the poll fails.
short ready_now(int socket, short events)
{
    // A timeout of 0 makes the poll return at once instead of waiting for readiness.
    pollfd p{socket, events, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // The result is 0 both when nothing is ready and when the poll fails. POLLHUP and POLLERR can
    // appear in revents even when they were not asked for.
    return ready > 0 ? p.revents : 0;
}

}  // namespace

int fail(const char* text)
{
    // errno is captured before set_error runs, so whatever set_error does to errno cannot change
    // the value last_error reports.
    last_errno = errno;
    return set_error(text);
}

int last_error()
{
    return last_errno;
}

int listen_loopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose the port. getsockname then reads the chosen port back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close can change errno, so errno is saved and restored. That way fail records the errno
        // of the bind, listen or getsockname that failed. port is left untouched on this path.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("listening on the loopback address failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

int accept_connection(int listener, peer_address& from)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int fd;
    do {
        // When no connection waits, accept4 fails with EAGAIN, which reaches fail like any other
        // error.
        fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail("accept failed");
    const std::uint32_t host = ntohl(address.sin_addr.s_addr);
    from.address[0] = static_cast<std::uint8_t>(host >> 24);
    from.address[1] = static_cast<std::uint8_t>(host >> 16);
    from.address[2] = static_cast<std::uint8_t>(host >> 8);
    from.address[3] = static_cast<std::uint8_t>(host);
    from.port = ntohs(address.sin_port);
    return fd;
}

bool connection_waiting(int listener)
{
    return (ready_now(listener, POLLIN) & POLLIN) != 0;
}

long receive(int socket, void* buffer, std::size_t size, bool peek)
{
    ssize_t got;
    do {
        got = ::recv(socket, buffer, size, peek ? MSG_PEEK : 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return fail("receive failed");
    return static_cast<long>(got);
}

bool peer_ended(int socket)
{
    // POLLRDHUP reports that the peer has shut down its writing side. POLLHUP and POLLERR also
    // count, for a connection that has failed.
    return (ready_now(socket, POLLRDHUP) & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

long send(int socket, const void* bytes, std::size_t size)
{
    ssize_t sent;
    do {
        // With MSG_NOSIGNAL, a send to a peer that has gone fails with EPIPE instead of raising
        // SIGPIPE.
        sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return fail("send failed");
    return static_cast<long>(sent);
}

int close_socket(int socket)
{
    // a descriptor is released even when close reports EINTR, so never retry
    if (::close(socket) != 0)
        return fail("close failed");
    return 0;
}

}  // namespace platform::net
