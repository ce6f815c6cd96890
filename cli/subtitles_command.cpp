// vantry subtitles [--key K] [--token T] login | search | languages | download FILE_ID
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "netlace/session.hpp"
#include "vantry/opensubtitles/login.hpp"
#include "vantry/opensubtitles/subtitles.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace cli {
namespace {

// Credentials shared by every subtitles subcommand. The API key is used by all requests. The
// token, username and password are read only when a login or a download needs a user.
struct SubtitlesOptions {
  std::string key;
  std::string token;
  std::string username;
  std::string password;

  // requiredSetting is called again on each use, so a command that never calls apiKey() never
  // needs a key.
  std::string apiKey() const { return requiredSetting(key, "--key", "VANTRY_OPENSUBTITLES_KEY"); }
  std::shared_ptr<const vantry::OpenSubtitlesAPIAuthProvider> provider() const {
    return std::make_shared<vantry::StaticOpenSubtitlesAPIKey>(apiKey());
  }

  // The user's token from --token or the environment, else a login with the stored user name and password.
  std::shared_ptr<const vantry::OpenSubtitlesAPIAuthenticatedAuthProvider> userProvider() const {
    // Order of precedence: --token, then a non-empty VANTRY_OPENSUBTITLES_TOKEN, then a fresh
    // login. The *env check makes a set but empty variable count as unset.
    std::string t = token;
    if (t.empty())
      if (const char* env = std::getenv("VANTRY_OPENSUBTITLES_TOKEN"); env && *env) t = env;
    if (t.empty()) {
      auto result = login();
      // A refused login comes back as a failure value, not an exception, so here it becomes a
      // runtime_error carrying refusal's text.
      if (!result.isSuccess()) throw std::runtime_error(refusal(*result.failureValue()));
      // On success the token from the login response is used just for this provider; it is not
      // stored back into token.
      t = result.value()->token;
    }
    return std::make_shared<vantry::StaticOpenSubtitlesAPIUser>(apiKey(), std::move(t));
  }

  // Both credentials are required before anything is sent. The result can hold either a token or a
  // failure with status and optional message, and callers must check which.
  vantry::OpenSubtitlesResult<vantry::OpenSubtitlesLoginResponse> login() const {
    std::string user = requiredSetting(username, "--username", "VANTRY_OPENSUBTITLES_USERNAME");
    std::string pass = requiredSetting(password, "--password", "VANTRY_OPENSUBTITLES_PASSWORD");
    return netlace::requestAndConstructSuccessOrThrow(vantry::OpenSubtitlesLoginRequest(user, pass, provider()));
  }

  // For status 401 with message "bad" this gives "OpenSubtitles refused the login (status 401):
  // bad"; with no message it ends "(status 401)".
  static std::string refusal(const vantry::OpenSubtitlesResult<vantry::OpenSubtitlesLoginResponse>::Failure& f) {
    return "OpenSubtitles refused the login (status " + std::to_string(f.status) + (f.message ? "): " + *f.message : ")");
  }
};

// Splits on commas and drops empty pieces. Example "en,,fr,": "en" is kept, the empty piece at 3
// is skipped, "fr" is kept, then start reaches 7 == size, find returns npos, the empty tail is
// skipped and the loop breaks. An empty text yields an empty vector.
std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets a text ending in a comma reach one last, empty, piece, which the find-returns-npos
  // branch then ends.
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

boost::json::object record(const vantry::OpenSubtitlesSubtitle& s) {
  return {{"subtitleID", s.subtitleID}, {"language", s.language}, {"fileID", s.fileID},
          {"fileName", s.fileName},     {"downloadCount", s.downloadCount}};
}

// JSON mode writes one object per subtitle and no count. Text mode writes tab-separated columns,
// followed by a message naming the columns in the same order.
void printSubtitles(const std::vector<vantry::OpenSubtitlesSubtitle>& subtitles, bool json) {
  for (const auto& s : subtitles) {
    if (json) printJSONLine(record(s));
    else std::cout << s.fileID << "\t" << s.language << "\t" << s.downloadCount << "\t" << s.fileName << "\n";
  }
  if (!json) printMessage(std::to_string(subtitles.size()) + " subtitle(s): file id, language, downloads, file name");
}

// ---- login --------------------------------------------------------------------------------------

struct LoginOptions {
  bool printToken = false;
};

// A refused login is reported, not thrown. The exit code is 1, JSON mode writes the status and the
// message (or null), and the refusal text is printed either way.
int runLogin(const LoginOptions& o, const SubtitlesOptions& options, const Context& context) {
  auto result = options.login();
  if (const auto* failure = result.failureValue()) {
    if (context.json)
      printJSONLine(boost::json::object{{"status", failure->status},
                                        {"message", failure->message ? boost::json::value(*failure->message) : nullptr}});
    printMessage(SubtitlesOptions::refusal(*failure));
    return 1;
  }
  // The token is written only with --print-token. In JSON mode the status 200 is a fixed value
  // written on every accepted login.
  if (context.json) {
    boost::json::object line{{"status", 200}};
    if (o.printToken) line["token"] = result.value()->token;
    printJSONLine(line);
  } else if (o.printToken) {
    std::cout << result.value()->token << "\n";
  }
  printMessage("login accepted");
  return 0;
}

void installLogin(CLI::App* cmd, std::shared_ptr<SubtitlesOptions> options, Context& context) {
  auto o = std::make_shared<LoginOptions>();
  cmd->add_flag("--print-token", o->printToken, "Write the session token to standard output (for VANTRY_OPENSUBTITLES_TOKEN)");
  whenChosen(cmd, context, [o, options, &context] { return runLogin(*o, *options, context); });
}

// ---- search -------------------------------------------------------------------------------------

struct SearchOptions {
  std::optional<std::int64_t> tmdb, show, season, episode;
  std::optional<std::string> languages;
  bool trusted = false;
};

int runSearch(const SearchOptions& s, const SubtitlesOptions& options, const Context& context) {
  // Exactly one of --tmdb and --show is required: both or neither fail here. --show then needs
  // both --season and --episode, and --tmdb must come without them.
  if (s.tmdb.has_value() == s.show.has_value()) throw UsageError("search takes either --tmdb ID or --show ID --season S --episode E");
  if (s.show && (!s.season || !s.episode)) throw UsageError("--show needs --season and --episode");
  if (s.tmdb && (s.season || s.episode)) throw UsageError("--season and --episode go with --show, not --tmdb");
  // episode takes episode, season, show in that order, so "--show 1399 --season 2 --episode 3"
  // becomes episode(3, 2, 1399).
  auto info = s.tmdb ? vantry::OpenSubtitlesFetchInfo::movie(*s.tmdb)
                     : vantry::OpenSubtitlesFetchInfo::episode(*s.episode, *s.season, *s.show);
  std::optional<std::vector<std::string>> languages;
  // Without --languages the optional stays empty. An empty --languages value gives an empty list
  // instead, since splitCommas returns no pieces.
  if (s.languages) languages = splitCommas(*s.languages);
  auto found = netlace::requestAndConstructSuccessOrThrow(
      vantry::OpenSubtitlesFetchSubtitlesRequest(info, languages, s.trusted, options.provider()));
  printSubtitles(found.subtitles, context.json);
  return 0;
}

void installSearch(CLI::App* search, std::shared_ptr<SubtitlesOptions> options, Context& context) {
  auto s = std::make_shared<SearchOptions>();
  // PositiveNumber rejects 0 for the film and series ids; season and episode use
  // NonNegativeNumber, so 0 is allowed there.
  search->add_option("--tmdb", s->tmdb, "TMDB id of a film")->check(CLI::PositiveNumber);
  search->add_option("--show", s->show, "TMDB id of a series")->check(CLI::PositiveNumber);
  search->add_option("--season", s->season, "Season number")->check(CLI::NonNegativeNumber);
  search->add_option("--episode", s->episode, "Episode number")->check(CLI::NonNegativeNumber);
  search->add_option("--languages", s->languages, "Language codes separated by commas, for example en,fr");
  search->add_flag("--trusted", s->trusted, "Only subtitles from trusted sources");
  whenChosen(search, context, [s, options, &context] { return runSearch(*s, *options, context); });
}

// ---- languages ----------------------------------------------------------------------------------

int runLanguages(const SubtitlesOptions& options, const Context& context) {
  // Prints one line per language, either as a JSON object or as code, then tab, then name.
  auto list = netlace::requestAndConstructSuccessOrThrow(vantry::OpenSubtitlesFetchLanguagesRequest(options.provider()));
  for (const auto& l : list.languages) {
    if (context.json) printJSONLine(boost::json::object{{"language", l.language}, {"languageCode", l.languageCode}});
    else std::cout << l.languageCode << "\t" << l.language << "\n";
  }
  return 0;
}

void installLanguages(CLI::App* cmd, std::shared_ptr<SubtitlesOptions> options, Context& context) {
  whenChosen(cmd, context, [options, &context] { return runLanguages(*options, context); });
}

// ---- download -----------------------------------------------------------------------------------

struct DownloadOptions {
  std::int64_t fileID = 0;
};

int runDownload(const DownloadOptions& o, const SubtitlesOptions& options, const Context& context) {
  // Download is the only subcommand that uses userProvider, so with no token given it logs in here
  // first, which needs --username and --password.
  auto link = netlace::requestAndConstructSuccessOrThrow(vantry::OpenSubtitlesDownloadSubtitleRequest(o.fileID, options.userProvider()));
  if (context.json) {
    printJSONLine(boost::json::object{{"fileName", link.fileName}, {"downloadLink", link.downloadLink},
                                      {"requestsRemaining", link.requestsRemaining}, {"message", link.message}});
  } else {
    std::cout << link.downloadLink << "\n";
    // The link goes to standard output alone, and the file name and remaining download count go
    // through printMessage.
    printMessage(link.fileName + ": " + std::to_string(link.requestsRemaining) + " download(s) left. " + link.message);
  }
  return 0;
}

void installDownload(CLI::App* cmd, std::shared_ptr<SubtitlesOptions> options, Context& context) {
  auto o = std::make_shared<DownloadOptions>();
  // The id must be positive; it is meant to be a file id from the search output, not a subtitle
  // id.
  cmd->add_option("FILE_ID", o->fileID, "The file id a search printed")->required()->check(CLI::PositiveNumber);
  whenChosen(cmd, context, [o, options, &context] { return runDownload(*o, *options, context); });
}

// ---- the subtitles command ----------------------------------------------------------------------

void installSubtitles(CLI::App& app, Context& context) {
  auto* subtitles = app.add_subcommand("subtitles", "OpenSubtitles: log in, search, list languages, get download links");
  // Exactly one of login, search, languages or download must follow.
  subtitles->require_subcommand(1);
  // Shared by all four subcommands. Its options belong to the parent, so they go before the
  // subcommand name.
  auto options = std::make_shared<SubtitlesOptions>();
  subtitles->add_option("--key", options->key, "OpenSubtitles API key (or VANTRY_OPENSUBTITLES_KEY)");
  subtitles->add_option("--token", options->token, "A logged-in user's token (or VANTRY_OPENSUBTITLES_TOKEN)");
  subtitles->add_option("--username", options->username, "User name for a login (or VANTRY_OPENSUBTITLES_USERNAME)");
  subtitles->add_option("--password", options->password, "Password for a login (or VANTRY_OPENSUBTITLES_PASSWORD)");
  installLogin(subtitles->add_subcommand("login", "Check a user name and password; the token is printed only when asked"), options,
               context);
  installSearch(subtitles->add_subcommand("search", "Subtitles of a film (--tmdb) or an episode (--show --season --episode)"),
                options, context);
  installLanguages(subtitles->add_subcommand("languages", "The subtitle languages the service offers"), options, context);
  installDownload(subtitles->add_subcommand("download", "The download link of one subtitle file (needs a logged-in user)"),
                  options, context);
}

// Registration happens during static initialization, through this constant's initializer.
const bool registered = registerCommand(75, installSubtitles);

const bool demoStep = registerDemoStep({610, "subtitles", "OpenSubtitles: log in, search an episode, get a link", [](DemoContext& demo) {
  // The sandbox's sample user; real credentials never appear here.
  auto key = std::make_shared<vantry::StaticOpenSubtitlesAPIKey>("sandbox-opensubtitles-key");
  // The wrong password is expected to produce a failure value, not an exception. Its status and
  // message are printed, with an absent message shown as an empty string.
  auto refused = netlace::requestAndConstructSuccessOrThrow(vantry::OpenSubtitlesLoginRequest("demo", "wrong", key));
  if (const auto* f = refused.failureValue())
    std::cout << "   a wrong password is an answer: status " << f->status << ", \"" << f->message.value_or("") << "\"\n";
  auto accepted = netlace::requestAndConstructSuccessOrThrow(vantry::OpenSubtitlesLoginRequest("demo", "demo-password", key));
  // The correct sample password must succeed; otherwise the step stops, since its token is needed
  // for the download below.
  if (!accepted.isSuccess()) throw std::runtime_error("the sandbox refused its sample user");
  std::cout << "   logged in as the sample user\n";
  // episode(3, 2, 1399) is episode 3 of season 2 of series 1399, matching the heading printed
  // next, with French and English and trusted sources only.
  auto found = netlace::requestAndConstructSuccessOrThrow(vantry::OpenSubtitlesFetchSubtitlesRequest(
      vantry::OpenSubtitlesFetchInfo::episode(3, 2, 1399), std::vector<std::string>{"fr", "en"}, true, key));
  std::cout << "   Game of Thrones S02E03, en+fr, trusted:\n";
  for (const auto& s : found.subtitles) {
    if (demo.json) printJSONLine(record(s));
    else std::cout << "     " << s.language << "  " << s.downloadCount << " downloads  " << s.fileName << "\n";
  }
  // Checked after printing, so the heading still appears before the step fails on an empty result.
  if (found.subtitles.empty()) throw std::runtime_error("no subtitles found");
  // Downloads the first result's file with a user provider built from the same sample key and the
  // token from the accepted login.
  auto link = netlace::requestAndConstructSuccessOrThrow(vantry::OpenSubtitlesDownloadSubtitleRequest(
      found.subtitles.front().fileID,
      std::make_shared<vantry::StaticOpenSubtitlesAPIUser>("sandbox-opensubtitles-key", accepted.value()->token)));
  std::cout << "   link: " << link.downloadLink << " (" << link.requestsRemaining << " left)\n";
}});

}  // namespace
}  // namespace cli
