// vantry trakt [--key K] list ID | movies PATH | ratings movies|shows IMDB_ID
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "netlace/session.hpp"
#include "vantry/trakt/content_requests.hpp"

#include <iostream>
#include <memory>

namespace cli {
namespace {

// Holds the --key value shared by every trakt subcommand. provider() resolves it through
// requiredSetting with the flag name and the VANTRY_TRAKT_KEY variable. It is only called inside
// the run functions, after CLI11 has filled key, so only the subcommand actually run needs a key.
struct TraktOptions {
  std::string key;
  std::shared_ptr<const vantry::TraktAPIAuthProvider> provider() const {
    return std::make_shared<vantry::StaticTraktAPIKey>(requiredSetting(key, "--key", "VANTRY_TRAKT_KEY"));
  }
};

// Turns the raw --type text into content kinds. It returns nullopt when --type was not given,
// which is distinct from an empty vector: "," yields an empty vector. Empty pieces are skipped and
// duplicates are kept. For "movies,shows", the first pass finds the comma at 6 and takes "movies".
// The next pass starts at 7, finds no comma, takes "shows" and stops.
std::optional<std::vector<vantry::TraktAPIContent>> contentFrom(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<vantry::TraktAPIContent> out;
  std::size_t start = 0;
  // The <= lets a trailing segment be examined: for "movies,", start reaches size, the empty piece
  // is skipped and the npos check ends the loop.
  while (start <= text->size()) {
    auto comma = text->find(',', start);
    std::string piece = text->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) {
      // Any piece that is not a known raw value aborts the whole command as a usage error, not as
      // a request failure.
      auto c = vantry::enumFromRawValue(piece, std::type_identity<vantry::TraktAPIContent>{});
      if (!c) throw UsageError("--type takes movies and/or shows separated by commas, got \"" + piece + "\"");
      out.push_back(*c);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Both list and movies results are printed through tmdbMovieID. JSON mode writes one
// {"media":{"movie":id}} object per item. The count summary is written only in text mode, so JSON
// output stays one record per line.
void printItems(const std::vector<vantry::TraktAPIMediaResponseItem>& items, bool json) {
  for (const auto& item : items) {
    if (json) printJSONLine(boost::json::object{{"media", {{"movie", item.tmdbMovieID()}}}});
    else std::cout << item.tmdbMovieID() << "\n";
  }
  if (!json) printMessage(std::to_string(items.size()) + " film(s), by TMDB id");
}

// Maps an absent optional to JSON null, so ratingsRecord always carries all seven keys whether or
// not the service supplied a value.
template <class T>
boost::json::value orNull(const std::optional<T>& v) {
  return v ? boost::json::value(*v) : boost::json::value(nullptr);
}

// Shared by printRatings and the demo step, so both emit the same JSON shape.
boost::json::object ratingsRecord(const vantry::TraktAPIContentRatingsResponse& r) {
  return {{"metascore", orNull(r.metascore)},         {"imdbRating", orNull(r.imdbRating)},
          {"imdbVotes", orNull(r.imdbVotes)},         {"rottenTomatoes", orNull(r.rottenTomatoes)},
          {"rottenTomatoesUserRating", orNull(r.rottenTomatoesUserRating)},
          {"traktRating", orNull(r.traktRating)},     {"traktVotes", orNull(r.traktVotes)}};
}

void printRatings(const vantry::TraktAPIContentRatingsResponse& r, bool json) {
  if (json) return printJSONLine(ratingsRecord(r));
  // Generic lambda, so the same code prints both rating and vote fields. An absent value prints
  // "-" instead of being left out.
  auto line = [](const char* name, const auto& value) {
    std::cout << name << ": ";
    if (value) std::cout << *value;
    else std::cout << "-";
    std::cout << "\n";
  };
  line("metascore", r.metascore);
  line("imdbRating", r.imdbRating);
  line("imdbVotes", r.imdbVotes);
  line("rottenTomatoes", r.rottenTomatoes);
  line("rottenTomatoesUserRating", r.rottenTomatoesUserRating);
  line("traktRating", r.traktRating);
  line("traktVotes", r.traktVotes);
}

// type and page stay unset unless given. limit defaults to 20 and is always sent.
struct Paging {
  std::optional<std::string> type;
  std::optional<int> page;
  int limit = 20;
};

// CLI11 keeps references into p. The caller must keep the Paging alive until the callback runs,
// which the shared_ptr-held option structs do.
void addPaging(CLI::App* cmd, Paging& p) {
  cmd->add_option("--type", p.type, "Content kinds: movies, shows or movies,shows");
  cmd->add_option("--page", p.page, "Page number")->check(CLI::PositiveNumber);
  cmd->add_option("--limit", p.limit, "Items per page")->check(CLI::Range(1, 1000));
}

// ---- list ---------------------------------------------------------------------------------------

struct ListOptions {
  std::int64_t id = 0;
  Paging paging;
};

int runList(const ListOptions& o, const TraktOptions& options, const Context& context) {
  auto items = netlace::requestAndConstructSuccessOrThrow(vantry::TraktAPIContentListRequest(
      o.id, contentFrom(o.paging.type), o.paging.page, o.paging.limit, options.provider()));
  printItems(items, context.json);
  return 0;
}

void installList(CLI::App* cmd, std::shared_ptr<TraktOptions> options, Context& context) {
  // Held in a shared_ptr captured by the callback, so the parsed values outlive this install
  // function. context is captured by reference and must outlive the app.
  auto o = std::make_shared<ListOptions>();
  cmd->add_option("ID", o->id, "Trakt list id")->required()->check(CLI::PositiveNumber);
  addPaging(cmd, o->paging);
  whenChosen(cmd, context, [o, options, &context] { return runList(*o, *options, context); });
}

// ---- movies -------------------------------------------------------------------------------------

struct MoviesOptions {
  std::string path;
  Paging paging;
  std::vector<std::string> extra;  // KEY=VALUE
};

// Each --param is split at its first '='. "a=b=c" gives key "a" and value "b=c", and "a=" gives an
// empty value. A missing '=' or an empty key is a usage error. A repeated key keeps the last
// value. With no --param, additional stays nullopt.
int runMovies(const MoviesOptions& o, const TraktOptions& options, const Context& context) {
  std::optional<netlace::Parameters> additional;
  for (const auto& entry : o.extra) {
    auto eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("--param takes KEY=VALUE, got \"" + entry + "\"");
    if (!additional) additional.emplace();
    (*additional)[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  auto items = netlace::requestAndConstructSuccessOrThrow(vantry::TraktAPIContentGenericRequest(
      o.path, additional, contentFrom(o.paging.type), o.paging.page, o.paging.limit, options.provider()));
  printItems(items, context.json);
  return 0;
}

void installMovies(CLI::App* cmd, std::shared_ptr<TraktOptions> options, Context& context) {
  auto o = std::make_shared<MoviesOptions>();
  cmd->add_option("PATH", o->path, "Listing under movies/, for example trending")->required();
  addPaging(cmd, o->paging);
  cmd->add_option("--param", o->extra, "Additional query entry KEY=VALUE (repeatable; wins over the built query)");
  whenChosen(cmd, context, [o, options, &context] { return runMovies(*o, *options, context); });
}

// ---- ratings ------------------------------------------------------------------------------------

struct RatingsOptions {
  std::string kind;
  std::string imdb;
};

int runRatings(const RatingsOptions& o, const TraktOptions& options, const Context& context) {
  // The dereference relies on the IsMember check in installRatings having limited CONTENT to
  // "movies" or "shows".
  auto content = *vantry::enumFromRawValue(o.kind, std::type_identity<vantry::TraktAPIContent>{});
  printRatings(netlace::requestAndConstructSuccessOrThrow(vantry::TraktAPIContentRatingsRequest(content, o.imdb, options.provider())),
               context.json);
  return 0;
}

void installRatings(CLI::App* cmd, std::shared_ptr<TraktOptions> options, Context& context) {
  auto o = std::make_shared<RatingsOptions>();
  cmd->add_option("CONTENT", o->kind, "movies or shows")->required()->check(CLI::IsMember({"movies", "shows"}));
  cmd->add_option("IMDB_ID", o->imdb, "IMDb id, for example tt0133093")->required();
  whenChosen(cmd, context, [o, options, &context] { return runRatings(*o, *options, context); });
}

// ---- the trakt command --------------------------------------------------------------------------

void installTrakt(CLI::App& app, Context& context) {
  auto* trakt = app.add_subcommand("trakt", "Trakt film lists and rating summaries");
  // CLI11 then demands exactly one of list, movies or ratings after "trakt".
  trakt->require_subcommand(1);
  // One options object is passed to all three subcommands, so --key is written on "trakt" itself,
  // before the subcommand name.
  auto options = std::make_shared<TraktOptions>();
  trakt->add_option("--key", options->key, "Trakt client key (or VANTRY_TRAKT_KEY)");
  installList(trakt->add_subcommand("list", "Films of a public Trakt list, as TMDB ids"), options, context);
  installMovies(trakt->add_subcommand("movies", "A generic film listing (trending, anticipated, boxoffice, watched/weekly ...)"),
                options, context);
  installRatings(trakt->add_subcommand("ratings", "Rating summary of a film or series by IMDb id"), options, context);
}

// The call happens during static initialisation. The bool exists only to force it.
const bool registered = registerCommand(70, installTrakt);

// The demo asks for both movies and shows but prints every item through tmdbMovieID. The text form
// prints absent ratings as 0 through value_or, while the JSON form prints them as null via
// ratingsRecord.
const bool demoStep = registerDemoStep({600, "trakt", "Trakt: a public list and the ratings of The Matrix", [](DemoContext& demo) {
  // The sandbox accepts any non-empty client key.
  auto key = std::make_shared<vantry::StaticTraktAPIKey>("sandbox-trakt-key");
  auto items = netlace::requestAndConstructSuccessOrThrow(vantry::TraktAPIContentListRequest(
      26885014, std::vector{vantry::TraktAPIContent::movies, vantry::TraktAPIContent::shows}, 1, 10, key));
  std::cout << "   list 26885014 has " << items.size() << " film(s) (series dropped), TMDB ids:";
  for (const auto& item : items) std::cout << " " << item.tmdbMovieID();
  std::cout << "\n";
  auto r = netlace::requestAndConstructSuccessOrThrow(
      vantry::TraktAPIContentRatingsRequest(vantry::TraktAPIContent::movies, "tt0133093", key));
  if (demo.json) return printJSONLine(ratingsRecord(r));
  std::cout << "   The Matrix: IMDb " << r.imdbRating.value_or(0) << " (" << r.imdbVotes.value_or(0) << " votes), Metacritic "
            << r.metascore.value_or(0) << ", Rotten Tomatoes " << r.rottenTomatoes.value_or(0) << "%, Trakt "
            << r.traktRating.value_or(0) << "\n";
}});

}  // namespace
}  // namespace cli
