// vantry channel-name [--json] [NAME ...]: splits IPTV channel names into quality, tokens and a
// clean name, offline. Without NAMEs, each line of standard input is one name.
#include "cli/command.hpp"
#include "vantry/iptv/channel_information.hpp"

#include <fmt/format.h>

#include <iostream>

namespace cli {
namespace {

boost::json::object parsedLine(const vantry::ChannelInformation& info) {
  const auto& parsed = info.parsedInfo();
  return {{"name", info.originalName()},
          {"quality", parsed.quality ? boost::json::value(vantry::rawValue(*parsed.quality)) : boost::json::value(nullptr)},
          {"tokens", boost::json::array(parsed.tokens.begin(), parsed.tokens.end())},
          {"cleanName", parsed.cleanName}};
}

void print(const std::string& name, bool json) {
  vantry::ChannelInformation info(name);
  if (json) return printJSONLine(parsedLine(info));
  std::string tokens;
  for (const auto& t : info.tokens()) tokens += (tokens.empty() ? "" : ", ") + ("\"" + t + "\"");
  auto quality = info.quality();
  std::cout << fmt::format("{:<40}  {:<6}  {:<30}  {}\n", info.originalName(), quality ? vantry::rawValue(*quality) : "-",
                           info.name(), tokens);
}

struct ChannelNameOptions {
  std::vector<std::string> names;
};

int runChannelName(const ChannelNameOptions& o, const Context& context) {
  if (!context.json) std::cout << fmt::format("{:<40}  {:<6}  {:<30}  {}\n", "NAME", "QUAL", "CLEAN NAME", "TOKENS");
  if (!o.names.empty()) {
    for (const auto& name : o.names) print(name, context.json);
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    print(line, context.json);
  }
  return 0;
}

void installChannelName(CLI::App& app, Context& context) {
  auto* cmd = app.add_subcommand("channel-name", "Split IPTV channel names into quality, tokens and clean name");
  auto o = std::make_shared<ChannelNameOptions>();
  cmd->add_option("NAME", o->names, "Channel names (default: one per line of standard input)");
  whenChosen(cmd, context, [o, &context] { return runChannelName(*o, context); });
}

const bool registered = registerCommand(40, installChannelName);

}  // namespace
}  // namespace cli
