// Network connections: the connection table, framed receive and send over
// the rings, accept, close, the network window's pump and the end.
#include "media/core/network.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/core/window_services.hpp"
#include "platform/platform.hpp"

using media::core::NETCONN;
using media::core::net_state;
using media::core::NETMESSAGE;
namespace net = platform::net;

namespace {

// How long a close waits for a half-received message, and again for the
// send ring to drain.
constexpr int close_wait_ms = 1000;

void ensure_list()
{
    if (net_state.first.next == nullptr)
        InitHandleChain(&net_state.first, &net_state.last);
}

int elapsed_since(int start)
{
    return (GetTickMillis() - start) & 0x7fffffff;
}

int slot_of(const NETCONN& c)
{
    return c.handle & ((1 << media::core::handle_slot_bits) - 1);
}

// Unheard for NET_IDLE_MS: no message completed, nor NET_HEARD_BYTES of one.
bool unheard(const NETCONN& c)
{
    return elapsed_since(c.last_heard) >= media::core::NET_IDLE_MS;
}

// Brings the connection's share of the total held up to date: what its ring
// holds and the reserve of its current message. The share is taken again
// whenever the connection is served and at each sweep, so that bytes taken
// from the ring elsewhere leave the total.
void recount(NETCONN& c)
{
    const std::int64_t now =
        static_cast<std::int64_t>(c.receive.held) + std::min(c.missing, media::core::NET_RECEIVE_RESERVE);
    net_state.held_total += now - c.counted;
    c.counted = now;
}

// How many more bytes the connection's ring may take before the total is
// past its limit (its reserve is counted already); the share must be current.
std::int64_t arrival_room(const NETCONN& c)
{
    return media::core::NET_TOTAL_HOLD_LIMIT - (net_state.held_total - c.counted) - c.receive.held;
}

// Marks the connection heard when a message completed or NET_HEARD_BYTES
// came since it was last heard; got bytes have just arrived.
void hear(NETCONN& c, int got, bool completed)
{
    c.unheard_bytes += got;
    if (completed || c.unheard_bytes >= media::core::NET_HEARD_BYTES) {
        c.last_heard = GetTickMillis();
        c.unheard_bytes = 0;
    }
}

std::int64_t pump_budget()
{
#if ZENTIL_TEST_HOOKS
    if (net_state.pump_budget > 0)
        return net_state.pump_budget;
#endif
    return media::core::NET_PUMP_BUDGET;
}

NETCONN* look_up(MEDIA_HANDLE handle)
{
    if (net_state.started == 0)
        return nullptr;
    return net_state.table.find(handle);
}

// The live connection on a socket, or null: found through the index by
// descriptor, since every notice asks it.
NETCONN* by_socket(int socket)
{
    if (net_state.started == 0 || socket < 0 || static_cast<std::size_t>(socket) >= net_state.socket_handles.size())
        return nullptr;
    NETCONN* c = net_state.table.find(net_state.socket_handles[static_cast<std::size_t>(socket)]);
    return c != nullptr && c->used != 0 && c->socket == socket ? c : nullptr;
}

void index_socket(int socket, MEDIA_HANDLE handle)
{
    auto& index = net_state.socket_handles;
    if (static_cast<std::size_t>(socket) >= index.size())
        index.resize(static_cast<std::size_t>(socket) + 1, -1);
    index[static_cast<std::size_t>(socket)] = handle;
}

void unindex_socket(int socket)
{
    if (socket >= 0 && static_cast<std::size_t>(socket) < net_state.socket_handles.size())
        net_state.socket_handles[static_cast<std::size_t>(socket)] = -1;
}

std::int32_t read_length(const unsigned char* word)
{
    const std::uint32_t v = static_cast<std::uint32_t>(word[0]) | static_cast<std::uint32_t>(word[1]) << 8 |
                            static_cast<std::uint32_t>(word[2]) << 16 | static_cast<std::uint32_t>(word[3]) << 24;
    return static_cast<std::int32_t>(v);
}

void write_length(unsigned char* word, std::int32_t length)
{
    const auto v = static_cast<std::uint32_t>(length);
    word[0] = static_cast<unsigned char>(v);
    word[1] = static_cast<unsigned char>(v >> 8);
    word[2] = static_cast<unsigned char>(v >> 16);
    word[3] = static_cast<unsigned char>(v >> 24);
}

// The ring's first storage for a message, and the least it grows by: a peer
// that announces a long message and sends a few bytes holds little.
constexpr int ring_step = 4096;

// Receives up to count bytes into the ring at its write position, in two
// parts when the free space wraps, growing the ring as they arrive. It grows
// by doubling, so that a small ring holding many messages is copied a few
// times in all rather than once a message (a large one grows where it lies,
// without a copy); never past the hold limit, which the current message fits
// (held + count is within it). The bytes received, or -1 when the ring could
// not grow (logged; the ring keeps what it held, and the connection fails).
int receive_into_ring(NETCONN& c, int count)
{
    RINGBUF& r = c.receive;
    int total = 0;
    while (count > 0) {
        NormalizeRingBuffer(&r);
        const int need = std::min(count, ring_step);
        if (r.capacity - r.held < need &&
            ReserveRingBuffer(std::min(std::max(need, r.capacity), media::core::NET_HOLD_LIMIT - r.held), &r) != 0)
            return -1;
        const int room = std::min(r.capacity - r.held, r.capacity - r.write);
        const int part = std::min(count, room);
        if (part <= 0)
            break;
        const long got = net_state.notifier.receive(c.socket, r.data + r.write, static_cast<std::size_t>(part), false);
        if (got <= 0)
            break;
        r.write += static_cast<int>(got);
        r.held += static_cast<int>(got);
        total += static_cast<int>(got);
        count -= static_cast<int>(got);
        if (got < part)
            break;
    }
    NormalizeRingBuffer(&r);
    return total;
}

// Sends up to count held bytes from the ring's read position, in two parts
// when they wrap; the bytes sent.
int send_from_ring(NETCONN& c, int count)
{
    RINGBUF& r = c.send;
    int total = 0;
    while (count > 0 && r.held > 0) {
        NormalizeRingBuffer(&r);
        const int part = std::min({count, r.held, r.capacity - r.read});
        if (part <= 0)
            break;
        const long sent = net_state.notifier.send(c.socket, r.data + r.read, static_cast<std::size_t>(part));
        if (sent <= 0)
            break;
        r.read += static_cast<int>(sent);
        r.held -= static_cast<int>(sent);
        total += static_cast<int>(sent);
        count -= static_cast<int>(sent);
        if (sent < part)
            break;
    }
    NormalizeRingBuffer(&r);
    return total;
}

// A length no message may have, a message that would take the ring past the
// hold limit or all connections past their total (announced past what is
// left, or its bytes arriving past it), or a ring that could not grow for it:
// the connection takes its error flag, which the next sweep closes; -1.
int refuse_length(NETCONN& c, std::int32_t size)
{
    LogPrintf("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)", size);
    c.error = 1;
    return -1;
}

// The most bytes of message bodies one receive takes: a peer that keeps a
// long message or many messages coming as fast as they are taken would
// otherwise hold the receive (and the pump that called it) until the batch
// or the hold limit ends it, 64 MiB later.
constexpr int receive_budget = 1 << 20;

// Takes at most a batch of complete messages and receive_budget bytes (within
// a pump, no more than the pump has left), so that a peer that keeps sending
// never holds the receive (nor the pump that called it).
int receive_messages(MEDIA_HANDLE handle)
{
    PumpNetworkMessages(0);
    NETCONN* c = look_up(handle);  // looked up again: the pump may have ended it
    if (c == nullptr || c->used == 0)
        return LogWrite("有効なネットワークハンドルではありません in RecvSocket\n");
    if (c->error != 0)
        return LogWrite("このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
    if (c->framed == 0)
        return 0;
    recount(*c);
    int budget = receive_budget;
    if (net_state.pumping != 0)
        budget = static_cast<int>(std::min<std::int64_t>(budget, net_state.pump_left));
    if (budget <= 0) {
        net_state.notifier.rearm(c->socket, net::event_read);
        return 0;
    }
    for (int messages = 0; messages < media::core::NET_RECEIVE_BATCH && budget > 0;) {
        int got = 0;
        if (c->missing == 0) {
            unsigned char word[4];
            const long peeked = net_state.notifier.receive(c->socket, word, 4, true);
            if (peeked < 4) {
                // a peer that ended inside a length word sends no message
                // more: its bytes are dropped and it ends as a close ends it
                if (peeked > 0 && net::peer_ended(c->socket)) {
                    net_state.notifier.receive(c->socket, word, static_cast<std::size_t>(peeked), false);
                    c->connected = 0;
                    c->closed_by_peer = 1;
                }
                break;
            }
            const std::int32_t size = read_length(word);
            if (size < 0 || size > media::core::NET_MESSAGE_LIMIT ||
                size > media::core::NET_HOLD_LIMIT - c->receive.held ||
                size > media::core::NET_TOTAL_HOLD_LIMIT - net_state.held_total)
                return refuse_length(*c, size);
            // the length word is consumed before its body, as the sender sends it
            net_state.notifier.receive(c->socket, word, 4, false);
            c->message_size = size;
            c->missing = size;
            recount(*c);
            got = 4;
        }
        if (c->missing > 0) {
            // the bytes that arrive count against the total: with no room
            // left, a byte more waiting is one past it
            const std::int64_t room = arrival_room(*c);
            if (room <= 0) {
                unsigned char byte;
                if (net_state.notifier.receive(c->socket, &byte, 1, true) > 0)
                    return refuse_length(*c, c->message_size);
            }
            const int body =
                room <= 0 ? 0
                          : receive_into_ring(*c, static_cast<int>(std::min<std::int64_t>({c->missing, budget, room})));
            if (body < 0)
                return refuse_length(*c, c->message_size);
            c->missing -= body;
            got += body;
            recount(*c);
        }
        budget -= got;
        const bool complete = c->missing == 0;
        if (got > 0) {
            hear(*c, got, complete);
            if (net_state.pumping != 0)
                net_state.pump_left -= got;
        }
        if (complete && got > 0) {
            c->received_total += c->message_size;
            ++messages;
        }
        const int pumped = PumpNetworkMessages(0);
        c = look_up(handle);
        if (c == nullptr || got == 0 || !complete || pumped != 0)
            break;
    }
    // what is left waits in the socket; the receive above re-enabled its
    // read notice, which the next poll posts
    return 0;
}

int send_messages(MEDIA_HANDLE handle)
{
    PumpNetworkMessages(0);
    NETCONN* c = look_up(handle);
    if (c == nullptr || c->used == 0)
        return LogWrite("有効なネットワークハンドルではありません in SendSocket\n");
    if (c->error != 0)
        return LogWrite("このネットワークハンドルにはエラーが発生しています in SendSocket\n");
    if (c->framed == 0)
        return 0;
    while (c->send.held > 0 || c->send_left > 0 || c->length_unsent > 0) {
        int went = 0;
        if (c->length_unsent > 0) {
            const long sent = net_state.notifier.send(c->socket, c->length_word + 4 - c->length_unsent,
                                                      static_cast<std::size_t>(c->length_unsent));
            if (sent > 0) {
                c->length_unsent -= static_cast<int>(sent);
                went += static_cast<int>(sent);
            }
            if (c->length_unsent > 0)
                break;
        }
        if (c->send_left == 0) {
            if (c->send.held == 0)
                break;
            write_length(c->length_word, c->send.held);
            const long sent = net_state.notifier.send(c->socket, c->length_word, 4);
            if (sent <= 0)
                break;
            c->send_left = c->send.held;
            went += static_cast<int>(sent);
            if (sent < 4) {
                c->length_unsent = 4 - static_cast<int>(sent);
                break;
            }
        }
        const int body = send_from_ring(*c, c->send_left);
        c->send_left -= body;
        went += body;
        const int pumped = PumpNetworkMessages(0);
        c = look_up(handle);
        if (c == nullptr || went == 0 || pumped != 0)
            break;
    }
    return 0;
}

// Drops the network window's queued notices of a socket that is closing: its
// number may be given to the next connection accepted.
void drop_notices(int socket)
{
    auto& q = net_state.window_queue;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [socket](const NETMESSAGE& m) {
                               return m.message == WM_SOCKET_NOTIFY && static_cast<int>(m.wParam) == socket;
                           }),
            q.end());
}

// Frees what a connection holds and empties its slot; the socket is closed
// already or never was.
void free_connection(NETCONN* c, MEDIA_HANDLE handle)
{
    net_state.held_total -= c->counted;
    FreeRingBuffer(&c->receive);
    FreeRingBuffer(&c->send);
    RemoveHandleChain(&c->node);
    net_state.table.remove(handle);
    ManagedFree(c);
    // a peer refused while the table was full is taken now
    if (net_state.listener >= 0)
        net_state.notifier.rearm(net_state.listener, net::event_accept);
}

// Repeats the receive or send step while the connection (with no error) has
// bytes left to move, as left counts them, for at most close_wait_ms. A step
// that moves none sleeps a millisecond through the platform, whose headless
// backend moves its virtual clock by as much: the wait ends by the clock on
// every backend, and after close_wait_ms such sleeps whatever the clock does.
template <class Left>
void wait_for_peer(MEDIA_HANDLE handle, int (*step)(MEDIA_HANDLE), Left left)
{
    const int start = GetTickMillis();
    int idle = 0;
    for (NETCONN* c = look_up(handle); c != nullptr && c->error == 0 && left(*c) > 0; c = look_up(handle)) {
        if (elapsed_since(start) >= close_wait_ms || idle >= close_wait_ms)
            break;
        const std::int64_t before = left(*c);
        if (step(handle) != 0)
            break;
        c = look_up(handle);
        if (c != nullptr && left(*c) == before) {
            platform::sleep(1);
            ++idle;
        }
    }
}

// Closes the connection. With wait, first waits up to close_wait_ms each for
// a half-received message and for the send ring to drain, receiving and
// sending (each pumps) as it goes; without, sends once what the socket takes
// now of a connection with no error. 0, or -1 when the handle is gone.
int close_connection(MEDIA_HANDLE handle, bool wait)
{
    NETCONN* c = look_up(handle);
    if (c == nullptr)
        return -1;
    if (wait) {
        // Waits only while more can come: a peer that has ended (or an
        // error) leaves nothing to wait for.
        wait_for_peer(handle, RecvSocket,
                      [](const NETCONN& n) { return n.closed_by_peer != 0 ? 0 : std::int64_t{n.missing}; });
        wait_for_peer(handle, SendSocket,
                      [](const NETCONN& n) { return std::int64_t{n.send.held} + n.send_left + n.length_unsent; });
        c = look_up(handle);
    } else if (c->error == 0 && (c->send.held > 0 || c->send_left > 0 || c->length_unsent > 0)) {
        SendSocket(handle);
        c = look_up(handle);
    }
    if (c == nullptr)
        return -1;
    if (c->socket >= 0) {
        unindex_socket(c->socket);
        net_state.notifier.close(c->socket);
        drop_notices(c->socket);
    }
    free_connection(c, handle);
    return 0;
}

// Closes the connections ended by an error, or by the peer while not
// connected and set to close by themselves, and counts again what the others
// hold. It runs inside the pump, so the closes neither pump nor wait: a
// thousand peers ending at once cost a thousand closes, not a poll of every
// socket and a second's wait each.
void sweep()
{
    bool unheard_one = false;
    for (int slot = 0; slot < net_state.table.high_water(); ++slot) {
        NETCONN* c = net_state.table.at(slot);
        if (c == nullptr || c->used == 0)
            continue;
        if (c->error != 0 || (c->connected == 0 && c->closed_by_peer != 0 && c->auto_close != 0)) {
            close_connection(net_state.table.handle_at(slot), false);
            continue;
        }
        recount(*c);
        unheard_one = unheard_one || unheard(*c);
    }
    // a peer refused while the table was full is taken now that a connection
    // has been unheard long enough to give it its slot
    const int free = net_state.table.lowest_free_slot();
    if (unheard_one && (free < 0 || free >= media::core::NET_ACCEPT_SLOTS) && net_state.listener >= 0)
        net_state.notifier.rearm(net_state.listener, net::event_accept);
}

// The connections unheard for NET_IDLE_MS or longer, gathered once an accept
// round finds the table full; the longest unheard last.
struct idle_list {
    bool gathered = false;
    std::vector<MEDIA_HANDLE> handles;
};

// With the table full and a peer waiting, closes the connection unheard
// longest as one its peer closed is closed, so that the peer takes its slot.
// True when one was closed.
bool give_idle_slot(idle_list& idle)
{
    if (net_state.listener < 0 || !net::connection_waiting(net_state.listener))
        return false;
    if (!idle.gathered) {
        idle.gathered = true;
        std::vector<std::pair<int, MEDIA_HANDLE>> found;  // silence, handle
        for (int slot = 0; slot < net_state.table.high_water(); ++slot) {
            const NETCONN* c = net_state.table.at(slot);
            if (c != nullptr && c->used != 0 && unheard(*c))
                found.emplace_back(elapsed_since(c->last_heard), net_state.table.handle_at(slot));
        }
        std::sort(found.begin(), found.end());
        for (const auto& f : found)
            idle.handles.push_back(f.second);
    }
    while (!idle.handles.empty()) {
        const MEDIA_HANDLE handle = idle.handles.back();
        idle.handles.pop_back();
        NETCONN* c = look_up(handle);
        if (c == nullptr || c->used == 0 || !unheard(*c))
            continue;  // closed, or heard from, since the list was made
        LogPrintf("空きソケットデータがなかったので %d ミリ秒受信のなかった接続を閉じました",
                  elapsed_since(c->last_heard));
        c->connected = 0;
        c->closed_by_peer = 1;
        return close_connection(handle, false) == 0;
    }
    return false;
}

// Accepts a waiting peer into the first free slot, with the table full into
// the slot of a connection unheard NET_IDLE_MS: 1, or -1. For a follow-on
// accept (one after the notice's first), no peer waiting is no failure.
int accept_connection(bool follow_on, idle_list& idle)
{
    if (net_state.started == 0 || net_state.listener < 0)
        return -1;
    PumpNetworkMessages(0);
    if (net_state.started == 0 || net_state.listener < 0)
        return -1;
    int slot = net_state.table.lowest_free_slot();
    if ((slot < 0 || slot >= media::core::NET_ACCEPT_SLOTS) && give_idle_slot(idle))
        slot = net_state.table.lowest_free_slot();
    // a refused peer keeps waiting: the accept notice comes again when a
    // slot frees, once a connection has been unheard NET_IDLE_MS, or at the
    // next poll after a failed allocation
    // (a follow-on stops quietly: a peer still waiting brings the next
    // poll's notice, whose accept refuses it with the log line)
    if (slot < 0 || slot >= media::core::NET_ACCEPT_SLOTS)
        return follow_on ? -1 : LogWrite("空きソケットデータがなかったので accept を拒否しました \n");
    auto* c = static_cast<NETCONN*>(ManagedCalloc(static_cast<int>(sizeof(NETCONN)), "network.cpp", __LINE__));
    if (c == nullptr) {
        net_state.notifier.rearm(net_state.listener, net::event_accept);
        return LogWrite("ソケット用のメモリの確保に失敗しました\n");
    }
    c->used = 1;
    c->framed = net_state.framed;
    c->auto_close = net_state.auto_close;
    c->socket = -1;
    c->last_heard = GetTickMillis();
    // the kind's counter advances only once the connection stays
    c->check = net_state.table.counter();
    c->handle = net_state.table.create_in(c, slot, c->check);
    ensure_list();
    InsertHandleChain(&net_state.first, &c->node, c->handle, c);

    net::peer_address from{};
    const int socket = net_state.notifier.accept(net_state.listener, from);
    if (socket < 0) {
        if (!follow_on || (net::last_error() != EAGAIN && net::last_error() != EWOULDBLOCK))
            NetLogPrintf("acceptに失敗しました");
        free_connection(c, c->handle);
        return -1;
    }
    c->socket = socket;
    std::memcpy(c->peer_address, from.address, sizeof c->peer_address);
    c->peer_port = from.port;
    if (net_state.notifier.select(socket, net::event_read | net::event_write | net::event_close) != 0) {
        NetLogPrintf("WSAAsyncSelectのエラー in AcceptNetWork");
        net_state.notifier.close(socket);
        free_connection(c, c->handle);
        return -1;
    }
    index_socket(socket, c->handle);
    net_state.table.advance_counter();
    return 1;
}

// As the system posts the accept notice again at once while peers wait, one
// notice takes every peer waiting, each into a free slot (so at most the
// table's size a pump): a thousand peers connecting at once take one pump,
// not a thousand polls of the growing set of sockets.
void accept_waiting()
{
    idle_list idle;
    if (accept_connection(false, idle) != 1)
        return;
    while (accept_connection(true, idle) == 1) {
    }
}

// Orders a poll's notices: the others as they came, then the read notices by
// slot from the read turn on, so that the connections a pump's budget did not
// reach are the first the next pump serves.
void take_turns(std::vector<net::notice>& notices)
{
    std::vector<std::pair<int, net::notice>> keyed;
    keyed.reserve(notices.size());
    for (const net::notice& n : notices) {
        const NETCONN* c = (n.event & 0xFFFF) == net::event_read ? by_socket(n.socket) : nullptr;
        const int turn =
            c == nullptr ? -1 : (slot_of(*c) - net_state.read_turn + media::core::NET_SLOTS) % media::core::NET_SLOTS;
        keyed.emplace_back(turn, n);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        notices[i] = keyed[i].second;
}

}  // namespace

int RecvSocket(MEDIA_HANDLE handle)
{
    if (look_up(handle) == nullptr || net_state.receiving != 0)
        return -1;
    net_state.receiving = 1;
    const int result = receive_messages(handle);
    net_state.receiving = 0;
    return result;
}

int SendSocket(MEDIA_HANDLE handle)
{
    if (look_up(handle) == nullptr || net_state.sending != 0)
        return -1;
    net_state.sending = 1;
    const int result = send_messages(handle);
    net_state.sending = 0;
    return result;
}

int AcceptNetWork()
{
    idle_list idle;
    return accept_connection(false, idle);
}

int CloseNetWork(MEDIA_HANDLE handle)
{
    if (look_up(handle) == nullptr)
        return -1;
    PumpNetworkMessages(0);
    return close_connection(handle, true);
}

int TerminateNetWork()
{
    if (net_state.started == 0)
        return 0;
    LogWrite("ネットワーク関連の終了処理を行います \n");
    // no connection is accepted while the others close
    if (net_state.listener >= 0) {
        net_state.notifier.select(net_state.listener, 0);
        drop_notices(net_state.listener);
    }
    for (int slot = 0; slot < net_state.table.high_water(); ++slot) {
        const MEDIA_HANDLE handle = net_state.table.handle_at(slot);
        if (handle >= 0)
            CloseNetWork(handle);
    }
    if (net_state.window != 0) {
        net_state.window_queue.push_back(NETMESSAGE{WM_CLOSE, 0, 0});
        PumpNetworkMessages(0);
    }
    media::core::close_all_connections();
    LogWrite("ネットワーク関連の終了処理は完了しました\n");
    net_state.started = 0;
    return 0;
}

int PumpNetworkMessages(int close_finished)
{
    if (net_state.started == 0 || net_state.window == 0)
        return 0;
    // The handlers dispatched here pump again (a receive after each message,
    // a send, an accept, a close); that inner pump does nothing. Serving the
    // queue there would hand the other sockets' read notices to a receive
    // already running, which puts them off to the next poll, where the first
    // socket's receive takes them again: only that socket would be served.
    // Not polling there either bounds a pump to one poll's notices.
    if (net_state.pumping != 0)
        return 0;
    net_state.pumping = 1;
    if (close_finished != 0)
        sweep();
    net_state.pump_left = pump_budget();
    std::vector<net::notice> notices;
    net_state.notifier.poll(notices);
    take_turns(notices);
    for (const net::notice& n : notices)
        net_state.window_queue.push_back(
            NETMESSAGE{WM_SOCKET_NOTIFY, static_cast<WPARAM>(n.socket), static_cast<LPARAM>(n.event)});
    while (net_state.window != 0 && !net_state.window_queue.empty()) {
        const NETMESSAGE m = net_state.window_queue.front();
        net_state.window_queue.pop_front();
        if (m.message == WM_SOCKET_NOTIFY) {
            HandleSocketMessage(m.lParam, m.wParam);
        } else if (m.message == WM_CLOSE) {
            net_state.window = 0;
            net_state.window_closed = 1;
            net_state.window_queue.clear();
        }
    }
    net_state.pumping = 0;
    return 0;
}

LRESULT HandleSocketMessage(LPARAM lParam, WPARAM wParam)
{
    const int socket = static_cast<int>(wParam);
    const auto event = static_cast<std::uint32_t>(lParam);
    const std::uint32_t bit = event & 0xFFFF;
    const std::uint32_t error = (event >> 16) & 0xFFFF;
    // accept notices come on the listening socket, which no connection owns
    if (bit == net::event_accept && net_state.started != 0 && net_state.listener >= 0 && socket == net_state.listener) {
        accept_waiting();
        return 1;
    }
    NETCONN* c = by_socket(socket);
    if (c == nullptr) {
        LogWrite("通信エラー No.1\n");
        return 0;
    }
    switch (bit) {
    case net::event_read:
        // a receive already running cannot take it, nor a pump whose budget
        // is spent; it comes again at the next poll
        if (net_state.receiving != 0 || (net_state.pumping != 0 && net_state.pump_left <= 0)) {
            net_state.notifier.rearm(socket, net::event_read);
        } else {
            // the next pump's reads start past this connection's
            if (net_state.pumping != 0)
                net_state.read_turn = slot_of(*c) + 1;
            RecvSocket(c->handle);
        }
        break;
    case net::event_write:
        if (net_state.sending != 0)
            net_state.notifier.rearm(socket, net::event_write);
        else
            SendSocket(c->handle);
        break;
    case net::event_accept: AcceptNetWork(); break;
    case net::event_connect:
        if (error == 0)
            c->connected = 1;
        break;
    case net::event_close:
        c->connected = 0;
        c->closed_by_peer = 1;
        break;
    default: break;
    }
    return 1;
}

int NetLogPrintf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return LogPrintf("ネットワークログ。%s[%d]", text, net::last_error());
}

namespace media::core {

void close_all_connections()
{
    for (int slot = 0; slot < net_state.table.high_water(); ++slot) {
        NETCONN* c = net_state.table.at(slot);
        if (c == nullptr)
            continue;
        if (c->socket >= 0)
            net::close_socket(c->socket);
        FreeRingBuffer(&c->receive);
        FreeRingBuffer(&c->send);
        ManagedFree(c);
    }
    net_state.table.clear();
    net_state.held_total = 0;
    net_state.socket_handles.clear();
    InitHandleChain(&net_state.first, &net_state.last);
    if (net_state.listener >= 0)
        net::close_socket(net_state.listener);
    net_state.listener = -1;
    net_state.notifier.clear();
    net_state.window_queue.clear();
}

#if ZENTIL_TEST_HOOKS
int start_network_for_test(int& port)
{
    if (net_state.started != 0)
        return -1;
    const int listener = net::listen_loopback(port);
    if (listener < 0)
        return -1;
    if (net_state.notifier.select(listener, net::event_accept) != 0) {
        net::close_socket(listener);
        return -1;
    }
    ensure_list();
    net_state.listener = listener;
    net_state.listen_port = port;
    net_state.window = 1;
    net_state.window_closed = 0;
    net_state.window_queue.clear();
    net_state.started = 1;
    return 0;
}
#endif

}  // namespace media::core
