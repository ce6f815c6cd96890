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

const bool registered = registerCommand(40, [](CLI::App& app, Context& context) {
  auto* cmd = app.add_subcommand("channel-name", "Split IPTV channel names into quality, tokens and clean name");
  auto names = std::make_shared<std::vector<std::string>>();
  cmd->add_option("NAME", *names, "Channel names (default: one per line of standard input)");
  cmd->callback([&context, names] {
    context.action = [&context, names] {
      if (!context.json) std::cout << fmt::format("{:<40}  {:<6}  {:<30}  {}\n", "NAME", "QUAL", "CLEAN NAME", "TOKENS");
      if (!names->empty()) {
        for (const auto& name : *names) print(name, context.json);
        return 0;
      }
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        print(line, context.json);
      }
      return 0;
    };
  });
});

}  // namespace
}  // namespace cli
