#pragma once
// Runs a program of ours (the agent, a peer) as a real process for tests. The process leads a
// process group of its own and dies with the test: a test that is killed leaves no peer behind.
// Start it on the test's own thread, since it dies with the thread that started it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvik::test {

class ChildProcess {
 public:
  struct Options {
    std::filesystem::path workingDir;            // empty: the test's own
    std::map<std::string, std::string> extraEnv;  // added to the test's environment
  };

  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const Options& options);
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args)
      : ChildProcess(program, args, Options{}) {}
  ~ChildProcess();  // kills the process group if the process still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads standard output until a line starting with `prefix` arrives; returns that line,
  // or nothing when the process closes its output or the patience runs out.
  std::optional<std::string> WaitForLine(const std::string& prefix,
                                         std::chrono::seconds patience = std::chrono::seconds(30));

  // Waits for the exit; returns the exit status (128 + signal when killed), or nothing when
  // it still runs after `patience`.
  std::optional<int> Wait(std::chrono::seconds patience = std::chrono::seconds(60));

  // Sends `signal` to the process and every process it started.
  void Kill(int signal = 9);
  bool Running();
  pid_t Pid() const { return pid_; }

  // Everything the process wrote to standard output so far (as far as read) and to standard error.
  std::string Stdout() const { return stdout_; }
  std::string Stderr() const;

 private:
  bool ReadSome(std::chrono::milliseconds patience);

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::filesystem::path stderrFile_;
  std::string stdout_;
  size_t consumed_ = 0;
  std::optional<int> status_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

}  // namespace orvik::test
