// vantry iptv --url U --username X --password P COMMAND: talks to an Xtream-style provider.
#include "cli/iptv_command.hpp"

#include "cli/demo.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/catalogue_requests.hpp"
#include "vantry/iptv/short_epg.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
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

// A provider answers a refused login with {"user_info":{"auth":0}}, which reads as a missing
// "server_info" or as an object where a list was expected; say what that most likely means.
std::function<int()> loginAware(std::function<int()> action) {
  return [action = std::move(action)] {
    try {
      return action();
    } catch (const baseworks::MissingKeyError& e) {
      if (e.key() != "server_info") throw;
      throw std::runtime_error(std::string(e.what()) + " (the provider may have refused the user name or password)");
    } catch (const netlace::ObjectConstructionError& e) {
      throw std::runtime_error(std::string(e.what()) + " (the provider may have refused the user name or password)");
    }
  };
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
    context.action = loginAware([account, &context] {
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
    });
  });
}

// Whole seconds print as integers.
boost::json::value seconds(vantry::Date date) {
  double s = vantry::timeIntervalSince1970(date);
  if (std::trunc(s) == s && std::fabs(s) < 9.0e15) return static_cast<std::int64_t>(s);
  return s;
}

boost::json::value textOrNull(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

boost::json::object liveLine(const vantry::IPTVAPIBasicLiveStream& s) {
  const auto& parsed = s.info().parsedInfo();
  boost::json::array tokens(parsed.tokens.begin(), parsed.tokens.end());
  return {{"streamId", s.streamId()},
          {"name", parsed.cleanName},
          {"originalName", s.info().originalName()},
          {"quality", parsed.quality ? boost::json::value(vantry::rawValue(*parsed.quality)) : boost::json::value(nullptr)},
          {"tokens", std::move(tokens)},
          {"categoryId", s.categoryId()},
          {"added", s.added()},
          {"streamIcon", textOrNull(s.streamIcon())},
          {"epgChannelId", textOrNull(s.streamEPGChannel())},
          {"catchupHours", s.catchupHoursDurationAvailability()}};
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : ", ") + t;
  return out;
}

void printLiveTable(const std::vector<vantry::IPTVAPIBasicLiveStream>& streams) {
  std::cout << fmt::format("{:>8}  {:<6}  {:<34}  {:<5}  {}\n", "ID", "QUAL", "NAME", "CAT", "TOKENS");
  for (const auto& s : streams) {
    auto quality = s.info().quality();
    std::cout << fmt::format("{:>8}  {:<6}  {:<34}  {:<5}  {}\n", s.streamId(),
                             quality ? vantry::rawValue(*quality) : "-", s.name(), s.categoryId(),
                             joined(s.info().tokens()));
  }
  std::cout << streams.size() << " channels\n";
}

// A list command: one encoded form per line with --json, else a line of text per entry.
template <class Request, class Describe>
void installList(CLI::App* iptv, const char* name, const char* help, IPTVAccountSource account, Context& context,
                 Describe describe) {
  auto* cmd = iptv->add_subcommand(name, help);
  cmd->callback([account, &context, describe] {
    context.action = loginAware([account, &context, describe] {
      auto items = netlace::requestAndConstructSuccessOrThrow(Request(account()));
      for (const auto& item : items) {
        if (context.json) {
          printJSONLine(boost::json::value_from(item));
        } else {
          std::cout << describe(item) << "\n";
        }
      }
      if (!context.json) std::cout << items.size() << " entries\n";
      return 0;
    });
  });
}

std::string optionalText(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }

void installCatalogue(CLI::App* iptv, IPTVAccountSource account, Context& context) {
  auto* live = iptv->add_subcommand("live", "Live channels with clean names, qualities and tokens");
  live->callback([account, &context] {
    context.action = loginAware([account, &context] {
      auto streams = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicLiveStreamsRequest(account()));
      if (context.json) {
        for (const auto& s : streams) printJSONLine(liveLine(s));
      } else {
        printLiveTable(streams);
      }
      return 0;
    });
  });

  installList<vantry::IPTVAccountBasicVideosRequest>(
      iptv, "vod", "Films", account, context, [](const vantry::IPTVAPIBasicVideo& v) {
        return fmt::format("{:>8}  {:<40}  {:<4}  year {:<4}  tmdb {}", v.id, v.name, vantry::rawValue(v.streamExtension),
                           optionalText(v.releaseYear), optionalText(v.tmdbID));
      });
  installList<vantry::IPTVAccountBasicSeriesRequest>(
      iptv, "series", "Series", account, context, [](const vantry::IPTVAPIBasicSeries& s) {
        return fmt::format("{:>8}  category {:<5}  tmdb {:<8}  modified {}", s.id, optionalText(s.categoryID),
                           optionalText(s.tmdbID), vantry::utcText(vantry::dateWithTimeIntervalSince1970(
                                                       static_cast<double>(s.lastModified))));
      });

  auto* categories = iptv->add_subcommand("categories", "Categories of films, series or live channels");
  auto type = std::make_shared<std::string>();
  categories->add_option("TYPE", *type, "videos, series or live")->required()->check(CLI::IsMember({"videos", "series", "live"}));
  categories->callback([account, &context, type] {
    context.action = loginAware([account, &context, type] {
      using Type = vantry::IPTVAccountVideoCategoriesRequest::CategoriesType;
      Type t = *type == "videos" ? Type::videos : *type == "series" ? Type::series : Type::live;
      auto items = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountVideoCategoriesRequest(t, account()));
      for (const auto& c : items) {
        if (context.json) {
          printJSONLine(boost::json::value_from(c));
        } else {
          std::cout << fmt::format("{:>8}  {}\n", c.id, c.name);
        }
      }
      if (!context.json) std::cout << items.size() << " categories\n";
      return 0;
    });
  });

  auto* vodInfo = iptv->add_subcommand("vod-info", "Details of one film");
  auto vodID = std::make_shared<std::int64_t>(0);
  vodInfo->add_option("ID", *vodID, "The film's stream id")->required();
  vodInfo->callback([account, &context, vodID] {
    context.action = loginAware([account, &context, vodID] {
      auto v = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountVideoDetailsRequest(*vodID, account()));
      if (context.json) {
        printJSONLine(boost::json::value_from(v));
      } else {
        std::cout << v.name << " (" << v.id << ", " << vantry::rawValue(v.streamExtension) << ")\n"
                  << "tmdb:   " << optionalText(v.tmdbID) << "\n"
                  << "poster: " << v.posterURL.value_or("-") << "\n";
      }
      return 0;
    });
  });

  auto* seriesInfo = iptv->add_subcommand("series-info", "Details of one series with its seasons and episodes");
  auto seriesID = std::make_shared<std::int64_t>(0);
  seriesInfo->add_option("ID", *seriesID, "The series id")->required();
  seriesInfo->callback([account, &context, seriesID] {
    context.action = loginAware([account, &context, seriesID] {
      auto s = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountSeriesDetailsRequest(*seriesID, account()));
      if (context.json) {
        printJSONLine(boost::json::value_from(s));
      } else {
        std::cout << s.name << " (aired " << optionalText(s.airYear) << ", tmdb " << optionalText(s.tmdbID) << ")\n";
        for (const auto& [season, episodes] : s.seasonEpisodes) {
          std::cout << "  season " << season << ":";
          for (const auto& e : episodes) std::cout << " E" << e.number << " (" << e.id << ")";
          std::cout << "\n";
        }
      }
      return 0;
    });
  });

  auto* shortEPG = iptv->add_subcommand("short-epg", "The short programme guide of one live channel");
  auto streamID = std::make_shared<std::int64_t>(0);
  shortEPG->add_option("STREAM_ID", *streamID, "The live channel's stream id")->required();
  shortEPG->callback([account, &context, streamID] {
    context.action = loginAware([account, &context, streamID] {
      auto guide = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountLiveStreamEPGRequest(*streamID, account()));
      for (const auto& p : guide.programmes) {
        if (context.json) {
          printJSONLine(boost::json::object{{"channel", p.channel},
                                            {"title", p.title},
                                            {"description", textOrNull(p.description)},
                                            {"start", seconds(p.startDate)},
                                            {"stop", seconds(p.stopDate)}});
        } else {
          std::cout << vantry::utcText(p.startDate) << "  " << vantry::utcText(p.stopDate) << "  " << p.channel << "  "
                    << p.title << "\n";
        }
      }
      if (!context.json) std::cout << guide.programmes.size() << " programmes\n";
      return 0;
    });
  });
}

const bool builtIns = registerIPTVSubcommand(10, installInfo) && registerIPTVSubcommand(20, installCatalogue);

// The sandbox's sample login; not a secret.
class DemoIPTVAccount final : public vantry::IPTVAccount {
 public:
  explicit DemoIPTVAccount(std::string url) : url_(std::move(url)) {}
  std::string url() const override { return url_; }
  std::string username() const override { return "demo"; }
  std::string password() const override { return "demo-pass"; }

 private:
  std::string url_;
};

const bool demoStep = registerDemoStep({30, "iptv", "IPTV provider: account and live channels", [](DemoContext& demo) {
  auto account = std::make_shared<DemoIPTVAccount>(demo.server.serviceURL("iptv"));
  auto info = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountInfoRequest(account));
  std::cout << "account " << info.username << " at " << info.url << ": " << (info.isActive ? "active" : "inactive")
            << ", " << info.maximumConnections << " connections, server zone " << info.timezone << "\n";
  auto streams = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicLiveStreamsRequest(account));
  if (demo.json) {
    for (const auto& s : streams) printJSONLine(liveLine(s));
  } else {
    printLiveTable(streams);
  }
  auto guide = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountLiveStreamEPGRequest(1005, account));
  if (!guide.programmes.empty())
    std::cout << "now on " << guide.programmes.front().channel << ": " << guide.programmes.front().title << "\n";
}});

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
