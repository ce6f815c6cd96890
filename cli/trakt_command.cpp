// vantry trakt [--key K] list ID | movies PATH | ratings movies|shows IMDB_ID
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "netlace/session.hpp"
#include "vantry/trakt/content_requests.hpp"

#include <iostream>
#include <memory>

namespace cli {
namespace {

struct TraktOptions {
  std::string key;
  std::shared_ptr<const vantry::TraktAPIAuthProvider> provider() const {
    return std::make_shared<vantry::StaticTraktAPIKey>(requiredSetting(key, "--key", "VANTRY_TRAKT_KEY"));
  }
};

std::optional<std::vector<vantry::TraktAPIContent>> contentFrom(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<vantry::TraktAPIContent> out;
  std::size_t start = 0;
  while (start <= text->size()) {
    auto comma = text->find(',', start);
    std::string piece = text->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) {
      auto c = vantry::enumFromRawValue(piece, std::type_identity<vantry::TraktAPIContent>{});
      if (!c) throw UsageError("--type takes movies and/or shows separated by commas, got \"" + piece + "\"");
      out.push_back(*c);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void printItems(const std::vector<vantry::TraktAPIMediaResponseItem>& items, bool json) {
  for (const auto& item : items) {
    if (json) printJSONLine(boost::json::object{{"media", {{"movie", item.tmdbMovieID()}}}});
    else std::cout << item.tmdbMovieID() << "\n";
  }
  if (!json) printMessage(std::to_string(items.size()) + " film(s), by TMDB id");
}

template <class T>
boost::json::value orNull(const std::optional<T>& v) {
  return v ? boost::json::value(*v) : boost::json::value(nullptr);
}

boost::json::object ratingsRecord(const vantry::TraktAPIContentRatingsResponse& r) {
  return {{"metascore", orNull(r.metascore)},         {"imdbRating", orNull(r.imdbRating)},
          {"imdbVotes", orNull(r.imdbVotes)},         {"rottenTomatoes", orNull(r.rottenTomatoes)},
          {"rottenTomatoesUserRating", orNull(r.rottenTomatoesUserRating)},
          {"traktRating", orNull(r.traktRating)},     {"traktVotes", orNull(r.traktVotes)}};
}

void printRatings(const vantry::TraktAPIContentRatingsResponse& r, bool json) {
  if (json) return printJSONLine(ratingsRecord(r));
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

const bool registered = registerCommand(70, [](CLI::App& app, Context& context) {
  auto* trakt = app.add_subcommand("trakt", "Trakt film lists and rating summaries");
  trakt->require_subcommand(1);
  auto options = std::make_shared<TraktOptions>();
  trakt->add_option("--key", options->key, "Trakt client key (or VANTRY_TRAKT_KEY)");

  struct Paging {
    std::optional<std::string> type;
    std::optional<int> page;
    int limit = 20;
  };
  auto addPaging = [](CLI::App* cmd, Paging& p) {
    cmd->add_option("--type", p.type, "Content kinds: movies, shows or movies,shows");
    cmd->add_option("--page", p.page, "Page number")->check(CLI::PositiveNumber);
    cmd->add_option("--limit", p.limit, "Items per page")->check(CLI::Range(1, 1000));
  };

  auto* list = trakt->add_subcommand("list", "Films of a public Trakt list, as TMDB ids");
  auto listID = std::make_shared<std::int64_t>(0);
  auto listPaging = std::make_shared<Paging>();
  list->add_option("ID", *listID, "Trakt list id")->required()->check(CLI::PositiveNumber);
  addPaging(list, *listPaging);
  list->callback([&context, options, listID, listPaging] {
    context.action = [&context, options, listID, listPaging] {
      auto items = netlace::requestAndConstructSuccessOrThrow(vantry::TraktAPIContentListRequest(
          *listID, contentFrom(listPaging->type), listPaging->page, listPaging->limit, options->provider()));
      printItems(items, context.json);
      return 0;
    };
  });

  auto* movies = trakt->add_subcommand("movies", "A generic film listing (trending, anticipated, boxoffice, watched/weekly ...)");
  auto path = std::make_shared<std::string>();
  auto moviesPaging = std::make_shared<Paging>();
  auto extra = std::make_shared<std::vector<std::string>>();
  movies->add_option("PATH", *path, "Listing under movies/, for example trending")->required();
  addPaging(movies, *moviesPaging);
  movies->add_option("--param", *extra, "Additional query entry KEY=VALUE (repeatable; wins over the built query)");
  movies->callback([&context, options, path, moviesPaging, extra] {
    context.action = [&context, options, path, moviesPaging, extra] {
      std::optional<netlace::Parameters> additional;
      for (const auto& entry : *extra) {
        auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) throw UsageError("--param takes KEY=VALUE, got \"" + entry + "\"");
        if (!additional) additional.emplace();
        (*additional)[entry.substr(0, eq)] = entry.substr(eq + 1);
      }
      auto items = netlace::requestAndConstructSuccessOrThrow(vantry::TraktAPIContentGenericRequest(
          *path, additional, contentFrom(moviesPaging->type), moviesPaging->page, moviesPaging->limit, options->provider()));
      printItems(items, context.json);
      return 0;
    };
  });

  auto* ratings = trakt->add_subcommand("ratings", "Rating summary of a film or series by IMDb id");
  auto kind = std::make_shared<std::string>();
  auto imdb = std::make_shared<std::string>();
  ratings->add_option("CONTENT", *kind, "movies or shows")->required()->check(CLI::IsMember({"movies", "shows"}));
  ratings->add_option("IMDB_ID", *imdb, "IMDb id, for example tt0133093")->required();
  ratings->callback([&context, options, kind, imdb] {
    context.action = [&context, options, kind, imdb] {
      auto content = *vantry::enumFromRawValue(*kind, std::type_identity<vantry::TraktAPIContent>{});
      printRatings(netlace::requestAndConstructSuccessOrThrow(vantry::TraktAPIContentRatingsRequest(content, *imdb, options->provider())),
                   context.json);
      return 0;
    };
  });
});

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
