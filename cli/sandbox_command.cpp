// vantry sandbox [--port N]: serves every service on 127.0.0.1 until interrupted.
#include "cli/command.hpp"
#include "sandbox/server.hpp"

#include <pthread.h>
#include <signal.h>

#include <iostream>

namespace cli {
namespace {

struct SandboxOptions {
  int port = 0;
};

// New threads inherit the creating thread's signal mask, so SIGINT and SIGTERM must be blocked
// before the server starts its threads. Otherwise a server thread could receive the signal, and
// its default action would end the process without stop().
int runSandbox(const SandboxOptions& o, const Context& context) {
  // Interrupts are taken by sigwait below, so every thread the server starts keeps them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  sandbox::Server server;
  server.start(o.port);
  if (context.json) {
    boost::json::object services;
    // One address per service, listed in the order serviceURLs gives them.
    for (const auto& [name, url] : server.serviceURLs()) services[name] = url;
    printJSONLine(boost::json::object{{"root", server.rootURL()}, {"services", std::move(services)}});
  } else {
    std::cout << "sandbox listening on " << server.rootURL() << "\n";
    for (const auto& [name, url] : server.serviceURLs()) std::cout << "  " << name << " " << url << "\n";
  }
  // Flushed before the blocking wait, so a reader on a pipe sees the addresses at once instead of
  // when the process exits.
  std::cout.flush();
  int received = 0;
  // Blocks until SIGINT or SIGTERM is pending; that signal is consumed here instead of running its
  // default action.
  sigwait(&stopSignals, &received);
  std::cerr << "sandbox stopping\n";
  server.stop();
  return 0;
}

void installSandbox(CLI::App& app, Context& context) {
  auto* cmd = app.add_subcommand("sandbox", "Serve every service's sample data on 127.0.0.1 until interrupted");
  auto o = std::make_shared<SandboxOptions>();
  // 0, the default, leaves the choice of port to the system; anything outside 0 to 65535 is
  // rejected while parsing.
  cmd->add_option("--port", o->port, "Port to bind (default: one the system picks)")->check(CLI::Range(0, 65535));
  whenChosen(cmd, context, [o, &context] { return runSandbox(*o, context); });
}

const bool registered = registerCommand(10, installSandbox);

}  // namespace
}  // namespace cli
