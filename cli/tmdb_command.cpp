// vantry tmdb [--key K] movie ID | image-url PATH | tv ID | season ID N | discover | popular | trending day|week
//   | search-movie TEXT | search-tv TEXT | collection ID | list ID
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "netlace/session.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/tmdb/constants.hpp"
#include "vantry/tmdb/discovery.hpp"
#include "vantry/tmdb/movie.hpp"
#include "vantry/tmdb/tv_show.hpp"

#include <iostream>
#include <memory>
#include <regex>
#include <set>

namespace cli {
namespace {

// Holds --key for every tmdb subcommand. provider() reads it through requiredSetting only when a
// request is built, so image-url, which never calls it, needs no key.
struct TMDBOptions {
  std::string key;
  std::shared_ptr<const vantry::TMDBAPIKeyProvider> provider() const {
    return std::make_shared<vantry::StaticTMDBAPIKey>(requiredSetting(key, "--key", "VANTRY_TMDB_KEY"));
  }
};

// Splits on commas and drops empty pieces: "28,,878," gives {"28", "878"}, and an empty text gives
// nothing. Callers turn the pieces into sets, so repeats collapse.
std::vector<std::string> commaSeparated(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Turns comma-separated raw values into enum cases. The type_identity tag picks the
// enumFromRawValue overload for E. allowed serves only the error message, while the enum parsing
// decides what is valid. "--append videos,credits,videos" gives two cases, and an empty text gives
// an empty set.
template <class E>
std::set<E> rawValuesFrom(const std::string& text, const char* option, const std::vector<std::string>& allowed) {
  std::set<E> out;
  for (const auto& piece : commaSeparated(text)) {
    auto e = vantry::enumFromRawValue(piece, std::type_identity<E>{});
    if (!e) {
      std::string names;
      // Joins the allowed names with ", " so the usage error lists every accepted spelling.
      for (const auto& a : allowed) names += (names.empty() ? "" : ", ") + a;
      throw UsageError(std::string(option) + ": unknown value \"" + piece + "\" (one of: " + names + ")");
    }
    out.insert(*e);
  }
  return out;
}

// Accepts only pieces of at most 18 decimal digits. The largest, 999999999999999999, is below the
// int64 maximum 9223372036854775807, so stoll can never overflow. Signs, spaces and letters are
// rejected by the digit check.
std::set<std::int64_t> idsFrom(const std::string& text, const char* option) {
  std::set<std::int64_t> out;
  for (const auto& piece : commaSeparated(text)) {
    if (piece.size() > 18 || piece.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError(std::string(option) + " takes TMDB ids separated by commas, got \"" + piece + "\"");
    out.insert(std::stoll(piece));
  }
  return out;
}

// A missing date prints as "unknown date"; a present one uses TMDB's own date formatter.
std::string dateText(const std::optional<vantry::Date>& date) {
  return date ? vantry::TMDBDate::tmdbDateFormatter().string(*date) : std::string("unknown date");
}

// JSON mode writes the whole film through boost::json::value_from. Text mode writes only id, title
// and release date.
void printFilm(const vantry::TMDBMovie& m, bool json) {
  if (json) return printJSONLine(boost::json::value_from(m));
  std::cout << m.id << "  " << m.title << " (" << dateText(m.releaseDate) << ")\n";
}

void printShow(const vantry::TMDBTVShow& s, bool json) {
  if (json) return printJSONLine(boost::json::value_from(s));
  std::cout << s.id << "  " << s.title << " (first aired " << dateText(s.firstAirDate) << ")\n";
}

// Printed after a page of results. JSON mode writes a page/pagesCount object, and text mode writes
// a "page X of Y" message.
void printPage(const vantry::TMDBAPIPaginatedResponse& r, bool json) {
  if (json) return printJSONLine(boost::json::object{{"page", r.page()}, {"pagesCount", r.pagesCount()}});
  printMessage("page " + std::to_string(r.page()) + " of " + std::to_string(r.pagesCount()));
}

// Text view only. The base fields print whenever present. The block after moreDetails prints only
// when the response carries that extra data. A rating without a vote count shows 0 votes, and a
// poster without a w342 address shows "-".
void printFilmDetails(const vantry::TMDBMovie& m) {
  printFilm(m, false);
  if (m.originalTitle) std::cout << "original title: " << *m.originalTitle << "\n";
  if (m.imdbID) std::cout << "IMDb: " << *m.imdbID << "\n";
  if (m.voteAverage) std::cout << "rating: " << *m.voteAverage << " (" << m.voteCount.value_or(0) << " votes)\n";
  if (m.poster) std::cout << "poster: " << m.poster->imageURLForSize(vantry::TMDBPosterImageSize::w342).value_or("-") << "\n";
  if (!m.overview.empty()) std::cout << m.overview << "\n";
  if (!m.moreDetails) return;
  const auto& d = *m.moreDetails;
  std::cout << "genres: " << vantry::prettyPrint(d.genres()) << "\n";
  std::cout << "runtime: " << d.runTime << " min, origin " << d.originCountry << "\n";
  if (d.certification)
    std::cout << "US rating: " << vantry::rawValue(*d.certification) << " - " << vantry::description(*d.certification) << "\n";
  if (d.collection) std::cout << "collection: " << d.collection->name << " (" << d.collection->id << ")\n";
  if (d.credits) {
    std::cout << "cast:";
    for (const auto& member : d.credits->cast) std::cout << " " << member.person.name << ";";
    std::cout << "\n";
  }
  // Only a trailer or teaser judged playable is linked, built on the YouTube base address plus
  // "watch?v=" and the video key.
  if (auto video = vantry::playableTrailerOrTeaser(d.videos))
    std::cout << "trailer: " << vantry::TMDBAPIConstants::youtubeBaseURL() << "watch?v=" << video->key << "\n";
  // The false argument is passed as it stands to logoImageURLForSize; nothing is printed when no
  // address results.
  if (auto logo = vantry::logoImageURLForSize(d.logo, false)) std::cout << "logo: " << *logo << "\n";
  if (!d.keywords.empty()) {
    std::cout << "keywords:";
    for (const auto& k : d.keywords) std::cout << " " << k.name << ";";
    std::cout << "\n";
  }
  if (d.recommendations) std::cout << "recommendations: " << d.recommendations->size() << "\n";
}

// JSON mode writes the whole season. Text mode writes a heading, then one line per episode,
// labelled by a canvas built from an empty show, this season and that episode.
void printSeason(const vantry::TMDBTVShowSeason& season, bool json) {
  if (json) return printJSONLine(boost::json::value_from(season));
  std::cout << season.title() << " (aired " << dateText(season.airDate) << ", " << season.episodes.size() << " episodes)\n";
  for (const auto& e : season.episodes) {
    vantry::TMDBTVShowEpisodeCanvas canvas{{}, season, e};
    std::cout << canvas.stringRepresentation() << "  " << e.numberAndName() << " (" << dateText(e.airDate) << ")\n";
  }
}

// A year ("1999") or a calendar day ("1999-10-15").
vantry::TMDBAPIDiscoverMoviesRequest::Release::Date releaseDate(const std::string& text, const char* option) {
  using D = vantry::TMDBAPIDiscoverMoviesRequest::Release::Date;
  // Exactly four digits are read as a year: "1999" gives D::year(1999). Any other text must parse
  // as a TMDB date, as in "1999-10-15"; otherwise a usage error names the option.
  if (text.size() == 4 && text.find_first_not_of("0123456789") == std::string::npos) return D::year(std::stoi(text));
  if (auto d = vantry::TMDBDate::tmdbDateFormatter().date(text)) return D::date(*d);
  throw UsageError(std::string(option) + " takes a year (1999) or a date (1999-10-15), got \"" + text + "\"");
}

// Thin wrapper so subcommands read fetch(request); it returns whatever
// requestAndConstructSuccessOrThrow returns.
template <class R>
auto fetch(const R& request) {
  return netlace::requestAndConstructSuccessOrThrow(request);
}

// Spellings listed in the --append error message for films; they must match the raw values the
// enum accepts.
std::vector<std::string> movieAppendNames() {
  return {"images", "videos", "credits", "keywords", "certification", "release_dates", "recommendations"};
}
std::vector<std::string> showAppendNames() {
  return {"videos", "credits", "keywords", "images", "content_ratings", "external_ids"};
}

// ---- movie, tv, season --------------------------------------------------------------------------

struct DetailsOptions {
  std::int64_t id = 0;
  std::string append;
  bool localized = false;
};

int runMovie(const DetailsOptions& o, const TMDBOptions& options, const Context& context) {
  using I = vantry::TMDBAPIMovieMoreDetailsRequest::AdditionalInformation;
  // Parsing --append first means an unknown extra fails before any request is sent.
  auto append = rawValuesFrom<I>(o.append, "--append", movieAppendNames());
  vantry::TMDBAPIMovieMoreDetailsRequest request(o.id, options.provider(), append);
  // enableLocalization returns a request, which is assigned back, so the flag only takes effect
  // through this assignment.
  if (o.localized) request = request.enableLocalization();
  auto result = fetch(request);
  // An empty object means the service found no such film. That case prints a message and exits
  // with 1 instead of throwing.
  if (!result.object()) {
    printMessage("TMDB has no film " + std::to_string(o.id));
    return 1;
  }
  // JSON mode writes the plain film object; only text mode uses the detailed printer.
  if (context.json) printFilm(*result.object(), true);
  else printFilmDetails(*result.object());
  return 0;
}

void installMovie(CLI::App* movie, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto o = std::make_shared<DetailsOptions>();
  movie->add_option("ID", o->id, "TMDB film id")->required()->check(CLI::PositiveNumber);
  movie->add_option("--append", o->append, "Extras: images,videos,credits,keywords,certification,release_dates,recommendations");
  movie->add_flag("--localized", o->localized, "Ask in the device's language and region");
  whenChosen(movie, context, [o, options, &context] { return runMovie(*o, *options, context); });
}

// The renditions TMDB serves, by their path names.
std::set<std::string> imageSizeNames() {
  std::set<std::string> sizes;
  for (auto s : {vantry::TMDBPosterImageSize::w92, vantry::TMDBPosterImageSize::w154, vantry::TMDBPosterImageSize::w185,
                 vantry::TMDBPosterImageSize::w342, vantry::TMDBPosterImageSize::w500, vantry::TMDBPosterImageSize::w780,
                 vantry::TMDBPosterImageSize::original})
    sizes.insert(vantry::sizePath(s));
  for (auto s : {vantry::TMDBBackdropImageSize::w300, vantry::TMDBBackdropImageSize::w1280}) sizes.insert(vantry::sizePath(s));
  for (auto s : {vantry::TMDBFacePosterImageSize::w150, vantry::TMDBFacePosterImageSize::w230,
                 vantry::TMDBFacePosterImageSize::w300, vantry::TMDBFacePosterImageSize::w600})
    sizes.insert(vantry::sizePath(s));
  sizes.insert(vantry::sizePath(vantry::TMDBStillImageSize::w300));
  return sizes;
}

struct ImageURLOptions {
  std::string path;
  std::string size = "original";
};

int runImageURL(const ImageURLOptions& o, const Context& context) {
  const auto sizes = imageSizeNames();
  // The size is checked first, so even a full address with a bad --size is rejected.
  if (!sizes.count(o.size)) {
    std::string names;
    for (const auto& s : sizes) names += (names.empty() ? "" : ", ") + s;
    throw UsageError("--size: unknown rendition \"" + o.size + "\" (one of: " + names + ")");
  }
  auto poster = vantry::TMDBPosterImage::fromString(o.path);
  // A value that is not a full address must be a TMDB path starting with "/". "abc.jpg" is refused
  // here, "/abc.jpg" passes on.
  if (!poster.isURL() && (o.path.empty() || o.path.front() != '/'))
    throw UsageError("PATH must be a TMDB file path beginning with \"/\" or a full address, got \"" + o.path + "\"");
  // A full address is returned as it is and --size plays no part. A path is combined with the
  // chosen rendition, which may still yield no address.
  auto url = poster.isURL() ? std::optional(poster.path()) : vantry::imageURLForPathAndSize(o.path, o.size);
  if (!url) throw UsageError("\"" + o.path + "\" does not form an image address");
  if (context.json) printJSONLine(boost::json::object{{"url", *url}});
  else std::cout << *url << "\n";
  return 0;
}

void installImageURL(CLI::App* imageURL, Context& context) {
  auto o = std::make_shared<ImageURLOptions>();
  imageURL->add_option("PATH", o->path, "Image file path as TMDB gives it, for example /abc.jpg")->required();
  imageURL->add_option("--size", o->size, "Rendition: w92 ... w1280, original, or w150_and_h150_face ...");
  whenChosen(imageURL, context, [o, &context] { return runImageURL(*o, context); });
}

// Same request flow as runMovie, but with the series extras, its own not-found message, and a
// shorter text view.
int runTV(const DetailsOptions& o, const TMDBOptions& options, const Context& context) {
  using I = vantry::TMDBAPITVShowDetailsRequest::AdditionalInformation;
  auto append = rawValuesFrom<I>(o.append, "--append", showAppendNames());
  vantry::TMDBAPITVShowDetailsRequest request(o.id, options.provider(), append);
  if (o.localized) request = request.enableLocalization();
  auto result = fetch(request);
  if (!result.object()) {
    printMessage("TMDB has no series " + std::to_string(o.id));
    return 1;
  }
  const auto& s = *result.object();
  // JSON mode writes only the show object; the IMDb id, genres, rating and overview lines below
  // are printed in text mode only.
  printShow(s, context.json);
  if (!context.json) {
    if (s.imdbID) std::cout << "IMDb: " << *s.imdbID << "\n";
    std::cout << "genres: " << vantry::prettyPrint(s.genres()) << "\n";
    if (s.certification) std::cout << "US rating: " << vantry::rawValue(*s.certification) << "\n";
    if (!s.overview.empty()) std::cout << s.overview << "\n";
  }
  return 0;
}

void installTV(CLI::App* tv, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto o = std::make_shared<DetailsOptions>();
  tv->add_option("ID", o->id, "TMDB series id")->required()->check(CLI::PositiveNumber);
  tv->add_option("--append", o->append, "Extras: videos,credits,keywords,images,content_ratings,external_ids");
  tv->add_flag("--localized", o->localized, "Ask in the device's language and region");
  whenChosen(tv, context, [o, options, &context] { return runTV(*o, *options, context); });
}

struct SeasonOptions {
  std::int64_t id = 0;
  std::int64_t number = 0;
  std::optional<std::string> language;
};

int runSeason(const SeasonOptions& o, const TMDBOptions& options, const Context& context) {
  // The season request takes a show object, so one is built with only the id set from the command
  // line.
  vantry::TMDBTVShow show;
  show.id = o.id;
  auto result = fetch(vantry::TMDBAPITVShowSeasonDetailsRequest(show, o.number, o.language, options.provider()));
  if (!result.object()) {
    printMessage("TMDB has no season " + std::to_string(o.number) + " of series " + std::to_string(o.id));
    return 1;
  }
  printSeason(*result.object(), context.json);
  return 0;
}

void installSeason(CLI::App* season, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto o = std::make_shared<SeasonOptions>();
  season->add_option("ID", o->id, "TMDB series id")->required()->check(CLI::PositiveNumber);
  // Season 0 is allowed for specials, so this check is NonNegativeNumber, not PositiveNumber.
  season->add_option("N", o->number, "Season number (0 for specials)")->required()->check(CLI::NonNegativeNumber);
  // Left unset unless given; the optional is passed as it is to the season request.
  season->add_option("--language", o->language, "Language of texts and images, for example de-DE");
  whenChosen(season, context, [o, options, &context] { return runSeason(*o, *options, context); });
}

// ---- discover, popular, trending ----------------------------------------------------------------

struct DiscoverOptions {
  // Raw option texts, parsed only when the command runs: ids and certifications are comma lists,
  // and from/to are years or dates.
  std::string genres, companies, certifications, from, to;
  std::string sort = "popularity.desc";
  int page = 1;
};

int runDiscover(const DiscoverOptions& d, const TMDBOptions& options, const Context& context) {
  using Release = vantry::TMDBAPIDiscoverMoviesRequest::Release;
  // Compiled once. "popularity.desc" and "vote_average.asc" match. "Popularity.desc" (capital
  // letter) and "popularity" (no direction) do not.
  static const std::regex sortPattern("[a-z_]+\\.(asc|desc)");
  if (!std::regex_match(d.sort, sortPattern))
    throw UsageError("--sort takes FIELD.asc or FIELD.desc (popularity, primary_release_date ...), got \"" + d.sort + "\"");
  std::set<std::string> certifications;
  // Certifications are parsed into enum cases, which checks the spelling against every US
  // certification, then turned back into their raw text for the request. An empty option gives an
  // empty set.
  for (auto c : rawValuesFrom<vantry::TMDBUSCertification>(d.certifications, "--certifications", [] {
         std::vector<std::string> names;
         for (auto c : vantry::TMDBUSCertifications::allCases()) names.emplace_back(vantry::rawValue(c));
         return names;
       }()))
    certifications.insert(std::string(vantry::rawValue(c)));
  // Both --from and --to give a range. One of them gives an open bound. Neither gives releases up
  // to today, as --from's help text says.
  Release release = [&] {
    if (!d.from.empty() && !d.to.empty()) return Release::between(releaseDate(d.from, "--from"), releaseDate(d.to, "--to"));
    if (!d.from.empty()) return Release::greaterThan(releaseDate(d.from, "--from"));
    if (!d.to.empty()) return Release::lessThan(releaseDate(d.to, "--to"));
    return Release::lessThan(Release::Date::date(vantry::now()));
  }();
  // Genre and company ids are checked by idsFrom here, after the sort, certifications and dates.
  // The language is always English, and page is limited to 1..500 by the option check.
  auto answer = fetch(vantry::TMDBAPIDiscoverMoviesRequest(options.provider(), release, idsFrom(d.genres, "--genres"),
                                                           idsFrom(d.companies, "--companies"), certifications,
                                                           vantry::TMDBAPILanguage::eng, d.sort, d.page));
  for (const auto& m : answer.movies) printFilm(m, context.json);
  printPage(answer, context.json);
  return 0;
}

void installDiscover(CLI::App* discover, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto d = std::make_shared<DiscoverOptions>();
  discover->add_option("--genres", d->genres, "Genre ids, for example 28,878");
  discover->add_option("--companies", d->companies, "Production company ids, for example 3268");
  discover->add_option("--certifications", d->certifications, "US ratings, for example PG-13,R");
  discover->add_option("--from", d->from, "Released on or after: a year or a date (without --from and --to: up to today)");
  discover->add_option("--to", d->to, "Released on or before: a year or a date");
  discover->add_option("--sort", d->sort, "popularity.desc, popularity.asc, primary_release_date.desc ...");
  discover->add_option("--page", d->page, "Page number")->check(CLI::Range(1, 500));
  whenChosen(discover, context, [d, options, &context] { return runDiscover(*d, *options, context); });
}

struct PopularOptions {
  int page = 1;
  bool localized = false, region = false;
};

int runPopular(const PopularOptions& p, const TMDBOptions& options, const Context& context) {
  // setPage returns the request, so the page is set before the optional localization and region
  // switches are applied in turn.
  auto request = vantry::TMDBAPIPopularMoviesRequest(options.provider()).setPage(p.page);
  if (p.localized) request = request.enableLocalization();
  if (p.region) request = request.enableRegionization();
  auto answer = fetch(request);
  for (const auto& m : answer.movies) printFilm(m, context.json);
  printPage(answer, context.json);
  return 0;
}

void installPopular(CLI::App* popular, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto p = std::make_shared<PopularOptions>();
  popular->add_option("--page", p->page, "Page number")->check(CLI::Range(1, 500));
  popular->add_flag("--localized", p->localized, "Ask in the device's language");
  popular->add_flag("--region", p->region, "Limit to the device's region");
  whenChosen(popular, context, [p, options, &context] { return runPopular(*p, *options, context); });
}

struct TrendingOptions {
  std::string window;
  bool localized = false;
};

int runTrending(const TrendingOptions& o, const TMDBOptions& options, const Context& context) {
  using W = vantry::TMDBAPITrendingMoviesRequest::TimeWindow;
  // The option check allows only "day" or "week", so anything other than "day" here is "week".
  vantry::TMDBAPITrendingMoviesRequest request(o.window == "day" ? W::day : W::week, options.provider());
  if (o.localized) request = request.enableLocalization();
  auto answer = fetch(request);
  for (const auto& m : answer.movies) printFilm(m, context.json);
  printPage(answer, context.json);
  return 0;
}

void installTrending(CLI::App* trending, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto o = std::make_shared<TrendingOptions>();
  trending->add_option("WINDOW", o->window, "day or week")->required()->check(CLI::IsMember({"day", "week"}));
  trending->add_flag("--localized", o->localized, "Ask in the device's language");
  whenChosen(trending, context, [o, options, &context] { return runTrending(*o, *options, context); });
}

// ---- search-movie, search-tv --------------------------------------------------------------------

struct SearchOptions {
  std::string text;
  std::optional<int> year;
};

int runSearchMovie(const SearchOptions& o, const TMDBOptions& options, const Context& context) {
  std::optional<std::string> year;
  // The film search takes the year as text, so 1999 becomes "1999"; the series search below takes
  // the int optional directly.
  if (o.year) year = std::to_string(*o.year);
  auto answer = fetch(vantry::TMDBAPIMovieSearchRequest(options.provider(), o.text, year));
  for (const auto& m : answer.movies) printFilm(m, context.json);
  // The count follows in text mode only; no page line is printed for searches.
  if (!context.json) printMessage(std::to_string(answer.movies.size()) + " film(s)");
  return 0;
}

void installSearchMovie(CLI::App* searchMovie, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto o = std::make_shared<SearchOptions>();
  searchMovie->add_option("TEXT", o->text, "Title to look for")->required();
  searchMovie->add_option("--year", o->year, "Release year")->check(CLI::Range(1800, 3000));
  whenChosen(searchMovie, context, [o, options, &context] { return runSearchMovie(*o, *options, context); });
}

int runSearchTV(const SearchOptions& o, const TMDBOptions& options, const Context& context) {
  auto answer = fetch(vantry::TMDBAPITVShowSearchRequest(options.provider(), o.text, o.year));
  for (const auto& s : answer.tvShows) printShow(s, context.json);
  if (!context.json) printMessage(std::to_string(answer.tvShows.size()) + " series");
  return 0;
}

void installSearchTV(CLI::App* searchTV, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto o = std::make_shared<SearchOptions>();
  searchTV->add_option("TEXT", o->text, "Name to look for")->required();
  searchTV->add_option("--year", o->year, "Year of the first air date")->check(CLI::Range(1800, 3000));
  whenChosen(searchTV, context, [o, options, &context] { return runSearchTV(*o, *options, context); });
}

// ---- collection, list ---------------------------------------------------------------------------

struct CollectionOptions {
  std::int64_t id = 0;
};

int runCollection(const CollectionOptions& o, const TMDBOptions& options, const Context& context) {
  // The collection request takes its id as text, so the parsed number is converted back with
  // to_string.
  auto answer = fetch(vantry::TMDBAPICollectionMoviesRequest(std::to_string(o.id), options.provider()));
  for (const auto& m : answer.movies) printFilm(m, context.json);
  return 0;
}

void installCollection(CLI::App* collection, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto o = std::make_shared<CollectionOptions>();
  collection->add_option("ID", o->id, "TMDB collection id")->required()->check(CLI::PositiveNumber);
  whenChosen(collection, context, [o, options, &context] { return runCollection(*o, *options, context); });
}

struct ListOptions {
  std::int64_t id = 0;
  int page = 1;
};

int runList(const ListOptions& o, const TMDBOptions& options, const Context& context) {
  auto answer = fetch(vantry::TMDBAPIListDetailsRequest(o.id, options.provider(), o.page));
  using Kind = vantry::TMDBAPIListDetailsResponse::Item::Kind;
  for (const auto& item : answer.items) {
    // Any kind other than movie is printed as a series, both in JSON and in text.
    const char* kind = item.kind == Kind::movie ? "movie" : "tvShow";
    // Each item is written as an object keyed by its kind, with the id under "_0", for example
    // {"movie":{"_0":550}}.
    if (context.json) printJSONLine(boost::json::object{{kind, boost::json::object{{"_0", item.id}}}});
    else std::cout << (item.kind == Kind::movie ? "film   " : "series ") << item.id << "\n";
  }
  printPage(answer, context.json);
  return 0;
}

void installList(CLI::App* list, std::shared_ptr<TMDBOptions> options, Context& context) {
  auto o = std::make_shared<ListOptions>();
  list->add_option("ID", o->id, "TMDB list id")->required()->check(CLI::PositiveNumber);
  list->add_option("--page", o->page, "Page number")->check(CLI::Range(1, 500));
  whenChosen(list, context, [o, options, &context] { return runList(*o, *options, context); });
}

// ---- the tmdb command ---------------------------------------------------------------------------

void installTMDB(CLI::App& app, Context& context) {
  auto* tmdb = app.add_subcommand("tmdb", "TMDB films, series, discovery and search");
  // Exactly one subcommand must follow a bare "tmdb".
  tmdb->require_subcommand(1);
  auto options = std::make_shared<TMDBOptions>();
  tmdb->add_option("--key", options->key, "TMDB API key (or VANTRY_TMDB_KEY); never printed");
  installMovie(tmdb->add_subcommand("movie", "A film's details"), options, context);
  // image-url only builds an address, so it gets no options object and never needs --key.
  installImageURL(tmdb->add_subcommand("image-url", "The address of a TMDB image at a rendition size (no request is sent)"), context);
  installTV(tmdb->add_subcommand("tv", "A series' details"), options, context);
  installSeason(tmdb->add_subcommand("season", "A season of a series with its episodes"), options, context);
  installDiscover(tmdb->add_subcommand("discover", "Discover films by release date, genres, companies and US rating"), options, context);
  installPopular(tmdb->add_subcommand("popular", "Popular films"), options, context);
  installTrending(tmdb->add_subcommand("trending", "Trending films of the day or the week"), options, context);
  installSearchMovie(tmdb->add_subcommand("search-movie", "Search films by title"), options, context);
  installSearchTV(tmdb->add_subcommand("search-tv", "Search series by name"), options, context);
  installCollection(tmdb->add_subcommand("collection", "The films of a collection"), options, context);
  installList(tmdb->add_subcommand("list", "The films and series of a TMDB list"), options, context);
}

// Registration happens during static initialization, through this constant's initializer.
const bool registered = registerCommand(60, installTMDB);

const bool demoStep = registerDemoStep({500, "tmdb", "TMDB: a film with its extras and a series season", [](DemoContext& demo) {
  // The sandbox accepts any non-empty key; a real key never appears here.
  auto key = std::make_shared<vantry::StaticTMDBAPIKey>("sandbox-tmdb-key");
  using I = vantry::TMDBAPIMovieMoreDetailsRequest::AdditionalInformation;
  // Asks for film 550 with five extras in one request; the step fails if the sandbox has no such
  // film.
  auto film = netlace::requestAndConstructSuccessOrThrow(vantry::TMDBAPIMovieMoreDetailsRequest(
      550, key, {I::credits, I::videos, I::images, I::releaseDates, I::recommendations}));
  if (!film.object()) throw std::runtime_error("the sandbox has no film 550");
  const auto& m = *film.object();
  // value() throws std::bad_optional_access when the extras are absent, which also ends the step.
  const auto& details = m.moreDetails.value();
  auto show = netlace::requestAndConstructSuccessOrThrow(vantry::TMDBAPITVShowDetailsRequest(1396, key));
  if (!show.object()) throw std::runtime_error("the sandbox has no series 1396");
  // The fetched show object feeds the season request, asking for season 1 in en-US.
  auto season = netlace::requestAndConstructSuccessOrThrow(vantry::TMDBAPITVShowSeasonDetailsRequest(*show.object(), 1, "en-US", key));
  if (!season.object()) throw std::runtime_error("the sandbox has no season 1 of series 1396");
  // JSON mode writes only the film and the season, one line each, and skips the text summary.
  if (demo.json) {
    printJSONLine(boost::json::value_from(m));
    printJSONLine(boost::json::value_from(*season.object()));
    return;
  }
  // Counts missing credits and recommendations as 0 and a missing certification as "-".
  std::cout << "   " << m.title << " (" << dateText(m.releaseDate) << "), US rating "
            << (details.certification ? std::string(vantry::rawValue(*details.certification)) : "-") << ", "
            << (details.credits ? details.credits->cast.size() : 0) << " cast member(s), "
            << details.videos.size() << " playable video(s), " << (details.recommendations ? details.recommendations->size() : 0)
            << " recommendation(s)\n";
  std::cout << "   poster " << m.poster->imageURLForSize(vantry::TMDBPosterImageSize::w342).value_or("-") << "\n";
  const auto& s = *season.object();
  std::cout << "   " << show.object()->title << " " << s.title() << ": " << s.episodes.size() << " episode(s)";
  // The first episode's canvas title is added only when the season has episodes.
  if (!s.episodes.empty()) {
    vantry::TMDBTVShowEpisodeCanvas canvas{*show.object(), s, s.episodes.front()};
    std::cout << ", first " << canvas.canvasTitle();
  }
  std::cout << "\n";
}});

}  // namespace
}  // namespace cli
