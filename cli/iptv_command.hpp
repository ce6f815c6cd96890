#pragma once
// `vantry iptv --url U --username X --password P COMMAND`. Every COMMAND is listed, in help order,
// in one table in iptv_command.cpp; a command whose code lives in another file declares its install
// function here. An install function adds its options to the subcommand the table made and sets,
// with whenChosen(), its run function as the context's action; the account function gives the
// account read from the iptv options (call it inside the action).

#include "cli/command.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/iptv/account.hpp"

#include <functional>
#include <memory>

namespace cli {

using IPTVAccountSource = std::function<std::shared_ptr<const vantry::IPTVAccount>()>;
using IPTVInstaller = void (*)(CLI::App* command, IPTVAccountSource account, Context& context);

// epg_command.cpp: the account's full guide, and now and next.
void installIPTVEPG(CLI::App* command, IPTVAccountSource account, Context& context);
void installIPTVNow(CLI::App* command, IPTVAccountSource account, Context& context);
// lumeno_command.cpp: the login check with its repairs.
void installIPTVCheck(CLI::App* command, IPTVAccountSource account, Context& context);

// An ISO 8601 instant with its zone: "2024-03-31T01:30Z", "2024-03-31T02:30:00+01:00", "...+0100"
// (a blank may stand for the "T"). Throws UsageError naming `option` for anything else, a text
// without a zone included (it would be ambiguous).
vantry::Date parseInstant(const std::string& text, const char* option);

}  // namespace cli
