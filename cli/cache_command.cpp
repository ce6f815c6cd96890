// vantry cache info|clear: what the disk cache holds, and emptying it. Also the demo step that shows
// a list served from disk and then revalidated.
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "netlace/disk_cache.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/iptv/catalogue_requests.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <iostream>

namespace cli {

namespace {

std::string sizeText(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < (1u << 20)) return fmt::format("{:.1f} KiB", bytes / 1024.0);
  if (bytes < (1u << 30)) return fmt::format("{:.1f} MiB", bytes / double(1u << 20));
  return fmt::format("{:.2f} GiB", bytes / double(1u << 30));
}

std::string timeText(std::chrono::system_clock::time_point t) {
  // Rounding down to whole seconds keeps fmt from printing fractional seconds for %S. The "Z" is
  // literal text in the format string.
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::floor<std::chrono::seconds>(t));
}

// The cache the options name, opened whether or not --no-cache was given: info and clear act on
// the directory itself.
netlace::DiskCache openCache(const Context& context) {
  return netlace::DiskCache(context.cacheDirectory(), kCacheMaxBytes);
}

int runInfo(const Context& context) {
  auto cache = openCache(context);
  // Read before printing. oldest is optional and is printed as JSON null or "-" when it is
  // missing.
  auto info = cache.info();
  if (context.json) {
    boost::json::object o{{"directory", cache.directory().string()},
                          {"bytes", info.bytes},
                          {"entries", info.entries},
                          {"max_bytes", cache.maxBytes()}};
    o["oldest"] = info.oldest ? boost::json::value(timeText(*info.oldest)) : boost::json::value(nullptr);
    printJSONLine(o);
  } else {
    std::cout << "directory: " << cache.directory().string() << "\n"
              << "size:      " << sizeText(info.bytes) << " of " << sizeText(cache.maxBytes()) << "\n"
              << "entries:   " << info.entries << "\n"
              << "oldest:    " << (info.oldest ? timeText(*info.oldest) : std::string("-")) << "\n";
  }
  return 0;
}

void installInfo(CLI::App* cmd, Context& context) {
  // whenChosen only stores the action. runInfo runs after parsing, once "cache info" has been
  // chosen.
  whenChosen(cmd, context, [&context] { return runInfo(context); });
}

int runClear(const Context& context) {
  auto cache = openCache(context);
  // The counts are taken before clear(), because the message reports what was removed, and
  // afterwards there would be nothing left to count.
  auto before = cache.info();
  cache.clear();
  // printMessage writes to standard error, so even with --json this report does not go into
  // standard output.
  printMessage(fmt::format("removed {} entries ({}) from {}", before.entries, sizeText(before.bytes), cache.directory().string()));
  return 0;
}

void installClear(CLI::App* cmd, Context& context) {
  whenChosen(cmd, context, [&context] { return runClear(context); });
}

void installCache(CLI::App& app, Context& context) {
  auto* cache = app.add_subcommand("cache", "The disk cache: info (size, entries, oldest), clear");
  // A bare "vantry cache" is a usage error, because one of info or clear must follow.
  cache->require_subcommand(1);
  installInfo(cache->add_subcommand("info", "Print the cache directory, its size, its entries and the oldest one's date"), context);
  installClear(cache->add_subcommand("clear", "Remove every stored answer"), context);
}

// Order 95 puts cache after every command with a lower order in the help listing.
const bool registered = registerCommand(95, installCache);

// ---- demo ----

class DemoAccount final : public vantry::IPTVAccount {
 public:
  explicit DemoAccount(std::string url) : url_(std::move(url)) {}
  std::string url() const override { return url_; }
  std::string username() const override { return "demo"; }
  // Fixed credentials that the sandbox accepts. The URL comes from the running server.
  std::string password() const override { return "demo-pass"; }  // the sandbox's sample login

 private:
  std::string url_;
};

// Tells whether an answer came from the cache.
struct Origin final : netlace::NetworkResponseMiddleware {
  // The flag is mutable because interceptingResponse is const. It holds the fromCache flag of the
  // last response it saw.
  mutable bool fromCache = false;
  void interceptingResponse(const netlace::ResponseInfo& r) const override { fromCache = r.fromCache; }
};

const bool demoStep = registerDemoStep({60, "cache", "Disk cache: the film list again, then revalidated", [](DemoContext& demo) {
  auto& session = netlace::Session::shared();
  // The session has no disk cache with --no-cache, and also when applyCacheOptions could not open
  // the directory.
  if (!session.diskCache()) {
    std::cout << "   no disk cache in this run (--no-cache)\n";
    return;
  }
  auto account = std::make_shared<DemoAccount>(demo.server.serviceURL("iptv"));
  auto fetch = [&](const char* what, bool skipCache = false) {
    // A new Origin for each fetch, so one fetch's flag does not carry over to the next.
    auto origin = std::make_shared<Origin>();
    auto started = std::chrono::steady_clock::now();
    auto films =
        session.requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicVideosRequest(account), {origin}, skipCache);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << fmt::format("   {:<34} {} films, {} ({} ms)\n", what, films.size(),
                             origin->fromCache ? "stored body" : "downloaded", ms.count());
  };
  // The first fetch skips the cache and goes to the sandbox, so it is reported as downloaded.
  fetch("fetched (skipping the cache):", true);
  session.removeAllCachedResponses();  // as after a restart: only the disk holds it
  // The second fetch comes right after the responses held in memory were removed, so any cached
  // answer it gets must come from disk.
  fetch("again, within its lifetime:");
  // With refresh on, the stored answer is revalidated. refresh is turned off again afterwards so
  // later steps are not affected.
  session.setRefreshCache(true);
  fetch("with --refresh (304 Not Modified):");
  session.setRefreshCache(false);
  std::cout << "   cache: " << session.diskCache()->directory().string() << "\n";
}});

}  // namespace
}  // namespace cli
