#pragma once
// The vantry tool's shared plumbing: commands register themselves from their own files, global
// options rewrite service addresses, and errors map to exit codes (0 ok, 1 service or input
// failure, 2 bad usage).
//
// The shape of a command's file: for each subcommand, an options struct, a run function taking it
// (returns the exit status) and an install function that adds the options and, with whenChosen(),
// makes the run function the context's action.

#include <CLI/CLI.hpp>
#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// Bad usage found after parsing (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tool's disk cache bound (bodies and records): room for a few 100 MB guides and lists.
inline constexpr std::uint64_t kCacheMaxBytes = 2ull << 30;

struct Context {
  std::vector<std::string> serviceBases;  // NAME=URL
  std::string sandboxURL;
  bool json = false;
  std::string cacheDir;  // empty: the default place (cacheDirectory())
  bool noCache = false;
  bool refresh = false;
  // The chosen subcommand's work; returns the exit status.
  std::function<int()> action;

  // Applies --sandbox and --service-base to the shared session (--service-base wins).
  void applyServiceRewrites() const;
  // The directory the disk cache lives in: --cache-dir, else $XDG_CACHE_HOME/vantry, else
  // ~/.cache/vantry. Throws UsageError when none can be told.
  std::string cacheDirectory() const;
  // Gives the shared session its disk cache (unless --no-cache) and --refresh. A directory that
  // cannot be used is reported and the run goes on without it.
  void applyCacheOptions() const;
};

// Adds one top-level command to the app.
using Installer = std::function<void(CLI::App& app, Context& context)>;
// Called from a static initialiser in each command's file. The help lists commands by `order`,
// then by name where orders are equal, whatever the order the files were linked in.
bool registerCommand(int order, Installer installer);
// Installs every registered command.
void installCommands(CLI::App& app, Context& context);
// Installs these commands, listed by (order, name).
void installCommands(CLI::App& app, Context& context, std::vector<std::pair<int, Installer>> installers);

// When `command` is the one chosen on the command line, `run` becomes the context's action.
inline void whenChosen(CLI::App* command, Context& context, std::function<int()> run) {
  command->callback([&context, run = std::move(run)] { context.action = run; });
}

// Points every service of the shared session at a sandbox rooted at rootURL.
void rewriteServicesToSandbox(const std::string& rootURL);

// Output helpers: data to standard output, messages to standard error.
void printJSONLine(const boost::json::value& value);
void printMessage(const std::string& text);

// Reads an option or, when empty, an environment variable; throws UsageError naming both.
std::string requiredSetting(const std::string& value, const char* option, const char* environment);
// The same where the variable had another name before: `environment` is read first, then
// `formerEnvironment`; the error names the current one.
std::string requiredSetting(const std::string& value, const char* option, const char* environment,
                            const char* formerEnvironment);
// An environment variable's value, or the former name's, or empty when neither is set.
std::string environmentSetting(const char* environment, const char* formerEnvironment);

}  // namespace cli
