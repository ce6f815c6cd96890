// vantry iptv --url U --username X --password P COMMAND: talks to an Xtream-style provider.
#include "cli/iptv_command.hpp"

#include "cli/demo.hpp"
#include "cli/iptv_json.hpp"
#include "cli/json_lines_sink.hpp"
#include "cli/json_writer.hpp"
#include "netlace/errors.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/catalogue_requests.hpp"
#include "vantry/iptv/playback.hpp"
#include "vantry/iptv/short_epg.hpp"

#include <fmt/format.h>

#include <date/date.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace cli {

namespace {

// Filled from the iptv-level options at parse time; accountFrom reads it only when a subcommand
// runs.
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
  // A new credentials object is made on every call, from the values as they stand after parsing.
  return std::make_shared<vantry::IPTVAccountCredentials>(std::move(url), std::move(username), std::move(password));
}

// A provider answers a refused login with {"user_info":{"auth":0}}, which reads as a missing
// "server_info" or as an object where a list was expected; say what that most likely means.
std::function<int()> loginAware(std::function<int()> action) {
  // Only the wrapped action is guarded. The two key names below and construction errors become
  // std::runtime_error with a hint, so their original types are lost; any other MissingKeyError is
  // rethrown unchanged.
  return [action = std::move(action)] {
    try {
      return action();
    } catch (const baseworks::MissingKeyError& e) {
      // A film's details answer a refused login, or an unknown film, without "movie_data".
      if (e.key() == "movie_data")
        throw std::runtime_error(std::string(e.what()) + " (no such film, or the provider refused the user name or password)");
      if (e.key() != "server_info") throw;
      throw std::runtime_error(std::string(e.what()) + " (the provider may have refused the user name or password)");
    } catch (const netlace::ObjectConstructionError& e) {
      // Every construction failure gets the hint, whatever its cause.
      throw std::runtime_error(std::string(e.what()) + " (the provider may have refused the user name or password)");
    }
  };
}

// What the tool prints of account information: the encoded form with the password masked.
boost::json::object printableInfo(const vantry::IPTVAccountInfo& info) {
  auto encoded = baseworks::encodedDictionary(info);
  // operator[] inserts the key when it is absent, so the printed object always has a masked
  // password.
  encoded["password"] = "********";
  return encoded;
}

// ---- info ---------------------------------------------------------------------------------------

int runInfo(const vantry::IPTVAccountInfo& info, const Context& context) {
  if (context.json) {
    printJSONLine(printableInfo(info));
  } else {
    // The text form never prints the password at all.
    std::cout << "url:         " << info.url << "\n"
              << "username:    " << info.username << "\n"
              << "active:      " << (info.isActive ? "yes" : "no") << (info.isTrial ? " (trial)" : "") << "\n"
              << "expires:     " << (info.expiryDate ? vantry::utcText(*info.expiryDate) : "never") << "\n"
              << "connections: " << info.activeConnections << " of " << info.maximumConnections << "\n"
              << "time zone:   " << info.timezone << " (offset " << info.serverTimeOffset << " s)\n";
  }
  return 0;
}

void installInfo(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  whenChosen(cmd, context, loginAware([account, &context] {
    // account() runs only when the subcommand does, so missing credentials surface only then,
    // inside the loginAware wrapper.
    return runInfo(netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountInfoRequest(account())), context);
  }));
}

// Seconds since 1970, fractional values allowed, as UTC text.
std::string utcTextOf(double seconds) { return vantry::utcText(vantry::dateWithTimeIntervalSince1970(seconds)); }

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  // Joins with ", " and no trailing separator; an empty list gives an empty string.
  for (const auto& t : texts) out += (out.empty() ? "" : ", ") + t;
  return out;
}

void printLiveTable(const std::vector<vantry::IPTVAPIBasicLiveStream>& streams) {
  // fmt pads but does not truncate, so a name longer than 34 characters pushes the later columns
  // right on that row.
  std::cout << fmt::format("{:>8}  {:<6}  {:<34}  {:<5}  {}\n", "ID", "QUAL", "NAME", "CAT", "TOKENS");
  for (const auto& s : streams) {
    auto quality = s.info().quality();
    // A stream without a known quality shows -; tokens are joined with commas.
    std::cout << fmt::format("{:>8}  {:<6}  {:<34}  {:<5}  {}\n", s.streamId(),
                             quality ? vantry::rawValue(*quality) : "-", s.name(), s.categoryId(),
                             joined(s.info().tokens()));
  }
  std::cout << streams.size() << " channels\n";
}

std::string optionalText(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }

// ---- catalogue ----------------------------------------------------------------------------------

// With --json, the lines are made while the list downloads (json_lines_sink.hpp), and written
// meanwhile when standard output is a regular file.
template <class Request>
void printListJSON(Request request) {
  // Null unless standard output is a regular file, in which case lines go into it as the list
  // downloads and can be cut back.
  auto output = FileLineOutput::forStandardOutput();
  if (!output) {
    // When standard output is not a regular file, the lines are built during the download but
    // written only once the request has succeeded.
    writePieces(netlace::requestAndConstructSuccessOrThrow(AsJSONLines<Request>(std::move(request))));
    return;
  }
  try {
    // The same request, now given the output, so that lines reach the file during the download.
    const auto left = netlace::requestAndConstructSuccessOrThrow(AsJSONLines<Request>(std::move(request), output));
    // finish() runs before anything else is printed, so the first write error becomes the
    // command's error.
    output->finish();
    if (!left.empty()) writePieces(left);  // none: the lines went to the file as they were made
  } catch (...) {
    // Any failure, a write error from finish() included, truncates the file back to where the
    // lines began before the exception is rethrown.
    output->abandon();
    throw;
  }
}

int runLive(std::shared_ptr<const vantry::IPTVAccount> account, const Context& context) {
  vantry::IPTVAccountBasicLiveStreamsRequest request(std::move(account));
  // With --json the list streams; the table needs the whole list first.
  if (context.json) {
    printListJSON(std::move(request));
  } else {
    printLiveTable(netlace::requestAndConstructSuccessOrThrow(request));
  }
  return 0;
}

void installLive(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  whenChosen(cmd, context, loginAware([account, &context] { return runLive(account(), context); }));
}

// A list: one encoded form per line with --json, else a line of text per entry.
template <class Request, class Describe>
int runList(std::shared_ptr<const vantry::IPTVAccount> account, const Context& context, Describe describe) {
  // describe serves only the text form; with --json the request goes through printListJSON, as the
  // live list does.
  if (context.json) {
    printListJSON(Request(std::move(account)));
    return 0;
  }
  // The text form fetches the whole list before printing any of it.
  auto items = netlace::requestAndConstructSuccessOrThrow(Request(std::move(account)));
  for (const auto& item : items) std::cout << describe(item) << "\n";
  std::cout << items.size() << " entries\n";
  return 0;
}

std::string videoLine(const vantry::IPTVAPIBasicVideo& v) {
  // An absent release year or tmdb id prints as -; the name column is 40 wide and longer names are
  // not cut.
  return fmt::format("{:>8}  {:<40}  {:<4}  year {:<4}  tmdb {}", v.id, v.name, vantry::rawValue(v.streamExtension),
                     optionalText(v.releaseYear), optionalText(v.tmdbID));
}

std::string seriesLine(const vantry::IPTVAPIBasicSeries& s) {
  // lastModified is taken as whole seconds since 1970 and printed as UTC text.
  return fmt::format("{:>8}  category {:<5}  tmdb {:<8}  modified {}", s.id, optionalText(s.categoryID),
                     optionalText(s.tmdbID),
                     vantry::utcText(vantry::dateWithTimeIntervalSince1970(static_cast<double>(s.lastModified))));
}

void installVOD(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  whenChosen(cmd, context, loginAware([account, &context] {
    return runList<vantry::IPTVAccountBasicVideosRequest>(account(), context, videoLine);
  }));
}

void installSeries(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  whenChosen(cmd, context, loginAware([account, &context] {
    return runList<vantry::IPTVAccountBasicSeriesRequest>(account(), context, seriesLine);
  }));
}

struct CategoriesOptions {
  std::string type;
};

int runCategories(const CategoriesOptions& o, std::shared_ptr<const vantry::IPTVAccount> account, const Context& context) {
  using Type = vantry::IPTVAccountVideoCategoriesRequest::CategoriesType;
  // Any type other than videos or series maps to live; the IsMember check at install keeps the
  // text to these three.
  Type t = o.type == "videos" ? Type::videos : o.type == "series" ? Type::series : Type::live;
  auto items = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountVideoCategoriesRequest(t, std::move(account)));
  if (context.json) {
    // Categories are fetched whole and then printed, one encoded category per line, not streamed
    // as the lists are.
    printLines(items, [](std::string& out, const auto& c) { appendJSON(out, c); });
    return 0;
  }
  for (const auto& c : items) std::cout << fmt::format("{:>8}  {}\n", c.id, c.name);
  std::cout << items.size() << " categories\n";
  return 0;
}

void installCategories(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  auto o = std::make_shared<CategoriesOptions>();
  // IsMember rejects any other TYPE at parse time with a usage error.
  cmd->add_option("TYPE", o->type, "videos, series or live")->required()->check(CLI::IsMember({"videos", "series", "live"}));
  whenChosen(cmd, context, loginAware([o, account, &context] { return runCategories(*o, account(), context); }));
}

struct ItemOptions {
  std::int64_t id = 0;
};

int runVODInfo(const ItemOptions& o, std::shared_ptr<const vantry::IPTVAccount> account, const Context& context) {
  // The film's details take one request; with --json the whole decoded value is printed through
  // boost::json::value_from.
  auto v = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountVideoDetailsRequest(o.id, std::move(account)));
  if (context.json) {
    printJSONLine(boost::json::value_from(v));
  } else {
    std::cout << v.name << " (" << v.id << ", " << vantry::rawValue(v.streamExtension) << ")\n"
              << "tmdb:   " << optionalText(v.tmdbID) << "\n"
              << "poster: " << v.posterURL.value_or("-") << "\n";
  }
  return 0;
}

void installVODInfo(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  auto o = std::make_shared<ItemOptions>();
  cmd->add_option("ID", o->id, "The film's stream id")->required();
  whenChosen(cmd, context, loginAware([o, account, &context] { return runVODInfo(*o, account(), context); }));
}

int runSeriesInfo(const ItemOptions& o, std::shared_ptr<const vantry::IPTVAccount> account, const Context& context) {
  auto s = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountSeriesDetailsRequest(o.id, std::move(account)));
  if (context.json) {
    printJSONLine(boost::json::value_from(s));
  } else {
    std::cout << s.name << " (aired " << optionalText(s.airYear) << ", tmdb " << optionalText(s.tmdbID) << ")\n";
    // Seasons come in the container's order, each on one line with its episodes written as
    // E<number> (<id>).
    for (const auto& [season, episodes] : s.seasonEpisodes) {
      std::cout << "  season " << season << ":";
      for (const auto& e : episodes) std::cout << " E" << e.number << " (" << e.id << ")";
      std::cout << "\n";
    }
  }
  return 0;
}

void installSeriesInfo(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  auto o = std::make_shared<ItemOptions>();
  cmd->add_option("ID", o->id, "The series id")->required();
  whenChosen(cmd, context, loginAware([o, account, &context] { return runSeriesInfo(*o, account(), context); }));
}

int runShortEPG(const ItemOptions& o, std::shared_ptr<const vantry::IPTVAccount> account, const Context& context) {
  // The short guide is fetched for one stream id; text rows are start, stop, channel and title.
  auto guide = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountLiveStreamEPGRequest(o.id, std::move(account)));
  if (context.json) {
    printLines(guide.programmes, appendProgrammeLine);
    return 0;
  }
  for (const auto& p : guide.programmes)
    std::cout << vantry::utcText(p.startDate) << "  " << vantry::utcText(p.stopDate) << "  " << p.channel << "  "
              << p.title << "\n";
  std::cout << guide.programmes.size() << " programmes\n";
  return 0;
}

void installShortEPG(CLI::App* cmd, IPTVAccountSource account, Context& context) {
  auto o = std::make_shared<ItemOptions>();
  cmd->add_option("STREAM_ID", o->id, "The live channel's stream id")->required();
  whenChosen(cmd, context, loginAware([o, account, &context] { return runShortEPG(*o, account(), context); }));
}

// ---- playback -----------------------------------------------------------------------------------

struct PlaybackOptions {
  // Which fields count depends on kind: format only for live, extension for films and episodes,
  // and series only for an episode given no extension.
  std::string kind;
  std::int64_t id = 0;
  // ts is the default, and the only other value accepted is m3u8.
  std::string format = "ts";
  std::string extension;
  std::int64_t series = 0;
  bool showCredentials = false;
};

const std::string& shown(const vantry::IPTVPlaybackAddress& address, bool showCredentials) {
  // The note goes to standard error, so standard output holds only the address.
  if (!showCredentials) std::cerr << "(user name and password masked; --show-credentials prints them)\n";
  // Returns a reference into address, so the address must outlive the text; the callers keep it in
  // a local.
  return showCredentials ? address.url() : address.description();
}

vantry::IPTVAPIVideoExtension extensionNamed(const std::string& text) {
  // Only the raw values the enum knows pass; anything else becomes a usage error quoting the text.
  auto extension = vantry::enumFromRawValue(text, std::type_identity<vantry::IPTVAPIVideoExtension>{});
  if (!extension) throw UsageError("--extension must be one of mkv, mp4, avi, ts, vod, not \"" + text + "\"");
  return *extension;
}

// account and shared are the same account: the reference builds addresses, and the shared pointer
// goes to requests that keep it.
vantry::IPTVPlaybackAddress playbackAddress(const PlaybackOptions& o, const vantry::IPTVAccount& account,
                                            std::shared_ptr<const vantry::IPTVAccount> shared) {
  if (o.kind == "live") {
    return vantry::liveStreamAddress(account, o.id,
                                     o.format == "m3u8" ? vantry::IPTVLiveStreamFormat::m3u8 : vantry::IPTVLiveStreamFormat::ts);
  }
  if (o.kind == "movie") {
    // An explicit extension needs no request; without one, the film's details are fetched and the
    // address is built from them.
    if (!o.extension.empty()) return vantry::videoAddress(account, o.id, extensionNamed(o.extension));
    // The container is the provider's to say.
    return vantry::videoAddress(account, netlace::requestAndConstructSuccessOrThrow(
                                             vantry::IPTVAccountVideoDetailsRequest(o.id, std::move(shared))));
  }
  // Episodes follow the same order: the extension first, then the series lookup.
  if (!o.extension.empty()) return vantry::episodeAddress(account, o.id, extensionNamed(o.extension));
  // 0, the default, stands for no --series.
  if (o.series <= 0) throw UsageError("an episode needs --extension EXT or --series SERIES_ID to find its container");
  auto series = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountSeriesDetailsRequest(o.series, std::move(shared)));
  // A linear search across every season; the first episode with the id wins, and finding none is
  // an error naming both ids.
  for (const auto& [season, episodes] : series.seasonEpisodes)
    for (const auto& episode : episodes)
      if (episode.id == o.id) return vantry::episodeAddress(account, episode);
  throw std::runtime_error("episode " + std::to_string(o.id) + " is not in series " + std::to_string(o.series));
}

int runPlay(const PlaybackOptions& o, std::shared_ptr<const vantry::IPTVAccount> account, const Context& context) {
  // account is both dereferenced and passed on, so it must not be null.
  auto address = playbackAddress(o, *account, account);
  const std::string& text = shown(address, o.showCredentials);
  if (context.json) {
    // With --json the url key holds the same text as the plain output, masked unless
    // --show-credentials is given.
    printJSONLine(boost::json::object{{"kind", o.kind}, {"id", o.id}, {"url", text}});
  } else {
    std::cout << text << "\n";
  }
  return 0;
}

void installPlay(CLI::App* play, IPTVAccountSource account, Context& context) {
  auto p = std::make_shared<PlaybackOptions>();
  play->add_option("KIND", p->kind, "live, movie or episode")->required()->check(CLI::IsMember({"live", "movie", "episode"}));
  play->add_option("ID", p->id, "The stream, film or episode id")->required();
  play->add_option("--format", p->format, "A live channel's container: ts (default) or m3u8")->check(CLI::IsMember({"ts", "m3u8"}));
  play->add_option("--extension", p->extension, "A film's or episode's container (otherwise asked of the provider)");
  play->add_option("--series", p->series, "The series of an episode, to find its container");
  play->add_flag("--show-credentials", p->showCredentials, "Print the user name and password in the address");
  whenChosen(play, context, loginAware([p, account, &context] { return runPlay(*p, account(), context); }));
}

struct CatchupOptions {
  std::int64_t streamID = 0;
  std::string start;
  std::int64_t minutes = 0;
  std::string form = "path";
  bool showCredentials = false;
};

int runCatchup(const CatchupOptions& c, std::shared_ptr<const vantry::IPTVAccount> account, const Context& context) {
  // The start is parsed before any request, so a malformed --start fails without network traffic.
  const vantry::Date start = parseInstant(c.start, "--start");
  // The provider's zone writes the start; the live list says whether the channel keeps an archive.
  auto info = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountInfoRequest(account));
  // Each run makes two requests: account info for the provider's zone, and the whole live list to
  // find the channel.
  auto streams = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicLiveStreamsRequest(account));
  // The first stream whose id matches is used.
  auto channel = std::find_if(streams.begin(), streams.end(), [&](const auto& s) { return s.streamId() == c.streamID; });
  if (channel == streams.end()) throw std::runtime_error("no live channel " + std::to_string(c.streamID) + " in the live list");
  auto result = vantry::catchupAddress(*account, *channel, start, c.minutes, info,
                                       c.form == "query" ? vantry::IPTVCatchupForm::query : vantry::IPTVCatchupForm::path);
  if (result.zoneIsFallback)
    std::cerr << "vantry: the provider's time zone \"" << info.timezone << "\" is unknown here; the start is written in UTC\n";
  const std::string& text = shown(result.address, c.showCredentials);
  if (context.json) {
    printJSONLine(boost::json::object{{"streamId", c.streamID}, {"url", text}, {"start", result.startText},
                                      {"zone", result.zoneName}, {"zoneIsFallback", result.zoneIsFallback},
                                      {"minutes", c.minutes}});
  } else {
    std::cout << text << "\n";
    // In the text form only the address goes to standard output; the start, zone and length go to
    // standard error.
    std::cerr << "start " << result.startText << " in " << result.zoneName << ", " << c.minutes << " minutes of "
              << channel->name() << "\n";
  }
  return 0;
}

void installCatchup(CLI::App* catchup, IPTVAccountSource account, Context& context) {
  auto c = std::make_shared<CatchupOptions>();
  catchup->add_option("STREAM_ID", c->streamID, "The live channel's stream id")->required();
  catchup->add_option("--start", c->start, "The start, ISO 8601 with its zone (2024-03-31T20:00Z)")->required();
  catchup->add_option("--minutes", c->minutes, "How long, in minutes")->required();
  catchup->add_option("--form", c->form, "path (timeshift/...) or query (streaming/timeshift.php?...)")
      ->check(CLI::IsMember({"path", "query"}));
  catchup->add_flag("--show-credentials", c->showCredentials, "Print the user name and password in the address");
  whenChosen(catchup, context, loginAware([c, account, &context] { return runCatchup(*c, account(), context); }));
}

// ---- the iptv command ---------------------------------------------------------------------------

// Every `vantry iptv` subcommand, in help order.
struct IPTVSubcommand {
  const char* name;
  const char* help;
  // Installers share one signature: the subcommand, the account source and the context.
  IPTVInstaller install;
};
// The array's order is the order in which subcommands are added, and so the help order.
constexpr IPTVSubcommand kIPTVSubcommands[] = {
    {"info", "Account information (the password is masked)", installInfo},
    {"live", "Live channels with clean names, qualities and tokens", installLive},
    {"vod", "Films", installVOD},
    {"series", "Series", installSeries},
    {"categories", "Categories of films, series or live channels", installCategories},
    {"vod-info", "Details of one film", installVODInfo},
    {"series-info", "Details of one series with its seasons and episodes", installSeriesInfo},
    {"short-epg", "The short programme guide of one live channel", installShortEPG},
    {"play", "The playback address of a live channel, a film or an episode", installPlay},
    {"catchup", "The catch-up address of a channel's archive", installCatchup},
    {"epg", "The account's full programme guide (xmltv.php)", installIPTVEPG},
    {"now", "What is on now and next on each live channel that has a guide", installIPTVNow},
    {"check", "Validate the login, trying repaired addresses when it fails as typed", installIPTVCheck},
};

void installIPTV(CLI::App& app, Context& context) {
  auto* iptv = app.add_subcommand("iptv", "Talk to an Xtream-style IPTV provider");
  iptv->require_subcommand(1);
  // One IPTVOptions serves every subcommand, since the login options belong to iptv itself.
  auto options = std::make_shared<IPTVOptions>();
  iptv->add_option("--url", options->url, "Server address, for example http://host:8080 (or VANTRY_IPTV_URL)");
  iptv->add_option("--username", options->username, "User name (or VANTRY_IPTV_USERNAME)");
  iptv->add_option("--password", options->password, "Password (or VANTRY_IPTV_PASSWORD)");
  // A function, not an account: it reads the options when called, after CLI11 has filled them.
  IPTVAccountSource account = [options] { return accountFrom(*options); };
  // Each subcommand is created with its name and help, then handed to its installer.
  for (const auto& sub : kIPTVSubcommands) sub.install(iptv->add_subcommand(sub.name, sub.help), account, context);
}

// Kept only so that registration runs during static initialization; 30 is passed through as given.
const bool registered = registerCommand(30, installIPTV);

// The sandbox's sample login; not a secret.
class DemoIPTVAccount final : public vantry::IPTVAccount {
 public:
  // The credentials are fixed; only the address varies, taken from the sandbox server.
  explicit DemoIPTVAccount(std::string url) : url_(std::move(url)) {}
  std::string url() const override { return url_; }
  std::string username() const override { return "demo"; }
  std::string password() const override { return "demo-pass"; }

 private:
  std::string url_;
};

// Makes three requests to the sandbox: account info, the live list (printed as JSON lines or a
// table), and the short guide of stream 1005, of which only the first programme is shown, if there
// is one.
const bool demoStep = registerDemoStep({30, "iptv", "IPTV provider: account and live channels", [](DemoContext& demo) {
  auto account = std::make_shared<DemoIPTVAccount>(demo.server.serviceURL("iptv"));
  auto info = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountInfoRequest(account));
  std::cout << "account " << info.username << " at " << info.url << ": " << (info.isActive ? "active" : "inactive")
            << ", " << info.maximumConnections << " connections, server zone " << info.timezone << "\n";
  auto streams = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicLiveStreamsRequest(account));
  if (demo.json) {
    printLines(streams, appendLiveLine);
  } else {
    printLiveTable(streams);
  }
  auto guide = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountLiveStreamEPGRequest(1005, account));
  if (!guide.programmes.empty())
    std::cout << "now on " << guide.programmes.front().channel << ": " << guide.programmes.front().title << "\n";
}});

// Fetches a playback address as a player would start to. The address's path holds the login, which
// the request declares so that the networking layer redacts it; failures name the masked address.
class PlaybackProbe final : public netlace::NetworkRequest, public netlace::TextConstructibleResponse {
 public:
  // The login is kept as a list of secret values for the networking layer, and the address is
  // copied into the probe.
  PlaybackProbe(const vantry::IPTVPlaybackAddress& address, const vantry::IPTVAccount& account)
      : address_(address), login_{account.username(), account.password()} {}
  // The whole playback address is the base and the path is empty, so the request goes to it as is.
  std::string urlBase() const override { return address_.url(); }
  std::string urlPath() const override { return ""; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
  std::optional<double> timeoutLimit() const override { return 10; }
  std::vector<std::string> secretValues() const override { return login_; }

  std::string fetch() const {
    // An HTTP status becomes a message with its code and any other std::exception a generic one;
    // both messages use the description, never url().
    try {
      return netlace::requestAndConstructSuccessOrThrow(*this);
    } catch (const netlace::HTTPStatusError& e) {
      throw std::runtime_error(address_.description() + " answered HTTP " + std::to_string(e.statusCode()));
    } catch (const std::exception&) {
      throw std::runtime_error(address_.description() + " could not be fetched");
    }
  }

 private:
  vantry::IPTVPlaybackAddress address_;
  std::vector<std::string> login_;
};

const bool playbackDemo = registerDemoStep({47, "iptv-playback", "IPTV playback and catch-up addresses", [](DemoContext& demo) {
  auto account = std::make_shared<DemoIPTVAccount>(demo.server.serviceURL("iptv"));
  auto info = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountInfoRequest(account));
  auto streams = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicLiveStreamsRequest(account));
  auto videos = netlace::requestAndConstructSuccessOrThrow(vantry::IPTVAccountBasicVideosRequest(account));
  // The first stream with a nonzero catch-up window is used, with the first film; the demo stops
  // with an error if either is missing.
  auto archive = std::find_if(streams.begin(), streams.end(), [](const auto& s) { return s.catchupHoursDurationAvailability() > 0; });
  if (archive == streams.end() || videos.empty()) throw std::runtime_error("the sample catalogue has no archive channel or film");

  // An hour ago, on the minute, for half an hour.
  const double hourAgo = std::floor(vantry::timeIntervalSince1970(vantry::now()) / 60) * 60 - 3600;
  // At 1700000123.4 s, for example, the minute floor is 1700000100 and an hour earlier is
  // 1699996500; the catch-up covers 30 minutes from there.
  auto catchup = vantry::catchupAddress(*account, *archive, vantry::dateWithTimeIntervalSince1970(hourAgo), 30, info);
  const auto live = vantry::liveStreamAddress(*account, archive->streamId());
  const auto film = vantry::videoAddress(*account, videos.front());
  // The catch-up is actually fetched, so the demo fails when it does not answer.
  const std::string body = PlaybackProbe(catchup.address, *account).fetch();
  if (demo.json) {
    printJSONLine(boost::json::object{{"live", live.description()}, {"film", film.description()},
                                      {"catchup", catchup.address.description()}, {"catchupStart", catchup.startText},
                                      {"zone", catchup.zoneName}, {"catchupBytes", body.size()}});
    return;
  }
  // Only the first byte of the body is shown, in hex, and 0 stands in for an empty body.
  std::cout << "   live     " << live << "\n"
            << "   film     " << film << "\n"
            << "   catch-up " << catchup.address << "\n"
            << "            (" << archive->name() << ", " << utcTextOf(hourAgo) << " written as " << catchup.startText
            << " in " << catchup.zoneName << ")\n"
            << fmt::format("   the catch-up answered {} bytes of MPEG-TS (sync byte 0x{:02x}); credentials stay masked\n",
                           body.size(), body.empty() ? 0 : static_cast<unsigned char>(body[0]));
}});

}  // namespace

// Only the ISO 8601 form that parseDate accepts passes; any failure becomes a usage error quoting
// the option and the text.
vantry::Date parseInstant(const std::string& text, const char* option) {
  if (auto date = vantry::parseDate(vantry::DateText::iso8601, text)) return *date;
  throw UsageError(std::string(option) + " must be an ISO 8601 instant with its zone, such as 2024-03-31T20:00Z or "
                   "2024-03-31T21:00+01:00, not \"" + text + "\"");
}

}  // namespace cli
