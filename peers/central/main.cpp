// orvik-central: the central sync server on a loopback port, for tests and the demo.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "central_server.h"
#include "script_file.h"

namespace {

constexpr std::string_view kUsage =
    "usage: orvik-central --cert FILE --key FILE [--port N] [--host ADDRESS] [--store FILE]\n"
    "                     [--short-name NAME] [--record FILE] [--script FILE]\n"
    "  --port N           port to listen on; 0 (default) takes a free one\n"
    "  --host ADDRESS     address to listen on (default 127.0.0.1)\n"
    "  --cert, --key      the server's PEM certificate chain and private key\n"
    "  --store FILE       SQLite store of the reference server (default: in memory)\n"
    "  --short-name NAME  the Hello reply (default: central)\n"
    "  --record FILE      append every request received as a JSON line\n"
    "  --script FILE      scripted replies per method (test mode), see script_file.h\n"
    "Prints \"listening on PORT\" when ready; ends on SIGINT or SIGTERM.\n";

// Never returns, and the parsing in main relies on that: the lines after a call assume the checked
// condition holds. Exit status 2 marks a bad command line, while main returns 1 when the server or
// its script fails to load.
[[noreturn]] void Usage(std::string_view problem) {
  std::cerr << "orvik-central: " << problem << '\n' << kUsage;
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  orvik::central::CentralOptions options;
  std::string scriptFile;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    // Tested before the value check because help is the one option without a value; it ends the
    // program even when required options are missing.
    if (flag == "-h" || flag == "--help") {
      std::cout << kUsage;
      return 0;
    }
    // Guards the read of argv[++i] below. The next argument is taken as the value whatever it
    // looks like, so "--cert --key" sets the certificate path to "--key".
    if (i + 1 >= argc) Usage("missing value for " + std::string(flag));
    const std::string value = argv[++i];
    if (flag == "--port") {
      try {
        size_t used = 0;
        // stoi stops at the first character that is not a digit, so used is compared with the
        // whole length: "80x" gives 80 with used 2 of 3 and is refused. Text without a number, or
        // one too large for int, throws by itself and reaches the same handler.
        options.port = std::stoi(value, &used);
        if (used != value.size() || options.port < 0 || options.port > 65535) throw std::out_of_range(value);
      } catch (const std::exception&) {
        Usage("bad port " + value);
      }
    } else if (flag == "--host") {
      options.host = value;
    } else if (flag == "--cert") {
      options.certFile = value;
    } else if (flag == "--key") {
      options.keyFile = value;
    } else if (flag == "--store") {
      options.storeFile = value;
    } else if (flag == "--short-name") {
      options.shortName = value;
    } else if (flag == "--record") {
      options.recordFile = value;
    } else if (flag == "--script") {
      scriptFile = value;
    } else {
      Usage("unknown option " + std::string(flag));
    }
  }
  if (options.certFile.empty() || options.keyFile.empty()) Usage("--cert and --key are required");

  // Blocked before any gRPC thread starts, so only sigwait below sees them.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so this has to stay ahead of Start.
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  auto server = orvik::central::CentralServer::Start(options);
  if (!server) {
    std::cerr << "orvik-central: " << server.error().message << '\n';
    return 1;
  }
  if (!scriptFile.empty()) {
    // The script belongs to the running server, so it can only be filled after Start, but it is
    // filled before the port is announced: a caller that waits for that line finds every scripted
    // reply in place.
    if (auto loaded = orvik::central::LoadScriptFile(scriptFile, (*server)->Script()); !loaded) {
      std::cerr << "orvik-central: " << loaded.error().message << '\n';
      return 1;
    }
  }
  // Port() rather than options.port, which may be 0. endl flushes, so a parent process reading
  // through a pipe gets the line at once.
  std::cout << "listening on " << (*server)->Port() << std::endl;

  int received = 0;
  // Holds the main thread until a signal comes. One that arrived during startup is still pending
  // because it was blocked, and ends the wait immediately.
  sigwait(&endSignals, &received);
  (*server)->Stop();
  return 0;
}
