#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvik::test {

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
  stderrFile_ = UniqueTempPath("orvik-child-stderr-");
  // Everything the child needs is built before fork: in between fork and exec it makes system
  // calls only, since another thread of the test may hold a lock of the allocator.
  std::vector<std::string> argStrings{fs::absolute(program).string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = MergedEnvironment(options.extraEnv);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string stderrPath = stderrFile_.string();
  const std::string workingDir = options.workingDir.string();

  // Close-on-exec, so that no other child started meanwhile keeps these pipes open.
  int output[2];
  int failure[2];  // the child writes errno here when it cannot start the program
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(failure, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    throw std::runtime_error("pipe failed");
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    auto fail = [&] {
      int error = errno;
      (void)!write(failure[1], &error, sizeof error);
      _exit(127);
    };
    // A group of its own, so that Kill reaches what the program starts; and SIGKILL when the
    // thread that started it ends, which covers a test killed by its time-out.
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    if (getppid() != parent) _exit(127);  // the test died before the line above
    if (dup2(output[1], STDOUT_FILENO) < 0) fail();
    int errorFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errorFd < 0 || dup2(errorFd, STDERR_FILENO) < 0) fail();
    int inputFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (inputFd < 0 || dup2(inputFd, STDIN_FILENO) < 0) fail();
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) fail();
    execve(argv[0], argv.data(), envp.data());
    fail();
  }
  close(output[1]);
  close(failure[1]);
  if (pid_ < 0) {
    close(output[0]);
    close(failure[0]);
    throw std::runtime_error("cannot start " + program.string() + ": fork failed");
  }
  setpgid(pid_, pid_);  // as the child does: Kill may come before the child got that far
  int childError = 0;
  ssize_t n;
  do {
    n = read(failure[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  close(failure[0]);
  if (n > 0) {
    close(output[0]);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(childError));
  }
  stdoutFd_ = output[0];
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    Kill();
    Wait();
  }
  // What the program started may outlive it in its group (a replaced agent starts its successor).
  kill(-pid_, SIGKILL);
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
  if (!status_) kill(-pid_, signal);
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

}  // namespace orvik::test
