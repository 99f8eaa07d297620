// Network connections under hostile or busy peers on loopback: the longest
// network pump while 1,000 peers close at once, while one peer sends 100 MiB
// as 1 MiB messages until its connection reaches what a connection may hold
// unread, and while 64 peers each send a 4 MiB message at once. Each beside
// its anchor, a plain loop doing the same socket work on the POSIX calls
// alone (poll, recv, close; a vector that grows).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/core/internal.hpp"
#include "media/core/network.hpp"
#include "platform/net/socket.hpp"

namespace {

using media::core::net_state;
using steady = std::chrono::steady_clock;

double ms_between(steady::time_point from, steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

constexpr int peers = 1000;
constexpr int stream_messages = 100;
constexpr int stream_message_size = 1 << 20;
// what the anchor holds before it stops, as the service's limit does
constexpr std::int64_t anchor_hold = 64 << 20;

std::string length_word(std::uint32_t length) {
  std::string word(4, '\0');
  for (int i = 0; i < 4; ++i) word[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return word;
}

std::string framed(const std::string& body) { return length_word(static_cast<std::uint32_t>(body.size())) + body; }

bool raise_file_limit(rlim_t needed) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= needed) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A blocking client connected to 127.0.0.1:port, or -1.
int connect_client(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Starts the service as the tests do (nothing in the program does): a
// listener on 127.0.0.1 registered for accept notices, and the network
// window. The port, or -1.
int start_network() {
  int port = 0;
  const int listener = platform::net::listen_loopback(port);
  if (listener < 0 || net_state.notifier.select(listener, platform::net::event_accept) != 0) return -1;
  InitHandleChain(&net_state.first, &net_state.last);
  net_state.listener = listener;
  net_state.window = 1;
  net_state.window_closed = 0;
  net_state.started = 1;
  return port;
}

// Pumps until count connections are accepted, each accept notice taking every peer waiting:
// the milliseconds, or -1 when they never come.
double accept_all(int count) {
  const auto start = steady::now();
  for (int i = 0; i < 100 * count && net_state.table.count() < count; ++i) PumpNetworkMessages(1);
  return net_state.table.count() == count ? ms_between(start, steady::now()) : -1;
}

std::int64_t received_by_all() {
  std::int64_t total = 0;
  for (int slot = 0; slot < net_state.table.high_water(); ++slot)
    if (const media::core::NETCONN* c = net_state.table.at(slot)) total += c->received_total;
  return total;
}

// 1,000 peers, each with one complete message received, end at once; the
// pumps run until the sweep has closed them all.
void BM_pump_while_peers_close(benchmark::State& state) {
  if (!raise_file_limit(2 * peers + 200)) {
    state.SkipWithError("the open-file limit cannot be raised for 2,000 descriptors");
    return;
  }
  double longest = 0, accept_ms = 0, pumps = 0;
  for (auto _ : state) {
    const int port = start_network();
    std::vector<int> clients;
    for (int i = 0; i < peers; ++i) clients.push_back(connect_client(port));
    accept_ms = accept_all(peers);
    for (const int fd : clients) send_all(fd, framed("bye"));
    for (int i = 0; i < 10000 && received_by_all() < 3 * peers; ++i) PumpNetworkMessages(1);
    if (accept_ms < 0 || received_by_all() != 3 * peers) {
      state.SkipWithError("the peers were not all accepted, or their messages not received");
      break;
    }
    for (const int fd : clients) ::close(fd);
    const auto start = steady::now();
    longest = 0;
    pumps = 0;
    while (net_state.table.count() > 0 && pumps < 100000) {
      const auto before = steady::now();
      PumpNetworkMessages(1);
      longest = std::max(longest, ms_between(before, steady::now()));
      ++pumps;
    }
    state.SetIterationTime(ms_between(start, steady::now()) / 1000);
    TerminateNetWork();
  }
  state.counters["longest_pump_ms"] = longest;
  state.counters["pumps"] = pumps;
  state.counters["accept_us_per_peer"] = accept_ms * 1000 / peers;
}
BENCHMARK(BM_pump_while_peers_close)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The anchor: the same peers accepted by a plain loop, their messages read,
// then one loop that polls every socket, reads its end and closes it.
void BM_anchor_peers_close(benchmark::State& state) {
  if (!raise_file_limit(2 * peers + 200)) {
    state.SkipWithError("the open-file limit cannot be raised for 2,000 descriptors");
    return;
  }
  double longest = 0, accept_ms = 0, turns = 0;
  for (auto _ : state) {
    int port = 0;
    const int listener = platform::net::listen_loopback(port);
    std::vector<int> clients, served;
    for (int i = 0; i < peers; ++i) clients.push_back(connect_client(port));
    const auto accepting = steady::now();
    while (static_cast<int>(served.size()) < peers) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) served.push_back(fd);
    }
    accept_ms = ms_between(accepting, steady::now());
    for (const int fd : clients) send_all(fd, framed("bye"));
    char buffer[16];
    for (const int fd : served) {
      std::size_t got = 0;
      while (got < 7) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
      }
    }
    for (const int fd : clients) ::close(fd);
    const auto start = steady::now();
    longest = 0;
    turns = 0;
    std::vector<pollfd> fds;
    for (const int fd : served) fds.push_back(pollfd{fd, POLLIN | POLLRDHUP, 0});
    std::size_t open = fds.size();
    while (open > 0) {
      const auto before = steady::now();
      ::poll(fds.data(), static_cast<nfds_t>(fds.size()), 0);
      for (pollfd& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        if (::recv(p.fd, buffer, sizeof buffer, 0) <= 0) {
          ::close(p.fd);
          p.fd = -1;
          --open;
        }
      }
      longest = std::max(longest, ms_between(before, steady::now()));
      ++turns;
    }
    state.SetIterationTime(ms_between(start, steady::now()) / 1000);
    ::close(listener);
  }
  state.counters["longest_pump_ms"] = longest;
  state.counters["pumps"] = turns;
  state.counters["accept_us_per_peer"] = accept_ms * 1000 / peers;
}
BENCHMARK(BM_anchor_peers_close)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A peer on its own thread sends messages (100 of 1 MiB unless told, made
// before the start) with blocking sends, and stops when the connection ends;
// then it ends its side, or with keep_open leaves it open.
class streaming_peer {
 public:
  explicit streaming_peer(int port, int messages = stream_messages, int message_size = stream_message_size,
                          bool keep_open = false)
      : fd_(connect_client(port)),
        messages_(messages),
        keep_open_(keep_open),
        message_(framed(std::string(static_cast<std::size_t>(message_size), 'm'))) {}
  ~streaming_peer() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  void start() {
    thread_ = std::thread([this] {
      for (int i = 0; i < messages_ && send_all(fd_, message_); ++i) {
      }
      if (!keep_open_) ::shutdown(fd_, SHUT_WR);
      done_ = true;
    });
  }
  bool done() const { return done_; }

 private:
  int fd_;
  int messages_;
  bool keep_open_;
  std::string message_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void BM_pump_while_a_peer_streams(benchmark::State& state) {
  double longest = 0, pumps = 0, held_mib = 0;
  for (auto _ : state) {
    const int port = start_network();
    streaming_peer peer(port);
    if (!peer.connected() || accept_all(1) < 0) {
      state.SkipWithError("the peer was not accepted");
      break;
    }
    const MEDIA_HANDLE handle = net_state.table.handle_at(0);
    peer.start();
    const auto start = steady::now();
    longest = 0;
    pumps = 0;
    held_mib = 0;
    // until the sweep closes it, or the peer is done and all it sent is in
    while (ms_between(start, steady::now()) < 120000) {
      const auto before = steady::now();
      PumpNetworkMessages(1);
      longest = std::max(longest, ms_between(before, steady::now()));
      ++pumps;
      const media::core::NETCONN* c = net_state.table.find(handle);
      if (c == nullptr) break;
      held_mib = static_cast<double>(c->receive.held) / (1 << 20);
      if (peer.done() && c->closed_by_peer != 0) break;
    }
    state.SetIterationTime(ms_between(start, steady::now()) / 1000);
    TerminateNetWork();
  }
  state.counters["longest_pump_ms"] = longest;
  state.counters["pumps"] = pumps;
  state.counters["held_mib"] = held_mib;
}
BENCHMARK(BM_pump_while_a_peer_streams)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The anchor: the same stream read by a plain loop that polls the socket and
// takes what waits, at most 1 MiB of bodies a turn as a receive does, into
// one buffer with the same framing; the buffer doubles up to 64 MiB, and the
// loop stops once 64 MiB are held and the next message would pass. Argument
// 0: each doubling is a new block with the bytes copied; 1: glibc's realloc,
// which grows a large block by moving its pages.
void BM_anchor_peer_streams(benchmark::State& state) {
  const bool by_realloc = state.range(0) == 1;
  state.SetLabel(by_realloc ? "realloc" : "new block, copied");
  double longest = 0, turns = 0, held_mib = 0;
  for (auto _ : state) {
    int port = 0;
    const int listener = platform::net::listen_loopback(port);
    streaming_peer peer(port);
    int fd = -1;
    while (fd < 0) fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    peer.start();
    std::unique_ptr<unsigned char, void (*)(void*)> buffer(nullptr, std::free);
    std::int64_t capacity = 0, held = 0, missing = 0;
    const auto start = steady::now();
    longest = 0;
    turns = 0;
    bool open = true;
    while (open && ms_between(start, steady::now()) < 120000) {
      const auto before = steady::now();
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 0);
      std::int64_t budget = 1 << 20;
      for (int messages = 0; (p.revents & POLLIN) && messages < 64 && budget > 0; ++messages) {
        if (missing == 0) {
          unsigned char word[4];
          if (::recv(fd, word, 4, MSG_PEEK) < 4) break;
          const std::uint32_t size = std::uint32_t{word[0]} | std::uint32_t{word[1]} << 8 |
                                     std::uint32_t{word[2]} << 16 | std::uint32_t{word[3]} << 24;
          if (held + size > anchor_hold) {
            open = false;
            break;
          }
          ::recv(fd, word, 4, 0);
          missing = size;
        }
        const std::int64_t want = std::min(missing, budget);
        if (capacity - held < want) {
          const std::int64_t grown = std::min(std::max(held + want, 2 * capacity), anchor_hold);
          const auto bytes = static_cast<std::size_t>(grown);
          if (by_realloc) {
            auto* more = static_cast<unsigned char*>(std::realloc(buffer.get(), bytes));
            if (more == nullptr) break;
            buffer.release();
            buffer.reset(more);
          } else {
            auto* more = static_cast<unsigned char*>(std::malloc(bytes));
            if (more == nullptr) break;
            if (held > 0) std::memcpy(more, buffer.get(), static_cast<std::size_t>(held));
            buffer.reset(more);
          }
          capacity = grown;
        }
        const ssize_t n = ::recv(fd, buffer.get() + held, static_cast<std::size_t>(want), 0);
        if (n <= 0) break;
        held += n;
        missing -= n;
        budget -= n;
        if (missing > 0) break;
      }
      longest = std::max(longest, ms_between(before, steady::now()));
      ++turns;
      if (peer.done() && missing == 0 && (p.revents & (POLLHUP | POLLRDHUP))) break;
    }
    held_mib = static_cast<double>(held) / (1 << 20);
    state.SetIterationTime(ms_between(start, steady::now()) / 1000);
    ::close(fd);
    ::close(listener);
  }
  state.counters["longest_pump_ms"] = longest;
  state.counters["pumps"] = turns;
  state.counters["held_mib"] = held_mib;
}
BENCHMARK(BM_anchor_peer_streams)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int crowd = 64;
constexpr int crowd_message_size = 4 << 20;

// 64 peers, each on its own thread, send one 4 MiB message at once and keep
// their connections open; the pumps run until every message is in (256 MiB,
// what all connections may hold).
void BM_pump_while_64_peers_stream(benchmark::State& state) {
  double longest = 0, pumps = 0, held_mib = 0;
  for (auto _ : state) {
    const int port = start_network();
    std::vector<std::unique_ptr<streaming_peer>> crowd_peers;
    for (int i = 0; i < crowd; ++i)
      crowd_peers.push_back(std::make_unique<streaming_peer>(port, 1, crowd_message_size, true));
    if (accept_all(crowd) < 0) {
      state.SkipWithError("the peers were not all accepted");
      break;
    }
    for (auto& peer : crowd_peers) peer->start();
    const auto start = steady::now();
    longest = 0;
    pumps = 0;
    while (received_by_all() < std::int64_t{crowd} * crowd_message_size && ms_between(start, steady::now()) < 120000) {
      const auto before = steady::now();
      PumpNetworkMessages(1);
      longest = std::max(longest, ms_between(before, steady::now()));
      ++pumps;
    }
    state.SetIterationTime(ms_between(start, steady::now()) / 1000);
    held_mib = static_cast<double>(received_by_all()) / (1 << 20);
    TerminateNetWork();
  }
  state.counters["longest_pump_ms"] = longest;
  state.counters["pumps"] = pumps;
  state.counters["held_mib"] = held_mib;
}
BENCHMARK(BM_pump_while_64_peers_stream)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The anchor: the same 64 peers read by a plain loop that polls every socket
// and takes at most 4 MiB a turn in all, 1 MiB a socket, starting past the
// socket it served last, each message into its own buffer grown by realloc
// (doubling) as its bytes come.
void BM_anchor_64_peers_stream(benchmark::State& state) {
  double longest = 0, turns = 0, held_mib = 0;
  for (auto _ : state) {
    int port = 0;
    const int listener = platform::net::listen_loopback(port);
    std::vector<std::unique_ptr<streaming_peer>> crowd_peers;
    for (int i = 0; i < crowd; ++i)
      crowd_peers.push_back(std::make_unique<streaming_peer>(port, 1, crowd_message_size, true));
    std::vector<int> fds;
    while (static_cast<int>(fds.size()) < crowd) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) fds.push_back(fd);
    }
    struct incoming {
      std::unique_ptr<unsigned char, void (*)(void*)> data{nullptr, std::free};
      std::int64_t capacity = 0, held = 0, size = -1;
    };
    std::vector<incoming> in(crowd);
    for (auto& peer : crowd_peers) peer->start();
    const auto start = steady::now();
    longest = 0;
    turns = 0;
    std::int64_t total = 0;
    int next = 0;
    while (total < std::int64_t{crowd} * crowd_message_size && ms_between(start, steady::now()) < 120000) {
      const auto before = steady::now();
      std::vector<pollfd> p;
      for (const int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
      ::poll(p.data(), static_cast<nfds_t>(p.size()), 0);
      std::int64_t budget = 4 << 20;
      for (int k = 0; k < crowd && budget > 0; ++k) {
        const int i = (next + k) % crowd;
        if (!(p[static_cast<std::size_t>(i)].revents & POLLIN)) continue;
        incoming& m = in[static_cast<std::size_t>(i)];
        if (m.size < 0) {
          unsigned char word[4];
          if (::recv(fds[static_cast<std::size_t>(i)], word, 4, MSG_PEEK) < 4) continue;
          ::recv(fds[static_cast<std::size_t>(i)], word, 4, 0);
          m.size = std::int64_t{word[0]} | std::int64_t{word[1]} << 8 | std::int64_t{word[2]} << 16 |
                   std::int64_t{word[3]} << 24;
        }
        const std::int64_t want = std::min({m.size - m.held, budget, std::int64_t{1} << 20});
        if (want <= 0) continue;
        if (m.capacity - m.held < want) {
          const std::int64_t grown = std::min(std::max(m.held + want, 2 * m.capacity), m.size);
          auto* more = static_cast<unsigned char*>(std::realloc(m.data.get(), static_cast<std::size_t>(grown)));
          if (more == nullptr) break;
          m.data.release();
          m.data.reset(more);
          m.capacity = grown;
        }
        const ssize_t n =
            ::recv(fds[static_cast<std::size_t>(i)], m.data.get() + m.held, static_cast<std::size_t>(want), 0);
        if (n <= 0) continue;
        m.held += n;
        total += n;
        budget -= n;
        next = i + 1;
      }
      longest = std::max(longest, ms_between(before, steady::now()));
      ++turns;
    }
    state.SetIterationTime(ms_between(start, steady::now()) / 1000);
    held_mib = static_cast<double>(total) / (1 << 20);
    for (const int fd : fds) ::close(fd);
    ::close(listener);
  }
  state.counters["longest_pump_ms"] = longest;
  state.counters["pumps"] = turns;
  state.counters["held_mib"] = held_mib;
}
BENCHMARK(BM_anchor_64_peers_stream)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
