// vantry web [--secret S] tv-token | tv-verify TOKEN | download-options QUERY --type T | avatars | login-url
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "netlace/session.hpp"
#include "vantry/web/web_requests.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace cli {
namespace {

// Holds the --secret value shared by all web subcommands. Like the trakt key, it is resolved
// through requiredSetting, with VANTRY_WEB_SECRET as the fallback name, only when a run function
// builds the provider.
struct WebOptions {
  std::string secret;
  std::shared_ptr<const vantry::VantryAPIKeyProvider> provider() const {
    return std::make_shared<vantry::StaticVantryAPISecret>(requiredSetting(secret, "--secret", "VANTRY_WEB_SECRET"));
  }
};

void printTVToken(const vantry::VantryAPITVTokenResponse& t, bool json) {
  if (json) return printJSONLine(boost::json::object{{"token", t.token}, {"urlString", t.urlString}});
  std::cout << "token: " << t.token << "\n" << "url:   " << t.urlString << "\n";
}

int runTVToken(const WebOptions& options, const Context& context) {
  printTVToken(netlace::requestAndConstructSuccessOrThrow(vantry::VantryAPITVTokenRequest(options.provider())), context.json);
  return 0;
}

// tv-token takes no arguments of its own, so installing it only hooks the callback.
void installTVToken(CLI::App* cmd, std::shared_ptr<WebOptions> options, Context& context) {
  whenChosen(cmd, context, [options, &context] { return runTVToken(*options, context); });
}

struct VerifyOptions {
  std::string token;
};

// Exchanges a code from tv-token for an access token. JSON mode wraps it in an object, and text
// mode prints the bare token so it can be piped.
int runTVVerify(const VerifyOptions& o, const WebOptions& options, const Context& context) {
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::VantryAPITVTokenVerficiationRequest(o.token, options.provider()));
  if (context.json) printJSONLine(boost::json::object{{"accessToken", answer.accessToken}});
  else std::cout << answer.accessToken << "\n";
  return 0;
}

void installTVVerify(CLI::App* cmd, std::shared_ptr<WebOptions> options, Context& context) {
  auto o = std::make_shared<VerifyOptions>();
  cmd->add_option("TOKEN", o->token, "The code tv-token printed")->required();
  whenChosen(cmd, context, [o, options, &context] { return runTVVerify(*o, *options, context); });
}

struct DownloadOptions {
  std::string query;
  std::string type;
  std::string putioToken;
};

int runDownloadOptions(const DownloadOptions& d, const WebOptions& options, const Context& context) {
  // The dereference relies on the IsMember check in installDownloadOptions restricting --type to
  // "movie" or "episode".
  auto type = *vantry::enumFromRawValue(d.type, std::type_identity<vantry::VantryDownloadContentType>{});
  // The Put.io token is resolved before any request is sent, so a missing token stops the command
  // without contacting the web API.
  std::string putio = requiredSetting(d.putioToken, "--putio-token", "VANTRY_PUTIO_TOKEN");
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::VantryAPIDownloadOptionsRequest(d.query, type, options.provider(), putio));
  for (const auto& o : answer.options) {
    if (context.json)
      printJSONLine(boost::json::object{{"title", o.title}, {"size", o.size}, {"url", o.url}, {"popularity", o.popularity}});
    else std::cout << o.title << "\t" << static_cast<long long>(o.size) << " bytes\t" << o.popularity << "\t" << o.url << "\n";
  }
  if (!context.json) printMessage(std::to_string(answer.options.size()) + " option(s)");
  return 0;
}

void installDownloadOptions(CLI::App* cmd, std::shared_ptr<WebOptions> options, Context& context) {
  auto d = std::make_shared<DownloadOptions>();
  cmd->add_option("QUERY", d->query, "Search text")->required();
  cmd->add_option("--type", d->type, "movie or episode")->required()->check(CLI::IsMember({"movie", "episode"}));
  cmd->add_option("--putio-token", d->putioToken, "Put.io access token (or VANTRY_PUTIO_TOKEN)");
  whenChosen(cmd, context, [d, options, &context] { return runDownloadOptions(*d, *options, context); });
}

// The catalogue arrives as rows of avatars and is flattened to one line per avatar. The row index
// is the position in the outer vector, starting at 0, and an empty row prints nothing.
int runAvatars(const WebOptions& options, const Context& context) {
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::VantryAPIAvailableAvatarsRequest(options.provider()));
  for (std::size_t row = 0; row < answer.avatars.size(); ++row)
    for (const auto& avatar : answer.avatars[row]) {
      if (context.json) printJSONLine(boost::json::object{{"row", row}, {"pictureURL", avatar.pictureURL()}});
      else std::cout << row << "\t" << avatar.pictureURL() << "\n";
    }
  return 0;
}

void installAvatars(CLI::App* cmd, std::shared_ptr<WebOptions> options, Context& context) {
  whenChosen(cmd, context, [options, &context] { return runAvatars(*options, context); });
}

struct LoginURLOptions {
  bool reveal = false;
};

int runLoginURL(const LoginURLOptions& o, const WebOptions& options, const Context& context) {
  std::string url = vantry::VantryAPIURLHelpers::loginURL(options.provider());
  // The secret is the only query entry; mask it unless the user asked to see it.
  std::string shown = o.reveal ? url : url.substr(0, url.find('?')) + "?secret=********";
  // Rewriting happens after masking, so the secret reaches the rewritten output only with
  // --reveal-secret.
  std::string routed = netlace::Session::shared().rewrittenURL(shown);
  if (context.json) printJSONLine(boost::json::object{{"loginURL", routed}});
  else std::cout << routed << "\n";
  return 0;
}

void installLoginURL(CLI::App* cmd, std::shared_ptr<WebOptions> options, Context& context) {
  auto o = std::make_shared<LoginURLOptions>();
  cmd->add_flag("--reveal-secret", o->reveal, "Print the address with the secret, ready to open");
  whenChosen(cmd, context, [o, options, &context] { return runLoginURL(*o, *options, context); });
}

void installWeb(CLI::App& app, Context& context) {
  auto* web = app.add_subcommand("web", "The product web API: TV sign-in, download options, avatars, login page");
  // Exactly one of the five web subcommands must follow "web", and --secret is given on "web"
  // before it.
  web->require_subcommand(1);
  auto options = std::make_shared<WebOptions>();
  web->add_option("--secret", options->secret, "The web API secret (or VANTRY_WEB_SECRET)");
  installTVToken(web->add_subcommand("tv-token", "Ask for a TV sign-in code and the page that approves it"), options, context);
  installTVVerify(web->add_subcommand("tv-verify", "Exchange an approved TV sign-in code for an access token"), options, context);
  installDownloadOptions(web->add_subcommand("download-options", "Download options for a search text (needs a Put.io access token)"),
                         options, context);
  installAvatars(web->add_subcommand("avatars", "The avatar catalogue, row by row"), options, context);
  installLoginURL(web->add_subcommand("login-url", "The login page address (its secret is masked unless asked)"), options, context);
}

const bool registered = registerCommand(80, installWeb);

// The demo verifies the code right after issuing it, with the same sandbox secret. It prints only
// the access token's length, never the token itself.
const bool demoStep = registerDemoStep({620, "web", "Product web API: TV sign-in by code", [](DemoContext& demo) {
  // The sandbox accepts any non-empty secret.
  auto secret = std::make_shared<vantry::StaticVantryAPISecret>("sandbox-web-secret");
  auto issued = netlace::requestAndConstructSuccessOrThrow(vantry::VantryAPITVTokenRequest(secret));
  std::cout << "   the TV shows code " << issued.token << "; the phone opens " << issued.urlString << "\n";
  auto verified = netlace::requestAndConstructSuccessOrThrow(vantry::VantryAPITVTokenVerficiationRequest(issued.token, secret));
  std::cout << "   after approval the TV receives an access token of " << verified.accessToken.size() << " characters\n";
  auto options = netlace::requestAndConstructSuccessOrThrow(
      vantry::VantryAPIDownloadOptionsRequest("matrix", vantry::VantryDownloadContentType::movie, secret, "sandbox-putio-token"));
  std::cout << "   download options for \"matrix\": " << options.options.size() << "\n";
  for (const auto& o : options.options) {
    if (demo.json) printJSONLine(boost::json::object{{"title", o.title}, {"size", o.size}, {"url", o.url}, {"popularity", o.popularity}});
    else std::cout << "     " << o.title << " (" << o.popularity << ")\n";
  }
}});

}  // namespace
}  // namespace cli
