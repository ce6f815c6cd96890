// vantry channel-name [--json] [NAME ...]: splits IPTV channel names into quality, tokens and a
// clean name, offline. Without NAMEs, each line of standard input is one name.
#include "cli/command.hpp"
#include "cli/iptv_json.hpp"
#include "cli/json_writer.hpp"
#include "vantry/iptv/channel_information.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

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

// Each line of standard input without its '\n', as std::getline gives them (a last line without
// '\n' too), read in large blocks: a terminal still gets each name's answer as the name is typed,
// since a read returns what has arrived.
template <class Handle>
void forEachInputLine(Handle handle) {
  std::vector<char> block(std::size_t{1} << 20);
  std::string line;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
    if (n == 0) break;
    const char* p = block.data();
    const char* const end = p + n;
    while (const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
      line.append(p, static_cast<std::size_t>(newline - p));
      handle(line);
      line.clear();
      p = newline + 1;
    }
    line.append(p, static_cast<std::size_t>(end - p));
  }
  if (!line.empty()) handle(line);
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
    forEachInputLine([&](std::string& line) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      print(line);
    });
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
