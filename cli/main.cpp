/*
 * Sets up the process-wide device context under the tool's own name and version, then declares the
 * global options and subcommands with CLI11. After parsing, it applies the service-address and
 * cache options to the shared context and runs the action the chosen subcommand stored there. Exit
 * codes: 2 for parse or usage errors, 1 for any other failure, otherwise the action's own result.
 */
#include "cli/command.hpp"

#include "baseworks/text.hpp"
#include "vantry/foundation/device_context.hpp"

int main(int argc, char** argv) {
  // The tool speaks to the services as itself; the library alone names no app.
  vantry::DeviceContext device = vantry::DeviceContext::fromEnvironment();
  device.appName = "vantry";
  device.appVersion = VANTRY_TOOL_VERSION;
  vantry::DeviceContext::install(std::move(device));
  CLI::App app{"vantry: drive the service clients of VantryAPIKit"};
  app.require_subcommand(1);
  app.fallthrough();
  cli::Context context;
  app.add_option("--service-base", context.serviceBases, "Rewrite a service's base address: NAME=URL (repeatable)");
  app.add_option("--sandbox", context.sandboxURL, "Point every service at a running sandbox (its root address)");
  app.add_flag("--json", context.json, "Print data as JSON, one object per line for lists");
  auto* cacheDir = app.add_option("--cache-dir", context.cacheDir, "Keep answers in DIR (default $XDG_CACHE_HOME/vantry or ~/.cache/vantry)");
  // CLI11 turns giving both --no-cache and --cache-dir into a parse error, which exits 2.
  app.add_flag("--no-cache", context.noCache, "Keep no answers on disk and read none from there")->excludes(cacheDir);
  app.add_flag("--refresh", context.refresh, "Ask the services whether every stored answer this run uses still holds");
  cli::installCommands(app, context);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    // app.exit gives 0 for requests such as --help; those keep 0, and any other parse failure maps
    // to 2.
    return code == 0 ? 0 : 2;
  }
  try {
    // These run only after parsing has filled the context, and before the action that uses it.
    context.applyServiceRewrites();
    context.applyCacheOptions();
    // A subcommand that stored no action counts as a usage failure.
    if (!context.action) return 2;
    return context.action();
  } catch (const cli::UsageError& e) {
    std::cerr << "vantry: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vantry: " << baseworks::userLocalizedDescription(e) << "\n";
    return 1;
  }
}
