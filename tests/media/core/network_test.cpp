// Network connections over loopback sockets: the calls before a start, accept
// and the handle scheme, framed receive and send, refused lengths, what all
// connections hold together, who is heard when the table is full, peer ends
// and the sweep, close, re-entry, the failures of accept and the end.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_folder.hpp"
#include "media/core/network.hpp"
#include "media/system/startup.hpp"
#include "support/loopback_client.hpp"

namespace {

using media::core::net_state;
using media::core::NETCONN;
using media_test::headless_media;
using media_test::seen_messages;
using support::framed;
using support::length_word;
using support::loopback_client;

// Counts the entries of /proc/self/fd, including any descriptor the listing itself holds while it
// runs. The tests only compare counts taken this same way, so that offset cancels out.
std::size_t open_descriptors()
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// The bytes a ring holds, from its read position on, across its wrap.
std::string held_bytes(const RINGBUF& r)
{
    // Starts at read and wraps modulo capacity: with capacity 1020, read 1017 and 7 bytes held, it
    // visits 1017, 1018, 1019, 0, 1, 2, 3.
    std::string out;
    for (int i = 0; i < r.held; ++i)
        out += static_cast<char>(r.data[(r.read + i) % r.capacity]);
    return out;
}

// Puts bytes into a ring as a program fills the send ring.
void put(RINGBUF& r, const std::string& bytes)
{
    // Room for every byte is reserved before any is stored. Normalising before each store and once
    // at the end keeps the positions inside the storage as the bytes cross its end; the wrap test
    // expects ten bytes put from 1006 in 1010 bytes of storage to leave write at 6.
    ASSERT_EQ(ReserveRingBuffer(static_cast<int>(bytes.size()), &r), 0);
    for (const char c : bytes) {
        NormalizeRingBuffer(&r);
        r.data[r.write++] = static_cast<unsigned char>(c);
        ++r.held;
    }
    NormalizeRingBuffer(&r);
}

// Empties a ring whose storage is capacity bytes, with both positions at at,
// so that the next bytes wrap after capacity - at of them.
void place(RINGBUF& r, int capacity, int at)
{
    // Relies on a request of capacity - 1000 bytes yielding storage of exactly capacity bytes. The
    // assert checks this for the 1020 and 1010 used below, before read and write are moved past
    // the reserved part with nothing held.
    ASSERT_EQ(ReserveRingBuffer(capacity - 1000, &r), 0);
    ASSERT_EQ(r.capacity, capacity);
    r.read = r.write = at;
    r.held = 0;
}

// The open-file limit raised to its hard limit while it lives, when that
// gives the descriptors a test needs; refused() says why not otherwise.
class descriptor_limit {
public:
    // Raises the soft limit all the way to the hard limit, not just to needed. Nothing is changed
    // when the limit cannot be read or the hard limit is finite and below needed. When setrlimit
    // fails, the reason is kept with strerror(errno).
    explicit descriptor_limit(rlim_t needed)
    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
            refused_ = "the open-file limit could not be read";
            return;
        }
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
            refused_ = "the open-file limit's hard limit (" + std::to_string(limit.rlim_max) + ") is below the " +
                       std::to_string(needed) + " descriptors this test needs";
            return;
        }
        saved_ = limit;
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            refused_ =
                std::string("the open-file limit could not be raised to its hard limit: ") + std::strerror(errno);
            return;
        }
        raised_ = true;
    }
    ~descriptor_limit()
    {
        // Only a raise that succeeded is undone, back to the saved soft and hard values.
        if (raised_)
            ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // Not copyable, so exactly one object restores the limit.
    descriptor_limit(const descriptor_limit&) = delete;
    descriptor_limit& operator=(const descriptor_limit&) = delete;

    const std::string& refused() const { return refused_; }

private:
    rlimit saved_{};
    bool raised_ = false;
    std::string refused_;
};

using NotStarted = headless_media;

// Before the network starts, receive, send, close and accept return -1, and the two pumps and
// terminate return 0, none of them logging or opening a descriptor. Only a socket notice writes a
// line.
TEST_F(NotStarted, EveryCallReturnsAtOnceAndNoDescriptorIsOpened)
{
    create_window();
    // Starts the log afresh after the window's creation lines, so read() sees only what follows.
    // The same call comes before each exact log comparison in these tests.
    OpenLogFile();
    const std::size_t descriptors = open_descriptors();
    struct call {
        const char* name;
        std::function<int()> run;
        int result;
    };
    // The handle the first connection gets once the network runs, as the next test expects, so
    // these calls meet a handle of the right shape and still refuse.
    const MEDIA_HANDLE first = 0x48000000;
    const call calls[] = {
        {"RecvSocket", [&] { return RecvSocket(first); }, -1},
        {"SendSocket", [&] { return SendSocket(first); }, -1},
        {"CloseNetWork", [&] { return CloseNetWork(first); }, -1},
        {"AcceptNetWork", [] { return AcceptNetWork(); }, -1},
        {"PumpNetworkMessages(1)", [] { return PumpNetworkMessages(1); }, 0},
        {"PumpNetworkMessages(0)", [] { return PumpNetworkMessages(0); }, 0},
        {"TerminateNetWork", [] { return TerminateNetWork(); }, 0},
    };
    for (const call& c : calls)
        EXPECT_EQ(c.run(), c.result) << c.name;
    EXPECT_EQ(read(), "") << "nothing is logged";
    EXPECT_EQ(open_descriptors(), descriptors);

    // a notice for a socket no connection owns, directly and as message 1285
    EXPECT_EQ(HandleSocketMessage(1, 7), 0);
    EXPECT_EQ(masked_log(), "#:通信エラー No.#\r\n");
    watch();
    // The same notice sent through the window queue reaches the watched procedure with wParam and
    // lParam unchanged, and adds a second identical line.
    media::core::post_message(WM_SOCKET_NOTIFY, 7, 32);
    PumpWindowMessages();
    EXPECT_NE(
        std::find(seen_messages().begin(), seen_messages().end(), media_test::seen_message{WM_SOCKET_NOTIFY, 7, 32}),
        seen_messages().end());
    EXPECT_EQ(masked_log(), "#:通信エラー No.#\r\n#:通信エラー No.#\r\n");
    EXPECT_EQ(open_descriptors(), descriptors);
}

class Network : public headless_media {
protected:
    // Each test gets a created window, a descriptor count taken before the listener exists (so
    // descriptors_ + 1 means the listener alone), and a started network whose listening port
    // start_network_for_test writes into port_.
    void SetUp() override
    {
        headless_media::SetUp();
        create_window();
        descriptors_ = open_descriptors();
        ASSERT_EQ(media::core::start_network_for_test(port_), 0);
        ASSERT_GT(port_, 0);
    }

    // A client connected and accepted by one pump of the main window; the
    // handle, or -1.
    MEDIA_HANDLE connect(std::unique_ptr<loopback_client>& client, int receive_buffer = 0)
    {
        client = std::make_unique<loopback_client>(port_, receive_buffer);
        // Returns -1 when the client cannot connect, when the one pump does not add exactly one
        // connection, or when no connection has the client's local port as its peer port. That
        // port is the only thing that tells loopback peers apart.
        if (!client->connected())
            return -1;
        const int before = net_state.table.count();
        PumpWindowMessages();
        if (net_state.table.count() != before + 1)
            return -1;
        // Walks the handle list from the node after first up to the sentinel last.
        for (HANDLENODE* n = net_state.first.next; n != &net_state.last; n = n->next) {
            const auto* c = static_cast<NETCONN*>(n->data);
            if (c->peer_port == client->local_port())
                return c->handle;
        }
        return -1;
    }

    // Null for a handle the table no longer holds, which is how the tests see that a connection
    // was swept.
    static NETCONN* conn(MEDIA_HANDLE handle) { return net_state.table.find(handle); }

    // Connects count more clients into peers, group at a time, each group
    // accepted by one pump of the main window; false when one could not
    // connect or was not accepted.
    bool connect_all(std::vector<std::unique_ptr<loopback_client>>& peers, int count, int group)
    {
        // Each group connects before its pump, and that one pump must add all of it: 1000 clients
        // in groups of 100 take ten pumps, each growing the table by 100.
        for (int at = 0; at < count; at += group) {
            const int before = net_state.table.count();
            const int n = std::min(group, count - at);
            for (int i = 0; i < n; ++i) {
                peers.push_back(std::make_unique<loopback_client>(port_));
                if (!peers.back()->connected())
                    return false;
            }
            PumpWindowMessages();
            if (net_state.table.count() != before + n)
                return false;
        }
        return true;
    }

    // The live connection of a client, or null.
    static const NETCONN* conn_of(const loopback_client& client)
    {
        for (HANDLENODE* n = net_state.first.next; n != &net_state.last; n = n->next) {
            const auto* c = static_cast<NETCONN*>(n->data);
            if (c->peer_port == client.local_port())
                return c;
        }
        return nullptr;
    }

    // Marks every connection failed and lets the sweep close them all.
    static void close_all()
    {
        // Walks slots up to high_water because freed slots can leave gaps. The error flag alone
        // makes the next pump's sweep close each connection.
        for (int slot = 0; slot < net_state.table.high_water(); ++slot)
            if (NETCONN* c = net_state.table.at(slot))
                c->error = 1;
        PumpWindowMessages();
    }

    std::size_t descriptors_ = 0;
    int port_ = 0;
};

TEST_F(Network, ConnectionsAreAcceptedAtTheNextPumpWithCountedHandles)
{
    std::unique_ptr<loopback_client> a, b;
    // The first handle has slot 0 and check 0 over the kind bits. The second, 0x48010001, has slot
    // 1 in the low bits and check 1 from bit 16 up, so the check number counts every creation.
    EXPECT_EQ(connect(a), 0x48000000);
    EXPECT_EQ(connect(b), 0x48010001);
    EXPECT_EQ(net_state.table.count(), 2);
    for (const auto* client : {a.get(), b.get()}) {
        const MEDIA_HANDLE h = client == a.get() ? 0x48000000 : 0x48010001;
        const NETCONN* c = conn(h);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->used, 1);
        EXPECT_EQ(c->framed, 1);
        EXPECT_EQ(c->auto_close, 1);
        EXPECT_EQ(c->handle, h);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->peer_address), 4), std::string("\x7F\0\0\x01", 4));
        EXPECT_EQ(c->peer_port, client->local_port());
    }
    // the listener and the two accepted sockets, beside the clients' own
    EXPECT_EQ(open_descriptors(), descriptors_ + 5);
}

TEST_F(Network, OnePumpAcceptsEveryPeerWaitingWhileSlotsAreFree)
{
    std::vector<std::unique_ptr<loopback_client>> clients;
    for (int i = 0; i < 5; ++i)
        clients.push_back(std::make_unique<loopback_client>(port_));
    OpenLogFile();
    PumpWindowMessages();
    ASSERT_EQ(net_state.table.count(), 5);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(net_state.table.handle_at(slot), slot | (slot << 16) | (HANDLEKIND_NETWORK << 27));
    EXPECT_EQ(read(), "") << "no failure logged when the waiting peers run out";

    // two slots left for three peers: two taken, the third refused once at
    // the next pump and taken when a slot frees
    for (int slot = 5; slot < media::core::NET_ACCEPT_SLOTS - 2; ++slot) {
        // Socketless records fill slots 5 up to NET_ACCEPT_SLOTS - 3, leaving two free slots for
        // three late clients.
        auto* c = static_cast<NETCONN*>(ManagedCalloc(sizeof(NETCONN), "test", 0));
        c->used = 1;
        c->socket = -1;
        c->connected = 1;
        c->handle = net_state.table.create(c);
    }
    std::vector<std::unique_ptr<loopback_client>> late;
    for (int i = 0; i < 3; ++i)
        late.push_back(std::make_unique<loopback_client>(port_));
    // The first pump takes two of the three late clients and fills the table without logging
    // anything.
    PumpWindowMessages();
    EXPECT_EQ(net_state.table.count(), media::core::NET_ACCEPT_SLOTS);
    EXPECT_EQ(read(), "");
    PumpWindowMessages();
    PumpWindowMessages();
    // Two more pumps with the third client still waiting produce one refusal line, not one per
    // pump.
    EXPECT_EQ(masked_log(), "#:空きソケットデータがなかったので accept を拒否しました \r\n");
    // Closing slot 2 frees it, and the next pump accepts the waiting third client into that slot.
    ASSERT_EQ(CloseNetWork(net_state.table.handle_at(2)), 0);
    PumpWindowMessages();
    ASSERT_NE(net_state.table.at(2), nullptr);
    const int last_port = net_state.table.at(2)->peer_port;
    EXPECT_TRUE(std::any_of(late.begin(), late.end(), [&](const auto& c) { return c->local_port() == last_port; }));
}

TEST_F(Network, FramedReceiveCollectsWholeMessages)
{
    // On the wire a message is a 4-byte length, low byte first as the send test's bytes show, then
    // the body. The ring keeps bodies only, never length words. held counts the bodies plus the
    // part of the current one, while received_total grows only when a message completes: after
    // "he" of a 5-byte message, held is 2 and the total still 0.
    struct after_pump {
        std::string held;    // the receive ring: complete messages and the part of the current one
        std::int64_t total;  // bytes of complete messages
    };
    struct receive_case {
        const char* name;
        std::vector<std::string> sends;  // one pump after each
        std::vector<after_pump> after;
    };
    // A one-character string holding NUL, because a "\0" literal would convert to an empty
    // std::string.
    const std::string zero(1, '\0');
    const receive_case cases[] = {
        {"one message", {framed("hello")}, {{"hello", 5}}},
        {"length, 2 bytes, 3 bytes", {length_word(5), "he", "llo"}, {{"", 0}, {"he", 0}, {"hello", 5}}},
        {"the length word split", {std::string("\x05\x00", 2), zero + zero + "hello"}, {{"", 0}, {"hello", 5}}},
        {"two messages in one send", {framed("abc") + framed("de")}, {{"abcde", 5}}},
        {"an empty message before another", {framed("") + framed("xy")}, {{"xy", 2}}},
        {"an empty message alone, then one", {framed(""), framed("z")}, {{"", 0}, {"z", 1}}},
        {"one byte a pump",
         {"\x02", zero, zero, zero, "a", "b"},
         {{"", 0}, {"", 0}, {"", 0}, {"", 0}, {"a", 0}, {"ab", 2}}},
    };
    // Each case uses a new connection and closes it at the end, so one case's partial state cannot
    // reach the next.
    for (const receive_case& rc : cases) {
        std::unique_ptr<loopback_client> client;
        const MEDIA_HANDLE h = connect(client);
        ASSERT_GE(h, 0) << rc.name;
        for (std::size_t i = 0; i < rc.sends.size(); ++i) {
            ASSERT_TRUE(client->send(rc.sends[i])) << rc.name;
            PumpWindowMessages();
            EXPECT_EQ(held_bytes(conn(h)->receive), rc.after[i].held) << rc.name << ", pump " << i;
            EXPECT_EQ(conn(h)->received_total, rc.after[i].total) << rc.name << ", pump " << i;
        }
        EXPECT_EQ(conn(h)->missing, 0) << rc.name;
        EXPECT_EQ(CloseNetWork(h), 0) << rc.name;
    }
}

// Waits at most 5 s for count bytes to wait on the socket.
bool arrived(int socket, int count)
{
    // Polls the socket's pending byte count up to 5000 times, each wait at most 1 ms of real time,
    // so it gives up after about 5 s; the virtual clock plays no part here.
    for (int i = 0; i < 5000; ++i) {
        int waiting = 0;
        if (::ioctl(socket, FIONREAD, &waiting) == 0 && waiting >= count)
            return true;
        pollfd p{socket, POLLIN, 0};
        ::poll(&p, 1, 1);
    }
    return false;
}

TEST_F(Network, OneReceiveTakesABatchOfMessagesAndTheNextPumpsTakeTheRest)
{
    std::unique_ptr<loopback_client> client;
    const MEDIA_HANDLE h = connect(client);
    ASSERT_GE(h, 0);
    const int batch = media::core::NET_RECEIVE_BATCH;
    const int count = 3 * batch + 5;
    std::string wire, bodies;
    for (int i = 0; i < count; ++i) {
        const std::string body = "m" + std::to_string(1000 + i);  // 5 bytes
        wire += framed(body);
        bodies += body;
    }
    ASSERT_TRUE(client->send(wire));
    // Waits until every byte is readable, so the batch counts do not depend on how the bytes were
    // split in transit.
    ASSERT_TRUE(arrived(conn(h)->socket, static_cast<int>(wire.size())));
    ASSERT_EQ(RecvSocket(h), 0);
    EXPECT_EQ(conn(h)->received_total, 5 * batch);
    // each pump's read notice takes one batch more
    for (int pump = 1; pump <= 4; ++pump) {
        PumpNetworkMessages(0);
        EXPECT_EQ(conn(h)->received_total, 5 * std::min(count, (pump + 1) * batch)) << "pump " << pump;
    }
    // The ring holds every body in order, with no length words between them.
    EXPECT_EQ(held_bytes(conn(h)->receive), bodies);
}

TEST_F(Network, TheReceiveRingGrowsWithTheBytesThatArrive)
{
    struct growth_case {
        const char* name;
        int announced;
        bool rest_follows;  // the rest of the body arrives, in pieces
    };
    const growth_case cases[] = {
        {"the limit announced, three bytes sent", media::core::NET_MESSAGE_LIMIT, false},
        {"4 MiB announced and sent", 4 << 20, true},
    };
    for (const growth_case& gc : cases) {
        std::unique_ptr<loopback_client> client;
        const MEDIA_HANDLE h = connect(client);
        ASSERT_GE(h, 0) << gc.name;
        std::string body(static_cast<std::size_t>(gc.rest_follows ? gc.announced : 3), '\0');
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>((i * 7) >> 3);
        ASSERT_TRUE(client->send(length_word(static_cast<std::uint32_t>(gc.announced)) + body.substr(0, 3)));
        // Pumps at most 100 times, until the three bytes sent are held.
        for (int i = 0; i < 100 && conn(h)->receive.held < 3; ++i)
            PumpNetworkMessages(0);
        EXPECT_EQ(held_bytes(conn(h)->receive), body.substr(0, 3)) << gc.name;
        // missing counts bytes announced but not yet arrived: announced - 3.
        EXPECT_EQ(conn(h)->missing, gc.announced - 3) << gc.name;
        EXPECT_LE(conn(h)->receive.capacity, 8192) << gc.name << ": storage for the bytes that came";
        if (!gc.rest_follows)
            continue;
        // pieces small enough to fit the socket's buffers, each taken before the next
        const std::size_t piece = 16 << 10;
        // After each 16 KiB piece the test pumps until the ring holds everything so far, then
        // allows storage of at most twice that plus 8192. For 4 MiB that is about 8 MiB, no more
        // than one doubling past the bytes held.
        for (std::size_t at = 3; at < body.size(); at += piece) {
            const std::size_t n = std::min(piece, body.size() - at);
            ASSERT_TRUE(client->send(body.substr(at, n))) << gc.name << " at " << at;
            for (int i = 0; i < 1000 && static_cast<std::size_t>(conn(h)->receive.held) < at + n; ++i)
                PumpNetworkMessages(0);
            ASSERT_EQ(static_cast<std::size_t>(conn(h)->receive.held), at + n) << gc.name;
            EXPECT_LE(conn(h)->receive.capacity, 2 * (at + n) + 8192) << gc.name << " at " << at;
        }
        EXPECT_EQ(conn(h)->missing, 0) << gc.name;
        // Once the message completes, received_total equals the announced size.
        EXPECT_EQ(conn(h)->received_total, gc.announced) << gc.name;
        EXPECT_TRUE(held_bytes(conn(h)->receive) == body) << gc.name;
    }
}

TEST_F(Network, ReceiveAndSendWrapAroundTheRingsEnd)
{
    std::unique_ptr<loopback_client> client;
    const MEDIA_HANDLE h = connect(client);
    ASSERT_GE(h, 0);
    // three bytes fit before the end of the receive ring, the rest wraps
    place(conn(h)->receive, 1020, 1017);
    // "wrapped" is 7 bytes: 3 go to positions 1017 to 1019 and 4 wrap to 0 to 3, leaving write at
    // 4. The length word is not stored.
    ASSERT_TRUE(client->send(framed("wrapped")));
    ASSERT_EQ(RecvSocket(h), 0);
    EXPECT_EQ(conn(h)->receive.write, 4);
    EXPECT_EQ(held_bytes(conn(h)->receive), "wrapped");

    // 4 bytes fit after 1006 in 1010 bytes of storage, and the other 6 wrap to positions 0 to 5,
    // as the assert on write checks.
    place(conn(h)->send, 1010, 1006);
    put(conn(h)->send, "0123456789");
    ASSERT_EQ(conn(h)->send.write, 6);
    ASSERT_EQ(SendSocket(h), 0);
    // 14 bytes arrive: a 4-byte length of 10, then the ten bytes read back across the wrap.
    EXPECT_EQ(client->read(14), framed("0123456789"));
    EXPECT_EQ(conn(h)->send.held, 0);
}

TEST_F(Network, SendFramesTheSendRing)
{
    std::unique_ptr<loopback_client> client;
    const MEDIA_HANDLE h = connect(client);
    ASSERT_GE(h, 0);
    // SendSocket sends everything the ring holds as one framed message, 4 + 5 = 9 bytes, then
    // empties the ring and clears send_left.
    put(conn(h)->send, "world");
    EXPECT_EQ(SendSocket(h), 0);
    EXPECT_EQ(client->read(9), std::string("\x05\0\0\0world", 9));
    EXPECT_EQ(conn(h)->send.held, 0);
    EXPECT_EQ(conn(h)->send_left, 0);
    // an empty ring sends nothing, not even a length
    EXPECT_EQ(SendSocket(h), 0);
    // After the send of an empty ring, the client has no bytes waiting at all.
    EXPECT_EQ(client->read_available(), "");
}

TEST_F(Network, ALargeSendFollowsThroughWriteNoticesAsTheClientReads)
{
    std::unique_ptr<loopback_client> client;
    // A 64 KiB client receive buffer stops the first SendSocket from pushing all 8 MiB. The call
    // still returns 0 and keeps the rest held.
    const MEDIA_HANDLE h = connect(client, 64 * 1024);
    ASSERT_GE(h, 0);
    const int size = 8 << 20;
    std::string body(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        body[static_cast<std::size_t>(i)] = static_cast<char>((i * 131) >> 7);
    put(conn(h)->send, body);
    ASSERT_EQ(SendSocket(h), 0);
    // the client has not read: only part of it went
    EXPECT_GT(conn(h)->send.held, 0);
    EXPECT_LT(conn(h)->send.held, size);
    const std::string expected = framed(body);
    std::string got;
    // only pumps from here: the write notices carry the rest
    for (int i = 0; i < 200000 && got.size() < expected.size(); ++i) {
        // Takes whatever has arrived, waits up to 10 ms for one byte when nothing has, then pumps
        // once. The loop ends when the 8 MiB and its 4-byte length are all in, or after 200000
        // turns.
        const std::string part = client->read_available();
        got += part;
        if (part.empty())
            got += client->read(1, 10);  // waits on the socket, at most 10 ms
        PumpNetworkMessages(0);
    }
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the bytes arrived out of order or changed";
    // Both counters back at 0 show that the pumps alone finished the send.
    EXPECT_EQ(conn(h)->send.held, 0);
    EXPECT_EQ(conn(h)->send_left, 0);
}

TEST_F(Network, RefusedLengthsMarkTheErrorAndTheSweepClosesTheConnection)
{
    struct refused_case {
        const char* name;
        std::uint32_t length;
        int failing_heap_requests;  // the ring's own allocation fails
    };
    const refused_case cases[] = {
        {"-1", 0xFFFFFFFFu, 0},
        {"-16", 0xFFFFFFF0u, 0},
        {"the lowest negative", 0x80000000u, 0},
        {"too large for a block", 0x7FFFFFF0u, 0},
        {"one past the 64 MiB limit", (64u << 20) + 1, 0},
        {"an allocation that fails", 5, 1},
    };
    for (const refused_case& rc : cases) {
        std::unique_ptr<loopback_client> client;
        const MEDIA_HANDLE h = connect(client);
        ASSERT_GE(h, 0) << rc.name;
        // Block count taken before the receive, because a refused length must leave no allocation
        // behind.
        const int blocks = media::core::alloc_state.count;
        ASSERT_TRUE(client->send(length_word(rc.length) + "abcde")) << rc.name;
        // Armed after the send and before the receive, so the connection's record made at accept
        // is already in place. It is reset to 0 right after, so nothing later fails.
        media::core::fail_next_heap_requests(rc.failing_heap_requests);
        OpenLogFile();
        // The refusal returns -1 and sets error. From then on, receive and send refuse, each
        // logging a line that names the function.
        EXPECT_EQ(RecvSocket(h), -1) << rc.name;
        media::core::fail_next_heap_requests(0);
        EXPECT_EQ(conn(h)->error, 1) << rc.name;
        EXPECT_EQ(media::core::alloc_state.count, blocks) << rc.name;
        EXPECT_EQ(RecvSocket(h), -1) << rc.name;
        EXPECT_EQ(SendSocket(h), -1) << rc.name;
        char line[200];
        std::snprintf(line, sizeof line,
                      "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)\r\n",
                      static_cast<std::int32_t>(rc.length));
        const std::string log = read();
        // Searched with find, because other lines can come before and after it.
        EXPECT_NE(log.find(line), std::string::npos) << rc.name << "\n" << log;
        EXPECT_NE(log.find("このネットワークハンドルにはエラーが発生しています in RecvSocket\r\n"), std::string::npos)
            << rc.name;
        EXPECT_NE(log.find("このネットワークハンドルにはエラーが発生しています in SendSocket\r\n"), std::string::npos)
            << rc.name;
        // the sweep closes it
        EXPECT_EQ(PumpNetworkMessages(1), 0);
        // PumpNetworkMessages(1) runs the sweep: the handle goes stale, the table empties and the
        // client sees its connection end.
        EXPECT_EQ(conn(h), nullptr) << rc.name;
        EXPECT_EQ(net_state.table.count(), 0) << rc.name;
        EXPECT_TRUE(client->wait_for_end()) << rc.name;
    }
    // a connection after them all still works
    std::unique_ptr<loopback_client> client;
    const MEDIA_HANDLE h = connect(client);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(client->send(framed("ok")));
    PumpWindowMessages();
    EXPECT_EQ(held_bytes(conn(h)->receive), "ok");
    // The listener, the accepted socket and the client make 3 over the baseline.
    EXPECT_EQ(open_descriptors(), descriptors_ + 3);
}

TEST_F(Network, EveryCompleteMessageArrivesWithinAFewPumpsWhateverTheOthersDo)
{
    struct busy_case {
        const char* name;
        int peers;  // connected before the good peer, so that their sockets come first
        std::function<void(loopback_client&)> start;      // what each sends at once
        std::function<void(loopback_client&)> each_pump;  // and before every pump
    };
    std::string chatter;
    for (int i = 0; i < 4000; ++i)
        chatter += framed("12345");
    const std::string piece(64 << 10, 's');
    const busy_case cases[] = {
        {"20 peers holding 2 bytes of a length word", 20,
         [](loopback_client& c) { ASSERT_TRUE(c.send(std::string("\x05\x00", 2))); }, [](loopback_client&) {}},
        {"a peer streaming an 8 MiB message in 64 KiB pieces", 1,
         [&](loopback_client& c) { ASSERT_TRUE(c.send(length_word(8 << 20) + piece)); },
         [&](loopback_client& c) { ASSERT_TRUE(c.send(piece)); }},
        {"a peer that sent 4,000 short messages", 1, [&](loopback_client& c) { ASSERT_TRUE(c.send(chatter)); },
         [](loopback_client&) {}},
    };
    for (const busy_case& bc : cases) {
        std::vector<std::unique_ptr<loopback_client>> busy(static_cast<std::size_t>(bc.peers));
        std::vector<MEDIA_HANDLE> handles;
        for (auto& peer : busy) {
            handles.push_back(connect(peer));
            ASSERT_GE(handles.back(), 0) << bc.name;
            bc.start(*peer);
        }
        std::unique_ptr<loopback_client> good;
        const MEDIA_HANDLE h = connect(good);
        ASSERT_GE(h, 0) << bc.name;
        ASSERT_TRUE(good->send(framed("hello"))) << bc.name;
        int pumps = 0;
        // each_pump runs before every pump, so the streaming peer keeps its socket busy the whole
        // time.
        while (pumps < 10 && conn(h)->received_total == 0) {
            for (auto& peer : busy)
                bc.each_pump(*peer);
            PumpWindowMessages();
            ++pumps;
        }
        EXPECT_EQ(held_bytes(conn(h)->receive), "hello") << bc.name << ", after " << pumps << " pumps";
        // the sweep closes them without waiting for the messages they hold back
        for (const MEDIA_HANDLE b : handles)
            conn(b)->error = 1;
        conn(h)->error = 1;
        // One pump's sweep closes every flagged connection, including those holding part of a
        // message.
        PumpWindowMessages();
        ASSERT_EQ(net_state.table.count(), 0) << bc.name;
    }
}

TEST_F(Network, AThousandPeersClosingAtOnceAreAllSwept)
{
    const int peers = 1000;
    // Two descriptors per peer (the client and the accepted socket) plus 64 spare; the test is
    // skipped when the hard limit cannot provide them.
    const descriptor_limit limit(descriptors_ + 2 * peers + 64);
    if (!limit.refused().empty())
        GTEST_SKIP() << limit.refused();

    // a hundred at a time, each hundred accepted by one pump
    std::vector<std::unique_ptr<loopback_client>> clients;
    for (int group = 0; group < peers / 100; ++group) {
        for (int i = 0; i < 100; ++i) {
            clients.push_back(std::make_unique<loopback_client>(port_));
            ASSERT_TRUE(clients.back()->connected());
        }
        PumpWindowMessages();
        ASSERT_EQ(net_state.table.count(), 100 * (group + 1));
    }
    // a message each, received and left unread, then all end at once
    for (auto& client : clients)
        ASSERT_TRUE(client->send(framed("bye")));
    // One pump takes all 1000 "bye" messages before the clients close.
    PumpWindowMessages();
    for (auto& client : clients)
        client->close();
    // Up to five pumps carry the end notices and sweeps; afterwards only the listener's descriptor
    // remains.
    for (int i = 0; i < 5 && net_state.table.count() > 0; ++i)
        PumpWindowMessages();
    EXPECT_EQ(net_state.table.count(), 0);
    EXPECT_EQ(open_descriptors(), descriptors_ + 1) << "the listener alone";

    // the descriptors handed out again reach their new connections alone
    std::unique_ptr<loopback_client> a, b;
    // The new connections may get descriptor numbers the closed ones had. The message sent to b
    // must reach b alone, and a's ring must stay empty.
    const MEDIA_HANDLE ha = connect(a), hb = connect(b);
    ASSERT_GE(ha, 0);
    ASSERT_GE(hb, 0);
    ASSERT_TRUE(b->send(framed("to b")));
    PumpWindowMessages();
    EXPECT_EQ(held_bytes(conn(ha)->receive), "");
    EXPECT_EQ(held_bytes(conn(hb)->receive), "to b");
}

TEST_F(Network, AConnectionHoldingTooMuchUnreadIsClosedWithItsLogLine)
{
    const int cap = media::core::NET_HOLD_LIMIT;
    ASSERT_GE(cap, media::core::NET_MESSAGE_LIMIT);
    struct hold_case {
        const char* name;
        int unread;  // bytes of earlier messages the program has not taken from the ring
        int size;    // of the next message
        bool refused;
    };
    const hold_case cases[] = {
        {"a message that fills the ring to the limit", cap - 10, 10, false},
        {"one byte more", cap - 10, 11, true},
        {"an empty message into a full ring", cap, 0, false},
        {"a one-byte message into a full ring", cap, 1, true},
    };
    for (const hold_case& hc : cases) {
        std::unique_ptr<loopback_client> client;
        const MEDIA_HANDLE h = connect(client);
        ASSERT_GE(h, 0) << hc.name;
        RINGBUF& ring = conn(h)->receive;
        // Unread bytes are simulated: room is reserved, then write and held are set as if unread
        // bytes had arrived from read position 0.
        ASSERT_EQ(ReserveRingBuffer(hc.unread, &ring), 0) << hc.name;
        ring.write = ring.held = hc.unread;
        ASSERT_TRUE(client->send(framed(std::string(static_cast<std::size_t>(hc.size), 'x')))) << hc.name;
        OpenLogFile();
        PumpWindowMessages();
        char line[200];
        std::snprintf(line, sizeof line,
                      "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)\r\n", hc.size);
        // An accepted message adds its size to held and logs nothing; the case then closes the
        // connection before the next one.
        if (!hc.refused) {
            EXPECT_EQ(conn(h)->error, 0) << hc.name;
            EXPECT_EQ(conn(h)->receive.held, hc.unread + hc.size) << hc.name;
            EXPECT_EQ(read(), "") << hc.name;
            ASSERT_EQ(CloseNetWork(h), 0) << hc.name;
            continue;
        }
        // A refused message logs the line with its size, the following pump sweeps the connection,
        // and the client sees its end.
        EXPECT_NE(read().find(line), std::string::npos) << hc.name << "\n" << read();
        PumpWindowMessages();  // its sweep
        EXPECT_EQ(conn(h), nullptr) << hc.name;
        EXPECT_TRUE(client->wait_for_end()) << hc.name;
    }

    // the same through the socket: 4 MiB messages until the limit is reached,
    // the ring's storage doubling as they come but never far past the limit
    std::unique_ptr<loopback_client> client;
    const MEDIA_HANDLE h = connect(client);
    ASSERT_GE(h, 0);
    // If cap is 64 MiB, 16 of these 4 MiB messages fit and the 17th is refused.
    const std::string body(4 << 20, 'm');
    const std::size_t chunk = 16 << 10;  // fits the sockets' buffers, taken by the pump after it
    OpenLogFile();
    int messages = 0;
    int largest = 0;
    // The bound of cap / body + 1 messages stops the loop even if no refusal comes; otherwise it
    // ends as soon as the connection fails or goes. messages is incremented after the refused
    // message's chunks, so the refused one is counted.
    for (; messages <= cap / static_cast<int>(body.size()) && conn(h) != nullptr && conn(h)->error == 0; ++messages) {
        const std::string wire = framed(body);
        for (std::size_t at = 0; at < wire.size() && conn(h) != nullptr && conn(h)->error == 0; at += chunk) {
            ASSERT_TRUE(client->send(wire.substr(at, chunk))) << "message " << messages << " at " << at;
            PumpNetworkMessages(0);
            if (conn(h) != nullptr)
                largest = std::max(largest, conn(h)->receive.capacity);
        }
    }
    EXPECT_EQ(messages, cap / static_cast<int>(body.size()) + 1) << "the messages that fit, and the one refused";
    ASSERT_NE(conn(h), nullptr);
    EXPECT_EQ(conn(h)->error, 1);
    // received_total equal to cap means the messages that fit filled the limit exactly.
    EXPECT_EQ(conn(h)->received_total, cap);
    // Doubling storage is held to within a page of the limit rather than jumping to twice the
    // limit.
    EXPECT_LE(largest, cap + 4096);
    char line[200];
    std::snprintf(line, sizeof line,
                  "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)\r\n",
                  static_cast<int>(body.size()));
    EXPECT_NE(read().find(line), std::string::npos) << read();
    PumpWindowMessages();
    EXPECT_EQ(conn(h), nullptr);
}

// The refusal's log line for a message of size bytes.
std::string refusal_line(std::int64_t size)
{
    // Builds the same refusal line the earlier tests build inline, with the size passed through %d
    // as an int.
    char line[200];
    std::snprintf(line, sizeof line,
                  "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)\r\n",
                  static_cast<int>(size));
    return line;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Each search starts one past the last match, so overlapping matches are each counted.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(Network, AMessagePastWhatAllConnectionsHoldTogetherIsRefused)
{
    const std::int64_t total = media::core::NET_TOTAL_HOLD_LIMIT;
    const int cap = media::core::NET_HOLD_LIMIT;
    const int reserve = media::core::NET_RECEIVE_RESERVE;
    struct total_case {
        const char* name;
        std::int64_t held;  // unread in the rings of other connections, cap bytes each at most
        int announced;      // the rest of a message another connection has begun
        int size;           // of the next message
        bool refused;
    };
    const total_case cases[] = {
        {"a message that fills the total", total - 10, 0, 10, false},
        {"one byte more", total - 10, 0, 11, true},
        {"an empty message with the total held", total, 0, 0, false},
        {"a message begun elsewhere counts its reserve", total - reserve - 10, 1 << 20, 11, true},
        {"but not the rest it announced", total - (1 << 20) - 10, 1 << 20, 11, false},
        {"a short message begun elsewhere counts whole", total - 100 - 10, 100, 11, true},
    };
    for (const total_case& tc : cases) {
        // Enough other connections to spread held at up to cap each, ceil(total / cap), plus one
        // more. The last of them carries the begun message through missing.
        std::vector<std::unique_ptr<loopback_client>> others(static_cast<std::size_t>((total + cap - 1) / cap + 1));
        std::vector<MEDIA_HANDLE> handles;
        std::int64_t left = tc.held;
        for (auto& other : others) {
            handles.push_back(connect(other));
            ASSERT_GE(handles.back(), 0) << tc.name;
            // Fills each connection with at most cap, in order, until held is spread out.
            const int unread = static_cast<int>(std::min<std::int64_t>(left, cap));
            if (unread > 0) {
                RINGBUF& ring = conn(handles.back())->receive;
                ASSERT_EQ(ReserveRingBuffer(unread, &ring), 0) << tc.name;
                ring.write = ring.held = unread;
                left -= unread;
            }
        }
        ASSERT_EQ(left, 0) << tc.name;
        // Set directly, so the last other connection has begun a message whose announced bytes are
        // still to come.
        conn(handles.back())->missing = tc.announced;
        std::unique_ptr<loopback_client> client;
        const MEDIA_HANDLE h = connect(client);
        ASSERT_GE(h, 0) << tc.name;
        ASSERT_TRUE(client->send(framed(std::string(static_cast<std::size_t>(tc.size), 'x')))) << tc.name;
        OpenLogFile();
        PumpWindowMessages();
        EXPECT_EQ(conn(h)->error, tc.refused ? 1 : 0) << tc.name;
        EXPECT_EQ(read().find(refusal_line(tc.size)) != std::string::npos, tc.refused) << tc.name << "\n" << read();
        // A refused message leaves the new connection's ring empty.
        EXPECT_EQ(conn(h)->receive.held, tc.refused ? 0 : tc.size) << tc.name;
        // held_total never passes the total, whether the message was refused or not.
        EXPECT_LE(net_state.held_total, total) << tc.name;
        // the sweep closes them all without waiting for the message begun
        for (const MEDIA_HANDLE other : handles)
            conn(other)->error = 1;
        conn(h)->error = 1;
        PumpWindowMessages();
        ASSERT_EQ(net_state.table.count(), 0) << tc.name;
        // After the sweep held_total is back at 0, so closing a connection gives back everything
        // it was counted for.
        EXPECT_EQ(net_state.held_total, 0) << tc.name;
    }
}

TEST_F(Network, EightPeersSendingSixtyMiBEachHoldNoMoreThanTheTotal)
{
    const int body = 60 << 20;
    // The total must hold exactly four 60 MiB messages, so of eight peers sending one each in
    // turn, four fit and four are refused.
    const int held_at_most = static_cast<int>(media::core::NET_TOTAL_HOLD_LIMIT / body);
    ASSERT_EQ(held_at_most, 4);
    std::vector<std::unique_ptr<loopback_client>> peers(8);
    std::vector<MEDIA_HANDLE> handles;
    for (auto& peer : peers) {
        handles.push_back(connect(peer));
        ASSERT_GE(handles.back(), 0);
    }
    // one peer after another, in pieces the sockets' buffers take, each taken
    // by the pumps after it, until the message is in or its connection gone
    const std::string piece(64 << 10, 'p');
    OpenLogFile();
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const MEDIA_HANDLE h = handles[i];
        ASSERT_TRUE(peers[i]->send(length_word(body))) << "peer " << i;
        // Sends one piece, then pumps up to 1000 times until the ring catches up. Stops when the
        // body is all sent, or when the connection failed or went.
        for (int sent = 0; conn(h) != nullptr && conn(h)->error == 0 && sent < body;) {
            const int n = std::min(static_cast<int>(piece.size()), body - sent);
            ASSERT_TRUE(peers[i]->send(piece.substr(0, static_cast<std::size_t>(n)))) << "peer " << i << " at " << sent;
            sent += n;
            for (int k = 0; k < 1000 && conn(h) != nullptr && conn(h)->error == 0 && conn(h)->receive.held < sent; ++k)
                PumpNetworkMessages(1);
        }
        // One more pump with the sweep, so a refused peer is closed before the next peer starts.
        PumpNetworkMessages(1);
    }
    std::int64_t held = 0;
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const NETCONN* c = conn(handles[i]);
        if (static_cast<int>(i) < held_at_most) {
            ASSERT_NE(c, nullptr) << "peer " << i;
            EXPECT_EQ(c->received_total, body) << "peer " << i;
            held += c->receive.held;
        } else {
            EXPECT_EQ(c, nullptr) << "peer " << i << ": refused and swept";
            EXPECT_TRUE(peers[i]->wait_for_end()) << "peer " << i;
        }
    }
    EXPECT_EQ(held, std::int64_t{held_at_most} * body);
    EXPECT_EQ(net_state.held_total, held);
    EXPECT_LE(net_state.held_total, media::core::NET_TOTAL_HOLD_LIMIT);
    // One refusal line for each refused peer: four.
    EXPECT_EQ(occurrences(read(), refusal_line(body)), peers.size() - static_cast<std::size_t>(held_at_most));

    // a further message, one byte past the room left, from a peer holding
    // nothing, is refused the same way
    const std::int64_t room = media::core::NET_TOTAL_HOLD_LIMIT - held;
    std::unique_ptr<loopback_client> further;
    const MEDIA_HANDLE h = connect(further);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(further->send(length_word(static_cast<std::uint32_t>(room + 1))));
    PumpWindowMessages();
    EXPECT_EQ(conn(h)->error, 1);
    EXPECT_NE(read().find(refusal_line(room + 1)), std::string::npos) << read();
    PumpWindowMessages();
    EXPECT_EQ(conn(h), nullptr);
    // The refused connection leaves held_total unchanged.
    EXPECT_EQ(net_state.held_total, held);
}

TEST_F(Network, TwoPeersAnnouncingWhatFitsAreHeldToTheTotalAsTheirBytesArrive)
{
    const std::int64_t total = media::core::NET_TOTAL_HOLD_LIMIT;
    const int cap = media::core::NET_HOLD_LIMIT;
    const int reserve = media::core::NET_RECEIVE_RESERVE;
    const int body = 60 << 20;
    // three connections hold 192 MiB unread, leaving 64 MiB: room for either
    // message announced, not for both
    std::vector<std::unique_ptr<loopback_client>> others(3);
    std::vector<MEDIA_HANDLE> handles;
    for (auto& other : others) {
        handles.push_back(connect(other));
        ASSERT_GE(handles.back(), 0);
        RINGBUF& ring = conn(handles.back())->receive;
        ASSERT_EQ(ReserveRingBuffer(cap, &ring), 0);
        ring.write = ring.held = cap;
    }
    PumpWindowMessages();  // its sweep counts them
    const std::int64_t others_held = std::int64_t{3} * cap;
    ASSERT_EQ(net_state.held_total, others_held);

    // both announce first, and each passes at its announcement
    std::vector<std::unique_ptr<loopback_client>> peers(2);
    std::vector<MEDIA_HANDLE> peer_handles;
    for (auto& peer : peers) {
        peer_handles.push_back(connect(peer));
        ASSERT_GE(peer_handles.back(), 0);
    }
    OpenLogFile();
    for (std::size_t i = 0; i < peers.size(); ++i) {
        ASSERT_TRUE(peers[i]->send(length_word(body))) << "peer " << i;
        // Each announcement passes, with error still 0 and missing at the full 60 MiB, because an
        // announced rest counts only up to the reserve.
        PumpNetworkMessages(1);
        ASSERT_EQ(conn(peer_handles[i])->error, 0) << "peer " << i << "\n" << read();
        ASSERT_EQ(conn(peer_handles[i])->missing, body) << "peer " << i;
    }

    // then each sends its bytes, one after the other, in pieces the sockets'
    // buffers take, until its message is in or its connection failed
    const std::string piece(64 << 10, 'p');
    std::int64_t most = 0;
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const MEDIA_HANDLE h = peer_handles[i];
        for (int sent = 0; conn(h) != nullptr && conn(h)->error == 0 && sent < body;) {
            ASSERT_TRUE(peers[i]->send(piece)) << "peer " << i << " at " << sent;
            sent += static_cast<int>(piece.size());
            for (int k = 0; k < 1000 && conn(h) != nullptr && conn(h)->error == 0 && conn(h)->receive.held < sent;
                 ++k) {
                PumpNetworkMessages(1);
                // The highest held_total seen between pumps, which may pass the total by at most
                // the reserve.
                most = std::max(most, net_state.held_total);
            }
        }
    }
    // the first message is in; the second is refused once its bytes reach the
    // room left, the total past its limit by no more than its reserve
    EXPECT_LE(most, total + reserve);
    EXPECT_EQ(conn(peer_handles[0])->received_total, body);
    EXPECT_EQ(conn(peer_handles[0])->error, 0);
    ASSERT_NE(conn(peer_handles[1]), nullptr);
    EXPECT_EQ(conn(peer_handles[1])->error, 1);
    // The second peer is refused once its bytes reach the room left: with the 64 MiB the comment
    // above leaves, that is 64 - 60 = 4 MiB held.
    EXPECT_EQ(conn(peer_handles[1])->receive.held, total - others_held - body);
    EXPECT_EQ(occurrences(read(), refusal_line(body)), 1u) << read();
    PumpWindowMessages();  // its sweep
    EXPECT_EQ(conn(peer_handles[1]), nullptr);
    EXPECT_TRUE(peers[1]->wait_for_end());
    // After its sweep, held_total is the others' bytes plus the first peer's body.
    EXPECT_EQ(net_state.held_total, others_held + body);

    close_all();
    ASSERT_EQ(net_state.table.count(), 0);
    EXPECT_EQ(net_state.held_total, 0);
}

// Peers that keep a message coming a byte every 4 s of the virtual clock (or
// not at all): the clock moves by step at a time, a pump of the main window
// after each move.
class trickling_peers {
public:
    explicit trickling_peers(bool trickle) : trickle_(trickle) {}

    // Moves the clock by ms; false when a peer's byte could not be sent.
    bool run(std::uint32_t ms, std::uint32_t step)
    {
        // Each turn moves the clock by step and pumps once. A byte goes to every client whenever
        // since_ reaches next_, so run(12000, 500) sends at 4000, 8000 and 12000 ms, three bytes
        // per client. since_ and next_ persist between calls, so later calls keep the same 4 s
        // schedule.
        for (std::uint32_t t = 0; t < ms; t += step) {
            platform::headless::advance_clock(step);
            since_ += step;
            if (trickle_ && since_ >= next_) {
                next_ += 4000;
                for (auto& c : clients)
                    if (!c->send("t"))
                        return false;
            }
            PumpWindowMessages();
        }
        return true;
    }

    // Public so that connect_all can fill it directly.
    std::vector<std::unique_ptr<loopback_client>> clients;

private:
    bool trickle_;
    std::uint32_t since_ = 0;
    std::uint32_t next_ = 4000;
};

TEST_F(Network, PeersThatAnnounceLongMessagesAndSendLittleLeaveTheTotalToOthers)
{
    const int reserve = media::core::NET_RECEIVE_RESERVE;
    struct announce_case {
        const char* name;
        int peers;
        bool trickle;
    };
    const announce_case cases[] = {
        {"4 peers announcing 64 MiB, then a byte every 4 s", 4, true},
        {"1,000 peers announcing 64 MiB, then nothing", 1000, false},
    };
    // One limit sized for the larger case, 1000 peers, covers both cases.
    const descriptor_limit limit(descriptors_ + 2 * 1000 + 64);
    if (!limit.refused().empty())
        GTEST_SKIP() << limit.refused();
    for (const announce_case& ac : cases) {
        trickling_peers peers(ac.trickle);
        ASSERT_TRUE(connect_all(peers.clients, ac.peers, 100)) << ac.name;
        for (auto& peer : peers.clients)
            ASSERT_TRUE(peer->send(length_word(media::core::NET_MESSAGE_LIMIT))) << ac.name;
        OpenLogFile();
        ASSERT_TRUE(peers.run(12000, 500)) << ac.name;
        // every one is held, at its reserve and the bytes it sent
        EXPECT_EQ(net_state.table.count(), ac.peers) << ac.name;
        EXPECT_LE(net_state.held_total, std::int64_t{ac.peers} * (reserve + 3)) << ac.name;
        EXPECT_EQ(read().find("リングバッファのリサイズに失敗しました"), std::string::npos) << ac.name << "\n"
                                                                                            << read();

        // a good peer is served within a second, while they go on
        std::unique_ptr<loopback_client> good;
        const MEDIA_HANDLE h = connect(good);
        ASSERT_GE(h, 0) << ac.name;
        ASSERT_TRUE(good->send(framed("hello"))) << ac.name;
        // Virtual clock time. Each run(10, 10) moves it 10 ms, so 100 turns span the 1000 ms in
        // which the peer must be served.
        const int start = GetTickMillis();
        PumpWindowMessages();
        for (int i = 0; i < 100 && conn(h) != nullptr && conn(h)->received_total == 0; ++i)
            ASSERT_TRUE(peers.run(10, 10)) << ac.name;
        ASSERT_NE(conn(h), nullptr) << ac.name << ": refused\n" << read();
        EXPECT_EQ(held_bytes(conn(h)->receive), "hello") << ac.name;
        EXPECT_LE(GetTickMillis() - start, 1000) << ac.name;
        close_all();
        ASSERT_EQ(net_state.table.count(), 0) << ac.name;
        EXPECT_EQ(net_state.held_total, 0) << ac.name;
    }
}

TEST_F(Network, AFullTableOfPeersSendingAByteEvery4SecondsGivesASlotToANewPeer)
{
    const int slots = media::core::NET_ACCEPT_SLOTS;
    const descriptor_limit limit(descriptors_ + 2 * slots + 64);
    if (!limit.refused().empty())
        GTEST_SKIP() << limit.refused();
    // 16 KiB messages, so that the whole table's fit the total at once
    trickling_peers peers(true);
    // Groups of 512 clients, each group accepted by one pump.
    ASSERT_TRUE(connect_all(peers.clients, slots, 512));
    for (auto& peer : peers.clients)
        ASSERT_TRUE(peer->send(length_word(16 << 10)));
    ASSERT_TRUE(peers.run(12000, 500));
    ASSERT_EQ(net_state.table.count(), slots);
    for (int slot = 0; slot < slots; ++slot)
        ASSERT_EQ(net_state.table.at(slot)->receive.held, 3) << "slot " << slot;

    OpenLogFile();
    loopback_client good(port_);
    ASSERT_TRUE(good.connected());
    ASSERT_TRUE(good.send(framed("hello")));
    const int start = GetTickMillis();
    PumpWindowMessages();
    // Served means the good peer's connection exists and has completed a message.
    const auto served = [&] { return conn_of(good) != nullptr && conn_of(good)->received_total > 0; };
    for (int i = 0; i < 100 && !served(); ++i)
        ASSERT_TRUE(peers.run(10, 10));
    ASSERT_TRUE(served()) << read();
    EXPECT_EQ(held_bytes(conn_of(good)->receive), "hello");
    EXPECT_LE(GetTickMillis() - start, 1000);
    EXPECT_EQ(net_state.table.count(), slots);
    EXPECT_NE(masked_log().find("#:空きソケットデータがなかったので # ミリ秒受信のなかった接続を閉じました\r\n"),
              std::string::npos)
        << read();
    close_all();
    ASSERT_EQ(net_state.table.count(), 0);
}

TEST_F(Network, APumpReceivesItsBudgetAcrossConnectionsEachTakingItsTurn)
{
    // a small budget, so that peers the sockets' buffers hold outrun it
    const int budget = 4 << 10;
    // Written straight into the network state, in place of its usual budget.
    net_state.pump_budget = budget;
    std::vector<std::unique_ptr<loopback_client>> peers(8);
    std::vector<MEDIA_HANDLE> handles;
    for (auto& peer : peers) {
        handles.push_back(connect(peer));
        ASSERT_GE(handles.back(), 0);
    }
    // every peer sends a 1 KiB message before each pump: twice what a pump takes
    const std::string message = framed(std::string(1020, 'b'));
    const auto all_held = [&] {
        std::int64_t sum = 0;
        for (const MEDIA_HANDLE h : handles)
            sum += conn(h)->receive.held;
        return sum;
    };
    for (int pump = 0; pump < 16; ++pump) {
        for (auto& peer : peers)
            ASSERT_TRUE(peer->send(message)) << "pump " << pump;
        const std::int64_t before = all_held();
        PumpNetworkMessages(1);
        EXPECT_GT(all_held(), before) << "pump " << pump;
        EXPECT_LE(all_held() - before, budget) << "pump " << pump;
    }
    for (std::size_t i = 0; i < handles.size(); ++i)
        EXPECT_GT(conn(handles[i])->received_total, 0) << "peer " << i << " was never served";
}

TEST_F(Network, AConnectionEndedByItsPeerIsSweptAfterItsBytes)
{
    struct end_case {
        const char* name;
        std::string bytes;
        bool reset;
        std::string held;  // what the ring holds before the sweep
    };
    const end_case cases[] = {
        {"a message, then an orderly end", framed("bye"), false, "bye"},
        {"a length, then an orderly end", length_word(10), false, ""},
        {"half a message, then a reset", length_word(10) + "abc", true, "abc"},
        {"nothing, then a reset", "", true, ""},
        {"a garbage length, then an end", "\x41\x41\x41\x41", false, ""},
        {"one byte of a length, then an end", "\x05", false, ""},
        {"a message and three bytes of a length, then an end", framed("bye") + std::string("\x01\0\0", 3), false,
         "bye"},
    };
    for (const end_case& ec : cases) {
        std::unique_ptr<loopback_client> client;
        const MEDIA_HANDLE h = connect(client);
        ASSERT_GE(h, 0) << ec.name;
        // A case with no bytes sends nothing before its end.
        if (!ec.bytes.empty()) {
            ASSERT_TRUE(client->send(ec.bytes)) << ec.name;
        }
        if (ec.reset)
            client->reset();
        else
            client->close();
        // the pumps without a sweep take the bytes and the close notice
        for (int i = 0; i < 20 && conn(h)->closed_by_peer == 0 && conn(h)->error == 0; ++i)
            PumpNetworkMessages(0);
        ASSERT_NE(conn(h), nullptr) << ec.name;
        EXPECT_TRUE(conn(h)->closed_by_peer == 1 || conn(h)->error == 1) << ec.name;
        EXPECT_EQ(conn(h)->connected, 0) << ec.name;
        if (conn(h)->error == 0) {
            // On a clean end, the ring holds whatever body bytes came, even half a message as
            // "abc", but never a length word.
            EXPECT_EQ(held_bytes(conn(h)->receive), ec.held) << ec.name;
        }
        // The sweep removes the connection and closes its socket. With the client closed too, only
        // the listener's descriptor remains.
        PumpWindowMessages();  // its sweep
        EXPECT_EQ(conn(h), nullptr) << ec.name;
        EXPECT_EQ(net_state.table.at(0), nullptr) << ec.name;
        EXPECT_EQ(net_state.table.count(), 0) << ec.name;
        EXPECT_EQ(open_descriptors(), descriptors_ + 1) << ec.name << ": the listener alone";
    }
}

TEST_F(Network, QueuedNoticesOfAClosedSocketDoNotReachItsDescriptorsNextOwner)
{
    std::unique_ptr<loopback_client> a;
    const MEDIA_HANDLE first = connect(a);
    ASSERT_GE(first, 0);
    const int socket = conn(first)->socket;
    // a close notice still queued when the connection is closed
    net_state.window_queue.push_back(
        media::core::NETMESSAGE{WM_SOCKET_NOTIFY, static_cast<WPARAM>(socket), platform::net::event_close});
    ASSERT_EQ(CloseNetWork(first), 0);
    a.reset();
    std::unique_ptr<loopback_client> b;
    const MEDIA_HANDLE second = connect(b);
    ASSERT_GE(second, 0);
    // The test depends on the descriptor number being reused; the assert stops it otherwise.
    ASSERT_EQ(conn(second)->socket, socket) << "the descriptor number was not reused";
    PumpNetworkMessages(0);
    EXPECT_EQ(conn(second)->closed_by_peer, 0);
    PumpWindowMessages();
    EXPECT_NE(conn(second), nullptr) << "swept by the old connection's notice";
}

TEST_F(Network, CloseWaitsAtMostASecondForAHalfMessageAndRefusesBadHandles)
{
    std::unique_ptr<loopback_client> client;
    const MEDIA_HANDLE h = connect(client);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(client->send(length_word(10) + "ab"));
    PumpNetworkMessages(0);
    ASSERT_EQ(conn(h)->missing, 8);
    platform::headless::set_clock_step(7);
    const int start = GetTickMillis();
    EXPECT_EQ(CloseNetWork(h), 0);
    const int waited = GetTickMillis() - start;
    platform::headless::set_clock_step(0);
    EXPECT_GE(waited, 1000);
    EXPECT_LT(waited, 1200);
    EXPECT_EQ(net_state.table.count(), 0);
    EXPECT_TRUE(client->wait_for_end());

    // a second connection reuses slot 0 with the next check number
    std::unique_ptr<loopback_client> other;
    const MEDIA_HANDLE next = connect(other);
    // The freed slot 0 is reused with check number 1, giving 0x48010000.
    ASSERT_EQ(next, 0x48010000);
    const MEDIA_HANDLE bad[] = {
        h,                                                  // stale: slot 0 holds the next check number
        (next & 0x07FFFFFF) | (HANDLEKIND_KEYINPUT << 27),  // another kind
        next | 0x00000005,                                  // an empty slot
        -1,
    };
    // Every bad handle is refused by close, receive and send alike.
    for (const MEDIA_HANDLE handle : bad) {
        EXPECT_EQ(CloseNetWork(handle), -1) << std::hex << handle;
        EXPECT_EQ(RecvSocket(handle), -1) << std::hex << handle;
        EXPECT_EQ(SendSocket(handle), -1) << std::hex << handle;
    }
    EXPECT_EQ(CloseNetWork(next), 0);
    // A second close of the same handle is refused.
    EXPECT_EQ(CloseNetWork(next), -1) << "deleted";
}

TEST_F(Network, CloseTowardAPeerThatNeverAnswersEndsOnTheVirtualClock)
{
    // the clock moves only as the close's own waits move it
    struct silent_case {
        const char* name;
        std::function<void(loopback_client&, MEDIA_HANDLE)> leave;
    };
    const silent_case cases[] = {
        {"half a message, the rest never sent",
         [](loopback_client& client, MEDIA_HANDLE h) {
             ASSERT_TRUE(client.send(length_word(10) + "ab"));
             PumpNetworkMessages(0);
             ASSERT_EQ(conn(h)->missing, 8);
         }},
        {"a send the peer never reads",
         [](loopback_client&, MEDIA_HANDLE h) {
             put(conn(h)->send, std::string(8 << 20, 'u'));
             ASSERT_EQ(SendSocket(h), 0);
             ASSERT_GT(conn(h)->send.held, 0);
         }},
    };
    // A 4096-byte client receive buffer keeps most of the 8 MiB held in the send ring. With no
    // clock step set, the close must still end between 1000 and 1100 ms, both when it waits for
    // bytes to receive and when it cannot send.
    for (const silent_case& sc : cases) {
        std::unique_ptr<loopback_client> client;
        const MEDIA_HANDLE h = connect(client, 4096);
        ASSERT_GE(h, 0) << sc.name;
        sc.leave(*client, h);
        const int start = GetTickMillis();
        EXPECT_EQ(CloseNetWork(h), 0) << sc.name;
        const int waited = GetTickMillis() - start;
        EXPECT_GE(waited, 1000) << sc.name;
        EXPECT_LT(waited, 1100) << sc.name;
        EXPECT_EQ(net_state.table.count(), 0) << sc.name;
        // The client object is still alive, so its descriptor counts along with the listener's.
        EXPECT_EQ(open_descriptors(), descriptors_ + 2) << sc.name << ": the listener and the client";
    }
}

TEST_F(Network, TheLastSlotOfTheTableIsReachedByLookUp)
{
    // accepting never fills slot 4096, but look-up accepts it
    auto* c = static_cast<NETCONN*>(ManagedCalloc(sizeof(NETCONN), "test", 0));
    // A socketless record already in error is placed with create_in at slot 4096 with check 3; the
    // receive refuses and logs, and the sweep still removes a record in that slot.
    c->used = 1;
    c->socket = -1;
    c->error = 1;
    const MEDIA_HANDLE h = net_state.table.create_in(c, 4096, 3);
    ASSERT_EQ(h, 4096 | (3 << 16) | (HANDLEKIND_NETWORK << 27));
    c->handle = h;
    OpenLogFile();
    EXPECT_EQ(RecvSocket(h), -1);
    EXPECT_EQ(masked_log(), "#:このネットワークハンドルにはエラーが発生しています in RecvSocket\r\n");
    EXPECT_EQ(PumpNetworkMessages(1), 0);
    EXPECT_EQ(net_state.table.count(), 0) << "swept";
}

TEST_F(Network, ReceiveAndSendRefuseToReenterThemselves)
{
    std::unique_ptr<loopback_client> client;
    const MEDIA_HANDLE h = connect(client);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(client->send(framed("later")));
    put(conn(h)->send, "held");
    // as when reached through the pump a receive or a send runs
    net_state.receiving = 1;
    EXPECT_EQ(RecvSocket(h), -1);
    net_state.receiving = 0;
    net_state.sending = 1;
    EXPECT_EQ(SendSocket(h), -1);
    // the read notice that came while receiving is kept for the next poll
    net_state.receiving = 1;
    // With receiving set, the pump keeps the read notice instead of dropping it, so the next pump,
    // with the flags clear, receives "later".
    PumpNetworkMessages(0);
    net_state.sending = 0;
    net_state.receiving = 0;
    EXPECT_EQ(held_bytes(conn(h)->receive), "");
    EXPECT_EQ(held_bytes(conn(h)->send), "held");
    PumpNetworkMessages(0);
    EXPECT_EQ(held_bytes(conn(h)->receive), "later");
    EXPECT_EQ(SendSocket(h), 0);
    // The held send goes out framed as 8 bytes.
    EXPECT_EQ(client->read(8), framed("held"));
}

TEST_F(Network, AcceptFailuresLeaveNothingBehind)
{
    struct failure_case {
        const char* name;
        bool client;                // a client waits
        std::function<void()> arm;  // makes the failure
        std::string line;           // the log line, its numbers masked
        bool retried;               // the client still waits and the next pump takes it
    };
    const failure_case cases[] = {
        {"the record's allocation", true, [] { media::core::fail_next_heap_requests(1); },
         "#:ソケット用のメモリの確保に失敗しました\r\n", true},
        {"nothing waiting", false, [] {}, "#:ネットワークログ。acceptに失敗しました[#]\r\n", false},
        {"the registration", true, [] { platform::net::fail_next_select(ENOBUFS); },
         "#:ネットワークログ。WSAAsyncSelectのエラー in AcceptNetWork[#]\r\n", false},
    };
    for (const failure_case& fc : cases) {
        std::unique_ptr<loopback_client> client;
        if (fc.client)
            client = std::make_unique<loopback_client>(port_);
        const std::size_t descriptors = open_descriptors();
        const int blocks = media::core::alloc_state.count;
        // The counter taken before the failure, because a failed accept must not advance the check
        // number.
        const int counter = net_state.table.counter();
        OpenLogFile();
        fc.arm();
        if (fc.client) {
            // The pump delivers the listener's accept notice for the waiting client.
            PumpNetworkMessages(0);  // the accept notice
        } else {
            EXPECT_EQ(AcceptNetWork(), -1) << fc.name;
        }
        // Disarmed in case the failure did not reach an allocation.
        media::core::fail_next_heap_requests(0);
        EXPECT_NE(masked_log().find(fc.line), std::string::npos) << fc.name << "\n" << read();
        EXPECT_EQ(net_state.table.count(), 0) << fc.name;
        EXPECT_EQ(net_state.table.at(0), nullptr) << fc.name;
        EXPECT_EQ(net_state.table.counter(), counter) << fc.name;
        EXPECT_EQ(media::core::alloc_state.count, blocks) << fc.name;
        EXPECT_EQ(open_descriptors(), descriptors) << fc.name;
        PumpNetworkMessages(0);
        EXPECT_EQ(net_state.table.count(), fc.retried ? 1 : 0) << fc.name;
        if (net_state.table.count() == 1) {
            EXPECT_EQ(net_state.table.at(0)->peer_port, client->local_port()) << fc.name;
            EXPECT_EQ(CloseNetWork(net_state.table.handle_at(0)), 0) << fc.name;
        }
    }
    OpenLogFile();
    // With nothing waiting, AcceptNetWork logs the error number, here EAGAIN, as accept gives on a
    // non-blocking socket.
    EXPECT_EQ(AcceptNetWork(), -1);
    EXPECT_NE(read().find("acceptに失敗しました[" + std::to_string(EAGAIN) + "]"), std::string::npos);
}

TEST_F(Network, AFullTableRefusesTheNextConnection)
{
    for (int slot = 0; slot < media::core::NET_ACCEPT_SLOTS; ++slot) {
        auto* c = static_cast<NETCONN*>(ManagedCalloc(sizeof(NETCONN), "test", 0));
        c->used = 1;
        c->socket = -1;
        c->connected = 1;
        c->handle = net_state.table.create(c);
    }
    const int counter = net_state.table.counter();
    const int blocks = media::core::alloc_state.count;
    loopback_client client(port_);
    ASSERT_TRUE(client.connected());
    OpenLogFile();
    PumpWindowMessages();
    EXPECT_EQ(masked_log(), "#:空きソケットデータがなかったので accept を拒否しました \r\n");
    EXPECT_EQ(net_state.table.count(), media::core::NET_ACCEPT_SLOTS);
    EXPECT_EQ(net_state.table.at(media::core::NET_ACCEPT_SLOTS), nullptr);
    EXPECT_EQ(net_state.table.counter(), counter);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
    EXPECT_EQ(open_descriptors(), descriptors_ + 2) << "the listener and the client: not accepted";
    // no notice comes while the table stays full
    PumpWindowMessages();
    // The log is unchanged after another pump: no new notice arrives for the waiting client while
    // the table stays full.
    EXPECT_EQ(masked_log(), "#:空きソケットデータがなかったので accept を拒否しました \r\n");
    // a freed slot takes the waiting client at the next pump
    ASSERT_EQ(CloseNetWork(net_state.table.handle_at(7)), 0);
    // With slot 7 free, the next pump accepts into it using the counter captured before, because
    // the refused accept never advanced it.
    PumpWindowMessages();
    const NETCONN* c = net_state.table.at(7);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->peer_port, client.local_port());
    EXPECT_EQ(c->handle, 7 | (counter << 16) | (HANDLEKIND_NETWORK << 27));
}

TEST_F(Network, AFullTableOfSilentPeersGivesTheLongestSilentSlotToANewPeer)
{
    struct idle_case {
        const char* name;
        int silent_ms;  // how long every peer in the table has sent nothing when the new peer comes
        int served_within_ms;
    };
    const int idle = media::core::NET_IDLE_MS;
    const idle_case cases[] = {
        {"silent for the idle time", idle, 1000},
        {"silent for ten minutes", 600000, 1000},
        {"silent for a second less", idle - 1000, 2000},
    };
    for (const idle_case& ic : cases) {
        // slot 0 a real peer, silent longest; the rest records without sockets
        std::unique_ptr<loopback_client> silent;
        const MEDIA_HANDLE first = connect(silent);
        ASSERT_EQ(first, net_state.table.handle_at(0)) << ic.name;
        // One millisecond, so the fillers' last_heard is later than slot 0's.
        platform::headless::advance_clock(1);
        while (net_state.table.count() < media::core::NET_ACCEPT_SLOTS) {
            auto* c = static_cast<NETCONN*>(ManagedCalloc(sizeof(NETCONN), "test", 0));
            c->used = 1;
            c->socket = -1;
            c->last_heard = GetTickMillis();
            c->handle = net_state.table.create(c);
        }
        platform::headless::advance_clock(static_cast<std::uint32_t>(ic.silent_ms));
        OpenLogFile();
        loopback_client good(port_);
        ASSERT_TRUE(good.connected()) << ic.name;
        ASSERT_TRUE(good.send(framed("hello"))) << ic.name;
        const int start = GetTickMillis();
        const NETCONN* served = nullptr;
        for (int i = 0; i < 1000 && served == nullptr; ++i) {
            PumpWindowMessages();
            const NETCONN* c = net_state.table.at(0);
            // Served only when slot 0 is the new peer's connection and it has completed a message;
            // otherwise the clock moves 10 ms more.
            if (c != nullptr && c->peer_port == good.local_port() && c->received_total > 0)
                served = c;
            else
                platform::headless::advance_clock(10);
        }
        ASSERT_NE(served, nullptr) << ic.name;
        EXPECT_LE(GetTickMillis() - start, ic.served_within_ms) << ic.name;
        EXPECT_EQ(held_bytes(served->receive), "hello") << ic.name;
        EXPECT_EQ(net_state.table.count(), media::core::NET_ACCEPT_SLOTS) << ic.name;
        // The peer that lost slot 0 sees its connection end.
        EXPECT_TRUE(silent->wait_for_end()) << ic.name;
        EXPECT_NE(masked_log().find("#:空きソケットデータがなかったので # ミリ秒受信のなかった接続を閉じました\r\n"),
                  std::string::npos)
            << ic.name << "\n"
            << read();
        for (int slot = 0; slot < net_state.table.high_water(); ++slot)
            if (NETCONN* c = net_state.table.at(slot))
                c->error = 1;
        PumpWindowMessages();
        ASSERT_EQ(net_state.table.count(), 0) << ic.name;
    }
}

TEST_F(Network, TerminateClosesEverythingOnce)
{
    std::unique_ptr<loopback_client> a, b;
    ASSERT_GE(connect(a), 0);
    ASSERT_GE(connect(b), 0);
    ASSERT_TRUE(a->send(framed("pending")));
    OpenLogFile();
    EXPECT_EQ(TerminateNetWork(), 0);
    EXPECT_EQ(masked_log(),
              "#:ネットワーク関連の終了処理を行います \r\n#:ネットワーク関連の終了処理は完了しました\r\n");
    EXPECT_EQ(net_state.started, 0);
    EXPECT_EQ(net_state.window, 0);
    EXPECT_EQ(net_state.window_closed, 1);
    EXPECT_EQ(net_state.table.count(), 0);
    EXPECT_EQ(open_descriptors(), descriptors_ + 2) << "only the clients";
    EXPECT_TRUE(a->wait_for_end());
    EXPECT_TRUE(b->wait_for_end());
    // a second call does nothing, and nothing runs any more
    const std::string log = read();
    EXPECT_EQ(TerminateNetWork(), 0);
    EXPECT_EQ(AcceptNetWork(), -1);
    EXPECT_EQ(PumpNetworkMessages(1), 0);
    EXPECT_EQ(read(), log);
}

using NetworkEnd = headless_media;

TEST_F(NetworkEnd, TheLayersEndTerminatesTheNetworkFirst)
{
    const std::size_t descriptors = open_descriptors();
    // The clock steps 1 ms per read during start-up, as create_window does for window creation.
    platform::headless::set_clock_step(1);
    ASSERT_EQ(InitMediaLayer(), 0);
    int port = 0;
    ASSERT_EQ(media::core::start_network_for_test(port), 0);
    {
        loopback_client client(port);
        PumpWindowMessages();
        ASSERT_EQ(net_state.table.count(), 1);
        EXPECT_EQ(EndMediaLayer(), 0);
        EXPECT_TRUE(client.wait_for_end());
    }
    EXPECT_EQ(net_state.started, 0);
    EXPECT_EQ(open_descriptors(), descriptors);
    const std::string log = read();
    const std::size_t network = log.find("ネットワーク関連の終了処理は完了しました\r\n");
    ASSERT_NE(network, std::string::npos);
    EXPECT_LT(network, log.find("ＣＯＭを終了... 完了\r\n"));
}

}  // namespace
