// The local HTTP server under the attacks of a device on the shop's network, against the orvik
// process in normal mode on loopback: the agent's memory under a header flood and a chunked
// body, the share of probes served during a slowloris and a slow-reader attack from one
// address (probes from that address and from another), and the agent's threads while 200
// connections are open. Every attack is bounded in bytes, connections and time, and the agent's
// address space is limited to 12 GiB so that a server that holds everything cannot take the
// machine down. No goal: the figures go into the notes of the change.
//
//   http_attack_bench
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_shop.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A field of /proc/PID/status in KiB, or a count such as Threads.
long StatusField(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

double ResidentMiB(pid_t pid) { return double(StatusField(pid, "VmRSS")) / 1024.0; }

// One client connection from `from` (a loopback address), non-blocking once connected.
class Client {
 public:
  Client(int port, const std::string& from, milliseconds wait = milliseconds(2000))
      : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{wait.count() / 1000, static_cast<suseconds_t>((wait.count() % 1000) * 1000)};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
                 ::connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  }
  ~Client() { ::close(socket_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Send(const std::string& text) {
    return connected_ && ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Up to `most` bytes that have arrived, without waiting; -1 once the connection has ended.
  long Take(std::size_t most) {
    std::vector<char> buffer(most);
    const ssize_t got = ::recv(socket_, buffer.data(), most, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return -1;
    return got < 0 ? 0 : got;
  }
  // The reply's first line, waiting at most the connection's wait for it.
  std::string StatusLine() {
    std::string reply;
    char buffer[4096];
    while (reply.find("\r\n") == std::string::npos) {
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(got));
    }
    return reply.substr(0, reply.find("\r\n"));
  }

 private:
  int socket_;
  bool connected_ = false;
};

// One probe of the log page from `from`: served when a 200 comes within 2 seconds.
bool Probe(int port, const std::string& from) {
  Client probe(port, from);
  return probe.Send("GET /logs HTTP/1.1\r\nHost: x\r\n\r\n") && probe.StatusLine().starts_with("HTTP/1.1 200");
}

// Probes of the attacking address (127.0.0.2) and of another one, five pairs a second.
struct ProbeShare {
  int attacker = 0, other = 0, sent = 0;
  void ProbeBoth(int port) {
    attacker += Probe(port, "127.0.0.2");
    other += Probe(port, "127.0.0.3");
    ++sent;
    std::this_thread::sleep_for(milliseconds(200));
  }
  std::string Text() const {
    return fmt::format("from the attacking address {}/{} ({:.0f} %), from another address {}/{} ({:.0f} %)", attacker,
                       sent, 100.0 * attacker / std::max(sent, 1), other, sent, 100.0 * other / std::max(sent, 1));
  }
};

void Settle(int port) {
  // Until the agent answers again from a fresh address, at most 30 s.
  const auto until = Clock::now() + seconds(30);
  while (!Probe(port, "127.0.9.9") && Clock::now() < until) std::this_thread::sleep_for(milliseconds(200));
}

void Threads(pid_t pid, int port) {
  const long before = StatusField(pid, "Threads");
  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < 200; ++i) {
    open.push_back(std::make_unique<Client>(port, fmt::format("127.0.1.{}", 1 + i % 25)));
    (void)open.back()->Send("GET /logs HT");
  }
  std::this_thread::sleep_for(seconds(1));
  std::printf("threads: %ld idle, %ld with 200 connections open\n", before, StatusField(pid, "Threads"));
}

void HeaderFlood(pid_t pid, int port) {
  constexpr std::size_t kBound = std::size_t{64} << 20;
  const double before = ResidentMiB(pid);
  double peak = before;
  Client flood(port, "127.0.0.2");
  (void)flood.Send("GET /logs HTTP/1.1\r\nHost: x\r\n");
  std::string lines;
  while (lines.size() < 64 * 1024) lines += "a:b\r\n";
  std::size_t sent = 0;
  const auto until = Clock::now() + seconds(30);
  while (sent < kBound && Clock::now() < until && flood.Send(lines)) {
    sent += lines.size();
    if (sent % (std::size_t{4} << 20) < lines.size()) peak = std::max(peak, ResidentMiB(pid));
  }
  peak = std::max(peak, ResidentMiB(pid));
  std::printf("header flood: %.1f MiB sent before the server stopped it; agent resident %.1f MiB before, %.1f MiB at peak\n",
              double(sent) / (1 << 20), before, peak);
}

void ChunkedBody(pid_t pid, int port) {
  constexpr int kChunks = 1024;  // of 64 KiB: 64 MiB
  const double before = ResidentMiB(pid);
  double peak = before;
  Client post(port, "127.0.0.2", seconds(30));
  (void)post.Send("POST /migrate HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk = "10000\r\n" + std::string(0x10000, '3') + "\r\n";
  int sent = 0;
  for (; sent < kChunks && post.Send(chunk); ++sent) {
    if (sent % 64 == 0) peak = std::max(peak, ResidentMiB(pid));
  }
  (void)post.Send("0\r\n\r\n");
  const std::string status = post.StatusLine();
  peak = std::max(peak, ResidentMiB(pid));
  std::printf("chunked body: %d MiB sent, reply \"%s\"; agent resident %.1f MiB before, %.1f MiB at peak\n", sent / 16,
              status.c_str(), before, peak);
}

// Connections renewed every 4 s, each adding a header line every second, from one address.
void Slowloris(int port) {
  ProbeShare share;
  std::vector<std::unique_ptr<Client>> held;
  auto renewed = Clock::now() - seconds(10);
  auto trickled = Clock::now();
  const auto until = Clock::now() + seconds(20);
  while (Clock::now() < until) {
    if (Clock::now() - renewed >= seconds(4)) {
      held.clear();
      for (int i = 0; i < 300; ++i) {
        held.push_back(std::make_unique<Client>(port, "127.0.0.2", milliseconds(200)));
        (void)held.back()->Send("GET /logs HTTP/1.1\r\nHost: x\r\n");
      }
      renewed = Clock::now();
    }
    if (Clock::now() - trickled >= seconds(1)) {
      for (auto& connection : held) (void)connection->Send("a:b\r\n");
      trickled = Clock::now();
    }
    share.ProbeBoth(port);
  }
  std::printf("slowloris (300 connections renewed every 4 s, 20 s): probes served %s\n", share.Text().c_str());
}

// Readers of a 64 MiB package taking 4 KiB a second each, from one address.
void SlowReaders(int port) {
  ProbeShare share;
  std::vector<std::unique_ptr<Client>> readers;
  for (int i = 0; i < 270; ++i) {
    readers.push_back(std::make_unique<Client>(port, "127.0.0.2", milliseconds(200)));
    (void)readers.back()->Send("GET /file/big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  auto read = Clock::now();
  const auto until = Clock::now() + seconds(30);
  while (Clock::now() < until) {
    if (Clock::now() - read >= seconds(1)) {
      for (auto& reader : readers) (void)reader->Take(4096);
      read = Clock::now();
    }
    share.ProbeBoth(port);
  }
  std::printf("slow readers (270 at 4 KiB/s of a 64 MiB file, 30 s): probes served %s\n", share.Text().c_str());
}

}  // namespace

int main() {
  orvik::test::AgentShop shop;
  std::filesystem::create_directories(shop.AgentDir() / "file");
  std::ofstream(shop.AgentDir() / "file" / "big.bin", std::ios::binary) << std::string(std::size_t{64} << 20, 'p');
  auto agent = shop.StartAgent();
  const pid_t pid = agent.Pid();
  const rlimit space{std::size_t{12} << 30, std::size_t{12} << 30};
  if (prlimit(pid, RLIMIT_AS, &space, nullptr) != 0) std::perror("prlimit");
  if (!shop.Get(agent, "/logs")) {
    std::fprintf(stderr, "the agent does not answer:\n%s\n", shop.Log().c_str());
    return 1;
  }
  const int port = shop.HttpPort();
  const std::pair<const char*, std::function<void()>> attacks[] = {
      {"threads", [&] { Threads(pid, port); }},
      {"slowloris", [&] { Slowloris(port); }},
      {"slow readers", [&] { SlowReaders(port); }},
      {"chunked body", [&] { ChunkedBody(pid, port); }},
      {"header flood", [&] { HeaderFlood(pid, port); }},
  };
  for (const auto& [name, attack] : attacks) {
    attack();
    std::fflush(stdout);
    if (!agent.Running()) {
      const std::string log = shop.Log();
      std::printf("the agent ended during the %s attack; its log ends:\n%s\n", name,
                  log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
      return 1;
    }
    Settle(port);
  }
  std::printf("the agent served on through every attack\n");
  return 0;
}
