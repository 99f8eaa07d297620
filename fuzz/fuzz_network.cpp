// Fuzz target: the media layer's network connections against peers on
// loopback. The input is a script of steps: peers connect, send raw bytes of
// the input or messages whose length word or body is cut at any byte,
// half-close, reset or close, and read what comes back, while the program
// pumps (sweeping or not, with a pump budget of any size), accepts,
// receives, sends what it put in a send ring, takes bytes out of a receive
// ring, lets time pass and closes connections, some by stale handles. After
// every step the connections' shares sum to the total held, the total and
// every ring stay within their limits and no connection has taken more
// message bytes than its peer sent; each input ends with the network ended
// and nothing held. A violation aborts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "media/core/internal.hpp"
#include "media/core/network.hpp"
#include "media/core/ring_buffer.hpp"
#include "platform/headless/headless.hpp"
#include "support/loopback_client.hpp"

namespace {

using media::core::net_state;
using media::core::NETCONN;
using support::loopback_client;

constexpr std::size_t max_peers = 6;
constexpr int max_steps = 256;
// The most one step puts on the wire or into a send ring.
constexpr std::uint32_t max_step_bytes = 1 << 20;
// A ring grows to what it holds, what it takes and 1000 bytes more, rounded
// up to whole pages where it is mapped.
constexpr std::int64_t ring_slack = 4096;

struct peer {
    std::unique_ptr<loopback_client> client;
    int port = 0;
    std::int64_t sent = 0;  // bytes handed to the socket or tried: the most the server can take
};

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void check_ring(const RINGBUF& r, std::int64_t capacity_limit)
{
    check(r.held >= 0 && r.capacity >= 0 && r.held <= r.capacity && r.capacity <= capacity_limit);
    if (r.capacity == 0)
        return check(r.held == 0 && r.read == 0 && r.write == 0);
    check(r.data != nullptr && r.read >= 0 && r.read < r.capacity && r.write >= 0 && r.write < r.capacity);
    check((r.read + static_cast<std::int64_t>(r.held)) % r.capacity == r.write);
}

// The invariants of the connections. current: every share has just been
// taken again (after a sweep), so each equals its ring and reserve.
void check_connections(const std::vector<peer>& peers, bool current)
{
    std::int64_t sum = 0;
    int live = 0;
    for (int slot = 0; slot < net_state.table.high_water(); ++slot) {
        const NETCONN* c = net_state.table.at(slot);
        if (c == nullptr)
            continue;
        ++live;
        check(c->used == 1 && c->counted >= 0);
        check(c->message_size >= 0 && c->message_size <= media::core::NET_MESSAGE_LIMIT);
        check(c->missing >= 0 && c->missing <= c->message_size);
        check_ring(c->receive, media::core::NET_HOLD_LIMIT + ring_slack);
        check(c->receive.held <= media::core::NET_HOLD_LIMIT);
        check(static_cast<std::int64_t>(c->receive.held) + c->missing <= media::core::NET_HOLD_LIMIT);
        check_ring(c->send, std::int64_t{max_steps} * max_step_bytes + ring_slack);
        if (current)
            check(c->counted == c->receive.held + std::min(c->missing, media::core::NET_RECEIVE_RESERVE));
        for (const peer& p : peers) {
            if (p.port == c->peer_port)
                check(c->received_total <= p.sent);
        }
        sum += c->counted;
    }
    check(live == net_state.table.count() && live <= media::core::NET_ACCEPT_SLOTS);
    check(sum == net_state.held_total);
    check(net_state.held_total >= 0 && net_state.held_total <= media::core::NET_TOTAL_HOLD_LIMIT);
}

// The handles of the live connections, in slot order.
std::vector<MEDIA_HANDLE> live_handles()
{
    std::vector<MEDIA_HANDLE> out;
    for (int slot = 0; slot < net_state.table.high_water(); ++slot) {
        if (net_state.table.at(slot) != nullptr)
            out.push_back(net_state.table.handle_at(slot));
    }
    return out;
}

// A live connection's handle chosen by the input, else one that names none
// (never made, or closed since).
MEDIA_HANDLE pick_handle(fuzz::input& in)
{
    const std::vector<MEDIA_HANDLE> handles = live_handles();
    const std::uint32_t choice = in.take(1);
    if (handles.empty() || choice >= 0xF0)
        return static_cast<MEDIA_HANDLE>(in.take(4));
    return handles[choice % handles.size()];
}

std::string input_bytes(fuzz::input& in, std::uint32_t count)
{
    std::string bytes;
    for (std::uint32_t i = 0; i < count && in.rest_size() > 0; ++i)
        bytes += static_cast<char>(in.take(1));
    return bytes;
}

std::string length_word(std::uint32_t length)
{
    std::string word(4, '\0');
    for (int i = 0; i < 4; ++i)
        word[static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
    return word;
}

// Sends what the socket takes now, never waiting; the bytes count as sent
// whether or not they all went, so the bound on what the server took holds.
void send_now(peer& p, const std::string& bytes)
{
    p.sent += static_cast<std::int64_t>(bytes.size());
    p.client->send(bytes, 0);
}

// Puts bytes at the ring's write position, as the program fills a send ring.
void put(RINGBUF& r, const std::string& bytes)
{
    if (bytes.empty() || ReserveRingBuffer(static_cast<int>(bytes.size()), &r) != 0)
        return;
    for (const char c : bytes) {
        NormalizeRingBuffer(&r);
        r.data[r.write++] = static_cast<unsigned char>(c);
        ++r.held;
    }
    NormalizeRingBuffer(&r);
}

// Takes count bytes from the ring's read position, as the program reads
// its messages.
void take(RINGBUF& r, int count)
{
    if (r.capacity == 0 || count <= 0)
        return;
    count = std::min(count, r.held);
    r.read = static_cast<int>((static_cast<std::int64_t>(r.read) + count) % r.capacity);
    r.held -= count;
}

// One step of the script; true when the shares were all taken again by it.
bool step(fuzz::input& in, std::vector<peer>& peers, int port)
{
    const std::uint32_t what = in.take(1) % 16;
    peer* p = peers.empty() ? nullptr : &peers[in.take(1) % peers.size()];
    switch (what) {
    case 0:
        if (peers.size() < max_peers) {
            peer fresh;
            fresh.client = std::make_unique<loopback_client>(port);
            fresh.port = fresh.client->local_port();
            if (fresh.client->connected())
                peers.push_back(std::move(fresh));
        }
        return false;
    case 1:  // raw bytes of the input
        if (p != nullptr)
            send_now(*p, input_bytes(in, in.take(1) + 1));
        return false;
    case 2: {  // a message of any announced length, cut at any byte
        if (p == nullptr)
            return false;
        const std::uint32_t kind = in.take(1);
        const std::uint32_t length = kind < 0xC0 ? in.take(2) : kind < 0xF0 ? in.take(3) << 4 : in.take(4);
        const std::uint32_t whole = 4 + std::min(length, max_step_bytes);
        const std::uint32_t cut = std::min(in.take(3) % (whole + 1), whole);
        std::string bytes = length_word(length);
        bytes.resize(cut, 'm');
        send_now(*p, bytes);
        return false;
    }
    case 3:  // more body bytes, or a length word's rest
        if (p != nullptr)
            send_now(*p, std::string(std::min<std::uint32_t>(in.take(2) * 16 + in.take(1) % 4, max_step_bytes), 'b'));
        return false;
    case 4:
        if (p != nullptr)
            p->client->shutdown_write();
        return false;
    case 5:
    case 6:
        if (p != nullptr) {
            if (what == 5)
                p->client->reset();
            else
                p->client->close();
            peers.erase(peers.begin() + (p - peers.data()));
        }
        return false;
    case 7:
        if (p != nullptr)
            p->client->read_available(in.take(2) + 1);
        return false;
    case 8: {
        const bool sweep = (in.take(1) & 1) != 0;
        PumpNetworkMessages(sweep ? 1 : 0);
        return sweep;
    }
    case 9: RecvSocket(pick_handle(in)); return false;
    case 10: {
        const MEDIA_HANDLE handle = pick_handle(in);
        if (NETCONN* c = net_state.table.find(handle))
            put(c->send, std::string(std::min<std::uint32_t>(in.take(2) * 4, max_step_bytes), 's'));
        SendSocket(handle);
        return false;
    }
    case 11: {
        const MEDIA_HANDLE handle = pick_handle(in);
        if (NETCONN* c = net_state.table.find(handle))
            take(c->receive, static_cast<int>(in.take(3)));
        return false;
    }
    case 12: CloseNetWork(pick_handle(in)); return false;
    case 13: platform::headless::advance_clock(in.take(2)); return false;
    case 14: AcceptNetWork(); return false;
    default: net_state.pump_budget = static_cast<std::int32_t>(in.take(3)); return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_headless();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int port = 0;
    net_state.read_turn = 0;
    net_state.pump_budget = 0;
    if (media::core::start_network_for_test(port) != 0)
        return 0;
    fuzz::input in(data, size);
    std::vector<peer> peers;
    for (int i = 0; i < max_steps && in.rest_size() > 0; ++i)
        check_connections(peers, step(in, peers, port));
    // the peers go first, so the closes find nothing more to wait for
    peers.clear();
    TerminateNetWork();
    check(net_state.started == 0 && net_state.table.count() == 0 && net_state.held_total == 0);
    net_state.pump_budget = 0;
    return 0;
}
