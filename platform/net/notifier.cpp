// The socket notifier: readiness found by a poll that never waits, turned
// into notices once each until the call that re-enables them.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <fcntl.h>

#include "platform/net/internal.hpp"
#include "platform/net/socket.hpp"

namespace platform::net {

namespace {

#if ZENTIL_TEST_HOOKS
int& select_fault()
{
    // An error number the next select with a nonzero mask fails with, then cleared.
    static int error_number = 0;
    return error_number;
}
#endif

// Bytes waiting to be received; 0 when unknown.
int waiting_bytes(int socket)
{
    int count = 0;
    // A failed FIONREAD counts as nothing waiting.
    if (::ioctl(socket, FIONREAD, &count) != 0)
        return 0;
    return count;
}

// The socket's pending error, which reading clears.
int pending_error(int socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return 0;
    return error;
}

}  // namespace

#if ZENTIL_TEST_HOOKS
void fail_next_select(int error_number)
{
    select_fault() = error_number;
}
#endif

notifier::entry* notifier::find(int socket)
{
    // place_ maps a socket number to its index in entries_, -1 for none; a number beyond place_'s
    // size is unregistered.
    if (socket < 0 || static_cast<std::size_t>(socket) >= place_.size() || place_[socket] < 0)
        return nullptr;
    return &entries_[static_cast<std::size_t>(place_[socket])];
}

const notifier::entry* notifier::find(int socket) const
{
    if (socket < 0 || static_cast<std::size_t>(socket) >= place_.size() || place_[socket] < 0)
        return nullptr;
    return &entries_[static_cast<std::size_t>(place_[socket])];
}

bool notifier::registered(int socket) const
{
    return find(socket) != nullptr;
}

// Leaves the entry's place empty; the places are packed again, in order, once
// half of them are empty, so that unregistering costs no shift of the rest.
void notifier::unregister(int socket)
{
    entry* e = find(socket);
    if (e == nullptr)
        return;
    e->socket = -1;
    e->mask = 0;
    place_[static_cast<std::size_t>(socket)] = -1;
    // Compaction keeps the order of the live entries and rewrites their places. For example, with
    // 4 entries the second unregistration makes 2 * 2 >= 4, so the two live entries move to slots
    // 0 and 1.
    if (++unregistered_ * 2 < entries_.size())
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].socket < 0)
            continue;
        entries_[kept] = entries_[i];
        place_[static_cast<std::size_t>(entries_[kept].socket)] = static_cast<int>(kept);
        ++kept;
    }
    entries_.resize(kept);
    unregistered_ = 0;
}

void notifier::clear()
{
    entries_.clear();
    place_.clear();
    unregistered_ = 0;
}

int notifier::select(int socket, std::uint32_t mask)
{
    // A mask of 0 unregisters and always succeeds.
    if (mask == 0) {
        unregister(socket);
        return 0;
    }
#if ZENTIL_TEST_HOOKS
    if (select_fault() != 0) {
        errno = select_fault();
        select_fault() = 0;
        return fail("socket registration failed");
    }
#endif
    // F_GETFD checks that the descriptor is open. A negative socket never reaches fcntl, so errno
    // is set here for fail.
    if (socket < 0 || ::fcntl(socket, F_GETFD) < 0) {
        if (socket < 0)
            errno = EBADF;
        return fail("socket registration failed");
    }
    entry* e = find(socket);
    if (e == nullptr) {
        if (static_cast<std::size_t>(socket) >= place_.size())
            place_.resize(static_cast<std::size_t>(socket) + 1, -1);
        place_[static_cast<std::size_t>(socket)] = static_cast<int>(entries_.size());
        entries_.push_back(entry{});
        e = &entries_.back();
    }
    *e = entry{socket, mask, true, true, true, false, false};
    return 0;
}

void notifier::poll(std::vector<notice>& out)
{
    // When every place is empty, no poll call is made.
    if (entries_.size() == unregistered_)
        return;
    std::vector<pollfd> fds(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        short events = 0;
        // Read, accept and close all watch for input and peer hang-up. Output is asked for only
        // while a write notice is armed, since a writable socket would otherwise be ready at every
        // poll.
        if (entries_[i].mask & (event_read | event_accept | event_close))
            events |= POLLIN | POLLRDHUP;
        if ((entries_[i].mask & event_write) && entries_[i].write_armed)
            events |= POLLOUT;
        fds[i] = pollfd{entries_[i].socket, events, 0};  // an empty place (-1) is skipped by poll
    }
    int ready;
    do {
        // A timeout of 0 never waits. An interrupted poll is retried, while an error or nothing
        // ready gives no notices.
        ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        entry& e = entries_[i];
        const short revents = fds[i].revents;
        if (revents == 0 || (revents & POLLNVAL))
            continue;
        // A socket registered for accepts gets accept notices only; the continue skips read, write
        // and close.
        if (e.mask & event_accept) {
            if ((revents & POLLIN) && e.accept_armed) {
                e.accept_armed = false;
                out.push_back(notice{e.socket, make_event(event_accept, 0)});
            }
            continue;
        }
        const bool ended = (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        const int waiting = (revents & POLLIN) ? waiting_bytes(e.socket) : 0;
        // A read notice needs bytes waiting, or an end that no receive has yet returned as 0. It
        // is given once, until a receive or rearm arms it again.
        if ((e.mask & event_read) && e.read_armed && (waiting > 0 || (ended && !e.end_seen))) {
            e.read_armed = false;
            out.push_back(notice{e.socket, make_event(event_read, 0)});
        }
        // No write notice is given when the socket has hung up or failed.
        if ((e.mask & event_write) && e.write_armed && (revents & POLLOUT) && !(revents & (POLLHUP | POLLERR))) {
            e.write_armed = false;
            out.push_back(notice{e.socket, make_event(event_write, 0)});
        }
        if ((e.mask & event_close) && !e.close_posted && ended) {
            // a reset ends the connection at once; an orderly end waits for
            // the receiver to take every byte sent before it
            const int error = (revents & POLLERR) ? pending_error(e.socket) : 0;
            // The close notice is posted once per registration. For example, a peer that sends 10
            // bytes and then closes gives a read notice first; the close follows only at a poll
            // after receives have taken all 10 bytes.
            if (error != 0 || waiting == 0) {
                e.close_posted = true;
                out.push_back(notice{e.socket, make_event(event_close, error)});
            }
        }
    }
}

void notifier::rearm(int socket, std::uint32_t bit)
{
    entry* e = find(socket);
    if (e == nullptr)
        return;
    // Close has no arm of its own; an unknown socket is ignored.
    if (bit & event_read)
        e->read_armed = true;
    if (bit & event_write)
        e->write_armed = true;
    if (bit & event_accept)
        e->accept_armed = true;
}

int notifier::accept(int listener, peer_address& from)
{
    // The accept notice is armed again before accepting, so the next pending connection is
    // announced.
    if (entry* e = find(listener))
        e->accept_armed = true;
    return accept_connection(listener, from);
}

long notifier::receive(int socket, void* buffer, std::size_t size, bool peek)
{
    const long got = net::receive(socket, buffer, size, peek);
    if (entry* e = find(socket)) {
        e->read_armed = true;
        // A receive of 0 bytes when bytes were asked for is an orderly end; any other failure than
        // would-block also ends the input.
        if (got == 0 && size > 0)
            e->end_seen = true;
        if (got < 0 && last_error() != EAGAIN && last_error() != EWOULDBLOCK)
            e->end_seen = true;  // a reset or other failure: nothing more will come
    }
    return got;
}

long notifier::send(int socket, const void* bytes, std::size_t size)
{
    const long sent = net::send(socket, bytes, size);
    // A short send, or a failed one returning a negative count, arms a write notice so the next
    // writability is told; a full send leaves it as it was.
    if (sent < static_cast<long>(size)) {
        if (entry* e = find(socket))
            e->write_armed = true;
    }
    return sent;
}

int notifier::close(int socket)
{
    // Unregistering before closing keeps the number out of the poll set, since a new socket may
    // reuse it.
    select(socket, 0);
    return close_socket(socket);
}

}  // namespace platform::net
