// vantry channel-name [--json] [NAME ...]: splits IPTV channel names into quality, tokens and a
// clean name, offline. Without NAMEs, each line of standard input is one name.
#include "cli/command.hpp"
#include "cli/iptv_json.hpp"
#include "cli/json_writer.hpp"
#include "vantry/iptv/channel_information.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <iostream>
#include <optional>

namespace cli {
namespace {

void printText(const std::string& name) {
  vantry::ChannelInformation info(name);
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
  // With --json the lines gather in large pieces, except for a terminal, which sees each name's
  // line as soon as the name is read.
  std::optional<LineOutput> output;
  if (context.json) output.emplace(stdout, isatty(STDOUT_FILENO) ? 1 : std::size_t{1} << 20);
  auto print = [&](const std::string& name) {
    if (!output) return printText(name);
    appendChannelNameLine(output->buffer(), vantry::ChannelInformation(name));
    output->endLine();
  };
  if (!context.json) std::cout << fmt::format("{:<40}  {:<6}  {:<30}  {}\n", "NAME", "QUAL", "CLEAN NAME", "TOKENS");
  if (!o.names.empty()) {
    for (const auto& name : o.names) print(name);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      print(line);
    }
  }
  if (output) output->flush();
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
