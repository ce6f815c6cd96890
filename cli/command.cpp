/*
 * Keeps the process-wide list of command installers and puts them into the CLI app sorted by
 * (order, name), and turns the global options into settings of the shared netlace session. Each
 * command file's static initialiser calls registerCommand, and main later calls installCommands.
 * The Context methods point services at a sandbox or at given bases, choose the cache directory
 * and attach the disk cache, and the setting helpers look at an option first and then at
 * environment variables. Messages go to standard error, so standard output holds only data.
 */
#include "cli/command.hpp"

#include "netlace/disk_cache.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/foundation/service_bases.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace cli {

namespace {
// A function-local static is built on first use, so registerCommand works from other files' static
// initialisers whatever order they run in.
std::vector<std::pair<int, Installer>>& installers() {
  static std::vector<std::pair<int, Installer>> v;
  return v;
}
}  // namespace

bool registerCommand(int order, Installer installer) {
  installers().emplace_back(order, std::move(installer));
  // Returns true only so that a namespace-scope const bool can hold the result, which makes the
  // call run during static initialisation.
  return true;
}

void installCommands(CLI::App& app, Context& context) { installCommands(app, context, installers()); }

// The list is taken by value, so the registry overload hands over a copy and the registry itself
// is left as it was.
void installCommands(CLI::App& app, Context& context, std::vector<std::pair<int, Installer>> all) {
  // The name is known once a command is installed: install them all, then list them again by
  // (order, name).
  struct Installed {
    int order;
    std::string name;
    CLI::App_p command;
  };
  // An empty filter makes CLI11 return every subcommand, in the order they were added.
  const auto everyCommand = [&app] { return app.get_subcommands(std::function<bool(CLI::App*)>()); };
  std::vector<Installed> installed;
  for (auto& [order, install] : all) {
    // One installer may add any number of commands, so the new ones are found by comparing the
    // count before and after, and each gets that installer's order.
    const std::size_t before = everyCommand().size();
    install(app, context);
    const auto commands = everyCommand();
    for (std::size_t i = before; i < commands.size(); ++i)
      installed.push_back({order, commands[i]->get_name(), app.get_subcommand_ptr(commands[i])});
  }
  std::sort(installed.begin(), installed.end(),
            [](const auto& a, const auto& b) { return std::tie(a.order, a.name) < std::tie(b.order, b.name); });
  // CLI11 lists subcommands in the order they were added, so all are taken out and added again
  // sorted. For example putio(40), epg(40), sandbox(10) end up as sandbox, epg, putio.
  for (const auto& entry : installed) app.remove_subcommand(entry.command.get());
  for (auto& entry : installed) app.add_subcommand(std::move(entry.command));
}

void rewriteServicesToSandbox(const std::string& rootURL) {
  std::string root = rootURL;
  while (!root.empty() && root.back() == '/') root.pop_back();
  for (const auto& name : vantry::serviceNames()) {
    auto base = vantry::serviceBaseAddress(name);
    // A service with no fixed base address has nothing to rewrite.
    if (!base) continue;
    netlace::Session::shared().setBaseRewrite(*base, root + sandbox::servicePrefix(name));
  }
}

void Context::applyServiceRewrites() const {
  // The sandbox rewrites are set first and the --service-base ones after, so for the same base the
  // --service-base value is the one set last.
  if (!sandboxURL.empty()) rewriteServicesToSandbox(sandboxURL);
  for (const auto& entry : serviceBases) {
    auto eq = entry.find('=');
    // This rejects "tmdb" (no '='), "=x" (empty name) and "tmdb=" (empty URL).
    if (eq == std::string::npos || eq == 0 || eq + 1 == entry.size())
      throw UsageError("--service-base takes NAME=URL, got \"" + entry + "\"");
    std::string name = entry.substr(0, eq);
    auto base = vantry::serviceBaseAddress(name);
    if (!base) {
      const auto& names = vantry::serviceNames();
      if (std::find(names.begin(), names.end(), name) == names.end())
        throw UsageError("--service-base: unknown service \"" + name + "\"");
      continue;  // a service without a fixed address (iptv) takes its address from the account
    }
    netlace::Session::shared().setBaseRewrite(*base, entry.substr(eq + 1));
  }
}

std::string Context::cacheDirectory() const {
  if (!cacheDir.empty()) return cacheDir;
  // $XDG_CACHE_HOME is used only when it is an absolute path. HOME only has to be non-empty.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/vantry";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/vantry";
  throw UsageError("no cache directory: set HOME or XDG_CACHE_HOME, or pass --cache-dir DIR or --no-cache");
}

void Context::applyCacheOptions() const {
  // --refresh is applied even with --no-cache.
  if (refresh) netlace::Session::shared().setRefreshCache(true);
  if (noCache) return;
  const std::string dir = cacheDirectory();
  try {
    // If the directory cannot be used, a message is printed and the run continues without a disk
    // cache, which is the case the cache demo step reports.
    netlace::Session::shared().setDiskCache(netlace::DiskCacheOptions{dir, kCacheMaxBytes});
  } catch (const netlace::DiskCacheError& e) {
    printMessage(std::string("vantry: running without the disk cache: ") + e.what());
  }
}

void printJSONLine(const boost::json::value& value) { std::cout << boost::json::serialize(value) << "\n"; }

void printMessage(const std::string& text) { std::cerr << text << "\n"; }

std::string requiredSetting(const std::string& value, const char* option, const char* environment) {
  if (!value.empty()) return value;
  // A variable that is set to an empty value counts as unset.
  if (const char* env = std::getenv(environment); env && *env) return env;
  throw UsageError(std::string("missing ") + option + " (or the environment variable " + environment + ")");
}

std::string environmentSetting(const char* environment, const char* formerEnvironment) {
  // The current name is checked before the former one. The first non-empty value found is
  // returned.
  for (const char* name : {environment, formerEnvironment})
    if (const char* env = std::getenv(name); env && *env) return env;
  return {};
}

std::string requiredSetting(const std::string& value, const char* option, const char* environment,
                            const char* formerEnvironment) {
  if (!value.empty()) return value;
  // The environment value is passed as the option value. When it is empty, the three-argument
  // overload checks the current variable again and then throws, naming only the current variable.
  return requiredSetting(environmentSetting(environment, formerEnvironment), option, environment);
}

}  // namespace cli
