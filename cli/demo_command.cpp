// vantry demo [--step NAME]: starts the sandbox in-process and tours the service clients.
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/backend/hello_world.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace cli {

namespace {
// A function-local static, for the same reason as the command registry: steps register from static
// initialisers in other files.
std::vector<DemoStep>& steps() {
  static std::vector<DemoStep> s;
  return s;
}
}  // namespace

bool registerDemoStep(DemoStep step) {
  steps().push_back(std::move(step));
  return true;
}

namespace {

// Order 0 and the name "backend", which is first in the story list below.
const bool probeStep = registerDemoStep({0, "backend", "Backend reachability probe", [](DemoContext&) {
  // The sandbox accepts any non-empty bearer key; a real key never appears here.
  auto provider = std::make_shared<vantry::LumenoClientAuthProviderWrapper>(
      "demo-client", std::make_shared<vantry::StaticLumenoAPIKey>("sandbox-key"));
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::LumenoXXXRequest(provider));
  std::cout << "backend says: " << answer.message << "\n";
}});

struct DemoOptions {
  std::string only;  // one step by name; empty runs them all
};

int runDemo(const DemoOptions& o, const Context& context) {
  // A copy, so sorting does not reorder the registry.
  auto all = steps();
  // The tour reads as a story: register and link a login, use it, then the other services.
  static const std::vector<std::string> story = {"backend", "lumeno", "iptv", "iptv-epg", "iptv-now", "iptv-playback", "m3u", "putio-walk",
                                                 "putio-upload", "tmdb", "trakt", "subtitles", "web",
                                                 "referral"};
  // A step's rank is its place in the story list. A name not in that list gets the list's size
  // (14), so "cache" (order 60) ranks (14, 60) and comes after "referral" (13). stable_sort keeps
  // registration order when ranks are equal.
  auto rank = [](const DemoStep& s) {
    auto it = std::find(story.begin(), story.end(), s.name);
    return std::pair(it - story.begin(), s.order);
  };
  std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  // An unknown --step is rejected before the sandbox starts. The error lists the step names in
  // tour order.
  if (!o.only.empty() && std::none_of(all.begin(), all.end(), [&](const auto& s) { return s.name == o.only; })) {
    std::string names;
    for (const auto& s : all) names += (names.empty() ? "" : ", ") + s.name;
    throw UsageError("unknown demo step \"" + o.only + "\" (steps: " + names + ")");
  }
  sandbox::Server server;
  server.start(0);
  // Every service is pointed at the sandbox before any step runs, so no step reaches a real
  // service.
  rewriteServicesToSandbox(server.rootURL());
  std::cerr << "sandbox on " << server.rootURL() << "\n";
  DemoContext demo{server, context.json};
  int failures = 0;
  for (const auto& step : all) {
    if (!o.only.empty() && step.name != o.only) continue;
    std::cout << "== " << step.title << " (" << step.name << ")\n";
    auto started = std::chrono::steady_clock::now();
    // A step that throws is counted and reported, and the tour goes on with the next step.
    try {
      step.run(demo);
    } catch (const std::exception& e) {
      ++failures;
      std::cout << "   FAILED: " << e.what() << "\n";
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "   (" << ms.count() << " ms)\n";
  }
  // The exit status is 1 if any step failed.
  return failures == 0 ? 0 : 1;
}

void installDemo(CLI::App& app, Context& context) {
  auto* cmd = app.add_subcommand("demo", "Start the sandbox in-process and tour the service clients");
  auto o = std::make_shared<DemoOptions>();
  cmd->add_option("--step", o->only, "Run one step by name");
  whenChosen(cmd, context, [o, &context] { return runDemo(*o, context); });
}

// Order 20 in the help listing.
const bool registered = registerCommand(20, installDemo);

}  // namespace
}  // namespace cli
