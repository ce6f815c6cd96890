#pragma once
// `vantry iptv --url U --username X --password P COMMAND`: other files add COMMANDs here. An
// installer adds its subcommand to the iptv command and sets context.action in its callback; the
// account function gives the account parsed from the iptv options (call it inside the action).

#include "cli/command.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/iptv/account.hpp"

#include <functional>
#include <memory>

namespace cli {

using IPTVAccountSource = std::function<std::shared_ptr<const vantry::IPTVAccount>()>;
using IPTVSubcommandInstaller = std::function<void(CLI::App* iptvCommand, IPTVAccountSource account, Context& context)>;

// Called from a static initialiser; `order` sorts the help listing (built-in commands use 10 to 80).
bool registerIPTVSubcommand(int order, IPTVSubcommandInstaller installer);

// An ISO 8601 instant with its zone: "2024-03-31T01:30Z", "2024-03-31T02:30:00+01:00", "...+0100"
// (a blank may stand for the "T"). Throws UsageError naming `option` for anything else, a text
// without a zone included (it would be ambiguous).
vantry::Date parseInstant(const std::string& text, const char* option);

}  // namespace cli
