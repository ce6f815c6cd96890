// vantry iptv --url U --username X --password P COMMAND: talks to an Xtream-style provider.
#include "cli/iptv_command.hpp"

#include "netlace/session.hpp"
#include "vantry/iptv/account_info.hpp"

#include <algorithm>
#include <iostream>

namespace cli {

namespace {

std::vector<std::pair<int, IPTVSubcommandInstaller>>& iptvInstallers() {
  static std::vector<std::pair<int, IPTVSubcommandInstaller>> v;
  return v;
}

struct IPTVOptions {
  std::string url;
  std::string username;
  std::string password;
};

// The password may come from the environment so that it stays out of the process list.
std::shared_ptr<const vantry::IPTVAccount> accountFrom(const IPTVOptions& options) {
  std::string url = requiredSetting(options.url, "--url", "VANTRY_IPTV_URL");
  std::string username = requiredSetting(options.username, "--username", "VANTRY_IPTV_USERNAME");
  std::string password = requiredSetting(options.password, "--password", "VANTRY_IPTV_PASSWORD");
  return std::make_shared<vantry::IPTVAccountCredentials>(std::move(url), std::move(username), std::move(password));
}

// What the tool prints of account information: the encoded form with the password masked.
boost::json::object printableInfo(const vantry::IPTVAccountInfo& info) {
  auto encoded = baseworks::encodedDictionary(info);
  encoded["password"] = "********";
  return encoded;
}

void installInfo(CLI::App* iptv, IPTVAccountSource account, Context& context) {
  auto* cmd = iptv->add_subcommand("info", "Account information (the password is masked)");
  cmd->callback([account, &context] {
    context.action = [account, &context] {
      auto info = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountInfoRequest(account()));
      if (context.json) {
        printJSONLine(printableInfo(info));
      } else {
        std::cout << "url:         " << info.url << "\n"
                  << "username:    " << info.username << "\n"
                  << "active:      " << (info.isActive ? "yes" : "no") << (info.isTrial ? " (trial)" : "") << "\n"
                  << "expires:     " << (info.expiryDate ? vantry::utcText(*info.expiryDate) : "never") << "\n"
                  << "connections: " << info.activeConnections << " of " << info.maximumConnections << "\n"
                  << "time zone:   " << info.timezone << " (offset " << info.serverTimeOffset << " s)\n";
      }
      return 0;
    };
  });
}

const bool builtIns = registerIPTVSubcommand(10, installInfo);

const bool registered = registerCommand(30, [](CLI::App& app, Context& context) {
  auto* iptv = app.add_subcommand("iptv", "Talk to an Xtream-style IPTV provider");
  iptv->require_subcommand(1);
  auto options = std::make_shared<IPTVOptions>();
  iptv->add_option("--url", options->url, "Server address, for example http://host:8080 (or VANTRY_IPTV_URL)");
  iptv->add_option("--username", options->username, "User name (or VANTRY_IPTV_USERNAME)");
  iptv->add_option("--password", options->password, "Password (or VANTRY_IPTV_PASSWORD)");
  IPTVAccountSource account = [options] { return accountFrom(*options); };
  auto& all = iptvInstallers();
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, install] : all) install(iptv, account, context);
});

}  // namespace

bool registerIPTVSubcommand(int order, IPTVSubcommandInstaller installer) {
  iptvInstallers().emplace_back(order, std::move(installer));
  return true;
}

}  // namespace cli
