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

const bool registered = registerCommand(80, [](CLI::App& app, Context& context) {
  auto* web = app.add_subcommand("web", "The product web API: TV sign-in, download options, avatars, login page");
  web->require_subcommand(1);
  auto options = std::make_shared<WebOptions>();
  web->add_option("--secret", options->secret, "The web API secret (or VANTRY_WEB_SECRET)");

  web->add_subcommand("tv-token", "Ask for a TV sign-in code and the page that approves it")->callback([&context, options] {
    context.action = [&context, options] {
      printTVToken(netlace::requestAndConstructSuccessOrThrow(vantry::VantryAPITVTokenRequest(options->provider())), context.json);
      return 0;
    };
  });

  auto* verify = web->add_subcommand("tv-verify", "Exchange an approved TV sign-in code for an access token");
  auto token = std::make_shared<std::string>();
  verify->add_option("TOKEN", *token, "The code tv-token printed")->required();
  verify->callback([&context, options, token] {
    context.action = [&context, options, token] {
      auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::VantryAPITVTokenVerficiationRequest(*token, options->provider()));
      if (context.json) printJSONLine(boost::json::object{{"accessToken", answer.accessToken}});
      else std::cout << answer.accessToken << "\n";
      return 0;
    };
  });

  auto* download = web->add_subcommand("download-options", "Download options for a search text (needs a Put.io access token)");
  struct Download {
    std::string query;
    std::string type;
    std::string putioToken;
  };
  auto d = std::make_shared<Download>();
  download->add_option("QUERY", d->query, "Search text")->required();
  download->add_option("--type", d->type, "movie or episode")->required()->check(CLI::IsMember({"movie", "episode"}));
  download->add_option("--putio-token", d->putioToken, "Put.io access token (or VANTRY_PUTIO_TOKEN)");
  download->callback([&context, options, d] {
    context.action = [&context, options, d] {
      auto type = *vantry::enumFromRawValue(d->type, std::type_identity<vantry::VantryDownloadContentType>{});
      std::string putio = requiredSetting(d->putioToken, "--putio-token", "VANTRY_PUTIO_TOKEN");
      auto answer = netlace::requestAndConstructSuccessOrThrow(
          vantry::VantryAPIDownloadOptionsRequest(d->query, type, options->provider(), putio));
      for (const auto& o : answer.options) {
        if (context.json)
          printJSONLine(boost::json::object{{"title", o.title}, {"size", o.size}, {"url", o.url}, {"popularity", o.popularity}});
        else std::cout << o.title << "\t" << static_cast<long long>(o.size) << " bytes\t" << o.popularity << "\t" << o.url << "\n";
      }
      if (!context.json) printMessage(std::to_string(answer.options.size()) + " option(s)");
      return 0;
    };
  });

  web->add_subcommand("avatars", "The avatar catalogue, row by row")->callback([&context, options] {
    context.action = [&context, options] {
      auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::VantryAPIAvailableAvatarsRequest(options->provider()));
      for (std::size_t row = 0; row < answer.avatars.size(); ++row)
        for (const auto& avatar : answer.avatars[row]) {
          if (context.json) printJSONLine(boost::json::object{{"row", row}, {"pictureURL", avatar.pictureURL()}});
          else std::cout << row << "\t" << avatar.pictureURL() << "\n";
        }
      return 0;
    };
  });

  auto* loginURL = web->add_subcommand("login-url", "The login page address (its secret is masked unless asked)");
  auto reveal = std::make_shared<bool>(false);
  loginURL->add_flag("--reveal-secret", *reveal, "Print the address with the secret, ready to open");
  loginURL->callback([&context, options, reveal] {
    context.action = [&context, options, reveal] {
      std::string url = vantry::VantryAPIURLHelpers::loginURL(options->provider());
      // The secret is the only query entry; mask it unless the user asked to see it.
      std::string shown = *reveal ? url : url.substr(0, url.find('?')) + "?secret=********";
      std::string routed = netlace::Session::shared().rewrittenURL(shown);
      if (context.json) printJSONLine(boost::json::object{{"loginURL", routed}});
      else std::cout << routed << "\n";
      return 0;
    };
  });
});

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
