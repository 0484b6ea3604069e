#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvik::testing {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

int DecodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

fs::path UniqueTempPath(const std::string& stem) {
  static std::mt19937_64 rng{std::random_device{}()};
  return fs::temp_directory_path() / (stem + std::to_string(getpid()) + "-" + std::to_string(rng()));
}

}  // namespace

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& args,
                           const Options& options) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  stderrFile_ = UniqueTempPath("orvik-child-stderr-");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!options.workingDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
  }

  std::vector<std::string> argStrings{fs::absolute(program).string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = MergedEnvironment(options.extraEnv);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot start " + program.string());
  }
  stdoutFd_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    Kill();
    Wait();
  }
  if (stdoutFd_ >= 0) close(stdoutFd_);
  std::error_code ignored;
  fs::remove(stderrFile_, ignored);
}

bool ChildProcess::ReadSome(std::chrono::milliseconds patience) {
  if (stdoutFd_ < 0) return false;
  pollfd p{stdoutFd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(patience.count())) <= 0) return true;
  char buf[4096];
  ssize_t n = read(stdoutFd_, buf, sizeof buf);
  if (n <= 0) {
    close(stdoutFd_);
    stdoutFd_ = -1;
    return false;
  }
  stdout_.append(buf, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> ChildProcess::WaitForLine(const std::string& prefix,
                                                     std::chrono::seconds patience) {
  auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    size_t eol;
    while ((eol = stdout_.find('\n', consumed_)) != std::string::npos) {
      std::string line = stdout_.substr(consumed_, eol - consumed_);
      consumed_ = eol + 1;
      if (line.starts_with(prefix)) return line;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    if (!ReadSome(std::chrono::milliseconds(100))) return std::nullopt;
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::seconds patience) {
  auto until = std::chrono::steady_clock::now() + patience;
  while (!status_) {
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = DecodeStatus(raw);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    // Keep draining standard output so a chatty child never blocks on a full pipe.
    if (!ReadSome(std::chrono::milliseconds(50))) usleep(50 * 1000);
  }
  return status_;
}

void ChildProcess::Kill(int signal) {
  if (!status_) kill(pid_, signal);
}

bool ChildProcess::Running() {
  if (status_) return false;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    status_ = DecodeStatus(raw);
    return false;
  }
  return true;
}

std::string ChildProcess::Stderr() const {
  std::ifstream in(stderrFile_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

ScratchDir::ScratchDir() : path_(UniqueTempPath("orvik-test-")) { fs::create_directories(path_); }

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace orvik::testing
