// orvik-rest [--port N] [--record FILE] [--alerts FILE] [--identity FILE] [--service FILE] [--files DIR]
// The maker's REST service and the alert relay on 127.0.0.1. Prints "listening on PORT" once
// it accepts connections (port 0 picks a free one).
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "rest/alert_inbox.h"
#include "rest/alert_relay.h"
#include "rest/file_host.h"
#include "rest/maker_service.h"
#include "rest/rest_peer.h"
#include "rest/shop_identity_route.h"

namespace {

// An empty string means the option was not given: no record or alerts are written, and the
// identity, service script and file routes are left out.
struct Arguments {
  int port = 0;
  std::string recordFile;
  std::string alertsFile;
  std::string identityFile;
  std::string serviceFile;
  std::string filesFolder;
};

// The whole text must be a number from 0 to 65535: "80x" stops before the end and fails, and so
// does an empty text.
bool ParsePort(std::string_view text, int& port) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

bool ParseArguments(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    // Each flag takes a value, so a flag in last place is an error. A repeated flag keeps its last
    // value.
    if (i + 1 >= argc) return false;
    std::string_view value = argv[++i];
    if (flag == "--port") {
      if (!ParsePort(value, args.port)) return false;
    } else if (flag == "--record") {
      args.recordFile = value;
    } else if (flag == "--alerts") {
      args.alertsFile = value;
    } else if (flag == "--identity") {
      args.identityFile = value;
    } else if (flag == "--service") {
      args.serviceFile = value;
    } else if (flag == "--files") {
      args.filesFolder = value;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!ParseArguments(argc, argv, args)) {
    std::cerr << "usage: orvik-rest [--port N] [--record FILE] [--alerts FILE] [--identity FILE] [--service FILE] "
                 "[--files DIR]\n";
    return 2;
  }
  orvik::rest::RestPeer peer(args.recordFile);
  orvik::rest::AlertInbox inbox(args.alertsFile);
  if (!peer.RecordIsOpen() || !inbox.IsOpen()) {
    std::cerr << "orvik-rest: cannot open the record or alerts file\n";
    return 1;
  }
  // Routes keep references to the inbox and the service, which therefore live in main until Serve
  // returns.
  orvik::rest::AddAlertRelay(peer, inbox);
  if (!args.identityFile.empty()) {
    if (auto added = orvik::rest::AddShopIdentity(peer, args.identityFile); !added) {
      std::cerr << "orvik-rest: " << added.error().message << '\n';
      return 1;
    }
  }
  // Without a service file the routes are still added and answer from empty tables: no packages,
  // no tasks, code 1 for script ranges.
  orvik::rest::MakerService service;
  if (!args.serviceFile.empty()) {
    if (auto loaded = service.Load(args.serviceFile); !loaded) {
      std::cerr << "orvik-rest: " << loaded.error().message << '\n';
      return 1;
    }
  }
  service.AddRoutes(peer);
  if (!args.filesFolder.empty()) orvik::rest::AddFileHost(peer, args.filesFolder);
  // Bound after the files are loaded, so a bad file ends the program before a port is taken.
  orvik::Result<int> port = peer.Bind(args.port);
  if (!port) {
    std::cerr << "orvik-rest: " << port.error().message << '\n';
    return 1;
  }
  // Printed between Bind and Serve: the port is known, and early connections queue on the bound
  // socket. endl flushes, so a parent reading through a pipe sees the line at once.
  std::cout << "listening on " << *port << std::endl;
  peer.Serve();
  return 0;
}
